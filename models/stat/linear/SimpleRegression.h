// Straight-line and polynomial least-squares fits between two columns of a
// data matrix, after optional transforms of x and y: a self-contained
// utility of the statistics module (no model type builds on it). The fits
// answer the usual questions: statistics, confidence limits of the
// coefficients, t tests and a prediction with its interval in the
// untransformed y scale.
//
// Conventions shared by both classes: columns are 1-based columns of a
// newmat Matrix; a null transform is the identity; with the filter on, a
// row is used only when its raw x and raw y are both above the filter
// bound (so a logarithmic transform can follow); a confidence level above 1
// is a percentage, otherwise a fraction. Critical values are the exact t
// quantiles, so limits and intervals equal those of common statistics
// packages. A fit that would divide by zero (too few rows, a constant x or
// y, a singular system) makes Compute return false and leaves the
// questions unanswered (they return false).
#pragma once

namespace NEWMAT
{
class Matrix;
}

// A transform of a value (log, square root, ...).
typedef double (*ValueTransform)(double);

// The critical t value of a two-sided confidence level (a percentage above
// 1, else a fraction) with df degrees of freedom.
double CriticalTValue(double level, double df);

class SimpleRegression
{
public:
  SimpleRegression() {}

  // Stores the settings and zeroes the sums.
  void Init(ValueTransform xTransform, ValueTransform yTransform, ValueTransform yBack,
            int xColumn, int yColumn, int filter, double filterBound);
  // Adds rows 1 .. rowCount of the matrix to the sums.
  void Accumulate(const NEWMAT::Matrix& data, int rowCount);
  // The statistics from the sums; false for fewer than three rows or a
  // constant transformed x or y.
  bool Compute();
  // The prediction at x and its prediction interval (residual standard
  // deviation times sqrt(1 + 1/n + (x' - mean x')^2 / Sxx)), back-transformed.
  bool Predict(double x, double level, double* predicted, double* upper, double* lower) const;
  bool ConfidenceLimits(double level, double* slopeUpper, double* slopeLower,
                        double* interceptUpper, double* interceptLower) const;
  // t = (coefficient - value) / its standard error; accepted when |t| is not
  // above the critical value. The result is the accepted flag (false also
  // without a fit).
  bool TestSlope(double level, double value, double* t, double* critical, int* accepted) const;
  bool TestIntercept(double level, double value, double* t, double* critical, int* accepted) const;
  // t = sqrt((n - 2) R^2 / (1 - R^2)); accepted when not above the critical value.
  bool TestCorrelation(double level, double* t, double* critical, int* accepted) const;

  int XColumn, YColumn;            // 1-based columns of the data
  int Filter;                      // use only rows with x and y above FilterBound
  ValueTransform XTransform, YTransform, YBack; // transforms (null: identity)
  double FilterBound;              // bound of the filter
  double SumX, SumXX, Count, SumY, SumYY, SumXY; // sums of the transformed values
  double MeanX, MeanY, SdX, SdY;   // means and standard deviations
  double Slope, Intercept;         // b and a of y = a + b x
  double RSquared;                 // coefficient of determination
  double SlopeError, InterceptError; // standard errors of b and a
  double RegressionDf, RegressionSs; // 1 and the regression sum of squares
  double ResidualDf, ResidualSs;   // n - 2 and the residual sum of squares
  double TotalDf, TotalSs;         // n - 1 and the total sum of squares
  double ResidualMs;               // residual mean square s2
  double F;                        // regression over residual mean square
  bool Computed = false;           // Compute succeeded

private:
  double Apply(ValueTransform f, double v) const { return f ? f(v) : v; }
};

// One line of RankTransformPairs: which transform pair and its fit.
struct TransformFit
{
  int Transform;      // index of the x and y transforms
  double RSquared;    // R^2 of the fit (0 when it could not be fitted)
  double Slope;
  double Intercept;
};

// Fits transformed y on transformed x for every pair (xTransforms[i],
// yTransforms[i]) over rows 1 .. rowCount and ranks the fits by R^2,
// largest first (comb sort, gap shrinking by 8/11). False when the two
// columns are the same, rowCount is below 3 or transformCount below 2.
bool RankTransformPairs(const NEWMAT::Matrix& data, int rowCount, int transformCount,
                        int xColumn, int yColumn, const ValueTransform* xTransforms,
                        const ValueTransform* yTransforms, TransformFit* results);
