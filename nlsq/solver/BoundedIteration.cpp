// The iteration of the solver with simple bounds: the active set of
// parameters held on a bound, the permutation that puts the free ones
// first, and the projection of every requested point into the box. The
// step assessment, model switching and secant update are those of the
// unconstrained iteration.
#include "nlsq/solver/SolverKernels.h"
#include "nlsq/solver/SolverSubscripts.h"
#include "nlsq/solver/WeskoRegression.h"

#include <cmath>
#include <cstdlib>

using namespace WESKOlib;
using namespace WESKOlib::IvIndex;
using namespace WESKOlib::VIndex;

// Runs the bounded solver one evaluation at a time: the method returns to its caller with IV[1] =
// 1 for a function value or 2 for a gradient, and the next call resumes at the matching label.
// Everything it must remember in between lives in integerWork and realWork, which must come back
// as they were left. A cycle computes a step, projects the point, passes the new value to
// AssessStep, then asks for the gradient, which resets the active set and updates S. Other values
// of IV[1] start, restart or end a run.
void WeskoRegression::GeneralIterationBounded(const double* b, double* d, double* g,
                                              int* integerWork, int liv, int lv, int p, int ps,
                                              double* realWork, double* x, double* y)
{
  int* IV = integerWork - 1;
  double* V = realWork - 1;
  auto lower = [&](int j) { return b[2 * (j - 1)]; };
  auto upper = [&](int j) { return b[2 * (j - 1) + 1]; };
  int i, k, l, h1, step1, w1, x01, s1, rstrst = 3, stpmod, rmat1, qtr1, temp1, temp2, g01,
      lstgst, pp1o2, ipi, ipn, ipiv0, ipiv1, ipiv2, p1, tg1, td1, lmat1;
  double e, sttsst, t, t1;

  i = IV[1];
  if (i == 1)
    goto newFunctionValue;
  if (i == 2)
    goto newGradient;
  if (i == SolverCode::FreshStart || i == SolverCode::StartCheck)
  {
    // Room for what allocate lays out: three packed triangles (LMAT, S, H) plus 11p + 7 for the
    // vectors. With p = 3 that is 18 + 33 + 7 = 58, and the formula gives 3 * 34 / 2 + 7 = 58.
    IV[VNEED] += p * (3 * p + 25) / 2 + 7;
    IV[IVNEED] += 4 * p;
  }
  CheckSolverSettings(1, d, integerWork, liv, lv, p, realWork);
  // The shift by 2 turns IV[1] = 3 to 8, the convergence codes, into cases 1 to 6, and a restart
  // after the iteration limit check into case 8.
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
  pp1o2 = p * (p + 1) / 2;
  IV[S] = IV[LMAT] + pp1o2;
  IV[X0] = IV[S] + pp1o2;
  IV[STEP] = IV[X0] + 2 * p;
  IV[DIG] = IV[STEP] + 3 * p;
  IV[W] = IV[DIG] + 2 * p;
  IV[H] = IV[W] + 4 * p + 7;
  IV[NEXTV] = IV[H] + pp1o2;
  IV[IPIVOT] = IV[PERM] + 3 * p;
  IV[NEXTIV] = IV[IPIVOT] + p;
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
  IV[PC] = p;
  V[RAD0] = 0.0;
  V[STPPAR] = 0.0;
  // BoundedNewtonStep tolerates steps up to about (1 + PHMXFC) * RADIUS, so this division makes
  // LMAX0 the cap on the first step itself.
  V[RADIUS] = V[LMAX0] / (1.0 + V[PHMXFC]);
  // Crossed bounds end the run before any evaluation.
  ipi = IV[IPIVOT];
  for (int j = 1; j <= p; j++)
  {
    IV[ipi + j - 1] = j;
    if (lower(j) > upper(j))
    {
      IV[1] = SolverCode::BadBounds;
      return;
    }
  }
  IV[MODEL] = 1;
  IV[1] = 1;
  if (IV[S] < 0)
    goto project;
  if (IV[INITS] > 1)
    IV[MODEL] = 2;
  s1 = IV[S];
  // INITS of 1 or 2 leaves S as it stands in V; 0 or anything above 2 clears it.
  if (IV[INITS] == 0 || IV[INITS] > 2)
    SetVector(p * (p + 1) / 2, &V[s1], 0.0);
  goto project;

newFunctionValue:
  // MODE tells what the value was for: 0 is a trial step, positive a finite-difference Hessian,
  // negative the starting point.
  if (IV[MODE] == 0)
    goto assess;
  if (IV[MODE] > 0)
    goto hessianFromNewValue;
  if (IV[TOOBIG] == 0)
    goto saveOrderAndProject;
  IV[1] = SolverCode::StartNotComputable;
  return;

newGradient:
  if (IV[TOOBIG] != 0)
  {
    IV[1] = SolverCode::JacobianNotComputable;
    return;
  }
  // A new gradient makes earlier factorisations stale. Negative KALM and KAGQT make both step
  // routines start afresh.
  IV[KALM] = -1;
  IV[KAGQT] = -1;
  IV[FDH] = 0;
  if (IV[MODE] > 0)
    goto hessianFromNewValue;
  if (IV[HC] <= 0 && IV[RMAT] <= 0)
  {
    IV[1] = 1400;
    return;
  }
  {
    // Active set: fixed parameters and those on a bound whose gradient
    // points outward go behind the free ones.
    ipi = IV[IPIVOT];
    // The scan runs from the last position to the first, so shifting a held parameter back moves
    // only entries already visited. From order 1 2 3 4 with 2 and 4 held, 4 stays last, 2 moves to
    // position 3, the order becomes 1 3 2 4 and PC is 2.
    ipn = ipi + p - 1;
    ipiv2 = IV[PERM] - 1;
    k = IV[PC];
    p1 = p;
    int pp1 = p + 1;
    rmat1 = IV[RMAT];
    bool havrm = rmat1 > 0;
    qtr1 = IV[QTR];
    bool havqtr = qtr1 > 0;
    w1 = IV[W];
    if (!havqtr)
      qtr1 = w1 + p;
    for (int ii = 1; ii <= p; ii++)
    {
      int i1 = IV[ipn];
      ipn--;
      bool held = lower(i1) >= upper(i1);
      if (!held)
      {
        double xi = x[i1 - 1];
        double gi = g[i1 - 1];
        // A positive gradient at the lower bound means the function falls only by leaving the box;
        // the upper bound mirrors this. A zero gradient leaves the parameter free.
        held = (xi <= lower(i1) && gi > 0.0) || (xi >= upper(i1) && gi < 0.0);
      }
      if (!held)
      {
        // A parameter just freed forbids convergence at this point.
        if (IV[ipiv2 + i1] > k)
          IV[CNVCOD] = 0;
        continue;
      }
      if (i1 < p1)
      {
        i1 = pp1 - ii;
        ShiftIntegers(p1, i1, &IV[ipi]);
        // R and Q'r must follow the same reordering as IPIVOT, or the factors would no longer
        // match the parameters.
        if (havrm)
          PermuteQRColumn(i1, p1, havqtr, &V[qtr1], &V[rmat1], &V[w1]);
      }
      p1--;
    }
    IV[PC] = p1;
    // The norm covers D^-1 g of the free parameters alone and is 0 when every parameter is held.
    V[DGNORM] = 0.0;
    if (p1 > 0)
    {
      int dig1 = IV[DIG];
      MultiplyDivideVector(p, &V[dig1], g, d, -1);
      PermuteVector(p, &IV[ipi], &V[dig1]);
      V[DGNORM] = ScaledNorm(p1, &V[dig1]);
    }
  }
  if (IV[CNVCOD] != 0)
    goto convergence;
  if (IV[MODE] == 0)
    goto updateAfterGradient;
  IV[MODE] = 0;
  V[F0] = V[F];
  if (IV[INITS] > 2)
  {
    // The initial S by finite differences (3 function values, 4 gradients),
    // computed as for a covariance Hessian; the request is put back after.
    IV[XIRC] = IV[COVREQ];
    IV[COVREQ] = IV[INITS] > 3 ? 1 : -1;
    // 70 marks this Hessian as the source of the initial S; hessianStep tests for it once the
    // differences are complete.
    IV[CNVCOD] = 70;
    goto hessianStep;
  }
  IV[1] = 2;
  goto summary;

initialSecantFromHessian:
  // S := H - (the Gauss-Newton Hessian), with zeros for fixed parameters.
  h1 = IV[FDH];
  if (h1 <= 0)
    goto finish;
  IV[CNVCOD] = 0;
  IV[MODE] = 0;
  IV[NFCOV] = 0;
  IV[NGCOV] = 0;
  IV[COVREQ] = IV[XIRC];
  s1 = IV[S];
  pp1o2 = ps * (ps + 1) / 2;
  if (IV[HC] > 0)
    AxPlusY(pp1o2, &V[s1], -1.0, &V[IV[HC]], &V[h1]);
  else
  {
    rmat1 = IV[RMAT];
    lmat1 = IV[LMAT];
    LowerSquare(p, &V[lmat1], &V[rmat1]);
    ipi = IV[IPIVOT];
    ipiv1 = IV[PERM] + p;
    InversePermutation(p, &IV[ipiv1], &IV[ipi]);
    // R'R is in pivoted order, while S and the finite-difference Hessian use the original one, so
    // it is permuted back before the subtraction.
    PermuteSymmetric(p, &IV[ipiv1], &V[lmat1]);
    AxPlusY(pp1o2, &V[s1], -1.0, &V[lmat1], &V[h1]);
  }
  for (int j = 1; j <= p; j++)
  {
    if (lower(j) < upper(j))
      continue;
    int at = s1 + j * (j - 1) / 2;
    SetVector(j, &V[at], 0.0);
    // Moves from the start of packed row j to element (j + 1, j); adding the row number then goes
    // down the column. For j = 2, offset 1 becomes 4, which is element (3, 2).
    at += 2 * j - 1;
    for (int row = j + 1; row <= p; row++)
    {
      V[at] = 0.0;
      at += row;
    }
  }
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
  if (k != 0)
  {
    step1 = IV[STEP];
    for (int j = 0; j < p; j++)
      V[step1 + j] *= d[j];
    t = V[RADFAC] * ScaledNorm(p, &V[step1]);
    // A factor below 1 shortens the radius, otherwise it can only grow. With a scaled step of 0.4
    // and radius 1, factor 0.5 gives 0.2, while factor 2 gives 0.8 and leaves 1.
    if (V[RADFAC] < 1.0 || t > V[RADIUS])
      V[RADIUS] = t;
  }
  x01 = IV[X0];
  V[F0] = V[F];
  IV[IRC] = 4;
  // The sign of IV[H] is a flag: negative means H must be rebuilt before use, and the absolute
  // value is still its position.
  IV[H] = -std::abs(IV[H]);
  IV[SUSED] = IV[MODEL];
  CopyVector(p, &V[x01], x);

checkEvaluationLimit:
  // Evaluations made for a Hessian are counted in NFCALL too, so adding NFCOV keeps them from
  // using up the limit.
  if (IV[NFCALL] < IV[MXFCAL] + IV[NFCOV])
    goto computeStep;
  IV[1] = SolverCode::EvaluationLimit;
  if (V[F] >= V[F0])
    return;
  // The point improved, so a last gradient is fetched there, with the limit code waiting in
  // CNVCOD.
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
  tg1 = IV[DIG];
  td1 = tg1 + p;
  x01 = IV[X0];
  w1 = IV[W];
  h1 = IV[H];
  p1 = IV[PC];
  ipi = IV[PERM];
  ipiv1 = ipi + p;
  ipiv2 = ipiv1 + p;
  ipiv0 = IV[IPIVOT];
  // The Gauss-Newton model steps from R and Q'r when both are stored; otherwise, and for model 2,
  // the step comes from H.
  if (IV[MODEL] != 2)
  {
    rmat1 = IV[RMAT];
    qtr1 = IV[QTR];
    if (rmat1 > 0 && qtr1 > 0)
    {
      lmat1 = IV[LMAT];
      MarquardtStepBounded(b, d, g, IV[IERR], &IV[ipiv0], &IV[ipiv1], &IV[ipiv2], &IV[KALM],
                           &V[lmat1], lv, p, &IV[P0], IV[PC], &V[qtr1], &V[rmat1], &V[step1],
                           &V[td1], &V[tg1], realWork, &V[w1], &V[w1 + p], x, &V[x01]);
      IV[H] = -std::abs(h1);
      IV[KAGQT] = -1;
      goto checkStep;
    }
  }
  if (h1 <= 0)
  {
    // H := D^-1 (J'J + S) D^-1 in the permuted order of the free variables.
    int p1len = p1 * (p1 + 1) / 2;
    h1 = -h1;
    IV[H] = h1;
    IV[FDH] = 0;
    if (p1 > 0)
    {
      // The working order is copied only when H is rebuilt. HessianStepBounded permutes both
      // together, so a reused H still needs the order left in PERM.
      CopyIntegers(p, &IV[ipi], &IV[ipiv0]);
      int j = IV[HC];
      if (j > 0)
      {
        CopyVector(p * (p + 1) / 2, &V[h1], &V[j]);
        PermuteSymmetric(p, &IV[ipi], &V[h1]);
      }
      else
        LowerSquare(p1, &V[h1], &V[IV[RMAT]]);
      if (IV[MODEL] != 1)
      {
        lmat1 = IV[LMAT];
        s1 = IV[S];
        CopyVector(p * (p + 1) / 2, &V[lmat1], &V[s1]);
        PermuteSymmetric(p, &IV[ipi], &V[lmat1]);
        AxPlusY(p1len, &V[h1], 1.0, &V[lmat1], &V[h1]);
      }
      CopyVector(p, &V[td1], d);
      PermuteVector(p, &IV[ipi], &V[td1]);
      DiagonalScaleSymmetric(p1, &V[h1], &V[h1], &V[td1], -1);
      IV[KAGQT] = -1;
    }
  }
  lmat1 = IV[LMAT];
  HessianStepBounded(b, d, &V[h1], g, &IV[ipi], &IV[ipiv1], &IV[ipiv2], &IV[KAGQT], &V[lmat1],
                     lv, p, &IV[P0], p1, &V[step1], &V[td1], &V[tg1], realWork, &V[w1], x,
                     &V[x01]);
  // The Hessian step has overwritten LMAT and work space shared with the Marquardt step, which
  // therefore cannot resume from its previous parameter.
  if (IV[KALM] > 0)
    IV[KALM] = 0;

checkStep:
  // A step for the singular convergence test is judged by its predicted reduction alone, so no
  // function value is requested.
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
  // A lengthened step is evaluated only if it predicts over 1.2 times the reduction already
  // achieved: with FDIF = 1, a PREDUC of 1.15 is not tried.
  if (IV[IRC] == 5 && V[RADFAC] > 1.0 && V[PREDUC] <= 1.2 * V[FDIF])
  {
    step1 = IV[STEP];
    x01 = IV[X0];
    AxPlusY(p, &V[step1], -1.0, &V[x01], x);
    if (IV[RESTOR] != 2)
      goto assess;
    rstrst = 0;
    goto assessWithRestore;
  }
  x01 = IV[X0];
  step1 = IV[STEP];
  AxPlusY(p, x, 1.0, &V[step1], &V[x01]);
  IV[NFCALL]++;
  IV[1] = 1;
  goto project;

assess:
  rstrst = 3;
assessWithRestore:
  x01 = IV[X0];
  V[RELDX] = RelativeStepSize(p, d, x, &V[x01]);
  AssessStep(integerWork, liv, lv, realWork);
  step1 = IV[STEP];
  lstgst = x01 + p;
  // RESTOR is AssessStep's instruction: 1 returns x to X0, 2 saves the step behind X0, 3 brings
  // the saved step back and rebuilds x and RELDX from it.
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
  if (IV[SWITCH] != 0)
  {
    IV[H] = -std::abs(IV[H]);
    IV[SUSED] += 2;
    // Undoes a model switch that did not pay, copying back the values saved when the switch was
    // made.
    CopyVector(NVSAVE, &V[1], &V[IV[VSAVE]]);
  }
  l = IV[IRC] - 4;
  // Remembers the model that produced this step, since MODEL may be switched below.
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
    case 10:
      goto updateAfterGradient;
    default:
      IV[1] = 64;
      return;
    }
  }
  e = V[PREDUC] - V[FDIF];
  s1 = IV[S];
  SymmetricTimes(ps, y, &V[s1], &V[step1]);
  sttsst = 0.5 * DotProduct(ps, &V[step1], y);
  if (IV[MODEL] == 1)
    sttsst = -sttsst;
  // The two models' predictions differ by half of step'S step, so e + sttsst is the other model's
  // error. On model 1 with PREDUC 1, FDIF 0.6 and step'S step 0.7, e is 0.4 and the other error
  // 0.05, so a FUZZ of 1.5 switches.
  if (std::fabs(e + sttsst) * V[FUZZ] < std::fabs(e))
  {
    IV[MODEL] = 3 - IV[MODEL];
    // IRC 3 or 4 accepts the step and the new model waits for the next iteration; IRC 1 or 2
    // retries this iteration with it.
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
  // IRC 7 to 12 becomes return code 3 to 8. If the function fell, the gradient at the new point is
  // fetched first, because a parameter freed there cancels convergence.
  IV[CNVCOD] = l;
  if (V[F] >= V[F0])
    goto convergence;
  if (IV[XIRC] == 14)
    goto convergence;
  IV[XIRC] = 14;

processAcceptable:
  IV[COVMAT] = 0;
  IV[REGD] = 0;
  // Stores the model Hessian times the step while the old factors still exist; updateAfterGradient
  // compares it with the actual gradient change. X0 serves as scratch here.
  if (IV[IRC] == 3)
  {
    step1 = IV[STEP];
    temp1 = step1 + p;
    temp2 = IV[X0];
    if (IV[HC] > 0)
      SymmetricTimes(p, &V[temp1], &V[IV[HC]], &V[step1]);
    else
    {
      rmat1 = IV[RMAT];
      ipiv0 = IV[IPIVOT];
      CopyVector(p, &V[temp1], &V[step1]);
      PermuteVector(p, &IV[ipiv0], &V[temp1]);
      LowerTransposeTimes(p, &V[temp1], &V[rmat1], &V[temp1]);
      LowerTimes(p, &V[temp1], &V[rmat1], &V[temp1]);
      ipiv1 = IV[PERM] + p;
      InversePermutation(p, &IV[ipiv1], &IV[ipiv0]);
      PermuteVector(p, &IV[ipiv1], &V[temp1]);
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
  goto saveOrderAndProject;

updateAfterGradient:
  g01 = IV[W];
  AxPlusY(p, &V[g01], -1.0, &V[g01], g);
  step1 = IV[STEP];
  temp1 = step1 + p;
  temp2 = IV[X0];
  if (IV[IRC] == 3)
  {
    for (int j = 0; j < p; j++)
      V[temp1 + j] = (V[temp1 + j] - V[g01 + j]) / d[j];
    // The radius may grow if the model predicted the gradient change well, or if the function
    // still falls steeply along the step. GTSTEP is negative for a descent step, so the second
    // test needs a slope below that fraction of it.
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
  // Caps the scaling of S at 1: t = 2 and t1 = 8 give 0.25. A zero t1 cannot pass the test, so
  // there is no division by it.
  if (t < t1)
    V[SIZE] = t / t1;
  if (IV[HC] > 0)
    SymmetricTimes(ps, &V[g01], &V[IV[HC]], &V[step1]);
  else
  {
    rmat1 = IV[RMAT];
    ipiv0 = IV[IPIVOT];
    CopyVector(p, &V[g01], &V[step1]);
    if (ps < p)
      SetVector(p - ps, &V[g01 + ps], 0.0);
    PermuteVector(p, &IV[ipiv0], &V[g01]);
    LowerTransposeTimes(p, &V[g01], &V[rmat1], &V[g01]);
    LowerTimes(p, &V[g01], &V[rmat1], &V[g01]);
    ipiv1 = IV[PERM] + p;
    InversePermutation(p, &IV[ipiv1], &IV[ipiv0]);
    PermuteVector(p, &IV[ipiv1], &V[g01]);
  }
  AxPlusY(ps, &V[g01], 1.0, y, &V[g01]);
  SecantUpdate(&V[s1], V[COSMIN], ps, V[SIZE], &V[step1], &V[temp1], &V[temp2], &V[g01],
               &V[WSCALE], y);
  IV[1] = 2;
  goto summary;

convergence:
  // A Hessian for the covariance, when one is asked for (the bounded
  // regression turns the request off, so its fits never come here).
  if (IV[RDREQ] == 0 || IV[FDH] != 0 || IV[CNVCOD] >= 7 || IV[REGD] > 0 || IV[COVMAT] > 0)
    goto finish;
  if (std::abs(IV[COVREQ]) >= 3)
  {
    // The Gauss-Newton Hessian itself.
    h1 = std::abs(IV[H]);
    IV[FDH] = h1;
    // FDH now shares H's storage, so H is flagged for rebuilding.
    IV[H] = -h1;
    if (IV[HC] > 0)
      CopyVector(p * (p + 1) / 2, &V[h1], &V[IV[HC]]);
    else
      LowerSquare(p, &V[h1], &V[IV[RMAT]]);
    goto finish;
  }
  if (IV[RESTOR] == 0)
    IV[RESTOR] = 2;
  goto hessianStep;

hessianFromNewValue:
  IV[RESTOR] = 0;
hessianStep:
  {
    int irt = 4;
    FiniteDifferenceHessianBounded(b, d, g, &irt, integerWork, liv, lv, p, realWork, x);
    // 1 asks for another function value and 2 for another gradient; the answer re-enters at
    // hessianFromNewValue. Any other value ends the differencing.
    if (irt == 1)
    {
      IV[NFCOV]++;
      IV[NFCALL]++;
      IV[1] = 1;
      goto project;
    }
    if (irt == 2)
    {
      IV[NGCOV]++;
      IV[NGCALL]++;
      IV[NFGCAL] = IV[NFCALL] + IV[NGCOV];
      goto saveOrderAndProject;
    }
    if (IV[CNVCOD] == 70)
      goto initialSecantFromHessian;
  }
finish:
  IV[MODE] = 0;
  IV[1] = IV[CNVCOD];
  IV[CNVCOD] = 0;
  return;

saveOrderAndProject:
  // Keep the inverse of the current order, then evaluate in the original.
  IV[1] = 2;
  {
    int j = IV[IPIVOT];
    ipi = IV[PERM];
    InversePermutation(p, &IV[ipi], &IV[j]);
    for (int m = 1; m <= p; m++)
      IV[j + m - 1] = m;
  }

project:
  // Rounding in x0 + step can land just outside a bound, so the point is clipped before the caller
  // evaluates it.
  for (int j = 1; j <= p; j++)
  {
    if (x[j - 1] < lower(j))
      x[j - 1] = lower(j);
    if (x[j - 1] > upper(j))
      x[j - 1] = upper(j);
  }
  // Cleared before each request, so a non-zero value on return means the evaluation failed.
  IV[TOOBIG] = 0;
}
