// Linear regressions built from data files, checked against R's lm
// (fixtures/linear/linear_reference.R): coefficients, standard errors, the
// printed t, Prob(t) and confidence limits, R^2 and the ANOVA F test;
// integer case weights as replicated rows; one equation per category;
// leave-one-out predictions; collinear terms. Every case runs with the
// design held whole and again folded in blocks of a few rows, as a large
// design is fitted. Last, the solve on a worker thread of its own.
#include "LinearTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <thread>

#include "foundation/MatrixHelpers.h"
#include "foundation/StudentTDistribution.h"
#include "models/stat/linear/StatDesign.h"
#include "platform/MessagePump.h"
#include "project/StatusClass.h"
#include "tests/foundation/NamedMatrices.h"

namespace
{

// The numbers of the coefficient-table row that starts with `name`.
std::vector<double> TableRow(const std::string& report, const std::string& name)
{
  std::vector<double> numbers;
  std::stringstream lines(report);
  std::string line;
  while (std::getline(lines, line))
  {
    line = std::regex_replace(line, std::regex("< 0\\.00001"), "0");
    std::stringstream words(line);
    std::string first;
    words >> first;
    if (first != name)
      continue;
    std::string word;
    while (words >> word)
      numbers.push_back(atof(word.c_str()));
    break;
  }
  return numbers;
}

// Checks one equation's coefficients and standard errors against R.
void ExpectEquation(LinearModel* model, int equation, const std::string& prefix)
{
  ASSERT_NE(model, nullptr);
  for (int t = 0; t < model->TermCount; t++)
  {
    const std::string k = "_" + std::to_string(t + 1);
    ExpectClose(model->Equations[equation]->Pairs[t].Coefficient, Ref(prefix + "_coef" + k), 1e-9,
                prefix + " coefficient" + k);
    ExpectClose(model->Equations[equation]->Pairs[t].StdError, Ref(prefix + "_se" + k), 1e-8,
                prefix + " standard error" + k);
  }
}

double ReportNumber(const std::string& report, const std::string& pattern)
{
  std::smatch m;
  EXPECT_TRUE(std::regex_search(report, m, std::regex(pattern))) << pattern;
  return m.size() > 1 ? atof(m[1].str().c_str()) : NAN;
}

// The design rows one block of the fit holds: 0 the default (every design
// here fits in one block), 7 (a few rows a block; the designs are folded
// block by block into the factor the fit is solved from).
class LinearFitReference : public testing::TestWithParam<int>
{
protected:
  void SetUp() override { SetLinearFitBlockRows(GetParam()); }
  void TearDown() override { SetLinearFitBlockRows(0); }
};

} // namespace

INSTANTIATE_TEST_SUITE_P(WholeAndInBlocks, LinearFitReference, testing::Values(0, 7));

TEST_P(LinearFitReference, DiabetesMatchesRInModelAndReport)
{
  ScratchFolder folder;
  ProjectClass project;
  std::string data = MarkedCopy(folder, ExampleFile("diabetes.csv"), {{"progression", "{T}"}});
  ASSERT_EQ(RunLinear(project, data, 1, 1), RESULT_SUCCESS);
  ASSERT_NE(project.Linear, nullptr);
  EXPECT_EQ(project.Linear->TermCount, 11);
  EXPECT_EQ(project.Linear->Equations[0]->RowCount, 442);
  ExpectEquation(project.Linear, 0, "diabetes");

  // The printed table: t to two decimals, Prob(t) to five, the limits to
  // four significant digits; the limits in full from the same t quantile
  // equal R's confint.
  const std::string report = StableLinearReport(project);
  const char* names[] = {"age", "sex", "bmi", "bp", "s1", "s2", "s3", "s4", "s5", "s6", "Constant"};
  for (int t = 0; t < 11; t++)
  {
    const std::string k = "_" + std::to_string(t + 1);
    std::vector<double> row = TableRow(report, names[t]);
    ASSERT_EQ(row.size(), 6u) << names[t];
    EXPECT_NEAR(row[2], Ref("diabetes_t" + k), 0.006) << names[t];
    if (Ref("diabetes_p" + k) >= 0.00001)
    {
      EXPECT_NEAR(row[3], Ref("diabetes_p" + k), 6e-6) << names[t];
    }
    ExpectClose(row[4], Ref("diabetes_lower" + k), 1e-3, std::string(names[t]) + " lower");
    ExpectClose(row[5], Ref("diabetes_upper" + k), 1e-3, std::string(names[t]) + " upper");
    const LinearCoefficient& pair = project.Linear->Equations[0]->Pairs[t];
    const double q = StudentTQuantileExact(0.975, 442 - 11);
    ExpectClose(pair.Coefficient - q * pair.StdError, Ref("diabetes_lower" + k), 1e-8,
                std::string(names[t]) + " full lower");
    ExpectClose(pair.Coefficient + q * pair.StdError, Ref("diabetes_upper" + k), 1e-8,
                std::string(names[t]) + " full upper");
  }
  EXPECT_NEAR(ReportNumber(report, "\\(R\\^2\\) = ([0-9.]+)"), Ref("diabetes_r2"), 6e-6);
  std::smatch anova;
  ASSERT_TRUE(std::regex_search(report, anova,
                                std::regex("Regression +10 +[^ ]+ +[^ ]+ +([0-9.]+) +(\\S+)")));
  EXPECT_NEAR(atof(anova[1].str().c_str()), Ref("diabetes_F"), 6e-4);
  EXPECT_EQ(anova[2].str(), "<0.000001");
  EXPECT_NE(report.find("  Error          431"), std::string::npos);
}

TEST_P(LinearFitReference, CategoricalPredictorWithFrequencyWeights)
{
  ScratchFolder folder;
  ProjectClass project;
  std::string data = MarkedCopy(folder, FixtureFile("mtcars.csv"),
                                {{"mpg", "{T}"}, {"cyl", "{P,CAT}"}, {"gear", "{W}"}, {"am", "{UNUSED}"}});
  ASSERT_EQ(RunLinear(project, data, 1, 1), RESULT_SUCCESS);
  ASSERT_NE(project.Linear, nullptr);
  // cyl: indicators of 4 and 6, 8 the reference; 118 replicated rows.
  ASSERT_EQ(project.Linear->TermCount, 5);
  EXPECT_EQ(project.Linear->Equations[0]->RowCount, 118);
  ExpectEquation(project.Linear, 0, "mtcars");
  const std::string report = StableLinearReport(project);
  EXPECT_NEAR(ReportNumber(report, "\\(R\\^2\\) = ([0-9.]+)"), Ref("mtcars_r2"), 6e-6);
  std::smatch anova;
  ASSERT_TRUE(std::regex_search(report, anova,
                                std::regex("Regression +4 +[^ ]+ +[^ ]+ +([0-9.]+)")));
  EXPECT_NEAR(atof(anova[1].str().c_str()), Ref("mtcars_F"), 6e-4);
  EXPECT_NE(report.find("cyl\n"), std::string::npos);
}

TEST_P(LinearFitReference, OneEquationPerSpecies)
{
  ScratchFolder folder;
  ProjectClass project;
  std::string data = MarkedCopy(folder, ExampleFile("iris.csv"), {{"species", "{T,CAT}"}});
  ASSERT_EQ(RunLinear(project, data, 1, 1), RESULT_SUCCESS);
  ASSERT_NE(project.Linear, nullptr);
  ASSERT_EQ(project.Linear->EquationCount, 3);
  const char* species[] = {"setosa", "versicolor", "virginica"};
  for (int k = 0; k < 3; k++)
  {
    char text[100];
    project.TargetVariable->GetCategoryText(k, text, sizeof(text), false, false);
    int reference = 0;
    while (reference < 3 && std::string(species[reference]) != text)
      reference++;
    ASSERT_LT(reference, 3) << text;
    ExpectEquation(project.Linear, k, std::string("iris_") + species[reference]);
  }
}

TEST_P(LinearFitReference, LeaveOneOutEqualsHatValueFormula)
{
  ScratchFolder folder;
  ProjectClass project;
  std::string data = MarkedCopy(folder, ExampleFile("diabetes.csv"), {{"progression", "{T}"}});
  ASSERT_EQ(RunLinear(project, data, 5, 4), RESULT_SUCCESS);
  ASSERT_NE(project.Linear, nullptr);
  EXPECT_EQ(project.ValidationRows.CountSetBits(0, -1), 442);
  for (int r = 0; r < 442; r++)
    ExpectClose(project.ValidationPredictions[r], Ref("diabetes_loo_" + std::to_string(r + 1)),
                1e-8, "row " + std::to_string(r + 1));
}

TEST_P(LinearFitReference, CollinearTermsGiveTheFittedValuesOfR)
{
  ScratchFolder folder;
  ProjectClass project;
  std::string data = MarkedCopy(folder, FixtureFile("collinear.csv"), {{"y", "{T}"}});
  ASSERT_EQ(RunLinear(project, data, 1, 1), RESULT_SUCCESS);
  ASSERT_NE(project.Linear, nullptr);
  for (int t = 0; t < project.Linear->TermCount; t++)
    EXPECT_TRUE(std::isfinite(project.Linear->Equations[0]->Pairs[t].Coefficient));
  for (int r = 0; r < 12; r++)
    ExpectClose(project.TrainingPredictions[r], Ref("collinear_fitted_" + std::to_string(r + 1)),
                1e-9, "row " + std::to_string(r + 1));
}

// x3 = x1 + x2 exactly: as in R, x3 is not identified (no estimate, no
// standard error), the other terms get lm's figures, and the residual
// degrees of freedom and the F test count the identified terms only.
TEST_P(LinearFitReference, AliasedTermIsLeftOutAsInR)
{
  ScratchFolder folder;
  ProjectClass project;
  std::string data = MarkedCopy(folder, FixtureFile("collinear.csv"), {{"y", "{T}"}});
  ASSERT_EQ(RunLinear(project, data, 1, 1), RESULT_SUCCESS);
  ASSERT_NE(project.Linear, nullptr);
  ASSERT_EQ(project.Linear->TermCount, 4);
  const LinearCoefficient* pairs = project.Linear->Equations[0]->Pairs;
  EXPECT_TRUE(pairs[2].Aliased);
  EXPECT_EQ(pairs[2].Coefficient, 0.0);
  EXPECT_EQ(pairs[2].StdError, 0.0);
  const int identified[] = {0, 1, 3};
  for (int i = 0; i < 3; i++)
  {
    const int t = identified[i];
    const std::string k = "_" + std::to_string(i + 1);
    EXPECT_FALSE(pairs[t].Aliased) << t;
    ExpectClose(pairs[t].Coefficient, Ref("collinear_coef" + k), 1e-9, "coefficient" + k);
    ExpectClose(pairs[t].StdError, Ref("collinear_se" + k), 1e-8, "standard error" + k);
  }
  EXPECT_EQ(project.Linear->IdentifiedTermCount(), 3);

  const std::string report = StableLinearReport(project);
  EXPECT_NE(report.find("\nx3         Not identifiable (aliased)\n"), std::string::npos) << report;
  EXPECT_NE(report.find("\nNote: x3 is an exact linear combination of other terms, so the data "
                        "cannot identify it:\n      it has no estimate and is left out of the "
                        "parameter count and the tests.\n"),
            std::string::npos);
  // The t test of x1 on 9 degrees of freedom, as lm's.
  const double t1 = Ref("collinear_coef_1") / Ref("collinear_se_1");
  std::vector<double> x1 = TableRow(report, "x1");
  ASSERT_GE(x1.size(), 3u);
  EXPECT_NEAR(x1[2], t1, 0.005);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(report, m,
                                std::regex("  Regression +([0-9]+) +[^ ]+ +[^ ]+ +([0-9.]+)")));
  EXPECT_EQ(atoi(m[1].str().c_str()), static_cast<int>(Ref("collinear_f_df_1")));
  EXPECT_NEAR(atof(m[2].str().c_str()), Ref("collinear_f"), 0.0005);
  ASSERT_TRUE(std::regex_search(report, m, std::regex("  Error +([0-9]+) ")));
  EXPECT_EQ(atoi(m[1].str().c_str()), static_cast<int>(Ref("collinear_df_residual")));
}

TEST_P(LinearFitReference, TwoCategoryProbabilitiesAreTheClippedFit)
{
  ScratchFolder folder;
  ProjectClass project;
  std::string data =
      MarkedCopy(folder, FixtureFile("mtcars.csv"), {{"am", "{T,CAT}"}, {"cyl", "{P,CAT}"}});
  ASSERT_EQ(RunLinear(project, data, 1, 1), RESULT_SUCCESS);
  ASSERT_NE(project.Linear, nullptr);
  ASSERT_EQ(project.Linear->EquationCount, 1);
  // The focus category is "1": its probability per row, and the category
  // predicted is 1 exactly when that probability is above one half.
  char focus[20];
  project.TargetVariable->GetCategoryText(project.FocusCategory, focus, sizeof(focus), false, false);
  ASSERT_STREQ(focus, "1");
  for (int r = 0; r < 32; r++)
  {
    const double p = Ref("am_probability_" + std::to_string(r + 1));
    ExpectClose(project.TrainingProbabilities[r], p, 1e-9, "row " + std::to_string(r + 1));
    EXPECT_EQ(project.TrainingPredictions[r], p > 0.5 ? project.FocusCategory : 1 - project.FocusCategory);
  }
}

// The row-set prediction predicts the rows of a set, and only those, into
// the arrays it is given: for a continuous target (the value form) the
// fitted values of R's lm, leaving the probabilities alone; for the
// two-category am (the category form) lm's clipped fitted values as the
// probability of the focus category and the category they decide.
TEST(LinearFitReference, RowSetPredictionGivesTheFittedValuesOfR)
{
  struct Case
  {
    const char* File;
    std::map<std::string, std::string> Marks;
    const char* Key;
    int Rows;
  } cases[] = {{"collinear.csv", {{"y", "{T}"}}, "collinear_fitted_", 12},
               {"mtcars.csv", {{"am", "{T,CAT}"}, {"cyl", "{P,CAT}"}}, "am_probability_", 32}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.File);
    ScratchFolder folder;
    ProjectClass project;
    ASSERT_EQ(RunLinear(project, MarkedCopy(folder, FixtureFile(c.File), c.Marks), 1, 1),
              RESULT_SUCCESS);
    ASSERT_NE(project.Linear, nullptr);
    ASSERT_EQ(project.RowCount, c.Rows);
    BitSet odd(c.Rows);
    for (int r = 1; r < c.Rows; r += 2)
      odd.SetBitGrowing(r, 0);
    std::vector<double> predictions(c.Rows, -7), probabilities(c.Rows, -3);
    PredictLinearRows(&project, "Rows", project.Linear, &odd, predictions.data(),
                      probabilities.data());
    for (int r = 0; r < c.Rows; r++)
    {
      const std::string row = "row " + std::to_string(r + 1);
      if (r % 2 == 0)
      {
        EXPECT_EQ(-7, predictions[r]) << row;
        EXPECT_EQ(-3, probabilities[r]) << row;
        continue;
      }
      const double expected = Ref(c.Key + std::to_string(r + 1));
      if (!project.TargetIsCategorical)
      {
        ExpectClose(predictions[r], expected, 1e-9, row);
        EXPECT_EQ(-3, probabilities[r]) << row;
        continue;
      }
      ExpectClose(probabilities[r], expected, 1e-9, row);
      EXPECT_EQ(predictions[r],
                expected > 0.5 ? project.FocusCategory : 1 - project.FocusCategory)
          << row;
    }
  }
}

// Least squares through the normal equations gives lm's coefficients and
// standard errors of each iris species' indicator on the four measurements
// (constant last; fixtures/linear/linear_reference.R), as the decomposition
// does; a singular X'X is refused. Gram-Schmidt makes the design's columns
// orthonormal, each spanning what the input columns up to it span.
TEST(LinearFitReference, NormalEquationsAndGramSchmidt)
{
  NamedMatrices figures(std::string(KAVEX_FIXTURES) + "/kmeans_reference.txt");
  const NEWMAT::Matrix& iris = figures.Get("iris");
  ASSERT_EQ(iris.Nrows(), 150);
  NEWMAT::Matrix x(150, 5);
  for (int i = 1; i <= 150; i++)
  {
    for (int j = 1; j <= 4; j++)
      x(i, j) = iris(i, j);
    x(i, 5) = 1;
  }
  const char* species[] = {"setosa", "versicolor", "virginica"};
  for (int k = 0; k < 3; k++)
  {
    NEWMAT::ColumnVector y(150);
    for (int i = 1; i <= 150; i++)
      y(i) = (i - 1) / 50 == k ? 1 : 0;
    NEWMAT::ColumnVector b, se, bSvd, seSvd;
    ASSERT_TRUE(SolveLeastSquaresNormal(x, y, b, se));
    ASSERT_GE(SolveLeastSquaresSvd(x, y, bSvd, seSvd), 0);
    for (int t = 1; t <= 5; t++)
    {
      const std::string n = "_" + std::to_string(t);
      ExpectClose(b(t), Ref(std::string("iris_") + species[k] + "_coef" + n), 1e-9, "coef" + n);
      ExpectClose(se(t), Ref(std::string("iris_") + species[k] + "_se" + n), 1e-8, "se" + n);
      ExpectClose(b(t), bSvd(t), 1e-9, "svd coef" + n);
    }
  }
  NEWMAT::Matrix twice(150, 2);
  twice.Column(1) = x.Column(1);
  twice.Column(2) = 2.0 * x.Column(1);
  NEWMAT::ColumnVector y(150), b, se;
  y = 1.0;
  EXPECT_FALSE(SolveLeastSquaresNormal(twice, y, b, se));

  NEWMAT::Matrix q;
  OrthonormalizeColumns(x, q);
  ASSERT_EQ(q.Ncols(), 5);
  for (int i = 1; i <= 5; i++)
    for (int j = 1; j <= 5; j++)
      EXPECT_NEAR(NEWMAT::DotProduct(q.Column(i), q.Column(j)), i == j ? 1.0 : 0.0, 1e-9)
          << i << " " << j;
  // Column 1 is the first input column normalised; each input column lies
  // in the span of the output columns up to it.
  EXPECT_NEAR(q(1, 1), iris(1, 1) / sqrt(x.Column(1).SumSquare()), 1e-15);
  for (int j = 1; j <= 5; j++)
  {
    NEWMAT::ColumnVector rest = x.Column(j);
    for (int k = 1; k <= j; k++)
      rest -= NEWMAT::DotProduct(x.Column(j), q.Column(k)) * q.Column(k);
    EXPECT_LT(sqrt(rest.SumSquare()), 1e-9 * sqrt(x.Column(j).SumSquare())) << j;
  }
}

namespace
{

// What the analysis thread met during a run: its activity line each time
// the window pump saw it change, and "<svd>" for every pump a matrix
// decomposition made on this thread (a worker's pumps do nothing).
std::vector<std::string>* SolverThreadEvents = nullptr;
ProjectClass* SolverThreadProject = nullptr;
std::string SolverThreadLastLine;
int SolverThreadForeignWrites = 0;

int RecordSolverThreadActivity()
{
  StatusClass* status = SolverThreadProject ? SolverThreadProject->Status : nullptr;
  if (SolverThreadEvents && status)
  {
    if (SolverThreadLastLine != status->ActivityLine)
    {
      SolverThreadLastLine = status->ActivityLine;
      SolverThreadEvents->push_back(SolverThreadLastLine);
    }
    SolverThreadForeignWrites =
        std::max(SolverThreadForeignWrites, static_cast<int>(status->ForeignLineWrites.load()));
  }
  return 1;
}

int RecordSolverThreadDecomposition()
{
  if (SolverThreadEvents)
    SolverThreadEvents->push_back("<svd>");
  return 1;
}

// Registers both pumps on this thread and keeps the thread setting; the
// tear-down puts both back.
class LinearSolverThread : public testing::Test
{
protected:
  void SetUp() override
  {
    savedThreads = GlobalConfig.MaxThreads;
    SetUiPumpThread(RecordSolverThreadActivity);
    SetMatrixPumpThread(RecordSolverThreadDecomposition);
  }
  void TearDown() override
  {
    SetUiPumpThread(nullptr);
    SetMatrixPumpThread(nullptr);
    SolverThreadEvents = nullptr;
    SolverThreadProject = nullptr;
    GlobalConfig.MaxThreads = savedThreads;
  }
  int savedThreads = 0;
};

} // namespace

// With more than one thread the equation of a continuous target is solved
// on a worker: the decomposition's pumps no longer run on the analysis
// thread between "Computing beta coefficients" and the emptied line, while
// on one thread they do. Both give the same bits, R's coefficients, and the
// same report; the worker writes no status line.
TEST_F(LinearSolverThread, WorkerSolveGivesTheBitsOfOneThread)
{
  ScratchFolder folder;
  std::string data = MarkedCopy(folder, ExampleFile("diabetes.csv"), {{"progression", "{T}"}});
  std::vector<double> figures[2];
  std::string reports[2];
  const int threads[2] = {1, 8};
  for (int i = 0; i < 2; i++)
  {
    SCOPED_TRACE(threads[i]);
    ProjectClass project;
    std::vector<std::string> events;
    SolverThreadEvents = &events;
    SolverThreadProject = &project;
    SolverThreadLastLine.clear();
    SolverThreadForeignWrites = 0;
    ASSERT_EQ(RunLinear(project, data, 1, threads[i]), RESULT_SUCCESS);
    SolverThreadEvents = nullptr;
    ASSERT_NE(project.Linear, nullptr);
    ExpectEquation(project.Linear, 0, "diabetes");
    for (int t = 0; t < project.Linear->TermCount; t++)
    {
      figures[i].push_back(project.Linear->Equations[0]->Pairs[t].Coefficient);
      figures[i].push_back(project.Linear->Equations[0]->Pairs[t].StdError);
    }
    reports[i] = StableLinearReport(project);
    EXPECT_EQ(SolverThreadForeignWrites, 0);

    auto at = std::find(events.begin(), events.end(), "Computing beta coefficients");
    ASSERT_NE(at, events.end());
    ASSERT_NE(at, events.begin());
    EXPECT_EQ(*(at - 1), "Setting up target variable values");
    const std::vector<std::string> after(at + 1, std::min(at + 4, events.end()));
    if (threads[i] == 1)
      EXPECT_EQ(after, (std::vector<std::string>{"<svd>", "<svd>", ""}));
    else
      EXPECT_EQ(after.at(0), "");
  }
  EXPECT_EQ(figures[1], figures[0]);
  EXPECT_EQ(reports[1], reports[0]);
}

namespace
{

// X'X (row-major) of the columns, each a list of the rows' values.
std::vector<double> CrossProducts(const std::vector<std::vector<double>>& columns)
{
  const size_t p = columns.size();
  std::vector<double> xtx(p * p, 0.0);
  for (size_t a = 0; a < p; a++)
    for (size_t b = 0; b < p; b++)
      for (size_t r = 0; r < columns[a].size(); r++)
        xtx[a * p + b] += columns[a][r] * columns[b][r];
  return xtx;
}

} // namespace

// The aliased-term check holds each term's unexplained part against the
// term's own sum of squares, so the scale of the values does not matter:
// a term that is exactly u + 3v of columns in the millions and thousands
// (X'X entries near 1e13, where rounding leaves the combination a residual
// far above any fixed small number) is found, and independent terms of
// values near 1e-6 (sums of squares near 1e-11) are not taken for
// combinations. The constant is the last term and is factored first.
TEST(AliasedTerms, FoundRelativeToEachTermsOwnSumOfSquares)
{
  const std::vector<double> u = {1234567.25, 2345678.5, 987654.75, 3456789.125, 1111111.5, 2718281.75, 3141592.5, 1618033.875};
  const std::vector<double> v = {4321.5, 1234.25, 9876.75, 5432.125, 2222.5, 8765.25, 3333.75, 6543.5};
  std::vector<double> combined(u.size()), small(u.size()), other(u.size());
  for (size_t r = 0; r < u.size(); r++)
  {
    combined[r] = u[r] + 3 * v[r];
    small[r] = u[r] * 1e-12;
    other[r] = v[r] * v[r] * 1e-13;
  }
  const std::vector<double> one(u.size(), 1.0);
  struct Case
  {
    const char* what;
    std::vector<std::vector<double>> columns;
    std::vector<char> aliased;
  } cases[] = {
      {"u + 3v of large columns", {u, v, combined, one}, {0, 0, 1, 0}},
      {"the combination before its parts: the later part is the aliased one", {combined, u, v, one}, {0, 0, 1, 0}},
      {"independent columns near 1e-6", {small, other, one}, {0, 0, 0}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    const std::vector<double> xtx = CrossProducts(c.columns);
    EXPECT_EQ(FindAliasedTerms(xtx.data(), static_cast<int>(c.columns.size()), true), c.aliased);
  }
}

// A caller already inside a matrix section that asks for the solve on a
// worker thread gets it on its own thread (the worker could never enter
// the section): y = 0.8 + 2.3 t exactly by hand for t = 0..3, y = 1, 3, 5,
// 8, residual variance 0.30 / 2. Run from a thread of the test's own so a
// wait for ever shows as a failure, not a stuck test.
TEST(LinearFitReference, SolveInsideAMatrixSectionStaysOnTheCallersThread)
{
  EXPECT_FALSE(NewmatSection::HeldByThisThread());
  struct Outcome
  {
    bool held = false, heldAfter = true;
    double variance = -1, intercept = 0, slope = 0;
  };
  auto solve = [](Outcome* out) {
    NewmatSection outer;
    NEWMAT::Matrix x(4, 2);
    NEWMAT::ColumnVector y(4), b, se;
    const double t[] = {0, 1, 2, 3}, v[] = {1, 3, 5, 8};
    for (int i = 1; i <= 4; i++)
    {
      x(i, 1) = 1.0;
      x(i, 2) = t[i - 1];
      y(i) = v[i - 1];
    }
    {
      NewmatSection nested;
      out->held = NewmatSection::HeldByThisThread();
    }
    out->variance = SolveLeastSquaresOnThread(x, y, b, se);
    out->intercept = b(1);
    out->slope = b(2);
    out->heldAfter = NewmatSection::HeldByThisThread();
  };
  auto outcome = std::make_shared<Outcome>();
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([outcome, done, solve]() {
    solve(outcome.get());
    done->set_value();
  }).detach();
  if (finished.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
  {
    ADD_FAILURE() << "the solve inside a section waited for its worker";
    std::_Exit(1);
  }
  EXPECT_TRUE(outcome->held);
  EXPECT_TRUE(outcome->heldAfter);
  EXPECT_NEAR(outcome->intercept, 0.8, 1e-12);
  EXPECT_NEAR(outcome->slope, 2.3, 1e-12);
  EXPECT_NEAR(outcome->variance, 0.15, 1e-12);
  EXPECT_FALSE(NewmatSection::HeldByThisThread());
}
