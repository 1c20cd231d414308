// Correlation and simple regression over two numeric arrays.
#include "xfm/library/XfmArrays.h"
#include "xfm/library/XfmBuiltinFamilies.h"
#include "xfm/library/XfmBuiltinTable.h"
#include "xfm/runtime/XfmRuntime.h"

#include <cmath>

namespace
{
// Sums of squares and cross products about the means of the first n elements.
struct Moments
{
  // The sums are not divided by n; the factor cancels in the ratios the callers form.
  double meanX = 0, meanY = 0, sxx = 0, syy = 0, sxy = 0;
};

// Takes two passes, since the deviations need the finished means. For x = 1, 2, 3 and y = 2, 4, 6
// the means are 2 and 4, sxx is 2, syy is 8 and sxy is 4. Needs n of at least 1.
Moments MomentsOf(const XfmArray* x, const XfmArray* y, int32_t n)
{
  Moments m;
  for (int32_t i = 0; i < n; i++)
  {
    m.meanX += XfmNumericElement(x, i);
    m.meanY += XfmNumericElement(y, i);
  }
  m.meanX /= n;
  m.meanY /= n;
  for (int32_t i = 0; i < n; i++)
  {
    double dx = XfmNumericElement(x, i) - m.meanX;
    double dy = XfmNumericElement(y, i) - m.meanY;
    m.sxx += dx * dx;
    m.syy += dy * dy;
    m.sxy += dx * dy;
  }
  return m;
}

// Limits the requested count to the shorter array. A zero or negative n comes through unchanged,
// so callers must test the result.
int32_t Smallest(int32_t n, const XfmArray* x, const XfmArray* y)
{
  if (n > x->count)
    n = x->count;
  return n < y->count ? n : y->count;
}

void Correlate(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  // Both arrays come off the address stack before the count is read by its index.
  XfmArray* x = XfmArrayTarget(st.PopA());
  XfmArray* y = XfmArrayTarget(st.PopA());
  int32_t n = XfmArgInteger(p, 2, argc, st, d, nullptr);
  XfmDiscardArgs(3, argc, st, d);
  if (!XfmIsNumericVector(x) || !XfmIsNumericVector(y))
  {
    p->runtime->FatalError(p, !XfmIsNumericVector(x) ? "Invalid X array for CORRELATE function"
                                                     : "Invalid Y array for CORRELATE function");
    st.PushR(0.0);
    return;
  }
  n = Smallest(n, x, y);
  // No elements give 0, and a single pair counts as fully correlated, since its deviations are all
  // zero and the formula has no value.
  if (n < 1)
  {
    st.PushR(0.0);
    return;
  }
  if (n == 1)
  {
    st.PushR(1.0);
    return;
  }
  Moments m = MomentsOf(x, y, n);
  // A constant array makes the product 0. The test below then gives 0 instead of dividing 0 by 0.
  // In the example at MomentsOf the result is 4 / sqrt(16) = 1.
  double product = m.sxx * m.syy;
  st.PushR(std::fabs(product) < 1e-50 ? 0.0 : m.sxy / std::sqrt(product));
}

void Regression(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  XfmArray* first = XfmArrayTarget(st.PopA());
  XfmArray* second = XfmArrayTarget(st.PopA());
  int32_t n = XfmArgInteger(p, 2, argc, st, d, nullptr);
  XfmDiscardArgs(3, argc, st, d);
  double slope = 0.0, intercept = 0.0;
  if (!XfmIsNumericVector(second))
    p->runtime->FatalError(p, "Invalid X array for REGRESS function");
  else if (!XfmIsNumericVector(first))
    p->runtime->FatalError(p, "Invalid Y array for REGRESS function");
  else
  {
    n = Smallest(n, first, second);
    if (n > 1)
    {
      Moments m = MomentsOf(first, second, n);
      // The floor keeps the divisor above zero when the elements do not vary. With sums of 4 and 2
      // and means of 4 and 2, the slope is 2 and the intercept 4 - 2 * 2 = 0.
      slope = m.sxy / (m.sxx > 1e-50 ? m.sxx : 1e-50);
      intercept = m.meanY - m.meanX * slope;
    }
  }
  // Both results are pushed on every path, intercept on top. They are 0 after an error or with
  // fewer than two elements.
  st.PushR(slope);
  st.PushR(intercept);
}
} // namespace

void XfmInstallStatisticsBuiltins()
{
  XfmRegisterBuiltin(921, Correlate);
  XfmRegisterBuiltin(922, Regression);
}
