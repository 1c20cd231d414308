// The logistic regression and discriminant analysis builds as a user runs
// them: reviewed reports of V-fold and hold-out validation, Firth's
// procedure, likelihood ratios and importance; the same report for the
// same seeds; model type 19 giving the type-4 report; the failure lines
// and their exit status.
#include "LogisticTestSupport.h"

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
