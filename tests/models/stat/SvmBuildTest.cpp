// The support vector machine built as a user builds it: from a data file
// through the analysis run, with its report, validation, importance,
// failures, and the saved and reopened project.
#include "tests/projectfile/ProjectFileTestSupport.h"
#include "deploy/InstallModelTypes.h"

#include "LinearTestSupport.h"

#include <set>

#include "foundation/MersenneRandom.h"
#include "models/stat/svm/SvmProject.h"
#include "models/stat/svm/SvmSearch.h"
#include "project/StatusClass.h"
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
  InstallAllModelTypes();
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

// The largest relative difference between the project's decision values
// and a fixture's.
double WorstDecisionDifference(ProjectClass& project, const std::string& fixture)
{
  std::vector<double> mine = ProjectDecisionValues(project);
  std::ifstream in(SvmFixture(fixture));
  double worst = 0;
  for (double d : mine)
  {
    double expected;
    in >> expected;
    worst = std::max(worst, fabs(d - expected) / std::max(1.0, fabs(expected)));
  }
  return worst;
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
  EXPECT_LT(WorstDecisionDifference(project, "breast_cancer_csvc_linear.decision.txt"), 1e-6);
  std::string report = StableLinearReport(project);
  EXPECT_NE(report.find("Type of SVM model: C-SVC\nSVM kernel function: Linear\n"), std::string::npos);
  EXPECT_NE(report.find("Number of support vectors used by the model = " + header["total_sv"]),
            std::string::npos);
}

namespace
{

void WineNuSvcWithProbabilities(ProjectClass& p)
{
  p.SvmType = 2;
  p.SvmKernel = 3;
  p.SvmNu = 0.3;
  p.SvmDefaultGamma = 1;
  p.SvmProbabilityEstimates = 1;
}

std::string WineData(ScratchFolder& folder)
{
  // The wine data of the reference fixtures, written back as a data file.
  std::ifstream in(SvmFixture("wine.txt"));
  std::ostringstream out;
  for (int k = 1; k <= 13; k++)
    out << "x" << k << ",";
  out << "class\n";
  std::string line;
  while (std::getline(in, line))
  {
    std::istringstream fields(line);
    int label;
    fields >> label;
    std::vector<std::string> values(13, "0");
    std::string item;
    while (fields >> item)
    {
      size_t colon = item.find(':');
      values[atoi(item.substr(0, colon).c_str()) - 1] = item.substr(colon + 1);
    }
    for (auto& v : values)
      out << v << ",";
    out << "c" << label << "\n";
  }
  std::string path = folder.Path("wine.csv");
  std::ofstream(path, std::ios::binary) << out.str();
  return path;
}

} // namespace

// A saved and reopened project predicts every row, with its probabilities,
// as the built one did (three classes, nu-SVC, probability information).
TEST(SvmBuild, SavedModelPredictsEveryRowAsBefore)
{
  ScratchFolder folder;
  ScratchFolder marked;
  std::string data = MarkedCopy(marked, WineData(marked), {{"class", "{T}{C}"}});
  std::ofstream(folder.Path("wine.csv"), std::ios::binary) << ReadTextFile(data);
  ProjectClass project;
  ASSERT_EQ(RunSvm(project, folder.Path("wine.csv"), 1, WineNuSvcWithProbabilities), RESULT_SUCCESS);
  ASSERT_NE(project.Svm, nullptr);
  ASSERT_TRUE(svm_has_probability_info(project.Svm));
  std::unique_ptr<ProjectClass> reopened = SaveAndOpen(&project, folder);
  ASSERT_TRUE(reopened);
  ASSERT_NE(reopened->Svm, nullptr);
  EXPECT_EQ(reopened->Svm->l, project.Svm->l);
  EXPECT_EQ(reopened->SvmInputCount, project.SvmInputCount);
  ASSERT_EQ(reopened->LoadData(false), RESULT_SUCCESS);
  ASSERT_EQ(reopened->RowCount, project.RowCount);
  std::vector<double> expectedShares(3, -1.0), foundShares(3, -2.0);
  for (int row = 0; row < project.RowCount; row++)
  {
    double expected = project.PredictRow(row, nullptr, expectedShares.data());
    ASSERT_NE(expected, project.MissingValueCode) << "row " << row;
    EXPECT_EQ(reopened->PredictRow(row, nullptr, foundShares.data()), expected) << "row " << row;
    EXPECT_EQ(foundShares, expectedShares) << "row " << row;
  }
}

// A damaged item: a classification model whose label count does not match
// its class count.
TEST(SvmBuild, ItemWhoseCountsDoNotFitTheClassCountIsCorrupt)
{
  ScratchFolder folder;
  ScratchFolder marked;
  std::string data = MarkedCopy(marked, WineData(marked), {{"class", "{T}{C}"}});
  std::ofstream(folder.Path("wine.csv"), std::ios::binary) << ReadTextFile(data);
  ProjectClass project;
  ASSERT_EQ(RunSvm(project, folder.Path("wine.csv"), 1, WineNuSvcWithProbabilities), RESULT_SUCCESS);
  free(project.Svm->label);
  project.Svm->label = nullptr;  // written as a label count of 0
  char message[400];
  std::string path = folder.Path("damaged.kvx");
  ASSERT_EQ(project.SaveProjectFile(path.c_str(), message, sizeof(message)), 0) << message;
  int result = -1;
  std::unique_ptr<ProjectClass> reopened = OpenFile(path, &result);
  EXPECT_EQ(result, 2);
}

// Same seeds, same report, whatever the thread count: V-fold validation
// and a grid and pattern search by cross-validation.
TEST(SvmBuild, OneAndFourThreadsWriteTheSameReport)
{
  ScratchFolder marked;
  std::string data = MarkedCopy(marked, WineData(marked), {{"class", "{T}{C}"}});
  auto configure = [](ProjectClass& p) {
    p.SvmType = 1;
    p.SvmKernel = 3;
    p.SvmGridSearch = 1;
    p.SvmPatternSearch = 1;
    p.SvmGridIntervals = 3;
    p.SvmSearchCvFolds = 3;
    p.SvmPatternTolerance = 0.05;
    p.SvmValidationMethod = 2;
    p.SvmCvFolds = 4;
    p.SvmComputeImportance = 1;
  };
  std::string reports[2];
  const int threads[2] = {1, 4};
  for (int k = 0; k < 2; k++)
  {
    ProjectClass project;
    ASSERT_EQ(RunSvm(project, data, threads[k], configure), RESULT_SUCCESS);
    reports[k] = StableLinearReport(project);
  }
  EXPECT_EQ(reports[0], reports[1]);
  if (getenv("SVM_DUMP")) printf("%s", reports[0].c_str());
  EXPECT_NE(reports[0].find("SVM grid and pattern searches found optimal values for parameters:"),
            std::string::npos);
  EXPECT_NE(reports[0].find(" ---  Validation Data  ---"), std::string::npos);
  EXPECT_NE(reports[0].find("Overall Importance of Variables"), std::string::npos);
}

// A data file of 2,300 rows (long enough for kernel columns to be split
// over threads): five predictors in [0, 1], two classes from a noisy rule.
std::string GeneratedTwoClassData(ScratchFolder& folder)
{
  MersenneRandom random;
  random.Seed(56);
  std::ostringstream out;
  out << "x1{P},x2{P},x3{P},x4{P},x5{P},class{T}{C}\n";
  for (int r = 0; r < 2300; r++)
  {
    double x[5];
    for (double& v : x)
      v = random.NextDouble();
    const double score = std::sin(6 * x[0]) + x[1] * x[2] - x[3] + 0.3 * random.Normal(1.0);
    for (double v : x)
    {
      char text[32];
      snprintf(text, sizeof(text), "%.17g,", v);
      out << text;
    }
    out << (score > 0.2 ? "c1" : "c0") << "\n";
  }
  std::string path = folder.Path("generated.csv");
  std::ofstream(path, std::ios::binary) << out.str();
  return path;
}

// Kernel columns split over the threads and the training rows predicted
// over them give the model, report and predictions of one thread: a
// two-class RBF model of 2,300 rows, the wine classes with probabilities
// and the diabetes regression.
TEST(SvmBuild, OneAndEightThreadsBuildTheSameModelAndPredictions)
{
  struct Case
  {
    const char* name;
    std::string (*data)(ScratchFolder&);
    void (*configure)(ProjectClass&);
  };
  const Case cases[] = {
      {"generated", GeneratedTwoClassData,
       [](ProjectClass& p) {
         p.SvmDefaultGamma = 0;
         p.SvmGamma = 0.2;
         p.SvmCacheSizeMb = 1;  // columns are evicted and computed again
       }},
      {"wine with probabilities",
       [](ScratchFolder& f) { return MarkedCopy(f, WineData(f), {{"class", "{T}{C}"}}); },
       [](ProjectClass& p) { p.SvmProbabilityEstimates = 1; }},
      {"diabetes regression",
       [](ScratchFolder& f) {
         return MarkedCopy(f, ExampleFile("diabetes.csv"), {{"progression", "{T}"}});
       },
       [](ProjectClass& p) {
         p.SvmType = 3;
         p.SvmDefaultGamma = 0;
         p.SvmGamma = 0.5;
         p.SvmP = 5;
       }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    const std::string data = c.data(folder);
    std::string reports[2];
    std::vector<double> predictions[2], probabilities[2], coefficients[2];
    const int threads[2] = {1, 8};
    for (int k = 0; k < 2; k++)
    {
      ProjectClass project;
      ASSERT_EQ(RunSvm(project, data, threads[k], c.configure), RESULT_SUCCESS);
      ASSERT_NE(project.Svm, nullptr);
      reports[k] = StableLinearReport(project);
      predictions[k].assign(project.TrainingPredictions, project.TrainingPredictions + project.RowCount);
      if (project.TrainingProbabilities)
        probabilities[k].assign(project.TrainingProbabilities,
                                project.TrainingProbabilities + project.RowCount);
      const svm_model* m = project.Svm;
      for (int j = 0; j < m->nr_class - 1; j++)
        coefficients[k].insert(coefficients[k].end(), m->sv_coef[j], m->sv_coef[j] + m->l);
      coefficients[k].insert(coefficients[k].end(), m->rho, m->rho + m->nr_class * (m->nr_class - 1) / 2);
    }
    EXPECT_EQ(reports[0], reports[1]);
    EXPECT_EQ(predictions[0], predictions[1]);
    EXPECT_EQ(probabilities[0], probabilities[1]);
    EXPECT_EQ(coefficients[0], coefficients[1]);
  }
}

// Too few rows, one target value, an infeasible nu: the lines, no model,
// and the run fails.
TEST(SvmBuild, UnusableDataOrParametersLeaveNoModel)
{
  struct Case
  {
    const char* name;
    std::string csv;
    void (*configure)(ProjectClass&);
    const char* line;
  };
  std::string nine = "a,b,y\n", constant = "a,b,y\n", skewed = "a,b,y\n";
  for (int i = 0; i < 9; i++)
    nine += std::to_string(i) + "," + std::to_string(i % 3) + "," + (i % 2 ? "p" : "q") + "\n";
  for (int i = 0; i < 20; i++)
    constant += std::to_string(i) + "," + std::to_string(i % 3) + ",5\n";
  for (int i = 0; i < 100; i++)
    skewed += std::to_string(i) + "," + std::to_string(i % 7) + "," + (i < 10 ? "p" : "q") + "\n";
  const Case cases[] = {
      {"nine rows", nine, nullptr,
       "\nError: There are only 9 data rows available. That is not enough to perform a SVM analysis.\n"},
      {"constant target", constant, [](ProjectClass& p) { p.SvmMissingValues = 0; },
       "\nError: All of the target values are the same.\nIf many records were removed due to missing values, you may be able\n"},
      {"infeasible nu", skewed, [](ProjectClass& p) { p.SvmType = 2; p.SvmNu = 0.5; },
       "Parameter error: specified nu is infeasible\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    std::ofstream(folder.Path("data.csv"), std::ios::binary) << c.csv;
    std::string data = MarkedCopy(folder, folder.Path("data.csv"), {{"y", std::string(c.name) == "constant target" ? "{T}" : "{T}{C}"}});
    ProjectClass project;
    int result = RunSvm(project, data, 1, c.configure);
    EXPECT_NE(result, RESULT_SUCCESS);
    EXPECT_EQ(project.Svm, nullptr);
    std::string report = StableLinearReport(project);
    EXPECT_NE(report.find(c.line), std::string::npos) << report;
  }
}

// Epsilon-SVR of the raw diabetes file: the reference model, and the
// training MSE of the report equal to the mean squared residual of the
// reference's decision values.
TEST(SvmBuild, DiabetesRegressionReportsTheReferenceFit)
{
  ScratchFolder folder;
  std::string data = MarkedCopy(folder, ExampleFile("diabetes.csv"), {{"progression", "{T}"}});
  ProjectClass project;
  ASSERT_EQ(RunSvm(project, data, 1, [](ProjectClass& p) {
              p.SvmType = 1;  // a continuous target makes it Epsilon-SVR
              p.SvmKernel = 3;
              p.SvmC = 1000;
              p.SvmDefaultGamma = 0;
              p.SvmGamma = 0.5;
              p.SvmP = 5;
              p.SvmStopTolerance = 1e-10;
            }),
            RESULT_SUCCESS);
  ASSERT_NE(project.Svm, nullptr);
  EXPECT_EQ(project.SvmType, 3);
  auto header = ModelFileHeader("diabetes_epssvr_rbf.model");
  EXPECT_EQ(project.Svm->l, atoi(header["total_sv"].c_str()));
  const double rho = strtod(header["rho"].c_str(), nullptr);
  EXPECT_NEAR(project.Svm->rho[0], rho, 1e-6 * std::max(1.0, fabs(rho)));

  std::ifstream targets(SvmFixture("diabetes.txt"));
  std::ifstream decisions(SvmFixture("diabetes_epssvr_rbf.decision.txt"));
  std::string line;
  double sum = 0;
  int n = 0;
  while (std::getline(targets, line))
  {
    double y = strtod(line.c_str(), nullptr), d;
    decisions >> d;
    sum += (y - d) * (y - d);
    n++;
  }
  const double mse = sum / n;
  std::string report = StableLinearReport(project);
  EXPECT_NE(report.find("Type of SVM model: Epsilon-SVR\n"), std::string::npos);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(report, m, std::regex("MSE \\(Mean Squared Error\\) = ([^\n]+)")));
  EXPECT_NEAR(strtod(m[1].str().c_str(), nullptr), mse, 1e-6 * mse) << m[1];
}

// A small built SVM (two classes, a categorical predictor, probabilities)
// saves and reopens; with KAVEX_WRITE_SVM_SEED=<path> the saved file is
// also copied there (the fuzz corpus seed fuzz/corpus/projectfile/seed_svm_project).
TEST(SvmBuild, SmallProjectWithCategoricalPredictorSavesAndReopens)
{
  ScratchFolder folder;
  std::string csv = "x,colour,y\n";
  const char* colours[] = {"red", "green", "blue"};
  for (int i = 0; i < 24; i++)
    csv += std::to_string(i % 7) + "," + colours[i % 3] + "," + (i % 7 + i % 3 > 4 ? "yes" : "no") + "\n";
  std::ofstream(folder.Path("small.csv"), std::ios::binary) << csv;
  ScratchFolder marked;
  std::string data = MarkedCopy(marked, folder.Path("small.csv"), {{"y", "{T}"}});
  std::ofstream(folder.Path("small.csv"), std::ios::binary) << ReadTextFile(data);
  ProjectClass project;
  ASSERT_EQ(RunSvm(project, folder.Path("small.csv"), 1, [](ProjectClass& p) {
              p.SvmProbabilityEstimates = 1;
              p.SvmKernel = 1;
            }),
            RESULT_SUCCESS);
  ASSERT_NE(project.Svm, nullptr);
  // One term per category of the categorical predictor.
  EXPECT_EQ(project.SvmInputCount, 4);
  std::unique_ptr<ProjectClass> reopened = SaveAndOpen(&project, folder);
  ASSERT_TRUE(reopened);
  ASSERT_NE(reopened->Svm, nullptr);
  EXPECT_EQ(reopened->Svm->l, project.Svm->l);
  if (const char* seed = getenv("KAVEX_WRITE_SVM_SEED"))
  {
    char message[400];
    ASSERT_EQ(project.SaveProjectFile(seed, message, sizeof(message)), 0) << message;
  }
}

// With equal priors each class's C is weighted by its prior over its share
// of the rows; the reference trained with those weights as -w.
TEST(SvmBuild, EqualPriorsWeightTheClassesAsTheReference)
{
  ScratchFolder folder;
  std::string data = MarkedCopy(folder, ExampleFile("breast_cancer.csv"), {{"diagnosis", "{T}{C}"}});
  ProjectClass project;
  ASSERT_EQ(RunSvm(project, data, 1, [](ProjectClass& p) {
              p.TreePriorMethod = 1;
              p.SvmKernel = 3;
              p.SvmC = 1;
              p.SvmDefaultGamma = 0;
              p.SvmGamma = 0.5;
              p.SvmStopTolerance = 1e-10;
            }),
            RESULT_SUCCESS);
  ASSERT_NE(project.Svm, nullptr);
  auto header = ModelFileHeader("breast_cancer_csvc_priors.model");
  EXPECT_EQ(project.Svm->l, atoi(header["total_sv"].c_str()));
  const double rho = strtod(header["rho"].c_str(), nullptr);
  EXPECT_NEAR(project.Svm->rho[0], rho, 1e-6 * std::max(1.0, fabs(rho)));
  EXPECT_LT(WorstDecisionDifference(project, "breast_cancer_csvc_priors.decision.txt"), 1e-6);
}

// A search in which no point can be judged (every nu of the range is
// infeasible for 10 and 90 rows) says so and keeps the nu it started from.
TEST(SvmBuild, SearchWithoutAnyJudgedPointKeepsTheStartingValues)
{
  ScratchFolder folder;
  std::string csv = "a,b,y\n";
  for (int i = 0; i < 100; i++)
    csv += std::to_string(i) + "," + std::to_string(i % 7) + "," + (i < 10 ? "p" : "q") + "\n";
  std::ofstream(folder.Path("data.csv"), std::ios::binary) << csv;
  std::string data = MarkedCopy(folder, folder.Path("data.csv"), {{"y", "{T}{C}"}});
  ProjectClass project;
  ASSERT_EQ(RunSvm(project, data, 1, [](ProjectClass& p) {
              p.SvmType = 2;
              p.SvmKernel = 1;
              p.SvmNu = 0.1;
              p.SvmGridSearch = 1;
              p.SvmGridIntervals = 3;
              p.SvmSearchCrossValidate = 0;
              p.SvmSearchNuLow = 0.6;
              p.SvmSearchNuHigh = 0.9;
            }),
            RESULT_SUCCESS);
  ASSERT_NE(project.Svm, nullptr);
  EXPECT_EQ(project.SvmNu, 0.1);
  std::string report = StableLinearReport(project);
  EXPECT_NE(report.find("The SVM parameter search found no parameter values that could be evaluated;"),
            std::string::npos);
  EXPECT_EQ(report.find("found optimal values"), std::string::npos);
  EXPECT_NE(report.find("  Nu = 0.1\n"), std::string::npos) << report;
}

// The support-vector file gives each support vector in the units of the
// data: with whole-number data every line is a data row itself (target,
// then the predictors; a row at the range's low end has no node for it and
// is written with the low end). A name with a blank is quoted; without a
// model or a file name nothing is written.
TEST(SvmVectorFile, EachSupportVectorIsADataRow)
{
  ScratchFolder folder;
  std::string csv = "x,leaf colour,y\n";
  const char* colours[] = {"red", "green", "blue"};
  std::set<std::string> rows;
  for (int i = 0; i < 30; i++)
  {
    const std::string y = i % 7 + i % 3 * 2 > 5 ? "yes" : "no";
    csv += std::to_string(i % 7) + "," + colours[i % 3] + "," + y + "\n";
    rows.insert(y + "," + std::to_string(i % 7) + "," + colours[i % 3]);
  }
  std::ofstream(folder.Path("leaf.csv"), std::ios::binary) << csv;
  ScratchFolder marked;
  std::string data = MarkedCopy(marked, folder.Path("leaf.csv"), {{"y", "{T}"}});
  std::ofstream(folder.Path("leaf.csv"), std::ios::binary) << ReadTextFile(data);
  ProjectClass project;
  char message[400] = "";
  EXPECT_EQ(WriteSupportVectorFile(&project, folder.Path("none.csv").c_str(), message,
                                   sizeof(message)), -1);
  EXPECT_STREQ(message, "There are no support vectors");
  ASSERT_EQ(RunSvm(project, folder.Path("leaf.csv"), 1, [](ProjectClass& p) { p.SvmKernel = 1; }),
            RESULT_SUCCESS);
  ASSERT_NE(project.Svm, nullptr);
  EXPECT_EQ(WriteSupportVectorFile(&project, "", message, sizeof(message)), -1);
  EXPECT_STREQ(message, "You must specify a file name");

  const std::string path = folder.Path("vectors.csv");
  ASSERT_EQ(WriteSupportVectorFile(&project, path.c_str(), message, sizeof(message)),
            project.Svm->l);
  EXPECT_EQ(std::string(message),
            std::to_string(project.Svm->l) + " vectors have been written to " + path);
  EXPECT_STREQ(project.SvmVectorFileName, path.c_str());
  std::istringstream lines(ReadTextFile(path));
  std::string line;
  ASSERT_TRUE(static_cast<bool>(std::getline(lines, line)));
  EXPECT_EQ(line, "y,x,\"leaf colour\"");
  int count = 0;
  bool lowEnd = false;
  while (std::getline(lines, line))
  {
    EXPECT_EQ(rows.count(line), 1u) << line;
    lowEnd = lowEnd || line.find(",0,") != std::string::npos;
    count++;
  }
  EXPECT_EQ(count, project.Svm->l);
  EXPECT_TRUE(lowEnd) << "no support vector at the low end of x";
  EXPECT_EQ(WriteSupportVectorFile(&project, (folder.Path("missing") + "/v.csv").c_str(), message,
                                   sizeof(message)), -1);
  EXPECT_STREQ(message, "Unable to create output file");
  // Never over the data file the model was built from.
  const std::string before = ReadTextFile(folder.Path("leaf.csv"));
  EXPECT_EQ(WriteSupportVectorFile(&project, folder.Path("leaf.csv").c_str(), message,
                                   sizeof(message)), -1);
  EXPECT_EQ(std::string(message), "The support vector file is the data file: " + folder.Path("leaf.csv"));
  EXPECT_EQ(ReadTextFile(folder.Path("leaf.csv")), before);
}

// The pattern search starts in the user's range but moves within the
// parameter's hard limits (C from 1e-5 to 1e7): an Epsilon-SVR of the
// diabetes data with C searched from 0.01 to 0.02 goes on past 0.02 (the
// next step, C = 0.0214, lowers the error) and ends with a larger C, and
// reports the error of the point it kept.
TEST(SvmSearch, PatternSearchGoesPastTheUsersRange)
{
  ScratchFolder folder;
  std::string data = MarkedCopy(folder, ExampleFile("diabetes.csv"), {{"progression", "{T}"}});
  ProjectClass project;
  ASSERT_EQ(RunSvm(project, data, 1, [](ProjectClass& p) {
              p.SvmType = 3;
              p.SvmKernel = 1;
              p.SvmP = 5;
              p.SvmSearchPLow = p.SvmSearchPHigh = 5;
              p.SvmGridSearch = 0;
              p.SvmPatternSearch = 1;
              p.SvmSearchCrossValidate = 0;
              p.SvmSearchCLow = 0.01;
              p.SvmSearchCHigh = 0.02;
              p.SvmValidationMethod = 1;
            }),
            RESULT_SUCCESS);
  ASSERT_NE(project.Svm, nullptr);
  EXPECT_GT(project.SvmC, 0.0214);
  EXPECT_LE(project.SvmC, 1e7);
  std::string report = StableLinearReport(project);
  EXPECT_NE(report.find("SVM pattern search found optimal values for parameters:"),
            std::string::npos)
      << report;
}

// The direction-set search over C of the same Epsilon-SVR: it starts with
// the pattern search's step text, ends at a point whose error (judged
// again) is the one it reports and no worse than the start's, and leaves
// every point counted; with "Stop search" pressed it judges nothing. The
// accepting evaluation takes the first point and then only a better one.
TEST(SvmSearch, DirectionSetSearchMinimisesTheErrorOverTheSearchedParameters)
{
  ScratchFolder folder;
  std::string data = MarkedCopy(folder, ExampleFile("diabetes.csv"), {{"progression", "{T}"}});
  ProjectClass project;
  ASSERT_EQ(RunSvm(project, data, 1, [](ProjectClass& p) {
              p.SvmType = 3;
              p.SvmKernel = 1;
              p.SvmP = 5;
              p.SvmSearchPLow = p.SvmSearchPHigh = 5;
              p.SvmSearchCLow = 0.01;
              p.SvmSearchCHigh = 0.02;
            }),
            RESULT_SUCCESS);
  BitSet rows(project.RowCount);
  rows.SetAll();
  project.CreateStatus(MODEL_SVM);
  SvmSearchState state;
  ASSERT_TRUE(InitSvmSearch(&project, state, &rows, false, 4, 1));
  ASSERT_EQ(state.searchedCount, 1);
  SvmSearchParameter& c = state.parameters[SVM_SEARCH_C];
  c.trial = c.best = 0.01;
  ASSERT_TRUE(EvaluateAndAcceptSvmPoint(&project, state));
  const double start = state.bestObjective;
  c.trial = 0.005;  // a smaller C fits this data worse
  EXPECT_FALSE(EvaluateAndAcceptSvmPoint(&project, state));
  EXPECT_GT(state.lastObjective, start);
  EXPECT_EQ(state.bestObjective, start);
  EXPECT_EQ(state.pointsEvaluated, 2);

  const double found = DirectionSetSearch(&project, state, 0.1, 1e-8);
  EXPECT_STREQ(project.Status->StepLine, "Performing pattern search to find optimal parameters");
  EXPECT_NEAR(c.step, std::pow(2.0, 0.1) - 1, 1e-12);
  EXPECT_GT(state.pointsEvaluated, 4);
  EXPECT_LT(found, start);
  EXPECT_EQ(found, state.bestObjective);
  c.trial = c.best;
  EXPECT_DOUBLE_EQ(EvaluateSvmSearchPoint(&project, state), found);

  const int points = state.pointsEvaluated;
  project.Status->SetStopSearch(true);
  EXPECT_EQ(DirectionSetSearch(&project, state, 0.1, 1e-8), found);
  EXPECT_EQ(state.pointsEvaluated, points);
  state.Free();
  project.DestroyStatus();
}

namespace
{

// A C-SVC of the mtcars transmission (am) on wt, hp and the cylinders, its
// problem rows made from every row of the data.
struct MtcarsProblem
{
  ScratchFolder folder;
  ProjectClass project;
  svm_node** x = nullptr;
  double* y = nullptr;
  ModelInput* terms = nullptr;
  int variables = 0, termCount = 0, rowCount = 0;

  MtcarsProblem()
  {
    std::map<std::string, std::string> marks = {
        {"am", "{T,CAT}"}, {"wt", "{P}"}, {"hp", "{P}"}, {"cyl", "{P,CAT}"}};
    for (const char* unused : {"model", "mpg", "disp", "drat", "qsec", "vs", "gear", "carb"})
      marks[unused] = "{UNUSED}";
    const std::string data = MarkedCopy(folder, ExampleFile("mtcars.csv"), marks);
    EXPECT_EQ(RunSvm(project, data, 1, [](ProjectClass& p) {
                p.SvmType = 1;
                p.SvmKernel = 1;
                p.SvmC = 1;
              }),
              RESULT_SUCCESS);
    BitSet rows(project.RowCount);
    rows.SetAll();
    terms = SetupSvmData(&project, &rows, &x, &variables, &termCount, &rowCount, &y, false);
  }
  ~MtcarsProblem()
  {
    FreeSvmRows(x, rowCount);
    free(y);
    free(terms);
  }
};

} // namespace

// The problem file holds the scaled, indicator-coded rows in the sparse
// text form (fixtures/svm/mtcars_am_problem.txt, which svm-train reads; see
// the fixture README); it is refused when it would replace the data file.
TEST(SvmProblem, FileHoldsTheProblemRowsAndNeverReplacesTheData)
{
  MtcarsProblem m;
  ASSERT_TRUE(m.terms);
  ASSERT_EQ(m.rowCount, 32);
  ASSERT_EQ(m.termCount, 5);  // wt, hp, and cyl's three categories
  ASSERT_TRUE(WriteSvmProblemFile(&m.project, "_problem", m.x, m.rowCount, m.y));
  EXPECT_EQ(ReadTextFile(m.folder.Path("mtcars_problem.csv")),
            ReadTextFile(SvmFixture("mtcars_am_problem.txt")));
  const std::string data = ReadTextFile(m.folder.Path("mtcars.csv"));
  EXPECT_FALSE(WriteSvmProblemFile(&m.project, "", m.x, m.rowCount, m.y));
  EXPECT_EQ(ReadTextFile(m.folder.Path("mtcars.csv")), data);
}

// Leave-one-out predictions (as many folds as rows, so no shuffle decides
// them) equal svm-train's on the problem file without each row in turn
// (fixtures/svm/mtcars_am_loo.txt); the lift/gain category's flag follows
// the prediction. The parameter check passes here and fails for an
// infeasible nu with its report block.
TEST(SvmProblem, FoldPredictionsAndParameterCheck)
{
  MtcarsProblem m;
  ASSERT_TRUE(m.terms);
  std::vector<double> predicted(m.project.RowCount, -7), flags(m.project.RowCount, -7);
  BitSet rows(m.project.RowCount);
  rows.SetAll();
  m.project.CreateStatus(MODEL_SVM);
  PredictSvmFolds(&m.project, m.rowCount, m.rowCount, &rows, m.x, m.y, predicted.data(),
                  flags.data());
  EXPECT_STREQ(m.project.Status->StepLine, "Performing 32 fold cross validation");
  std::ifstream in(SvmFixture("mtcars_am_loo.txt"));
  for (int r = 0; r < m.rowCount; r++)
  {
    double expected = -1;
    in >> expected;
    EXPECT_EQ(predicted[r], expected) << "row " << r;
    EXPECT_EQ(flags[r], predicted[r] == m.project.LiftGainCategory ? 1.0 : 0.0) << "row " << r;
  }
  EXPECT_TRUE(CheckSvmParameters(&m.project, m.rowCount, m.x, m.y));
  m.project.SvmType = 2;  // nu-SVC
  m.project.SvmNu = 0.9;  // above 2 min(13, 19) / 32
  EXPECT_FALSE(CheckSvmParameters(&m.project, m.rowCount, m.x, m.y));
  const std::string report = StableLinearReport(m.project);
  EXPECT_NE(report.find("Parameter error: specified nu is infeasible"), std::string::npos);
  m.project.DestroyStatus();
}

// The weighted mean of values and their squared error from the target:
// am's categories are numbered as they first appear (1 is category 0), so
// the target is 13 zeros and 19 ones: values of 0.5 everywhere give mean
// 0.5 and MSE 0.25; values equal to the target give MSE 0 and mean 19/32. Without weights every row weighs 1.
TEST(SvmProblem, WeightedMeanAndMse)
{
  MtcarsProblem m;
  BitSet rows(m.project.RowCount);
  rows.SetAll();
  std::vector<double> half(m.project.RowCount, 0.5), exact(m.project.RowCount);
  for (int r = 0; r < m.project.RowCount; r++)
    exact[r] = m.project.GetDataValue(r, m.project.TargetColumn);
  double mean = 0, mse = 0;
  ComputeWeightedMeanAndMse(&m.project, &rows, half.data(), &mean, &mse);
  EXPECT_DOUBLE_EQ(mean, 0.5);
  EXPECT_DOUBLE_EQ(mse, 0.25);
  ComputeWeightedMeanAndMse(&m.project, &rows, exact.data(), &mean, &mse);
  EXPECT_DOUBLE_EQ(mean, 19.0 / 32);
  EXPECT_EQ(mse, 0.0);
}

// The model's formulation and the Laplace scale of a regression model with
// probability information; a classifier has none (0, with the message on
// the activity line). A copied parameter shares no weight arrays.
TEST(SvmModel, TypeLaplaceScaleAndParameterCopy)
{
  MtcarsProblem m;
  ASSERT_NE(m.project.Svm, nullptr);
  m.project.CreateStatus(MODEL_SVM);
  EXPECT_EQ(svm_model_type(m.project.Svm), C_SVC);
  svm_model* model = m.project.Svm;
  svm_parameter saved = model->param;
  model->param.project = &m.project;
  EXPECT_EQ(svm_laplace_scale(model), 0.0);
  EXPECT_STREQ(m.project.Status->ActivityLine,
               "Model doesn't contain information for SVR probability inference");
  double scale[1] = {0.375};
  double* probA = model->probA;
  model->probA = scale;
  model->param.svm_type = EPSILON_SVR;
  EXPECT_EQ(svm_model_type(model), EPSILON_SVR);
  EXPECT_EQ(svm_laplace_scale(model), 0.375);
  model->probA = probA;
  model->param = saved;

  svm_parameter source = {};
  int labels[2] = {0, 1};
  double weights[2] = {2, 3};
  source.svm_type = NU_SVR;
  source.C = 4;
  source.weight_count = 2;
  source.weight_labels = labels;
  source.weights = weights;
  svm_parameter copy;
  memset(&copy, 0xff, sizeof(copy));
  svm_copy_parameter(&copy, &source);
  EXPECT_EQ(copy.svm_type, NU_SVR);
  EXPECT_EQ(copy.C, 4.0);
  EXPECT_EQ(copy.weight_count, 2);
  EXPECT_EQ(copy.weight_labels, nullptr);
  EXPECT_EQ(copy.weights, nullptr);
  m.project.DestroyStatus();
}
