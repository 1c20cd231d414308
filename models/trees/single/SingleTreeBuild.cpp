// The build of a single decision tree (model type 1): training and test
// rows, growing, validation and pruning, the stored predictions and the
// report.
#include <cstdlib>
#include <new>

#include "foundation/DateTime.h"
#include "foundation/ParallelLoop.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/TreeBuildRows.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/single/TreeCrossValidation.h"
#include "models/trees/core/TreeGrowth.h"
#include "models/trees/core/TreeTraversal.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultCodes.h"
#include "project/ResultTables.h"
#include "project/ValidationMethods.h"

namespace
{

// The rows held out for validation (empty when the method holds none out).
void SelectTestRows(ProjectClass* project, int method, BitSet* training, BitSet* test)
{
  test->Resize(project->RowCount);
  test->ClearAll();
  if (!project->TimeSeriesMode)
  {
    SelectHeldOutRows(project, method, project->TreeValidationPercent, training, test);
  }
  else if (project->TimeSeriesValidateEnd)
    project->SelectTimeSeriesHoldoutRows(project->TimeSeriesValidationCount, 0, test);
}

} // namespace

int ProjectClass::BuildSingleTree(BitSet* analysisRows, double* finishTime)
{
  ClearModels();
  const int method = ResolveValidationMethod(TreeValidationMethod);
  CreateStatus(MODEL_SINGLE_TREE);

  int result = RESULT_SUCCESS;
  BitSet training(*analysisRows);
  BitSet test;
  if (!FillRowArray(this, &ValidationPredictions, MissingValueCode) ||
      !FillRowArray(this, &ValidationProbabilities, MissingValueCode) ||
      !ValidationRows.Resize(RowCount))
    result = RESULT_OUT_OF_MEMORY;
  ValidationRows.ClearAll();

  if (result == RESULT_SUCCESS)
  {
    SelectTestRows(this, method, &training, &test);
    if (test.CountSetBits(0, -1) > 0)
    {
      if (WriteValidationRows && ValidationRowsFileName[0])
        WriteTrainingRows(ValidationRowsFileName, &test);
      RemoveValidationRows(&training, &test);
      RunRowsCopy = training;
      ValidationRows = test;
      ValidationRows.Resize(RowCount);
    }
    else
      RunRowsCopy = *analysisRows;

    SingleTree = new (std::nothrow) TreeClass(this, &training);
    if (!SingleTree)
      result = RESULT_OUT_OF_MEMORY;
  }

  TreeClass* tree = SingleTree;
  if (result == RESULT_SUCCESS)
  {
    SetActivityText("Building the tree");
    int depth = TreeMaxLevels;
    if (method == VALIDATION_FIXED_SIZE && !TimeSeriesMode && TreeFixedTerminalNodes + 1 < depth)
      depth = TreeFixedTerminalNodes + 1;
    tree->SearchThreads = ThreadLimit(ThreadCount);
    // Cross-validation's fold trees need only the root's split: they start
    // growing on workers while this thread grows the rest of the tree.
    if (!TimeSeriesMode && method != VALIDATION_NONE && method != VALIDATION_FIXED_SIZE &&
        !ValidationHoldsOutRows(method))
      tree->AfterRootSplit = StartEarlyFoldTrees;
    result = GrowTree(tree, GROW_MAIN_TREE, depth);
    tree->AfterRootSplit = nullptr;
    EndMainTreeGrowth(tree);
  }
  if (result == RESULT_SUCCESS && !CheckStop())
  {
    SetActivityText("Pruning the tree");
    if (!TimeSeriesMode)
    {
      if (ValidationHoldsOutRows(method))
        result = ValidateTreeWithHoldout(tree, &test);
      else
        result = ValidateTreeByCrossValidation(tree);
    }
    else if (TimeSeriesValidateEnd)
      result = ValidateTreeWithHoldout(tree, &test);
  }
  if (tree && tree->FoldRun)
  {
    // Fold trees the validation did not collect (it ended early).
    DiscardEarlyFoldTrees(tree);
    FreeCrossValidationTrees(tree);
  }
  const bool stopped = CheckStop();
  if (result == RESULT_SUCCESS && !stopped)
  {
    bool stored;
    if (TargetIsCategorical)
      stored = ComputeGroupClassProbabilities(tree, RunRowsCopy) && StoreTreePredictions(tree);
    else
      stored = StoreRegressionPredictions(tree);
    if (!stored)
      result = RESULT_OUT_OF_MEMORY;
    // The fitted rows, the held-out end and the forecasts of a time series.
    if (result == RESULT_SUCCESS && TimeSeriesMode &&
        ComputeTimeSeriesPredictions(true, true, true, nullptr) < 0)
      result = RESULT_TIME_SERIES_SETTINGS;
  }

  if (result != RESULT_SUCCESS)
    ReportPrintf(this, "\n--> Error: %s\n\n", ResultCodeText(result));
  if (result == RESULT_SUCCESS && !stopped)
  {
    *finishTime = GetLocalDateTime();
    WriteSingleTreeReport();
  }
  else
    *finishTime = GetLocalDateTime();
  if (stopped)
  {
    ReportPrintf(this, "\n ====>  The analysis was aborted.\n\n");
    if (result == RESULT_SUCCESS)
      result = RESULT_ABORTED;
  }
  FreeCatGroupVectors();
  FreeAllCatGroups();
  if (tree && (result != RESULT_SUCCESS || stopped))
  {
    // A stopped or failed build leaves no model behind to predict or save.
    delete tree;
    SingleTree = nullptr;
  }
  else if (tree)
  {
    tree->Rows.Empty();
    tree->Rows.SetMark(RowsHandedDown);
  }
  NotifyAnalysisFinished();
  DestroyStatus();
  return result;
}
