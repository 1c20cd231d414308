// Fits of published data sets against certified values and R's nls.
#include "nlsq/solver/WeskoRegression.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "FitTestData.h"

namespace
{
// Agreement to `digits` significant digits.
void ExpectDigits(double expected, double actual, int digits, const std::string& what)
{
  double tolerance = std::fabs(expected) * std::pow(10.0, -digits);
  EXPECT_NEAR(actual, expected, tolerance) << what;
}

struct FitOutcome
{
  int result;
  int iterations;
  double rss;
  std::vector<double> params;
  std::vector<double> stdErrors;
};

FitOutcome Fit(const XYData& data, WeskoResidualCallback callback, std::vector<double> start,
               const double* bounds = nullptr)
{
  WeskoRegression engine;
  FitOutcome out;
  out.params = start;
  out.stdErrors.assign(start.size(), -1.0);
  engine.SetStdErrorOutput(out.stdErrors.data());
  out.result = engine.FitParameters(const_cast<XYData*>(&data), 2,
                                    static_cast<int>(start.size()),
                                    static_cast<int>(data.x.size()), out.params.data(), nullptr,
                                    &out.iterations, &out.rss, callback, bounds);
  return out;
}

struct SolverReferenceCase
{
  const char* name;            // case name in the R file (without _port/_default)
  const XYData& (*data)();     // the data set
  WeskoResidualCallback model; // residuals
  std::vector<double> start;   // R's start values
  std::vector<const char*> terms;
};
} // namespace

// NIST certifies Misra1a to 11 digits; the fit from either NIST start must
// agree to 6 digits in the estimates and 4 in the standard errors.
TEST(ReferenceFit, Misra1aMatchesCertifiedValuesFromBothStarts)
{
  const double certified[2] = {2.3894212918E+02, 5.5015643181E-04};
  const double certifiedSe[2] = {2.7070075241E+00, 7.2668688436E-06};
  const double certifiedRss = 1.2455138894E-01;
  for (const std::vector<double>& start : {std::vector<double>{500, 1e-4}, {250, 5e-4}})
  {
    FitOutcome out = Fit(Misra1a(), MisraResiduals, start);
    ASSERT_GT(out.result, 0) << "start " << start[0];
    for (int i = 0; i < 2; i++)
    {
      ExpectDigits(certified[i], out.params[i], 6, "estimate " + std::to_string(i));
      ExpectDigits(certifiedSe[i], out.stdErrors[i], 4, "standard error " + std::to_string(i));
    }
    ExpectDigits(certifiedRss, out.rss, 6, "residual sum of squares");
  }
}

// R's nls with the port algorithm (the same published solver): estimates to
// 6 digits, standard errors to 4. R's default Gauss-Newton stops at its own
// relative-offset test (1e-5), so its estimates differ from the port ones
// in the sixth digit (Puromycin K: 0.0641210 against 0.0641213); against it
// 5 digits and standard errors to 4.
TEST(ReferenceFit, MatchesRNlsOnPuromycinBodAndWtloss)
{
  std::map<std::string, ReferenceTerm> reference = ReadNlsReference();
  ASSERT_FALSE(reference.empty());
  std::vector<SolverReferenceCase> cases = {
      {"misra1a_start1", Misra1a, MisraResiduals, {500, 1e-4}, {"b1", "b2"}},
      {"misra1a_start2", Misra1a, MisraResiduals, {250, 5e-4}, {"b1", "b2"}},
      {"puromycin", PuromycinTreated, MichaelisMentenResiduals, {200, 0.05}, {"Vm", "K"}},
      {"bod", Bod, BodResiduals, {20, std::log(0.35)}, {"A", "lrc"}},
      {"wtloss", WtLoss, WtLossResiduals, {90, 95, 120}, {"b0", "b1", "th"}},
  };
  for (const SolverReferenceCase& c : cases)
  {
    FitOutcome out = Fit(c.data(), c.model, c.start);
    ASSERT_GT(out.result, 0) << c.name;
    for (const auto& algorithm : {std::make_pair("_port", 6), std::make_pair("_default", 5)})
    {
      std::string name = std::string(c.name) + algorithm.first;
      for (size_t i = 0; i < c.terms.size(); i++)
      {
        const ReferenceTerm& term = reference.at(name + "/" + c.terms[i]);
        ExpectDigits(term.estimate, out.params[i], algorithm.second, name + " " + c.terms[i]);
        ExpectDigits(term.stdError, out.stdErrors[i], 4, name + " se " + c.terms[i]);
      }
      ExpectDigits(reference.at(name + "/RSS").estimate, out.rss, 8, name + " RSS");
    }
  }
}
