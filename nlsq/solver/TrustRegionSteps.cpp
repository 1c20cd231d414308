// Trust-region steps of the two models and the QR factor of the Jacobian:
// the Levenberg-Marquardt step of the Gauss-Newton model, the step for a
// general symmetric Hessian (augmented model), the singular-value estimates
// and the Householder updates of the factor.
#include "nlsq/solver/SolverKernels.h"
#include "nlsq/solver/SolverSubscripts.h"
#include "nlsq/solver/WeskoRegression.h"

#include <cmath>

using namespace WESKOlib;
using namespace WESKOlib::VIndex;

namespace
{
// Pseudo-random right-hand sides of the condition estimates: magnitudes in
// (0.5, 1) from ix := 3432 ix mod 9973, starting from ix = 2.
double NextRandomMagnitude(int* ix)
{
  *ix = (3432 * *ix) % 9973;
  // From the starting state 2 the first value is 6864, which gives 0.5 (1 + 6864/9973) = 0.844. As
  // 9973 is prime, the state cannot fall to 0.
  return 0.5 * (1.0 + static_cast<double>(*ix) / 9973.0);
}
} // namespace

// L is packed by rows, row j starting at offset (j-1) j / 2. The result is the norm of L' times a
// unit vector, hence a lower bound of the largest singular value. x and y are scratch of length p.
double WeskoRegression::LargestSingularValue(int p, const double* l, double* x, double* y)
{
  int ix = 2;
  int j0 = p * (p - 1) / 2;
  double b = NextRandomMagnitude(&ix);
  x[p - 1] = b * l[j0 + p - 1];
  for (int i = 0; i < p - 1; i++)
    x[i] = b * l[j0 + i];
  // x = L' b with signs chosen to make x large.
  for (int j = p - 1; j >= 1; j--)
  {
    b = NextRandomMagnitude(&ix);
    int jrow = (j - 1) * j / 2; // row j (from 1) starts here
    double splus = 0.0, sminus = 0.0;
    for (int i = 0; i < j; i++)
    {
      double blji = b * l[jrow + i];
      splus += std::fabs(blji + x[i]);
      sminus += std::fabs(blji - x[i]);
    }
    if (sminus > splus)
      b = -b;
    x[j - 1] = 0.0;
    AxPlusY(j, x, b, l + jrow, x);
  }
  double t = ScaledNorm(p, x);
  if (t <= 0.0)
    return 0.0;
  t = 1.0 / t;
  for (int i = 0; i < p; i++)
    x[i] *= t;
  // y = L x; the estimate is |L' y| for the normalised y.
  for (int j = p; j >= 1; j--)
    y[j - 1] = DotProduct(j, l + (j - 1) * j / 2, x);
  t = 1.0 / ScaledNorm(p, y);
  int ji = 0;
  for (int i = 1; i <= p; i++)
  {
    double yi = t * y[i - 1];
    x[i - 1] = 0.0;
    AxPlusY(i, x, yi, l + ji, x);
    ji += i;
  }
  return ScaledNorm(p, x);
}

// The result is 1 / |y| with L y = x and |x| = 1, an upper bound of the smallest singular value. A
// zero on the diagonal returns 0 at once, because both triangular solves divide by these entries.
double WeskoRegression::SmallestSingularValue(int p, const double* l, double* x, double* y)
{
  int ix = 2;
  int j0 = p * (p - 1) / 2;
  int jj = j0 + p;
  if (l[jj - 1] == 0.0)
    return 0.0;
  double b = NextRandomMagnitude(&ix);
  double xplus = b / l[jj - 1];
  x[p - 1] = xplus;
  int ii = 0;
  for (int i = 1; i < p; i++)
  {
    ii += i;
    if (l[ii - 1] == 0.0)
      return 0.0;
    x[i - 1] = xplus * l[j0 + i - 1];
  }
  // Solve L' x = b, signs of b chosen to make x large.
  for (int j = p - 1; j >= 1; j--)
  {
    b = NextRandomMagnitude(&ix);
    xplus = b - x[j - 1];
    double xminus = -b - x[j - 1];
    double splus = std::fabs(xplus);
    double sminus = std::fabs(xminus);
    int jrow = (j - 1) * j / 2;
    double ljj = l[jrow + j - 1];
    xplus /= ljj;
    xminus /= ljj;
    for (int i = 0; i < j - 1; i++)
    {
      splus += std::fabs(x[i] + l[jrow + i] * xplus);
      sminus += std::fabs(x[i] + l[jrow + i] * xminus);
    }
    if (sminus > splus)
      xplus = xminus;
    x[j - 1] = xplus;
    if (j > 1)
      AxPlusY(j - 1, x, xplus, l + jrow, x);
  }
  double t = 1.0 / ScaledNorm(p, x);
  for (int i = 0; i < p; i++)
    x[i] *= t;
  // Solve L y = x; the estimate is 1 / |y|.
  for (int j = 1; j <= p; j++)
  {
    int jrow = (j - 1) * j / 2;
    double s = j > 1 ? DotProduct(j - 1, l + jrow, y) : 0.0;
    y[j - 1] = (x[j - 1] - s) / l[jrow + j - 1];
  }
  return 1.0 / ScaledNorm(p, y);
}

// Applies Q' to r one reflection at a time as r - (u'r) u, so the vectors must already be scaled
// for I - uu'. A nonzero ierr of either sign limits the work to |ierr| - 1 reflections: 4 and -4
// both give 3.
void WeskoRegression::ApplyHouseholder(int nn, int n, int p, const double* j, double* r,
                                       int ierr)
{
  int k = ierr != 0 ? (ierr < 0 ? -ierr : ierr) - 1 : p;
  for (int l = 0; l < k; l++)
  {
    int nl1 = n - l;
    if (nl1 <= 0)
      break; // fewer rows than reflections: the rest act on nothing
    const double* u = j + l * nn + l;
    AxPlusY(nl1, r + l, -DotProduct(nl1, u, r + l), u, r + l);
  }
}

// Brings n further rows into a packed R, and into qtr when qtrset is true, so a factor can be
// built block by block. W and y are overwritten. R must be zero before the first block, since a
// zero diagonal entry means that this row of R is still empty.
void WeskoRegression::AddRowsToQR(int n, int nn, int p, double* qtr, bool qtrset, double* rmat,
                                  double* w, double* y)
{
  double tiny = MachineReal(1);
  const double big = MachineReal(6);
  if (tiny * big < 1.0)
    tiny = 1.0 / big;
  const double bigrt = MachineReal(5);
  const double tinyrt = MachineReal(2);
  // W(k, i) with rows counted from k0 (0-based) in column i.
  auto W = [&](int row, int col) -> double& { return w[col * nn + row]; };
  int k = 0;
  int nk = n;
  int ii = 0;
  for (int i = 1; i <= p; i++)
  {
    ii += i;
    int ip1 = i + 1;
    // Packed position of the entry right of the diagonal in row i; adding j moves one column on.
    // For i = 2 it is 5, then 8 for column 4.
    int ij = ii + i;
    double* wki = &W(k, i - 1);
    double t = nk <= 1 ? std::fabs(*wki) : ScaledNorm(nk, wki);
    if (t < tiny)
      continue;
    double ri = rmat[ii - 1];
    if (ri == 0.0)
    {
      // R has no entry yet in this column: start it from the new rows.
      if (nk <= 1)
      {
        int idx = ii;
        for (int j = i; j <= p; j++)
        {
          rmat[idx - 1] = W(k, j - 1);
          idx += j;
        }
        if (qtrset)
          qtr[i - 1] = y[k];
        *wki = 0.0;
        return;
      }
      double wi = *wki;
      double s;
      // The product t * wi is formed only in the middle range; outside it the root is split so
      // that nothing overflows or underflows. t takes the sign of wi to prevent cancellation: a
      // column (3, 4) has t = 5, becomes (8, 4) / sqrt(40) and puts -5 on the diagonal of R.
      if (t > tinyrt && t < bigrt)
      {
        if (wi < 0.0)
          t = -t;
        wi += t;
        s = std::sqrt(t * wi);
      }
      else
      {
        s = std::sqrt(t);
        if (wi >= 0.0)
        {
          wi += t;
          s *= std::sqrt(wi);
        }
        else
        {
          t = -t;
          wi += t;
          s *= std::sqrt(-wi);
        }
      }
      *wki = wi;
      ScaleVector(nk, wki, 1.0 / s, wki);
      rmat[ii - 1] = -t;
      if (qtrset)
      {
        AxPlusY(nk, y + k, -DotProduct(nk, y + k, wki), wki, y + k);
        qtr[i - 1] = y[k];
      }
      if (ip1 > p)
        return;
      for (int j = ip1; j <= p; j++)
      {
        double* wkj = &W(k, j - 1);
        AxPlusY(nk, wkj, -DotProduct(nk, wkj, wki), wki, wkj);
        rmat[ij - 1] = *wkj;
        ij += j;
      }
      if (nk <= 1)
        return;
      k++;
      nk--;
      continue;
    }
    // The diagonal entry joins the new column in the norm, scaled by the larger of the two so that
    // no large square is formed. ri = 3 and t = 4 give length 5, a new diagonal of -5, ri = 8 and
    // s = -1.6.
    double ari = std::fabs(ri);
    if (ari > t)
      t = ari * std::sqrt(1.0 + (t / ari) * (t / ari));
    else
      t = t * std::sqrt(1.0 + (ari / t) * (ari / t));
    if (ri < 0.0)
      t = -t;
    ri += t;
    rmat[ii - 1] = -t;
    double s = -ri / t;
    if (nk > 1)
    {
      ScaleVector(nk, wki, 1.0 / ri, wki);
      double tq = 0.0;
      if (qtrset)
      {
        double qri = qtr[i - 1];
        tq = s * (qri + DotProduct(nk, y + k, wki));
        qtr[i - 1] = qri + tq;
      }
      if (ip1 > p)
        return;
      if (qtrset)
        AxPlusY(nk, y + k, tq, wki, y + k);
      for (int j = ip1; j <= p; j++)
      {
        double* wkj = &W(k, j - 1);
        double rij = rmat[ij - 1];
        double tt = s * (rij + DotProduct(nk, wkj, wki));
        AxPlusY(nk, wkj, tt, wki, wkj);
        rmat[ij - 1] = rij + tt;
        ij += j;
      }
      continue;
    }
    // A single new row.
    double wi = *wki / ri;
    *wki = wi;
    double tq = 0.0;
    if (qtrset)
    {
      double qri = qtr[i - 1];
      tq = s * (qri + y[k] * wi);
      qtr[i - 1] = qri + tq;
    }
    if (ip1 > p)
      return;
    if (qtrset)
      y[k] = tq * wi + y[k];
    for (int j = ip1; j <= p; j++)
    {
      double rij = rmat[ij - 1];
      double tt = s * (rij + W(k, j - 1) * wi);
      W(k, j - 1) += tt * wi;
      rmat[ij - 1] = rij + tt;
      ij += j;
    }
  }
}

// Moves column k, counted from 1, behind the last one, shifts the later columns left and restores
// the triangle with two-row reflections. Nothing happens for k at or beyond p. w needs p entries
// and holds the moved column meanwhile.
void WeskoRegression::PermuteQRColumn(int k, int p, bool havqtr, double* qtr, double* r,
                                      double* w)
{
  if (k >= p)
    return;
  int km1 = k - 1;
  int k1 = k * km1 / 2;
  CopyVector(k, w, r + k1);
  double wj = w[k - 1];
  int pm1 = p - 1;
  int j1 = k1 + km1;
  for (int j = k; j <= pm1; j++)
  {
    int jm1 = j - 1;
    int jp1 = j + 1;
    if (jm1 > 0)
      CopyVector(jm1, r + k1, r + j1 + 1);
    j1 += jp1;
    k1 += j;
    double a = r[j1 - 1];
    double b = r[j1];
    double x, y, z;
    if (b == 0.0)
    {
      r[k1 - 1] = a;
      x = 0.0;
      z = 0.0;
    }
    else
    {
      r[k1 - 1] = HouseholderPair(a, b, &x, &y, &z);
      if (j != pm1)
      {
        int i1 = j1;
        for (int i = jp1; i <= pm1; i++)
        {
          i1 += i;
          ApplyHouseholderPair(1, r + i1 - 1, r + i1, x, y, z);
        }
      }
      if (havqtr)
        ApplyHouseholderPair(1, qtr + j - 1, qtr + j, x, y, z);
    }
    double t = x * wj;
    w[j - 1] = wj + t;
    wj = t * z;
  }
  w[p - 1] = wj;
  CopyVector(p, r + k1, w);
}

// Looks for the alpha at which |D step| falls within a band around the radius, keeping alpha
// between the bounds lk and uk. A negative ka starts afresh, 0 skips only the NREDUC setup, and a
// positive ka reuses the bounds and factor left in w for a new radius, so w must stay unchanged
// between such calls.
void WeskoRegression::MarquardtStep(const double* d, const double* g, int ierr,
                                    const int* ipivot, int* ka, int p, const double* qtr,
                                    const double* r, double* step, double* realWork, double* w)
{
  double* V = realWork - 1;
  // Work layout (1-based in w): fast-Givens scales 1..p, then lk, 1/phi'(0),
  // uk and the returned norm, a copy of R and a copy of Q'r.
  double* W = w - 1;
  const int lk0 = p + 1, phipin = lk0 + 1, uk0 = phipin + 1, dstsav = uk0 + 1;
  // For p = 3 the four scalars are at 4 to 7, R at 8 to 13 and Q'r at 14 to 16. Q'r must follow R
  // directly, because the rotations below run past the end of a row of R into it as column p + 1.
  const int rmat0 = dstsav, rmat = rmat0 + 1;
  const int pp1o2 = p * (p + 1) / 2;
  const int res0 = pp1o2 + rmat0, res = res0 + 1;
  const double dfac = 256.0, ttol = 2.5, dtol = 1.0 / dfac, dfacsq = dfac * dfac;
  const double big = MachineReal(6);
  double rad = V[RADIUS];
  double psifac = 0.0;
  if (rad > 0.0)
    psifac = V[EPSLON] / ((8.0 * (V[PHMNFC] + 1.0) + 3.0) * rad * rad);
  double phimax = V[PHMXFC] * rad;
  double phimin = V[PHMNFC] * rad;
  double oldphi = 0.0, lk = 0.0, uk = 0.0, alphak = 0.0, dst = 0.0, phi = 0.0, t;
  int kalim = *ka + 12;

  if (*ka == 0)
    goto gaussNewton;
  if (*ka > 0)
    goto restart;
  // Fresh start.
  *ka = 0;
  kalim = 12;
  {
    int k = ierr != 0 ? (ierr < 0 ? -ierr : ierr) - 1 : p;
    V[NREDUC] = 0.5 * DotProduct(k, qtr, qtr);
  }

gaussNewton:
  // A negative length records that no Gauss-Newton step is available; the restart tests for it.
  V[DST0] = -1.0;
  if (ierr != 0)
    goto upperBound;
  t = SmallestSingularValue(p, r, step, &W[res]);
  if (t < 1.0 && ScaledNorm(p, qtr) >= big * t)
    goto upperBound;
  SolveLowerTranspose(p, w, r, qtr);
  for (int i = 0; i < p; i++)
    step[i] = d[ipivot[i] - 1] * W[i + 1];
  dst = ScaledNorm(p, step);
  V[DST0] = dst;
  phi = dst - rad;
  if (phi <= phimax)
    goto acceptGaussNewton;
  if (*ka > 0)
    goto loopTop;
  // The Gauss-Newton step is too long: lower bound from it.
  for (int i = 0; i < p; i++)
    step[i] = d[ipivot[i] - 1] * (step[i] / dst);
  SolveLower(p, step, r, step);
  t = 1.0 / ScaledNorm(p, step);
  W[phipin] = (t / rad) * t;
  lk = phi * W[phipin];

upperBound:
  for (int i = 0; i < p; i++)
    W[i + 1] = g[i] / d[i];
  V[DGNORM] = ScaledNorm(p, w);
  uk = V[DGNORM] / rad;
  if (uk <= 0.0)
    goto zeroStep;
  // The previous alpha is rescaled by the change of radius: 0.2 at radius 2 becomes 0.4 at radius
  // 1.
  alphak = std::fabs(V[STPPAR]) * V[RAD0] / rad;
  alphak = std::fmin(uk, std::fmax(alphak, lk));

loopTop:
  (*ka)++;
  CopyVector(pp1o2, &W[rmat], r);
  CopyVector(p, &W[res], qtr);
  // An alpha outside the interval is replaced by the geometric mean of the bounds, but at least uk
  // / 1000: lk = 0.01 and uk = 4 give 0.2, lk = 0 gives 0.004.
  if (alphak <= 0.0 || alphak < lk || alphak >= uk)
    alphak = uk * std::fmax(1e-3, std::sqrt(lk / uk));
  if (alphak <= 0.0)
    alphak = 0.5 * uk;
  {
    double sqrtak = std::sqrt(alphak);
    for (int i = 1; i <= p; i++)
      W[i] = 1.0;
    // Add the rows sqrt(alpha) D and restore the triangle with fast Givens
    // rotations; the temporary row lives in step.
    for (int i = 1; i <= p; i++)
    {
      int l = i * (i + 1) / 2 + rmat0;
      double wl = W[l];
      double d2 = 1.0;
      double d1 = W[i];
      double adi = sqrtak * d[ipivot[i - 1] - 1];
      double a, b;
      bool first = adi < std::fabs(wl);
      // The two forms of the rotation differ in which entry divides. The form changes at most
      // once, when t exceeds 2.5, so the loop ends. With wl = 4, adi = 2 and unit scales, t is
      // 1.25, the entry becomes 5 and its scale 0.8; sqrt(0.8) * 5 equals the true length
      // sqrt(20).
      for (int tries = 0;; tries++)
      {
        if (first)
        {
          a = adi / wl;
          b = d2 * a / d1;
          t = a * b + 1.0;
          if (t > ttol && tries == 0)
          {
            first = false;
            continue;
          }
          W[i] = d1 / t;
          d2 = d2 / t;
          W[l] = t * wl;
          a = -a;
          for (int j1 = i; j1 <= p; j1++)
          {
            l += j1;
            step[j1 - 1] = a * W[l];
          }
          break;
        }
        b = wl / adi;
        a = d1 * b / d2;
        t = a * b + 1.0;
        if (t > ttol && tries == 0)
        {
          first = true;
          continue;
        }
        W[i] = d2 / t;
        d2 = d1 / t;
        W[l] = t * adi;
        for (int j1 = i; j1 <= p; j1++)
        {
          l += j1;
          wl = W[l];
          step[j1 - 1] = -wl;
          W[l] = a * wl;
        }
        break;
      }
      if (i == p)
        break;
      for (int i1 = i + 1; i1 <= p; i1++)
      {
        // The temporary row is stored one place to the left, so this is its entry in column i1;
        // the last place belongs to Q'r.
        double si = step[i1 - 2];
        if (si == 0.0)
          continue;
        l = i1 * (i1 + 1) / 2 + rmat0;
        wl = W[l];
        d1 = W[i1];
        // Scales shrink as rotations are applied. Multiplying one by 256 squared and dividing its
        // row by 256 keeps their combined value and holds off underflow.
        if (d1 < dtol)
        {
          d1 *= dfacsq;
          wl /= dfac;
          int k = l;
          for (int j1 = i1; j1 <= p; j1++)
          {
            k += j1;
            W[k] /= dfac;
          }
        }
        bool useFirst = !(std::fabs(si) > std::fabs(wl));
        for (int tries = 0;; tries++)
        {
          if (useFirst)
          {
            a = si / wl;
            b = d2 * a / d1;
            t = a * b + 1.0;
            if (t > ttol && tries == 0)
            {
              useFirst = false;
              continue;
            }
            W[l] = t * wl;
            W[i1] = d1 / t;
            d2 = d2 / t;
            for (int j1 = i1; j1 <= p; j1++)
            {
              l += j1;
              wl = W[l];
              double sj = step[j1 - 1];
              W[l] = wl + b * sj;
              step[j1 - 1] = sj - a * wl;
            }
            break;
          }
          b = wl / si;
          a = d1 * b / d2;
          t = a * b + 1.0;
          if (t > ttol && tries == 0)
          {
            useFirst = true;
            continue;
          }
          W[i1] = d2 / t;
          d2 = d1 / t;
          W[l] = t * si;
          for (int j1 = i1; j1 <= p; j1++)
          {
            l += j1;
            wl = W[l];
            double sj = step[j1 - 1];
            W[l] = a * wl + sj;
            step[j1 - 1] = b * sj - wl;
          }
          break;
        }
        if (d2 < dtol)
        {
          d2 *= dfacsq;
          for (int k = i1; k <= p; k++)
            step[k - 1] /= dfac;
        }
      }
    }
  }
  // The step from the updated factor.
  SolveLowerTranspose(p, &W[res], &W[rmat], &W[res]);
  // The scales cancel in the solve, as both sides of a row carry the same one. step takes the
  // negated solution in the caller's order; w keeps the D-scaled solution in pivot order for the
  // next correction.
  for (int i = 1; i <= p; i++)
  {
    int j1 = ipivot[i - 1];
    int k = res0 + i;
    t = W[k];
    step[j1 - 1] = -t;
    W[k] = t * d[j1 - 1];
  }
  dst = ScaledNorm(p, &W[res]);
  phi = dst - rad;
  if (phi <= phimax && phi >= phimin)
    goto acceptCurrent;
  if (oldphi == phi)
    goto acceptCurrent;
  oldphi = phi;
  if (*ka >= kalim)
    goto acceptCurrent; // the pass limit of one call
  if (phi <= 0.0)
  {
    double twopsi = alphak * dst * dst - DotProduct(p, step, g);
    // A step that is too short is still taken when alpha is small against the predicted reduction.
    // The minus sign on STPPAR marks this case, which is why it is read through fabs.
    if (alphak < twopsi * psifac)
    {
      V[STPPAR] = -alphak;
      goto finishStep;
    }
    uk = alphak;
  }
  goto updateAlpha;

restart:
  lk = W[lk0];
  uk = W[uk0];
  if (V[DST0] > 0.0 && V[DST0] - rad <= phimax)
    goto gaussNewton;
  alphak = std::fabs(V[STPPAR]);
  dst = W[dstsav];
  phi = dst - rad;
  t = V[DGNORM] / rad;
  // A smaller radius calls for a larger alpha, so the old lower bound still holds; a larger radius
  // keeps the old upper bound if it is the tighter one and lets lk start from 0 again.
  if (rad <= V[RAD0])
  {
    uk = t;
    if (alphak <= 0.0)
      lk = 0.0;
    if (V[DST0] > 0.0)
      lk = std::fmax(lk, (V[DST0] - rad) * W[phipin]);
    if (phi < 0.0)
      uk = std::fmin(uk, alphak);
  }
  else
  {
    if (alphak <= 0.0 || uk > t)
      uk = t;
    lk = 0.0;
    if (V[DST0] > 0.0)
      lk = std::fmax(lk, (V[DST0] - rad) * W[phipin]);
    if (phi < 0.0)
      uk = std::fmin(uk, alphak);
  }

updateAlpha:
  // Newton step on phi(alpha) with the current factor.
  for (int i = 1; i <= p; i++)
    step[i - 1] = d[ipivot[i - 1] - 1] * (W[res0 + i] / dst);
  SolveLower(p, step, &W[rmat], step);
  // Here the scales do not cancel, so each component is divided by the root of its row's scale.
  for (int i = 1; i <= p; i++)
    step[i - 1] /= std::sqrt(W[i]);
  t = 1.0 / ScaledNorm(p, step);
  alphak = alphak + t * phi * t / rad;
  // The inverse of the step length is concave in alpha, so this correction does not pass the
  // solution and serves as a lower bound. If rounding or a tight uk puts it outside the interval,
  // the next pass replaces it.
  lk = std::fmax(lk, alphak);
  alphak = lk;
  goto loopTop;

zeroStep:
  V[STPPAR] = 0.0;
  dst = 0.0;
  lk = 0.0;
  uk = 0.0;
  V[GTSTEP] = 0.0;
  V[PREDUC] = 0.0;
  SetVector(p, step, 0.0);
  goto saveForRestart;

acceptGaussNewton:
  alphak = 0.0;
  for (int i = 0; i < p; i++)
    step[ipivot[i] - 1] = -W[i + 1];
acceptCurrent:
  V[STPPAR] = alphak;
finishStep:
  // The cap at 0 keeps rounding from reporting an uphill step. With alpha = 0.5, dst = 2 and
  // GTSTEP = -6 the predicted reduction is 0.5 (2 + 6) = 4.
  V[GTSTEP] = std::fmin(DotProduct(p, step, g), 0.0);
  V[PREDUC] = 0.5 * (alphak * dst * dst - V[GTSTEP]);
saveForRestart:
  V[DSTNRM] = dst;
  W[dstsav] = dst;
  W[lk0] = lk;
  W[uk0] = uk;
  V[RAD0] = rad;
}
