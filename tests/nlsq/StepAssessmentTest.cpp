// The step assessment's decisions: from a state of the iteration (the
// function value reached, the predicted reduction, the step's kind and the
// stage of the iteration) to the code it returns and the factor for the
// next trust radius. Each expected pair is worked out by hand from the
// published step rules with the tuning constants set below.
#include "nlsq/solver/SolverSubscripts.h"
#include "nlsq/solver/WeskoRegression.h"

#include <gtest/gtest.h>

#include <vector>

using namespace WESKOlib;

namespace
{
struct AssessCase
{
  const char* What;
  int EntryCode;  // IRC on entry: 3 a new iteration's first step, 2 after a model switch, 1 a shorter step
  double F;       // function value at the trial point (F0 is 10)
  int TooBig;     // the residuals could not be computed there
  double StepParameter; // STPPAR: 0 for a full Newton step
  double NewtonNorm;    // DST0: negative when no Newton step exists
  double NewtonReduction; // NREDUC
  double RelativeStep;    // RELDX
  int ExpectedCode;
  double ExpectedFactor; // RADFAC
};
} // namespace

TEST(StepAssessment, StatesGiveTheDecisionAndRadiusFactorOfTheStepRules)
{
  // Predicted reduction 2, gradient times step -2, step norm 0.5.
  const std::vector<AssessCase> cases = {
      // Reduction 1: more than 0.1 x predicted, less than -0.75 x gradient step: accept, same radius.
      {"good reduction", 3, 9, 0, 0, -1, -1, 0.1, 3, 1.0},
      // Reduction 2 along a Newton step: accept and take the largest factor, 4.
      {"very good Newton step", 3, 8, 0, 0, -1, -1, 0.1, 4, 4.0},
      // Reduction 1.6 < (1/8 - 1) x -2 = 1.75: factor max(2, -1 / (-2 + 1.6)) = 2.5.
      {"good Newton step, factor from the gradient", 3, 8.4, 0, 0, -1, -1, 0.1, 4, 2.5},
      // Not a Newton step and no Newton step known: recompute with a larger radius.
      {"good Marquardt step, no Newton step", 3, 8, 0, 0.5, -1, 3, 0.1, 5, 4.0},
      // Newton step norm 0.6 < 2 x 0.5: accepted as it is.
      {"good Marquardt step near the Newton step", 3, 8, 0, 0.5, 0.6, 3, 0.1, 4, 4.0},
      // Reduction 0.1 <= 0.1 x predicted in the first stage: try the other model, half the radius.
      {"much less than predicted", 3, 9.9, 0, 0, -1, -1, 0.1, 2, 0.5},
      // The same after the model switch (stage 2 of 2): accept, half the radius.
      {"much less than predicted, no model left", 2, 9.9, 0, 0, -1, -1, 0.1, 4, 0.5},
      // F rose by 0.5: Fletcher's factor max(0.1, -1 / (-2 - 0.5)) = 0.4.
      {"no reduction", 3, 10.5, 0, 0, -1, -1, 0.1, 1, 0.4},
      // F rose by 10: -1 / -12 is below the smallest factor 0.1.
      {"large increase", 3, 20, 0, 0, -1, -1, 0.1, 1, 0.1},
      // The shorter step of the same model failed too: shorten again.
      {"no reduction after a shorter step", 1, 10.5, 0, 0, -1, -1, 0.1, 5, 0.4},
      // The residuals could not be computed: halve the radius.
      {"residuals not computable", 3, 9, 1, 0, -1, -1, 0.1, 5, 0.5},
      // A step below the false-convergence tolerance that reduced nothing.
      {"false convergence", 3, 10.5, 0, 0, -1, -1, 1e-15, 12, 0.4},
      // Newton reduction 1e-10 <= 1e-10 x |F0|: relative function convergence.
      {"relative function convergence", 3, 9, 0, 0, 0.5, 1e-10, 0.1, 8, 1.0},
      // A Newton step with relative size 1e-9 <= 1e-8: X-convergence.
      {"X-convergence", 3, 9, 0, 0, 0.5, 1, 1e-9, 7, 1.0},
  };
  for (const AssessCase& c : cases)
  {
    SCOPED_TRACE(c.What);
    std::vector<int> iw(100, 0);
    std::vector<double> vw(100, 0.0);
    int* IV = iw.data() - 1;
    double* V = vw.data() - 1;
    using namespace IvIndex;
    using namespace VIndex;
    V[TUNER1] = 0.1;
    V[TUNER2] = 1e-4;
    V[TUNER3] = 0.75;
    V[DECFAC] = 0.5;
    V[INCFAC] = 2;
    V[RDFCMN] = 0.1;
    V[RDFCMX] = 4;
    V[AFCTOL] = 1e-20;
    V[RFCTOL] = 1e-10;
    V[SCTOL] = 1e-10;
    V[XCTOL] = 1e-8;
    V[XFTOL] = 1e-12;
    V[LMAXS] = 1;
    V[F0] = 10;
    V[FLSTGD] = 10;
    V[F] = c.F;
    V[PREDUC] = 2;
    V[GTSTEP] = -2;
    V[DSTNRM] = 0.5;
    V[DSTSAV] = 0.5;
    V[STPPAR] = c.StepParameter;
    V[DST0] = c.NewtonNorm;
    V[NREDUC] = c.NewtonReduction;
    V[RELDX] = c.RelativeStep;
    IV[IRC] = c.EntryCode;
    IV[TOOBIG] = c.TooBig;
    IV[MODEL] = 1;
    IV[MLSTGD] = 1;
    IV[STAGE] = 1;
    IV[STGLIM] = 2;
    IV[NFCALL] = 5;
    IV[NFGCAL] = 4;

    WeskoRegression engine;
    engine.AssessStep(iw.data(), 100, 100, vw.data());
    EXPECT_EQ(IV[IRC], c.ExpectedCode);
    EXPECT_NEAR(V[RADFAC], c.ExpectedFactor, 1e-12);
  }
}
