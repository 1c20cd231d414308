// The finite-difference Hessian of the bounded solver's covariance, driven
// by hand through its reverse communication on R's Puromycin ("treated")
// with f = half the residual sum of squares of rate ~ Vm conc / (K + conc),
// at Vm = 210 and K = 0.06 with K on its upper bound.
//
// Reference Hessian from R 4 with numDeriv (Richardson extrapolation of
// central differences, so it steps past the bound, which the model allows):
//   library(numDeriv)
//   treated <- subset(Puromycin, state == "treated")
//   f <- function(b) 0.5 * sum((treated$rate - b[1] * treated$conc / (b[2] + treated$conc))^2)
//   h <- hessian(f, c(210, 0.06)); sprintf("%.15e", c(h[1, 1], h[2, 1], h[2, 2]))
// gives 6.127152055811193e+00 -4.075455856515230e+03 4.559933616297248e+06
// (optimHess(c(210, 0.06), f) agrees to 1e-3 relative). With no room above
// K the function-value form takes h22 from f(x), f(x - h), f(x - 2 h), whose
// leading error is -h f''' (h = MACHEP^(1/3) = 6.0554544523933429e-6 here);
// f''' along K from the same session:
//   fK <- function(k) f(c(210, k)); grad(function(k) hessian(fK, k), 0.06)
// gives -1.967828e+08, so that form should give h22 + 1191.609.
#include "nlsq/solver/SolverSubscripts.h"
#include "nlsq/solver/WeskoRegression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "FitTestData.h"

using namespace WESKOlib;

namespace
{
const double ReferenceHessian[3] = {6.127152055811193e+00, -4.075455856515230e+03,
                                    4.559933616297248e+06}; // packed lower: h11, h21, h22
const double OneSidedH22 = 4.559933616297248e+06 + 1191.609;

double HalfSumOfSquares(const double* b)
{
  const XYData& data = PuromycinTreated();
  double s = 0.0;
  for (size_t i = 0; i < data.x.size(); i++)
  {
    double r = data.y[i] - b[0] * data.x[i] / (b[1] + data.x[i]);
    s += r * r;
  }
  return 0.5 * s;
}

// g = J' r with the analytic Jacobian of the residuals y - Vm c / (K + c).
void Gradient(const double* b, double* g)
{
  const XYData& data = PuromycinTreated();
  g[0] = g[1] = 0.0;
  for (size_t i = 0; i < data.x.size(); i++)
  {
    double c = data.x[i], q = b[1] + c;
    double r = data.y[i] - b[0] * c / q;
    g[0] += r * (-c / q);
    g[1] += r * (b[0] * c / (q * q));
  }
}

struct HessianRun
{
  int position = 0;            // integer entry 74 at the end
  int irt = 0;                 // the last answer
  std::vector<double> h;       // the packed Hessian when position > 0
  int functionCalls = 0;       // F evaluations asked for
  int gradientCalls = 0;       // gradient evaluations asked for
  bool insideBox = true;       // every point asked for lay in the box
  bool vmMoved = false;        // some point had Vm away from its start
  std::vector<double> vmSteps; // displacements of Vm at gradient requests
  double x[2] = {0, 0};        // x after the run
  double g[2] = {0, 0};        // g after the run
  double f = 0.0;              // F after the run
};

// refuseFirstGradients: how many gradient requests answer "not computable".
HessianRun RunBoundedHessian(int kind, const double* bounds, int refuseFirstGradients = 0)
{
  const int p = 2, liv = 120, lv = 200;
  std::vector<int> iv(liv, 0);
  std::vector<double> v(lv, 0.0);
  WeskoRegression engine;
  engine.SolverDefaults(1, iv.data(), liv, lv, v.data());
  iv[IvIndex::COVREQ - 1] = kind;
  iv[IvIndex::MODE - 1] = 0;
  iv[IvIndex::W - 1] = 110;     // step sizes and the saved gradient
  iv[IvIndex::H - 1] = 130;     // the Hessian
  const double d[2] = {1.0, 1.0};
  const double start[2] = {210.0, 0.06};
  HessianRun run;
  double* x = run.x;
  double* g = run.g;
  x[0] = start[0];
  x[1] = start[1];
  Gradient(x, g);
  v[VIndex::F - 1] = HalfSumOfSquares(x);
  for (int call = 0; call < 100; call++)
  {
    WeskoRegression::FiniteDifferenceHessianBounded(bounds, d, g, &run.irt, iv.data(), liv, lv,
                                                    p, v.data(), x);
    if (run.irt != 1 && run.irt != 2)
      break;
    for (int k = 0; k < p; k++)
      if (x[k] < bounds[2 * k] || x[k] > bounds[2 * k + 1])
        run.insideBox = false;
    if (x[0] != start[0])
      run.vmMoved = true;
    iv[IvIndex::TOOBIG - 1] = 0;
    if (run.irt == 1)
    {
      run.functionCalls++;
      v[VIndex::F - 1] = HalfSumOfSquares(x);
    }
    else
    {
      run.gradientCalls++;
      if (x[0] != start[0])
        run.vmSteps.push_back(x[0] - start[0]);
      if (refuseFirstGradients > 0)
      {
        refuseFirstGradients--;
        iv[IvIndex::TOOBIG - 1] = 1;
        g[0] = g[1] = NAN; // never read
      }
      else
        Gradient(x, g);
    }
  }
  run.position = iv[IvIndex::FDH - 1];
  run.f = v[VIndex::F - 1];
  if (run.position > 0)
    run.h.assign(v.begin() + run.position - 1, v.begin() + run.position - 1 + 3);
  return run;
}

void ExpectStartRestored(const HessianRun& run)
{
  double g[2];
  const double start[2] = {210.0, 0.06};
  Gradient(start, g);
  EXPECT_EQ(run.x[0], 210.0);
  EXPECT_EQ(run.x[1], 0.06);
  EXPECT_EQ(run.f, HalfSumOfSquares(start));
  EXPECT_EQ(run.g[0], g[0]);
  EXPECT_EQ(run.g[1], g[1]);
}
} // namespace

// Both difference forms, with K on its upper bound: K steps down only, and
// the Hessian agrees with R's.
TEST(BoundedHessian, ActiveBoundStepsInsideAndMatchesR)
{
  const double bounds[4] = {0.0, 250.0, 0.0, 0.06};
  struct
  {
    int Kind;
    double Tolerance; // relative, per element
    int Functions, Gradients;
  } kinds[] = {// the mixed difference of function values errs by O(h), 7e-5 here
               {-1, 1e-4, 5, 0},
               {-2, 1e-4, 5, 0},
               {1, 1e-5, 0, 2},
               {2, 1e-5, 0, 2}};
  for (const auto& k : kinds)
  {
    HessianRun run = RunBoundedHessian(k.Kind, bounds);
    ASSERT_EQ(run.irt, 3) << k.Kind;
    ASSERT_EQ(run.position, 130) << k.Kind;
    EXPECT_TRUE(run.insideBox) << k.Kind;
    // Function values: f(x + h1), f(x - h1), f(x - h2), f(x + h1 - h2),
    // f(x - 2 h2); gradients: one per parameter.
    EXPECT_EQ(run.functionCalls, k.Functions) << k.Kind;
    EXPECT_EQ(run.gradientCalls, k.Gradients) << k.Kind;
    for (int e = 0; e < 2; e++)
      EXPECT_NEAR(run.h[e], ReferenceHessian[e], k.Tolerance * std::fabs(ReferenceHessian[e]))
          << "kind " << k.Kind << " element " << e;
    // Stepping up past the bound would err by +h f''' the other way.
    EXPECT_NEAR(run.h[2], k.Kind < 0 ? OneSidedH22 : ReferenceHessian[2], 1e-6 * OneSidedH22)
        << "kind " << k.Kind;
    ExpectStartRestored(run);
  }
}

// A fixed parameter (lower = upper) is never displaced and keeps zeros in
// its row and column, so only h22 is formed.
TEST(BoundedHessian, FixedParameterGetsZeroRowAndNoSteps)
{
  const double bounds[4] = {210.0, 210.0, 0.0, 0.06};
  for (int kind : {-1, 1})
  {
    HessianRun run = RunBoundedHessian(kind, bounds);
    ASSERT_EQ(run.position, 130) << kind;
    EXPECT_FALSE(run.vmMoved) << kind;
    EXPECT_TRUE(run.insideBox) << kind;
    EXPECT_EQ(run.h[0], 0.0) << kind;
    EXPECT_EQ(run.h[1], 0.0) << kind;
    EXPECT_NEAR(run.h[2], kind < 0 ? OneSidedH22 : ReferenceHessian[2], 1e-6 * OneSidedH22)
        << kind;
    EXPECT_EQ(run.functionCalls + run.gradientCalls, kind < 0 ? 2 : 1) << kind;
    ExpectStartRestored(run);
  }
}

// A box narrower than the difference step on both sides of K gives no
// Hessian (position -2), and F, x and g are as they were.
TEST(BoundedHessian, NoRoomForAStepGivesMinusTwo)
{
  const double bounds[4] = {0.0, 250.0, 0.06 - 1e-9, 0.06};
  for (int kind : {-1, 1})
  {
    HessianRun run = RunBoundedHessian(kind, bounds);
    EXPECT_EQ(run.irt, 3) << kind;
    EXPECT_EQ(run.position, -2) << kind;
    EXPECT_TRUE(run.insideBox) << kind;
    ExpectStartRestored(run);
  }
}

// A gradient that cannot be had at the displaced point is asked for again at
// half the distance on the same side; the Hessian is still right. After
// three refusals the step is below a tenth of its first length: -2.
TEST(BoundedHessian, RefusedGradientRetriesAtHalfTheStep)
{
  const double bounds[4] = {0.0, 250.0, 0.0, 0.06};
  HessianRun run = RunBoundedHessian(1, bounds, 1);
  ASSERT_EQ(run.position, 130);
  ASSERT_GE(run.vmSteps.size(), 2u);
  EXPECT_GT(run.vmSteps[0], 0.0);
  EXPECT_DOUBLE_EQ(run.vmSteps[1], 0.5 * run.vmSteps[0]);
  for (int e = 0; e < 3; e++)
    EXPECT_NEAR(run.h[e], ReferenceHessian[e], 1e-5 * std::fabs(ReferenceHessian[e])) << e;
  EXPECT_TRUE(run.insideBox);
  ExpectStartRestored(run);

  HessianRun refused = RunBoundedHessian(1, bounds, 4);
  EXPECT_EQ(refused.position, -2);
  EXPECT_EQ(refused.gradientCalls, 4); // h, h/2, h/4, h/8; h/16 is below a tenth
  ExpectStartRestored(refused);
}

// The same Hessian gives the bounded iteration its initial secant matrix
// when asked (integer entry 25 set to 3, function values): S = H - J'J at
// the start. (Entry 25 set to 4 differences gradients, which this driver
// forms from a finite-difference Jacobian: too noisy for a second
// difference, which is why the drivers keep to function values.) Reference from R with numDeriv:
//   r <- function(b) treated$rate - b[1] * treated$conc / (b[2] + treated$conc)
//   b0 <- c(200, 0.05); H <- hessian(f, b0); S <- H - crossprod(jacobian(r, b0))
//   sprintf("%.15e", c(S[1, 1], S[2, 1], S[2, 2]), c(H[1, 1], H[2, 1], H[2, 2]))
// S = (7.0e-11, -7.806664761595221e+01, 2.273338702843236e+05), with H =
// (6.546901563770844e+00, -4.662546021112832e+03, 5.969367442407264e+06)
// giving the scale of each element's differencing error. The fit from
// there still ends on R's port estimates.
TEST(BoundedHessian, FiniteDifferenceInitialSecantThroughTheBoundedDriver)
{
  const double expectedS[3] = {0.0, -7.806664761595221e+01, 2.273338702843236e+05};
  const double scaleH[3] = {6.546901563770844e+00, 4.662546021112832e+03,
                            5.969367442407264e+06};
  std::map<std::string, ReferenceTerm> reference = ReadNlsReference();
  const double vm = reference.at("puromycin_bounded_port/Vm").estimate;
  const double bounds[4] = {0.0, 250.0, 0.0, 0.06};
  XYData* data = const_cast<XYData*>(&PuromycinTreated());
  const int n = 12, p = 2;
  const int liv = 4 * p + 100, lv = p * (n + 2 * p + 21) + 2 * n + 200;
  {
    const int inits = 3;
    WeskoRegression engine;
    double bind[2] = {200, 0.05};
    // A first fit binds the callback; then the driver runs on our arrays.
    ASSERT_GT(engine.FitParameters(data, 2, p, n, bind, nullptr, nullptr, nullptr,
                                   MichaelisMentenResiduals, bounds),
              0);
    for (int limit : {0, 150})
    {
      std::vector<int> iv(liv, 0);
      std::vector<double> v(lv, 0.0);
      engine.SolverDefaults(1, iv.data(), liv, lv, v.data());
      iv[IvIndex::INITS - 1] = inits;
      iv[IvIndex::MXITER - 1] = limit;
      double x[2] = {200, 0.05};
      engine.SolveFiniteDifferenceBounded(n, p, x, bounds, iv.data(), liv, lv, v.data());
      if (limit == 0)
      {
        // Stopped before the first step, with S formed.
        ASSERT_EQ(iv[0], 10) << inits;
        EXPECT_EQ(iv[IvIndex::COVREQ - 1], -1) << inits; // the driver's request is put back
        const int s = iv[IvIndex::S - 1];
        ASSERT_GT(s, 0);
        for (int e = 0; e < 3; e++)
          EXPECT_NEAR(v[s - 1 + e], expectedS[e], 1e-5 * scaleH[e])
              << "inits " << inits << " element " << e;
      }
      else
      {
        EXPECT_GE(iv[0], 3) << inits;
        EXPECT_LE(iv[0], 6) << inits;
        EXPECT_EQ(x[1], 0.06) << inits;
        EXPECT_NEAR(x[0], vm, vm * 1e-7) << inits;
      }
    }
  }
}
