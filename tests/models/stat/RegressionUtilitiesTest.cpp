// The straight-line and polynomial fits of the statistics module against
// R's lm(y ~ poly(x, p, raw = TRUE)), confint and predict(interval =
// "prediction") (fixtures/linear/polynomial_reference.R), on raw data and
// on log-log data whose filter drops a row with x = 0; and the small cases
// that show the formulas and their degenerate inputs.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <newmat/newmat.h>

#include "models/stat/linear/PolynomialRegression.h"
#include "models/stat/linear/SimpleRegression.h"

namespace
{

// Parses the fixture into named figures and data rows. A line "data_a 1 2" appends the pair (1, 2)
// to Data["a"], while a name with a single number becomes an entry of Figures. Blank lines and
// lines starting with # are skipped.
struct Reference
{
  std::map<std::string, double> Figures;
  std::map<std::string, std::vector<std::pair<double, double>>> Data;

  Reference()
  {
    std::ifstream in(std::string(KAVEX_FIXTURES) + "/linear/polynomial_reference.txt");
    std::string line;
    while (std::getline(in, line))
    {
      if (line.empty() || line[0] == '#')
        continue;
      std::istringstream words(line);
      std::string name;
      double a, b;
      words >> name >> a;
      // The second number is read only for data_ names, because && stops at the first false
      // operand.
      if (name.compare(0, 5, "data_") == 0 && (words >> b))
        Data[name.substr(5)].push_back({a, b});
      else
        Figures[name] = a;
    }
  }
  // An unknown name records a failure and gives NAN. ExpectRelative then fails as well, since a
  // comparison with NAN is false.
  double operator()(const std::string& name) const
  {
    auto it = Figures.find(name);
    EXPECT_NE(it, Figures.end()) << name;
    return it == Figures.end() ? NAN : it->second;
  }
  // Column 1 x, column 2 y.
  NEWMAT::Matrix Matrix(const std::string& set) const
  {
    // An unknown set name throws std::out_of_range here instead of giving an empty matrix.
    const auto& rows = Data.at(set);
    NEWMAT::Matrix m(static_cast<int>(rows.size()), 2);
    for (size_t r = 0; r < rows.size(); r++)
    {
      // NEWMAT indexes from 1, the vector from 0.
      m(r + 1, 1) = rows[r].first;
      m(r + 1, 2) = rows[r].second;
    }
    return m;
  }
};

// The fixture is read once, on the first call, and shared by the tests that follow.
const Reference& R()
{
  static Reference reference;
  return reference;
}

// The tolerance is relative for expected values above 1 in size and absolute below. With 1e-8, an
// expected 200 allows an error of 2e-6, and an expected 0.001 allows 1e-8.
void ExpectRelative(double actual, double expected, double tolerance, const std::string& what)
{
  EXPECT_LE(std::fabs(actual - expected), tolerance * std::max(1.0, std::fabs(expected)))
      << what << ": " << actual << " vs " << expected;
}

double Log(double v) { return std::log(v); }
double Exp(double v) { return std::exp(v); }
double Sqrt(double v) { return std::sqrt(v); }

struct Set
{
  const char* Name;       // data set and figure prefix
  ValueTransform Forward; // x and y transform
  ValueTransform Back;    // y back-transform
};
// Set "a" is fitted raw. Set "b" is fitted on logarithms of both x and y, and Exp takes its
// predictions back to the scale of y.
const Set Sets[] = {{"a", nullptr, nullptr}, {"b", Log, Exp}};
const double NewX[] = {2.5, 7, 15};

} // namespace

TEST(PolynomialRegression, MatchesRRawAndLogTransformed)
{
  for (const Set& set : Sets)
    for (int p = 1; p <= 3; p++)
    {
      // Figure names are built from set, degree and position: set "b" with degree 2 gives "b_p2",
      // and its intercept is "b_p2_coef_1".
      const std::string name = std::string(set.Name) + "_p" + std::to_string(p);
      SCOPED_TRACE(name);
      const NEWMAT::Matrix data = R().Matrix(set.Name);
      PolynomialRegression fit;
      // Forward serves both x and y. A back-transform also switches the row filter on, with 0.0 as
      // its limit, so only the log set is filtered.
      ASSERT_TRUE(fit.Init(p, set.Forward, set.Forward, set.Back, 1, 2, set.Back != nullptr, 0.0));
      // Two halves added one after the other give the sums of all rows.
      const int half = data.Nrows() / 2;
      const NEWMAT::Matrix first = data.Rows(1, half);
      const NEWMAT::Matrix second = data.Rows(half + 1, data.Nrows());
      fit.Accumulate(first, half);
      // The count passed is that of the block, not a running total. With an odd number of rows the
      // second block takes the extra one: 11 rows split into 5 and 6.
      fit.Accumulate(second, data.Nrows() - half);
      ASSERT_TRUE(fit.Compute());
      for (int i = 0; i <= p; i++)
      {
        // Both the coefficients and the figure names count from 1, starting with the intercept, so
        // the coefficient of x to the power i is number i + 1.
        const std::string k = "_" + std::to_string(i + 1);
        ExpectRelative(fit.Coefficients(i + 1), R()(name + "_coef" + k), 1e-8, "coefficient" + k);
        if (i > 0)
          ExpectRelative(fit.StdErrors(i + 1), R()(name + "_se" + k), 1e-8, "standard error" + k);
      }
      ExpectRelative(fit.RSquared, R()(name + "_r2_1"), 1e-9, "R^2");
      ExpectRelative(fit.AdjustedRSquared, R()(name + "_adjr2_1"), 1e-9, "adjusted R^2");
      ExpectRelative(fit.F, R()(name + "_F_1"), 1e-8, "F");
      ExpectRelative(fit.ResidualSs, R()(name + "_rss_1"), 1e-8, "residual SS");

      // A level of 90 is a percentage.
      std::vector<double> upper(p + 1), lower(p + 1);
      ASSERT_TRUE(fit.ConfidenceLimits(90, upper.data(), lower.data()));
      // The limit arrays are indexed by power from 0, unlike Coefficients, so lower[1] belongs to
      // figure "_lower90_2". The intercept's limits are left to the straight-line test.
      for (int i = 1; i <= p; i++)
      {
        const std::string k = "_" + std::to_string(i + 1);
        ExpectRelative(lower[i], R()(name + "_lower90" + k), 1e-8, "lower" + k);
        ExpectRelative(upper[i], R()(name + "_upper90" + k), 1e-8, "upper" + k);
      }
      for (int j = 0; j < 3; j++)
      {
        const std::string k = "_" + std::to_string(j + 1);
        double lo, value, hi;
        ASSERT_TRUE(fit.Predict(0.95, NewX[j], &lo, &value, &hi));
        ExpectRelative(value, R()(name + "_fit" + k), 1e-8, "prediction" + k);
        ExpectRelative(lo, R()(name + "_lwr" + k), 1e-8, "lower prediction limit" + k);
        ExpectRelative(hi, R()(name + "_upr" + k), 1e-8, "upper prediction limit" + k);
      }
    }
}

// Uses the degree 1 figures of the polynomial test, so both classes are held to the same numbers.
TEST(SimpleRegression, MatchesRStraightLine)
{
  for (const Set& set : Sets)
  {
    const std::string name = std::string(set.Name) + "_p1";
    SCOPED_TRACE(name);
    const NEWMAT::Matrix data = R().Matrix(set.Name);
    SimpleRegression fit;
    fit.Init(set.Forward, set.Forward, set.Back, 1, 2, set.Back != nullptr, 0.0);
    fit.Accumulate(data, data.Nrows());
    ASSERT_TRUE(fit.Compute());
    ExpectRelative(fit.Intercept, R()(name + "_coef_1"), 1e-9, "intercept");
    ExpectRelative(fit.Slope, R()(name + "_coef_2"), 1e-9, "slope");
    ExpectRelative(fit.InterceptError, R()(name + "_se_1"), 1e-8, "intercept error");
    ExpectRelative(fit.SlopeError, R()(name + "_se_2"), 1e-8, "slope error");
    ExpectRelative(fit.RSquared, R()(name + "_r2_1"), 1e-9, "R^2");
    ExpectRelative(fit.F, R()(name + "_F_1"), 1e-8, "F");
    ExpectRelative(fit.ResidualSs, R()(name + "_rss_1"), 1e-8, "residual SS");
    double su, sl, iu, il;
    // The slope's limits come before the intercept's, and each upper limit before its lower one.
    // The level is a fraction here, where the polynomial test passes 90.
    ASSERT_TRUE(fit.ConfidenceLimits(0.9, &su, &sl, &iu, &il));
    ExpectRelative(il, R()(name + "_lower90_1"), 1e-8, "intercept lower");
    ExpectRelative(iu, R()(name + "_upper90_1"), 1e-8, "intercept upper");
    ExpectRelative(sl, R()(name + "_lower90_2"), 1e-8, "slope lower");
    ExpectRelative(su, R()(name + "_upper90_2"), 1e-8, "slope upper");
    for (int j = 0; j < 3; j++)
    {
      const std::string k = "_" + std::to_string(j + 1);
      double value, hi, lo;
      // The argument order differs from PolynomialRegression::Predict: x comes before the level,
      // and the upper limit before the lower. Swapped arguments would still compile, as they share
      // types.
      ASSERT_TRUE(fit.Predict(NewX[j], 95, &value, &hi, &lo));
      ExpectRelative(value, R()(name + "_fit" + k), 1e-8, "prediction" + k);
      ExpectRelative(lo, R()(name + "_lwr" + k), 1e-8, "lower prediction limit" + k);
      ExpectRelative(hi, R()(name + "_upr" + k), 1e-8, "upper prediction limit" + k);
    }
    // The slope tested against its own 90% limit sits on the critical value.
    double t, critical;
    int accepted;
    fit.TestSlope(0.9, su, &t, &critical, &accepted);
    EXPECT_NEAR(std::fabs(t), critical, 1e-9);
    // A value 1.0 below the lower limit lies outside the 90% interval, so the hypothesis is
    // rejected.
    EXPECT_FALSE(fit.TestIntercept(0.9, il - 1.0, &t, &critical, &accepted));
    EXPECT_EQ(accepted, 0);
  }
}

// The small cases: exact lines and curves, the filter, a percentage level,
// the ranking of transform pairs and the inputs the formulas cannot take.
TEST(RegressionUtilities, SmallCasesAndDegenerateInputs)
{
  auto matrix = [](std::vector<std::pair<double, double>> rows) {
    NEWMAT::Matrix m(static_cast<int>(rows.size()), 2);
    for (size_t r = 0; r < rows.size(); r++)
    {
      m(r + 1, 1) = rows[r].first;
      m(r + 1, 2) = rows[r].second;
    }
    return m;
  };
  SimpleRegression line;
  line.Init(nullptr, nullptr, nullptr, 1, 2, 0, 0.0);
  line.Accumulate(matrix({{1, 2}, {2, 4}, {3, 6}}), 3);
  ASSERT_TRUE(line.Compute());
  EXPECT_NEAR(line.Slope, 2.0, 1e-12);
  EXPECT_NEAR(line.Intercept, 0.0, 1e-12);
  EXPECT_NEAR(line.RSquared, 1.0, 1e-12);
  EXPECT_NEAR(line.ResidualSs, 0.0, 1e-12);

  // The filter drops x = 0 before the logarithm.
  line.Init(Log, Log, Exp, 1, 2, 1, 0.0);
  line.Accumulate(matrix({{0, 1}, {1, 3}, {2, 6}, {4, 12}}), 4);
  ASSERT_TRUE(line.Compute());
  // The remaining rows all satisfy y = 3x, so ln y = ln 3 + ln x: slope 1 and an intercept whose
  // exponential is 3. A count of 3 also shows that Init discarded the three rows of the previous
  // fit.
  EXPECT_EQ(line.Count, 3.0);
  EXPECT_NEAR(line.Slope, 1.0, 1e-12);
  EXPECT_NEAR(std::exp(line.Intercept), 3.0, 1e-12);

  PolynomialRegression curve;
  ASSERT_TRUE(curve.Init(1, nullptr, nullptr, nullptr, 1, 2, 0, 0.0));
  curve.Accumulate(matrix({{1, 3}, {2, 5}, {3, 7}}), 3);
  ASSERT_TRUE(curve.Compute());
  EXPECT_NEAR(curve.Coefficients(2), 2.0, 1e-12);
  EXPECT_NEAR(curve.Intercept, 1.0, 1e-12);
  EXPECT_NEAR(curve.RSquared, 1.0, 1e-12);
  EXPECT_NEAR(curve.ResidualSs, 0.0, 1e-12);
  ASSERT_TRUE(curve.Init(2, nullptr, nullptr, nullptr, 1, 2, 0, 0.0));
  // The points lie on y = x², so only the third coefficient differs from zero. Four rows are
  // needed, because three are refused for this degree below.
  curve.Accumulate(matrix({{1, 1}, {2, 4}, {3, 9}, {4, 16}}), 4);
  ASSERT_TRUE(curve.Compute());
  EXPECT_NEAR(curve.Coefficients(3), 1.0, 1e-10);
  EXPECT_NEAR(curve.Coefficients(2), 0.0, 1e-10);
  EXPECT_NEAR(curve.Intercept, 0.0, 1e-10);
  EXPECT_NEAR(curve.RSquared, 1.0, 1e-12);
  EXPECT_EQ(CriticalTValue(95, 7), CriticalTValue(0.95, 7));
  // The level is two-sided: 0.95 leaves 0.025 in each tail, hence the 0.975 quantile in R.
  EXPECT_NEAR(CriticalTValue(0.95, 10), 2.2281388519862739, 1e-12);  // R: qt(0.975, 10)
  EXPECT_EQ(PowerBySquaring(2.0, 10), 1024.0);
  // Powers of two are exact in binary floating point, so exact equality holds.
  EXPECT_EQ(PowerBySquaring(2.0, -3), 0.125);
  EXPECT_EQ(PowerBySquaring(0.0, 0), 1.0);

  // Inputs that would divide by zero give no fit.
  ASSERT_TRUE(curve.Init(2, nullptr, nullptr, nullptr, 1, 2, 0, 0.0));
  // Three rows and three coefficients leave no residual degrees of freedom, so the residual
  // variance would divide by zero.
  curve.Accumulate(matrix({{1, 1}, {2, 4}, {3, 9}}), 3);
  EXPECT_FALSE(curve.Compute()) << "as many rows as coefficients";
  double lo, value, hi;
  // After a failed Compute, Predict must refuse too.
  EXPECT_FALSE(curve.Predict(0.95, 1.0, &lo, &value, &hi));
  ASSERT_TRUE(curve.Init(1, nullptr, nullptr, nullptr, 1, 2, 0, 0.0));
  // With x equal to 2 in each row, x has no spread and the slope is undetermined.
  curve.Accumulate(matrix({{2, 1}, {2, 4}, {2, 9}, {2, 3}}), 4);
  EXPECT_FALSE(curve.Compute()) << "constant x";
  ASSERT_TRUE(curve.Init(1, nullptr, nullptr, nullptr, 1, 2, 0, 0.0));
  // A constant y has a total sum of squares of zero, which R² would divide by.
  curve.Accumulate(matrix({{1, 5}, {2, 5}, {3, 5}}), 3);
  EXPECT_FALSE(curve.Compute()) << "constant y";
  EXPECT_FALSE(curve.Init(0, nullptr, nullptr, nullptr, 1, 2, 0, 0.0));
  line.Init(nullptr, nullptr, nullptr, 1, 2, 0, 0.0);
  // Two points always lie on some line, leaving nothing to estimate the error from.
  line.Accumulate(matrix({{1, 5}, {2, 7}}), 2);
  EXPECT_FALSE(line.Compute()) << "two rows";

  // y is the square root of x: the pair (sqrt, identity) ranks first.
  NEWMAT::Matrix roots = matrix({{1, 1}, {4, 2}, {9, 3}, {16, 4}, {25, 5}});
  const ValueTransform xs[] = {nullptr, Sqrt};
  const ValueTransform ys[] = {nullptr, nullptr};
  TransformFit fits[2];
  ASSERT_TRUE(RankTransformPairs(roots, 5, 2, 1, 2, xs, ys, fits));
  // Transform is the index of the pair in xs and ys. Pair 1 turns x into 1 to 5, which equals y;
  // pair 0 keeps x raw and reaches an R² of only 3600 / 3740, about 0.963.
  EXPECT_EQ(fits[0].Transform, 1);
  EXPECT_NEAR(fits[0].RSquared, 1.0, 1e-12);
  EXPECT_EQ(fits[1].Transform, 0);
  EXPECT_LT(fits[1].RSquared, 1.0);
  // Each of these calls changes one argument of the successful call above: the same column for x
  // and y, then two rows, then a single pair.
  EXPECT_FALSE(RankTransformPairs(roots, 5, 2, 1, 1, xs, ys, fits));
  EXPECT_FALSE(RankTransformPairs(roots, 2, 2, 1, 2, xs, ys, fits));
  EXPECT_FALSE(RankTransformPairs(roots, 5, 1, 1, 2, xs, ys, fits));
}
