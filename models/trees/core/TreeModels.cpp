/*
 * Connects the tree models to the engine's table of function pointers. The adapters here have the
 * signatures the engine calls: the predictors cast the untyped model back to its class, and the
 * builders forward to the project's own build methods. InstallTreeModels stores them, with the
 * project-file item and record functions, in the registration entry of each model type. It must
 * run before the engine builds, predicts or loads a tree model through those entries.
 */
#include "models/trees/core/TreeModels.h"

#include "models/trees/boost/TreeBoostSeries.h"
#include "models/trees/forest/ForestClass.h"
#include "models/trees/forest/ForestPrediction.h"
#include "models/trees/forest/ForestRecords.h"
#include "models/trees/functiontree/FunctionTreeBuild.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreePrediction.h"
#include "models/trees/core/TreeRecords.h"
#include "project/AnalysisRun.h"
#include "project/ProjectClass.h"
#include "project/ModelRegistration.h"
#include "project/ResultCodes.h"
#include "project/RowPredictors.h"

namespace
{

// The cast is right only while this function stays registered under MODEL_SINGLE_TREE. A null
// model gives the missing code.
double PredictSingleTreeRow(ProjectClass* project, void* model, double* values,
                            double* probabilities)
{
  return PredictSingleTreeValues(project, static_cast<TreeClass*>(model), values, probabilities);
}

// The analysis run's builder of model type 1: true when the tree was built;
// a failure other than a stop (out of memory) becomes the run's result.
bool BuildSingleTreeModel(ProjectClass* project, BitSet* analysisRows, double* finishTime)
{
  const int result = project->BuildSingleTree(analysisRows, finishTime);
  if (result != RESULT_SUCCESS && result != RESULT_ABORTED)
    SetBuildFailure(result);
  return result == RESULT_SUCCESS;
}

// A TreeBoost model: its value, or its category of two or more.
double PredictTreeBoostRow(ProjectClass* project, void* model, double* values,
                           double* probabilities)
{
  TreeBoostSeries* series = static_cast<TreeBoostSeries*>(model);
  if (!project->TargetIsCategorical)
    return PredictTreeBoostValue(project, series, values);
  // A link to a further series marks a target of several categories: with three chained series
  // Next is set and the multiclass predictor runs, while a lone series falls through to the binary
  // one.
  if (series && series->Next)
    return PredictTreeBoostMulticlass(project, series, values, probabilities);
  if (!series)
    return project->MissingValueCode;
  return PredictTreeBoostBinary(project, series, values, probabilities);
}

// The outcome is passed on unchanged; unlike the single tree's builder, no failure code is set
// here.
bool BuildTreeBoostModel(ProjectClass* project, BitSet* analysisRows, double* finishTime)
{
  return project->BuildTreeBoostSeries(analysisRows, finishTime);
}

bool BuildForestEntry(ProjectClass* project, BitSet* analysisRows, double* finishTime)
{
  return project->BuildForestModel(analysisRows, finishTime);
}

bool BuildFunctionTreeEntry(ProjectClass* project, BitSet* analysisRows, double* finishTime)
{
  return project->BuildFunctionTreeModel(analysisRows, finishTime);
}

} // namespace

void InstallTreeModels()
{
  // No WriteRecords is set for this entry: the single tree travels in the project's items, while
  // TreeBoost and the forest also write tree records.
  ModelRegistration* singleTree = EditModelRegistration(MODEL_SINGLE_TREE);
  singleTree->Build = BuildSingleTreeModel;
  singleTree->Predict = PredictSingleTreeRow;
  singleTree->ReadItems = ReadSingleTreeItems;
  singleTree->AddItems = AddSingleTreeItems;

  ModelRegistration* boost = EditModelRegistration(MODEL_TREEBOOST);
  boost->Build = BuildTreeBoostModel;
  boost->Predict = PredictTreeBoostRow;
  boost->ReadItems = ReadTreeBoostItems;
  boost->AddItems = AddTreeBoostItems;
  boost->WriteRecords = WriteTreeBoostRecords;

  ModelRegistration* forest = EditModelRegistration(MODEL_FOREST);
  forest->Build = BuildForestEntry;
  forest->Predict = PredictForestRow;
  forest->ReadItems = ReadForestItems;
  forest->AddItems = AddForestItems;
  forest->WriteRecords = WriteForestRecords;
  RegisterForestRelease();
  // The function tree shares the single tree's slot, release and item.
  ModelRegistration* functionTree = EditModelRegistration(MODEL_FUNCTION_TREE);
  functionTree->Build = BuildFunctionTreeEntry;
  functionTree->Predict = PredictFunctionTreeRow;
}
