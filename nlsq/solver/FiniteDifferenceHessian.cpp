// The finite-difference Hessian of f = half the residual sum of squares,
// from function values only, for the covariance kinds built on a Hessian
// (H^-1 and H^-1 J'J H^-1). The Jacobian of this solver always comes from
// function values, so the Hessian does too.
#include "nlsq/solver/SolverKernels.h"
#include "nlsq/solver/SolverSubscripts.h"
#include "nlsq/solver/WeskoRegression.h"

#include <cmath>
#include <cstdlib>

using namespace WESKOlib;
using namespace WESKOlib::IvIndex;
using namespace WESKOlib::VIndex;
using namespace WESKOlib::HessianIndex;

void WeskoRegression::FiniteDifferenceHessian(const double* d, const double* g, int* irt,
                                              int* integerWork, int liv, int lv, int p,
                                              double* realWork, double* x)
{
  int* IV = integerWork - 1;
  double* V = realWork - 1;
  (void)g;
  (void)liv;
  (void)lv;
  *irt = 4;
  int m = IV[MODE];
  if (m <= 0)
  {
    IV[H] = -std::abs(IV[H]);
    IV[FDH] = 0;
    IV[KAGQT] = -1;
    V[FX] = V[F];
  }
  if (m > p)
    return;
  // Step sizes live in the scratch area after the old gradient.
  const int stp0 = IV[W] + p - 1;
  const int hes = std::abs(IV[H]);
  int mm1 = m - 1;
  int mm1o2 = m * mm1 / 2;
  int i;

  if (m <= 0)
  {
    IV[SAVEI] = 0;
    goto nextRow;
  }
  i = IV[SAVEI];
  if (i > 0)
    goto finishElement;
  if (IV[TOOBIG] != 0)
  {
    // The step along parameter m could not be evaluated: try it once on the
    // other side at half the distance.
    int stpm = stp0 + m;
    double del = V[stpm];
    if (del * V[XMSAVE] <= 0.0)
    {
      IV[FDH] = -2;
      goto restore;
    }
    del = -0.5 * del;
    x[m - 1] = V[XMSAVE] + del;
    V[stpm] = del;
    *irt = 1;
    return;
  }
  {
    // f(x + stp_m e_m) is kept in the last row of H until that row is due.
    int pp1o2 = p * (p - 1) / 2;
    int hpm = hes + pp1o2 + mm1;
    V[hpm] = V[F];
    int hmi = hes + mm1o2;
    int hpi = hes + pp1o2;
    for (int k = 1; k <= mm1; k++, hmi++, hpi++)
      V[hmi] = V[FX] - (V[F] + V[hpi]);
    V[hmi] = V[F] - 2.0 * V[FX];
  }
  i = 1;
requestElement:
  {
    IV[SAVEI] = i;
    int stpi = stp0 + i;
    V[DELTA] = x[i - 1];
    x[i - 1] += V[stpi];
    if (i == m)
      x[i - 1] = V[XMSAVE] - V[stpi];
    *irt = 1;
    return;
  }
finishElement:
  x[i - 1] = V[DELTA];
  if (IV[TOOBIG] != 0)
  {
    IV[FDH] = -2;
    goto restore;
  }
  {
    int stpi = stp0 + i;
    int hmi = hes + mm1o2 + i - 1;
    int stpm = stp0 + m;
    V[hmi] = (V[hmi] + V[F]) / (V[stpi] * V[stpm]);
  }
  i++;
  if (i <= m)
    goto requestElement;
  IV[SAVEI] = 0;
  x[m - 1] = V[XMSAVE];

nextRow:
  m++;
  IV[MODE] = m;
  if (m > p)
  {
    IV[FDH] = hes;
    goto restore;
  }
  {
    double del = V[DLTFDC] * std::fmax(1.0 / d[m - 1], std::fabs(x[m - 1]));
    if (x[m - 1] < 0.0)
      del = -del;
    V[XMSAVE] = x[m - 1];
    x[m - 1] += del;
    V[stp0 + m] = del;
    *irt = 1;
    return;
  }

restore:
  V[F] = V[FX];
  *irt = 3;
}
