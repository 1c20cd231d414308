// Weighted quantiles.
//
// Robust statistics over weighted rows: the weighted fraction point (median,
// quartile, ...) of a column over a row set, and the weighted median with the
// interquartile range. The rows are sorted by value with the system's heap
// sort and the cumulative weight is walked up to total weight x fraction; the
// first sorted row whose cumulative weight reaches that target gives the
// result.
//
// With averaging, a cumulative weight that meets the target exactly means
// the weight splits evenly there, and the result is the mean of that row's
// value and the next weighted row's value (so the median of 1, 2, 3, 4 is 2.5
// and that of 1 .. 5 is 3). "Exactly" allows for rounding of one part in
// 10^12 of the total weight in the sums.
#pragma once

class BitSet;

// What CompareRowValues needs to order row numbers by their values.
struct RowValueContext
{
  const double* values; // values indexed by row number
  bool useAbsolute;     // order by absolute values
};

// Heap-sort comparator over int row numbers: a and b point to row numbers,
// context to a RowValueContext. -1 when the value of row a is below that of
// row b, 1 when above, 0 when equal (ascending).
int CompareRowValues(const void* rowA, const void* rowB, void* context, void* user);

// The weighted fraction point (0.5 for the median) of the values of the rows.
// values and weights are indexed by row number; weights may be null (every
// row weighs 1). With a row set the rows are its set positions in ascending
// order, at most count of them (count < 0: all of them); without one they are
// 0 .. count - 1. useAbsolute works on absolute values, in the sort and in the
// result. work is a buffer of at least as many ints as there are rows, or
// null (one is then allocated for the call). No rows give 0, one row gives
// its value. Returns -1e35 when no work buffer can be allocated.
double WeightedQuantile(double fraction, const double* values, const double* weights,
                        const BitSet* rows, bool useAbsolute, int count, int* work, bool average);

// The weighted median of the rows, with the weighted interquartile range
// (the 0.75 point minus the 0.25 point) in *iqr; rows, count, work and
// average as for WeightedQuantile. The three points are those that
// WeightedQuantile gives for 0.25, 0.5 and 0.75, found in one walk. No rows:
// 0 with *iqr 1; one row: its value with *iqr 1; two rows: *iqr is half their
// distance and the result their mean with averaging, else the value of the
// first row (in row order).
double WeightedMedianAndIqr(const double* values, const double* weights, const BitSet* rows,
                            double* iqr, int count, int* work, bool average);

// The weighted median of values[0 .. n-1] with weights[0 .. n-1] (null: every
// value weighs 1) and, when iqr is not null, the weighted interquartile range
// in *iqr: exactly what WeightedQuantile(0.5, ...) and WeightedMedianAndIqr
// give on these positions, ties and evenly split weights included. When all
// weights are equal the points are found by selection in linear time instead
// of a sort; the values may then be left reordered. Values of unequal
// weights, a NaN, or a zero point among zeros of both signs take the sort.
double WeightedMedianOfValues(double* values, const double* weights, int n, double* iqr,
                              bool average);
