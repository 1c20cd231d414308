// One iteration of the adaptive least-squares solver: the step with the
// current model, its assessment (AssessStep.cpp), the model switch, the
// secant and scale updates after an accepted step (SecantAndScaleUpdates.cpp)
// and the covariance at convergence.
#include "nlsq/solver/SolverKernels.h"
#include "nlsq/solver/SolverSubscripts.h"
#include "nlsq/solver/WeskoRegression.h"

#include <cmath>
#include <cstdlib>

using namespace WESKOlib;
using namespace WESKOlib::IvIndex;
using namespace WESKOlib::VIndex;

void WeskoRegression::GeneralIteration(double* d, double* g, int* integerWork, int liv, int lv,
                                       int p, int ps, double* realWork, double* x, double* y)
{
  int* IV = integerWork - 1;
  double* V = realWork - 1;
  int i, k, l, h1, step1, w1, x01, s1, rstrst = 3, stpmod, lmat1, rmat1, temp1, temp2, g01,
                                     lstgst, pp1o2;
  double e, sttsst, t, t1;

  i = IV[1];
  if (i == 1)
    goto newFunctionValue;
  if (i == 2)
    goto newGradient;

  if (i == SolverCode::FreshStart || i == SolverCode::StartCheck)
    IV[VNEED] += p * (3 * p + 19) / 2 + 7;
  CheckSolverSettings(1, d, integerWork, liv, lv, p, realWork);
  i = IV[1] - 2;
  if (i > 12)
    return;
  switch (i)
  {
  case 1: case 2: case 3: case 4: case 5: case 6:
    goto assess;
  case 7: case 9:
    goto restartAfterLimit;
  case 8:
    goto checkIterationLimit;
  case 10: case 11:
    goto allocate;
  case 12:
    goto initialise;
  default:
    return;
  }

allocate:
  // Storage: S, x0, step, last good step, D^-1 g, scratch, Hessian.
  pp1o2 = p * (p + 1) / 2;
  IV[S] = IV[LMAT] + pp1o2;
  IV[X0] = IV[S] + pp1o2;
  IV[STEP] = IV[X0] + p;
  IV[STLSTG] = IV[STEP] + p;
  IV[DIG] = IV[STLSTG] + p;
  IV[W] = IV[DIG] + p;
  IV[H] = IV[W] + 4 * p + 7;
  IV[NEXTV] = IV[H] + pp1o2;
  if (IV[1] != SolverCode::StartCheck)
    goto initialise;
  IV[1] = SolverCode::StorageDone;
  return;

initialise:
  IV[NITER] = 0;
  IV[NFCALL] = 1;
  IV[NGCALL] = 1;
  IV[NFGCAL] = 1;
  IV[MODE] = -1;
  IV[STGLIM] = 2;
  IV[TOOBIG] = 0;
  IV[CNVCOD] = 0;
  IV[COVMAT] = 0;
  IV[NFCOV] = 0;
  IV[NGCOV] = 0;
  IV[RADINC] = 0;
  IV[RESTOR] = 0;
  IV[FDH] = 0;
  V[RAD0] = 0.0;
  V[STPPAR] = 0.0;
  V[RADIUS] = V[LMAX0] / (1.0 + V[PHMXFC]);
  // The first model is Gauss-Newton with S = 0.
  IV[MODEL] = 1;
  if (IV[S] < 0)
    return;
  if (IV[INITS] > 1)
    IV[MODEL] = 2;
  s1 = IV[S];
  if (IV[INITS] == 0 || IV[INITS] > 2)
    SetVector(p * (p + 1) / 2, &V[s1], 0.0);
  IV[1] = 1;
  if (IV[IPIVOT] > 0)
    for (int j = 0; j < p; j++)
      IV[IV[IPIVOT] + j] = j + 1;
  return;

newFunctionValue:
  if (IV[MODE] == 0)
    goto assess;
  if (IV[MODE] > 0)
    goto hessianFromFunctionValue;
  IV[1] = 2;
  if (IV[TOOBIG] == 0)
    return;
  IV[1] = SolverCode::StartNotComputable;
  return;

newGradient:
  IV[KALM] = -1;
  IV[KAGQT] = -1;
  IV[FDH] = 0;
  if (IV[MODE] > 0)
    goto hessianFromFunctionValue;
  if (IV[TOOBIG] != 0)
  {
    IV[1] = SolverCode::JacobianNotComputable;
    return;
  }
  if (IV[HC] <= 0 && IV[RMAT] <= 0)
  {
    IV[1] = 1400;
    return;
  }
  // D^-1 g and its norm.
  MultiplyDivideVector(p, &V[IV[DIG]], g, d, -1);
  V[DGNORM] = ScaledNorm(p, &V[IV[DIG]]);
  if (IV[CNVCOD] != 0)
    goto convergence;
  if (IV[MODE] == 0)
    goto updateAfterGradient;
  IV[MODE] = 0;
  V[F0] = V[F];
  IV[1] = 2;

summary:
  IterationSummary(d, g, integerWork, liv, lv, p, realWork, x);
checkIterationLimit:
  k = IV[NITER];
  if (k >= IV[MXITER])
  {
    IV[1] = SolverCode::IterationLimit;
    return;
  }
nextIteration:
  IV[NITER] = k + 1;
  // The radius for this iteration from the scaled step just taken.
  if (k != 0)
  {
    step1 = IV[STEP];
    for (int j = 0; j < p; j++)
      V[step1 + j] *= d[j];
    t = V[RADFAC] * ScaledNorm(p, &V[step1]);
    if (V[RADFAC] < 1.0 || t > V[RADIUS])
      V[RADIUS] = t;
  }
  x01 = IV[X0];
  V[F0] = V[F];
  IV[IRC] = 4;
  IV[H] = -std::abs(IV[H]);
  IV[SUSED] = IV[MODEL];
  CopyVector(p, &V[x01], x);

checkEvaluationLimit:
  if (IV[NFCALL] < IV[MXFCAL] + IV[NFCOV])
    goto computeStep;
  IV[1] = SolverCode::EvaluationLimit;
  if (V[F] >= V[F0])
    return;
  // The limit was reached with an improved F: get the gradient at x first.
  IV[CNVCOD] = IV[1];
  goto requestGradient;

restartAfterLimit:
  if (V[F] >= V[F0])
    goto checkEvaluationLimit;
  V[RADFAC] = 1.0;
  k = IV[NITER];
  goto nextIteration;

computeStep:
  step1 = IV[STEP];
  w1 = IV[W];
  h1 = IV[H];
  t1 = 1.0;
  if (IV[MODEL] != 2)
  {
    t1 = 0.0;
    // Levenberg-Marquardt step of the Gauss-Newton model from the QR factor.
    rmat1 = IV[RMAT];
    if (rmat1 > 0 && IV[QTR] > 0)
    {
      MarquardtStep(d, g, IV[IERR], &IV[IV[IPIVOT]], &IV[KALM], p, &V[IV[QTR]], &V[rmat1],
                    &V[step1], realWork, &V[w1]);
      // The Hessian shares the scratch area that the step just used.
      IV[H] = -std::abs(h1);
      IV[KAGQT] = -1;
      goto checkStep;
    }
  }
  if (h1 <= 0)
  {
    // H := D^-1 (J'J + t1 S) D^-1.
    h1 = -h1;
    IV[H] = h1;
    IV[FDH] = 0;
    int j = IV[HC];
    if (j <= 0)
    {
      j = h1;
      LowerSquare(p, &V[h1], &V[IV[RMAT]]);
    }
    s1 = IV[S];
    for (int a = 0; a < p; a++)
    {
      t = 1.0 / d[a];
      for (int b = 0; b <= a; b++)
      {
        V[h1] = t * (V[j] + t1 * V[s1]) / d[b];
        j++;
        h1++;
        s1++;
      }
    }
    h1 = IV[H];
    IV[KAGQT] = -1;
  }
  HessianStep(d, &V[IV[DIG]], &V[h1], &IV[KAGQT], &V[IV[LMAT]], p, &V[step1], realWork,
              &V[w1]);
  if (IV[KALM] > 0)
    IV[KALM] = 0;

checkStep:
  if (IV[IRC] == 6)
  {
    if (IV[RESTOR] != 2)
      goto assess;
    rstrst = 2;
    goto assessWithRestore;
  }
  IV[TOOBIG] = 0;
  if (V[DSTNRM] <= 0.0)
    goto assess;
  if (IV[IRC] == 5 && V[RADFAC] > 1.0 && V[PREDUC] <= 1.2 * V[FDIF])
  {
    // A larger radius promises little more than was achieved: keep the
    // previous step without a new evaluation.
    step1 = IV[STEP];
    x01 = IV[X0];
    AxPlusY(p, &V[step1], -1.0, &V[x01], x);
    if (IV[RESTOR] != 2)
      goto assess;
    rstrst = 0;
    goto assessWithRestore;
  }
  // Trial point x0 + step.
  x01 = IV[X0];
  step1 = IV[STEP];
  AxPlusY(p, x, 1.0, &V[step1], &V[x01]);
  IV[NFCALL]++;
  IV[1] = 1;
  return;

assess:
  rstrst = 3;
assessWithRestore:
  x01 = IV[X0];
  V[RELDX] = RelativeStepSize(p, d, x, &V[x01]);
  AssessStep(integerWork, liv, lv, realWork);
  step1 = IV[STEP];
  lstgst = IV[STLSTG];
  switch (IV[RESTOR])
  {
  case 1:
    CopyVector(p, x, &V[x01]);
    break;
  case 2:
    CopyVector(p, &V[lstgst], &V[step1]);
    break;
  case 3:
    CopyVector(p, &V[step1], &V[lstgst]);
    AxPlusY(p, x, 1.0, &V[step1], &V[x01]);
    V[RELDX] = RelativeStepSize(p, d, x, &V[x01]);
    IV[RESTOR] = rstrst;
    break;
  default:
    break;
  }

  // The assessment restored the previous model: bring back its values.
  if (IV[SWITCH] != 0)
  {
    IV[H] = -std::abs(IV[H]);
    IV[SUSED] += 2;
    CopyVector(NVSAVE, &V[1], &V[IV[VSAVE]]);
  }
  l = IV[IRC] - 4;
  stpmod = IV[MODEL];
  if (l > 0)
  {
    switch (l)
    {
    case 1:
      goto recomputeWithRadius;
    case 2:
      goto singularTestStep;
    case 3: case 4: case 5: case 6: case 7: case 8:
      goto convergedOrFalse;
    case 9:
      IV[1] = 64;
      return;
    case 10:
      goto updateAfterGradient;
    default:
      IV[1] = 64;
      return;
    }
  }

  // Model switch: keep the model unless the other one predicted the actual
  // reduction clearly better (fuzz factor).
  e = V[PREDUC] - V[FDIF];
  s1 = IV[S];
  SymmetricTimes(ps, y, &V[s1], &V[step1]);
  sttsst = 0.5 * DotProduct(ps, &V[step1], y);
  if (IV[MODEL] == 1)
    sttsst = -sttsst;
  if (std::fabs(e + sttsst) * V[FUZZ] < std::fabs(e))
  {
    IV[MODEL] = 3 - IV[MODEL];
    if (-2 < l)
      goto processAcceptable;
    IV[H] = -std::abs(IV[H]);
    IV[SUSED] += 2;
    CopyVector(NVSAVE, &V[IV[VSAVE]], &V[1]);
    goto checkEvaluationLimit;
  }
  if (-3 < l)
    goto processAcceptable;

recomputeWithRadius:
  V[RADIUS] = V[RADFAC] * V[DSTNRM];
  goto checkEvaluationLimit;

singularTestStep:
  V[RADIUS] = V[LMAXS];
  goto computeStep;

convergedOrFalse:
  IV[CNVCOD] = l;
  if (V[F] >= V[F0])
    goto convergence;
  if (IV[XIRC] == 14)
    goto convergence;
  IV[XIRC] = 14;

processAcceptable:
  IV[COVMAT] = 0;
  IV[REGD] = 0;
  if (IV[IRC] == 3)
  {
    // Hessian times step, for the gradient tests after the new gradient.
    step1 = IV[STEP];
    temp1 = IV[STLSTG];
    temp2 = IV[W];
    if (IV[HC] > 0)
      SymmetricTimes(p, &V[temp1], &V[IV[HC]], &V[step1]);
    else
    {
      rmat1 = IV[RMAT];
      LowerTransposeTimes(p, &V[temp1], &V[rmat1], &V[step1]);
      LowerTimes(p, &V[temp1], &V[rmat1], &V[temp1]);
    }
    if (stpmod != 1)
    {
      SymmetricTimes(ps, &V[temp2], &V[IV[S]], &V[step1]);
      AxPlusY(ps, &V[temp1], 1.0, &V[temp2], &V[temp1]);
    }
  }

requestGradient:
  IV[NGCALL]++;
  g01 = IV[W];
  CopyVector(p, &V[g01], g);
  IV[1] = 2;
  IV[TOOBIG] = 0;
  return;

updateAfterGradient:
  // g0 := g - g0; gradient tests for the radius; y and the secant update.
  g01 = IV[W];
  AxPlusY(p, &V[g01], -1.0, &V[g01], g);
  step1 = IV[STEP];
  temp1 = IV[STLSTG];
  temp2 = IV[W];
  if (IV[IRC] == 3)
  {
    for (int j = 0; j < p; j++)
      V[temp1 + j] = (V[temp1 + j] - V[g01 + j]) / d[j];
    if (ScaledNorm(p, &V[temp1]) <= V[DGNORM] * V[TUNER4] ||
        DotProduct(p, g, &V[step1]) < V[GTSTEP] * V[TUNER5])
      V[RADFAC] = V[INCFAC];
  }
  AxPlusY(ps, y, -1.0, y, g);
  s1 = IV[S];
  SymmetricTimes(ps, &V[temp1], &V[s1], &V[step1]);
  t1 = std::fabs(DotProduct(ps, &V[step1], &V[temp1]));
  t = std::fabs(DotProduct(ps, &V[step1], y));
  V[SIZE] = 1.0;
  if (t < t1)
    V[SIZE] = t / t1;
  if (IV[HC] > 0)
    SymmetricTimes(ps, &V[g01], &V[IV[HC]], &V[step1]);
  else
  {
    rmat1 = IV[RMAT];
    LowerTransposeTimes(ps, &V[g01], &V[rmat1], &V[step1]);
    LowerTimes(ps, &V[g01], &V[rmat1], &V[g01]);
  }
  AxPlusY(ps, &V[g01], 1.0, y, &V[g01]);
  SecantUpdate(&V[s1], V[COSMIN], ps, V[SIZE], &V[step1], &V[temp1], &V[temp2], &V[g01],
               &V[WSCALE], y);
  IV[1] = 2;
  goto summary;

convergence:
  // The covariance: from the final QR factor (kinds 3 and above) or from a
  // finite-difference Hessian, when the factor is well conditioned.
  if (IV[RDREQ] == 0 || IV[FDH] != 0 || IV[CNVCOD] >= 7 || IV[REGD] > 0 || IV[COVMAT] > 0)
    goto finish;
  if (std::abs(IV[COVREQ]) >= 3)
  {
    h1 = std::abs(IV[H]);
    IV[H] = -h1;
    rmat1 = IV[RMAT];
    if (rmat1 <= 0)
      goto finish;
    lmat1 = IV[LMAT];
    CopyVector(p * (p + 1) / 2, &V[lmat1], &V[rmat1]);
    V[RCOND] = 0.0;
    goto conditionCheck;
  }
  if (IV[RESTOR] == 0)
    IV[RESTOR] = 2;
  goto hessianStep;

hessianFromFunctionValue:
  IV[RESTOR] = 0;
hessianStep:
  {
    int irt = 4;
    FiniteDifferenceHessian(d, g, &irt, integerWork, liv, lv, p, realWork, x);
    if (irt == 1)
    {
      IV[NFCOV]++;
      IV[NFCALL]++;
      IV[1] = 1;
      return;
    }
    if (irt != 3)
      goto finish;
  }
  lmat1 = IV[LMAT];
  h1 = IV[FDH];
  if (h1 <= 0)
    goto finish;
  if (Cholesky(1, p, &V[lmat1], &V[h1]) != 0)
  {
    IV[FDH] = -1;
    V[RCOND] = 0.0;
    goto finish;
  }

conditionCheck:
  // Accepted when the reciprocal condition estimate exceeds sqrt(MACHEP).
  IV[FDH] = -1;
  t = SmallestSingularValue(p, &V[lmat1], &V[IV[STEP]], &V[IV[STEP]]);
  if (t > 0.0)
  {
    t /= LargestSingularValue(p, &V[lmat1], &V[IV[STEP]], &V[IV[STEP]]);
    if (t > MachineReal(4))
      IV[FDH] = h1;
    V[RCOND] = t;
  }
finish:
  IV[MODE] = 0;
  IV[1] = IV[CNVCOD];
  IV[CNVCOD] = 0;
  return;
}
