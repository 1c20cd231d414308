// The packed Cholesky factor and generalised inverse. Positions count from
// 1 as in the published algorithms; the arrays are read through 0-based
// pointers one element back.
#include "models/stat/linear/PackedCholesky.h"

#include "foundation/MatrixHelpers.h"

#include <cmath>

// Factors a packed symmetric matrix row by row and builds its generalised inverse from the factor,
// with a second route through the pseudo-inverse. InvertPackedSymmetric has FactorPackedCholesky
// write the factor into c, copies it to the caller's factor array, then overwrites c with the
// inverse from the last row up. Both write through raw pointers, so their output arrays must have
// full size beforehand; only the pseudo-inverse route sizes c itself.
void FactorPackedCholesky(const NEWMAT::RowVector& aIn, int n, NEWMAT::RowVector& uOut, int& nullity,
                          int& ifault, double& rmax, NEWMAT::RowVector& rsqOut, double eta)
{
  ifault = 1;
  if (n < 1)
    return;
  const double* a = aIn.Store() - 1;
  double* u = uOut.Store() - 1;
  double* rsq = rsqOut.Store() - 1;
  ifault = 2;
  nullity = 0;
  rmax = eta;
  rsq[1] = eta;
  int j = 1, k = 0;
  for (int icol = 1; icol <= n; icol++)
  {
    int l = 0;
    double w = 0;
    for (int irow = 1; irow <= icol; irow++)
    {
      k++;
      w = a[k];
      if (irow == icol)
        rsq[icol] = (w * eta) * (w * eta);
      int m = j;
      for (int i = 1; i <= irow; i++)
      {
        l++;
        if (i == irow)
          break;
        // l walks row irow of u and m walks row icol, so w becomes a(icol, irow) less the part
        // explained by earlier columns.
        w -= u[l] * u[m];
        if (irow == icol)
        {
          double t = u[l] * u[l] * rsq[i];
          rsq[icol] += t * t;
        }
        m++;
      }
      if (irow == icol)
        break;
      if (u[l] != 0)
        u[k] = w / u[l];
      else
      {
        u[k] = 0;
        // Beside a zero pivot the remainder must vanish too, within rmax times the element;
        // otherwise ifault stays 2.
        if (std::fabs(rmax * a[k]) < std::fabs(w))
          return;
      }
    }
    rsq[icol] = std::sqrt(rsq[icol]);
    if (std::fabs(w) > 5 * rsq[icol])
    {
      if (w < 0)
        return;
      u[k] = std::sqrt(w);
      rsq[icol] = rsq[icol] / w;
      if (rsq[icol] > rmax)
        rmax = rsq[icol];
    }
    else
    {
      u[k] = 0;
      nullity++;
    }
    // j is the position where the next row starts: 1, 2, 4, 7.
    j += icol;
  }
  ifault = 0;
}

void InvertPackedSymmetric(const NEWMAT::RowVector& a, int n, NEWMAT::RowVector& cOut,
                           NEWMAT::RowVector& wOut, int& nullity, int& ifault, double& rmax,
                           NEWMAT::RowVector& factor, const double& eta)
{
  ifault = 1;
  if (n < 1)
    return;
  ifault = 0;
  FactorPackedCholesky(a, n, cOut, nullity, ifault, rmax, wOut, eta);
  if (ifault != 0)
    return;
  const int nn = n * (n + 1) / 2;
  double* c = cOut.Store() - 1;
  double* w = wOut.Store() - 1;
  double* f = factor.Store() - 1;
  for (int i = 1; i <= nn; i++)
    f[i] = c[i];

  int ndiag = nn;
  for (int irow = n; irow >= 1; irow--)
  {
    if (c[ndiag] != 0)
    {
      int l = ndiag;
      for (int i = irow; i <= n; i++)
      {
        // Column irow of the factor is saved in w first, because the loop below overwrites it in
        // c.
        w[i] = c[l];
        l += i;
      }
      int icol = n, jcol = nn, mdiag = nn;
      for (;;)
      {
        l = jcol;
        double x = icol == irow ? 1.0 / w[irow] : 0.0;
        int k = n;
        while (k != irow)
        {
          x -= w[k] * c[l];
          k--;
          l--;
          // Below the diagonal l moves up column icol; from the diagonal on it moves left along
          // row icol, which holds the mirrored elements.
          if (l > mdiag)
            l = l - k + 1;
        }
        // For a = (4, 2, 5) the factor is (2, 1, 2), and c is filled from its end: 0.25, then
        // -0.125, then 0.3125.
        c[l] = x / w[irow];
        if (icol == irow)
          break;
        mdiag -= icol;
        icol--;
        jcol--;
      }
    }
    else
    {
      int l = ndiag;
      for (int j = irow; j <= n; j++)
      {
        c[l] = 0;
        l += j;
      }
    }
    ndiag -= irow;
  }
}

NEWMAT::SymmetricMatrix ExpandPackedSymmetric(const NEWMAT::RowVector& a, int n)
{
  NEWMAT::SymmetricMatrix full(n);
  int position = 1;
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= i; j++)
      full(i, j) = a(position++);
  return full;
}

void InvertPackedSymmetricByPseudoInverse(const NEWMAT::RowVector& a, int n, NEWMAT::RowVector& c,
                                          NEWMAT::RowVector&, int& nullity, int& ifault, double&,
                                          NEWMAT::RowVector&, const double&)
{
  const NEWMAT::Matrix full = ExpandPackedSymmetric(a, n);
  const NEWMAT::Matrix inverse = PseudoInverse(full);
  c.ReSize(n * (n + 1) / 2);
  int position = 1;
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= i; j++)
      c(position++) = inverse(i, j);
  nullity = 0;
  ifault = 0;
}
