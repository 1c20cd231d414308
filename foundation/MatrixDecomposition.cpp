// Singular value decomposition of any shape, pseudo-inverse and the
// positive-definiteness test, on newmat's decompositions.
#include "foundation/MatrixHelpers.h"

#include "platform/MessagePump.h"

#include <newmat/newmatap.h>

#include <cmath>

using namespace NEWMAT;

namespace
{
// Singular values at or below this magnitude count as zero in the
// pseudo-inverse.
const double PseudoInverseZeroLimit = 1e-9;
} // namespace

void ComputeSvd(const Matrix& a, DiagonalMatrix& d, Matrix& u, Matrix& v, bool withU, bool withV)
{
  PumpMatrixMessages();
  if (a.Nrows() >= a.Ncols())
    SVD(a, d, u, v, withU, withV);
  else
  {
    // a' = v d u', so the decomposition of the transpose yields u and v with
    // their places exchanged.
    Matrix transposed = a.t();
    SVD(transposed, d, v, u, withV, withU);
  }
  PumpMatrixMessages();
}

Matrix PseudoInverse(const Matrix& a)
{
  DiagonalMatrix d;
  Matrix u;
  Matrix v;
  PumpMatrixMessages();
  SVD(a, d, u, v, true, true);
  PumpMatrixMessages();
  for (int i = 1; i <= d.Nrows(); ++i)
  {
    const double s = d(i);
    d(i) = std::fabs(s) > PseudoInverseZeroLimit ? 1.0 / s : 0.0;
  }
  Matrix result = v * d * u.t();
  PumpMatrixMessages();
  return result;
}

bool IsPositiveDefinite(const SymmetricMatrix& s)
{
  DiagonalMatrix eigenvalues;
  PumpMatrixMessages();
  EigenValues(s, eigenvalues);
  PumpMatrixMessages();
  for (int i = 1; i <= eigenvalues.Nrows(); ++i)
    if (eigenvalues(i) <= 0.0)
      return false;
  return true;
}
