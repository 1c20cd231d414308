// The updates after an accepted step: the scale vector from the Jacobian's
// column maxima and the sized secant update of the second-order term.
#include "nlsq/solver/SolverKernels.h"
#include "nlsq/solver/SolverSubscripts.h"
#include "nlsq/solver/WeskoRegression.h"

#include <cmath>
#include <cstdlib>

using namespace WESKOlib;
using namespace WESKOlib::IvIndex;
using namespace WESKOlib::VIndex;

// Refreshes the scale vector d and the packed second-order matrix. UpdateScale folds blocks of
// Jacobian rows into column maxima kept in V and rewrites d only on the block with n2 >= n, so
// that block must come last. SecantUpdate is independent of it and rewrites a in place, with u and
// w as scratch.
void WeskoRegression::UpdateScale(double* d, const double* dr, int* integerWork, int liv, int lv,
                                  int n, int nd, int nn, int n2, int p, double* realWork)
{
  int* IV = integerWork - 1;
  double* V = realWork - 1;
  (void)liv;
  (void)lv;
  if (IV[DTYPE] != 1 && IV[NITER] > 0)
    return;
  int jcn1 = IV[JCN];
  int jcn0 = std::abs(jcn1) - 1;
  if (jcn1 >= 0)
  {
    // The negative sign marks the maxima as started, so later blocks add to them instead of
    // clearing them.
    IV[JCN] = -jcn1;
    SetVector(p, &V[jcn1], 0.0);
  }
  // Largest |J(k, i)| over every row seen, kept across blocks of rows.
  for (int i = 1; i <= p; i++)
  {
    double t = V[jcn0 + i];
    for (int k = 0; k < nn; k++)
      t = std::fmax(t, std::fabs(dr[(i - 1) * nd + k]));
    V[jcn0 + i] = t;
  }
  if (n2 < n)
    return;
  double vdfac = V[DFAC];
  int jtol0 = IV[JTOL] - 1;
  int d0 = jtol0 + p;
  int sii = IV[S] - 1;
  for (int i = 1; i <= p; i++)
  {
    sii += i;
    double t = V[jcn0 + i];
    if (V[sii] > 0.0)
      t = std::fmax(std::sqrt(V[sii]), t);
    int jtoli = jtol0 + i;
    d0++;
    if (t < V[jtoli])
      t = std::fmax(V[d0], V[jtoli]);
    // Limits how fast d can shrink: vdfac 0.6, an old entry of 10 and t = 3 give 6, not 3.
    d[i - 1] = std::fmax(vdfac * d[i - 1], t);
  }
}

void WeskoRegression::SecantUpdate(double* a, double cosmin, int p, double size,
                                   const double* step, double* u, double* w,
                                   const double* wchmtd, double* wscale, const double* y)
{
  double sdotwm = DotProduct(p, step, wchmtd);
  double denmin = cosmin * ScaledNorm(p, step) * ScaledNorm(p, wchmtd);
  *wscale = 1.0;
  // Damps nearly orthogonal vectors: unit norms, cosmin 1e-6 and sdotwm 1e-7 give 0.1, which holds
  // |t| below to at most 1 / denmin.
  if (denmin != 0.0)
    *wscale = std::fmin(1.0, std::fabs(sdotwm / denmin));
  double t = 0.0;
  if (sdotwm != 0.0)
    t = *wscale / sdotwm;
  for (int i = 0; i < p; i++)
    w[i] = t * wchmtd[i];
  SymmetricTimes(p, u, a, step);
  // This multiple of w makes the updated a times step equal y whenever w'step is 1.
  t = 0.5 * (size * DotProduct(p, step, u) - DotProduct(p, step, y));
  for (int i = 0; i < p; i++)
    u[i] = t * w[i] + y[i] - size * u[i];
  // A := size A + u w' + w u'.
  int k = 0;
  for (int i = 0; i < p; i++)
  {
    double ui = u[i];
    double wi = w[i];
    for (int j = 0; j <= i; j++, k++)
      a[k] = size * a[k] + ui * w[j] + wi * u[j];
  }
}
