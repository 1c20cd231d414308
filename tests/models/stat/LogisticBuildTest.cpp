// The logistic regression and discriminant analysis builds as a user runs
// them: reviewed reports of V-fold and hold-out validation, Firth's
// procedure, likelihood ratios and importance; the same report for the
// same seeds; model type 19 giving the type-4 report; the failure lines
// and their exit status; the separation test without sorting and the fit
// of many rows on several threads, and the design filled from the data.
#include "LogisticTestSupport.h"

#include <memory>

#include "foundation/BitSet.h"
#include "foundation/MersenneRandom.h"
#include "project/VarClass.h"

namespace
{

// Compares a report with its reviewed golden file; SAVEGOLDEN=1 rewrites it.
void ExpectGolden(const std::string& report, const char* name)
{
  const std::string path = LogisticFixture(name);
  if (getenv("SAVEGOLDEN"))
    std::ofstream(path, std::ios::binary) << report;
  EXPECT_EQ(report, ReadTextFile(path)) << name;
}

std::string RunReport(int type, const char* file, const std::map<std::string, std::string>& marks,
                      void (*configure)(ProjectClass&), int expected = RESULT_SUCCESS)
{
  ScratchFolder folder;
  ProjectClass project;
  std::string data = MarkedCopy(folder, LogisticFixture(file), marks);
  EXPECT_EQ(RunStatModel(project, type, data, configure), expected);
  return StableLinearReport(project);
}

void VFoldWithStatistics(ProjectClass& p)
{
  p.LogisticValidationMethod = 2;
  p.LogisticLikelihoodRatioTests = 1;
  p.LogisticComputeImportance = 1;
}

} // namespace

TEST(LogisticBuild, ReviewedReports)
{
  const std::map<std::string, std::string> pima = {{"type", "{T,CAT}"}, {"w", "{UNUSED}"}};
  ExpectGolden(RunReport(MODEL_LOGISTIC, "pima.csv", pima, VFoldWithStatistics),
               "pima_vfold_ratios_importance.txt");
  ExpectGolden(RunReport(MODEL_LOGISTIC, "cancer.csv", {{"target", "{T,CAT}"}, {"w", "{UNUSED}"}},
                         [](ProjectClass& p) { p.LogisticValidationMethod = 3; }),
               "cancer_holdout.txt");
  ExpectGolden(RunReport(MODEL_LOGISTIC, "endometrial.csv", {{"HG", "{T,CAT}"}},
                         [](ProjectClass& p) { p.LogisticFirth = 1; }),
               "endometrial_firth.txt");
}

TEST(LogisticBuild, SameSeedsGiveTheSameReport)
{
  const std::map<std::string, std::string> pima = {{"type", "{T,CAT}"}, {"w", "{UNUSED}"}};
  EXPECT_EQ(RunReport(MODEL_LOGISTIC, "pima.csv", pima, VFoldWithStatistics),
            RunReport(MODEL_LOGISTIC, "pima.csv", pima, VFoldWithStatistics));
}

TEST(LogisticBuild, TypeNineteenGivesTheLogisticReport)
{
  const std::map<std::string, std::string> pima = {{"type", "{T,CAT}"}, {"w", "{UNUSED}"}};
  std::string logistic = RunReport(MODEL_LOGISTIC, "pima.csv", pima, VFoldWithStatistics);
  std::string boosted = RunReport(MODEL_LOGITBOOST, "pima.csv", pima, VFoldWithStatistics);
  const std::string type4 = "Type of model: Logistic regression\n";
  const std::string type19 = "Type of model: Boosted Logistic regression (LogitBoost)\n";
  ASSERT_NE(boosted.find(type19), std::string::npos);
  boosted.replace(boosted.find(type19), type19.size(), type4);
  EXPECT_EQ(boosted, logistic);
}

TEST(LogisticBuild, FailuresWriteTheirLinesAndFailTheRun)
{
  ScratchFolder folder;
  struct Case
  {
    const char* Data;
    int Type;
    const char* Line;
    void (*Configure)(ProjectClass&);
  };
  // Rows of b lack x: excluded, they leave one target value.
  const Case cases[] = {
      {"y{T,CAT},x{P}\na,1\na,2\na,3\na,4\nb,\nb,\n", MODEL_LOGISTIC,
       "\nError: All of the target values are the same.\n"
       "If many records were removed due to missing values, you may be able\n",
       [](ProjectClass& p) {
         p.LogisticMissingValues = 0;
         p.LdaMissingValues = 0;
       }},
      {"y{T,CAT},x{P},z{P}\na,1,5\nb,2,3\na,3,4\n", MODEL_LOGISTIC,
       "Error: There are only 3 data rows available. That is not enough to perform a Logistic "
       "Regression analysis.", nullptr},
      {"y{T,CAT},x{P}\na,1\nb,2\na,3\n", MODEL_LDA,
       "\nError: There are only 3 data rows available. That is not enough to perform a LDA "
       "analysis.\n", nullptr},
      {"y{T,CAT},x{P},z{P}\na,1,0\na,2,0\nb,3,1\nb,4,1\nc,5,2\nc,7,2\n", MODEL_LDA,
       "Full model: Variable z is constant for group.\n", nullptr},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.Data);
    std::ofstream(folder.Path("data.csv")) << c.Data;
    ProjectClass project;
    EXPECT_EQ(RunStatModel(project, c.Type, folder.Path("data.csv"), c.Configure), RESULT_BUILD_FAILED);
    EXPECT_FALSE(project.IsModelBuilt());
    EXPECT_NE(StableLinearReport(project).find(c.Line), std::string::npos);
  }
}

TEST(LdaBuild, ReviewedReports)
{
  ExpectGolden(RunReport(MODEL_LDA, "wine.csv", {{"cultivar", "{T,CAT}"}},
                         [](ProjectClass& p) {
                           p.LdaValidationMethod = 2;
                           p.LdaComputeImportance = 1;
                         }),
               "wine_lda_vfold_importance.txt");
  ExpectGolden(RunReport(MODEL_LDA, "iris2.csv", {{"species", "{T,CAT}"}},
                         [](ProjectClass& p) { p.LdaValidationMethod = 3; }),
               "iris2_lda_holdout.txt");
}

TEST(LogisticBuild, SeparationVerdictsWithoutSortingMatchTheSortedOnes)
{
  // Each column a case, over rows of target 0, 0, 0, 1, 1, 1; the verdicts
  // of the one-pass test against the hand-sorted (value, target) pairs, and
  // against the sorted path itself, which a NaN in an unnamed column forces.
  struct SeparationCase
  {
    const char* name;            // the term's name in the report
    std::vector<double> values;  // the column, rows of target 0 first
    bool separates;              // the verdict of the sorted pairs
  };
  const SeparationCase cases[] = {
    {"ZerosBelow", {1, 2, 3, 4, 5, 6}, true},
    {"TieAtTheCutZerosFirst", {1, 2, 3, 3, 5, 6}, true}, // (3,0) sorts before (3,1)
    {"OnesBelow", {6, 5, 4, 3, 2, 1}, true},
    {"TieAtTheCutOnesFirst", {6, 5, 3, 3, 2, 1}, false}, // (3,0) before (3,1): a 1 after a 0
    {"Overlap", {1, 4, 2, 3, 5, 6}, false},
    {"Constant", {7, 7, 7, 7, 7, 7}, true},
    {"OneBelowThenOverlap", {2, 3, 4, 1, 2, 9}, false},
    {"SignedZeros", {-0.0, -1, -2, 0.0, 1, 2}, true},
  };
  const int n = 6, count = sizeof(cases) / sizeof(cases[0]);
  ProjectClass project;
  std::vector<std::unique_ptr<VarClass>> variables;
  std::vector<ModelInput> terms;
  for (const SeparationCase& c : cases)
  {
    variables.emplace_back(new VarClass(&project));
    snprintf(variables.back()->Name, sizeof(variables.back()->Name), "%s", c.name);
    terms.push_back({static_cast<int>(terms.size()), variables.back().get(), -1, 1, 0, 0});
  }
  terms.push_back({count, nullptr, -1, 1, 0, 0});
  NEWMAT::Matrix x(n, count + 1);
  NEWMAT::ColumnVector y(n);
  for (int i = 0; i < n; i++)
  {
    for (int j = 0; j < count; j++)
      x(i + 1, j + 1) = cases[j].values[i];
    x(i + 1, count + 1) = i == 2 ? std::nan("") : 1.0;
    y(i + 1) = i < 3 ? 0.0 : 1.0;
  }
  auto warnings = [&](int columns, const NEWMAT::ColumnVector& target) {
    project.ReportBuffer->Clear();
    TestSeparation(&project, n, columns, x, target, terms.data());
    char* text = project.GetReportText();
    std::string report = text ? text : "";
    free(text);
    return report;
  };
  auto lines = [&](bool all) {
    std::string text;
    for (const SeparationCase& c : cases)
      if (all || c.separates)
        text += std::string("Warning: Complete separation of target values occurs on ") + c.name +
                "\r\n";
    return text;
  };
  const std::string onePass = warnings(count, y);
  EXPECT_NE(onePass.find(lines(false)), std::string::npos) << onePass;
  EXPECT_EQ(warnings(count + 1, y), onePass);

  // Rows of one target only separate on every term, as sorted.
  NEWMAT::ColumnVector zeros(n);
  zeros = 0.0;
  const std::string oneTarget = warnings(count, zeros);
  EXPECT_NE(oneTarget.find(lines(true)), std::string::npos) << oneTarget;
  EXPECT_EQ(warnings(count + 1, zeros), oneTarget);
}

TEST(LogisticBuild, FitOfManyRowsIsTheSameOnOneAndEightThreads)
{
  // More rows than one part of a pass: the parts' sums run on the threads
  // and are added in part order, so the coefficients, their errors and the
  // log-likelihood are bit for bit those of one thread.
  const int n = 70000, p = 4;
  MersenneRandom random;
  random.Seed(56);
  NEWMAT::Matrix x(n, p);
  NEWMAT::ColumnVector y(n);
  for (int i = 1; i <= n; i++)
  {
    double eta = -0.3;
    for (int j = 1; j < p; j++)
    {
      x(i, j) = random.Normal(1.0);
      eta += 0.4 * j * x(i, j);
    }
    x(i, p) = 1.0;
    y(i) = random.NextDouble() < 1.0 / (1.0 + std::exp(-eta)) ? 1.0 : 0.0;
  }
  std::vector<double> figures[2];
  for (int run = 0; run < 2; run++)
    for (bool firth : {false, true})
    {
      ProjectClass project;
      project.ThreadCount = run == 0 ? 1 : 8;
      NEWMAT::RowVector beta(p), errors;
      double ll = 0;
      int code = 0;
      std::unique_ptr<LogisticModel> model(
          FitLogistic(&project, &code, nullptr, p, n, x, y, beta, &errors, &ll, true, firth, 0));
      ASSERT_EQ(code, LogisticFitConverged);
      for (int j = 1; j <= p; j++)
      {
        figures[run].push_back(beta(j));
        figures[run].push_back(errors(j));
      }
      figures[run].push_back(ll);
    }
  EXPECT_EQ(figures[0], figures[1]);
}

TEST(LogisticBuild, DesignFilledFromTheDataMatchesTheStoredDesign)
{
  // More design rows than one part: the fit fills its design rows from the
  // data block by block instead of storing them. With a categorical
  // predictor and missing values replaced, the report is the same on one
  // and eight threads, and the fit, the separation test and the likelihood
  // ratios are bit for bit those of the stored design.
  ScratchFolder folder;
  const std::string path = folder.Path("large.csv");
  {
    std::ofstream out(path, std::ios::binary);
    out << "y{T,CAT},x{P},g{P,CAT},z{P}\n";
    MersenneRandom random;
    random.Seed(5601);
    const char* groups[] = {"red", "green", "blue"};
    for (int i = 0; i < LogisticPassRows + 7000; i++)
    {
      const double x = random.Normal(1.0), z = random.Normal(2.0);
      const int g = static_cast<int>(random.NextDouble() * 3);
      const double eta = 0.2 + 0.8 * x - 0.3 * z + 0.5 * g;
      out << (random.NextDouble() < 1.0 / (1.0 + std::exp(-eta)) ? "b" : "a") << ",";
      if (i % 13 != 5)
        out << x;
      out << "," << (i % 17 == 3 ? "" : groups[g]) << "," << z << "\n";
    }
  }
  static int method, threads;
  for (int m : {1, 2})
  {
    method = m;
    SCOPED_TRACE(method);
    std::string reports[2];
    for (int run = 0; run < 2; run++)
    {
      ProjectClass project;
      threads = run == 0 ? 1 : 8;
      ASSERT_EQ(RunStatModel(project, MODEL_LOGISTIC, path, [](ProjectClass& p) {
                  p.LogisticLikelihoodRatioTests = 1;
                  p.LogisticMissingValues = method;
                  p.ThreadCount = threads;
                }),
                RESULT_SUCCESS);
      reports[run] = StableLinearReport(project);
      if (run == 0)
        continue;

      // The same rows through the stored design and the filled one.
      if (project.RowCount == 0)
      {
        ASSERT_EQ(project.LoadData(false), RESULT_SUCCESS);
      }
      project.ThreadCount = 8;
      NEWMAT::Matrix x[2];
      NEWMAT::ColumnVector y[2];
      std::vector<int> list;
      ModelInput* terms[2];
      int used = 0, p[2] = {0, 0}, n[2] = {0, 0};
      for (int k = 0; k < 2; k++)
      {
        BitSet rows(project.RowCount);
        rows.SetAll();
        terms[k] = SetupLogisticData(&project, &rows, x[k], y[k], 1, true, &used, &p[k], &n[k],
                                     k == 0 ? nullptr : &list);
        ASSERT_NE(terms[k], nullptr);
      }
      ASSERT_EQ(p[1], p[0]);
      ASSERT_EQ(n[1], n[0]);
      ASSERT_EQ(static_cast<int>(list.size()), n[0]);
      ASSERT_GT(n[0], LogisticPassRows);
      EXPECT_EQ(x[1].Nrows(), 1);
      LogisticDesignRows designs[2];
      designs[0].Stored = x[0].Store();
      designs[0].Columns = p[0];
      designs[1].Columns = p[0];
      designs[1].Project = &project;
      designs[1].Terms = terms[1];
      designs[1].RowList = list.data();
      designs[1].Method = method;
      std::vector<double> figures[2];
      std::string separation[2];
      for (int k = 0; k < 2; k++)
      {
        project.ReportBuffer->Clear();
        TestSeparation(&project, n[k], p[k], designs[k], y[k], terms[k]);
        char* text = project.GetReportText();
        separation[k] = text ? text : "";
        free(text);
        NEWMAT::RowVector beta(p[k]), errors;
        double ll = 0;
        int code = 0;
        std::unique_ptr<LogisticModel> model(FitLogisticDesign(
            &project, &code, terms[k], p[k], n[k], designs[k], y[k], beta, &errors, &ll, true,
            false, 0));
        ASSERT_EQ(code, LogisticFitConverged);
        model->LogLikelihood = ll;
        ComputeLikelihoodRatios(&project, model.get(), n[k], designs[k], y[k]);
        for (int j = 0; j < p[k]; j++)
        {
          figures[k].push_back(beta(j + 1));
          figures[k].push_back(errors(j + 1));
          figures[k].push_back(model->Stats[j].LikelihoodRatio);
        }
        figures[k].push_back(ll);
      }
      EXPECT_EQ(figures[1], figures[0]);
      EXPECT_EQ(separation[1], separation[0]);
      free(terms[0]);
      free(terms[1]);
    }
    EXPECT_EQ(reports[1], reports[0]);
    EXPECT_NE(reports[0].find("Likelihood"), std::string::npos);
  }
}
