// The reverse-communication regression iteration: builds the QR factor of
// the Jacobian, the gradient and the function value from the residuals and
// Jacobian rows the driver supplies, hands each iteration to
// GeneralIteration, and finishes the covariance and the regression
// diagnostics at the end.
#include "nlsq/solver/SolverKernels.h"
#include "nlsq/solver/SolverSubscripts.h"
#include "nlsq/solver/WeskoRegression.h"

#include <cmath>
#include <cstdlib>

using namespace WESKOlib;
using namespace WESKOlib::IvIndex;
using namespace WESKOlib::VIndex;

void WeskoRegression::RegressionIteration(double* d, double* dr, int* integerWork, int liv,
                                          int lv, int n, int nd, int* n1, int* n2, int p,
                                          double* r, double* rd, double* realWork, double* x)
{
  int* IV = integerWork - 1;
  double* V = realWork - 1;
  int lh = p * (p + 1) / 2;
  int iv1, nn = 0, i, g1, y1, qtr1, rmat1, ivmode = 0, k, l, jtol1;
  double t;

  if (IV[1] == 0)
    SolverDefaults(1, integerWork, liv, lv, realWork);
  iv1 = IV[1];
  if (iv1 <= 2)
  {
    nn = *n2 - *n1 + 1;
    IV[RESTOR] = 0;
    i = iv1 + 4;
    if (IV[TOOBIG] == 0)
    {
      switch (i)
      {
      case 1: case 3: case 6:
        goto gradientInformation;
      case 2:
        goto computeY;
      case 4: case 5:
        goto computeF;
      default:
        break;
      }
    }
    if (i != 5)
      IV[1] = 2;
    goto callIteration;
  }

  // Fresh start or restart: check the sizes.
  if (nd <= 0 || p <= 0 || n <= 0)
  {
    IV[1] = SolverCode::BadSizes;
    goto summary;
  }
  if (iv1 == SolverCode::StorageDone)
    goto startValues;
  if (iv1 > 16)
    goto summaryOnly;
  if (iv1 < 12)
    goto callIteration;
  if (iv1 == SolverCode::FreshStart)
    IV[1] = SolverCode::StartCheck;
  if (IV[1] == SolverCode::StartCheck)
  {
    IV[IVNEED] += p;
    IV[VNEED] += p * (p + 13) / 2;
  }
  GeneralIteration(d, x, integerWork, liv, lv, p, p, realWork, x, x);
  if (IV[1] != SolverCode::StorageDone)
    return;
  // Storage: pivots, y, g, column maxima, R, Q'r, Jacobian tolerances.
  IV[IPIVOT] = IV[NEXTIV];
  IV[NEXTIV] = IV[IPIVOT] + p;
  IV[Y] = IV[NEXTV];
  IV[G] = IV[Y] + p;
  IV[JCN] = IV[G] + p;
  IV[RMAT] = IV[JCN] + p;
  IV[QTR] = IV[RMAT] + lh;
  IV[JTOL] = IV[QTR] + p;
  IV[NEXTV] = IV[JTOL] + 2 * p;
  if (iv1 == SolverCode::StartCheck)
    return;

startValues:
  jtol1 = IV[JTOL];
  if (V[DINIT] >= 0.0)
    SetVector(p, d, V[DINIT]);
  if (V[DTINIT] > 0.0)
    SetVector(p, &V[jtol1], V[DTINIT]);
  if (V[D0INIT] > 0.0)
    SetVector(p, &V[jtol1 + p], V[D0INIT]);
  IV[NF0] = 0;
  IV[NF1] = 0;
  // All rows always arrive in one block here (nd >= n).

callIteration:
  g1 = IV[G];
  y1 = IV[Y];
  GeneralIteration(d, &V[g1], integerWork, liv, lv, p, p, realWork, x, &V[y1]);
  if (IV[1] == 2)
    goto gradientRequest;
  if (IV[1] > 2)
    goto converged;
  V[F] = 0.0;
  if (IV[NF1] != 0 && IV[RESTOR] == 2)
  {
    // Keep the residuals of the best point so far for the next gradient.
    IV[NF0] = IV[NF1];
    CopyVector(n, rd, r);
    IV[REGD] = 0;
  }
  goto requestRows;

gradientRequest:
  SetVector(p, &V[g1], 0.0);
  if (IV[MODE] > 0)
    goto countCovarianceEvaluation;
  rmat1 = IV[RMAT];
  qtr1 = IV[QTR];
  SetVector(p, &V[qtr1], 0.0);
  IV[REGD] = 0;
  if (nd < n || *n1 != 1)
    goto askOldJacobian;
  if (IV[MODE] < 0)
    goto clearY;
  if (IV[NF1] == IV[NFGCAL])
    CopyVector(n, rd, r);
  else if (IV[NF0] == IV[NFGCAL])
    CopyVector(n, r, rd);
  else
    goto askOldJacobian;
  // y := J_old' r_new through the stored reflections of the old QR factor.
  ApplyHouseholder(nd, n, p, dr, rd, 0);
  LowerTimes(p, &V[y1], &V[rmat1], rd);
  goto clearR;

askOldJacobian:
  IV[1] = -2;
  if (IV[MODE] < 0)
    IV[1] = -1;
clearY:
  SetVector(p, &V[y1], 0.0);
clearR:
  SetVector(lh, &V[rmat1], 0.0);
  goto requestRows;

computeF:
  t = ScaledNorm(nn, r);
  if (t > V[RLIMIT])
    goto tooBig;
  V[F] += 0.5 * t * t;
  if (*n2 < n)
    goto nextRows;
  if (*n1 == 1)
    IV[NF1] = IV[NFCALL];
  goto callIteration;

computeY:
  y1 = IV[Y];
  for (l = 0; l < p; l++)
    V[y1 + l] += DotProduct(nn, dr + l * nd, r);
  if (*n2 < n)
    goto nextRows;
  IV[1] = 2;
  if (*n1 > 1)
    IV[1] = -3;
  goto requestRows;

gradientInformation:
  if (IV[MODE] > p)
    goto diagnostics;
  g1 = IV[G];
  ivmode = IV[MODE];
  if (ivmode > 0)
  {
    // Gradient only, for the covariance phase.
    IV[1] = 2;
    for (l = 0; l < p; l++)
      V[g1 + l] += DotProduct(nn, r, dr + l * nd);
    goto gradientDone;
  }
  if (ivmode < 0 && n > nd)
  {
    t = ScaledNorm(nn, r);
    if (t > V[RLIMIT])
      goto tooBig;
    V[F] += 0.5 * t * t;
  }
  if (IV[DTYPE] > 0)
    UpdateScale(d, dr, integerWork, liv, lv, n, nd, nn, *n2, p, realWork);
  qtr1 = IV[QTR];
  rmat1 = IV[RMAT];
  AddRowsToQR(nn, nd, p, &V[qtr1], true, &V[rmat1], dr, r);
  IV[NF1] = 0;
gradientDone:
  if (*n2 < n)
    goto nextRows;
  if (ivmode > 0)
    goto callIteration;
  IV[NF00] = IV[NFGCAL];
  // g = R' Q'r.
  LowerTimes(p, &V[g1], &V[IV[RMAT]], &V[IV[QTR]]);
  IV[1] = 2;
  goto callIteration;

tooBig:
  IV[TOOBIG] = 1;
  goto callIteration;

converged:
  // Covariance and diagnostics at a convergence with a usable factor.
  if (IV[COVMAT] != 0 || IV[REGD] != 0)
    goto summary;
  k = IV[FDH];
  if (k <= 0)
  {
    IV[COVMAT] = k;
    IV[REGD] = k;
    goto summary;
  }
  if (IV[RDREQ] <= 0)
    goto summary;
  i = 0;
  if (IV[RDREQ] % 4 >= 2)
    i = 1;
  if (IV[RDREQ] % 2 == 1 && std::abs(IV[COVREQ]) <= 1)
    i += 2;
  if (i == 0)
    goto finishCovariance;
  IV[MODE] = p + i;
  IV[NGCALL]++;
  IV[NGCOV]++;
  IV[CNVCOD] = IV[1];
  if (i >= 2)
    SetVector(lh, &V[std::abs(IV[H])], 0.0);
countCovarianceEvaluation:
  IV[NFCOV]++;
  IV[NFCALL]++;
  IV[NFGCAL] = IV[NFCALL];
  IV[1] = -1;
  goto requestRows;

diagnostics:
  l = IV[LMAT];
  RegressionDiagnostics(dr, integerWork, &V[l], lh, liv, lv, nd, nn, p, r, rd, realWork);
  if (*n2 < n)
    goto nextRows;
  if (*n1 > 1)
    goto finishCovariance;
  // Leave R as the factor of the Jacobian just evaluated, so a restart sees
  // the same state whether or not diagnostics were computed.
  rmat1 = IV[RMAT];
  SetVector(lh, &V[rmat1], 0.0);
  AddRowsToQR(nn, nd, p, r, false, &V[rmat1], dr, r);
  IV[NF1] = 0;

finishCovariance:
  l = IV[LMAT];
  FinishCovariance(integerWork, &V[l], lh, liv, lv, n, p, realWork);
  goto summary;

requestRows:
  *n2 = 0;
nextRows:
  *n1 = *n2 + 1;
  *n2 = *n2 + nd;
  if (*n2 > n)
    *n2 = n;
  return;

summary:
summaryOnly:
  IterationSummary(d, &V[IV[G] > 0 ? IV[G] : 1], integerWork, liv, lv, p, realWork, x);
  if (IV[1] <= 6 && IV[RDREQ] > 0)
    CovarianceSummary(integerWork, liv, lv, p, realWork);
}

void WeskoRegression::IterationSummary(const double* d, const double* g, int* integerWork,
                                       int liv, int lv, int p, double* realWork, const double* x)
{
  int* IV = integerWork - 1;
  double* V = realWork - 1;
  (void)d;
  (void)g;
  (void)liv;
  (void)lv;
  (void)p;
  (void)x;
  IterationTrace(integerWork, realWork);
  // Nothing is printed; the published bookkeeping of the summary is kept:
  // the heading and line counters, and the zeroed step figures of a start.
  if (IV[PRUNIT] == 0)
    return;
  int code = IV[1];
  // The final codes from 63 on count as 12 on.
  if (code > 62)
    code -= 51;
  if (code < 2 || code > 15)
    return;
  bool start = false;
  if (code < 12)
  {
    if (code == 2 && IV[NITER] == 0)
      start = true;
    else
    {
      const int level = IV[OUTLEV];
      if (level != 0 && !(code >= 10 && IV[PRNTIT] == 0))
      {
        // Every |level|-th iteration would print a line under its heading.
        if (code <= 2)
        {
          IV[PRNTIT]++;
          if (IV[PRNTIT] < std::abs(level))
            return;
        }
        IV[PRNTIT] = 0;
        IV[NEEDHD] = 0;
      }
      if (code <= 2)
        return;
    }
  }
  if (!start)
  {
    const int statistics = IV[STATPR];
    bool solution = statistics == -1 || statistics + code < 0;
    if (!solution)
    {
      if (code <= 11)
      {
        // A convergence or limit message asks the next print for a heading.
        IV[NEEDHD] = 1;
        solution = true;
      }
      else if (code == 12 || (code == 14 && IV[NITER] == 0))
        start = true;
      else if (code == 14)
        solution = true;
    }
    if (solution)
    {
      if (IV[SOLPRT] != 0)
        IV[NEEDHD] = 1;
      return;
    }
    if (!start)
      return;
  }
  // A start (or a run that ended before its first step) has no step yet.
  V[DSTNRM] = 0.0;
  V[FDIF] = 0.0;
  V[NREDUC] = 0.0;
  V[PREDUC] = 0.0;
  V[RELDX] = 0.0;
  if (code >= 12)
    return;
  IV[NEEDHD] = 0;
  IV[PRNTIT] = 0;
}

void WeskoRegression::CovarianceSummary(int* integerWork, int liv, int lv, int p,
                                        double* realWork)
{
  // Nothing is printed: only the flag that asks the next printed summary
  // for its heading is set, when there would have been something to print.
  (void)liv;
  (void)lv;
  (void)p;
  (void)realWork;
  int* IV = integerWork - 1;
  if (IV[1] > SolverCode::FalseConvergence || IV[PRUNIT] == 0 || IV[COVPRT] <= 0)
    return;
  if (IV[REGD] > 0 || IV[COVMAT] > 0 || IV[COVPRT] % 2 == 1)
    IV[NEEDHD] = 1;
}

void WeskoRegression::RegressionDiagnosticsSummary(int* integerWork, int liv, int lv, int n,
                                                   const double* rd, double* realWork)
{
  // The silent companion of the covariance summary for the diagnostics.
  (void)liv;
  (void)lv;
  (void)n;
  (void)rd;
  (void)realWork;
  int* IV = integerWork - 1;
  if (IV[PRUNIT] == 0 || IV[COVPRT] < 2 || IV[REGD] <= 0)
    return;
  IV[NEEDHD] = 1;
}

void WeskoRegression::FinishCovariance(int* integerWork, double* l, int lh, int liv, int lv,
                                       int n, int p, double* realWork)
{
  int* IV = integerWork - 1;
  double* V = realWork - 1;
  (void)liv;
  (void)lv;
  IV[1] = IV[CNVCOD];
  int i = IV[MODE] - p;
  IV[MODE] = 0;
  IV[CNVCOD] = 0;
  if (IV[FDH] <= 0)
    return;
  if ((i - 2) * (i - 2) == 1)
    IV[REGD] = 1;
  if (IV[RDREQ] % 2 != 1)
    return;
  // Covariance = (J'J)^-1 scaled by the residual mean square.
  int cov = std::abs(IV[H]);
  IV[FDH] = 0;
  if (IV[COVMAT] != 0)
    return;
  if (i < 2)
  {
    InvertTriangular(p, &V[cov], l);
    TriangularTransposeSquare(p, &V[cov], &V[cov]);
  }
  int dof = n - p > 1 ? n - p : 1;
  ScaleVector(lh, &V[cov], V[F] / (0.5 * dof), &V[cov]);
  IV[COVMAT] = cov;
}

void WeskoRegression::RegressionDiagnostics(const double* dr, int* integerWork, const double* l,
                                            int lh, int liv, int lv, int nd, int nn, int p,
                                            const double* r, double* rd, double* realWork)
{
  int* IV = integerWork - 1;
  double* V = realWork - 1;
  (void)liv;
  (void)lv;
  int step1 = IV[STEP];
  int request = IV[RDREQ];
  if (request <= 0)
    return;
  if (request % 4 >= 2)
  {
    double ff = 1.0;
    if (V[F] != 0.0)
      ff = 1.0 / std::sqrt(std::fabs(V[F]));
    SetVector(nn, rd, -1.0);
    for (int i = 0; i < nn; i++)
    {
      double a = r[i] * r[i];
      for (int j = 0; j < p; j++)
        V[step1 + j] = dr[j * nd + i];
      SolveLower(p, &V[step1], l, &V[step1]);
      double s = DotProduct(p, &V[step1], &V[step1]);
      double t = 1.0 - s;
      if (t <= 0.0)
        continue;
      a = a * s / t;
      rd[i] = std::sqrt(a) * ff;
    }
  }
  if (IV[MODE] - p < 2)
    return;
  // Default covariance pieces for the finite-difference kinds.
  int cov = std::abs(IV[H]);
  const double one = 1.0;
  for (int i = 0; i < nn; i++)
  {
    for (int j = 0; j < p; j++)
      V[step1 + j] = dr[j * nd + i];
    SolveLower(p, &V[step1], l, &V[step1]);
    SolveLowerTranspose(p, &V[step1], l, &V[step1]);
    SymmetricRankUpdate(1, p, &V[cov], &one, &V[step1], &V[step1]);
  }
  (void)lh;
}
