// Lift and gain of a tree: one bin per terminal group, the groups that
// predict the table's category (or the highest value) first.
//
// Groups with equal keys are ordered by the tie rule of every lift/gain
// sort: mostly the group with the higher share of the category (or mean
// target) first, some comparisons drawn at random from the tie generator,
// which is reseeded before each sort so the same tree gives the same table.
#include <cstdlib>
#include <unordered_map>

#include "foundation/HeapSort.h"
#include "foundation/NumberFormat.h"
#include "foundation/StaticObjects.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeTraversal.h"
#include "project/LiftGain.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultTables.h"
#include "project/VarClass.h"

namespace
{

// A table with one zeroed bin per terminal group of the tree, in
// left-to-right order, each with its group, number and sort key; null
// without a root or when memory runs out.
LiftGainTable* NewTreeTable(TreeClass* tree, int category)
{
  if (!tree || !tree->Root)
    return nullptr;
  int m = 0;
  for (GroupClass* g = LinkTerminalGroups(tree->Root); g; g = g->ListLink)
    m++;
  LiftGainTable* table = NewLiftGainTable(m, category);
  if (!table)
    return nullptr;
  int b = 0;
  for (GroupClass* g = LinkTerminalGroups(tree->Root); g && b < m; g = g->ListLink, b++)
  {
    LiftGainRow& row = table->rows[b];
    row.node = g;
    row.nodeNumber = g->Number;
    row.nodeKey = category < 0 ? g->TargetMean : (g->AssignedCategory == category ? 1.0 : 0.0);
  }
  return table;
}

// Adds one row to a bin: its weight, and its weight when it belongs to the
// category (or its weight times its target for a continuous table).
void AddRowToBin(ProjectClass* project, LiftGainRow& bin, int category, int row)
{
  double w = project->GetStatisticsRowWeight(row);
  double y = project->GetTargetValue(row);
  bin.binWeight += w;
  if (category < 0)
    bin.binTargetWeight += w * y;
  else if (y == category)
    bin.binTargetWeight += w;
}

// Rates and totals of the tallied bins, the sort and the shares; the table,
// or null (freed) when the total weight is 0.
LiftGainTable* FinishTreeTable(LiftGainTable* table)
{
  double total = 0, targetTotal = 0;
  for (int b = 0; b < table->binCount; b++)
  {
    LiftGainRow& row = table->rows[b];
    if (row.binWeight <= 0)
      continue;
    row.binTargetRate = row.binTargetWeight / row.binWeight;
    total += row.binWeight;
    targetTotal += row.binTargetWeight;
  }
  if (total == 0)
  {
    DeleteLiftGainTable(table);
    return nullptr;
  }
  LiftGainSortContext sort = {nullptr, nullptr, static_cast<double>(table->category), 0, 0};
  TieBreakRandom.Seed(LiftGainSortSeed);
  HeapSortRecords(table->rows, sizeof(LiftGainRow), table->binCount, CompareLiftGainBins, &sort,
                  nullptr);
  FinishLiftGainBins(table, total, targetTotal);
  table->targetProportion = targetTotal / total;
  return table;
}

} // namespace

LiftGainTable* ProjectClass::ComputeTreeLiftGain(TreeClass* tree, int category)
{
  LiftGainTable* table = NewTreeTable(tree, category);
  if (!table)
    return nullptr;
  for (int b = 0; b < table->binCount; b++)
  {
    LiftGainRow& bin = table->rows[b];
    for (int r : bin.node->Rows)
      if (r < RowCount)
        AddRowToBin(this, bin, category, r);
  }
  return FinishTreeTable(table);
}

LiftGainTable* ProjectClass::ComputeTreeLiftGainForRows(TreeClass* tree, int category,
                                                        BitSet* rows)
{
  if (!rows)
    return ComputeTreeLiftGain(tree, category);
  LiftGainTable* table = NewTreeTable(tree, category);
  if (!table)
    return nullptr;
  std::unordered_map<const GroupClass*, int> bins;
  for (int b = 0; b < table->binCount; b++)
    bins[table->rows[b].node] = b;
  for (int r = rows->NextSetBit(-1); r >= 0 && r < RowCount; r = rows->NextSetBit(r))
  {
    // A row that stops at an inner group matches no bin.
    auto found = bins.find(FindTerminalGroup(tree, r));
    if (found != bins.end())
      AddRowToBin(this, table->rows[found->second], category, r);
  }
  return FinishTreeTable(table);
}

void ProjectClass::WriteTreeValueLiftGain(const char* title, TreeClass* tree, BitSet* rows)
{
  LiftGainTable* table = rows ? ComputeTreeLiftGainForRows(tree, -1, rows)
                              : ComputeTreeLiftGain(tree, -1);
  if (!table)
    return;
  const int n = table->binCount;
  char format[NUMBER_FORMAT_SIZE] = "%10.4lf";
  double* values = static_cast<double*>(malloc(sizeof(double) * n));
  if (values)
  {
    for (int b = 0; b < n; b++)
      values[b] = table->rows[b].binTargetRate;
    ChooseCommonNumberFormat(format, values, n, 8, true, 10, false);
    free(values);
  }
  if (title)
    ReportPrintf(this, "  ---  %s  ---\n", title);
  ReportPrintf(this, "\n");
  ReportPrintf(this, " Tree     Mean       Cum %%     Cum %%    Cum       %% of      %% of\n");
  ReportPrintf(this, " Node    Target    Population  Target   Gain   Population  Target   Lift\n");
  ReportPrintf(this, "-----  ----------  ----------  ------  ------  ----------  ------  ------\n");
  char mean[NUMBER_TEXT_SIZE];
  for (int b = 0; b < n; b++)
  {
    const LiftGainRow& row = table->rows[b];
    snprintf(mean, sizeof(mean), format, row.binTargetRate);
    ReportPrintf(this, "%5d  %10s  %8.2lf    %6.2lf  %6.2lf  %8.2lf    %6.2lf  %6.2lf\n",
                 row.nodeNumber, mean, 100 * row.cumulativePopulation, 100 * row.cumulativeGain,
                 row.cumulativeLift, 100 * row.binPopulation, 100 * row.binTarget, row.binLift);
  }
  char number[NUMBER_TEXT_SIZE];
  FormatNumber(table->targetProportion, number, 8, 20, true);
  ReportPrintf(this, "\n   Average gain = %.3lf\n", table->averageGain);
  ReportPrintf(this, "   Mean value of target variable = %s\n", number);
  DeleteLiftGainTable(table);
}

void ProjectClass::WriteTreeCategoryLiftGain(const char* title, TreeClass* tree, double category,
                                             BitSet* rows)
{
  const int c = static_cast<int>(category);
  LiftGainTable* table = rows ? ComputeTreeLiftGainForRows(tree, c, rows)
                              : ComputeTreeLiftGain(tree, c);
  if (!table)
    return;
  if (title)
    ReportPrintf(this, "\n%s\n", title);
  ReportPrintf(this, "\n");
  ReportPrintf(this, " Tree  Class %%     Cum %%      Cum %%     Cum      %% of       %% of\n");
  ReportPrintf(this, " Node  of bin   Population  of class   Gain   Population   Class   Lift   \n");
  ReportPrintf(this, "-----  -------  ----------  --------  ------  ----------  ------  ------\n");
  for (int b = 0; b < table->binCount; b++)
  {
    const LiftGainRow& row = table->rows[b];
    ReportPrintf(this, "%5d  %7.2lf  %8.2lf    %7.2lf   %6.2lf  %8.2lf    %6.2lf  %6.2lf\n",
                 row.nodeNumber, 100 * row.binTargetRate, 100 * row.cumulativePopulation,
                 100 * row.cumulativeGain, row.cumulativeLift, 100 * row.binPopulation,
                 100 * row.binTarget, row.binLift);
  }
  char label[CategoryTextLength + 11];
  GetTargetCategoryText(c, label, sizeof(label), true);
  ReportPrintf(this, "\n   Average gain = %.3lf\n", table->averageGain);
  ReportPrintf(this, "   Percent of cases with %s = %s:  %.2lf%%\n",
               TargetVariable ? TargetVariable->Name : "", label, 100 * table->targetProportion);
  DeleteLiftGainTable(table);
}
