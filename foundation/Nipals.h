// Principal components by the NIPALS power iteration.
//
// Components come out one at a time from the standardised columns of a data
// matrix: a score vector is iterated against the loadings until it settles,
// then the component is removed from the working copy (deflation) and the
// next one is extracted. NipalsComponentsWithMissing leaves missing elements
// (MatrixMissingValue) out of every product, so data with holes still give
// components; NipalsComponents uses plain products.
//
// Outputs are resized by the routines: P holds one m-long loading vector per
// column, T one n-long score vector per column, E one eigenvalue per
// component, the unscaled sum of squares of its scores (divide by n - 1 for
// the variance a covariance-based analysis reports). The result is the
// number of components kept; the outputs are cut to it.
#pragma once

#include <newmat/newmat.h>

// k <= 0 or k > m asks for m components, and never more than n come out.
int NipalsComponentsWithMissing(const NEWMAT::Matrix& x, NEWMAT::Matrix& p, NEWMAT::Matrix& t,
                                NEWMAT::ColumnVector& e, int k);
int NipalsComponents(const NEWMAT::Matrix& x, NEWMAT::Matrix& p, NEWMAT::Matrix& t,
                     NEWMAT::ColumnVector& e, int k);
