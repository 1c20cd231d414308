// Array helpers shared by the array, statistics and file-listing built-ins.
#pragma once

#include "xfm/runtime/XfmProgram.h"

// The array a header stands for: its target when it is a reference.
inline XfmArray* XfmArrayTarget(XfmArray* a)
{
  return a && a->reference ? a->target : a;
}

// A one-dimensional array of integers or reals.
inline bool XfmIsNumericVector(const XfmArray* a)
{
  return a && a->dims == 1 && (a->type == XfmTypeInteger || a->type == XfmTypeReal);
}

// Element i of a numeric array as a real.
inline double XfmNumericElement(const XfmArray* a, int32_t i)
{
  return a->type == XfmTypeInteger ? ((const int32_t*)a->data)[i] : ((const double*)a->data)[i];
}

// Gives the array dim1 x dim2 elements (dim2 ignored for one dimension),
// keeping the elements inside both the old and the new bounds at their row
// and column; new elements are 0, 0.0 or empty, strings that fall outside
// are freed. A size of 0 leaves no elements. An unchanged size changes
// nothing. False, the array as it was, when the storage cannot be had.
bool XfmResizeArray(XfmProcess* process, XfmArray* array, int32_t dim1, int32_t dim2);
