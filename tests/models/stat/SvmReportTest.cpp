// Reviewed reports of support vector machines: two categories with a grid
// search, probabilities and V-fold validation; a regression with hold-out
// validation and importance. The model figures behind them are those the
// reference tests pin against the reference library; the result sections
// come from the shared table writers. KAVEX_UPDATE_GOLDEN=1 rewrites them.
#include "deploy/InstallModelTypes.h"
#include "LinearTestSupport.h"

namespace
{

void ExpectGolden(const std::string& text, const std::string& name)
{
  std::string path = std::string(KAVEX_FIXTURES) + "/svm/" + name;
  if (getenv("KAVEX_UPDATE_GOLDEN"))
  {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  EXPECT_EQ(text, ReadTextFile(path)) << "golden file " << name;
}

int RunSvmReport(ProjectClass& project, const std::string& data, void (*configure)(ProjectClass&))
{
  InstallAllModelTypes();
  GlobalConfig.MaxThreads = 2;
  project.ModelType = MODEL_SVM;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", data.c_str());
  configure(project);
  int result = project.ValidateProjectSettings(true);
  if (result == RESULT_SUCCESS)
    result = project.RunAnalysis();
  return result;
}

} // namespace

TEST(SvmReport, TwoCategoriesWithGridSearchProbabilitiesAndVFold)
{
  ScratchFolder folder;
  std::string data = MarkedCopy(folder, ExampleFile("breast_cancer.csv"), {{"diagnosis", "{T}{C}"}});
  ProjectClass project;
  ASSERT_EQ(RunSvmReport(project, data, [](ProjectClass& p) {
              p.SvmGridSearch = 1;
              p.SvmPatternSearch = 0;
              p.SvmGridIntervals = 3;
              p.SvmSearchCrossValidate = 1;
              p.SvmSearchCvFolds = 3;
              p.SvmSearchRowFraction = 0.5;
              p.SvmProbabilityEstimates = 1;
              p.SvmValidationMethod = 2;
              p.SvmCvFolds = 4;
            }),
            RESULT_SUCCESS);
  ExpectGolden(StableLinearReport(project), "breast_cancer_grid_vfold.txt");
}

TEST(SvmReport, RegressionWithHoldoutAndImportance)
{
  ScratchFolder folder;
  std::string data = MarkedCopy(folder, ExampleFile("diabetes.csv"), {{"progression", "{T}"}});
  ProjectClass project;
  ASSERT_EQ(RunSvmReport(project, data, [](ProjectClass& p) {
              p.SvmGridSearch = 0;
              p.SvmPatternSearch = 0;
              p.SvmType = 4;
              p.SvmKernel = 2;
              p.SvmC = 10;
              p.SvmNu = 0.5;
              p.SvmDefaultGamma = 0;
              p.SvmGamma = 1;
              p.SvmCoef0 = 1;
              p.SvmDegree = 2;
              p.SvmValidationMethod = 3;
              p.SvmComputeImportance = 1;
            }),
            RESULT_SUCCESS);
  ExpectGolden(StableLinearReport(project), "diabetes_nusvr_holdout_importance.txt");
}

// A gamma left to its default is reported as the gamma the model used:
// 1 / (number of target categories), 0.5 for the two diagnoses (and for
// a regression), never the stored marker.
TEST(SvmReport, DefaultGammaIsReportedAsTheGammaUsed)
{
  ScratchFolder folder;
  std::string data = MarkedCopy(folder, ExampleFile("breast_cancer.csv"), {{"diagnosis", "{T}{C}"}});
  ProjectClass project;
  ASSERT_EQ(RunSvmReport(project, data, [](ProjectClass& p) {
              p.SvmGridSearch = 0;
              p.SvmPatternSearch = 0;
              p.SvmDefaultGamma = 1;
              p.SvmGamma = -1;
              p.SvmValidationMethod = 1;
            }),
            RESULT_SUCCESS);
  const std::string report = StableLinearReport(project);
  EXPECT_NE(report.find("  Gamma = 0.5\n"), std::string::npos) << report.substr(0, 3000);
  EXPECT_EQ(report.find("Gamma = -1"), std::string::npos);
}

// The project parameters are written before the build settles the
// formulation the target allows; both sections of the report name the one
// that was built, whatever formulation the settings asked for.
TEST(SvmReport, BothSectionsNameTheFormulationBuilt)
{
  const struct
  {
    const char* Target;  // target column of diabetes.csv
    const char* Mark;    // its attributes
    int Asked;           // SvmType of the settings
    const char* Built;   // the formulation the report names
  } cases[] = {
      {"progression", "{T}", 1, "Epsilon-SVR"},
      {"progression", "{T}", 2, "Epsilon-SVR"},
      {"progression", "{T}", 4, "Nu-SVR"},
      {"sex", "{T,CAT}", 3, "C-SVC"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::string(c.Target) + " asked as type " + std::to_string(c.Asked));
    ScratchFolder folder;
    std::string data = MarkedCopy(folder, ExampleFile("diabetes.csv"), {{c.Target, c.Mark}});
    ProjectClass project;
    static int asked;
    asked = c.Asked;
    ASSERT_EQ(RunSvmReport(project, data, [](ProjectClass& p) {
                p.SvmGridSearch = 0;
                p.SvmPatternSearch = 0;
                p.SvmType = asked;
                p.SvmValidationMethod = 1;
              }),
              RESULT_SUCCESS);
    const std::string report = StableLinearReport(project);
    const size_t svmSection = report.find("============  SVM Parameters  ============");
    ASSERT_NE(svmSection, std::string::npos);
    const std::string line = std::string("Type of SVM model: ") + c.Built + "\n";
    const size_t first = report.find(line);
    EXPECT_LT(first, svmSection) << "the project parameters name another formulation";
    EXPECT_NE(report.find(line, svmSection), std::string::npos);
    size_t lines = 0;
    for (size_t at = report.find("Type of SVM model: "); at != std::string::npos;
         at = report.find("Type of SVM model: ", at + 1))
      lines++;
    EXPECT_EQ(lines, 2u) << report;
  }
}
