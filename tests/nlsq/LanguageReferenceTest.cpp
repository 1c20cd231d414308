// The example programs of examples/nlsq against R's nls (port algorithm):
// estimates, standard errors, t, Prob(t), the residual standard error, R^2,
// Durbin-Watson, F, confidence limits, the model values and the expected
// residuals. The figures are in fixtures/language/language_reference.txt,
// made by make_language_fixtures.R in that folder.
#include <gtest/gtest.h>

#include "tests/foundation/ScratchFolder.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "nlsq/language/WeskoProgram.h"

using WESKOlib::WeskoProgram;

namespace
{
// case -> key -> values in index order.
std::map<std::string, std::map<std::string, std::vector<double>>> LoadReference()
{
  std::map<std::string, std::map<std::string, std::vector<double>>> table;
  std::ifstream in(std::string(KAVEX_FIXTURES) + "/language/language_reference.txt");
  std::string name, key;
  int index;
  double value;
  while (in >> name >> key >> index >> value)
    table[name][key].push_back(value);
  return table;
}


std::string ExampleFolder() { return std::string(KAVEX_SOURCE_DIR) + "/examples/nlsq"; }

// The examples' data files copied into a private folder, so the runs write
// their OUTPUT and POUTPUT files there and not into the source tree.
void CopyExampleData(const ScratchFolder& run)
{
  for (const char* data : {"misra1a.dat", "puromycin.dat"})
    run.WriteFile(data, ScratchFolder::ReadFile(ExampleFolder() + "/" + data));
}

double Relative(double a, double b) { return std::fabs(a - b) / std::fmax(std::fabs(b), 1e-300); }

struct ReferenceCase
{
  const char* program;            // file in examples/nlsq
  const char* name;               // case in the fixture
  double (*model)(const std::vector<double>& b, double x);
  std::vector<double> x;          // the input variable per observation
};

double Michaelis(const std::vector<double>& b, double x) { return b[0] * x / (b[1] + x); }
double Misra(const std::vector<double>& b, double x) { return b[0] * (1 - std::exp(-b[1] * x)); }
} // namespace

TEST(LanguageReference, ExampleProgramsAgreeWithR)
{
  auto reference = LoadReference();
  ASSERT_FALSE(reference.empty());
  ScratchFolder run;
  CopyExampleData(run);
  const std::string& folder = run.folder;
  const ReferenceCase cases[] = {
      {"puromycin.nls", "puromycin", Michaelis,
       {0.02, 0.02, 0.06, 0.06, 0.11, 0.11, 0.22, 0.22, 0.56, 0.56, 1.1, 1.1}},
      {"misra1a.nls", "misra1a", Misra,
       {77.6, 114.9, 141.1, 190.8, 239.9, 289.0, 332.8, 378.4, 434.8, 477.3, 536.8, 593.1, 689.1,
        760.0}},
  };
  for (const ReferenceCase& c : cases)
  {
    SCOPED_TRACE(c.program);
    auto& r = reference[c.name];
    WeskoProgram program;
    ASSERT_TRUE(program.Compile(ScratchFolder::ReadFile(ExampleFolder() + "/" + c.program), folder))
        << program.Text();
    int result = program.Run();
    EXPECT_GE(result, 1);
    EXPECT_LE(result, 6);
    const auto& parameters = program.Parameters();
    ASSERT_EQ(parameters.size(), r["estimate"].size());
    std::vector<double> b;
    for (size_t j = 0; j < parameters.size(); j++)
    {
      const WESKOlib::WeskoSymbol* s = parameters[j];
      b.push_back(s->value);
      EXPECT_LT(Relative(s->value, r["estimate"][j]), 5e-7) << s->name;
      EXPECT_LT(Relative(s->stdError, r["stderr"][j]), 5e-5) << s->name;
      EXPECT_LT(Relative(s->tValue, r["t"][j]), 5e-5) << s->name;
      EXPECT_NEAR(s->probT, r["probt"][j], 5e-6) << s->name;
      EXPECT_NEAR(s->lowerLimit, r["lower"][j], 1e-4 * r["stderr"][j]) << s->name;
      EXPECT_NEAR(s->upperLimit, r["upper"][j], 1e-4 * r["stderr"][j]) << s->name;
    }
    const WESKOlib::WeskoRunStatistics& st = program.Statistics();
    EXPECT_LT(Relative(st.standardError, r["sigma"][0]), 1e-6);
    EXPECT_NEAR(st.rSquared, r["r2"][0], 1e-4);
    EXPECT_NEAR(st.durbinWatson, r["dw"][0], 1e-4);
    EXPECT_LT(Relative(st.fValue, r["F"][0]), 1e-4);
    EXPECT_NEAR(st.probF, r["probF"][0], 1e-9);
    // The model at the fitted estimates, and the expected residuals from
    // R's normal quantiles scaled by this fit's standard error.
    const std::vector<double>& predicted = program.PredictedValues();
    std::vector<double> expected = program.ExpectedResidualValues();
    ASSERT_EQ(predicted.size(), c.x.size());
    for (size_t i = 0; i < c.x.size(); i++)
    {
      EXPECT_LT(Relative(predicted[i], c.model(b, c.x[i])), 1e-9) << i;
      double quantile = r["expresidual"][i] / r["sigma"][0];
      EXPECT_LT(Relative(expected[i], st.standardError * quantile), 1e-9) << i;
    }
  }
}

TEST(LanguageReference, BoundedProgramAgreesWithRPort)
{
  auto reference = LoadReference();
  ScratchFolder run;
  CopyExampleData(run);
  const std::string& folder = run.folder;
  WeskoProgram program;
  ASSERT_TRUE(program.Compile(ScratchFolder::ReadFile(ExampleFolder() + "/puromycin-constrain.nls"), folder));
  int result = program.Run();
  EXPECT_GE(result, 1);
  for (size_t j = 0; j < 2; j++)
    EXPECT_LT(Relative(program.Parameters()[j]->value, reference["bounded"]["estimate"][j]), 5e-7);
  EXPECT_EQ(program.CovarianceStatus(), -3);
  const std::string& text = program.Text();
  EXPECT_NE(text.find("Final sum of squared deviations =  1.2236796E+03"), std::string::npos);
  EXPECT_NE(text.find("Try removing constraints on parameters."), std::string::npos);
  EXPECT_EQ(text.find("Prob(t)"), std::string::npos);
}

// The sweep ends at the same least-squares fit as a single good start, and
// the minimization finds Rosenbrock's minimum at (1, 1) by hand.
TEST(LanguageReference, SweepAndMinimizationFindTheKnownOptimum)
{
  auto reference = LoadReference();
  ScratchFolder run;
  CopyExampleData(run);
  const std::string& folder = run.folder;
  WeskoProgram sweep;
  ASSERT_TRUE(sweep.Compile(ScratchFolder::ReadFile(ExampleFolder() + "/puromycin-sweep.nls"), folder));
  ASSERT_EQ(sweep.Sweeps().size(), 1u);
  EXPECT_EQ(sweep.Sweeps()[0].steps, 4);
  EXPECT_GE(sweep.Run(), 1);
  for (size_t j = 0; j < 2; j++)
    EXPECT_LT(Relative(sweep.Parameters()[j]->value, reference["puromycin"]["estimate"][j]), 5e-7);

  WeskoProgram minimum;
  ASSERT_TRUE(minimum.Compile(ScratchFolder::ReadFile(ExampleFolder() + "/rosenbrock.nls"), folder));
  EXPECT_EQ(minimum.ObservationCount(), 2);
  EXPECT_GE(minimum.Run(), 1);
  EXPECT_NEAR(minimum.Parameters()[0]->value, 1.0, 1e-5);
  EXPECT_NEAR(minimum.Parameters()[1]->value, 1.0, 1e-5);
  EXPECT_NE(minimum.Text().find("Final function value ="), std::string::npos);
  EXPECT_EQ(minimum.Text().find("Descriptive Statistics"), std::string::npos);
}
