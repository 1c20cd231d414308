// Steps of the solver with simple bounds: the projected Newton step that
// adds a parameter to the active set when the step reaches its bound, and
// the bounded forms of the Levenberg-Marquardt and Hessian steps built on
// it.
#include "nlsq/solver/SolverKernels.h"
#include "nlsq/solver/SolverSubscripts.h"
#include "nlsq/solver/WeskoRegression.h"

#include <cmath>
#include <cstdlib>

using namespace WESKOlib;
using namespace WESKOlib::VIndex;

void WeskoRegression::BoundedNewtonStep(const double* b, const double* d, double* dst,
                                        int* ipiv, int* ipiv1, int* ipiv2, int* kb, double* l,
                                        int lv, int* ns, int p, int* p1, double* step,
                                        double* td, double* tg, double* realWork, double* w,
                                        double* x, const double* x0)
{
  double* V = realWork - 1;
  (void)lv;
  const double fudge = 1.0001;
  const double meps2 = 2.0 * MachineReal(3);
  // Bounds of variable j (from 1): lower b[2 (j - 1)], upper b[2 (j - 1) + 1].
  auto lower = [&](int j) { return b[2 * (j - 1)]; };
  auto upper = [&](int j) { return b[2 * (j - 1) + 1]; };
  double dstmax = fudge * (1.0 + V[PHMXFC]) * V[RADIUS];
  double dstmin = (1.0 + V[PHMNFC]) * V[RADIUS];
  double dst1 = 0.0, dst0, t, t1;
  int p0 = *p1;
  *ns = 0;
  for (int i = 0; i < p; i++)
  {
    ipiv1[i] = i + 1;
    ipiv2[i] = i + 1;
  }
  for (int i = 0; i < *p1; i++)
    w[i] = -step[i] * td[i];
  double alpha = std::fabs(V[STPPAR]);
  V[PREDUC] = 0.0;
  double gts = -V[GTSTEP];
  if (*kb < 0)
    SetVector(p, dst, 0.0);
  *kb = 1;

  for (;;)
  {
    // -w = D times the restricted Newton step from x + dst / D; find t so
    // that x - t w stays feasible.
    t = 1.0;
    int k = 0;
    for (int i = 1; i <= *p1; i++)
    {
      int j = ipiv[i - 1];
      double dx = w[i - 1] / d[j - 1];
      double xi = x[j - 1] - dx;
      double ti;
      if (xi < lower(j))
      {
        ti = (x[j - 1] - lower(j)) / dx;
        if (t > ti)
        {
          t = ti;
          k = -i;
        }
      }
      else if (xi > upper(j))
      {
        ti = (x[j - 1] - upper(j)) / dx;
        if (t > ti)
        {
          t = ti;
          k = i;
        }
      }
    }
    if (p > *p1)
      CopyVector(p - *p1, step + *p1, dst + *p1);
    AxPlusY(*p1, step, -t, w, dst);
    dst0 = dst1;
    dst1 = ScaledNorm(p, step);
    if (dst1 > dstmax)
    {
      // Oversize step.
      if (*p1 < p0)
      {
        if (dst0 < dstmin)
          *kb = 0;
        break;
      }
      k = 0;
    }
    V[DSTNRM] = dst1;
    CopyVector(*p1, dst, step);
    t1 = 1.0 - t;
    for (int i = 0; i < *p1; i++)
      tg[i] *= t1;
    if (alpha > 0.0)
      AxPlusY(*p1, tg, t * alpha, w, tg);
    V[PREDUC] += t * ((1.0 - 0.5 * t) * gts + 0.5 * alpha * t * DotProduct(*p1, w, w));
    if (k == 0)
      break;
    // The step reached a bound: move that variable behind the free ones.
    int p1m1 = *p1 - 1;
    int j = std::abs(k);
    if (j != *p1)
    {
      (*ns)++;
      ipiv2[*p1 - 1] = j;
      PermuteQRColumn(j, *p1, false, tg, l, w);
      ShiftIntegers(*p1, j, ipiv);
      ShiftIntegers(*p1, j, ipiv1);
      ShiftVector(*p1, j, tg);
      ShiftVector(*p1, j, dst);
    }
    if (k < 0)
      ipiv[*p1 - 1] = -ipiv[*p1 - 1];
    *p1 = p1m1;
    if (*p1 <= 0)
      break;
    SolveLower(*p1, w, l, tg);
    gts = DotProduct(*p1, w, w);
    SolveLowerTranspose(*p1, w, l, w);
  }

  // Unscale the step.
  for (int i = 0; i < p; i++)
  {
    int j = std::abs(ipiv[i]);
    step[j - 1] = dst[i] / d[j - 1];
  }
  // Nudge the step so it puts the variables that reached a bound onto it.
  if (*p1 < p0)
  {
    for (int i = *p1 + 1; i <= p0; i++)
    {
      int j = ipiv[i - 1];
      t = meps2;
      if (j <= 0)
      {
        t = -t;
        j = -j;
        ipiv[i - 1] = j;
      }
      t *= std::fmax(std::fabs(x[j - 1]), std::fabs(x0[j - 1]));
      step[j - 1] += t;
    }
  }
  AxPlusY(p, x, 1.0, step, x0);
  if (*ns > 0)
    PermuteVector(p0, ipiv1, td);
}

void WeskoRegression::HessianStepBounded(const double* b, const double* d, double* dihdi,
                                         const double* g, int* ipiv, int* ipiv1, int* ipiv2,
                                         int* ka, double* l, int lv, int p, int* p0, int pc,
                                         double* step, double* td, double* tg,
                                         double* realWork, double* w, double* x,
                                         const double* x0)
{
  double* V = realWork - 1;
  int p1 = pc, kinit, kb, ns, k, p10;
  double nred = 0.0, ds0 = 0.0, pred, rad;
  if (*ka >= 0)
  {
    nred = V[NREDUC];
    ds0 = V[DST0];
  }
  else
  {
    *p0 = 0;
    *ka = -1;
  }
  kinit = -1;
  if (*p0 == p1)
    kinit = *ka;
  CopyVector(p, x, x0);
  pred = 0.0;
  rad = V[RADIUS];
  kb = -1;
  V[DSTNRM] = 0.0;
  if (p1 <= 0)
  {
    nred = 0.0;
    ds0 = 0.0;
    SetVector(p, step, 0.0);
  }
  else
  {
    CopyVector(p, td, d);
    PermuteVector(p, ipiv, td);
    MultiplyDivideVector(p, tg, g, d, -1);
    PermuteVector(p, ipiv, tg);
    // Each pass frees no variable and fixes at least one, so at most p
    // passes are needed.
    for (int pass = 0; pass <= p; pass++)
    {
      k = kinit;
      kinit = -1;
      V[RADIUS] = rad - V[DSTNRM];
      HessianStep(td, tg, dihdi, &k, l, p1, step, realWork, w);
      *p0 = p1;
      if (*ka < 0)
      {
        nred = V[NREDUC];
        ds0 = V[DST0];
      }
      *ka = k;
      V[RADIUS] = rad;
      p10 = p1;
      BoundedNewtonStep(b, d, step + p, ipiv, ipiv1, ipiv2, &kb, l, lv, &ns, p, &p1, step, td,
                        tg, realWork, w, x, x0);
      if (ns > 0)
        PermuteSymmetric(p10, ipiv1, dihdi);
      pred += V[PREDUC];
      if (ns != 0)
        *p0 = 0;
      if (kb > 0)
        break;
    }
  }
  V[DST0] = ds0;
  V[NREDUC] = nred;
  V[PREDUC] = pred;
  V[GTSTEP] = DotProduct(p, g, step);
}

void WeskoRegression::MarquardtStepBounded(const double* b, const double* d, const double* g,
                                           int ierr, int* ipiv, int* ipiv1, int* ipiv2, int* ka,
                                           double* lmat, int lv, int p, int* p0, int pc,
                                           double* qtr, double* rmat, double* step, double* td,
                                           double* tg, double* realWork, double* w, double* wlm,
                                           double* x, const double* x0)
{
  double* V = realWork - 1;
  // step holds three vectors of p: the step, the scaled step so far, and a
  // working copy of Q'r.
  double* step2 = step + p;
  double* step3 = step + 2 * p;
  int p1 = pc, kinit, kb, ns, k, k0, p10, p11;
  double nred = 0.0, ds0 = 0.0, pred, rad;
  if (*ka >= 0)
  {
    nred = V[NREDUC];
    ds0 = V[DST0];
  }
  else
  {
    *p0 = 0;
    *ka = -1;
  }
  kinit = -1;
  if (*p0 == p1)
    kinit = *ka;
  CopyVector(p, x, x0);
  CopyVector(p, td, d);
  CopyVector(p, step3, qtr);
  PermuteVector(p, ipiv, td);
  pred = 0.0;
  rad = V[RADIUS];
  kb = -1;
  V[DSTNRM] = 0.0;
  if (p1 <= 0)
  {
    nred = 0.0;
    ds0 = 0.0;
    SetVector(p, step, 0.0);
  }
  else
  {
    MultiplyDivideVector(p, tg, g, d, -1);
    PermuteVector(p, ipiv, tg);
    p10 = p1;
    for (int pass = 0; pass <= p; pass++)
    {
      k = kinit;
      kinit = -1;
      V[RADIUS] = rad - V[DSTNRM];
      MultiplyDivideVector(p1, tg, tg, td, 1);
      for (int i = 0; i < p1; i++)
        ipiv1[i] = i + 1;
      k0 = k > 0 ? k : 0;
      MarquardtStep(td, tg, ierr, ipiv1, &k, p1, step3, rmat, step, realWork, wlm);
      MultiplyDivideVector(p1, tg, tg, td, -1);
      *p0 = p1;
      if (*ka < 0)
      {
        nred = V[NREDUC];
        ds0 = V[DST0];
      }
      *ka = k;
      V[RADIUS] = rad;
      // The factor of the Gauss-Newton model in the scaled variables.
      if (k <= k0)
        DiagonalScaleLower(p1, lmat, td, rmat, -1);
      else
        DiagonalScaleLower(p1, lmat, td, wlm + p1 + 4, -1);
      BoundedNewtonStep(b, d, step2, ipiv, ipiv1, ipiv2, &kb, lmat, lv, &ns, p, &p1, step, td,
                        tg, realWork, w, x, x0);
      pred += V[PREDUC];
      if (ns != 0)
      {
        *p0 = 0;
        // Keep R and Q'r in step with the new order.
        p11 = p1 + 1;
        int lsum = p10 + p11;
        for (int kk = p11; kk <= p10; kk++)
        {
          int j = lsum - kk;
          int i = ipiv2[j - 1];
          if (i < j)
            PermuteQRColumn(i, j, true, qtr, rmat, w);
        }
      }
      if (kb > 0)
        break;
      // Local copy of Q'r for the remaining free variables.
      MultiplyDivideVector(p10, w, step2, td, -1);
      LowerTransposeTimes(p10, w, lmat, w);
      AxPlusY(p10, step3, 1.0, w, qtr);
    }
  }
  V[DST0] = ds0;
  V[NREDUC] = nred;
  V[PREDUC] = pred;
  V[GTSTEP] = DotProduct(p, g, step);
}
