#include "models/trees/core/ValueTable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/HeapSort.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/NodeStatistics.h"
#include "models/trees/core/ParallelSplitSearch.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeData.h"
#include "project/ProjectClass.h"

namespace
{

// Rows of a group whose row terms one item of a team's loop makes.
const int FigureBlockRows = 4096;

// Clears the entries that received rows in the last build.
void ClearTable(ValueCategoryTable* table)
{
  for (int i = 0; i < table->OrderCount; i++)
  {
    ValueTableEntry& e = table->Entries[table->Order[i]];
    e.RowCount = 0;
    e.Weight = e.SortKey = e.SumWY = e.SumWYY = 0.0;
    for (int k = 0; k < table->ClassCount; k++)
      e.ClassWeights[k] = 0.0;
  }
  table->OrderCount = 0;
  table->RowCount = 0;
  table->Weight = table->Mean = table->Variance = 0.0;
  table->Impurity = table->NodeProbability = 0.0;
}

// Clears the table for a predictor's column and gives it the column's
// categories (as many as it holds); true when rows may be left out of it
// (the column misses values, or has more categories than the table holds).
bool StartTable(ValueCategoryTable* table, const VariableColumn& column)
{
  ClearTable(table);
  table->Count = column.CategoryCount < table->Capacity ? column.CategoryCount : table->Capacity;
  return column.MissingCount > 0 || table->Count < column.CategoryCount;
}

// Puts Order into value-category order: a sort of the few touched entries,
// or a walk over all entries when most of them have rows.
void OrderByCategory(ValueCategoryTable* table)
{
  const int n = table->OrderCount;
  if ((long long)n * 8 < table->Count)
  {
    // Order lists each touched category once, so the ascending order has no
    // ties and every sort gives the same one; the quickest is taken, as this
    // sort is hot in forests on continuous predictors, whose small groups
    // touch few of many values.
    std::sort(table->Order, table->Order + n);
    return;
  }
  int k = 0;
  for (int c = 0; c < table->Count && k < n; c++)
    if (table->Entries[c].RowCount > 0)
      table->Order[k++] = c;
}

int CompareEntryKeys(const void* a, const void* b, void* context, void* user)
{
  const ValueCategoryTable* table = static_cast<const ValueCategoryTable*>(context);
  int x = *static_cast<const int*>(a), y = *static_cast<const int*>(b);
  double kx = table->Entries[x].SortKey, ky = table->Entries[y].SortKey;
  if (kx < ky)
    return -1;
  if (kx > ky)
    return 1;
  return x < y ? -1 : (x > y ? 1 : 0);
}

// The head's weight, mean and variance from the sums over the present rows,
// and with keys the entries' sort keys (their means, which only order a
// categorical scan).
void FinishRegressionTable(ValueCategoryTable* table, double m, double totalW, double totalWY,
                           double totalWYY, bool keys)
{
  for (int i = 0; keys && i < table->OrderCount; i++)
  {
    ValueTableEntry& e = table->Entries[table->Order[i]];
    if (e.Weight > 0.0)
      e.SortKey = e.SumWY / e.Weight;
  }
  table->Weight = totalW;
  table->Mean = table->Variance = 0.0;
  if (totalW > 0.0)
  {
    table->Mean = totalWY / totalW;
    double shift = table->Mean - m;
    table->Variance = (totalWYY - totalW * shift * shift) / totalW;
  }
}

} // namespace

ValueCategoryTable* CreateValueTable(int capacity, int classCount)
{
  if (capacity < 1)
    capacity = 1;
  if (classCount < 0)
    classCount = 0;
  ValueCategoryTable* table = static_cast<ValueCategoryTable*>(calloc(1, sizeof(ValueCategoryTable)));
  if (!table)
    return nullptr;
  table->Capacity = capacity;
  table->ClassCount = classCount;
  table->Entries = static_cast<ValueTableEntry*>(calloc(capacity, sizeof(ValueTableEntry)));
  table->ClassStore = static_cast<double*>(calloc((size_t)capacity * classCount + 1, sizeof(double)));
  table->HeadClassWeights = static_cast<double*>(calloc(classCount + 1, sizeof(double)));
  table->Order = static_cast<int*>(calloc(capacity + 1, sizeof(int)));
  if (!table->Entries || !table->ClassStore || !table->HeadClassWeights || !table->Order)
  {
    FreeValueTable(table);
    return nullptr;
  }
  for (int c = 0; c < capacity; c++)
  {
    table->Entries[c].Index = c;
    table->Entries[c].ClassWeights = table->ClassStore + (size_t)c * classCount;
  }
  return table;
}

void FreeValueTable(ValueCategoryTable* table)
{
  if (!table)
    return;
  free(table->Entries);
  free(table->ClassStore);
  free(table->HeadClassWeights);
  free(table->Order);
  free(table->PassSums);
  free(table);
}

bool ListGroupRows(TreeClass* tree, GroupClass* group)
{
  if (group->RowsReleased())
    return false;
  // Listed already: searches running side by side read the list and must
  // not write it.
  if (tree->RowListGroup == group && tree->RowList == group->Rows.begin() &&
      group->RowList == tree->RowList && group->RowCount == group->Rows.Count())
    return true;
  group->RowCount = group->Rows.Count();
  group->RowList = group->Rows.begin();
  tree->RowList = group->RowList;
  tree->RowListGroup = group;
  return true;
}

bool FitPassSums(ValueCategoryTable* table)
{
  if (!table->PassSums)
    table->PassSums = static_cast<double*>(calloc(4 * (size_t)table->Capacity, sizeof(double)));
  return table->PassSums != nullptr;
}

GroupRowFigures* NewGroupRowFigures()
{
  return static_cast<GroupRowFigures*>(calloc(1, sizeof(GroupRowFigures)));
}

bool FitGroupRowFigures(GroupRowFigures* f, int n)
{
  if (f->Capacity >= n)
    return true;
  free(f->W);
  free(f->WY);
  free(f->WDD);
  f->Capacity = 0;
  f->W = static_cast<double*>(malloc(sizeof(double) * (n > 0 ? n : 1)));
  f->WY = static_cast<double*>(malloc(sizeof(double) * (n > 0 ? n : 1)));
  f->WDD = static_cast<double*>(malloc(sizeof(double) * (n > 0 ? n : 1)));
  if (!f->W || !f->WY || !f->WDD)
    return false;
  f->Capacity = n;
  return true;
}

void MakeRowTerms(const TreeClass* tree, const int* rows, int first, int last,
                  GroupRowFigures* f)
{
  const double m = tree->Project->TargetMean;
  const double* targets = tree->Targets; // the group target of a group without residuals
  for (int i = first; i < last; i++)
  {
    int row = rows[i];
    double w = tree->RowWeight(row);
    double y = targets ? targets[row] : 0.0;
    double d = y - m;
    f->W[i] = w;
    f->WY[i] = w * y;
    f->WDD[i] = w * d * d;
  }
}

namespace
{

// The sums of f's row terms in row order.
void SumRowTerms(GroupRowFigures* f, int n)
{
  double totalW = 0.0, totalWY = 0.0, totalWYY = 0.0;
  bool unit = true;
  for (int i = 0; i < n; i++)
  {
    totalW += f->W[i];
    totalWY += f->WY[i];
    totalWYY += f->WDD[i];
    unit = unit && f->W[i] == 1.0;
  }
  f->UnitWeights = unit;
  f->TotalW = totalW;
  f->TotalWY = totalWY;
  f->TotalWYY = totalWYY;
}

// Makes the row terms of a group's n rows (on the team of `team`, the same
// tree, when given and the group is large), then their sums in row order,
// and ties the figures to the group.
void FillRowFigures(const TreeClass* tree, TreeClass* team, GroupClass* group, const int* rows,
                    int n, GroupRowFigures* f)
{
  if (team && team->Team && n >= 2 * FigureBlockRows)
    RunOnTreeTeam(team, (n + FigureBlockRows - 1) / FigureBlockRows, [&](int block, int) {
      MakeRowTerms(tree, rows, block * FigureBlockRows,
                   std::min(n, (block + 1) * FigureBlockRows), f);
    });
  else
    MakeRowTerms(tree, rows, 0, n, f);
  FinishGroupRowFigures(f, group, rows, n);
}

} // namespace

void FinishGroupRowFigures(GroupRowFigures* f, GroupClass* group, const int* rows, int n)
{
  SumRowTerms(f, n);
  f->Rows = rows;
  f->Count = n;
  f->Group = group;
}

bool MakeGroupRowFigures(const TreeClass* tree, GroupClass* group, GroupRowFigures* f)
{
  f->Group = nullptr;
  const int n = group->Rows.Count();
  if (group->Residuals || group->RowsReleased() || !FitGroupRowFigures(f, n))
    return false;
  FillRowFigures(tree, nullptr, group, group->Rows.begin(), n, f);
  return true;
}

bool PrepareGroupRowFigures(TreeClass* tree, GroupClass* group)
{
  ForgetGroupRowFigures(tree);
  if (group->Residuals || !ListGroupRows(tree, group))
    return false;
  const int n = group->RowCount;
  GroupRowFigures* f = tree->RowFigures;
  if (!f)
  {
    f = tree->RowFigures = NewGroupRowFigures();
    if (!f)
      return false;
  }
  if (!FitGroupRowFigures(f, n))
    return false;
  FillRowFigures(tree, tree, group, tree->RowList, n, f);
  return true;
}

void ForgetGroupRowFigures(TreeClass* tree)
{
  if (tree->RowFigures)
    tree->RowFigures->Group = nullptr;
}

void FreeGroupRowFigures(GroupRowFigures* figures)
{
  if (!figures)
    return;
  free(figures->W);
  free(figures->WY);
  free(figures->WDD);
  free(figures);
}

namespace
{

// The regression table from the group's row figures: the same sums in the
// same order as the row-by-row build.
void AddGroupRowFigures(const GroupRowFigures& f, const uint16_t* cats, bool missing,
                        ValueCategoryTable* table, double* sumW, double* sumWY, double* sumWYY)
{
  const int* rows = f.Rows;
  const int n = f.Count;
  const unsigned count = static_cast<unsigned>(table->Count);
  ValueTableEntry* entries = table->Entries;
  int* order = table->Order;
  int touched = table->OrderCount;
  double totalW = 0.0, totalWY = 0.0, totalWYY = 0.0;
  int totalRows = 0;
  for (int i = 0; i < n; i++)
  {
    unsigned c = cats[rows[i]];
    if (c >= count)
      continue;
    ValueTableEntry& e = entries[c];
    // Without a branch: a category's first row lists it (Order has a spare
    // place past the categories for the writes that list nothing).
    order[touched] = c;
    touched += e.RowCount == 0 ? 1 : 0;
    e.RowCount++;
    e.Weight += f.W[i];
    e.SumWY += f.WY[i];
    e.SumWYY += f.WDD[i];
    if (missing)
    {
      totalRows++;
      totalW += f.W[i];
      totalWY += f.WY[i];
      totalWYY += f.WDD[i];
    }
  }
  table->OrderCount = touched;
  if (!missing)
  {
    totalRows = n;
    totalW = f.TotalW;
    totalWY = f.TotalWY;
    totalWYY = f.TotalWYY;
  }
  table->RowCount = totalRows;
  *sumW = totalW;
  *sumWY = totalWY;
  *sumWYY = totalWYY;
}

} // namespace

bool BuildRegressionValueTable(TreeClass* tree, GroupClass* group, PredictorEntry* predictor,
                               bool sort, ValueCategoryTable* table)
{
  if (!ListGroupRows(tree, group))
    return false;
  const VariableColumn& column = predictor->Column;
  const uint16_t* cats = column.RowCategories;
  const int* rows = tree->RowList;
  const int n = group->RowCount;
  const GroupRowFigures* figures = tree->RowFigures;
  if (figures && figures->Group == group && figures->Rows == rows && figures->Count == n &&
      !group->Residuals)
  {
    BuildRegressionTableFromFigures(tree, *figures, predictor, sort, table);
    return true;
  }
  StartTable(table, column);

  double m = tree->Project->TargetMean;
  if (group->Residuals)
  {
    double w = 0.0, s = 0.0;
    for (int i = 0; i < n; i++)
    {
      int row = rows[i];
      if (cats[row] >= table->Count)
        continue;
      double rw = tree->RowWeight(row);
      w += rw;
      s += rw * group->Residuals[row];
    }
    m = w > 0.0 ? s / w : 0.0;
  }
  table->Centre = m;

  double totalW = 0.0, totalWY = 0.0, totalWYY = 0.0;
  int totalRows = 0;
  for (int i = 0; i < n; i++)
  {
    int row = rows[i];
    unsigned c = cats[row];
    if (c >= (unsigned)table->Count)
      continue;
    ValueTableEntry& e = table->Entries[c];
    if (e.RowCount == 0)
      table->Order[table->OrderCount++] = c;
    double w = tree->RowWeight(row);
    double y = GetGroupTarget(tree, group, row);
    double d = y - m;
    e.RowCount++;
    e.Weight += w;
    e.SumWY += w * y;
    e.SumWYY += w * d * d;
    totalRows++;
    totalW += w;
    totalWY += w * y;
    totalWYY += w * d * d;
  }
  table->RowCount = totalRows;
  const bool keys = sort && predictor->Variable->IsCategorical;
  FinishRegressionTable(table, m, totalW, totalWY, totalWYY, keys);
  if (keys)
    SortTableByKey(table);
  else
    OrderByCategory(table);
  return true;
}

void BuildRegressionTableFromFigures(const TreeClass* tree, const GroupRowFigures& figures,
                                     PredictorEntry* predictor, bool sort,
                                     ValueCategoryTable* table)
{
  const VariableColumn& column = predictor->Column;
  const bool missing = StartTable(table, column);
  const double m = tree->Project->TargetMean;
  table->Centre = m;
  double totalW, totalWY, totalWYY;
  AddGroupRowFigures(figures, column.RowCategories, missing, table, &totalW, &totalWY, &totalWYY);
  const bool keys = sort && predictor->Variable->IsCategorical;
  FinishRegressionTable(table, m, totalW, totalWY, totalWYY, keys);
  if (keys)
    SortTableByKey(table);
  else
    OrderByCategory(table);
}

namespace
{

// One table of a pass over a group's rows that fills several.
struct TableFill
{
  const uint16_t* Cats;     // the predictor's value category per data row
  double* Sums;             // the table's pass sums
  unsigned Count;           // categories the table holds
  int Rows;                 // totals of the rows present
  double W, WY, WYY;
};

// Adds each listed row's terms to its entry of every table, row by row, so
// each entry gets the sums a pass of its own makes, four side by side (w,
// w*y, w*(y - m)^2, rows). A row outside a table's categories is left out
// of it, and the tables' totals of the rows present are kept.
template <bool UnitWeights>
void AddRowsToTables(const GroupRowFigures& f, TableFill* fills, int count)
{
  const int* rows = f.Rows;
  const int n = f.Count;
  for (int i = 0; i < n; i++)
  {
    const int row = rows[i];
    const double w = f.W[i], wy = f.WY[i], wdd = f.WDD[i];
    for (int t = 0; t < count; t++)
    {
      TableFill& fill = fills[t];
      const unsigned c = fill.Cats[row];
      if (c >= fill.Count)
        continue;
      double* entry = fill.Sums + 4 * (size_t)c;
      // A sum of ones is the row count, exactly.
      if (!UnitWeights)
        entry[0] += w;
      entry[1] += wy;
      entry[2] += wdd;
      entry[3] += 1.0;
      fill.Rows++;
      if (!UnitWeights)
        fill.W += w;
      fill.WY += wy;
      fill.WYY += wdd;
    }
  }
}

// Sums per entry of a table filled on its own: w*y and w*(y - m)^2, and w
// before them when the weights are not all 1.
int PackedSums(bool unitWeights)
{
  return unitWeights ? 2 : 3;
}

// The row counts of a table so filled, kept apart as whole numbers after
// the sums of its `categories` entries, in the room of the pass sums.
uint32_t* PackedCounts(double* sums, unsigned categories, int perEntry)
{
  return reinterpret_cast<uint32_t*>(sums + perEntry * (size_t)categories);
}

// No row missing a table's value: each table filled in a pass of its own,
// its sums packed (PackedSums) and its row counts apart. A table so packed
// stays in the nearest cache while its pass runs, which several tables of
// four sums each do not. Each entry gets the same terms in the same order.
template <bool UnitWeights>
void AddRowsTableByTable(const GroupRowFigures& f, TableFill* fills, int count)
{
  const int perEntry = PackedSums(UnitWeights);
  const int* rows = f.Rows;
  const int n = f.Count;
  for (int t = 0; t < count; t++)
  {
    const uint16_t* cats = fills[t].Cats;
    double* sums = fills[t].Sums;
    uint32_t* counts = PackedCounts(sums, fills[t].Count, perEntry);
    for (int i = 0; i < n; i++)
    {
      const unsigned c = cats[rows[i]];
      double* entry = sums + perEntry * (size_t)c;
      if (!UnitWeights)
      {
        entry[0] += f.W[i];
        entry++;
      }
      entry[0] += f.WY[i];
      entry[1] += f.WDD[i];
      counts[c]++;
    }
  }
}

// Lists a table's entries with rows from its pass sums (which are cleared
// for the next pass), in value-category order, as OrderByCategory lists
// them.
void TakePassSums(ValueCategoryTable* table, bool packed, bool unitWeights)
{
  int k = 0;
  double* sums = table->PassSums;
  if (packed)
  {
    const int perEntry = PackedSums(unitWeights);
    uint32_t* counts = PackedCounts(sums, table->Count, perEntry);
    for (int c = 0; c < table->Count; c++, sums += perEntry)
      if (counts[c] > 0)
      {
        ValueTableEntry& e = table->Entries[c];
        e.Weight = unitWeights ? counts[c] : sums[0];
        e.SumWY = sums[perEntry - 2];
        e.SumWYY = sums[perEntry - 1];
        e.RowCount = static_cast<int>(counts[c]);
        for (int j = 0; j < perEntry; j++)
          sums[j] = 0.0;
        counts[c] = 0;
        table->Order[k++] = c;
      }
  }
  else
    for (int c = 0; c < table->Count; c++, sums += 4)
      if (sums[3] > 0.0)
      {
        ValueTableEntry& e = table->Entries[c];
        e.Weight = unitWeights ? sums[3] : sums[0];
        e.SumWY = sums[1];
        e.SumWYY = sums[2];
        e.RowCount = static_cast<int>(sums[3]);
        sums[0] = sums[1] = sums[2] = sums[3] = 0.0;
        table->Order[k++] = c;
      }
  table->OrderCount = k;
}

} // namespace

void BuildRegressionTablesFromFigures(const TreeClass* tree, const GroupRowFigures& figures,
                                      PredictorEntry* const* predictors, int count, bool sort,
                                      ValueCategoryTable* const* tables)
{
  TableFill fills[MaxTablesPerPass];
  bool misses[MaxTablesPerPass];
  bool missing = false;
  for (int t = 0; t < count; t++)
  {
    ValueCategoryTable* table = tables[t];
    const VariableColumn& column = predictors[t]->Column;
    misses[t] = StartTable(table, column);
    table->Centre = tree->Project->TargetMean;
    fills[t] = {column.RowCategories, table->PassSums, static_cast<unsigned>(table->Count), 0,
                0.0, 0.0, 0.0};
    missing = missing || misses[t];
  }
  const bool unit = figures.UnitWeights;
  if (missing)
    unit ? AddRowsToTables<true>(figures, fills, count)
         : AddRowsToTables<false>(figures, fills, count);
  else
    unit ? AddRowsTableByTable<true>(figures, fills, count)
         : AddRowsTableByTable<false>(figures, fills, count);
  for (int t = 0; t < count; t++)
  {
    ValueCategoryTable* table = tables[t];
    TakePassSums(table, !missing, unit);
    const TableFill& fill = fills[t];
    const bool keys = sort && predictors[t]->Variable->IsCategorical;
    if (misses[t])
    {
      table->RowCount = fill.Rows;
      FinishRegressionTable(table, table->Centre, unit ? fill.Rows : fill.W, fill.WY, fill.WYY,
                            keys);
    }
    else
    {
      table->RowCount = figures.Count;
      FinishRegressionTable(table, table->Centre, figures.TotalW, figures.TotalWY,
                            figures.TotalWYY, keys);
    }
    if (keys)
      SortTableByKey(table);
  }
}

bool BuildClassValueTable(TreeClass* tree, GroupClass* group, PredictorEntry* predictor,
                          ValueCategoryTable* table)
{
  if (!tree->Categorical)
    return BuildRegressionValueTable(tree, group, predictor, false, table);
  if (!ListGroupRows(tree, group))
    return false;
  const VariableColumn& column = predictor->Column;
  StartTable(table, column);
  const uint16_t* cats = column.RowCategories;
  const int* rows = tree->RowList;
  const int n = group->RowCount;
  const int classes = tree->CategoryCount;
  double* head = table->HeadClassWeights;
  for (int k = 0; k < classes; k++)
    head[k] = 0.0;
  double totalW = 0.0;
  int totalRows = 0;
  // The rows come in no useful order for the cache, and the loop does little
  // more than wait for each row's category, class and weight: ask for the
  // entries of a row a few places ahead while this one is added.
  const int ahead = 16;
  const int* targets = tree->RowTargets;
  const double* weights = tree->RowWeights;
  for (int i = 0; i < n; i++)
  {
    if (i + ahead < n)
    {
      const int later = rows[i + ahead];
      __builtin_prefetch(&cats[later]);
      if (targets)
        __builtin_prefetch(&targets[later]);
      if (weights)
        __builtin_prefetch(&weights[later]);
    }
    int row = rows[i];
    unsigned c = cats[row];
    int k = tree->RowCategory(row);
    if (c >= (unsigned)table->Count || k < 0 || k >= classes)
      continue;
    ValueTableEntry& e = table->Entries[c];
    if (e.RowCount == 0)
      table->Order[table->OrderCount++] = c;
    double w = tree->RowWeight(row);
    e.RowCount++;
    e.Weight += w;
    e.ClassWeights[k] += w;
    head[k] += w;
    totalRows++;
    totalW += w;
  }
  table->RowCount = totalRows;
  table->Weight = totalW;
  const bool forestWithoutSurrogates =
      IsForestTree(tree) && tree->Project->ForestMissingValues != 1;
  if (column.MissingCount == 0 || forestWithoutSurrogates)
  {
    table->Impurity = group->Impurity;
    table->NodeProbability = group->NodeProbability;
  }
  else
    table->Impurity =
        ComputeWeightsImpurity(tree, head, group == tree->Root, &table->NodeProbability);
  OrderByCategory(table);
  return true;
}

void SortTableByKey(ValueCategoryTable* table)
{
  HeapSortArray(table->Order, table->OrderCount,
                [table](int x, int y) { return CompareEntryKeys(&x, &y, table, nullptr); });
}
