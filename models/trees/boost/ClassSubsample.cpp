/*
 * Groups the rows of a categorical target into one flat list by category, then draws subsamples
 * category by category from that list. The index is built once from a row set, and each draw first
 * rewrites its Shares, then picks rows from the category slices. Because of that rewrite, two
 * draws must not use one index at the same time.
 */
#include "models/trees/boost/ClassSubsample.h"

#include <new>

#include "foundation/BitSet.h"
#include "foundation/MersenneRandom.h"
#include "project/ProjectClass.h"

std::unique_ptr<ClassRowIndex> BuildClassRowIndex(ProjectClass* project, const BitSet& rows)
{
  const int n = project->TargetCategoryCount;
  if (!project->TargetIsCategorical || n <= 0)
    return nullptr;
  try
  {
    std::unique_ptr<ClassRowIndex> index(new ClassRowIndex());
    index->CategoryCount = n;
    index->Counts.assign(n, 0);
    index->Shares.assign(n, 0);
    index->First.assign(n + 1, 0);
    index->Factors.assign(n, 0.0);
    index->Weights.assign(project->RowCount > 0 ? project->RowCount : 0, 0.0);
    std::vector<double> categoryWeight(n, 0.0);
    double total = 0.0;
    for (int row = rows.NextSetBit(-1); row >= 0 && row < project->RowCount;
         row = rows.NextSetBit(row))
    {
      const int k = project->GetActualCategory(row);
      if (k < 0 || k >= n)
        continue;
      index->Counts[k]++;
      categoryWeight[k] += project->RowWeight(row);
      total += project->RowWeight(row);
    }
    // Running sums turn counts into slice starts: counts 3, 0, 2 give First 0, 3, 3, 5, so an
    // empty category has an empty slice.
    for (int k = 0; k < n; k++)
      index->First[k + 1] = index->First[k] + index->Counts[k];
    index->Rows.assign(index->First[n], 0);
    // A separate copy of the starts moves forward as rows are placed, which leaves First intact.
    std::vector<int> next(index->First.begin(), index->First.end() - 1);
    for (int row = rows.NextSetBit(-1); row >= 0 && row < project->RowCount;
         row = rows.NextSetBit(row))
    {
      const int k = project->GetActualCategory(row);
      if (k >= 0 && k < n)
        index->Rows[next[k]++] = row;
    }
    for (int k = 0; k < n; k++)
    {
      const double prior = project->Priors && k < project->PriorArrayLength
                               ? project->Priors[k]
                               : (total > 0.0 ? categoryWeight[k] / total : 0.0);
      // With total 100, category weight 20 and prior 0.5 the factor is 2.5, so the category's
      // weights then sum to 50, its prior's part of the total.
      index->Factors[k] = categoryWeight[k] > 0.0 ? prior * total / categoryWeight[k] : 0.0;
    }
    for (int row : index->Rows)
      index->Weights[row] = project->RowWeight(row) * index->Factors[project->GetActualCategory(row)];
    return index;
  }
  catch (const std::bad_alloc&)
  {
    // DrawBoostSubsample takes a null index as a request for a draw without regard to category.
    return nullptr;
  }
}

void ComputeClassShares(ClassRowIndex* index, int sourceCount, int count)
{
  const int n = index->CategoryCount;
  int sum = 0, largest = -1;
  for (int k = 0; k < n; k++)
  {
    const int m = index->Counts[k];
    int share = 0;
    if (m > 0 && sourceCount > 0)
    {
      const double x = (double)count / sourceCount * m + 0.5;
      // For 10 of 100 rows, a category of 12 gives 1.7, truncated to 1 and raised to 5; one of 8
      // gives 1.3 and stays at 1.
      share = m > 10 && (int)x <= 4 ? 5 : (int)x;
      if (share < 1)
        share = 1;
    }
    index->Shares[k] = share;
    sum += share;
    if (largest < 0 || m > index->Counts[largest])
      largest = k;
  }
  if (sum == count || largest < 0 || index->Counts[largest] <= 0)
    return;
  // Counts 60, 30, 12 with 10 of 102 wanted give shares 6, 5, 5; the largest would get 10 - 10 =
  // 0, is raised to 1, and the shares then sum to 11.
  int share = count - (sum - index->Shares[largest]);
  if (share > index->Counts[largest])
    share = index->Counts[largest];
  if (share < 1)
    share = 1;
  index->Shares[largest] = share;
}

void DrawClassSubsample(ProjectClass* project, BitSet* out, const BitSet& source, int sourceCount,
                        int count, ClassRowIndex* index, MersenneRandom* random)
{
  out->Resize(project->RowCount);
  out->ClearAll();
  ComputeClassShares(index, sourceCount, count);
  for (int k = 0; k < index->CategoryCount; k++)
  {
    const int* rows = index->Rows.data() + index->First[k];
    const int m = index->Counts[k];
    // A share beyond the category's rows in the source could never be
    // filled: the draws would not end.
    int present = 0;
    for (int i = 0; i < m; i++)
      present += source.TestBit(rows[i]) ? 1 : 0;
    // An empty category needs 0 rows, so the loop below never asks for a number from an empty
    // range.
    const int need = index->Shares[k] < present ? index->Shares[k] : present;
    for (int chosen = 0; chosen < need;)
    {
      const int row = rows[random->IntInRange(0, m - 1)];
      if (source.TestBit(row) && !out->TestBit(row))
      {
        out->SetBitGrowing(row, 0);
        chosen++;
      }
    }
  }
}
