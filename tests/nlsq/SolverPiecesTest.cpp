// The solver's kernels, step routine, machine constants and self-test,
// checked against hand-computed values.
#include "nlsq/solver/SolverKernels.h"
#include "nlsq/solver/SolverSubscripts.h"
#include "nlsq/solver/WeskoRegression.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace WESKOlib;

TEST(SolverKernels, SafeguardsAndConstants)
{
  const double tiny[1] = {1e-200};
  const double two[1] = {2.0}, three[1] = {3.0};
  // The product would underflow: the term is skipped.
  EXPECT_EQ(DotProduct(1, tiny, tiny), 0.0);
  EXPECT_EQ(DotProduct(1, two, three), 6.0);
  // A norm whose squares would overflow and one whose squares underflow.
  const double huge[2] = {3e200, 4e200};
  EXPECT_NEAR(ScaledNorm(2, huge), 5e200, 1e186);
  const double small[2] = {3e-200, 4e-200};
  EXPECT_NEAR(ScaledNorm(2, small), 5e-200, 1e-214);
  EXPECT_EQ(ScaledNorm(0, small), 0.0);
  EXPECT_EQ(MachineReal(4), 1.4901161193847656e-8);
  EXPECT_EQ(MachineReal(3), std::ldexp(1.0, -52));
  EXPECT_EQ(MachineInteger(4), 6);
  EXPECT_EQ(MachineInteger(14), 53);
  EXPECT_EQ(MachineInteger(20), 20);
  // The second accessor: output unit 6, error unit 6, input unit 5.
  EXPECT_EQ(MachineIntegerUnits(1), 6);
  EXPECT_EQ(MachineIntegerUnits(2), 6);
  EXPECT_EQ(MachineIntegerUnits(3), 5);
  EXPECT_EQ(MachineIntegerUnits(0), 0);
  EXPECT_EQ(MachineIntegerUnits(7), 7);
  // Three integers into two words, by hand: 3 * 16777216 + 5 = 50331653.
  int words[2] = {0, 0};
  CombineLeadingIntegers(3, 5, 9, words);
  EXPECT_EQ(words[0], 50331653);
  EXPECT_EQ(words[1], 9);
  CombineTrailingIntegers(9, 3, 5, words);
  EXPECT_EQ(words[0], 9);
  EXPECT_EQ(words[1], 50331653);
  CombineLeadingIntegers(0, 16777215, -1, words);
  EXPECT_EQ(words[0], 16777215);
  EXPECT_EQ(words[1], -1);
}

TEST(SolverKernels, TriangularAndPermutationHelpers)
{
  // Packed lower triangle by rows of [[4, 0], [2, 3]] -> Cholesky of
  // [[16, 8], [8, 13]]; a negative second diagonal is reported as row 2.
  const double a[3] = {16, 8, 13};
  double l[3];
  EXPECT_EQ(Cholesky(1, 2, l, a), 0);
  EXPECT_DOUBLE_EQ(l[0], 4.0);
  EXPECT_DOUBLE_EQ(l[1], 2.0);
  EXPECT_DOUBLE_EQ(l[2], 3.0);
  const double notDefinite[3] = {1, 2, 1};
  EXPECT_EQ(Cholesky(1, 2, l, notDefinite), 2);
  // Inverse of [[4, 0], [2, 3]] is [[1/4, 0], [-1/6, 1/3]].
  const double lower[3] = {4, 2, 3};
  double inverse[3];
  InvertTriangular(2, inverse, lower);
  EXPECT_DOUBLE_EQ(inverse[0], 0.25);
  EXPECT_DOUBLE_EQ(inverse[1], -1.0 / 6.0);
  EXPECT_DOUBLE_EQ(inverse[2], 1.0 / 3.0);
  // x_new[i] = x_old[ip[i] - 1], cycles of any length.
  const int ip[5] = {3, 1, 2, 5, 4};
  double x[5] = {10, 20, 30, 40, 50};
  PermuteVector(5, ip, x);
  const double expected[5] = {30, 10, 20, 50, 40};
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(x[i], expected[i]);
  int inverseIp[5];
  InversePermutation(5, inverseIp, ip);
  PermuteVector(5, inverseIp, x);
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(x[i], 10.0 * (i + 1));
  // h_new(i, j) = h_old(ip[i], ip[j]) for a symmetric 4 x 4 whose element
  // (i, j) is 10 max(i, j) + min(i, j); ip is left as it was.
  auto element = [](int i, int j) { return 10.0 * std::max(i, j) + std::min(i, j); };
  int sip[4] = {3, 1, 4, 2};
  double h[10];
  for (int i = 0; i < 4; i++)
    for (int j = 0; j <= i; j++)
      h[i * (i + 1) / 2 + j] = element(i, j);
  PermuteSymmetric(4, sip, h);
  const int sipCopy[4] = {3, 1, 4, 2};
  for (int i = 0; i < 4; i++)
  {
    EXPECT_EQ(sip[i], sipCopy[i]);
    for (int j = 0; j <= i; j++)
      EXPECT_EQ(h[i * (i + 1) / 2 + j], element(sipCopy[i] - 1, sipCopy[j] - 1)) << i << j;
  }
  // The 2 x 2 reflection maps (3, 4) to (-5, 0).
  double hx, hy, hz;
  EXPECT_DOUBLE_EQ(HouseholderPair(3.0, 4.0, &hx, &hy, &hz), -5.0);
  double pa[1] = {3.0}, pb[1] = {4.0};
  ApplyHouseholderPair(1, pa, pb, hx, hy, hz);
  EXPECT_NEAR(pa[0], -5.0, 1e-15);
  EXPECT_NEAR(pb[0], 0.0, 1e-15);
}

namespace
{
// A real work array with the step settings at their defaults.
std::vector<double> StepSettings(double radius)
{
  std::vector<double> v(60, 0.0);
  v[VIndex::EPSLON - 1] = 0.1;
  v[VIndex::PHMNFC - 1] = -0.1;
  v[VIndex::PHMXFC - 1] = 0.1;
  v[VIndex::RADIUS - 1] = radius;
  return v;
}
} // namespace

// With R = I and D = I the Gauss-Newton step is -Q'r; inside 1.1 times the
// radius it is taken as it is, beyond it the Levenberg-Marquardt step
// -g / (1 + mu) has norm within [0.9, 1.1] times the radius.
TEST(TrustRegionStep, MarquardtStepOnAnIdentityFactor)
{
  const double r[3] = {1, 0, 1}; // packed identity
  const double qtr[2] = {0.1, 0.1};
  const double g[2] = {0.1, 0.1};
  const double d[2] = {1, 1};
  const int pivot[2] = {1, 2};
  double step[2];
  std::vector<double> w(2 * 7 + 4 + 3, 0.0);

  std::vector<double> v = StepSettings(1.0);
  int ka = -1;
  WeskoRegression::MarquardtStep(d, g, 0, pivot, &ka, 2, qtr, r, step, v.data(), w.data());
  EXPECT_EQ(v[VIndex::STPPAR - 1], 0.0);
  EXPECT_NEAR(step[0], -0.1, 1e-15);
  EXPECT_NEAR(step[1], -0.1, 1e-15);
  EXPECT_NEAR(v[VIndex::DST0 - 1], std::sqrt(0.02), 1e-15);

  v = StepSettings(0.05);
  ka = -1;
  WeskoRegression::MarquardtStep(d, g, 0, pivot, &ka, 2, qtr, r, step, v.data(), w.data());
  double mu = v[VIndex::STPPAR - 1];
  EXPECT_GT(mu, 0.0);
  double norm = std::hypot(step[0], step[1]);
  EXPECT_GE(norm, 0.045);
  EXPECT_LE(norm, 0.055);
  EXPECT_NEAR(step[0], -0.1 / (1.0 + mu), 1e-12);
  // A singular factor has no Gauss-Newton step: its norm stays negative.
  const double singular[3] = {1, 0, 0};
  v = StepSettings(0.05);
  ka = -1;
  WeskoRegression::MarquardtStep(d, g, 0, pivot, &ka, 2, qtr, singular, step, v.data(), w.data());
  EXPECT_LT(v[VIndex::DST0 - 1], 0.0);
  EXPECT_GT(v[VIndex::STPPAR - 1], 0.0);
}

TEST(SelfTest, WritesItsReportToTheGivenPath)
{
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("nlsq_selftest_" + std::to_string(::getpid()) + ".txt");
  WeskoRegression engine;
  EXPECT_EQ(engine.WeskoSelfTest(path.string().c_str()), 0);
  std::ifstream in(path);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first.rfind("Iterations = ", 0), 0u);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("Param[2] = "), std::string::npos);
  EXPECT_NE(text.find("Covariance matrix"), std::string::npos);
  std::filesystem::remove(path);
  EXPECT_EQ(engine.WeskoSelfTest("/nonexistent-folder/x/report.txt"), -1);
}

namespace
{
// The straight line through (1, 2), (2, 4), (3, 6.5).
int LineResiduals(void*, int, int, int, int nObs, void*, double* b, double* r)
{
  static const double xs[3] = {1, 2, 3};
  static const double ys[3] = {2, 4, 6.5};
  for (int i = 0; i < nObs; i++)
    r[i] = b[0] * xs[i] + b[1] - ys[i];
  return 0;
}
} // namespace

// The covariance kinds built on a finite-difference Hessian: for linear
// residuals the Hessian of f is J'J, so H^-1 (kind 2) and H^-1 J'J H^-1
// (kind 1) agree with the QR-based kind 3 and with the closed form
// (X'X)^-1 s^2 = [[0.5, -1], [-1, 7/3]] / 24 (hand computation).
TEST(Covariance, HessianKindsAgreeWithTheClosedForm)
{
  const double ms = 1.0 / 24.0;
  const double expected[3] = {0.5 * ms, -1.0 * ms, 7.0 / 3.0 * ms}; // packed lower
  for (int kind : {-3, 1, 2})
  {
    WeskoRegression engine;
    double start[2] = {1.0, 0.5};
    // A first fit binds the callback to the engine; then the driver runs on
    // arrays of our own with the kind asked for.
    ASSERT_GT(engine.FitParameters(nullptr, 0, 2, 3, start, nullptr, nullptr, nullptr,
                                   LineResiduals, nullptr),
              0);
    const int n = 3, p = 2;
    int liv = 4 * p + 100, lv = p * (n + 2 * p + 21) + 2 * n + 200;
    std::vector<int> iv(liv, 0);
    std::vector<double> v(lv, 0.0);
    engine.SolverDefaults(1, iv.data(), liv, lv, v.data());
    iv[IvIndex::COVREQ - 1] = kind;
    double x[2] = {1.0, 0.5};
    engine.SolveFiniteDifference(n, p, x, iv.data(), liv, lv, v.data());
    ASSERT_LE(iv[0], 6) << kind;
    ASSERT_GT(iv[0], 2) << kind;
    int position = iv[IvIndex::COVMAT - 1];
    ASSERT_GT(position, 0) << kind;
    for (int k = 0; k < 3; k++)
      EXPECT_NEAR(v[position - 1 + k], expected[k], 1e-5 * std::fabs(expected[k]))
          << "kind " << kind << " element " << k;
  }
}

// The two summaries print nothing; each only asks for a heading, under the
// published conditions: a print unit, its printing switch, and something
// that would have been printed (a matrix or diagnostics, or the covariance
// status line that odd switches ask for). Integer entry 36 is the request.
TEST(SolverSummaries, IterationSummaryKeepsItsCountersAndClearsTheStartFigures)
{
  // Worked through the published summary's branches by hand. The step
  // figures (real entries 2, 6, 7, 11, 17) are cleared before the first
  // iteration and when the run ends before having any: code 63 (12 after
  // the shift of codes above 62) always, 65 (14) only at iteration 0. A
  // convergence or limit code asks for a heading; a start clears both
  // counters; with an output level L every L-th iteration resets the line
  // counter and takes its heading.
  struct
  {
    int Code, Iteration, Level, Lines, Heading; // entries 1, 31, 19, 39, 36 on entry
    bool Cleared;
    int LinesAfter, HeadingAfter;
  } cases[] = {
      {2, 0, 0, 3, 1, true, 0, 0},      // the start of a run
      {2, 4, 0, 3, 1, false, 3, 1},     // an iteration, output level 0: nothing
      {2, 4, 2, 0, 1, false, 1, 1},     // level 2: the first of two lines
      {2, 4, 2, 1, 1, false, 0, 0},     // level 2: the second prints, under its heading
      {4, 4, 0, 3, 0, false, 3, 1},     // relative function convergence
      {10, 4, 2, 0, 0, false, 0, 1},    // iteration limit with no line pending
      {63, 0, 0, 3, 0, true, 3, 0},     // residuals not computable at the start
      {65, 0, 0, 3, 0, true, 3, 0},     // Jacobian not computable at the start
      {65, 4, 0, 3, 0, false, 3, 0},    // Jacobian not computable later
      {14, 4, 0, 3, 0, false, 3, 0},    // storage set up, after iterations
      {12, 0, 0, 3, 1, true, 3, 1},     // fresh start
      {64, 4, 0, 3, 0, false, 3, 0},    // bad arguments to the assessment
      {1, 4, 0, 3, 0, false, 3, 0},     // a residual request
  };
  WeskoRegression engine;
  for (const auto& c : cases)
  {
    std::vector<int> iv(120, 0);
    std::vector<double> v(200, 0.0), d(2, 1.0), g(2, 0.0), x(2, 0.0);
    iv[0] = c.Code;
    iv[IvIndex::PRUNIT - 1] = 6;
    iv[IvIndex::NITER - 1] = c.Iteration;
    iv[IvIndex::OUTLEV - 1] = c.Level;
    iv[IvIndex::PRNTIT - 1] = c.Lines;
    iv[IvIndex::NEEDHD - 1] = c.Heading;
    for (int k : {VIndex::DSTNRM, VIndex::NREDUC, VIndex::PREDUC, VIndex::FDIF, VIndex::RELDX})
      v[k - 1] = 0.5;
    engine.IterationSummary(d.data(), g.data(), iv.data(), 120, 200, 2, v.data(), x.data());
    for (int k : {VIndex::DSTNRM, VIndex::NREDUC, VIndex::PREDUC, VIndex::FDIF, VIndex::RELDX})
      EXPECT_EQ(v[k - 1], c.Cleared ? 0.0 : 0.5) << c.Code << " iteration " << c.Iteration;
    EXPECT_EQ(iv[IvIndex::PRNTIT - 1], c.LinesAfter) << c.Code << " level " << c.Level;
    EXPECT_EQ(iv[IvIndex::NEEDHD - 1], c.HeadingAfter) << c.Code << " level " << c.Level;
  }
}

TEST(SolverSummaries, HeadingRequestOnlyWhenSomethingWouldPrint)
{
  struct
  {
    int Code, Unit, Switch, Diagnostics, Covariance;
    bool CovarianceHeading, DiagnosticsHeading;
  } cases[] = {
      {4, 6, 3, 0, 200, true, false},  // the defaults after a fit with a matrix
      {4, 6, 2, 1, 0, true, true},     // diagnostics only
      {4, 6, 2, 0, 0, false, false},   // even switch and nothing computed
      {4, 6, 1, 0, 0, true, false},    // odd switch: "not computed" would print
      {4, 6, 1, 1, 0, true, false},    // diagnostics print from switch 2 on
      {4, 0, 3, 1, 200, false, false}, // no print unit
      {4, 6, 0, 1, 200, false, false}, // the system's setting: switch off
      {9, 6, 3, 1, 200, false, true},  // a limit: no covariance lines
  };
  for (const auto& c : cases)
  {
    std::vector<int> iv(120, 0);
    std::vector<double> v(200, 0.0), rd(3, 0.5);
    iv[0] = c.Code;
    iv[IvIndex::PRUNIT - 1] = c.Unit;
    iv[IvIndex::COVPRT - 1] = c.Switch;
    iv[IvIndex::REGD - 1] = c.Diagnostics;
    iv[IvIndex::COVMAT - 1] = c.Covariance;
    std::vector<int> before = iv;
    WeskoRegression::CovarianceSummary(iv.data(), 120, 200, 2, v.data());
    EXPECT_EQ(iv[IvIndex::NEEDHD - 1], c.CovarianceHeading ? 1 : 0) << c.Switch << c.Code;
    iv[IvIndex::NEEDHD - 1] = 0;
    EXPECT_EQ(iv, before); // nothing else changes
    WeskoRegression::RegressionDiagnosticsSummary(iv.data(), 120, 200, 3, rd.data(), v.data());
    EXPECT_EQ(iv[IvIndex::NEEDHD - 1], c.DiagnosticsHeading ? 1 : 0) << c.Switch << c.Code;
    iv[IvIndex::NEEDHD - 1] = 0;
    EXPECT_EQ(iv, before);
    EXPECT_EQ(v, std::vector<double>(200, 0.0));
  }
}
