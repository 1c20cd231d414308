// The LAG store of a process: one ring of earlier values per call site.
#pragma once

#include "xfm/runtime/XfmProgram.h"

struct XfmLagRing
{
  XfmLagRing* next;            // the ring made before this one
  const XfmFunction* function; // call site: the function ...
  int32_t address;             // ... and the LAG call's place in its code
  int32_t capacity;            // the lag of the first call from the site
  int32_t position;            // next write position
  double* values;              // capacity earlier values
};

// Frees every ring of the process.
void XfmFreeLagRings(XfmProcess* process);
