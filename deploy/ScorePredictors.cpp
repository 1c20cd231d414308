#include "deploy/ScorePredictors.h"

#include <new>
#include <vector>

#include "deploy/ScoreInterfaces.h"
#include "models/stat/cluster/KMeansModel.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/TreePrediction.h"
#include "models/trees/forest/ForestPrediction.h"
#include "project/ProjectClass.h"

namespace
{
void PredictWithRowPredictor(ProjectClass* project, const double* values, double* probabilities,
                             ScorePrediction* prediction)
{
  prediction->Value = project->MissingValueCode;
  prediction->NodeNumber = -1;
  prediction->ClusterNumber = -1;
  void* model = ModelObjectOfType(project, project->ModelType);
  RowPredictor predict = GetModelRegistration(project->ModelType).Predict;
  if (!model || !predict)
    return;
  // The row predictors take a writable array but only read it.
  prediction->Value = predict(project, model, const_cast<double*>(values), probabilities);
}

// A single tree also reports the terminal group the record reached; one
// walk down the tree gives both.
void PredictSingleTreeRecord(ProjectClass* project, const double* values, double* probabilities,
                             ScorePrediction* prediction)
{
  prediction->Value = project->MissingValueCode;
  prediction->NodeNumber = -1;
  prediction->ClusterNumber = -1;
  GroupClass* group = project->FindTerminalGroupForValues(project->SingleTree, values);
  if (group)
    prediction->NodeNumber = group->Number;
  if (ModelObjectOfType(project, project->ModelType) &&
      GetModelRegistration(project->ModelType).Predict)
    prediction->Value = PredictFromTerminalGroup(project, group, probabilities);
}
// K-Means also reports the nearest cluster, numbered over every category.
void PredictKMeansRecord(ProjectClass* project, const double* values, double* probabilities,
                         ScorePrediction* prediction)
{
  prediction->Value = project->MissingValueCode;
  prediction->NodeNumber = -1;
  prediction->ClusterNumber = -1;
  const KMeansModel* model = project->KMeans;
  if (!model)
    return;
  std::vector<double> own(probabilities ? 0 : (model->CategoryCount > 0 ? model->CategoryCount : 1));
  int cluster = -1;
  prediction->Value = PredictKMeans(project, model, values, probabilities ? probabilities : own.data(),
                                    nullptr, &cluster);
  if (prediction->Value != project->MissingValueCode)
    prediction->ClusterNumber = cluster;
}
// A forest predicts scored records through its node table, on several
// threads at once.
class ForestScorePredictor : public ParallelScorePredictor
{
public:
  bool Make(ProjectClass* project, ForestClass* forest) { return Table.Build(project, forest); }
  void PredictRecords(const double* values, size_t stride, int count, double* work,
                      double* probabilities, size_t shareStride, ScorePrediction* predictions,
                      char* done, bool onMainThread) const override
  {
    // The predicted values go into the work behind the table's own part.
    double* predicted = work + Table.WorkSize(count);
    Table.PredictRows(values, stride, count, work, probabilities, shareStride, predicted, done,
                      onMainThread);
    for (int i = 0; i < count; i++)
      if (done[i])
        predictions[i] = {predicted[i], -1, -1};
  }
  size_t WorkSize(int count) const override { return Table.WorkSize(count) + (size_t)count; }

private:
  ForestNodeTable Table; // the forest's trees
};

ParallelScorePredictor* MakeForestScorePredictor(ProjectClass* project)
{
  ForestClass* forest = static_cast<ForestClass*>(ModelObjectOfType(project, MODEL_FOREST));
  if (!forest || !GetModelRegistration(MODEL_FOREST).Predict)
    return nullptr;
  ForestScorePredictor* predictor = new (std::nothrow) ForestScorePredictor();
  if (predictor && !predictor->Make(project, forest))
  {
    delete predictor;
    return nullptr;
  }
  return predictor;
}
} // namespace

void InstallScorePredictors()
{
  // Correlation, PCA and factor analyses predict nothing; their scoring
  // writes components through the bound transformation.
  for (int type = FirstModelType; type <= LastModelType; type++)
    if (type != MODEL_CORRELATION)
      SetScorePredictor(type, PredictWithRowPredictor);
  SetScorePredictor(MODEL_SINGLE_TREE, PredictSingleTreeRecord);
  SetScorePredictor(MODEL_KMEANS, PredictKMeansRecord);
  SetParallelScorePredictor(MODEL_FOREST, MakeForestScorePredictor);
}
