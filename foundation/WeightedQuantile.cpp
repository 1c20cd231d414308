#include "foundation/WeightedQuantile.h"

#include "foundation/BitSet.h"
#include "foundation/HeapSort.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
// Result when no work buffer can be had: the system's missing-value code.
const double MissingValueCode = -1e35;

// Share of the total weight within which a cumulative weight counts as
// meeting its target: absorbs the rounding of long weight sums.
const double TargetSlack = 1e-12;

// Row numbers sorted by value, with the weights and values they index.
class SortedRows
{
public:
  SortedRows(const int* rows, int n, const double* values, const double* weights, bool useAbsolute)
    : rows(rows), n(n), values(values), weights(weights), useAbsolute(useAbsolute)
  {
  }

  int Count() const { return n; }

  double WeightAt(int position) const { return weights ? weights[rows[position]] : 1.0; }

  double ValueAt(int position) const
  {
    double v = values[rows[position]];
    return useAbsolute ? std::fabs(v) : v;
  }

  double TotalWeight() const
  {
    if (!weights)
      return n;
    double total = 0;
    for (int i = 0; i < n; i++)
      total += weights[rows[i]];
    return total;
  }

private:
  const int* rows;       // row numbers in ascending order of value
  int n;                 // number of rows
  const double* values;  // values by row number
  const double* weights; // weights by row number, or null for unit weights
  bool useAbsolute;      // values are taken as absolute values
};

// Walks the cumulative weight of sorted rows for ascending targets; each
// target continues where the previous one stopped. Rows is SortedRows or
// SelectedValues: Count(), WeightAt(position) and ValueAt(position).
template <class Rows>
class CumulativeWalk
{
public:
  CumulativeWalk(Rows& sorted, double totalWeight, bool average)
    : sorted(sorted), average(average), slack(TargetSlack * std::fabs(totalWeight))
  {
  }

  // The point of the rows at the target weight (see the header for the rule).
  double PointAt(double target)
  {
    const int last = sorted.Count() - 1;
    if (position < 0 || cumulative < target - slack)
    {
      // Stop at the first row whose cumulative weight (its own included)
      // reaches the target; when none before the last does, the last row is
      // taken and its weight is not added.
      int j = position + 1;
      for (; j < last; j++)
      {
        cumulative += sorted.WeightAt(j);
        if (cumulative >= target - slack)
          break;
      }
      position = j < last ? j : last;
    }
    double value = sorted.ValueAt(position);
    if (average && target > 0 && position < last && cumulative <= target + slack)
    {
      // The weight splits evenly after this row: average with the next row
      // that carries weight.
      for (int next = position + 1; next <= last; next++)
        if (sorted.WeightAt(next) > 0)
          return (value + sorted.ValueAt(next)) / 2;
    }
    return value;
  }

private:
  Rows& sorted;             // the rows being walked
  bool average;             // average where the weight splits evenly
  double slack;             // rounding allowance on the cumulative weight
  int position = -1;        // position where the last walk stopped, -1 before the first
  double cumulative = 0;    // weight of the rows up to and including position
};

// The rows of one call in a caller's buffer or in one allocated for the call.
class RowList
{
public:
  // Resolves the row count, takes or allocates the buffer and collects the
  // row numbers. Ok() is false when the buffer cannot be allocated.
  RowList(const BitSet* rowSet, int count, int* work)
  {
    if (count < 0)
      count = rowSet ? rowSet->CountSetBits(0, -1) : 0;
    if (count <= 0)
      return;
    rows = work;
    if (!rows)
    {
      rows = static_cast<int*>(std::malloc(sizeof(int) * static_cast<size_t>(count)));
      owned = rows;
      if (!rows)
      {
        allocationFailed = true;
        return;
      }
    }
    if (rowSet)
    {
      int r = rowSet->NextSetBitQuick(-1);
      for (; r >= 0 && n < count; r = rowSet->NextSetBitQuick(r))
        rows[n++] = r;
    }
    else
    {
      for (n = 0; n < count; n++)
        rows[n] = n;
    }
  }

  ~RowList() { std::free(owned); }
  RowList(const RowList&) = delete;
  RowList& operator=(const RowList&) = delete;

  bool Ok() const { return !allocationFailed; }
  int* Rows() const { return rows; }
  int Count() const { return n; }

  // Sorts the rows ascending by value.
  void SortByValue(const double* values, bool useAbsolute)
  {
    RowValueContext context = {values, useAbsolute};
    HeapSortRecords(rows, sizeof(int), n, CompareRowValues, &context, nullptr);
  }

private:
  int* rows = nullptr;           // the row numbers
  int* owned = nullptr;          // buffer allocated here, freed at the end
  int n = 0;                     // number of rows collected
  bool allocationFailed = false; // the buffer could not be allocated
};
// Values of equal weight in place, each position's value found when first
// asked for by a selection (std::nth_element) instead of a full sort. Every
// weight is the same, so the cumulative weights, and the positions a walk
// stops at, do not depend on which of equal values comes first: the value at
// each position is the one the sorted rows hold there.
class SelectedValues
{
public:
  SelectedValues(double* values, int n, double weight) : values(values), n(n), weight(weight) {}

  int Count() const { return n; }

  double WeightAt(int) const { return weight; }

  // The value at `position` of the ascending order. A position between two
  // found ones is selected among the values between them only.
  double ValueAt(int position)
  {
    auto above = std::lower_bound(found.begin(), found.end(), position);
    if (above != found.end() && *above == position)
      return values[position];
    const int low = above == found.begin() ? 0 : *(above - 1) + 1;
    const int high = above == found.end() ? n : *above;
    std::nth_element(values + low, values + position, values + high);
    found.insert(above, position);
    if (values[position] == 0)
      zeroTaken = true;
    return values[position];
  }

  // A point taken was a zero (of either sign).
  bool ZeroTaken() const { return zeroTaken; }

  // The weights summed position by position, as SortedRows sums them.
  double TotalWeight() const
  {
    double total = 0;
    for (int i = 0; i < n; i++)
      total += weight;
    return total;
  }

private:
  double* values;         // the values, partly ordered by the selections so far
  int n;                  // number of values
  double weight;          // the weight of every value
  std::vector<int> found; // positions already holding their sorted value, ascending
  bool zeroTaken = false; // a selected value was zero
};

// What the selection needs to know of the values and weights (by
// position) before it starts.
struct SelectionCheck
{
  bool Possible = true;    // all weights the same and no value NaN (whose place the sort decides)
  bool MixedZeros = false; // both a zero and a negative zero occur (their order decides a sign)
};

SelectionCheck CheckForSelection(const double* values, const double* weights, int n)
{
  SelectionCheck check;
  bool zero = false, negativeZero = false;
  for (int i = 0; i < n && check.Possible; i++)
  {
    const double v = values[i];
    if (std::isnan(v) || (weights && !(weights[i] == weights[0])))
      check.Possible = false;
    else if (v == 0)
      (std::signbit(v) ? negativeZero : zero) = true;
  }
  check.MixedZeros = zero && negativeZero;
  return check;
}
} // namespace

int CompareRowValues(const void* rowA, const void* rowB, void* context, void*)
{
  const RowValueContext* c = static_cast<const RowValueContext*>(context);
  double a = c->values[*static_cast<const int*>(rowA)];
  double b = c->values[*static_cast<const int*>(rowB)];
  if (c->useAbsolute)
  {
    a = std::fabs(a);
    b = std::fabs(b);
  }
  return a < b ? -1 : (a > b ? 1 : 0);
}

double WeightedQuantile(double fraction, const double* values, const double* weights,
                        const BitSet* rows, bool useAbsolute, int count, int* work, bool average)
{
  RowList list(rows, count, work);
  if (!list.Ok())
    return MissingValueCode;
  SortedRows sorted(list.Rows(), list.Count(), values, weights, useAbsolute);
  if (list.Count() == 0)
    return 0;
  if (list.Count() == 1)
    return sorted.ValueAt(0);
  list.SortByValue(values, useAbsolute);
  double total = sorted.TotalWeight();
  CumulativeWalk walk(sorted, total, average);
  return walk.PointAt(total * fraction);
}

double WeightedMedianAndIqr(const double* values, const double* weights, const BitSet* rows,
                            double* iqr, int count, int* work, bool average)
{
  RowList list(rows, count, work);
  if (!list.Ok())
  {
    *iqr = 1;
    return MissingValueCode;
  }
  SortedRows sorted(list.Rows(), list.Count(), values, weights, false);
  switch (list.Count())
  {
  case 0:
    *iqr = 1;
    return 0;
  case 1:
    *iqr = 1;
    return sorted.ValueAt(0);
  case 2:
  {
    double first = sorted.ValueAt(0);
    double second = sorted.ValueAt(1);
    *iqr = std::fabs(first - second) / 2;
    return average ? (first + second) / 2 : first;
  }
  default:
    break;
  }
  list.SortByValue(values, false);
  double total = sorted.TotalWeight();
  CumulativeWalk walk(sorted, total, average);
  double quarter = total / 4;
  double lower = walk.PointAt(quarter);
  double median = walk.PointAt(2 * quarter);
  double upper = walk.PointAt(3 * quarter);
  *iqr = upper - lower;
  return median;
}

double WeightedMedianOfValues(double* values, const double* weights, int n, double* iqr,
                              bool average)
{
  auto sortedWay = [&]() {
    if (iqr)
      return WeightedMedianAndIqr(values, weights, nullptr, iqr, n, nullptr, average);
    return WeightedQuantile(0.5, values, weights, nullptr, false, n, nullptr, average);
  };
  // Up to two values, or values the selection cannot take, go the sorted way.
  const SelectionCheck check = n > 2 ? CheckForSelection(values, weights, n) : SelectionCheck{};
  if (n <= 2 || !check.Possible)
    return sortedWay();
  // With zeros of both signs the sort decides which sign a zero point has:
  // the selection works on a copy, and a zero point goes the sorted way on
  // the values as given.
  std::vector<double> copy;
  double* work = values;
  if (check.MixedZeros)
  {
    copy.assign(values, values + n);
    work = copy.data();
  }
  SelectedValues selected(work, n, weights ? weights[0] : 1.0);
  const double total = selected.TotalWeight();
  CumulativeWalk walk(selected, total, average);
  double median = 0, range = 0;
  if (!iqr)
    median = walk.PointAt(total * 0.5);
  else
  {
    const double quarter = total / 4;
    const double lower = walk.PointAt(quarter);
    median = walk.PointAt(2 * quarter);
    const double upper = walk.PointAt(3 * quarter);
    range = upper - lower;
  }
  if (check.MixedZeros && selected.ZeroTaken())
    return sortedWay();
  if (iqr)
    *iqr = range;
  return median;
}
