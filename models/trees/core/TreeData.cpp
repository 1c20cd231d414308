/*
 * Prepares the per-row data a tree reads while growing: the value category of each row for every
 * usable predictor, and the target values and categories. MakePredictorTable walks the project's
 * variables and either builds each column or borrows it from a table made earlier.
 * SetupTreeTargets does the same for the target, borrowing from a source tree where the two agree.
 * A lender must outlive its borrowers' use, since only pointers are shared, apart from the
 * missing-row set, which is copied.
 */
#include "models/trees/core/TreeData.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "project/ProjectClass.h"
#include "project/VarClass.h"

// Fills every field before anything can fail, so the column can be passed to FreeVariableColumn
// whatever the result. False means too many categories or no memory.
bool SetupVariableColumn(ProjectClass* project, VarClass* variable, VariableColumn* column)
{
  const int rows = project->RowCount;
  const int count = variable->CategoryCount;
  column->RowCategories = nullptr;
  column->OwnsCategories = false;
  column->Borrowed = false;
  column->Entries = nullptr;
  column->CategoryCount = 0;
  column->MissingCount = 0;
  column->MissingRows.Empty();
  // Category numbers are stored in 16 bits and NoValueCategory marks a missing value, so the count
  // must stay below it. A project without rows gives an empty column and still succeeds.
  if (count < 0 || count >= NoValueCategory || rows <= 0)
    return count >= 0 && count < NoValueCategory;
  column->Entries = static_cast<CategoryEntry**>(calloc(count > 0 ? count : 1, sizeof(CategoryEntry*)));
  if (variable->RowCategories)
    column->RowCategories = variable->RowCategories;
  else
  {
    column->RowCategories = static_cast<uint16_t*>(malloc(sizeof(uint16_t) * rows));
    column->OwnsCategories = true;
  }
  if (!column->RowCategories || !column->Entries)
  {
    FreeVariableColumn(column);
    return false;
  }
  // Bytes of 0xFF make each 16-bit entry 0xFFFF, so rows that find no category below stay marked
  // as missing.
  if (column->OwnsCategories)
    memset(column->RowCategories, 0xFF, sizeof(uint16_t) * rows);
  // Entries is indexed by category number, not list order; a number that no entry carries stays
  // null from calloc.
  for (CategoryEntry* entry = variable->Categories; entry; entry = entry->Next)
    if (entry->Index >= 0 && entry->Index < count)
      column->Entries[entry->Index] = entry;
  if (column->OwnsCategories)
    for (int row = 0; row < rows; row++)
    {
      const int k = project->FindValueCategory(variable, project->GetDataValue(row, variable->Column));
      if (k >= 0 && k < count)
        column->RowCategories[row] = static_cast<uint16_t>(k);
    }
  column->CategoryCount = count;
  // The missing-row set is made only for a column that has missing rows.
  const uint16_t* categories = column->RowCategories;
  int missing = 0;
  // Any number at or above count is missing, not just the marker: with 5 categories, 0 to 4 are
  // present and 65535 is missing.
  for (int row = 0; row < rows; row++)
    missing += categories[row] >= count ? 1 : 0;
  column->MissingCount = missing;
  if (column->MissingCount == 0)
    return true;
  if (!column->MissingRows.Resize(rows))
  {
    FreeVariableColumn(column);
    return false;
  }
  for (int row = 0; row < rows; row++)
    if (column->RowCategories[row] >= count)
      column->MissingRows.SetBitGrowing(row, 0);
  return true;
}

bool ShareVariableColumn(const VariableColumn& source, VariableColumn* column)
{
  column->RowCategories = source.RowCategories;
  column->OwnsCategories = false;
  column->Borrowed = true;
  column->Entries = source.Entries;
  column->CategoryCount = source.CategoryCount;
  column->MissingCount = source.MissingCount;
  column->MissingRows.Empty();
  if (source.MissingCount == 0)
    return true;
  column->MissingRows = source.MissingRows;
  // A copy of a different size is taken as failed, and the column is given up.
  if (column->MissingRows.GetSize() == source.MissingRows.GetSize())
    return true;
  FreeVariableColumn(column);
  return false;
}

// Leaves the column empty, so it may be freed twice. A borrowed column loses its pointers first,
// which turns the free calls below into no-ops and leaves the lender's arrays intact.
void FreeVariableColumn(VariableColumn* column)
{
  if (column->Borrowed)
  {
    column->RowCategories = nullptr;
    column->Entries = nullptr;
    column->OwnsCategories = column->Borrowed = false;
  }
  if (column->OwnsCategories)
    free(column->RowCategories);
  column->OwnsCategories = false;
  free(column->Entries);
  column->RowCategories = nullptr;
  column->Entries = nullptr;
  column->CategoryCount = 0;
  column->MissingCount = 0;
  column->MissingRows.Empty();
}

// Null is returned only when the table itself cannot be allocated. If a column fails, the partial
// table comes back with complete false and count including the failed, already emptied entry, so
// the caller can still hand both to FreePredictorTable.
PredictorEntry* MakePredictorTable(ProjectClass* project, const PredictorEntry* shared,
                                   int sharedCount, int* count, int* widest, bool* complete)
{
  *count = 0;
  *widest = 1;
  *complete = false;
  int usable = 0;
  for (VarClass* v = project->Variables; v; v = v->Next)
    if (v->IsPredictor() && v->CategoryCount > 1)
      usable++;
  // The trailing parentheses zero the entries, so those never reached hold null pointers.
  PredictorEntry* table = new (std::nothrow) PredictorEntry[usable > 0 ? usable : 1]();
  if (!table)
    return nullptr;
  // Borrowing needs the same variables in the same order, because columns are matched by position.
  // Equal counts also keep the index below within the shared table.
  bool borrow = shared && sharedCount == usable;
  for (VarClass* v = project->Variables; v && borrow; v = v->Next)
    if (v->IsPredictor() && v->CategoryCount > 1)
      borrow = shared[(*count)++].Variable == v;
  *count = 0;
  for (VarClass* v = project->Variables; v; v = v->Next)
  {
    if (!v->IsPredictor() || v->CategoryCount <= 1)
      continue;
    PredictorEntry* entry = &table[(*count)++];
    entry->Variable = v;
    entry->Spare = 0.0;
    entry->Usable = true;
    entry->Drawn = true;
    // count has already moved past this entry, hence the - 1.
    const bool made = borrow ? ShareVariableColumn(shared[*count - 1].Column, &entry->Column)
                             : SetupVariableColumn(project, v, &entry->Column);
    if (!made)
      return table;
    if (entry->Column.CategoryCount > *widest)
      *widest = entry->Column.CategoryCount;
  }
  *complete = true;
  return table;
}

void FreePredictorTable(PredictorEntry* table, int count)
{
  if (!table)
    return;
  for (int i = 0; i < count; i++)
    FreeVariableColumn(&table[i].Column);
  delete[] table;
}

double GetVariableSplitWeight(const VarClass* variable)
{
  return variable->VariableWeight;
}

bool IsPreferredVariable(const VarClass* variable)
{
  return variable->PreferredSplitter;
}

bool IsInitialSplitVariable(const VarClass* variable)
{
  return variable->ForcedInitialSplit;
}

// The split point between categories k - 1 and k, halfway from the top of the lower one to the
// value of the upper: 4 and 7 give 5.5. Category 0 has nothing below it and gives 0.0, which can
// also be a real split point.
double GetVariableSplitPoint(const VariableColumn* column, int k)
{
  if (!column->Entries || k <= 0 || k >= column->CategoryCount)
    return 0.0;
  const CategoryEntry* high = column->Entries[k];
  const CategoryEntry* low = column->Entries[k - 1];
  if (!high || !low)
    return 0.0;
  return 0.5 * (high->Value + low->RangeHigh);
}

// Target values come from the source tree, else the override, else a copy of the data column. It
// can be called again, since it frees its earlier copies first. False means memory ran out.
bool SetupTreeTargets(TreeClass* tree)
{
  ProjectClass* project = tree->Project;
  const int rows = project->RowCount;
  const int column = project->TargetColumn;
  free(tree->TargetCopy);
  tree->TargetCopy = nullptr;
  free(tree->RowTargetCopy);
  tree->RowTargetCopy = nullptr;
  tree->RowTargets = nullptr;
  // A tree of the same data and target lends its arrays: the fold trees of
  // a cross-validation then hold no per-row target copies of their own.
  const TreeClass* source = tree->TargetSource;
  // Both trees must share project, override and target kind, and the source must still hold its
  // arrays; otherwise this tree makes its own.
  const bool borrow = source && source != tree && source->Project == project &&
                      source->TargetOverride == tree->TargetOverride && source->Targets &&
                      source->Categorical == tree->Categorical &&
                      (!tree->Categorical || source->RowTargets);
  tree->Targets = borrow ? source->Targets : tree->TargetOverride;
  if (!tree->Targets && rows > 0)
  {
    tree->TargetCopy = static_cast<double*>(malloc(sizeof(double) * rows));
    if (!tree->TargetCopy)
      return false;
    for (int row = 0; row < rows; row++)
      tree->TargetCopy[row] = project->GetDataValue(row, column);
    tree->Targets = tree->TargetCopy;
  }
  if (!tree->Categorical)
  {
    tree->CategoryCount = 0;
    return true;
  }
  const int n = project->TargetCategoryCount > 0 ? project->TargetCategoryCount : 0;
  tree->CategoryCount = n;
  if (borrow)
    tree->RowTargets = source->RowTargets;
  else
  {
    tree->RowTargetCopy = static_cast<int*>(malloc(sizeof(int) * (rows > 0 ? rows : 1)));
    if (!tree->RowTargetCopy)
      return false;
    for (int row = 0; row < rows; row++)
    {
      // With an override there is no TargetCopy, so categories are still read from the data
      // column, not from the replacing values.
      double v = tree->TargetCopy ? tree->TargetCopy[row] : project->GetDataValue(row, column);
      tree->RowTargetCopy[row] =
          v != project->MissingValueCode && v >= 0.0 && v < n ? static_cast<int>(v) : -1;
    }
    tree->RowTargets = tree->RowTargetCopy;
  }
  tree->Priors = project->Priors;
  tree->AlteredPriors = project->AlteredPriors;
  // Each set of priors is replaced on its own, so one from the project can stand beside equal
  // ones; 4 categories give 0.25 each.
  if (!tree->Priors || !tree->AlteredPriors)
  {
    free(tree->EqualPriors);
    tree->EqualPriors = static_cast<double*>(malloc(sizeof(double) * (n > 0 ? n : 1)));
    if (!tree->EqualPriors)
      return false;
    for (int k = 0; k < n; k++)
      tree->EqualPriors[k] = 1.0 / n;
    if (!tree->Priors)
      tree->Priors = tree->EqualPriors;
    if (!tree->AlteredPriors)
      tree->AlteredPriors = tree->EqualPriors;
  }
  // A matrix of another size than n would be indexed wrongly, so it is ignored and Costs stays
  // null.
  tree->Costs = project->MisclassificationMode == 2 && project->CostMatrix &&
                        project->CostMatrixSize == n
                    ? project->CostMatrix
                    : nullptr;
  return true;
}
