// Time-series projects: the generated variables' kinds, the table of the
// actual and predicted series, the correlogram tables and the small
// least-squares functions that compute trend values over a window.
//
// A generated value is defined once (ComputeGeneratedValue): from the values
// 1, 2, ... rows back and the number of rows that precede the current one.
// The stored data rows and the rolling lag history of forecasts and scoring
// both call it, so scoring the training file gives the stored values.
#pragma once

#include "project/ProjectClass.h"

// Kind of a generated time-series variable (VarClass::GeneratedKind).
enum GeneratedKind
{
  GENERATED_LAG = 1,
  GENERATED_LINEAR_TREND = 2,
  GENERATED_DELTA = 4,
  GENERATED_SMA = 5,
  GENERATED_LMA = 6,
  GENERATED_EMA = 7,
  GENERATED_SLOPE = 8,
  GENERATED_EXPONENTIAL_TREND = 9
};

// Bits of TimeSeriesRow::Flags.
enum TimeSeriesFlags
{
  SERIES_OBSERVED = 1,    // an observed (not filled, not missing) target value
  SERIES_PREDICTED = 2,   // a prediction stored for a row after LargestLagInUse
  SERIES_TRANSFORMED = 4  // the transformed value is not missing
};

// The weight that marks a filled gap of the target.
const double FilledRowWeight = 0.001;

// One row of the series, data rows first, then the forecast rows.
struct TimeSeriesRow
{
  double Actual;       // target in its own scale; missing for a future row
  double Predicted;    // prediction in the target's own scale, or missing
  double Transformed;  // target after trend removal and stabilisation (0 for future rows)
  unsigned char Flags; // TimeSeriesFlags
};

// One correlogram: entries 1..LagCount hold (correlation, standard error).
struct CorrelogramTable
{
  int LagCount = 0;             // lags computed
  int ValueCount = 0;           // values the correlations come from
  double Mean = 0.0;            // mean of the series used
  double* Correlations = nullptr; // LagCount + 1 entries (malloc)
  double* StdErrors = nullptr;    // LagCount + 1 entries (malloc)

  // Room for `lags` lags, every entry 0; false when memory runs out.
  bool Init(int lags);
  // Room for `lags` lags keeping the entries of the lags both sizes share;
  // new entries are 0. False (the table as it was) when memory runs out.
  bool Resize(int lags);
  void Free();
  // Frees the entries and, with `record`, the table itself (made by new).
  void Delete(bool record);
};

// The line through the window's present values (positions i - m for
// i = 0..m-1, the newest at -1) evaluated at position 0; the missing code
// for fewer than two present values or a result that is not finite.
double LinearTrendNextValue(const double* values, int count,
                            double missing = DefaultMissingValueCode);
// The slope of that line.
double LinearTrendSlope(const double* values, int count, double missing = DefaultMissingValueCode);
// a + b e^m of the least-squares fit of a + b e^i (i = 0..m-1).
double ExponentialTrendNextValue(const double* values, int count,
                                 double missing = DefaultMissingValueCode);

// The value of a generated variable of `kind` and `span` n for one row:
// back[k - 1] holds the source value k rows back (k = 1..n + 1, the missing
// code where there is none) and `preceding` counts the rows before this one.
double ComputeGeneratedValue(int kind, int span, const double* back, int preceding,
                             double missing);

// The name of a generated variable: source name, kind, span in `width` digits.
void FormatGeneratedName(char* out, int size, const char* source, int kind, int span, int width);

// Least squares y = a + b x over the pairs whose y is not the missing code;
// the R^2 of the fit (0 when it cannot be fitted, a = b = 0 then).
double FitLinearSeries(int n, const double* x, const double* y, double missing, double* intercept,
                       double* slope);

// The Hurst estimates of a series (values counted from 0): rescaled range
// (-1 when it cannot be made) and dispersional analysis (in [0, 1]).
double HurstRescaledRangeOf(const double* values, int count);
double HurstDispersionalOf(const double* values, int count);
// Hurst from the variance of block means: blocks of 10, 20, 40, ... rows
// from the start (at least two blocks of a size), the variance of their
// means about the series mean against the block size in log-log form,
// H = (slope + 2) / 2 in [0, 1]; -1 with fewer than three sizes whose means
// vary.
double HurstRescaledRangeVariantOf(const double* values, int count);
// Sum of (v_i - centre)^2 over the count values, divided by count - 1; 0
// for fewer than two values.
double VectorVarianceAbout(const double* values, double centre, int count);
// R/S of elements first..first + length - 1 (counted from 0); 0 with no spread.
double RescaledRange(const double* values, int first, int length);
// The mean R/S of the consecutive segments of `size` values from the start
// (a shorter remainder is left out); 0 when no segment fits.
double AverageRescaledRange(const double* values, int count, int size);
