#include "models/trees/boost/BoostWork.h"

#include <cmath>
#include <exception>
#include <new>

#include "models/common/ClassifierRuns.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeData.h"
#include "models/trees/core/TreeReport.h"
#include "models/trees/core/TreeTraversal.h"
#include "project/ResultCodes.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"
#include "project/ReportWriter.h"

namespace
{

// Sums of whole numbers below this in size are exact in doubles, whatever
// the order of the additions (2^50, well inside the 2^53 of the mantissa).
const double ExactSumLimit = 1125899906842624.0;

// The parts in their order; called only when every partial sum is exact.
ClassFigures AddFigureParts(const std::vector<ClassFigures>& parts)
{
  ClassFigures figures;
  for (const ClassFigures& part : parts)
  {
    figures.Total += part.Total;
    figures.Misclassified += part.Misclassified;
    figures.Cost += part.Cost;
    figures.PredictedFocus += part.PredictedFocus;
    figures.PredictedFocusWrong += part.PredictedFocusWrong;
    figures.ActualFocus += part.ActualFocus;
    figures.ActualFocusMissed += part.ActualFocusMissed;
  }
  return figures;
}

// A tree laid out for the walks of many rows, one node per group a walk
// passes, in one array: a leaf with its value, a group whose primary split
// the walk follows (the first test of the tree walk of ChildForSource), or
// a group where the walk needs more than that (no primary split, a function
// split).
class PlainWalk
{
public:
  PlainWalk(ProjectClass* project, const TreeClass* tree,
            const std::vector<const double*>& columns)
      : project(project), missing(project->MissingValueCode)
  {
    Add(tree->Root, columns);
  }

  // The value of the leaf the row reaches in *value; false when its walk
  // meets a missing value, a category on neither side of its split, or a
  // group where the walk needs more.
  bool Value(int row, double* value) const
  {
    const Node* node = &nodes[0];
    while (node->Kind == SPLIT)
    {
      const double x = node->Values ? node->Values[row] : project->GetDataValue(row, node->Column);
      if (x == missing)
        return false;
      const SplitRecord* split = node->Split;
      int side;
      if (split->Continuous)
        // Taken without a jump: a jump on the side guesses wrong for half
        // the rows, and that was most of a walk's time.
        side = static_cast<int>(!(x < node->Cut));
      else
      {
        const int category = x >= 0.0 && x < 65535.0 ? static_cast<int>(x) : -1;
        if (split->LeftCategories.TestBit(category))
          side = 0;
        else if (split->RightCategories.TestBit(category))
          side = 1;
        else
          return false;
      }
      node = &nodes[node->Next[side]];
    }
    *value = node->Leaf;
    return node->Kind == LEAF;
  }

private:
  enum NodeKind { LEAF, SPLIT, OTHER };
  struct Node
  {
    NodeKind Kind;
    const SplitRecord* Split; // SPLIT: the group's primary split
    double Cut;               // SPLIT: its cut value (continuous splits)
    const double* Values;     // SPLIT: the split variable's copied values, or null
    int Column;               // SPLIT: the split variable's data column
    int Next[2];              // SPLIT: the left and right children's places
    double Leaf;              // LEAF: the group's value
  };

  // Adds the node of the group (and those below it); returns its place.
  int Add(const GroupClass* group, const std::vector<const double*>& columns)
  {
    while (group && !group->Pruned && group->Left && !group->Right)
      group = group->Left;
    const int place = static_cast<int>(nodes.size());
    nodes.push_back({OTHER, nullptr, 0.0, nullptr, -1, {0, 0}, 0.0});
    if (!group)
      return place;
    if (group->Pruned || !group->Left)
    {
      nodes[place].Kind = LEAF;
      nodes[place].Leaf = BoostGroupValue(group);
      return place;
    }
    const SplitRecord* primary = group->PrimarySplit();
    if (!primary || !primary->Variable || primary->IsFunction())
      return place;
    const int column = primary->Variable->Column;
    const double* values =
        column >= 0 && column < static_cast<int>(columns.size()) ? columns[column] : nullptr;
    const int left = Add(group->Left, columns);
    const int right = Add(group->Right, columns);
    nodes[place] = {SPLIT, primary, primary->CutValue, values, column, {left, right}, 0.0};
    return place;
  }

  ProjectClass* project;
  const double missing;
  std::vector<Node> nodes;
};

} // namespace

bool BoostWork::IsWholeNumber(double x)
{
  return x == std::floor(x);
}

BoostWork::BoostWork(ProjectClass* project, const BoostBuildArgs& args)
    : Project(project), Args(args), Weights(args.Weights),
      Columns(nullptr), ColumnCount(0), DataRows(project->RowCount),
      RowHelpers(BoostReferencePaths || args.OnWorker ? 0 : ThreadLimit(project->ThreadCount) - 1)
{
  const int rows = project->RowCount > 0 ? project->RowCount : 1;
  Targets.resize(rows);
  SortWork.resize(rows);
  int widest = 0;
  bool complete = false;
  Columns = MakePredictorTable(project, nullptr, 0, &ColumnCount, &widest, &complete);
  if (!complete)
  {
    FreePredictorTable(Columns, ColumnCount);
    Columns = nullptr;
    ColumnCount = 0;
  }
  if (RowHelpers > 0)
  {
    try
    {
      Team.reset(new LoopTeam(RowHelpers));
    }
    catch (const std::exception&)
    {
      Team.reset();
    }
    if (Team && Team->Helpers() == 0)
      Team.reset();
  }
  CopyPredictorValues();
  Later.assign(rows, 0);
  RowCategory.assign(rows, 0);
  LaterInBlock.assign((rows + RowBlock - 1) / RowBlock, 0);
  for (int row = 0; row < project->RowCount; row++)
    Targets[row] = project->GetTargetValue(row);
  if (project->TargetIsCategorical)
  {
    ActualCategory.assign(rows, -1);
    StatisticsWeight.assign(rows, 0.0);
    RowCost.assign(rows, 0.0);
    CostCategories = project->TargetCategoryCount > 0 ? project->TargetCategoryCount : 0;
    Costs.resize(static_cast<size_t>(CostCategories) * CostCategories);
    for (int actual = 0; actual < CostCategories; actual++)
      for (int predicted = 0; predicted < CostCategories; predicted++)
        Costs[static_cast<size_t>(actual) * CostCategories + predicted] =
            project->MisclassificationCost(actual, predicted);
    for (int row = 0; row < project->RowCount; row++)
    {
      ActualCategory[row] = project->GetActualCategory(row);
      StatisticsWeight[row] = BoostStatisticsWeight(project, row);
    }
    TrainingRows.reserve(static_cast<size_t>(args.Rows->CountSetBits(0, -1)));
    double size = 0.0;
    for (int row = args.Rows->NextSetBit(-1); row >= 0; row = args.Rows->NextSetBit(row))
    {
      TrainingRows.push_back(row);
      WholeWeights = WholeWeights && IsWholeNumber(StatisticsWeight[row]);
      size += std::fabs(StatisticsWeight[row]);
    }
    WholeWeights = WholeWeights && size < ExactSumLimit;
  }
  if (!Weights)
  {
    const double* given = project->TargetBalancing == 3 && project->BalancedRowWeights
                              ? project->BalancedRowWeights
                              : project->RowWeights;
    OwnWeights.assign(rows, 1.0);
    if (given)
      for (int row = 0; row < project->RowCount; row++)
        OwnWeights[row] = given[row];
    Weights = OwnWeights.data();
  }
}

void BoostWork::CopyPredictorValues()
{
  // Data read through the disk cache stay there, and a copy larger than
  // MaxCopiedValues is not worth its memory.
  if (Project->Cache || !Columns || Project->RowCount <= 0 || BoostReferencePaths)
    return;
  const size_t rows = static_cast<size_t>(Project->RowCount);
  if (rows * ColumnCount > MaxCopiedValues)
    return;
  try
  {
    ValueStore.resize(rows * ColumnCount);
    PredictorValues.assign(Project->ColumnCount > 0 ? Project->ColumnCount : 0, nullptr);
  }
  catch (const std::bad_alloc&)
  {
    ValueStore.clear();
    PredictorValues.clear();
    return;
  }
  std::vector<int> columns(ColumnCount, -1);
  for (int i = 0; i < ColumnCount; i++)
  {
    const int column = Columns[i].Variable->Column;
    if (column < 0 || column >= static_cast<int>(PredictorValues.size()))
      continue;
    columns[i] = column;
    PredictorValues[column] = ValueStore.data() + rows * i;
  }
  // Blocks of rows on the threads (the data stay in memory here, where
  // reading them from several threads is safe).
  const int count = Project->RowCount;
  RunLoop((count + RowBlock - 1) / RowBlock, [&](int block, int) {
    const int last = std::min(count, (block + 1) * RowBlock);
    for (int row = block * RowBlock; row < last; row++)
      for (int i = 0; i < ColumnCount; i++)
        if (columns[i] >= 0)
          ValueStore[rows * i + row] = Project->GetDataValue(row, columns[i]);
  });
}

BoostWork::~BoostWork()
{
  FreePredictorTable(Columns, ColumnCount);
}

int BoostWork::SubsampleCount(int N) const
{
  const double s = Project->BoostRowProportion;
  if (s >= 1.0)
    return N;
  const int n = static_cast<int>(s * N);
  return n > 0 ? n : 1;
}

bool BoostWork::Stopped() const
{
  if (Args.OnWorker)
    return IsRunStopped(Project);
  return Project->CheckStop();
}

TreeClass* BoostWork::GrowTreeOn(const BitSet& rows, double* targets) const
{
  TreeClass* tree = MakeBoostTree(Project, rows, targets, Weights, Args.PredictorsPerSplit);
  if (!tree)
  {
    if (Args.GrowthFailure)
      *Args.GrowthFailure = RESULT_OUT_OF_MEMORY;
    return nullptr;
  }
  if (!BoostReferencePaths)
  {
    tree->SharedPredictors = Columns;
    tree->SharedPredictorCount = ColumnCount;
    tree->Team = Team.get();
  }
  tree->OnWorkerThread = Args.OnWorker;
  const bool grown = GrowBoostTree(Project, tree, Args.Mode);
  tree->SharedPredictors = nullptr;
  tree->SharedPredictorCount = 0;
  tree->Team = nullptr;
  if (grown && !Stopped())
    return tree;
  // The growth fails only when memory runs out.
  if (!grown && Args.GrowthFailure && !Stopped())
    *Args.GrowthFailure = RESULT_OUT_OF_MEMORY;
  delete tree;
  return nullptr;
}

void BoostWork::AddTreeToScores(TreeClass* tree, const BitSet& treeRows, double* F) const
{
  std::vector<GroupClass*> leaves(CountTerminalGroups(tree->Root) + 1);
  const int count = ListTerminalGroups(tree, leaves.data());
  // Each row is in one leaf, so the leaves can add at the same time.
  RunLoop(count, [&](int i, int) {
    const double value = BoostGroupValue(leaves[i]);
    for (int row : leaves[i]->Rows)
      F[row] += value;
  });
  AddWalkedRowsToScores(tree, treeRows, F, nullptr);
}

void BoostWork::AddWalkedRowsToScores(TreeClass* tree, const BitSet& treeRows, double* F,
                                      const RowRangeBody* then) const
{
  AddLeafValues(tree, *Args.Rows, &treeRows, F, then);
  if (Args.Validation)
    AddLeafValues(tree, *Args.Validation, nullptr, F);
}

void BoostWork::AddLeafValues(TreeClass* tree, const BitSet& rows, const BitSet* skip,
                              double* F, const RowRangeBody* then) const
{
  // Rows whose walk meets a missing or unknown value, or a group without
  // a split, walk afterwards one by one in row order: such a walk may make
  // a group's surrogate splits on first use, which only one thread may do.
  if (BoostReferencePaths)
  {
    for (int row = rows.NextSetBit(-1); row >= 0; row = rows.NextSetBit(row))
      if (!skip || !skip->TestBit(row))
        F[row] += BoostLeafValue(Project, tree, row);
    if (then)
      (*then)(0, DataRows, 0);
    return;
  }
  // The rows to walk taken out of the set beforehand: a test per row of
  // whether it is skipped guesses wrong for many rows of a subsample.
  BitSet outside;
  const BitSet* walked = &rows;
  if (skip && skip->GetSize() == rows.GetSize() && skip->GetBytes() && rows.GetBytes())
  {
    outside = rows;
    if (outside.GetSize() == rows.GetSize())
    {
      outside.AndNotWith(*skip);
      walked = &outside;
      skip = nullptr;
    }
  }
  std::fill(LaterInBlock.begin(), LaterInBlock.end(), 0);
  const PlainWalk walk(Project, tree, PredictorValues);
  const int count = DataRows;
  const int blocks = count > 0 ? (count + RowBlock - 1) / RowBlock : 0;
  RunLoop(blocks, [&](int block, int) {
    const int first = block * RowBlock;
    const int last = std::min(count, first + RowBlock);
    walked->ForEachSetBit(first, last, [&](int row) {
      if (skip && skip->TestBit(row))
        return;
      double value;
      if (walk.Value(row, &value))
        F[row] += value;
      else
      {
        Later[row] = 1;
        LaterInBlock[block]++;
      }
    });
    // The block's rows are still in the cache.
    if (then)
      (*then)(first, last, block);
  });
  for (int block = 0; block < static_cast<int>(LaterInBlock.size()); block++)
    for (int row = block * RowBlock; LaterInBlock[block] > 0; row++)
      if (Later[row])
      {
        Later[row] = 0;
        LaterInBlock[block]--;
        F[row] += BoostLeafValue(Project, tree, row);
        if (then)
          (*then)(row, row + 1, -1);
      }
}

double BoostWork::CostOutsideTable(int actual, int predicted) const
{
  return Project->MisclassificationCost(actual, predicted);
}

ClassFigures BoostWork::SumClassFigures(const BitSet& rows) const
{
  const int focus = FocusReportCategory(Project);
  auto add = [&](ClassFigures* figures, int row) { AddRowFigures(figures, row, focus); };
  const int n = static_cast<int>(TrainingRows.size());
  const int blocks = (n + RowBlock - 1) / RowBlock;
  if (&rows == Args.Rows && Team && WholeWeights && WholeCosts && blocks > 1)
  {
    // Every term a whole number and the sum of their sizes small: every
    // partial sum is exact, so sums by blocks added up in block order are
    // the row-order sums. A block that meets a cost that is not a whole
    // number (or too large a sum) says so, and the rows are summed in order.
    std::vector<ClassFigures> parts(blocks);
    std::vector<unsigned char> exact(blocks, 1);
    std::vector<double> sizes(blocks, 0.0);
    RunLoop(blocks, [&](int block, int) {
      const int last = std::min(n, (block + 1) * RowBlock);
      double size = 0.0;
      bool whole = true;
      // Added up here and stored once: the parts of neighbouring blocks
      // share cache lines.
      ClassFigures part;
      for (int i = block * RowBlock; i < last; i++)
      {
        const int row = TrainingRows[i];
        whole = whole && IsWholeNumber(RowCost[row]);
        size += std::fabs(RowCost[row]);
        add(&part, row);
      }
      parts[block] = part;
      exact[block] = whole ? 1 : 0;
      sizes[block] = size;
    });
    double costSize = 0.0;
    bool whole = true;
    for (int block = 0; block < blocks; block++)
    {
      whole = whole && exact[block];
      costSize += sizes[block];
    }
    if (whole && costSize < ExactSumLimit)
      return AddFigureParts(parts);
    WholeCosts = false;
  }
  ClassFigures figures;
  if (&rows == Args.Rows)
    for (int row : TrainingRows)
      add(&figures, row);
  else
    for (int row = rows.NextSetBit(-1); row >= 0; row = rows.NextSetBit(row))
      add(&figures, row);
  return figures;
}

ClassFigures BoostWork::JoinFigureParts(const std::vector<ClassFigures>& parts,
                                        const std::vector<unsigned char>& whole,
                                        const std::vector<double>& sizes) const
{
  double costSize = 0.0;
  bool exact = WholeWeights && WholeCosts;
  for (size_t i = 0; i < parts.size() && exact; i++)
  {
    exact = whole[i] != 0;
    costSize += sizes[i];
  }
  if (!exact || !(costSize < ExactSumLimit))
  {
    WholeCosts = WholeCosts && exact;
    return SumClassFigures(*Args.Rows);
  }
  return AddFigureParts(parts);
}

void ClassFigures::Add(ProjectClass* project, int actual, int predicted, double weight)
{
  if (actual < 0)
    return;
  Add(actual, predicted, weight, weight * project->MisclassificationCost(actual, predicted),
      FocusReportCategory(project));
}

void ClassFigures::Store(TreeStatsEntry* entry, int base) const
{
  entry->Value[base + STAT_MISCLASSIFIED] = MisclassifiedRate();
  entry->Value[base + STAT_COST] = CostRate();
  entry->Value[base + STAT_FOCUS_IMPURITY] =
      PredictedFocusWrong / (PredictedFocus != 0.0 ? PredictedFocus : 1.0);
  entry->Value[base + STAT_FOCUS_LOSS] =
      ActualFocusMissed / (ActualFocus != 0.0 ? ActualFocus : 1.0);
}

void ClassFigures::AddTo(TreeStatsEntry* entry) const
{
  TreeStatsEntry own = {};
  Store(&own, 0);
  for (int i : {STAT_MISCLASSIFIED, STAT_COST, STAT_FOCUS_IMPURITY, STAT_FOCUS_LOSS})
    entry->Value[i] += own.Value[i];
}
