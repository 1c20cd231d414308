// The trust-region step for a general symmetric Hessian (the augmented
// model), by the More-Hebden iteration with Gerschgorin bounds and the
// treatment of the nearly singular (hard) case.
#include "nlsq/solver/SolverKernels.h"
#include "nlsq/solver/SolverSubscripts.h"
#include "nlsq/solver/WeskoRegression.h"

#include <algorithm>
#include <cmath>

using namespace WESKOlib;
using namespace WESKOlib::VIndex;

// Finds alpha >= 0 so that (dihdi + alpha I) q = dig has |q| close to RADIUS, then returns step =
// -D^-1 q. Alpha is kept between lk and uk, which each trial factorization tightens. A negative ka
// means a new matrix; with ka >= 0 the call resumes from l, w, STPPAR and RAD0 of the previous
// call, so the caller must leave these and dihdi untouched or reset ka, as GeneralIteration does
// through KAGQT.
void WeskoRegression::HessianStep(const double* d, const double* dig, double* dihdi, int* ka,
                                  double* l, int p, double* step, double* realWork, double* w)
{
  double* V = realWork - 1;
  // The layout ends at index 4p + 7, exactly what GeneralIteration reserves at IV[W]. For p = 3
  // the scalars fill 4 to 10, the diagonal 11 to 13, q 14 to 16 and xs 17 to 19.
  double* W = w - 1;
  const double big = MachineReal(6);
  const double epsfac = 50.0, kappa = 2.0, p001 = 1e-3;
  const double dgxfac = epsfac * MachineReal(3);
  // Work layout (1-based): scratch 1..p, largest |entry|, Gerschgorin
  // bounds, lk, 1/phi'(0), uk, last norm, diagonal, -D step, scratch x.
  const int dggdmx = p + 1, emax = dggdmx + 1, emin = emax + 1, lk0 = emin + 1,
            phipin = lk0 + 1, uk0 = phipin + 1, dstsav = uk0 + 1, diag0 = dstsav,
            diag = diag0 + 1, q0 = diag0 + p, q = q0 + 1, xs = q + p;
  double rad = V[RADIUS];
  double radsq = rad * rad;
  double phimax = V[PHMXFC] * rad;
  double phimin = V[PHMNFC] * rad;
  double psifac = big;
  double t1 = 2.0 * V[EPSLON] /
              (3.0 * (4.0 * (V[PHMNFC] + 1.0) * (kappa + 1.0) + kappa + 2.0) * rad);
  if (t1 < big * std::fmin(rad, 1.0))
    psifac = t1 / rad;
  double oldphi = 0.0, eps = V[EPSLON];
  int irc = 0;
  bool restrt = false;
  int kalim = *ka + 50;
  bool haveStep = false;
  double alphak = 0.0, dst = 0.0, gtsta = 0.0, lk = 0.0, uk = 0.0, phi = 0.0, t, t2, delta,
         twopsi, sw, root, si;
  int k, kamin = 0;

  if (*ka >= 0)
    goto restart;
  // Fresh start.
  k = 0;
  uk = -1.0;
  *ka = 0;
  kalim = 50;
  V[DGNORM] = ScaledNorm(p, dig);
  V[NREDUC] = 0.0;
  V[DST0] = 0.0;
  kamin = 3;
  if (V[DGNORM] == 0.0)
    kamin = 0;
  {
    int j = 0;
    for (int i = 1; i <= p; i++)
    {
      j += i;
      // Trial shifts overwrite the diagonal of dihdi, so this copy is what every shift starts from
      // and what is put back at the end.
      W[diag0 + i] = dihdi[j - 1];
    }
    t1 = 0.0;
    j = p * (p + 1) / 2;
    for (int i = 0; i < j; i++)
    {
      t = std::fabs(dihdi[i]);
      if (t1 < t)
        t1 = t;
    }
    W[dggdmx] = t1;
  }

tryAlphaZero:
  irc = Cholesky(1, p, l, dihdi);
  if (irc != 0)
  {
    // Indefinite H: underestimate the smallest eigenvalue for a lower bound.
    int j = irc * (irc + 1) / 2;
    t = l[j - 1];
    l[j - 1] = 1.0;
    for (int i = 1; i <= irc; i++)
      W[i] = 0.0;
    W[irc] = 1.0;
    SolveLowerTranspose(irc, w, l, w);
    t1 = ScaledNorm(irc, w);
    // The vector w just solved for gives w'Hw = t, the failed pivot, so the smallest eigenvalue is
    // at most t / |w|^2 and alpha must be at least -t / |w|^2.
    lk = -t / t1 / t1;
    // A value at or below zero in DST0 marks H as not positive definite; a positive one is the
    // length of the Newton step.
    V[DST0] = -lk;
    if (restrt)
      goto safeguard;
    goto gerschgorin;
  }
positiveDefinite:
  // Positive definite H: the unmodified Newton step.
  lk = 0.0;
  t = SmallestSingularValue(p, l, &W[q], &W[q]);
  // The Newton step can be as long as DGNORM / t^2, so it is not formed when that could overflow.
  if (t < 1.0 && V[DGNORM] >= t * t * big)
    goto gerschgorin;
  SolveLower(p, &W[q], l, dig);
  gtsta = DotProduct(p, &W[q], &W[q]);
  V[NREDUC] = 0.5 * gtsta;
  SolveLowerTranspose(p, &W[q], l, &W[q]);
  dst = ScaledNorm(p, &W[q]);
  haveStep = true;
  V[DST0] = dst;
  phi = dst - rad;
  if (phi <= phimax)
    goto newtonAccepted;
  if (restrt)
    goto safeguard;

gerschgorin:
  // Gerschgorin estimates of the smallest and largest eigenvalues.
  k = 0;
  for (int i = 1; i <= p; i++)
  {
    double wi = 0.0;
    for (int j = 1; j < i; j++)
    {
      k++;
      t = std::fabs(dihdi[k - 1]);
      wi += t;
      W[j] += t;
    }
    W[i] = wi;
    k++;
  }
  {
    int kk = 1;
    t1 = W[diag] - W[1];
    for (int i = 2; i <= p; i++)
    {
      t = W[diag0 + i] - W[i];
      if (t < t1)
      {
        t1 = t;
        kk = i;
      }
    }
    double sk = W[kk];
    double akk = W[diag0 + kk];
    // k1 runs along row kk to the diagonal, then down column kk of the packed triangle. For kk =
    // 2, p = 3 it starts at 2, element (2,1), then moves over 3 to 5, element (3,2).
    int k1 = kk * (kk - 1) / 2 + 1;
    int inc = 1;
    t = 0.0;
    for (int i = 1; i <= p; i++)
    {
      if (i != kk)
      {
        double aki = std::fabs(dihdi[k1 - 1]);
        double si2 = W[i];
        t1 = 0.5 * (akk - W[diag0 + i] + si2 - aki);
        t1 = t1 + std::sqrt(t1 * t1 + sk * aki);
        if (t < t1)
          t = t1;
        if (i < kk)
        {
          k1 += inc;
          continue;
        }
      }
      inc = i;
      k1 += inc;
    }
    W[emin] = akk - t;
    // The step is no longer than DGNORM / (emin + alpha), which bounds alpha from above. With
    // DGNORM = 6, rad = 2 and emin = 1, uk is 2.
    uk = V[DGNORM] / rad - W[emin];
    if (V[DGNORM] == 0.0)
      uk = uk + p001 + p001 * uk;
    if (uk <= 0.0)
      uk = p001;

    kk = 1;
    t1 = W[diag] + W[1];
    for (int i = 2; i <= p; i++)
    {
      t = W[diag0 + i] + W[i];
      if (t > t1)
      {
        t1 = t;
        kk = i;
      }
    }
    sk = W[kk];
    akk = W[diag0 + kk];
    k1 = kk * (kk - 1) / 2 + 1;
    inc = 1;
    t = 0.0;
    for (int i = 1; i <= p; i++)
    {
      if (i != kk)
      {
        double aki = std::fabs(dihdi[k1 - 1]);
        double si2 = W[i];
        t1 = 0.5 * (W[diag0 + i] + si2 - aki - akk);
        t1 = t1 + std::sqrt(t1 * t1 + sk * aki);
        if (t < t1)
          t = t1;
        if (i < kk)
        {
          k1 += inc;
          continue;
        }
      }
      inc = i;
      k1 += inc;
    }
    W[emax] = akk + t;
    lk = std::fmax(lk, V[DGNORM] / rad - W[emax]);
  }
  // STPPAR is negative after a hard case, hence the absolute value. The guess scales inversely
  // with the radius: 0.3 at radius 2 becomes 0.6 at radius 1.
  alphak = std::fabs(V[STPPAR]) * V[RAD0] / rad;
  alphak = std::fmin(uk, std::fmax(alphak, lk));
  if (irc != 0)
    goto safeguard;
  // Lower bound for positive definite H.
  SolveLower(p, w, l, &W[q]);
  t = ScaledNorm(p, w);
  W[phipin] = rad / t / t;
  lk = std::fmax(lk, phi * W[phipin]);

safeguard:
  // Every pass counts; past this many the current step is taken, so no
  // path of the search can loop without end.
  (*ka)++;
  if (*ka > std::max(2 * kalim + 100, 1000))
    goto takeCurrent;
  // A trial outside the bracket is replaced by the geometric mean of lk and uk, but by no less
  // than uk / 1000: lk = 1, uk = 4 gives 2, while lk = 0 gives 0.004.
  if (-V[DST0] >= alphak || alphak < lk || alphak >= uk)
    alphak = uk * std::fmax(p001, std::sqrt(lk / uk));
  if (alphak <= 0.0)
    alphak = 0.5 * uk;
  if (alphak <= 0.0)
    alphak = uk;
  {
    int kk = 0;
    for (int i = 1; i <= p; i++)
    {
      kk += i;
      // Adding to the saved diagonal keeps shifts from accumulating over passes.
      dihdi[kk - 1] = W[diag0 + i] + alphak;
    }
  }
  irc = Cholesky(1, p, l, dihdi);
  if (irc != 0)
  {
    // Still indefinite: overestimate the smallest eigenvalue for lk.
    int j = irc * (irc + 1) / 2;
    t = l[j - 1];
    l[j - 1] = 1.0;
    for (int i = 1; i <= irc; i++)
      W[i] = 0.0;
    W[irc] = 1.0;
    SolveLowerTranspose(irc, w, l, w);
    t1 = ScaledNorm(irc, w);
    lk = alphak - t / t1 / t1;
    V[DST0] = -lk;
    if (uk < lk)
      uk = lk;
    if (alphak < lk)
      goto safeguard;
    // Exact Gerschgorin bounds: nudge lk and uk apart.
    t = p001 * alphak;
    if (t <= 0.0)
      t = p001;
    lk = alphak + t;
    if (uk <= lk)
      uk = lk + t;
    goto safeguard;
  }
  // H + alpha I is positive definite: q = -D step, then test its norm.
  SolveLower(p, &W[q], l, dig);
  gtsta = DotProduct(p, &W[q], &W[q]);
  SolveLowerTranspose(p, &W[q], l, &W[q]);
  dst = ScaledNorm(p, &W[q]);
  haveStep = true;
  phi = dst - rad;
  if (phi <= phimax && phi >= phimin)
    goto stepFound;
  // An unchanged phi means that further passes no longer alter the step length, so the current
  // step is taken.
  if (phi == oldphi)
    goto stepFound;
  oldphi = phi;
  if (phi < 0.0)
    goto hardCaseCheck;

updateBounds:
  if (*ka >= kalim)
    goto stepFound;
  if (phi < 0.0)
    uk = std::fmin(uk, alphak);
  // With a zero gradient q is zero too, and the update below would divide by zero.
  if (kamin == 0)
    goto safeguard;
  SolveLower(p, w, l, &W[q]);
  t1 = ScaledNorm(p, w);
  // Newton's update for 1/|q| = 1/rad. In one dimension with H = 1, dig = 6, rad = 2 and alpha =
  // 1: q = 3, phi = 1, t1^2 = 4.5, so alpha grows by 1 to 2 and |q| = 6/3 = 2 exactly.
  alphak = alphak + (phi / t1) * (dst / t1) * (dst / rad);
  lk = std::fmax(lk, alphak);
  alphak = lk;
  goto safeguard;

newtonAccepted:
  alphak = 0.0;
stepFound:
  for (int i = 1; i <= p; i++)
    step[i - 1] = -W[q0 + i] / d[i - 1];
  V[GTSTEP] = -gtsta;
  // Equals -g's - s'Hs/2 without another product with H. For H = 1, dig = 6, alpha = 2: dst = 2,
  // gtsta = 12, giving (8 + 12)/2 = 10 = 12 - 2.
  V[PREDUC] = 0.5 * (std::fabs(alphak) * dst * dst + gtsta);
  goto saveForRestart;

restart:
  if (!(V[DST0] <= 0.0 || V[DST0] - rad > phimax))
  {
    // The Newton step fits the new radius: return it.
    restrt = true;
    (*ka)++;
    int kk = 0;
    for (int i = 1; i <= p; i++)
    {
      kk += i;
      dihdi[kk - 1] = W[diag0 + i];
    }
    uk = -1.0;
    goto tryAlphaZero;
  }
  kamin = *ka + 3;
  if (V[DGNORM] == 0.0)
    kamin = 0;
  // No shift has been tried while ka is 0, so l still holds the factor of H itself.
  if (*ka == 0)
    goto positiveDefinite;
  dst = W[dstsav];
  alphak = std::fabs(V[STPPAR]);
  phi = dst - rad;
  t = V[DGNORM] / rad;
  uk = t - W[emin];
  if (V[DGNORM] == 0.0)
    uk = uk + p001 + p001 * uk;
  if (uk <= 0.0)
    uk = p001;
  // A smaller radius needs a larger alpha, so the old lk still holds but the old uk does not; for
  // a larger radius it is the reverse.
  if (rad <= V[RAD0])
  {
    lk = 0.0;
    if (alphak > 0.0)
      lk = W[lk0];
    lk = std::fmax(lk, t - W[emax]);
    if (V[DST0] > 0.0)
      lk = std::fmax(lk, (V[DST0] - rad) * W[phipin]);
  }
  else
  {
    if (alphak > 0.0)
      uk = std::fmin(uk, W[uk0]);
    lk = std::fmax(0.0, std::fmax(-V[DST0], t - W[emax]));
    if (V[DST0] > 0.0)
      lk = std::fmax(lk, (V[DST0] - rad) * W[phipin]);
  }
  goto updateBounds;

hardCaseCheck:
  // Delta is how far alpha lies above the known lower bound for it; a tiny value points to the
  // hard case.
  delta = alphak + std::fmin(0.0, V[DST0]);
  twopsi = alphak * dst * dst + gtsta;
  if (*ka < kamin)
  {
    if (psifac >= big)
      goto smallDeltaTest;
    if (delta >= psifac * twopsi)
      goto smallDeltaTest;
  }
  {
    // One step of inverse iteration for the eigenvector of the smallest
    // eigenvalue, started from the singular-value estimate.
    t = SmallestSingularValue(p, l, &W[xs], w);
    for (int i = 1; i <= p; i++)
      W[i] *= t;
    SolveLowerTranspose(p, w, l, w);
    t2 = 1.0 / ScaledNorm(p, w);
    for (int i = 1; i <= p; i++)
      W[i] *= t2;
    t = t2 * t;
    sw = DotProduct(p, &W[q], w);
    t1 = (rad + dst) * (rad - dst);
    root = std::sqrt(sw * sw + t1);
    if (sw < 0.0)
      root = -root;
    // Solves |q + si w| = rad for the root of smaller magnitude, without cancellation because root
    // has the sign of sw. For dst = 3, rad = 5, sw = 0: t1 = 16 and si = 4, as 9 + 16 = 25.
    si = t1 / (sw + root);
    if ((t2 * si) * (t2 * si) <= eps * (dst * dst + alphak * radsq))
    {
      // The hard case: add a multiple of the eigenvector to reach the radius.
      alphak = -alphak;
      V[PREDUC] = 0.5 * twopsi;
      t1 = 0.0;
      t = si * (alphak * sw - 0.5 * si * (alphak + t * DotProduct(p, &W[xs], w)));
      // If the extra gain is negligible, t1 stays zero and the step is plain -q, shorter than the
      // radius.
      if (t >= eps * twopsi / 6.0)
      {
        V[PREDUC] = V[PREDUC] + t;
        dst = rad;
        t1 = -si;
      }
      for (int i = 1; i <= p; i++)
      {
        W[q0 + i] = t1 * W[i] - W[q0 + i];
        step[i - 1] = W[q0 + i] / d[i - 1];
      }
      V[GTSTEP] = DotProduct(p, dig, &W[q]);
      goto saveForRestart;
    }
    if (V[DST0] <= 0.0)
      V[DST0] = std::fmin(V[DST0], t2 * t2 - alphak);
    lk = std::fmax(lk, -V[DST0]);
  }
smallDeltaTest:
  // Once delta is down at rounding level relative to the largest entry of the matrix, alpha cannot
  // be refined further and the step is accepted.
  if (delta > dgxfac * W[dggdmx])
    goto updateBounds;
  goto stepFound;

takeCurrent:
  if (haveStep)
    goto stepFound;
  // No positive definite factor was found: return no step at all, which
  // the iteration treats as a failed step.
  alphak = 0.0;
  dst = 0.0;
  // The zero DSTNRM makes GeneralIteration go to the assessment without evaluating a trial point.
  SetVector(p, step, 0.0);
  V[GTSTEP] = 0.0;
  V[PREDUC] = 0.0;

saveForRestart:
  V[DSTNRM] = dst;
  V[STPPAR] = alphak;
  W[lk0] = lk;
  W[uk0] = uk;
  V[RAD0] = rad;
  W[dstsav] = dst;
  {
    int j = 0;
    for (int i = 1; i <= p; i++)
    {
      j += i;
      // Off-diagonal entries were never changed, so this makes dihdi the unshifted matrix again
      // for a resumed call.
      dihdi[j - 1] = W[diag0 + i];
    }
  }
}
