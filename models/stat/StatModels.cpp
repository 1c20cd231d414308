#include "models/stat/StatModels.h"

#include "models/stat/LinearModel.h"
#include "models/stat/LinearRecords.h"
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

} // namespace

void InstallStatModels()
{
  ModelRegistration* linear = EditModelRegistration(MODEL_LINEAR);
  linear->Build = BuildLinearRegression;
  linear->Predict = PredictLinearRow;
  linear->Release = ReleaseLinearModel;
  linear->ReadItems = ReadLinearItems;
  linear->AddItems = AddLinearItems;
}
