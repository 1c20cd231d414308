// Cholesky factor and generalised inverse of a positive semi-definite
// symmetric matrix held as a packed lower triangle (Applied Statistics
// algorithms AS 6 and AS 7, with a relative-accuracy estimate per pivot).
//
// Packed storage: the lower triangle row by row, a(1,1), a(2,1), a(2,2),
// a(3,1), ...; element (i, j), j <= i, is at position i(i-1)/2 + j from 1.
// A pivot within five times its accuracy estimate of zero counts as zero:
// its row and column of the inverse are 0 and nullity counts it.
// ifault: 0 success, 1 order below 1, 2 not positive semi-definite.
#pragma once

#include <newmat/newmat.h>

// Factors a (n(n+1)/2 values) into u with u u' = a; rsq receives the
// relative accuracy of each pivot (n values) and rmax the largest of a
// non-zero pivot; eta is the tolerance of an effective zero.
void FactorPackedCholesky(const NEWMAT::RowVector& a, int n, NEWMAT::RowVector& u, int& nullity,
                          int& ifault, double& rmax, NEWMAT::RowVector& rsq, double eta);

// The generalised inverse c of a; factor receives a copy of the Cholesky
// factor (the determinant is the product of its squared diagonal
// elements); w is n values of work space.
void InvertPackedSymmetric(const NEWMAT::RowVector& a, int n, NEWMAT::RowVector& c,
                           NEWMAT::RowVector& w, int& nullity, int& ifault, double& rmax,
                           NEWMAT::RowVector& factor, const double& eta);

// The full symmetric n x n matrix of a packed lower triangle.
NEWMAT::SymmetricMatrix ExpandPackedSymmetric(const NEWMAT::RowVector& a, int n);

// The inverse by the Moore-Penrose pseudo-inverse of the expanded matrix
// (singular values of 1e-9 or less count as zero), packed into c; the
// arguments of InvertPackedSymmetric, of which only a, n and c are used:
// no fault and no zero pivot are ever reported (nullity and ifault 0).
void InvertPackedSymmetricByPseudoInverse(const NEWMAT::RowVector& a, int n, NEWMAT::RowVector& c,
                                          NEWMAT::RowVector& w, int& nullity, int& ifault,
                                          double& rmax, NEWMAT::RowVector& factor,
                                          const double& eta);
