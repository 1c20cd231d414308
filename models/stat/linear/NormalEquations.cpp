// Two small linear-algebra routines of the statistics module: least
// squares through the normal equations, and classical Gram-Schmidt.
#include <cmath>

#include <newmat/newmat.h>

#include "models/stat/linear/LinearModel.h"

// Fits least squares by inverting x'x, and makes a matrix's columns orthonormal by Gram-Schmidt;
// the two routines share no state. In the fit the inverse serves twice: times x'y it gives the
// coefficients, and its diagonal times the residual variance gives the squared standard errors. An
// exception on the way becomes a false result.
bool SolveLeastSquaresNormal(const NEWMAT::Matrix& x, const NEWMAT::ColumnVector& y,
                             NEWMAT::ColumnVector& coefficients, NEWMAT::ColumnVector& stdErrors)
{
  try
  {
    const int n = x.Nrows();
    const int p = x.Ncols();
    NEWMAT::SymmetricMatrix cross;
    cross << x.t() * x;
    const NEWMAT::SymmetricMatrix inverse = cross.i();
    coefficients = inverse * (x.t() * y);
    const NEWMAT::ColumnVector residuals = y - x * coefficients;
    // Residual variance on n - p degrees of freedom, 7 for 10 rows and 3 columns; with none left
    // the standard errors become 0.
    const double s2 = n > p ? residuals.SumSquare() / (n - p) : 0.0;
    stdErrors.ReSize(p);
    for (int j = 1; j <= p; j++)
      stdErrors(j) = sqrt(inverse(j, j) * s2);
    return true;
  }
  catch (...)
  {
    return false;
  }
}

void OrthonormalizeColumns(const NEWMAT::Matrix& input, NEWMAT::Matrix& output)
{
  const int n = input.Nrows();
  const int m = input.Ncols();
  output.ReSize(n, m);
  for (int i = 1; i <= m; i++)
  {
    NEWMAT::ColumnVector column = input.Column(i);
    for (int k = 1; k < i; k++)
    {
      // The projection coefficient is taken against the input column.
      const double c = NEWMAT::DotProduct(input.Column(i), output.Column(k));
      column -= c * output.Column(k);
    }
    const double length = sqrt(column.SumSquare());
    // A column of length 0 stays zero instead of being divided by 0, and then takes nothing from
    // later columns.
    output.Column(i) = length > 0 ? NEWMAT::ColumnVector(column / length) : column;
  }
}
