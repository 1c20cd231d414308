// The outer drivers of the solver: they fulfil the iteration's requests for
// residuals and Jacobians through the engine's residual routine, building
// the Jacobian by forward differences, column by column.
#include "nlsq/solver/SolverKernels.h"
#include "nlsq/solver/SolverSubscripts.h"
#include "nlsq/solver/WeskoRegression.h"

#include <cmath>

using namespace WESKOlib;
using namespace WESKOlib::IvIndex;
using namespace WESKOlib::VIndex;

namespace
{
// Positions of the scale vector, residuals, diagnostics and Jacobian the
// drivers place after the iteration's own storage.
struct DriverStorage
{
  int d1;
  int r1;
  int rd1;
  int dr1;
};

// First call: let the iteration allocate, then place D, R, RD and J.
// Returns false when the run ended there (bad sizes, short arrays).
template <typename Iterate>
bool AllocateDriverStorage(int* IV, int n, int p, DriverStorage* s, Iterate iterate)
{
  if (IV[1] == SolverCode::FreshStart)
  {
    IV[1] = SolverCode::StartCheck;
    IV[VNEED] += p + n * (p + 2);
    iterate();
    if (IV[1] != SolverCode::StorageDone)
      return false;
    s->d1 = IV[NEXTV];
    s->r1 = s->d1 + p;
    s->rd1 = s->r1 + n;
    s->dr1 = s->rd1 + n;
    IV[NEXTV] = s->dr1 + n * p;
  }
  return true;
}
} // namespace

void WeskoRegression::SolveFiniteDifference(int nObs, int nParams, double* x, int* integerWork,
                                            int liv, int lv, double* realWork)
{
  int* IV = integerWork - 1;
  double* V = realWork - 1;
  int n = nObs;
  int p = nParams;
  if (IV[1] == 0)
    SolverDefaults(1, integerWork, liv, lv, realWork);
  // The Jacobian comes from function values.
  IV[COVREQ] = -std::abs(IV[COVREQ]);
  int n1 = 1, n2 = n;
  // Placeholders for the very first call, before storage exists.
  double scratch[1] = {0.0};
  DriverStorage s = {0, 0, 0, 0};
  bool fresh = IV[1] == SolverCode::FreshStart;
  if (fresh)
  {
    if (!AllocateDriverStorage(IV, n, p, &s,
                               [&]()
                               {
                                 RegressionIteration(x, scratch, integerWork, liv, lv, n, n,
                                                     &n1, &n2, p, scratch, scratch, realWork,
                                                     x);
                               }))
      return;
  }
  else
    return; // only fresh starts are driven here
  double* d = &V[s.d1];
  double* r = &V[s.r1];
  double* rd = &V[s.rd1];
  double* dr = &V[s.dr1];

  for (;;)
  {
    RegressionIteration(d, dr, integerWork, liv, lv, n, n, &n1, &n2, p, r, rd, realWork, x);
    int request = IV[1];
    if (request > 2)
      break;
    if (request != 2)
    {
      // Residuals at x (and for 0 or below the Jacobian after them).
      int code = IV[NFCALL];
      calcrc(&n, &p, x, &code, r);
      if (code < 0)
        return;
      if (code == 0)
      {
        IV[TOOBIG] = 1;
        continue;
      }
      if (request == 1)
        continue;
    }
    // Forward-difference Jacobian, column by column.
    if (IV[MODE] < 0 && V[DINIT] == 0.0)
      SetVector(p, d, 1.0);
    for (int k = 0; k < p; k++)
    {
      double xk = x[k];
      double h = V[DLTFDJ] * std::fmax(std::fabs(xk), 1.0 / d[k]);
      double h0 = h;
      double* column = dr + k * n;
      bool good = false;
      for (;;)
      {
        x[k] = xk + h;
        int code = IV[NFGCAL];
        calcrc(&n, &p, x, &code, column);
        IV[NGCALL]++;
        if (code > 0)
        {
          good = true;
          break;
        }
        if (code < 0)
        {
          x[k] = xk;
          return;
        }
        // A bad step: retry on the other side at half the distance.
        h = -h / 2.0;
        if (std::fabs(h / h0) < 0.1)
          break;
      }
      x[k] = xk;
      if (!good)
      {
        IV[TOOBIG] = 1;
        break;
      }
      for (int i = 0; i < n; i++)
        column[i] = (column[i] - r[i]) / h;
    }
  }
  if (IV[REGD] > 0)
    IV[REGD] = s.rd1;
}

void WeskoRegression::SolveFiniteDifferenceBounded(int nObs, int nParams, double* x,
                                                   const double* b, int* integerWork, int liv,
                                                   int lv, double* realWork)
{
  int* IV = integerWork - 1;
  double* V = realWork - 1;
  int n = nObs;
  int p = nParams;
  if (IV[1] == 0)
    SolverDefaults(1, integerWork, liv, lv, realWork);
  IV[COVREQ] = -std::abs(IV[COVREQ]);
  int n1 = 1, n2 = n;
  double scratch[1] = {0.0};
  DriverStorage s = {0, 0, 0, 0};
  if (IV[1] != SolverCode::FreshStart)
    return;
  if (!AllocateDriverStorage(IV, n, p, &s,
                             [&]()
                             {
                               RegressionIterationBounded(b, x, scratch, integerWork, liv, lv,
                                                          n, n, &n1, &n2, p, scratch, scratch,
                                                          realWork, x);
                             }))
    return;
  double* d = &V[s.d1];
  double* r = &V[s.r1];
  double* rd = &V[s.rd1];
  double* dr = &V[s.dr1];

  for (;;)
  {
    RegressionIterationBounded(b, d, dr, integerWork, liv, lv, n, n, &n1, &n2, p, r, rd,
                               realWork, x);
    int request = IV[1];
    if (request > 2)
      break;
    if (request != 2)
    {
      int code = IV[NFCALL];
      calcrc(&n, &p, x, &code, r);
      if (code < 0)
        return;
      if (code == 0)
      {
        IV[TOOBIG] = 1;
        continue;
      }
      if (request == 1)
        continue;
    }
    if (IV[MODE] < 0 && V[DINIT] == 0.0)
      SetVector(p, d, 1.0);
    for (int k = 0; k < p; k++)
    {
      double* column = dr + k * n;
      double lowerK = b[2 * k];
      double upperK = b[2 * k + 1];
      if (upperK <= lowerK)
      {
        // A fixed parameter: zero column, no evaluation.
        SetVector(n, column, 0.0);
        continue;
      }
      double xk = x[k];
      double h = V[DLTFDJ] * std::fmax(std::fabs(xk), 1.0 / d[k]);
      double h0 = h;
      double t = -0.5;
      bool good = false;
      bool room = true;
      if (xk - h < lowerK)
      {
        // Near the lower bound: step up only, halving on failure.
        t = 0.5;
        if (xk + h > upperK)
          room = false;
      }
      if (room && xk + h > upperK)
      {
        t = -t;
        h = -h;
        if (xk + h < lowerK)
          room = false;
      }
      while (room)
      {
        x[k] = xk + h;
        int code = IV[NFGCAL];
        calcrc(&n, &p, x, &code, column);
        IV[NGCALL]++;
        if (code > 0)
        {
          good = true;
          break;
        }
        if (code < 0)
        {
          x[k] = xk;
          return;
        }
        h = t * h;
        if (std::fabs(h / h0) < 0.1)
          break;
      }
      x[k] = xk;
      if (!good)
      {
        IV[TOOBIG] = 1;
        break;
      }
      for (int i = 0; i < n; i++)
        column[i] = (column[i] - r[i]) / h;
    }
  }
  if (IV[REGD] > 0)
    IV[REGD] = s.rd1;
}
