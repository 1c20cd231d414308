// The support vector machine built as a user builds it: from a data file
// through the analysis run, with its report, validation, importance,
// failures, and the saved and reopened project.
#include "LinearTestSupport.h"

#include "models/stat/SvmProject.h"
#include "project/ProjectClass.h"

namespace
{

std::string SvmFixture(const std::string& name)
{
  return std::string(KAVEX_FIXTURES) + "/svm/" + name;
}

// Runs an SVM of a marked data file; the analysis result.
int RunSvm(ProjectClass& project, const std::string& dataFile, int threads,
           void (*configure)(ProjectClass&))
{
  InstallTreeModels();
  InstallStatModels();
  GlobalConfig.MaxThreads = threads;
  project.ModelType = MODEL_SVM;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", dataFile.c_str());
  project.SvmGridSearch = 0;
  project.SvmPatternSearch = 0;
  project.SvmProbabilityEstimates = 0;
  project.SvmValidationMethod = 1;
  if (configure)
    configure(project);
  int result = project.ValidateProjectSettings(true);
  if (result == RESULT_SUCCESS)
    result = project.RunAnalysis();
  return result;
}

std::map<std::string, std::string> ModelFileHeader(const std::string& file)
{
  std::map<std::string, std::string> header;
  std::ifstream in(SvmFixture(file));
  std::string line;
  while (std::getline(in, line) && line != "SV")
  {
    size_t space = line.find(' ');
    header[line.substr(0, space)] = line.substr(space + 1);
  }
  return header;
}

// Decision values of every data row with the project's model.
std::vector<double> ProjectDecisionValues(ProjectClass& project)
{
  std::vector<double> out;
  std::vector<double> values(project.ColumnCount + 1);
  std::vector<svm_node> nodes(project.SvmInputCount + 1);
  for (int r = 0; r < project.RowCount; r++)
  {
    for (int c = 0; c < project.ColumnCount; c++)
      values[c] = project.GetDataValue(r, c);
    EXPECT_TRUE(BuildSvmNodeRow(&project, project.SvmInputs, project.SvmInputCount, values.data(),
                                nodes.data()));
    double dec = 0;
    svm_predict_values(project.Svm, nodes.data(), &dec);
    out.push_back(dec);
  }
  return out;
}

} // namespace

// The raw data file, scaled by the build itself, gives the reference
// library's model of the same data scaled by the fixture script.
TEST(SvmBuild, BreastCancerFromTheDataFileMatchesTheReferenceModel)
{
  ScratchFolder folder;
  std::string data = MarkedCopy(folder, ExampleFile("breast_cancer.csv"), {{"diagnosis", "{T}{C}"}});
  ProjectClass project;
  ASSERT_EQ(RunSvm(project, data, 1, [](ProjectClass& p) {
              p.SvmType = 1;
              p.SvmKernel = 1;
              p.SvmC = 1;
              p.SvmStopTolerance = 1e-10;
              p.SvmShrinking = 0;
            }),
            RESULT_SUCCESS);
  ASSERT_NE(project.Svm, nullptr);
  auto header = ModelFileHeader("breast_cancer_csvc_linear.model");
  EXPECT_EQ(project.Svm->l, atoi(header["total_sv"].c_str()));
  const double rho = strtod(header["rho"].c_str(), nullptr);
  EXPECT_NEAR(project.Svm->rho[0], rho, 1e-6 * std::max(1.0, fabs(rho)));
  std::vector<double> mine = ProjectDecisionValues(project);
  std::ifstream in(SvmFixture("breast_cancer_csvc_linear.decision.txt"));
  double worst = 0;
  for (double d : mine)
  {
    double expected;
    in >> expected;
    worst = std::max(worst, fabs(d - expected) / std::max(1.0, fabs(expected)));
  }
  EXPECT_LT(worst, 1e-6);
  std::string report = StableLinearReport(project);
  EXPECT_NE(report.find("Type of SVM model: C-SVC\nSVM kernel function: Linear\n"), std::string::npos);
  EXPECT_NE(report.find("Number of support vectors used by the model = " + header["total_sv"]),
            std::string::npos);
}
