// Rows ordered by target value for systematic sampling.
//
// The hold-out sample and the cross-validation folds both walk the rows of
// a set in the order of their target values, equal values in the order of
// random draws, and take rows at evenly spaced positions of that order. So
// every category of a categorical target (its values are category indexes)
// and every stretch of a continuous one is represented in proportion.
#pragma once

#include <cstdint>

class BitSet;
class ProjectClass;

// One row of the ordering. The layout is the four 8-byte slots that
// CompareValueThenKey sorts: target value, spare, random key, row.
struct RowSortRecord
{
  double TargetValue; // target value of the row (0 without a target)
  double Spare;       // unused slot
  double RandomKey;   // uniform draw that orders equal target values
  double Row;         // the data row
};

// The rows of `rows` (originals only when originalsOnly: rows that are not
// replicas), with one draw per row in ascending row order from a generator
// seeded with `seed`, sorted by target value and draw. *records receives a
// new array (malloc) the caller frees; returns the number of records, -1
// when memory runs out.
int SortRowsByTargetValue(ProjectClass* project, const BitSet& rows, uint32_t seed,
                          bool originalsOnly, RowSortRecord** records);

// Sorted position i of k evenly spaced picks among m records:
// trunc(step * i + 0.4), at most m - 1, with step (m - 1) / (k - 1) for
// k >= 2, else m / k.
int SystematicPosition(int m, int k, int i);
