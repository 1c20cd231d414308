#include "models/stat/StatModels.h"

#include "models/stat/KMeansModel.h"
#include "models/stat/KMeansRecords.h"
#include "models/stat/LcaModel.h"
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

bool BuildKMeans(ProjectClass* project, BitSet* analysisRows, double* finishTime)
{
  return project->BuildKMeansModel(analysisRows, finishTime);
}

double PredictKMeansValues(ProjectClass* project, void* model, double* values, double* probabilities)
{
  const KMeansModel* kmeans = static_cast<KMeansModel*>(model);
  if (probabilities)
    return PredictKMeans(project, kmeans, values, probabilities, nullptr, nullptr);
  double stack[64];
  double* p = kmeans->CategoryCount <= 64 ? stack : new double[kmeans->CategoryCount];
  double result = PredictKMeans(project, kmeans, values, p, nullptr, nullptr);
  if (p != stack)
    delete[] p;
  return result;
}

void ReleaseKMeansModel(void* model)
{
  delete static_cast<KMeansModel*>(model);
}

bool BuildLatentClasses(ProjectClass* project, BitSet* analysisRows, double* finishTime)
{
  return project->BuildLcaModel(analysisRows, finishTime);
}

double PredictLcaValues(ProjectClass* project, void* model, double* values, double* probabilities)
{
  return PredictLcaRow(project, static_cast<LcaModel*>(model), values, probabilities);
}

void ReleaseLcaModel(void* model)
{
  delete static_cast<LcaModel*>(model);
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

  ModelRegistration* kmeans = EditModelRegistration(MODEL_KMEANS);
  kmeans->Build = BuildKMeans;
  kmeans->Predict = PredictKMeansValues;
  kmeans->Release = ReleaseKMeansModel;
  kmeans->ReadItems = ReadKMeansItems;
  kmeans->AddItems = AddKMeansItems;

  // A latent class model is not kept in the project file.
  ModelRegistration* lca = EditModelRegistration(MODEL_LCA);
  lca->Build = BuildLatentClasses;
  lca->Predict = PredictLcaValues;
  lca->Release = ReleaseLcaModel;
}
