// Validating a single tree: the size choice from hold-out rows or from
// cross-validation trees, the "Validation Statistics" table, and the
// validation predictions and tallies of the chosen size.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>

#include "foundation/ParallelLoop.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/single/TreeCrossValidation.h"
#include "models/trees/core/TreeTraversal.h"
#include "project/ModelSizeTable.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultCodes.h"
#include "project/ResultTables.h"
#include "project/ValidationMethods.h"
#include "project/VarClass.h"

namespace
{

// Steps printed at most below the first step of the minimum size.
const int StatisticsLinesBefore = 10;
// Steps printed at most.
const int StatisticsLinesLimit = 60;

// The opening lines of both validations.
void WriteModelSizeSummary(TreeClass* tree)
{
  ProjectClass* project = tree->Project;
  ReportPrintf(project, "\n");
  ReportPrintf(project, "  %s\n\n", "============  Model Size Summary Report  ============");
  ReportPrintf(project, "Maximum depth of the tree = %d\n", tree->MaxLevelReached);
  ReportPrintf(project, "Total number of group splits = %d\n", tree->SplitsMade);
}

// Risks, useless splits removed, complexities, and the tree's sequence
// with its own rows (resubstitution figures).
bool BuildResubstitutionSequence(TreeClass* tree)
{
  // ValidateTreeByCrossValidation runs the same steps in the same order, so a change here has to
  // be made there too.
  ComputeNodeRisks(tree, tree->Root);
  CollapseUselessSplits(tree, tree->Root);
  int nodes = 0, terminal = 0;
  ComputeComplexities(tree, tree->Root, &nodes, &terminal);
  // The tree owns its sequence, so the old one is released before it is replaced. If building
  // fails, tree->Pruning is null, and the caller reports that as lack of memory.
  DeletePruningSequence(tree->Pruning);
  tree->Pruning = BuildPruningSequence(tree, &tree->Rows);
  return tree->Pruning != nullptr;
}

// The sizes of an unvalidated tree.
void RecordUnprunedSizes(TreeClass* tree)
{
  ProjectClass* project = tree->Project;
  // The count is taken on the tree as it stands now, so splits collapsed beforehand are not
  // included. A tree without a root counts 0.
  const int terminal = tree->Root ? CountTerminalGroups(tree->Root) : 0;
  project->ValidationOptimalSize = terminal;
  project->TrainingOptimalSize = terminal;
  // -1 is the mark for a size that was not chosen by pruning.
  project->SelectedModelSize = -1;
}

// The size choice with its report lines and table; returns the chosen step.
int ChooseSizeWithStatistics(TreeClass* tree, int method)
{
  ProjectClass* project = tree->Project;
  TreeSizeChoice choice;
  // Fills the chosen figures that WriteValidationStatistics then prints, so the errors must be in
  // the sequence before this call and the table must come after it.
  ChooseTreeSize(tree, method, &choice);
  project->ValidationOptimalSize = choice.MinimumSize;
  project->TrainingOptimalSize = choice.ResubstitutionSize;
  project->SelectedModelSize = choice.ChosenSize;
  WriteValidationStatistics(tree, choice.MinimumSize, choice.ChosenSize);
  // A negative step means that none was chosen. It becomes step 0, the full tree, so the result
  // can be used directly as an index into the steps.
  return choice.Step < 0 ? 0 : choice.Step;
}

// Prunes to the chosen step unless the full tree is kept.
void PruneToChosenStep(TreeClass* tree, int k)
{
  ProjectClass* project = tree->Project;
  // Pruning has to start from the full tree, whatever state the earlier steps left it in.
  UnpruneSubtree(tree->Root);
  const PruningStep* steps = GetPruningSteps(tree->Pruning);
  // A step with as many terminal groups as step 0 would remove nothing, so it is skipped, as is
  // all pruning under method 4, which keeps the full tree.
  if (project->TreePruneMethod != 4 && steps[k].TerminalNodes != steps[0].TerminalNodes)
    PruneTreeWithStatus(tree, k);
}

// Unpruned, and pruned to n terminal groups unless the full tree is kept
// or already has that size.
void PruneFoldTree(TreeClass* fold, int n)
{
  // Undoing earlier pruning first makes the call repeatable: a fold tree cut to 3 groups can
  // afterwards be cut to 7.
  UnpruneSubtree(fold->Root);
  // The order of the tests matters, because step 0 may be read only once the sequence is known to
  // exist and to hold at least one step.
  const bool keepFull = fold->Project->TreePruneMethod == 4 || !fold->Pruning ||
                        fold->Pruning->Count <= 0 ||
                        n == GetPruningSteps(fold->Pruning)[0].TerminalNodes;
  if (!keepFull)
    PruneToTerminalCount(fold, n);
}

// The validation prediction of a continuous target for a row: the target
// mean of the group where it stops, the missing code when none.
void StoreValidationValue(TreeClass* tree, int row)
{
  ProjectClass* project = tree->Project;
  GroupClass* group = project->FindTerminalGroup(tree, row);
  const double predicted = group ? group->TargetMean : project->MissingValueCode;
  project->ValidationPredictions[row] = predicted;
  // The row is marked as validated only within the set's present size, so the set does not grow
  // here.
  if (row < project->ValidationRows.GetSize())
    project->ValidationRows.SetBitGrowing(row, 0);
  // Callers open the validation data file before the loop over the rows and close it after.
  project->WriteValidationValueRow(row, project->GetTargetValue(row), predicted);
}

// The row's target category: the tree's own while it keeps its work
// arrays, else the target's per-row category; -1 for none.
int ActualTargetCategory(ProjectClass* project, TreeClass* tree, int row)
{
  // A fold tree may have given up its work arrays by the time its rows are tallied, hence the two
  // fallbacks on the project's own data.
  if (tree->RowTargets)
    return tree->RowCategory(row);
  const VarClass* target = project->TargetVariable;
  if (target && target->RowCategories && row < project->RowCount)
    return target->RowCategories[row] == NoCategory ? -1 : target->RowCategories[row];
  const double value = project->GetTargetValue(row);
  // Here the target value itself is the category index, so 2.0 gives category 2. Missing and
  // negative values give -1.
  return value == project->MissingValueCode || value < 0.0 ? -1 : static_cast<int>(value);
}

// The held-out rows of a fold run down its tree: each row's validation
// prediction and probability, its cell of the validation confusion matrix
// (added to, not cleared) and the per-category tally (new array, malloc).
// With `stops` (`stopCount` rows), a row's terminal group found beforehand.
MisclassificationRow* TallyFoldRows(ProjectClass* project, TreeClass* tree, const BitSet* rows,
                                    ConfusionMatrix* matrix, GroupClass* const* stops,
                                    int stopCount)
{
  const int n = project->TargetCategoryCount;
  // At least one entry is requested, because calloc of zero entries may return null, which would
  // look like lack of memory.
  MisclassificationRow* tally =
      static_cast<MisclassificationRow*>(calloc(n > 0 ? n : 1, sizeof(MisclassificationRow)));
  if (!tally)
    return nullptr;
  for (int k = 0; k < n; k++)
    tally[k].category = k;
  // A matrix of another size would be indexed outside its cells, so it is left untouched while the
  // tally still goes on.
  const bool cells = matrix && matrix->cells && matrix->size == n;
  for (int row = rows ? rows->NextSetBit(-1) : -1; row >= 0; row = rows->NextSetBit(row))
  {
    // Without stops the caller passes a count of 0, and each row is walked down the tree here. A
    // null entry means that the row reached no group, and it is then skipped.
    GroupClass* group =
        stops && row < stopCount ? stops[row] : project->FindTerminalGroup(tree, row);
    if (!group)
      continue;
    const int predicted = group->AssignedCategory;
    // The prediction is stored before the actual category is looked at, so a row with an unknown
    // target still gets one, although it does not enter the tally.
    if (project->ValidationPredictions && row < project->RowCount)
    {
      if (row < project->ValidationRows.GetSize())
        project->ValidationRows.SetBitGrowing(row, 0);
      project->ValidationPredictions[row] = predicted;
      // The probability is that of the lift and gain category. When that category is out of range,
      // or the group has no probabilities, the missing code is stored.
      if (project->ValidationProbabilities)
        project->ValidationProbabilities[row] =
            project->LiftGainCategory >= 0 && project->LiftGainCategory < n &&
                    group->ClassProbabilities
                ? group->ClassProbabilities[project->LiftGainCategory]
                : project->MissingValueCode;
    }
    const int actual = ActualTargetCategory(project, tree, row);
    // Both categories index arrays of n entries below, so a row with either one out of range stops
    // here.
    if (actual < 0 || actual >= n || predicted < 0 || predicted >= n)
      continue;
    // Counts go up by one whatever the weight. With weighting on, a row of weight 2.5 in category
    // 0 predicted as 1 adds 2.5 to cell (0,1) and to the misclassified weight, and with a
    // misclassification cost of 4 it adds 10 to the cost.
    const double weight = project->WeightConfusionMatrix ? tree->RowWeight(row) : 1.0;
    if (cells)
    {
      matrix->Cell(actual, predicted) += weight;
      matrix->totalWeight += weight;
    }
    tally[actual].count += 1;
    tally[actual].weight += weight;
    if (predicted != actual)
    {
      tally[actual].misclassifiedCount += 1;
      tally[actual].misclassifiedWeight += weight;
      tally[actual].cost += weight * project->GetMisclassificationCost(actual, predicted);
    }
    project->WriteValidationCategoryRow(row, actual, predicted);
  }
  // The caller owns the array and must release it with free.
  return tally;
}

// Replaces the tree's per-category validation tally.
void SetValidationTally(TreeClass* tree, MisclassificationRow* rows)
{
  // The tree takes over the new array, which must come from malloc or calloc because it is
  // released with free the next time. Passing null leaves the tree without a tally.
  free(tree->ValidationMisclassification);
  tree->ValidationMisclassification = rows;
}

} // namespace

// Needs a sequence whose chosen errors are already filled in. The project's model-size table is
// rebuilt for all steps, while the printed table may leave out the first ones.
void WriteValidationStatistics(TreeClass* tree, int minimumSize, int chosenSize)
{
  ProjectClass* project = tree->Project;
  const PruningSequence* sequence = tree->Pruning;
  if (!sequence || sequence->Count <= 0)
    return;
  const PruningStep* steps = GetPruningSteps(sequence);
  const int count = sequence->Count;
  // Resubstitution figures are scaled by the last step's, so that step shows 1. A relative error
  // of 0.12 against 0.48 at the last step is shown as 0.25. When the last figure is zero the
  // scaled ones are set to 0.
  const double lastRelative = steps[count - 1].TestRelative;
  auto resubstitution = [&](const PruningStep& step) {
    return lastRelative > 0.0 ? step.TestRelative / lastRelative : 0.0;
  };

  free(project->ModelSizeRows);
  project->ModelSizeRows = project->AllocateModelSizeTable(count, true, nullptr, nullptr);
  // If the table cannot be allocated the count becomes 0, so the loop below and later readers skip
  // it, while the printed table is still written from the steps.
  project->ModelSizeRowCount = project->ModelSizeRows ? count : 0;
  project->ModelSizeStep = 1;
  for (int i = 0; i < project->ModelSizeRowCount; i++)
  {
    ModelSizeRow& row = project->ModelSizeRows[i];
    row.size = steps[i].TerminalNodes;
    row.trainingError = lastRelative > 0.0 ? steps[i].TestRelative / lastRelative : 0.0;
    row.validationError = steps[i].ChosenRelative;
    // The steps hold the focus rates as fractions and the table holds percentages, which the focus
    // category report prints as they are.
    row.trainingFocusImpurity = steps[i].FocusRates[FOCUS_IMPURITY] * 100.0;
    row.trainingFocusMisclassified = steps[i].FocusRates[FOCUS_LOSS] * 100.0;
    row.validationFocusImpurity = steps[i].FocusRates[FOCUS_VALIDATION_IMPURITY] * 100.0;
    row.validationFocusMisclassified = steps[i].FocusRates[FOCUS_VALIDATION_LOSS] * 100.0;
  }

  ReportPrintf(project, "\n");
  ReportPrintf(project, "   ------  Validation Statistics  ------\n\n");
  ReportPrintf(project, "Nodes  Val cost  Val std. err.  RS cost    Complexity  \n");
  ReportPrintf(project, "-----  --------  -------------  -------  --------------\n");
  // Takes the first step with no more groups than the minimum size. With sizes 12, 9, 5, 1 and a
  // minimum of 5 this is step 2; if no step is small enough the last one stands.
  int k = count - 1;
  for (int i = 0; i < count; i++)
    if (steps[i].TerminalNodes <= minimumSize)
    {
      k = i;
      break;
    }
  int first = k - StatisticsLinesBefore;
  if (count - StatisticsLinesLimit < first)
    first = count - StatisticsLinesLimit;
  if (first < 0)
    first = 0;
  for (int i = first; i < count; i++)
  {
    char line[120];
    snprintf(line, sizeof(line), "%5d%9.4lf%14.4lf%11.4lf%14.6lf", steps[i].TerminalNodes,
             steps[i].ChosenRelative, steps[i].ChosenStandardError, resubstitution(steps[i]),
             steps[i].Complexity);
    // When the chosen size is also the minimum, only the minimum mark is printed. A chosen size of
    // -1 matches no step.
    if (steps[i].TerminalNodes == minimumSize)
      ReportPrintf(project, "%s <-- Min. validation error\n", line);
    else if (steps[i].TerminalNodes == chosenSize)
      ReportPrintf(project, "%s <-- Pruned size\n", line);
    else
      ReportPrintf(project, "%s\n", line);
  }
}

// Works in three passes: every fold tree is pruned to n groups, the held-out rows are walked to
// their groups in parallel, and the results are added up serially. A continuous target or a tree
// without folds is left alone.
void TallyCrossValidation(TreeClass* tree, int n)
{
  ProjectClass* project = tree->Project;
  if (!tree->Categorical || tree->FoldCount <= 0)
    return;
  const int categories = project->TargetCategoryCount;
  MisclassificationRow* tally =
      static_cast<MisclassificationRow*>(calloc(categories > 0 ? categories : 1,
                                                sizeof(MisclassificationRow)));
  // The tree gets the new array at once and it is filled in place below, so it must not be freed
  // here. The old tally is gone even if the allocation failed.
  SetValidationTally(tree, tally);
  if (!tally)
    return;
  for (int k = 0; k < categories; k++)
    tally[k].category = k;
  // TallyFoldRows adds to the matrix without clearing it, so it is cleared once here, before the
  // first fold.
  if (project->ValidationConfusion)
    project->ValidationConfusion->Clear(1);
  // All pruning must be finished before the walks start, because pruning changes the trees that
  // the walks read.
  for (int f = 0; f < tree->FoldCount; f++)
    if (tree->FoldTrees[f] && tree->FoldTrees[f]->Root && tree->Folds[f].Rows)
      PruneFoldTree(tree->FoldTrees[f], n);
  // The walks of the held-out rows down their fold trees only read, so they
  // run side by side; the tallies then add up in fold and row order.
  const int stopCount = project->RowCount > 0 ? project->RowCount : 0;
  // The entries start as null, so a row that is never walked counts as having no group. If this
  // allocation fails, the groups are found one by one in TallyFoldRows instead.
  std::unique_ptr<GroupClass*[]> stops(new (std::nothrow) GroupClass*[stopCount > 0 ? stopCount : 1]());
  if (stops)
  {
    const int threads = ThreadLimit(project->ThreadCount);
    RunParallelLoop(tree->FoldCount, threads - 1, [&](int f, int) {
      TreeClass* fold = tree->FoldTrees[f];
      const BitSet* rows = tree->Folds[f].Rows;
      if (!fold || !fold->Root || !rows)
        return;
      // Each row is held out by one fold, so the workers write to different entries and need no
      // lock.
      for (int row = rows->NextSetBit(-1); row >= 0 && row < stopCount; row = rows->NextSetBit(row))
        stops[row] = project->FindTerminalGroup(fold, row);
    });
  }
  // Runs on one thread in fold order, because the matrix, the totals and the validation file are
  // shared. Adding the weights in a fixed order also keeps the floating-point sums the same for
  // any thread count.
  for (int f = 0; f < tree->FoldCount; f++)
  {
    TreeClass* fold = tree->FoldTrees[f];
    if (!fold || !fold->Root || !tree->Folds[f].Rows)
      continue;
    MisclassificationRow* rows = TallyFoldRows(project, fold, tree->Folds[f].Rows,
                                               project->ValidationConfusion, stops.get(),
                                               stops ? stopCount : 0);
    if (!rows)
      continue;
    for (int k = 0; k < categories; k++)
    {
      tally[k].count += rows[k].count;
      tally[k].weight += rows[k].weight;
      tally[k].misclassifiedCount += rows[k].misclassifiedCount;
      tally[k].misclassifiedWeight += rows[k].misclassifiedWeight;
      tally[k].cost += rows[k].cost;
    }
    free(rows);
  }
}

// Each fold tree is pruned to n groups just before its own held-out rows are predicted, so no row
// is predicted by a tree that was grown on it. Nothing is tallied for a continuous target.
void PredictCrossValidationRows(TreeClass* tree, int n)
{
  ProjectClass* project = tree->Project;
  if (tree->Categorical || tree->FoldCount <= 0 || !project->ValidationPredictions)
    return;
  for (int f = 0; f < tree->FoldCount; f++)
  {
    TreeClass* fold = tree->FoldTrees[f];
    const BitSet* rows = tree->Folds[f].Rows;
    if (!fold || !fold->Root || !rows)
      continue;
    PruneFoldTree(fold, n);
    for (int row = rows->NextSetBit(-1); row >= 0; row = rows->NextSetBit(row))
      StoreValidationValue(fold, row);
  }
}

// Builds two sequences from the same tree, one with its own rows and one with the test rows, and
// brings them together by complexity. Then it chooses the step, prunes, and predicts the test rows
// with the pruned tree. An early stop or a tree without a split also returns success.
int ValidateTreeWithHoldout(TreeClass* tree, BitSet* testRows)
{
  ProjectClass* project = tree->Project;
  WriteModelSizeSummary(tree);
  if (project->CheckStop())
    return RESULT_SUCCESS;
  const int method = project->ResolveValidationMethod(project->TreeValidationMethod);
  // A time-series project goes on even when the method resolves to none.
  if (!project->TimeSeriesMode && method == VALIDATION_NONE)
  {
    ReportPrintf(project, "\n\n ========  No tree validation was requested  ========\n");
    return RESULT_SUCCESS;
  }
  // A root without children has only one size, so there is nothing to choose.
  if (!tree->Root || !tree->Root->Left)
    return RESULT_SUCCESS;
  project->SetActivityText("Validating the tree");
  if (!BuildResubstitutionSequence(tree))
    return RESULT_OUT_OF_MEMORY;
  // The test sequence must start from the same full tree as the first one. Pruning is therefore
  // undone, and the useless splits are collapsed again before the test rows are run.
  UnpruneSubtree(tree->Root);
  CollapseUselessSplits(tree, tree->Root);
  PruningSequence* testSequence = BuildPruningSequence(tree, testRows);
  if (!testSequence)
    return RESULT_OUT_OF_MEMORY;
  // Fills the chosen errors of the tree's own sequence, which the size choice on the next line
  // reads.
  LookUpTestFigures(tree, testSequence);
  const int chosen = ChooseSizeWithStatistics(tree, method);
  TallyCrossValidation(tree, project->SelectedModelSize);
  // Pruning comes before the predictions, so the test rows stop in the groups of the chosen tree
  // and not in those of the full one.
  PruneToChosenStep(tree, chosen);
  if (tree->Categorical)
  {
    // The probabilities come from the tree's own rows, so the test rows have no influence on the
    // figures they are given.
    ComputeGroupClassProbabilities(tree, tree->Rows);
    SetValidationTally(tree, project->PredictAndTallyRows(testRows, project->ValidationConfusion));
  }
  else if (project->ValidationPredictions)
  {
    project->OpenValidationDataFile();
    for (int row = testRows->NextSetBit(-1); row >= 0; row = testRows->NextSetBit(row))
      StoreValidationValue(tree, row);
    project->CloseValidationDataFile();
  }
  // The test sequence belongs to this function. A new return placed between its creation and this
  // line would have to release it as well.
  DeletePruningSequence(testSequence);
  return RESULT_SUCCESS;
}

// Prepares the main tree's sequence and then either prunes to the fixed size or grows the fold
// trees and chooses by their errors. If too few folds can be used it says so in the report, keeps
// the unpruned tree and still returns success, so the result code alone does not show that
// validation took place.
int ValidateTreeByCrossValidation(TreeClass* tree)
{
  ProjectClass* project = tree->Project;
  WriteModelSizeSummary(tree);
  if (project->CheckStop())
    return RESULT_SUCCESS;
  const int method = project->ResolveValidationMethod(project->TreeValidationMethod);
  if (method == VALIDATION_NONE)
  {
    ReportPrintf(project, "\n\n ========  No tree validation was requested  ========\n");
    RecordUnprunedSizes(tree);
    return RESULT_SUCCESS;
  }
  if (!tree->Root || !tree->Root->Left)
    return RESULT_SUCCESS;
  project->SetActivityText("Cross validating the tree");
  ComputeNodeRisks(tree, tree->Root);
  CollapseUselessSplits(tree, tree->Root);
  int nodes = 0, terminal = 0;
  ComputeComplexities(tree, tree->Root, &nodes, &terminal);
  // Recorded after the useless splits are gone, so that they do not count. These sizes stand
  // unless a later step replaces them, which covers the paths where no cross-validation can be
  // done.
  RecordUnprunedSizes(tree);
  DeletePruningSequence(tree->Pruning);
  tree->Pruning = BuildPruningSequence(tree, &tree->Rows);
  if (!tree->Pruning)
    return RESULT_OUT_OF_MEMORY;

  // A fixed size needs no error estimate, so it is settled before any folds are requested.
  if (method == VALIDATION_FIXED_SIZE)
  {
    const int full = GetPruningSteps(tree->Pruning)[0].TerminalNodes;
    const int fixed = project->TreeFixedTerminalNodes;
    ReportPrintf(project, "  The full tree has %d terminal (leaf) nodes.\n", full);
    // With 12 terminal nodes and a fixed size of 8 the tree is cut to 8; with a fixed size of 12
    // or more only the message differs and no cut is needed.
    if (fixed < full)
      ReportPrintf(project, "  Pruning the tree to %d terminal nodes.\n", fixed);
    else
      ReportPrintf(project, "  The tree does not need to be pruned.");
    PruneToTerminalCount(tree, fixed);
    project->SelectedModelSize = fixed;
    project->SetActivityText("%s", "");
    return RESULT_SUCCESS;
  }

  const int folds = CreateCrossValidationTrees(tree);
  int split = 0;
  bool failed = false;
  for (int f = 0; f < tree->FoldCount; f++)
  {
    // A sequence with more than one step means that the fold tree has at least one split to prune.
    // Such trees are counted for the test below.
    if (tree->FoldTrees[f] && tree->FoldTrees[f]->Pruning &&
        tree->FoldTrees[f]->Pruning->Count > 1)
      split++;
    // A fold tree that memory did not suffice for fails the whole build.
    if (tree->Folds[f].Failed && !project->CheckStop())
      failed = true;
  }
  if (failed)
  {
    FreeCrossValidationTrees(tree);
    UnpruneSubtree(tree->Root);
    return RESULT_OUT_OF_MEMORY;
  }
  // A stop during the growth of the folds leaves an incomplete set, so the trees are dropped and
  // the main tree is kept unpruned.
  if (project->CheckStop())
  {
    FreeCrossValidationTrees(tree);
    UnpruneSubtree(tree->Root);
    return RESULT_SUCCESS;
  }
  // One fold tree may remain without a split. Of 10 folds 9 are enough, while with 8 the errors
  // are not computed.
  if (folds > 0 && split >= folds - 1)
  {
    project->SetActivityText("Computing optimal tree size");
    // The averaged errors must be in the sequence before a step is chosen, and the chosen size
    // must be known before the held-out rows are predicted at that size.
    ComputeCrossValidatedErrors(tree);
    const int chosen = ChooseSizeWithStatistics(tree, method);
    project->OpenValidationDataFile();
    if (tree->Categorical)
      TallyCrossValidation(tree, project->SelectedModelSize);
    else
      PredictCrossValidationRows(tree, project->SelectedModelSize);
    project->CloseValidationDataFile();
    // The fold trees and their row sets are needed up to the last prediction. The choice is
    // already held in `chosen`, so pruning the main tree no longer depends on them.
    FreeCrossValidationTrees(tree);
    PruneToChosenStep(tree, chosen);
    return RESULT_SUCCESS;
  }
  if (folds > 0)
    ReportPrintf(project,
                 "\nV-fold cross-validation could not be done because of target class "
                 "distribution.\n");
  else
  {
    ReportPrintf(project, "\nThere are too few rows to do V-fold cross-validation.\n");
    // The division is on integers, so the hint appears from 6 rows on: 6/2 is 3, but 5/2 is 2.
    if (tree->Rows.CountSetBits(0, -1) / 2 > 2)
      ReportPrintf(project, "Try reducing the parameter \"Minimum size node to split\".\n");
  }
  FreeCrossValidationTrees(tree);
  // The main tree ends at full size with only its useless splits collapsed, which matches the
  // sizes recorded earlier.
  UnpruneSubtree(tree->Root);
  CollapseUselessSplits(tree, tree->Root);
  return RESULT_SUCCESS;
}
