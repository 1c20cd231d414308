// Helpers shared by the matrix helper source files; not for other callers.
#pragma once

#include <newmat/newmat.h>

namespace MatrixInternal
{
// Calls op(i) for i = 0 .. n-1 in increasing order, four calls per loop
// step, so the element loops of the helpers run with little loop overhead.
template <class Op> inline void ForEachIndex(int n, Op op)
{
  int i = 0;
  for (; i + 4 <= n; i += 4)
  {
    op(i);
    op(i + 1);
    op(i + 2);
    op(i + 3);
  }
  for (; i < n; ++i)
    op(i);
}

// True when b has at least rows rows and cols columns. Otherwise newmat
// raises its submatrix-dimension exception (false only if it did not). The
// helpers call it before indexing a second operand by its own shape.
bool RequireAtLeast(const NEWMAT::Matrix& b, int rows, int cols);

// True when 1 <= j <= the column count of x. Otherwise newmat raises its
// index exception (false only if it did not).
bool RequireColumn(const NEWMAT::Matrix& x, int j);
} // namespace MatrixInternal
