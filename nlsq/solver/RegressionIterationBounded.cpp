// The reverse-communication regression iteration with simple bounds. As the
// unconstrained one, except that the secant part of the gradient change is
// formed from the stored triangle of the old factor, and that no covariance
// is computed.
#include "nlsq/solver/SolverKernels.h"
#include "nlsq/solver/SolverSubscripts.h"
#include "nlsq/solver/WeskoRegression.h"

#include <cmath>

using namespace WESKOlib;
using namespace WESKOlib::IvIndex;
using namespace WESKOlib::VIndex;

namespace
{
// y = R' x for the old factor: diagonal in rd, the rows above it kept in
// the first rows of the Jacobian area (nd rows per column). With fewer
// residuals than parameters R has only n rows, and the parameters past
// them still take their share of those rows.
void OldFactorTransposeTimes(int n, int nd, int p, double* y, const double* rd,
                             const double* dr, const double* x)
{
  for (int i = 0; i < p; i++)
  {
    int rows = i < n ? i : n;
    double t = i < n ? x[i] * rd[i] : 0.0;
    t += DotProduct(rows, dr + i * nd, x);
    y[i] = t;
  }
}
} // namespace

void WeskoRegression::RegressionIterationBounded(const double* b, double* d, double* dr,
                                                 int* integerWork, int liv, int lv, int n,
                                                 int nd, int* n1, int* n2, int p, double* r,
                                                 double* rd, double* realWork, double* x)
{
  int* IV = integerWork - 1;
  double* V = realWork - 1;
  int lh = p * (p + 1) / 2;
  int iv1, nn = 0, i, g1, y1, qtr1, rmat1, rd1, ivmode = 0, l, jtol1;
  double t;

  if (IV[1] == 0)
    SolverDefaults(1, integerWork, liv, lv, realWork);
  iv1 = IV[1];
  if (iv1 <= 2)
  {
    nn = *n2 - *n1 + 1;
    IV[RESTOR] = 0;
    i = iv1 + 4;
    if (IV[TOOBIG] == 0)
    {
      switch (i)
      {
      case 1: case 3: case 6:
        goto gradientInformation;
      case 2:
        goto computeY;
      case 4: case 5:
        goto computeF;
      default:
        break;
      }
    }
    if (i != 5)
      IV[1] = 2;
    goto callIteration;
  }

  if (nd <= 0 || p <= 0 || n <= 0)
  {
    IV[1] = SolverCode::BadSizes;
    goto summary;
  }
  if (iv1 == SolverCode::StorageDone)
    goto startValues;
  if (iv1 > 16)
    goto summary;
  if (iv1 < 12)
    goto callIteration;
  if (iv1 == SolverCode::FreshStart)
    IV[1] = SolverCode::StartCheck;
  if (IV[1] == SolverCode::StartCheck)
    IV[VNEED] += p * (p + 15) / 2;
  GeneralIterationBounded(b, d, x, integerWork, liv, lv, p, p, realWork, x, x);
  if (IV[1] != SolverCode::StorageDone)
    return;
  // Storage: g and y, column maxima, R, Q'r and the diagonal of R, the
  // Jacobian tolerances.
  IV[G] = IV[NEXTV];
  IV[JCN] = IV[G] + 2 * p;
  IV[RMAT] = IV[JCN] + p;
  IV[QTR] = IV[RMAT] + lh;
  IV[JTOL] = IV[QTR] + 2 * p;
  IV[NEXTV] = IV[JTOL] + 2 * p;
  IV[RDREQ] = 0;
  if (iv1 == SolverCode::StartCheck)
    return;

startValues:
  jtol1 = IV[JTOL];
  if (V[DINIT] >= 0.0)
    SetVector(p, d, V[DINIT]);
  if (V[DTINIT] > 0.0)
    SetVector(p, &V[jtol1], V[DTINIT]);
  if (V[D0INIT] > 0.0)
    SetVector(p, &V[jtol1 + p], V[D0INIT]);
  IV[NF0] = 0;
  IV[NF1] = 0;

callIteration:
  g1 = IV[G];
  y1 = g1 + p;
  GeneralIterationBounded(b, d, &V[g1], integerWork, liv, lv, p, p, realWork, x, &V[y1]);
  if (IV[1] == 2)
    goto gradientRequest;
  if (IV[1] > 2)
    goto summary;
  V[F] = 0.0;
  if (IV[NF1] != 0 && IV[RESTOR] == 2)
  {
    IV[NF0] = IV[NF1];
    CopyVector(n, rd, r);
    IV[REGD] = 0;
  }
  goto requestRows;

gradientRequest:
  SetVector(p, &V[g1], 0.0);
  if (IV[MODE] > 0)
  {
    IV[NFCOV]++;
    IV[NFCALL]++;
    IV[NFGCAL] = IV[NFCALL];
    IV[1] = -1;
    goto requestRows;
  }
  rmat1 = IV[RMAT];
  qtr1 = IV[QTR];
  rd1 = qtr1 + p;
  SetVector(p, &V[qtr1], 0.0);
  IV[REGD] = 0;
  if (nd < n || *n1 != 1)
    goto askOldJacobian;
  if (IV[MODE] < 0)
    goto clearY;
  if (IV[NF1] == IV[NFGCAL])
    CopyVector(n, rd, r);
  else if (IV[NF0] == IV[NFGCAL])
    CopyVector(n, r, rd);
  else
    goto askOldJacobian;
  ApplyHouseholder(nd, n, p, dr, rd, 0);
  OldFactorTransposeTimes(n, nd, p, &V[y1], &V[rd1], dr, rd);
  IV[REGD] = 0;
  goto clearR;

askOldJacobian:
  IV[1] = -2;
  if (IV[MODE] < 0)
    IV[1] = -3;
clearY:
  SetVector(p, &V[y1], 0.0);
clearR:
  SetVector(lh, &V[rmat1], 0.0);
  goto requestRows;

computeF:
  t = ScaledNorm(nn, r);
  if (t > V[RLIMIT])
    goto tooBig;
  V[F] += 0.5 * t * t;
  if (*n2 < n)
    goto nextRows;
  if (*n1 == 1)
    IV[NF1] = IV[NFCALL];
  goto callIteration;

computeY:
  y1 = IV[G] + p;
  for (l = 0; l < p; l++)
    V[y1 + l] += DotProduct(nn, dr + l * nd, r);
  if (*n2 < n)
    goto nextRows;
  IV[1] = 2;
  if (*n1 > 1)
    IV[1] = -3;
  goto requestRows;

gradientInformation:
  g1 = IV[G];
  ivmode = IV[MODE];
  if (ivmode > 0)
  {
    IV[1] = 2;
    for (l = 0; l < p; l++)
      V[g1 + l] += DotProduct(nn, r, dr + l * nd);
    goto gradientDone;
  }
  if (ivmode < 0 && n > nd)
  {
    t = ScaledNorm(nn, r);
    if (t > V[RLIMIT])
      goto tooBig;
    V[F] += 0.5 * t * t;
  }
  if (IV[DTYPE] > 0)
    UpdateScale(d, dr, integerWork, liv, lv, n, nd, nn, *n2, p, realWork);
  qtr1 = IV[QTR];
  rmat1 = IV[RMAT];
  AddRowsToQR(nn, nd, p, &V[qtr1], true, &V[rmat1], dr, r);
  IV[NF1] = 0;
  if (*n1 > 1)
    goto gradientDone;
  if (*n2 < n)
    goto nextRows;
  // Keep the diagonal of R for the next secant vector.
  rd1 = qtr1 + p;
  l = rmat1 - 1;
  for (int m = 1; m <= p; m++)
  {
    l += m;
    V[rd1 + m - 1] = V[l];
  }
gradientDone:
  if (*n2 < n)
    goto nextRows;
  if (ivmode > 0)
    goto callIteration;
  IV[NF00] = IV[NFGCAL];
  LowerTimes(p, &V[g1], &V[IV[RMAT]], &V[IV[QTR]]);
  IV[1] = 2;
  goto callIteration;

tooBig:
  IV[TOOBIG] = 1;
  goto callIteration;

requestRows:
  *n2 = 0;
nextRows:
  *n1 = *n2 + 1;
  *n2 = *n2 + nd;
  if (*n2 > n)
    *n2 = n;
  return;

summary:
  IterationSummary(d, &V[IV[G] > 0 ? IV[G] : 1], integerWork, liv, lv, p, realWork, x);
}
