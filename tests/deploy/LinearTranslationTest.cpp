// Linear regression models built from a small data file (a continuous
// predictor with missing values, a text and a numeric categorical
// predictor) and translated into C and C++ with and without missing-value
// checks: compiled with warnings as errors under the sanitizers and run on
// rows with missing values and categories never seen in training, every
// prediction must be the system's own (regression; two and three target
// categories; equal costs, a cost matrix and a probability threshold; each
// missing-value mode). The SAS text is pinned by reviewed golden files.
#include "NetworkTranslationSupport.h"

#include <cmath>
#include <map>
#include <memory>

#include "deploy/translate/linear/LinearTranslation.h"
#include "SasEvaluator.h"
#include "deploy/translate/trees/TreeSasTranslation.h"
#include "deploy/translate/frame/SourceText.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "models/stat/linear/LinearModel.h"
#include "models/stat/StatModels.h"
#include "models/trees/core/TreeModels.h"
#include "project/ResultCodes.h"

using namespace translate_test;

namespace
{

// One model to build: its target, missing-value mode and costs.
struct Build
{
  const char* Name;       // prefix stem
  const char* Target;     // y, band or grade
  int MissingMode;        // LinearMissingValues
  int CostMode;           // misclassification mode (1 equal, 2 matrix, 4 threshold)
  std::vector<double> Costs;
};

class LinearTranslation : public NetworkTranslationFixture
{
protected:
  // Builds the model of `build` in a new project (blue adds half of x, not
  // of x squared); null after a failure.
  std::unique_ptr<ProjectClass> BuildModel(const Build& build)
  {
    std::unique_ptr<ProjectClass> p =
        NewProject(build.Name, build.Target, MODEL_LINEAR, "/data/linear.kvx", build.CostMode,
                   build.Costs, false);
    p->LinearMissingValues = build.MissingMode;
    RunBuild(*p, build.Name);
    if (!p->Linear)
      return nullptr;
    return p;
  }

  // The system's prediction of a row as the generated program prints it.
  static std::string SystemPrediction(ProjectClass& p, const Row& row, bool check)
  {
    const std::vector<double> values = RowValues(p, row);
    const bool replaced = p.LinearMissingValues == 1 || p.LinearMissingValues == 2;
    std::vector<double> probabilities(p.TargetIsCategorical ? p.TargetCategoryCount : 1);
    double result = PredictLinear(&p, p.Linear, values.data(), probabilities.data());
    if (!p.TargetIsCategorical)
      return Exact(result);
    // With the checks on, a row that cannot be completed keeps the missing
    // prediction and zero probabilities.
    if (check && row.Missing && !replaced)
      return SourceTranslator::IsTextVariable(p.TargetVariable) ? "? 0 0" : "-1 0 0 0";
    char text[160];
    p.TargetVariable->GetCategoryText(static_cast<int>(result), text, sizeof(text), false, false);
    std::string out = text;
    for (double q : probabilities)
      out += " " + Exact(q);
    return out;
  }
};

TEST_F(LinearTranslation, CompiledModelsPredictAsTheSystem)
{
  const std::vector<Build> builds = {
      {"reg_median", "y", 1, 1, {}},
      {"reg_exclude", "y", 0, 1, {}},
      {"reg_surrogate", "y", 2, 1, {}},
      {"two_equal", "band", 1, 1, {}},
      {"two_cost", "band", 2, 2, {0, 1, 3, 0}},
      {"two_threshold", "band", 1, 4, {}},
      {"three_cost", "grade", 1, 2, {0, 1, 4, 2, 0, 1, 1, 1, 0}},
      {"three_exclude", "grade", 0, 1, {}},
  };
  CheckCompiledBuilds<Build>(
      builds, [this](const Build& build) { return BuildModel(build); }, SystemPrediction, 1e-10);
}

// The SAS source and header of a regression with surrogates, a
// two-category text target decided by the threshold and a three-category
// target with a cost matrix, with the missing-value checks on: reviewed by
// hand and kept as fixtures/linear_*.sas.
TEST_F(LinearTranslation, SasTextMatchesTheReviewedFiles)
{
  const std::vector<Build> builds = {
      {"regression", "y", 2, 1, {}},
      {"two", "band", 1, 4, {}},
      {"three", "grade", 1, 2, {0, 1, 4, 2, 0, 1, 1, 1, 0}},
  };
  for (const Build& build : builds)
  {
    SCOPED_TRACE(build.Name);
    std::unique_ptr<ProjectClass> p = BuildModel(build);
    ASSERT_TRUE(p);
    const std::string base = Folder + "/" + build.Name;
    ASSERT_TRUE(TranslateSasWithChecks(*p, base));
    ExpectSasGoldenFiles(base, std::string(KAVEX_FIXTURES) + "/linear_" + build.Name);
  }
}

// The generated SAS run through the test evaluator on every data row and on
// rows with a missing value or an unknown category predicts as the system:
// the regression's value, the two-category model's class and probabilities
// by the threshold, and the three-category model's by the cost matrix.
TEST_F(LinearTranslation, SasRunsAsTheSystemPredicts)
{
  const std::vector<Build> builds = {
      {"regression", "y", 2, 1, {}},
      {"two", "band", 1, 4, {}},
      {"three", "grade", 1, 2, {0, 1, 4, 2, 0, 1, 1, 1, 0}},
  };
  for (const Build& build : builds)
  {
    SCOPED_TRACE(build.Name);
    std::unique_ptr<ProjectClass> p = BuildModel(build);
    ASSERT_TRUE(p);
    const std::string base = Folder + "/evaluated_" + build.Name;
    ASSERT_TRUE(TranslateSasWithChecks(*p, base));
    SasEvaluator sas;
    ASSERT_TRUE(sas.Compile(SasEvaluator::ScoringProgram(ReadFileText(base + "_Header.sas"),
                                                          {ReadFileText(base + ".sas")})))
        << sas.Error();
    const double M = p->MissingValueCode;
    std::vector<Row> rows;
    for (int i = 0; i < 150; i += 3)
      rows.push_back({-2.0 + 4.0 * ((i * 37) % 150) / 150.0, Colours[(i * 7 / 3) % 3],
                      double(1 + (i * 11 / 5) % 3), false});
    rows.push_back({M, "green", 2, true});
    rows.push_back({0.5, "purple", 1, true});
    rows.push_back({0.7, "GREEN", 3, false}); // a known category in other letter case
    rows.push_back({-1.2, "Blue", 1, false});
    int compared = 0;
    for (const Row& row : rows)
    {
      sas.ClearValues();
      if (row.X == M)
        sas.SetNumber("x", std::nan(""));
      else
        sas.SetNumber("x", row.X);
      sas.SetText("colour", row.Colour);
      sas.SetNumber("size", row.Size);
      ASSERT_TRUE(sas.Run()) << sas.Error();
      std::istringstream expected(SystemPrediction(*p, row, true));
      if (!p->TargetIsCategorical)
      {
        double value = atof(expected.str().c_str());
        EXPECT_NEAR(sas.GetNumber("_PredictedValue_"), value, 1e-9 * std::max(1.0, std::fabs(value)))
            << row.X << " " << row.Colour;
      }
      else if (p->TargetCategoryCount > 2)
      {
        // "category p1 p2 p3" with numeric categories.
        std::string category;
        expected >> category;
        ASSERT_NE(category, "-1") << "rows are completed in this missing mode";
        EXPECT_EQ(sas.GetNumber("_PredictedValue_"), atof(category.c_str()))
            << row.X << " " << row.Colour;
        for (int k = 0; k < p->TargetCategoryCount; k++)
        {
          double probability = 0;
          expected >> probability;
          char text[40];
          p->TargetVariable->GetCategoryText(k, text, sizeof(text), false, false);
          EXPECT_NEAR(sas.GetNumber(std::string("Prob_") + text), probability, 1e-9)
              << row.X << " " << row.Colour << " category " << text;
        }
      }
      else
      {
        // "category p0 p1": the category text may hold blanks.
        std::string text = expected.str();
        size_t second = text.rfind(' '), first = text.rfind(' ', second - 1);
        std::string category = text.substr(0, first);
        double low = atof(text.c_str() + first + 1), high = atof(text.c_str() + second + 1);
        if (category == "?")
          continue; // a row the checks leave without a prediction
        EXPECT_EQ(sas.GetText("_PredictedValue_"), category) << row.X << " " << row.Colour;
        EXPECT_NEAR(sas.GetNumber("Prob_low_it_s"), low, 1e-9);
        EXPECT_NEAR(sas.GetNumber("Prob_high"), high, 1e-9);
      }
      compared++;
    }
    EXPECT_GT(compared, 40);
  }
}

// Without a model nothing is written and the message says so.
TEST_F(LinearTranslation, NoModelNoFile)
{
  project.ModelType = MODEL_LINEAR;
  char message[TranslationMessageSize] = "";
  SourceTranslator t(&project, 1);
  EXPECT_FALSE(TranslateLinearModelC(t, message, 0));
  EXPECT_STREQ(message, "A linear regression model has not been generated.");
  EXPECT_FALSE(TranslateLinearModelSas(t, message, 0));
  EXPECT_STREQ(message, "A linear regresion model has not been generated.");
}

} // namespace
