// LAG: the value an expression had k calls earlier from the same call site,
// kept from one run of the program to the next.
#include "xfm/library/XfmBuiltinFamilies.h"
#include "xfm/library/XfmBuiltinTable.h"
#include "xfm/library/XfmLagRing.h"
#include "xfm/runtime/XfmRuntime.h"

#include <cstdio>
#include <cstdlib>

// Returns earlier values of an expression by keeping them in a ring for each call site, found by
// function and code address in the process's list. The first call that passes the sign check makes
// the ring, and its k fixes the capacity for good. Each accepted call reads the old value before
// it stores the new one. The list lives until XfmFreeLagRings empties it.
void XfmFreeLagRings(XfmProcess* p)
{
  while (p->lagRings)
  {
    XfmLagRing* ring = p->lagRings;
    p->lagRings = ring->next;
    free(ring->values);
    free(ring);
  }
}

namespace
{
XfmLagRing* FindRing(XfmProcess* p)
{
  for (XfmLagRing* ring = p->lagRings; ring; ring = ring->next)
    if (ring->function == p->function && ring->address == p->address)
      return ring;
  return nullptr;
}

XfmLagRing* MakeRing(XfmProcess* p, int32_t capacity)
{
  // The product is taken in 64 bits, so a large k cannot overflow before it is compared with the
  // limit.
  if ((int64_t)capacity * (int64_t)sizeof(double) > XfmMaxArrayBytes)
    return nullptr;
  XfmLagRing* ring = (XfmLagRing*)calloc(1, sizeof(XfmLagRing));
  double* values = (double*)malloc(capacity > 0 ? (size_t)capacity * sizeof(double) : 1);
  if (!ring || !values)
  {
    free(ring);
    free(values);
    return nullptr;
  }
  // Until the ring has gone round once, a look back finds the missing value.
  for (int32_t i = 0; i < capacity; i++)
    values[i] = p->missing;
  ring->function = p->function;
  ring->address = p->address;
  ring->capacity = capacity;
  ring->values = values;
  ring->next = p->lagRings;
  p->lagRings = ring;
  return ring;
}

void Lag(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  double value = XfmArgReal(p, 0, argc, st, d, nullptr);
  int32_t k = XfmArgInteger(p, 1, argc, st, d, nullptr);
  XfmDiscardArgs(2, argc, st, d);
  char message[120];
  if (k < 0)
  {
    snprintf(message, sizeof message, "Lag index of %d negative", k);
    p->runtime->ReportError(p, message, false);
    st.PushR(p->missing);
    return;
  }
  XfmLagRing* ring = FindRing(p);
  if (!ring)
    ring = MakeRing(p, k);
  if (!ring)
  {
    snprintf(message, sizeof message, "Not enough memory for a lag of %d", k);
    p->runtime->FatalError(p, message);
    st.PushR(p->missing);
    return;
  }
  if (k > ring->capacity)
  {
    snprintf(message, sizeof message, "Lag index of %d exceeds max lag which is %d", k, ring->capacity);
    p->runtime->ReportError(p, message, false);
    st.PushR(p->missing);
    return;
  }
  double result = value;
  if (k > 0)
  {
    // position may equal capacity here. With capacity 3 and three values stored it is 3, so k = 3
    // reads slot 0, the oldest, and k = 1 reads slot 2.
    int32_t slot = ring->position - k;
    if (slot < 0)
      slot += ring->capacity;
    result = ring->values[slot];
  }
  // A first call with k = 0 makes a ring without slots, which must not be written.
  if (ring->capacity > 0)
  {
    if (ring->position >= ring->capacity)
      ring->position = 0;
    ring->values[ring->position++] = value;
  }
  st.PushR(result);
}
} // namespace

void XfmInstallLagBuiltin()
{
  XfmRegisterBuiltin(1026, Lag);
}
