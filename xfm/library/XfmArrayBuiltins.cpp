// Array built-ins: sizes, resizing that keeps elements, and the index sort.
#include "foundation/HeapSort.h"
#include "xfm/library/XfmArrays.h"
#include "xfm/library/XfmBuiltinFamilies.h"
#include "xfm/library/XfmBuiltinTable.h"
#include "xfm/runtime/XfmRuntime.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Builds a new block and moves the elements over as raw bytes, so a kept string changes blocks
// without its text being copied. The header is touched only after the allocation has succeeded.
bool XfmResizeArray(XfmProcess* process, XfmArray* a, int32_t dim1, int32_t dim2)
{
  if (a->dims == 1)
    dim2 = 1;
  if (dim1 < 0 || dim2 < 0)
    return false;
  // Equal sizes are not enough to stop here: a header that should have elements but has no storage
  // yet goes on to get it.
  if (dim1 == a->dim1 && dim2 == a->dim2 && (a->data || dim1 * (int64_t)dim2 == 0))
    return true;
  int size = XfmElementSize(a->type);
  // The product is taken in 64 bits, since 70000 x 70000 is 4900000000 and would overflow int32_t
  // before the limit is tested.
  int64_t count = (int64_t)dim1 * dim2;
  if (count * size > XfmMaxArrayBytes)
    return false;
  // An empty array keeps one zeroed element of storage, so an access that
  // is reported out of range still has an element to fall back on.
  uint8_t* data = (uint8_t*)calloc(count > 0 ? (size_t)count : 1, size);
  if (!data)
    return false;
  int32_t rows = dim1 < a->dim1 ? dim1 : a->dim1;
  int32_t columns = dim2 < a->dim2 ? dim2 : a->dim2;
  uint8_t* old = (uint8_t*)a->data;
  if (old)
  {
    for (int32_t i = 0; i < a->dim1; i++)
      for (int32_t j = 0; j < a->dim2; j++)
      {
        // Rows lie one after another, so a change of dim2 moves elements. From 2 x 3 to 3 x 2,
        // element (1,0) goes from position 3 to position 2, and (1,2) falls outside.
        uint8_t* from = old + ((size_t)i * a->dim2 + j) * size;
        if (i < rows && j < columns)
          memcpy(data + ((size_t)i * dim2 + j) * size, from, size);
        else if (a->type == XfmTypeString)
        {
          XfmString* s = (XfmString*)from;
          // Runs before the free, because it needs the text pointer while it is still valid.
          XfmDetachViews(process, s->text);
          free(s->text);
        }
      }
    // Releases only the element block; the texts of kept strings now belong to the new one.
    free(old);
  }
  a->data = data;
  a->dim1 = dim1;
  a->dim2 = dim2;
  a->count = (int32_t)count;
  return true;
}

namespace
{
void Report(XfmProcess* p, const char* message, bool fatal)
{
  if (fatal)
    p->runtime->FatalError(p, message);
  else
    p->runtime->ReportError(p, message, false);
}

void ArraySize1(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  XfmArray* a = XfmArrayTarget(st.PopA());
  XfmDiscardArgs(1, argc, st, d);
  st.PushI(a ? a->dim1 : 0);
}

void ArraySize2(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  XfmArray* a = XfmArrayTarget(st.PopA());
  XfmDiscardArgs(1, argc, st, d);
  if (a && a->dims == 1)
  {
    Report(p, "ARRAYSIZE2 function used with 1 dimensional array", true);
    // The call leaves its one integer result on the stack even after the error.
    st.PushI(0);
    return;
  }
  st.PushI(a ? a->dim2 : 0);
}

// Takes all arguments off the stacks before the first early return, so a missing array or a bad
// size leaves none behind.
void Resize(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  XfmArray* header = st.PopA();
  XfmArray* a = XfmArrayTarget(header);
  int32_t size1 = XfmArgInteger(p, 1, argc, st, d, nullptr);
  bool hasSize2 = argc > 2;
  int32_t size2 = hasSize2 ? XfmArgInteger(p, 2, argc, st, d, nullptr) : 1;
  XfmDiscardArgs(3, argc, st, d);
  if (!a)
    return;
  char message[120];
  // Sizes of zero or less are reported and become 1, although XfmResizeArray itself accepts 0.
  if (size1 <= 0)
  {
    snprintf(message, sizeof message, "RESIZE invalid value for dimension 1: %ld", (long)size1);
    Report(p, message, false);
    size1 = 1;
  }
  if (a->dims == 2)
  {
    if (!hasSize2)
    {
      Report(p, "DIMSIZE only specified one size for a two dimensional array", true);
      return;
    }
    if (size2 <= 0)
    {
      snprintf(message, sizeof message, "RESIZE invalid value for dimension 2: %ld", (long)size2);
      Report(p, message, false);
      size2 = 1;
    }
  }
  if (!XfmResizeArray(p, a, size1, size2))
  {
    Report(p, "Not enough memory to resize the array", true);
    return;
  }
  if (header != a)
  {
    // The reference keeps a copy of the sizes it was bound with.
    header->dim1 = a->dim1;
    header->dim2 = a->dim2;
    header->count = a->count;
    header->data = a->data;
  }
}

// Leaves the keys where they are and writes their sorted order into the index array: keys 30, 10,
// 20 give 1, 2, 0. Positions count from 0.
void Sort(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  XfmArray* keys = XfmArrayTarget(st.PopA());
  XfmArray* index = XfmArrayTarget(st.PopA());
  bool hasCount = argc > 2;
  int32_t n = hasCount ? XfmArgInteger(p, 2, argc, st, d, nullptr) : 0;
  XfmDiscardArgs(3, argc, st, d);
  if (!keys || !index)
    return;
  // A wrong number of dimensions is reported but does not stop the sort; a wrong index type or
  // missing storage does, further down.
  if (keys->dims != 1)
    Report(p, "Invalid key array for SORT function", false);
  if (index->dims != 1 || index->type != XfmTypeInteger)
    Report(p, "Invalid index array for SORT function", false);
  // Positions are written as integers: any other index array would be overwritten byte-wise.
  if (index->type != XfmTypeInteger || !keys->data || !index->data)
    return;
  // Without a count all keys are sorted. The count is then held to both arrays: 10 asked for, with
  // 6 keys and 4 index elements, gives 4.
  if (!hasCount || n > keys->count)
    n = keys->count;
  if (n > index->count)
    n = index->count;
  if (n <= 0)
    return;
  int32_t* order = (int32_t*)index->data;
  // The sort permutes this starting order, and the comparer uses each entry as a position in the
  // keys.
  for (int32_t i = 0; i < n; i++)
    order[i] = i;
  const XfmArray* k = keys;
  HeapSortArray(order, n, [k](int32_t a, int32_t b) {
    switch (k->type)
    {
    case XfmTypeString: return XfmCompareStrings(((XfmString*)k->data)[a], ((XfmString*)k->data)[b]);
    case XfmTypeInteger:
    {
      // Compared rather than subtracted, because a difference of two int32_t values can overflow.
      // Equal keys give 0, with no tie-break on position.
      int32_t x = ((int32_t*)k->data)[a], y = ((int32_t*)k->data)[b];
      return x < y ? -1 : x > y ? 1 : 0;
    }
    default:
    {
      double x = ((double*)k->data)[a], y = ((double*)k->data)[b];
      return x < y ? -1 : x > y ? 1 : 0;
    }
    }
  });
}
} // namespace

void XfmInstallArrayBuiltins()
{
  XfmRegisterBuiltin(130, ArraySize1);
  XfmRegisterBuiltin(131, ArraySize2);
  XfmRegisterBuiltin(133, Resize);
  XfmRegisterBuiltin(134, Sort);
}
