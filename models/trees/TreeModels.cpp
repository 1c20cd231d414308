/*
 * Hooks the single tree into the engine by registering two small adapters, a builder and a row
 * predictor.
 */
#include "models/trees/TreeModels.h"

#include "models/trees/TreeClass.h"
#include "models/trees/TreePrediction.h"
#include "project/AnalysisRun.h"
#include "project/ProjectClass.h"
#include "project/RowPredictors.h"

namespace
{

double PredictSingleTreeRow(ProjectClass* project, void* model, double* values,
                            double* probabilities)
{
  // The cast is unchecked, so model must point to a TreeClass.
  return PredictSingleTreeValues(project, static_cast<TreeClass*>(model), values, probabilities);
}

// The analysis run's builder of model type 1: true when the tree was built.
bool BuildSingleTreeModel(ProjectClass* project, BitSet* analysisRows, double* finishTime)
{
  // BuildSingleTree returns 0 on success, hence the comparison.
  return project->BuildSingleTree(analysisRows, finishTime) == 0;
}

} // namespace

void InstallTreeModels()
{
  SetModelBuilder(1, BuildSingleTreeModel);
  SetRowPredictor(ROW_PREDICTOR_TREE, PredictSingleTreeRow);
}
