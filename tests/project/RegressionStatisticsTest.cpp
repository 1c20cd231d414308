/*
 * Checks the regression figures a project computes from targets, weights and predictions, both as
 * numbers and as report and XML text. RegressionRows turns text lines into a table project and a
 * prediction vector in the same row order, and the tests hand both to the project. The statistics
 * call returns the mean squared error and fills its out-places, while the report call takes the
 * reference variance and absolute error from its caller and writes text that is read back
 * afterwards. Fixture data, a four-row sample and degenerate rows are the three kinds of input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "TableTestSupport.h"

namespace
{

// Weighted rows of a continuous target with predictions, some missing.
struct RegressionRows
{
  explicit RegressionRows(const std::vector<std::string>& lines)
      : data(static_cast<int>(lines.size()), {})
  {
    for (size_t r = 0; r < lines.size(); r++)
    {
      std::istringstream in(lines[r]);
      std::string y, p, w;
      in >> y >> p >> w;
      data.SetTarget(static_cast<int>(r), atof(y.c_str()));
      data.SetWeight(static_cast<int>(r), atof(w.c_str()));
      // NA has to be caught before atof, which would turn it into 0, an ordinary prediction. One
      // push per line keeps predicted[r] in step with target row r.
      predicted.push_back(p == "NA" ? DefaultMissingValueCode : atof(p.c_str()));
    }
  }
  TableProject data;
  std::vector<double> predicted;
};

} // namespace

// Reference figures computed in R (fixtures/STATISTICS-FIXTURES.md); the squared and
// absolute errors are means over the rows that have a prediction.
TEST(RegressionStatisticsTest, WeightedFiguresAgreeWithR)
{
  RegressionRows rows(ReadFixtureLines("regression_weighted.txt"));
  std::vector<std::string> r = ReadFixtureLines("regression_weighted_R.txt");
  auto R = [&](const char* key) { return FixtureFigures(r, key).at(0); };
  double maxError, absoluteSum, meanPrediction, mape, cv, nmse, correlation, weight;
  double mse = rows.data.project.ComputeRegressionStatistics(
      rows.predicted.data(), &rows.data.all, &maxError, &absoluteSum, &meanPrediction, &mape, &cv,
      &nmse, &correlation, &weight);
  EXPECT_NEAR(mse, R("mse"), 1e-9);
  EXPECT_NEAR(maxError, R("maxerror"), 1e-9);
  EXPECT_NEAR(absoluteSum, R("abssum"), 1e-9);
  EXPECT_NEAR(meanPrediction, R("meanprediction"), 1e-9);
  EXPECT_NEAR(mape, R("mape"), 1e-9);
  EXPECT_NEAR(cv, R("cv"), 1e-9);
  EXPECT_NEAR(nmse, R("nmse"), 1e-9);
  EXPECT_NEAR(correlation, R("correlation"), 1e-9);
  EXPECT_NEAR(weight, R("weight"), 1e-9);
  // Every out-place is optional.
  EXPECT_EQ(rows.data.project.ComputeRegressionStatistics(rows.predicted.data(), &rows.data.all,
                                                          nullptr, nullptr, nullptr, nullptr,
                                                          nullptr, nullptr, nullptr, nullptr),
            mse);

  rows.data.project.WriteSeriesRegressionReport(nullptr, rows.predicted.data(), &rows.data.all,
                                                R("variance"), 2.0, 5.0, DefaultMissingValueCode);
  std::string xml = rows.data.Xml();
  // The offset skips the tag name and its two brackets, 5 characters for <mae>, and atof stops at
  // the next '<'. An absent tag gives -999, so the comparison fails instead of reading unrelated
  // text.
  auto xmlValue = [&](const std::string& tag) {
    size_t at = xml.find("<" + tag + ">");
    return at == std::string::npos ? -999.0 : atof(xml.c_str() + at + tag.size() + 2);
  };
  // These figures have been printed and parsed again, and are compared with a wider tolerance than
  // the returned doubles.
  EXPECT_NEAR(xmlValue("rsquared"), R("rsquared"), 1e-6);
  EXPECT_NEAR(xmlValue("mae"), R("mae"), 1e-6);
  EXPECT_NEAR(xmlValue("rmse"), sqrt(R("mse")), 1e-6);
}

TEST(RegressionStatisticsTest, ReportLines)
{
  // Targets 1..4; the last row has no prediction.
  RegressionRows rows({"1 1.5 1", "2 1.5 1", "3 3.5 2", "4 NA 1"});
  // Three rows have an error of 0.5, so MSE is 0.25 and R^2 is 1 - 0.25 / 1.5 = 0.83333. CV and
  // NMSE use the targets of all four weighted rows: mean 13 / 5 = 2.6 gives 0.5 / 2.6 = 0.192308,
  // variance 5.2 / 5 = 1.04 gives 0.25 / 1.04 = 0.240385. MAPE is (50 + 25 + 2 * 16.667) / 4 =
  // 27.0833. The correlation is that of the three predicted rows counted once each.
  rows.data.project.WriteSeriesRegressionReport(nullptr, rows.predicted.data(), &rows.data.all,
                                                1.5, 1.0, 2.5, 2.5);
  const char* expected =
      "Median target value for initial data sample = 2.5\n\n"
      "Mean target value for initial data sample = 2.5\n"
      "Mean target value for predicted values = 2.5\n\n"
      "Average absolute error for initial data sample = 1\n"
      "Average absolute error after tree fitting = 0.5\n"
      "Reduction in absolute error = 50.000%\n"
      "\n"
      "Variance in initial data sample = 1.5\n"
      "Residual (unexplained) variance after applying TreeBoost model = 0.25\n"
      "Proportion of variance explained by TreeBoost model (R^2) = 0.83333  (83.333%)\n"
      "\n"
      "Coefficient of variation (CV) = 0.192308\n"
      "Normalized mean square error (NMSE) = 0.240385\n"
      "Correlation between actual and predicted = 0.866025\n"
      "\n"
      "Maximum error = 0.5\n"
      "RMSE (Root Mean Squared Error) = 0.5\n"
      "MSE (Mean Squared Error) = 0.25\n"
      "MAE (Mean Absolute Error) = 0.5\n"
      "MAPE (Mean Absolute Percentage Error) = 27.083333\n";
  EXPECT_EQ(rows.data.Report(), expected);
  EXPECT_NE(rows.data.Xml().find("<mediandatatargetvalue>2.5</mediandatatargetvalue>"),
            std::string::npos);
}

TEST(RegressionStatisticsTest, ZeroTargetsAndConstantPredictions)
{
  RegressionRows rows({"0 1 1", "0 1 1", "0 1 1"});
  // Starting at -1 shows that the 0 expected for MAPE was really written.
  double mape = -1, correlation = 0;
  rows.data.project.ComputeRegressionStatistics(rows.predicted.data(), &rows.data.all, nullptr,
                                                nullptr, nullptr, &mape, nullptr, nullptr,
                                                &correlation, nullptr);
  EXPECT_EQ(mape, 0);
  // Constant columns have no spread to divide by, so the missing code stands in for a correlation.
  EXPECT_EQ(correlation, DefaultMissingValueCode);
  // A fit worse than the reference has no reduction line, and R^2 stops at 0.
  rows.data.project.WriteSeriesRegressionReport(nullptr, rows.predicted.data(), &rows.data.all,
                                                0.5, 0.5, 0, DefaultMissingValueCode);
  // The MSE is 1 against a reference variance of 0.5, so 1 - 1 / 0.5 = -1 is raised to 0. The
  // absolute error grows from 0.5 to 1, which is no reduction.
  std::string report = rows.data.Report();
  EXPECT_EQ(report.find("Reduction"), std::string::npos);
  EXPECT_NE(report.find("(R^2) = 0.00000  (0.000%)\n"), std::string::npos);
  EXPECT_EQ(report.find("Correlation"), std::string::npos);
  EXPECT_EQ(report.find("Coefficient of variation"), std::string::npos); // mean 0
}
