#include "models/stat/StatModels.h"

#include "models/stat/LinearModel.h"
#include "models/stat/LinearRecords.h"
#include "models/stat/SvmProject.h"
#include "models/stat/SvmRecords.h"
#include "project/ModelRegistration.h"
#include "project/ProjectClass.h"

namespace
{

bool BuildLinearRegression(ProjectClass* project, BitSet* analysisRows, double* finishTime)
{
  return project->BuildLinearModel(analysisRows, finishTime);
}

double PredictLinearRow(ProjectClass* project, void* model, double* values, double* probabilities)
{
  return PredictLinear(project, static_cast<LinearModel*>(model), values, probabilities);
}

void ReleaseLinearModel(void* model)
{
  delete static_cast<LinearModel*>(model);
}

bool BuildSupportVectorMachine(ProjectClass* project, BitSet* analysisRows, double* finishTime)
{
  return project->BuildSvmModel(analysisRows, finishTime);
}

void WriteSvmParameters(ProjectClass* project)
{
  project->WriteSvmTypeAndKernel();
}

double PredictSvmRow(ProjectClass* project, void* model, double* values, double* probabilities)
{
  const svm_model* svm = static_cast<const svm_model*>(model);
  if (project->TargetIsCategorical)
    return PredictSvmCategory(project, svm, project->SvmInputs, project->SvmInputCount, values,
                              probabilities);
  return PredictSvmValue(project, svm, project->SvmInputs, project->SvmInputCount, values);
}

void ReleaseSvmModel(void* model)
{
  svm_release_model(static_cast<svm_model*>(model));
}

} // namespace

void InstallStatModels()
{
  ModelRegistration* linear = EditModelRegistration(MODEL_LINEAR);
  linear->Build = BuildLinearRegression;
  linear->Predict = PredictLinearRow;
  linear->Release = ReleaseLinearModel;
  linear->ReadItems = ReadLinearItems;
  linear->AddItems = AddLinearItems;

  ModelRegistration* svm = EditModelRegistration(MODEL_SVM);
  svm->Build = BuildSupportVectorMachine;
  svm->WriteParameters = WriteSvmParameters;
  svm->Predict = PredictSvmRow;
  svm->Release = ReleaseSvmModel;
  svm->ReadItems = ReadSvmItems;
  svm->AddItems = AddSvmItems;
}
