#include "deploy/ScorePredictors.h"

#include "deploy/ScoreInterfaces.h"
#include "models/trees/GroupClass.h"
#include "project/ProjectClass.h"
#include "project/RowPredictors.h"

namespace
{
// Types 1 to 19 and the model kind and object each predicts with; false
// when the project holds no model of the type.
bool ModelForType(ProjectClass* project, int type, RowPredictorKind* kind, void** model)
{
  switch (type)
  {
  case 1: *kind = ROW_PREDICTOR_TREE; *model = project->SingleTree; break;
  case 2: *kind = ROW_PREDICTOR_TREEBOOST; *model = project->BoostSeries; break;
  case 3: *kind = ROW_PREDICTOR_FOREST; *model = project->Forest; break;
  case 4: *kind = ROW_PREDICTOR_LOGISTIC; *model = project->Logistic; break;
  case 5: *kind = ROW_PREDICTOR_SVM; *model = project->Svm; break;
  case 7: *kind = ROW_PREDICTOR_LDA; *model = project->Lda; break;
  case 8: *kind = ROW_PREDICTOR_FUNCTION_TREE; *model = project->SingleTree; break;
  case 9: *kind = ROW_PREDICTOR_NEURAL; *model = project->Network; break;
  case 10: *kind = ROW_PREDICTOR_PNN; *model = project->Network; break;
  case 11: *kind = ROW_PREDICTOR_RBF; *model = project->Rbf; break;
  case 12: *kind = ROW_PREDICTOR_CASCADE; *model = project->Cascade; break;
  case 13: *kind = ROW_PREDICTOR_GEP; *model = project->Gep; break;
  case 14: *kind = ROW_PREDICTOR_LINEAR; *model = project->Linear; break;
  case 15: *kind = ROW_PREDICTOR_KMEANS; *model = project->KMeans; break;
  case 16: *kind = ROW_PREDICTOR_GMDH; *model = project->Gmdh; break;
  case 18: *kind = ROW_PREDICTOR_LCA; *model = project->Lca; break;
  default: return false;
  }
  return *model != nullptr;
}

void PredictWithRowPredictor(ProjectClass* project, const double* values, double* probabilities,
                             ScorePrediction* prediction)
{
  prediction->Value = project->MissingValueCode;
  prediction->NodeNumber = -1;
  prediction->ClusterNumber = -1;
  RowPredictorKind kind = ROW_PREDICTOR_KIND_COUNT;
  void* model = nullptr;
  if (!ModelForType(project, project->ModelType, &kind, &model))
    return;
  RowPredictor predict = GetRowPredictor(kind);
  if (!predict)
    return;
  // The row predictors take a writable array but only read it.
  prediction->Value = predict(project, model, const_cast<double*>(values), probabilities);
  if (project->ModelType == 1)
  {
    GroupClass* group = project->FindTerminalGroupForValues(project->SingleTree, values);
    if (group)
      prediction->NodeNumber = group->Number;
  }
}
} // namespace

void InstallScorePredictors()
{
  for (int type = 1; type <= 19; type++)
    if (type != 6 && type != 17)
      SetScorePredictor(type, PredictWithRowPredictor);
}
