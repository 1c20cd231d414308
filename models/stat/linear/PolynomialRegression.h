// Polynomial least squares y = b0 + b1 x + ... + bp x^p between two
// transformed columns of a data matrix: the polynomial counterpart of
// SimpleRegression (same conventions for columns, transforms, filter and
// confidence levels). The sums are accumulated row by row, so several
// matrices can be added before the fit; the fit scales the centred power
// sums to a correlation matrix and inverts it.
#pragma once

#include <newmat/newmat.h>

#include "models/stat/linear/SimpleRegression.h"

// x^k by repeated squaring; 1 / x^|k| for a negative k.
double PowerBySquaring(double x, int k);

class PolynomialRegression
{
public:
  // Sizes the sums for degree p (at least 1), zeroes them and stores the
  // settings; false for a degree below 1.
  bool Init(int degree, ValueTransform yTransform, ValueTransform xTransform,
            ValueTransform yBack, int xColumn, int yColumn, int filter, double filterBound);
  // Adds rows 1 .. rowCount of the matrix to the sums.
  void Accumulate(const NEWMAT::Matrix& data, int rowCount);
  // The fit from the sums. False, with no fit, when there are no more rows
  // than coefficients, a power of x or y is constant, or the powers are
  // linearly dependent.
  bool Compute();
  // Entries 1 .. p of upper and lower get each coefficient's limits.
  bool ConfidenceLimits(double level, double* upper, double* lower) const;
  // t = (b_i - value) / se_i for i in 1 .. p; accepted when |t| is not
  // above the critical value; the result is the accepted flag.
  bool TestCoefficient(double level, double value, int i, double* t, double* critical,
                       int* accepted);
  // t = sqrt(e R^2 / (1 - R^2)); significant unless t is at most the
  // critical value; the result is the significant flag.
  bool TestFit(double level, double* t, double* critical, int* significant);
  // The prediction at x with its prediction interval, back-transformed.
  bool Predict(double level, double x, double* lower, double* predicted, double* upper);

  int Degree;                      // p
  int XColumn, YColumn;            // 1-based columns of the data
  ValueTransform YTransform, XTransform, YBack; // transforms (null: identity)
  double Count, SumY, SumYY;       // rows, sum of y (mean after the fit), sum of y^2 (total SS after)
  NEWMAT::Matrix Sums;             // S(i, j) = sum of x^(i+j), i, j = 0 .. p (1-based storage +1)
  NEWMAT::Matrix Centred;          // centred cross-products of powers 1 .. p; inverted for prediction
  NEWMAT::RowVector TValues, StdErrors, Coefficients, PowerMeans; // p + 1 entries, index 0 = b0 in Coefficients
  int Filter;                      // use only rows with x and y above FilterBound
  double FilterBound;              // bound of the filter
  int PredictionReady;             // Centred holds its inverse
  double Intercept;                // b0
  double RSquared, AdjustedRSquared;
  double RegressionDf, RegressionSs, ResidualDf, ResidualSs;
  double CoefficientCount, TotalSs, ResidualMs, F;
  bool Computed = false;           // Compute succeeded

private:
  double Apply(ValueTransform f, double v) const { return f ? f(v) : v; }
  // Element (i, j) with 0-based power indexes.
  double& S(int i, int j) { return Sums(i + 1, j + 1); }
  double& U(int i, int j) { return Centred(i + 1, j + 1); }
};
