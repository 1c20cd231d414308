// The step assessment: accepts, shortens or lengthens the step, asks for a
// model switch, and runs the convergence tests (a residual evaluation that
// asked to stop ends the run with relative function convergence).
#include "nlsq/solver/SolverKernels.h"
#include "nlsq/solver/SolverSubscripts.h"
#include "nlsq/solver/WeskoRegression.h"

#include <cmath>
#include <cstdlib>

using namespace WESKOlib;
using namespace WESKOlib::IvIndex;
using namespace WESKOlib::VIndex;

void WeskoRegression::AssessStep(int* integerWork, int liv, int lv, double* realWork)
{
  int* IV = integerWork - 1;
  double* V = realWork - 1;
  (void)liv;
  (void)lv;
  int nfc = IV[NFCALL];
  IV[SWITCH] = 0;
  IV[RESTOR] = 0;
  double rfac1 = 1.0;
  bool goodx = true;
  int i = IV[IRC];
  double emax, emaxs, gts, xmax;

  switch (i)
  {
  case 1:
    goto stepRecomputed;
  case 2:
    goto newModelTried;
  case 3: case 4:
    goto newIteration;
  case 5:
    goto sameModel;
  case 6:
    goto singularRecheck;
  case 7: case 8: case 9: case 10: case 11:
    goto restartAfterConvergence;
  case 12:
    goto falseConvergenceTest;
  default:
    IV[IRC] = 13;
    return;
  }

newIteration:
  IV[STAGE] = 1;
  IV[RADINC] = 0;
  V[FLSTGD] = V[F0];
  if (IV[TOOBIG] == 0)
    goto reductionTest;
  IV[STAGE] = -1;
  IV[XIRC] = i;
  goto decreaseRadius;

stepRecomputed:
  if (IV[MODEL] != IV[MLSTGD])
    goto newModelTried;
  // Same model with a smaller radius: no more new models this iteration.
  IV[STAGE] = IV[STGLIM];
  IV[RADINC] = -1;
  goto reductionTest;

newModelTried:
  IV[STAGE]++;
sameModel:
  if (IV[STAGE] <= 0)
  {
    // The step was recomputed because it was too big.
    if (IV[TOOBIG] != 0)
      goto decreaseRadius;
    IV[STAGE] = -IV[STAGE];
    i = IV[XIRC];
    switch (i)
    {
    case 1:
      goto stepRecomputed;
    case 2:
      goto newModelTried;
    case 3: case 4:
      goto reductionTest;
    case 5:
      goto loserTest;
    default:
      goto loserTest;
    }
  }
  if (IV[TOOBIG] == 0)
    goto loserTest;
  // Oversize step.
  IV[TOOBIG] = 0;
  if (IV[RADINC] > 0)
    goto restoreTest;
  IV[STAGE] = -IV[STAGE];
  IV[XIRC] = IV[IRC];
decreaseRadius:
  IV[TOOBIG] = 0;
  V[RADFAC] = V[DECFAC];
  IV[RADINC]--;
  IV[IRC] = 5;
  IV[RESTOR] = 1;
  V[F] = V[FLSTGD];
  return;

loserTest:
  if (V[F] < V[FLSTGD])
    goto reductionTest;
  // The new step is a loser: restore the old model.
  if (IV[MODEL] != IV[MLSTGD])
  {
    IV[MODEL] = IV[MLSTGD];
    IV[SWITCH] = 1;
  }
restoreTest:
  if (V[FLSTGD] >= V[F0])
    goto reductionTest;
  if (IV[STAGE] < IV[STGLIM])
    goodx = false;
  else if (nfc < IV[NFGCAL] + IV[STGLIM] + 2)
    goodx = false;
  else if (IV[SWITCH] != 0)
    goodx = false;
  IV[RESTOR] = 3;
  V[F] = V[FLSTGD];
  V[PREDUC] = V[PLSTGD];
  V[GTSTEP] = V[GTSLST];
  if (IV[SWITCH] == 0)
    rfac1 = V[DSTNRM] / V[DSTSAV];
  V[DSTNRM] = V[DSTSAV];
  if (goodx)
  {
    // Accept the previous, slightly reducing step.
    V[FDIF] = V[F0] - V[F];
    IV[IRC] = 4;
    V[RADFAC] = rfac1;
    return;
  }
  nfc = IV[NFGCAL];

reductionTest:
  V[FDIF] = V[F0] - V[F];
  if (V[FDIF] > V[TUNER2] * V[PREDUC] || IV[RADINC] > 0)
    goto realReduction;
  // No or only a trivial reduction: try a new model or a smaller radius.
  if (V[F] >= V[F0])
  {
    IV[MLSTGD] = IV[MODEL];
    V[FLSTGD] = V[F];
    V[F] = V[F0];
    IV[RESTOR] = 1;
  }
  else
    IV[NFGCAL] = nfc;
  IV[IRC] = 1;
  if (IV[STAGE] >= IV[STGLIM])
  {
    IV[IRC] = 5;
    IV[RADINC]--;
  }
  goto fletcherFactor;

realReduction:
  IV[NFGCAL] = nfc;
  rfac1 = 1.0;
  V[DSTSAV] = V[DSTNRM];
  if (V[FDIF] > V[PREDUC] * V[TUNER1])
    goto goodReduction;
  // Much less than predicted: switch models or accept a shorter radius.
  IV[IRC] = IV[STAGE] >= IV[STGLIM] ? 4 : 2;

fletcherFactor:
  IV[XIRC] = IV[IRC];
  emax = V[GTSTEP] + V[FDIF];
  V[RADFAC] = 0.5 * rfac1;
  if (emax < V[GTSTEP])
    V[RADFAC] = rfac1 * std::fmax(V[RDFCMN], 0.5 * V[GTSTEP] / emax);

falseConvergenceTest:
  if (V[RELDX] <= V[XFTOL])
  {
    IV[IRC] = 12;
    goto convergenceTests;
  }
  IV[IRC] = IV[XIRC];
  if (V[F] < V[F0])
    goto saveGoodStep;
  goto beforeConvergenceTests;

goodReduction:
  if (V[FDIF] < -V[TUNER3] * V[GTSTEP] || IV[RADINC] < 0 || IV[RESTOR] == 1 ||
      IV[RESTOR] == 3)
  {
    V[RADFAC] = 1.0;
    IV[IRC] = 3;
    goto beforeConvergenceTests;
  }
  // A longer step looks worthwhile unless this was a Newton step.
  V[RADFAC] = V[RDFCMX];
  gts = V[GTSTEP];
  if (V[FDIF] < (0.5 / V[RADFAC] - 1.0) * gts)
    V[RADFAC] = std::fmax(V[INCFAC], 0.5 * gts / (gts + V[FDIF]));
  IV[IRC] = 4;
  if (V[STPPAR] == 0.0)
    goto beforeConvergenceTests;
  if (V[DST0] >= 0.0 && (V[DST0] < 2.0 * V[DSTNRM] || V[NREDUC] < 1.2 * V[FDIF]))
    goto beforeConvergenceTests;
  IV[IRC] = 5;
  IV[RADINC]++;

saveGoodStep:
  V[FLSTGD] = V[F];
  IV[MLSTGD] = IV[MODEL];
  if (IV[RESTOR] == 0)
    IV[RESTOR] = 2;
  V[DSTSAV] = V[DSTNRM];
  IV[NFGCAL] = nfc;
  V[PLSTGD] = V[PREDUC];
  V[GTSLST] = V[GTSTEP];
  goto beforeConvergenceTests;

restartAfterConvergence:
  IV[IRC] = IV[XIRC];
  if (V[DSTSAV] < 0.0)
    IV[IRC] = 12;
  goto convergenceTests;

beforeConvergenceTests:
  IV[XIRC] = IV[IRC];
convergenceTests:
  // A residual evaluation asked to stop: relative function convergence.
  if (ForceConvergenceRequested())
  {
    IV[IRC] = 8;
    return;
  }
  if (IV[RESTOR] == 1 && V[FLSTGD] < V[F0])
    IV[RESTOR] = 3;
  if (std::fabs(V[F]) < V[AFCTOL])
    IV[IRC] = 10;
  if (0.5 * V[FDIF] > V[PREDUC])
    return;
  emax = V[RFCTOL] * std::fabs(V[F0]);
  emaxs = V[SCTOL] * std::fabs(V[F0]);
  if (V[PREDUC] <= emaxs && (V[DSTNRM] > V[LMAXS] || V[STPPAR] == 0.0))
    IV[IRC] = 11;
  if (V[DST0] >= 0.0)
  {
    int code = 0;
    if ((V[NREDUC] > 0.0 && V[NREDUC] <= emax) || (V[NREDUC] == 0.0 && V[PREDUC] == 0.0))
      code = 2;
    if (V[STPPAR] == 0.0 && V[RELDX] <= V[XCTOL] && goodx)
      code++;
    if (code > 0)
      IV[IRC] = code + 6;
  }
  // Consider recomputing the step with the largest bound for the singular
  // convergence test.
  if (IV[IRC] > 5 && IV[IRC] != 12)
    return;
  if (V[STPPAR] == 0.0)
    return;
  if (V[DSTNRM] > V[LMAXS])
  {
    if (0.5 * V[DSTNRM] <= V[LMAXS])
      return;
    xmax = V[LMAXS] / V[DSTNRM];
    if (xmax * (2.0 - xmax) * V[PREDUC] >= emaxs)
      return;
  }
  else
  {
    if (V[PREDUC] >= emaxs)
      return;
    if (V[DST0] > 0.0 && 0.5 * V[DST0] <= V[LMAXS])
      return;
  }
  if (V[NREDUC] < 0.0)
    goto singularTest;
  V[GTSLST] = V[GTSTEP];
  V[DSTSAV] = V[DSTNRM];
  if (IV[IRC] == 12)
    V[DSTSAV] = -V[DSTSAV];
  V[PLSTGD] = V[PREDUC];
  i = IV[RESTOR];
  IV[RESTOR] = 2;
  if (i == 3)
    IV[RESTOR] = 0;
  IV[IRC] = 6;
  return;

singularRecheck:
  V[GTSTEP] = V[GTSLST];
  V[DSTNRM] = std::fabs(V[DSTSAV]);
  IV[IRC] = IV[XIRC];
  if (V[DSTSAV] <= 0.0)
    IV[IRC] = 12;
  V[NREDUC] = -V[PREDUC];
  V[PREDUC] = V[PLSTGD];
  IV[RESTOR] = 3;
singularTest:
  if (-V[NREDUC] <= V[SCTOL] * std::fabs(V[F0]))
    IV[IRC] = 11;
}
