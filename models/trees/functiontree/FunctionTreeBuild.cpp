// The build of a function tree (model type 8): training and hold-out rows,
// the growth, the stored predictions, the report, and the prediction of a
// row given as values by data column.
#include "models/trees/functiontree/FunctionTreeBuild.h"

#include <cstdlib>
#include <new>
#include <vector>

#include "foundation/DateTime.h"
#include "platform/MessagePump.h"
#include "models/trees/functiontree/FunctionTreeGrowth.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeBuildRows.h"
#include "models/trees/core/TreeClass.h"
#include "project/AnalysisRun.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultCodes.h"
#include "project/ValidationMethods.h"
#include "project/VarClass.h"

namespace
{

// Validation rows the test-data lift and gain table needs.
const int LiftGainTestRowsAbove = 9;

// Stores the tree's prediction of every row of the set as the row predictor
// gives it.
void StoreFunctionTreePredictions(ProjectClass* project, TreeClass* tree, const BitSet& rows,
                                  double* out)
{
  // One buffer serves the whole scan and is refilled for each row. The length of at least one
  // keeps values.data() usable for a project without columns.
  std::vector<double> values(project->ColumnCount > 0 ? project->ColumnCount : 1);
  // NextSetBit(-1) starts before row 0 and a negative result ends the scan, so rows outside the
  // set keep the missing code that FillRowArray put in the output.
  for (int row = rows.NextSetBit(-1); row >= 0; row = rows.NextSetBit(row))
  {
    for (int c = 0; c < project->ColumnCount; c++)
      values[c] = project->GetDataValue(row, c);
    out[row] = PredictFunctionTree(project, tree, values.data());
  }
}

// Writes the node splits when asked for, the analysis of variance, then either the time series
// section or lift and gain, and last the variable importance. The figures come from
// TrainingPredictions and ValidationPredictions, so both must be stored before the call. Each XML
// element opened here must be closed on the same path, or the XML output stops nesting.
void WriteFunctionTreeReport(ProjectClass* project, TreeClass* tree, BitSet* validation)
{
  project->SetActivityText("Generating the report");
  if (project->FunTreeReport)
    project->WriteNodeSplits(tree);
  ReportPrintf(project, "\n\n  %s\n\n", "============  Analysis of Variance  ============");
  XmlPrintf(project, "<variance>\n");
  ReportPrintf(project, " --- Training Data ---\n\n");
  XmlPrintf(project, "<trainingdata>\n");
  project->WriteTreeRegressionStatistics(tree, &tree->Rows, project->TrainingPredictions);
  XmlPrintf(project, "</trainingdata>\n");
  // A null or empty validation set gives 0 and leaves out the validation section.
  const int validationRows = validation ? validation->CountSetBits(0, -1) : 0;
  if (validationRows > 0)
  {
    ReportPrintf(project, "\n --- Validation Data ---\n\n");
    XmlPrintf(project, "<validationdata>\n");
    project->WriteTreeRegressionStatistics(tree, validation, project->ValidationPredictions);
    XmlPrintf(project, "</validationdata>\n");
  }
  XmlPrintf(project, "</variance>\n");
  // A time series adds its fitted, held-out and forecast rows.
  if (project->TimeSeriesMode)
    project->PredictAndReportTimeSeries();
  else
  {
    ReportPrintf(project, "\n\n  %s\n", "============  Lift and Gain  ============");
    XmlPrintf(project, "<liftgain>\n");
    project->WriteLiftGainReport("Lift and Gain for training data", project->TrainingPredictions,
                                 nullptr, -1, &tree->Rows, false);
    // The test table needs both a random percentage hold-out and more than nine rows: 9 validation
    // rows give no table, 10 do.
    if (project->ResolveValidationMethod(project->TreeValidationMethod) ==
            VALIDATION_RANDOM_PERCENT &&
        validationRows > LiftGainTestRowsAbove)
      project->WriteLiftGainReport("Lift and Gain for test data", project->ValidationPredictions,
                                   nullptr, -1, validation, false);
    XmlPrintf(project, "</liftgain>\n");
  }
  project->WriteTreeVariableImportance(tree);
}

} // namespace

// Tries the splits in a fixed order and returns the first that can use this row. Both kinds of
// split come back through the same pointer, so the caller must ask IsFunction() before it reads
// the result as a direction or as a value.
SplitRecord* SelectFunctionTreeSplit(ProjectClass* project, GroupClass* group,
                                     const double* values)
{
  // A group without a left child is a leaf; function splits and ordinary splits both fill Left.
  if (!group || !group->Left || group->Pruned || group->SplitCount == 0)
    return nullptr;
  const double missing = project->MissingValueCode;
  SplitRecord* primary = group->PrimarySplit();
  if (primary && !primary->IsFunction())
  {
    if (primary->Variable && project->SplitAcceptsValue(primary, values[primary->Variable->Column]))
      return primary;
    // Surrogates are tried in stored order, and one counts only when it accepts the row's own
    // value of its variable.
    for (int s = 0; s < group->SurrogateCount; s++)
    {
      SplitRecord* surrogate = group->Surrogates[s];
      if (surrogate->Variable &&
          project->SplitAcceptsValue(surrogate, values[surrogate->Variable->Column]))
        return surrogate;
    }
  }
  else if (primary && EvaluateSplitFunction(primary, values, missing) != missing)
    return primary;
  // Reached when the primary split cannot use the row, whichever kind it is. The loop starts at 1
  // because the primary has been tried above.
  for (int i = 1; i < group->SplitCount; i++)
    if (group->Splits[i] && group->Splits[i]->IsFunction() &&
        EvaluateSplitFunction(group->Splits[i], values, missing) != missing)
      return group->Splits[i];
  return nullptr;
}

// Walks down from the root and adds up the node functions it meets. Below a function split the
// targets are residuals, so the parts add: a root function giving 12.5 and a child leaf with mean
// residual 0.3 predict 12.8. Without a function on the path the result is the mean of the last
// group.
double PredictFunctionTree(ProjectClass* project, TreeClass* tree, const double* values)
{
  const double missing = project->MissingValueCode;
  if (!tree || !tree->Root)
    return missing;
  double sum = 0;
  GroupClass* group = tree->Root;
  while (true)
  {
    SplitRecord* split = SelectFunctionTreeSplit(project, group, values);
    // The walk can end above a leaf, when no split of the group can use the row; the mean of that
    // group then completes the sum.
    if (!split)
      break;
    if (split->IsFunction())
    {
      double value = EvaluateSplitFunction(split, values, missing);
      if (value == missing)
        return sum;
      sum += value;
      // A function split has one child, kept in Left, so there is no direction to choose.
      group = group->Left;
      continue;
    }
    int direction = project->GetSplitDirection(split, values[split->Variable->Column]);
    // A direction of 0 means the split cannot place the row, which ends the walk at this group.
    GroupClass* next = direction > 0 ? group->Left : direction < 0 ? group->Right : nullptr;
    if (!next)
      break;
    group = next;
  }
  return sum + group->TargetMean;
}

// Adapts the prediction to the common row predictor signature. The model must be a TreeClass, and
// the probabilities are left untouched.
double PredictFunctionTreeRow(ProjectClass* project, void* model, double* values, double*)
{
  return PredictFunctionTree(project, static_cast<TreeClass*>(model), values);
}

// Returns true only when the root was split without an error. A tree that stays a single root
// still gets its predictions and its report, though the result is false. The finish time is taken
// before the report is written, so report time does not count.
bool ProjectClass::BuildFunctionTreeModel(BitSet* analysisRows, double* finishTime)
{
  // A copy, so that taking out the hold-out rows leaves the caller's set as it was.
  BitSet training(*analysisRows);
  BitSet holdout(RowCount > 0 ? RowCount : 1);
  holdout.ClearAll();
  const int method = ResolveValidationMethod(TreeValidationMethod);
  // The function tree holds out only a random percentage of the rows.
  if (!TimeSeriesMode && method == VALIDATION_RANDOM_PERCENT)
    SelectHeldOutRows(this, method, TreeValidationPercent, &training, &holdout);
  else if (TimeSeriesMode && TimeSeriesValidateEnd)
    SelectTimeSeriesHoldoutRows(TimeSeriesValidationCount, 0, &holdout);
  ClearModels();
  // The first failed allocation stops the chain and leaves sound false. No tree is then created,
  // and the out-of-memory branch below reports it.
  bool sound = FillRowArray(this, &TrainingPredictions, MissingValueCode) &&
               FillRowArray(this, &ValidationPredictions, MissingValueCode) &&
               ValidationRows.Resize(RowCount);
  ValidationRows.ClearAll();
  SetAsideHoldoutRows(this, &training, holdout);
  CreateStatus(MODEL_FUNCTION_TREE);
  // This early return repeats the closing calls of the normal end, because the status was already
  // created above.
  if (TargetIsCategorical)
  {
    ReportPrintf(this, "A function tree needs a continuous target variable.\n");
    *finishTime = GetLocalDateTime();
    NotifyAnalysisFinished();
    DestroyStatus();
    return false;
  }
  SingleTree = sound ? new (std::nothrow) TreeClass(this, &training) : nullptr;
  TreeClass* tree = SingleTree;
  bool grown = false;
  if (tree)
  {
    int levels = FunTreeMaxLevels;
    // The fixed size can lower the level limit but not raise it: with 10 levels allowed, a fixed
    // size of 4 gives 5 and a fixed size of 12 leaves 10.
    if (method == VALIDATION_FIXED_SIZE && TreeFixedTerminalNodes + 1 < levels)
      levels = TreeFixedTerminalNodes + 1;
    grown = GrowFunctionTree(tree, 1, levels);
    if (tree->GrowthResult != RESULT_SUCCESS)
    {
      ReportPrintf(this, "\n--> Error: %s\n\n", ResultCodeText(tree->GrowthResult));
      SetBuildFailure(tree->GrowthResult);
      grown = false;
    }
  }
  else
  {
    ReportPrintf(this, "\n--> Error: %s\n\n", ResultCodeText(RESULT_OUT_OF_MEMORY));
    SetBuildFailure(RESULT_OUT_OF_MEMORY);
  }
  // Read once after the growth. A stopped run still reports the tree grown so far, and the abort
  // message follows that report.
  const bool stopped = CheckStop();
  if (tree && tree->Root && tree->GrowthResult == RESULT_SUCCESS)
  {
    ForestMaxDepth = tree->MaxLevelReached;
    // Both prediction arrays must be filled before WriteFunctionTreeReport, which reads them.
    StoreFunctionTreePredictions(this, tree, training, TrainingPredictions);
    StoreFunctionTreePredictions(this, tree, ValidationRows, ValidationPredictions);
    tree->FreeWorkArrays();
    *finishTime = GetLocalDateTime();
    WriteFunctionTreeReport(this, tree, &ValidationRows);
  }
  else
    *finishTime = GetLocalDateTime();
  if (stopped)
    ReportPrintf(this, "\n ====>  The analysis was aborted.\n\n");
  // A tree without a root or with a growth error is not kept. SingleTree is cleared with it so
  // that the project holds no pointer to a deleted tree.
  if (tree && (!tree->Root || tree->GrowthResult != RESULT_SUCCESS))
  {
    delete tree;
    SingleTree = nullptr;
  }
  FreeCatGroupVectors();
  FreeAllCatGroups();
  NotifyAnalysisFinished();
  DestroyStatus();
  return grown;
}
