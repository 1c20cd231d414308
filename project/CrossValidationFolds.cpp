// Division of rows into cross-validation folds.
#include "project/CrossValidationFolds.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/StaticObjects.h"
#include "project/ProjectClass.h"
#include "project/RowSampling.h"

namespace
{

// A zero-filled array of count folds, each with an empty row set of the
// data row count; null when memory runs out.
CrossValidationFold* NewFolds(int count, int rowCount)
{
  if (count <= 0)
    return nullptr;
  CrossValidationFold* folds =
      static_cast<CrossValidationFold*>(calloc(count, sizeof(CrossValidationFold)));
  if (!folds)
    return nullptr;
  for (int f = 0; f < count; f++)
  {
    folds[f].Rows = new (std::nothrow) BitSet(rowCount);
    if (!folds[f].Rows)
    {
      // calloc zeroed the array, so folds the loop has not reached hold a null Rows, and deleting
      // null does nothing; one call cleans up however far the loop came.
      FreeCrossValidationFolds(folds, count);
      return nullptr;
    }
  }
  return folds;
}

// RowCount rises on every call without a look at the bit, so a row must be added to a fold only
// once or the count exceeds the set.
void AddRow(CrossValidationFold& fold, int row)
{
  fold.Rows->SetBitGrowing(row, 0);
  fold.RowCount++;
}

} // namespace

void FreeCrossValidationFolds(CrossValidationFold* folds, int count)
{
  if (!folds)
    return;
  for (int f = 0; f < count; f++)
    delete folds[f].Rows;
  free(folds);
}

int ProjectClass::CreateCrossValidationFolds(BitSet* rows, CrossValidationFold** folds, int count,
                                             int seedOffset)
{
  *folds = nullptr;
  // The variable is looked up anew by name before the test below; an empty name also clears
  // UseCvControlVariable.
  BindCrossValidationVariable();
  if (UseCvControlVariable && CvControlVariable)
    return CreateFoldsByControlVariable(rows, folds);
  int n = rows->CountSetBits(0, -1);
  // The count returned here is n, not the one asked for: 10 folds of 6 rows become 6 folds. With
  // no rows, n is 0 and *folds stays null.
  if (count >= n)
    return CreateLeaveOneOutFolds(rows, folds, n);
  if (count < 1)
    return 0;
  CrossValidationFold* array = NewFolds(count, RowCount);
  // The count comes back even without an array, so a caller has to test *folds and not the result.
  if (!array)
    return count;
  RowSortRecord* records = nullptr;
  int m = SortRowsByTargetValue(this, *rows, static_cast<uint32_t>(SeedValidation + seedOffset),
                                false, &records);
  if (m < 0)
  {
    *folds = array;
    return count;
  }
  bool* taken = static_cast<bool*>(calloc(m > 0 ? m : 1, sizeof(bool)));
  int perFold = static_cast<int>(static_cast<double>(m) / count);
  // perFold * count is at most m, so with perFold above 0 the step is at least 1 and the positions
  // below do not repeat. For m = 10 and count = 3, perFold is 3 and step is 9 / 8 = 1.125: fold 0
  // takes sorted positions 0, 3 and 7, fold 1 takes 1, 4 and 8.
  double step = static_cast<double>(m - 1) / (static_cast<double>(perFold) * count - 1);
  for (int f = 0; taken && f < count - 1; f++)
    for (int k = 0; k < perFold; k++)
    {
      int p = static_cast<int>(step * (f + k * count) + 0.4);
      if (p >= m)
        break;
      if (taken[p])
        continue;
      taken[p] = true;
      AddRow(array[f], static_cast<int>(records[p].Row));
    }
  // The last fold takes whatever is left, including the remainder of the division: positions 2, 5,
  // 6 and 9 in the example, so 4 rows against 3.
  for (int p = 0; taken && p < m; p++)
    if (!taken[p])
      AddRow(array[count - 1], static_cast<int>(records[p].Row));
  free(taken);
  free(records);
  *folds = array;
  return count;
}

int ProjectClass::CreateFoldsByControlVariable(BitSet* rows, CrossValidationFold** folds)
{
  VarClass* control = CvControlVariable;
  int count = control ? control->CategoryCount : 0;
  *folds = NewFolds(count, RowCount);
  // A null control gives count 0 and therefore a null array, so the first test also guards the
  // access to control.
  if (!*folds || !control->RowCategories)
    return count;
  for (int row = rows->NextSetBit(-1); row >= 0; row = rows->NextSetBit(row))
  {
    int category = control->RowCategories[row];
    // Rows without a category go into no fold, so the fold counts can add up to less than the rows
    // given.
    if (category != NoCategory && category < count)
      AddRow((*folds)[category], row);
  }
  return count;
}

int ProjectClass::CreateLeaveOneOutFolds(BitSet* rows, CrossValidationFold** folds, int count)
{
  *folds = NewFolds(count, RowCount);
  if (!*folds)
    return count;
  int f = 0;
  for (int row = rows->NextSetBit(-1); row >= 0 && f < count; row = rows->NextSetBit(row))
    AddRow((*folds)[f++], row);
  return count;
}

bool FormatRunningFolds(int foldCount, const CrossValidationFold* folds, char* out)
{
  // Counted in a pass of its own because the singular or plural word comes before the first
  // number.
  int running = 0;
  for (int f = 0; f < foldCount; f++)
    if (folds[f].Started && !folds[f].Finished)
      running++;
  strcpy(out, running < 2 ? "Creating cross-validation fold " : "Creating cross-validation folds ");
  char* end = out + strlen(out);
  bool first = true;
  for (int f = 0; f < foldCount; f++)
  {
    if (!folds[f].Started || folds[f].Finished)
      continue;
    end += sprintf(end, first ? "%d" : ",%d", f + 1);
    first = false;
  }
  sprintf(end, " of %d ", foldCount);
  return running > 0;
}

void ReportRunningFolds(void* context)
{
  RunningFoldsReport* report = static_cast<RunningFoldsReport*>(context);
  // Eleven characters per fold number and comma cover any int.
  char* text = static_cast<char*>(malloc(64 + 12 * static_cast<size_t>(report->FoldCount)));
  if (!text)
    return;
  // The lock covers both passes over the flags, so the wording and the list agree; it is released
  // before the status call so that workers do not wait for that.
  CrossValidationLock.Enter("ReportRunningFolds");
  const bool any = FormatRunningFolds(report->FoldCount, report->Folds, text);
  CrossValidationLock.Leave();
  if (any)
    report->Project->SetStageText("%s%s", report->Prefix ? report->Prefix : "", text);
  free(text);
}
