// The finite-difference Hessian of f = half the residual sum of squares for
// the covariance kinds built on a Hessian, when the parameters have simple
// bounds. Every point it asks for lies inside the box: a parameter with no
// room above steps down instead (one-sided differences), and a fixed
// parameter (lower = upper) gets no steps and zeros in its row and column.
//
// A negative covariance request differences function values (step scale
// V 42, MACHEP^(1/3)); otherwise gradients (step scale V 44, sqrt(MACHEP)).
#include "nlsq/solver/SolverKernels.h"
#include "nlsq/solver/SolverSubscripts.h"
#include "nlsq/solver/WeskoRegression.h"

#include <cmath>
#include <cstdlib>

using namespace WESKOlib;
using namespace WESKOlib::IvIndex;
using namespace WESKOlib::VIndex;
using namespace WESKOlib::HessianIndex;

namespace
{
// A gradient step shrunk below this share of its first length gives up.
const double StepShrinkLimit = 0.1;
} // namespace

void WeskoRegression::FiniteDifferenceHessianBounded(const double* b, const double* d,
                                                     double* g, int* irt, int* integerWork,
                                                     int liv, int lv, int p, double* realWork,
                                                     double* x)
{
  int* IV = integerWork - 1;
  double* V = realWork - 1;
  (void)liv;
  (void)lv;
  auto lower = [b](int i) { return b[2 * (i - 1)]; };
  auto upper = [b](int i) { return b[2 * (i - 1) + 1]; };
  auto isFree = [&](int i) { return lower(i) < upper(i); };

  *irt = 4;
  const int kind = IV[COVREQ];
  int m = IV[MODE];
  if (m <= 0)
  {
    const int start = std::abs(IV[H]);
    IV[H] = -start;
    IV[FDH] = 0;
    IV[KAGQT] = -1;
    V[FX] = V[F];
    // Zeros stay in the rows and columns of fixed parameters.
    SetVector(p * (p + 1) / 2, &V[start], 0.0);
  }
  if (m > p)
    return;
  const int hes = std::abs(IV[H]);

  if (kind >= 0)
  {
    // Gradient differences: column m of H is (g(x + del e_m) - g(x)) / del,
    // and each off-diagonal element the mean of its two estimates.
    const int gsave = IV[W] + p;
    double del;
    if (m <= 0)
    {
      CopyVector(p, &V[gsave], g);
      IV[SWITCH] = IV[NFGCAL];
      m = 0;
      goto nextGradientColumn;
    }
    del = V[DELTA];
    x[m - 1] = V[XMSAVE];
    if (IV[TOOBIG] != 0)
    {
      // The gradient could not be had at the displaced point: try again at
      // half the distance on the same side (still inside the box), until
      // the step is a tenth of its first length.
      double del0 = V[DELTA0] * std::fmax(1.0 / d[m - 1], std::fabs(x[m - 1]));
      del *= 0.5;
      if (std::fabs(del / del0) <= StepShrinkLimit)
      {
        IV[FDH] = -2;
        goto restore;
      }
      x[m - 1] = V[XMSAVE] + del;
      V[DELTA] = del;
      *irt = 2;
      return;
    }
    {
      const double scale = 1.0 / del;
      for (int i = 1; i <= p; i++)
        g[i - 1] = scale * (g[i - 1] - V[gsave + i - 1]);
      int k = hes + m * (m - 1) / 2;
      for (int i = 1; i < m; i++, k++)
        if (isFree(i))
          V[k] = 0.5 * (V[k] + g[i - 1]);
      int l = k;
      for (int i = m; i <= p; l += i, i++)
        if (isFree(i))
          V[l] = g[i - 1];
    }
  nextGradientColumn:
    for (;;)
    {
      m++;
      IV[MODE] = m;
      if (m > p)
      {
        IV[FDH] = hes;
        goto restore;
      }
      if (isFree(m))
        break;
    }
    {
      // Forward on the side away from zero when the box lets it, else on
      // the other side; neither gives up.
      del = V[DELTA0] * std::fmax(1.0 / d[m - 1], std::fabs(x[m - 1]));
      const double xm = x[m - 1];
      const double first = xm >= 0.0 ? del : -del;
      double step;
      if ((first > 0.0 && xm + first <= upper(m)) || (first < 0.0 && xm + first >= lower(m)))
        step = first;
      else if ((first > 0.0 && xm - first >= lower(m)) || (first < 0.0 && xm - first <= upper(m)))
        step = -first;
      else
      {
        IV[FDH] = -2;
        goto restore;
      }
      V[XMSAVE] = xm;
      x[m - 1] = xm + step;
      V[DELTA] = step;
      *irt = 2;
      return;
    }
  }

  {
    // Function values only. Row m of H needs f at x + stp_m e_m (kept in
    // the last row of H until that row is due), at x + stp_i e_i + stp_m e_m
    // for each free i < m, and at x - stp_m e_m, or at x + 2 stp_m e_m when
    // the box leaves room on one side only.
    const int stp0 = IV[W] + p - 1;
    const int pp1o2 = p * (p - 1) / 2;
    int i;
    bool offside = false;
    double del = 0.0;
    // The signed step of parameter m and whether it is one-sided; false when
    // the box leaves no room for it.
    auto chooseStep = [&]() {
      const double xm = V[XMSAVE];
      del = V[DLTFDC] * std::fmax(1.0 / d[m - 1], std::fabs(xm));
      offside = false;
      if (xm + del > upper(m))
      {
        offside = true;
        if (xm - 2.0 * del < lower(m))
          return false;
        del = -del;
        return true;
      }
      if (xm - del >= lower(m))
      {
        if (xm < 0.0)
          del = -del;
        return true;
      }
      offside = true;
      return xm + 2.0 * del <= upper(m);
    };

    if (m <= 0)
    {
      IV[SAVEI] = 0;
      m = 0;
      goto nextFunctionRow;
    }
    if (IV[TOOBIG] != 0)
    {
      IV[FDH] = -2;
      goto restore;
    }
    i = IV[SAVEI];
    if (i > 0)
    {
      // f at the displaced pair is in: finish H(m, i).
      x[i - 1] = V[DELTA];
      const int hmi = hes + m * (m - 1) / 2 + i - 1;
      V[hmi] = (V[hmi] + V[F]) / (V[stp0 + i] * V[stp0 + m]);
    }
    else
    {
      // f(x + stp_m e_m) is in: start row m.
      V[hes + pp1o2 + m - 1] = V[F];
      chooseStep();
      int hmi = hes + m * (m - 1) / 2;
      int hpi = hes + pp1o2;
      for (int k = 1; k < m; k++, hmi++, hpi++)
        V[hmi] = isFree(k) ? V[FX] - (V[F] + V[hpi]) : 0.0;
      V[hmi] = offside ? V[FX] - 2.0 * V[F] : V[F] - 2.0 * V[FX];
    }
    for (i++; i <= m; i++)
    {
      if (!isFree(i))
        continue;
      IV[SAVEI] = i;
      V[DELTA] = x[i - 1];
      x[i - 1] += V[stp0 + i];
      *irt = 1;
      if (i == m)
      {
        chooseStep();
        x[m - 1] = offside ? V[XMSAVE] + 2.0 * del : V[XMSAVE] - del;
      }
      return;
    }
    IV[SAVEI] = 0;
    x[m - 1] = V[XMSAVE];

  nextFunctionRow:
    for (;;)
    {
      m++;
      IV[MODE] = m;
      if (m > p)
      {
        // A fixed last parameter leaves the saved values in the last row.
        if (!isFree(p))
          SetVector(p, &V[hes + pp1o2], 0.0);
        IV[FDH] = hes;
        goto restore;
      }
      if (isFree(m))
        break;
    }
    V[XMSAVE] = x[m - 1];
    if (!chooseStep())
    {
      IV[FDH] = -2;
      goto restore;
    }
    x[m - 1] = V[XMSAVE] + del;
    V[stp0 + m] = del;
    *irt = 1;
    return;
  }

restore:
  V[F] = V[FX];
  *irt = 3;
  if (kind >= 0)
  {
    IV[NFGCAL] = IV[SWITCH];
    CopyVector(p, g, &V[IV[W] + p]);
  }
}
