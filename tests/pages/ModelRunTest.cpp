// Model runs set up on the model pages: the page's controls are set as a
// user sets them, OK stores them, the main frame's Run builds the model,
// and the model agrees with an outside reference (fixtures/README.md):
// R's lm and confint, MASS::lda, brglm2 and LIBSVM's svm-train.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QLineEdit>
#include <QRadioButton>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "PagesTestSupport.h"
#include "app/shell/MainView.h"
#include "foundation/StudentTDistribution.h"
#include "models/neural/common/NetworkModel.h"
#include "models/stat/cluster/KMeansModel.h"
#include "models/stat/cluster/LcaModel.h"
#include "models/stat/linear/LinearModel.h"
#include "models/stat/linear/LogisticModel.h"
#include "deploy/InstallModelTypes.h"
#include "models/stat/svm/SvmModel.h"
#include "pages/CorrelationPage.h"
#include "pages/DiscriminantPage.h"
#include "pages/KMeansPage.h"
#include "pages/LatentClassPages.h"
#include "pages/LinearRegressionPage.h"
#include "pages/LogisticPage.h"
#include "pages/ModelDialog.h"
#include "pages/ModelOptionGroups.h"
#include "pages/PnnPage.h"
#include "pages/SupportVectorFileDialog.h"
#include "pages/SvmPage.h"
#include "project/ModelTypes.h"
#include "project/PcaModel.h"
#include "project/ProjectClass.h"
#include "platform/MessageBox.h"
#include "project/VarClass.h"

namespace
{
// These numbers are positions in the model sheet. The same value is handed to CModelDialog as the
// page to open and to Page() to fetch it, so a change in the sheet's page order has to be followed
// here. PcaIndex opens the page that belongs to MODEL_CORRELATION.
const int SvmIndex = 8;
const int PnnIndex = 11;
const int LdaIndex = 15;
const int KMeansIndex = 16;
const int LinearIndex = 17;
const int LogisticIndex = 18;
const int PcaIndex = 19;

std::string Fixture(const std::string& name)
{
  // The macro has to be a string literal, because it is joined to the path by adjacent-literal
  // concatenation. Fixtures are therefore read from the source tree, whatever the working
  // directory is.
  return std::string(KAVEX_SOURCE_DIR "/tests/pages/fixtures/") + name;
}

// "name value" lines of a fixture.
std::map<std::string, double> ReadFigures(const std::string& name)
{
  // Tokens are read in pairs split by white space, so line ends play no part and a repeated name
  // keeps its last value. A file that cannot be opened gives an empty map, and the lookups that
  // follow report the names as not found.
  std::map<std::string, double> figures;
  std::ifstream in(Fixture(name));
  std::string key, value;
  while (in >> key >> value)
    figures[key] = strtod(value.c_str(), nullptr);
  return figures;
}

// An unknown name is recorded as a failure and returned as NaN. In ExpectRelative the NaN fails a
// second time, because no comparison with NaN is true, so a misspelt name cannot pass.
double Reference(const std::string& name)
{
  // Static, so the file is read at the first call and shared by the tests that run in the same
  // process.
  static const std::map<std::string, double> figures = ReadFigures("model_pages_reference.txt");
  auto found = figures.find(name);
  EXPECT_NE(found, figures.end()) << name;
  return found == figures.end() ? NAN : found->second;
}

// The tolerance is relative for references larger than 1 and absolute below that. With 1e-8, a
// reference of 250 allows a difference of 2.5e-6, while 0.02 allows 1e-8 rather than an
// unreachable 2e-10.
void ExpectRelative(double actual, double expected, double tolerance, const std::string& what)
{
  EXPECT_LE(std::fabs(actual - expected), tolerance * std::max(1.0, std::fabs(expected)))
      << what << ": " << actual << " against " << expected;
}

// Each test opens a project in its own folder, sets options on a page or in the project, calls Run
// and then reads the built model from CurrentProject.
struct ModelRunTest : PageTest
{
  ShellFolder folder;
  void SetUp() override
  {
    // The base set-up comes first, then the model types are installed, before a test opens a
    // project or builds a sheet.
    PageTest::SetUp();
    InstallAllModelTypes();
  }

  // Opens a project of the example with the target; every other column a
  // predictor unless `adjust` says otherwise.
  void OpenExample(const char* example, const char* target, bool categorical, int type,
                   const std::function<void(ProjectClass&)>& adjust = nullptr)
  {
    // The example is copied, so the run works on a file in the test's folder. A failed ASSERT_NE
    // leaves this helper, not the test that called it.
    std::string data = CopyExample(folder, example);
    std::string path = MakeDataProject(folder, data, target, categorical, type, adjust, "run.kvx");
    ASSERT_NE(OpenProject(path), nullptr);
  }
  // Runs the analysis as the Run command does; no message box may appear.
  void Run()
  {
    // Pending events are handled before the message list is looked at, so a box raised through the
    // event queue is caught too. The streamed text is evaluated on failure alone, so front() is
    // not called on an empty list.
    Frame->OnRunAnalysis();
    ProcessPendingEvents();
    EXPECT_TRUE(Messages().empty()) << Messages().front().Caption << ": " << Messages().front().Text;
  }
};
} // namespace

TEST_F(ModelRunTest, LinearRegressionWithoutConstantAt99PercentMatchesR)
{
  OpenExample("diabetes.csv", "progression", false, MODEL_LINEAR);
  {
    // The inner scope ends the sheet before the run. Text typed in a box reaches the project
    // through accept().
    CModelDialog sheet(Frame, LinearIndex);
    auto* page = dynamic_cast<CModelLinear*>(sheet.Page(LinearIndex));
    ASSERT_NE(page, nullptr);
    // A click toggles, so this relies on a new project starting with the constant included. The
    // check of LinearIncludeConstant below notices if that default changes.
    page->IncludeConstant->click();
    page->Validation->NoValidation->click();
    page->ConfidenceBox->setText("99");
    sheet.accept();
  }
  ProjectClass* project = CurrentProject;
  EXPECT_EQ(project->LinearIncludeConstant, 0);
  // The box takes a percent and the project keeps a fraction: 99 becomes 0.99.
  EXPECT_EQ(project->LinearConfidenceLevel, 0.99);
  Run();
  LinearModel* model = project->Linear;
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->TermCount, 10); // no constant term
  // The set also gives the row count for the degrees of freedom, rows minus 10 terms. The interval
  // is two-sided: at level 0.99 the quantile is taken at (0.99 + 1) / 2 = 0.995, which leaves 0.5%
  // outside on each side.
  const LinearCoefficientSet* set = model->Equations[0];
  // The report's interval: coefficient -/+ the t quantile of the stored level.
  const double q = StudentTQuantileExact((project->LinearConfidenceLevel + 1) / 2, set->RowCount - model->TermCount);
  // The fixture counts from 1, so term 0 is compared with linear_coef_1. The model's terms must
  // therefore come in the order the reference lists them.
  for (int t = 0; t < model->TermCount; t++)
  {
    ASSERT_NE(model->Terms[t].Variable, nullptr);
    const std::string k = "_" + std::to_string(t + 1);
    const double b = set->Pairs[t].Coefficient;
    const double s = set->Pairs[t].StdError;
    ExpectRelative(b, Reference("linear_coef" + k), 1e-8, "coefficient" + k);
    ExpectRelative(b - q * s, Reference("linear_lower" + k), 1e-8, "lower" + k);
    ExpectRelative(b + q * s, Reference("linear_upper" + k), 1e-8, "upper" + k);
  }
  // The heading shows that the stored level also reaches the printed report, not just the interval
  // computed above.
  std::string report = Frame->View()->GetText().toStdString();
  EXPECT_NE(report.find("99% Confidence Interval"), std::string::npos);
}

TEST_F(ModelRunTest, DiscriminantAnalysisWithEqualPriorsClassifiesAsMass)
{
  OpenExample("iris.csv", "species", true, MODEL_LDA);
  {
    CModelDialog sheet(Frame, LdaIndex);
    auto* page = dynamic_cast<CModelLDA*>(sheet.Page(LdaIndex));
    ASSERT_NE(page, nullptr);
    // The radio array counts from 0 and the stored method from 1, so radio 0 gives LdaPriorMethod
    // 1.
    page->PriorRadios[0]->click(); // "Equal (balance misclassifications)"
    page->Validation->NoValidation->click();
    sheet.accept();
  }
  ProjectClass* project = CurrentProject;
  EXPECT_EQ(project->LdaPriorMethod, 1);
  Run();
  ASSERT_NE(project->Lda, nullptr);
  VarClass* species = project->TargetVariable;
  ASSERT_EQ(species->CategoryCount, 3);
  const char* names[3] = {"setosa", "versicolor", "virginica"};
  int differ = 0;
  double p[3];
  // Classes are compared by their text, so the order in which the project numbers its categories
  // does not matter. The reference numbers them from 1: a figure of 3 stands for names[2],
  // virginica.
  for (int row = 0; row < 150; row++)
  {
    const int predicted = static_cast<int>(project->PredictRow(row, nullptr, p));
    char text[100] = "";
    species->GetCategoryText(predicted, text, sizeof(text), false, false);
    const int expected = static_cast<int>(Reference("lda_class_" + std::to_string(row + 1)));
    if (strcmp(text, names[expected - 1]) != 0)
    {
      differ++;
      ADD_FAILURE() << "row " << row + 1 << ": " << text << " against " << names[expected - 1];
    }
  }
  EXPECT_EQ(differ, 0);
}

TEST_F(ModelRunTest, FirthsLogisticRegressionMatchesBrglm2)
{
  // Only predictors are touched, so the target keeps its role. Of the predictors, those whose
  // names start with "mean_" stay in the model.
  OpenExample("breast_cancer.csv", "diagnosis", true, MODEL_LOGISTIC, [](ProjectClass& p) {
    for (VarClass* v = p.Variables; v; v = v->Next)
      if (v->Role == ROLE_PREDICTOR && strncmp(v->Name, "mean_", 5) != 0)
        v->Role = ROLE_UNUSED;
  });
  {
    CModelDialog sheet(Frame, LogisticIndex);
    auto* page = dynamic_cast<CModelLogistic*>(sheet.Page(LogisticIndex));
    ASSERT_NE(page, nullptr);
    page->Firth->click();
    page->Validation->NoValidation->click();
    // The tight tolerance and the larger iteration limit let the fit settle well beyond the 1e-6
    // at which the coefficients are compared below.
    page->ToleranceBox->setText("1e-10");
    page->IterationsBox->setText("500");
    sheet.accept();
  }
  ProjectClass* project = CurrentProject;
  EXPECT_EQ(project->LogisticFirth, 1);
  EXPECT_EQ(project->LogisticTolerance, 1e-10);
  Run();
  LogisticModel* model = project->Logistic;
  // When no model was built, the report text is printed with the failure to show what the run
  // said.
  ASSERT_NE(model, nullptr) << Frame->View()->GetText().toStdString();
  ASSERT_EQ(model->TermCount, 11);
  for (int t = 0; t < model->TermCount; t++)
  {
    const std::string k = "_" + std::to_string(t + 1);
    ExpectRelative(model->Stats[t].Coefficient, Reference("firth_coef" + k), 1e-6, "coefficient" + k);
  }
}

TEST_F(ModelRunTest, SvmWithFixedParametersMatchesSvmTrain)
{
  OpenExample("breast_cancer.csv", "diagnosis", true, MODEL_SVM);
  {
    CModelDialog sheet(Frame, SvmIndex);
    auto* page = dynamic_cast<CModelSVM*>(sheet.Page(SvmIndex));
    ASSERT_NE(page, nullptr);
    page->TypeRadios[0]->click();   // C-SVC
    page->KernelRadios[2]->click(); // RBF
    // The next clicks toggle options that a new project has switched on. With the searches and the
    // default gamma off, the run uses the C and gamma typed below. The sum of the three settings
    // being 0 proves that each of them is off.
    page->GridSearch->click();
    page->PatternSearch->click();
    page->DefaultGamma->click();
    page->ProbabilityEstimates->click();
    page->Validation->NoValidation->click();
    page->Boxes[CModelSVM::BOX_C]->setText("2");
    page->Boxes[CModelSVM::BOX_GAMMA]->setText("0.2");
    // A tight stopping tolerance is needed because rho is compared to 1e-6, and two solvers that
    // stop early may stop at different points.
    page->Boxes[CModelSVM::BOX_STOP_TOLERANCE]->setText("1e-10");
    sheet.accept();
  }
  ProjectClass* project = CurrentProject;
  EXPECT_EQ(project->SvmGridSearch + project->SvmPatternSearch + project->SvmDefaultGamma, 0);
  Run();
  ASSERT_NE(project->Svm, nullptr);
  // Each line is split at its first space, so "rho 0.5" gives header["rho"] = "0.5". A line
  // without a space becomes both key and value, since npos + 1 wraps to 0. The vector lines land
  // in the map as well, but are not looked up.
  std::map<std::string, std::string> header;
  std::ifstream in(Fixture("svm_breast_cancer_rbf.txt"));
  std::string line;
  while (std::getline(in, line))
    header[line.substr(0, line.find(' '))] = line.substr(line.find(' ') + 1);
  EXPECT_EQ(project->Svm->l, atoi(header["total_sv"].c_str()));
  ExpectRelative(project->Svm->rho[0], strtod(header["rho"].c_str(), nullptr), 1e-6, "rho");
}

namespace
{
// Splits at each comma and knows no quoting. A trailing empty field is dropped, so "a,b," gives
// two fields, and an empty line gives an empty row. The heading line is kept as row 0.
std::vector<std::vector<std::string>> CsvRows(const std::string& path)
{
  std::vector<std::vector<std::string>> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
  {
    std::vector<std::string> fields;
    std::stringstream fieldsIn(line);
    std::string field;
    while (std::getline(fieldsIn, field, ','))
      fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}
} // namespace

TEST_F(ModelRunTest, TheSupportVectorFileHoldsTheVectorsInTheUnitsOfTheData)
{
  OpenExample("breast_cancer.csv", "diagnosis", true, MODEL_SVM);
  ProjectClass* project = CurrentProject;
  {
    // No model yet: nothing to write.
    CSvmWriteVec dialog(Frame);
    EXPECT_EQ(dialog.CountBox->text().toStdString(), "0");
    dialog.FileBox->setText(QString::fromStdString(folder.Path("none.csv")));
    dialog.OnWriteFile();
    // Messages pile up until they are cleared. Each step here expects exactly one, and Run expects
    // none, so the list is emptied after every check.
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].Caption, "No vectors");
    EXPECT_EQ(Messages()[0].Icon, MESSAGE_ICON_WARNING);
    ClearMessages();
  }
  // The options are stored straight in the project here, since this test is about the file and not
  // about the page.
  project->SvmGridSearch = project->SvmPatternSearch = 0;
  project->SvmProbabilityEstimates = 0;
  project->SvmValidationMethod = 1;
  Run();
  ASSERT_NE(project->Svm, nullptr);
  // This count is the yardstick for the dialog's box, the completion message and the number of
  // lines in the file.
  const int count = project->Svm->l;
  {
    CModelDialog sheet(Frame, SvmIndex);
    EXPECT_TRUE(dynamic_cast<CModelSVM*>(sheet.Page(SvmIndex))->WriteVectors->isEnabled());
  }
  CSvmWriteVec dialog(Frame);
  EXPECT_EQ(dialog.CountBox->text().toInt(), count);
  dialog.FileBox->setText("");
  dialog.OnWriteFile();
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].Caption, "Missing file name");
  ClearMessages();
  // Cleared here so that the modified mark checked below can come only from the write, which
  // stores the file name in the project.
  ClearModified();
  const std::string path = folder.Path("vectors.csv");
  dialog.FileBox->setText(QString::fromStdString(path));
  dialog.OnWriteFile();
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].Caption, "File creation completed");
  EXPECT_EQ(Messages()[0].Text, std::to_string(count) + " vectors have been written to " + path);
  EXPECT_STREQ(project->SvmVectorFileName, path.c_str());
  EXPECT_TRUE(Modified());

  // Every line is a data row: its diagnosis, then its thirty measurements.
  auto written = CsvRows(path);
  auto data = CsvRows(folder.Path("breast_cancer.csv"));
  // One line per vector and one heading line.
  ASSERT_EQ(written.size(), static_cast<size_t>(count) + 1);
  EXPECT_EQ(written[0][0], "diagnosis");
  EXPECT_EQ(written[0][1], data[0][0]);
  EXPECT_EQ(written[0].size(), 31u);
  for (size_t i = 1; i < written.size(); i++)
  {
    // Looks for any data row equal to this line, so the order of the vectors is left open. The
    // target is first in the written file and last (column 30) in the data, which shifts the
    // measurements by one: written column c + 1 belongs to data column c. The small tolerance
    // allows for the decimal printing of the values.
    bool found = false;
    for (size_t r = 1; r < data.size() && !found; r++)
    {
      bool same = written[i][0] == data[r][30];
      for (int c = 0; c < 30 && same; c++)
      {
        const double x = strtod(written[i][c + 1].c_str(), nullptr);
        const double y = strtod(data[r][c].c_str(), nullptr);
        same = std::fabs(x - y) <= 1e-9 * std::max(1.0, std::fabs(y));
      }
      found = same;
    }
    EXPECT_TRUE(found) << "line " << i + 1 << " is no data row";
  }
}

TEST_F(ModelRunTest, PrincipalComponentsOfTheCovarianceMatrixMatchR)
{
  OpenExample("iris.csv", "species", true, MODEL_CORRELATION);
  {
    CModelDialog sheet(Frame, PcaIndex);
    auto* page = dynamic_cast<CModelPCA*>(sheet.Page(PcaIndex));
    ASSERT_NE(page, nullptr);
    page->CovarianceBasis->click();
    const int components = page->ExtractionMethod->findText("Principal Components");
    ASSERT_GE(components, 0);
    page->ExtractionMethod->setCurrentIndex(components);
    // Qt emits activated() when a user picks an entry, not on setCurrentIndex(), so the test has
    // to emit it for the page to react.
    emit page->ExtractionMethod->activated(components);
    sheet.accept();
  }
  ProjectClass* project = CurrentProject;
  EXPECT_EQ(project->CorrUseCovariance, 1);
  EXPECT_EQ(project->PcaExtractionMethod, 1);
  Run();
  ASSERT_NE(project->Pca, nullptr);
  // Four eigenvalues for the four measurements of iris; the species is the target. The container
  // counts from 1, as do the fixture's names.
  ASSERT_EQ(project->Pca->Eigenvalues.Nrows(), 4);
  for (int k = 1; k <= 4; k++)
    ExpectRelative(project->Pca->Eigenvalues(k), Reference("pca_cov_eigen_" + std::to_string(k)), 1e-8,
                   "eigenvalue " + std::to_string(k));
}

// The latent-class pages are not in the sheet; a project of that type is
// edited on them as they work when shown. Reference: the independent EM of
// tests/models/stat/fixtures/lca (small_reference.txt, see the README there).
TEST_F(ModelRunTest, LatentClassesSetOnTheirPagesMatchTheIndependentEm)
{
  std::string data = folder.Path("small.csv");
  WriteFileText(data, ReadFileText(KAVEX_SOURCE_DIR "/tests/models/stat/fixtures/lca/small.csv"));
  // Every variable starts with partition 3 so that the zero button has something to change.
  // Afterwards the predictors must hold 0 while the target still holds 3.
  ASSERT_NE(OpenProject(MakeDataProject(folder, data, "y", true, MODEL_LCA, [](ProjectClass& p) {
              for (VarClass* v = p.Variables; v; v = v->Next)
                v->LcaPartition = 3;
            }, "lca.kvx")),
            nullptr);
  ProjectClass* project = CurrentProject;
  {
    // The page stands alone, without a sheet, so OnSetActive is called by hand. No OK follows: the
    // clicks themselves store the settings that are checked below.
    CModelLCA page;
    page.OnSetActive();
    page.Primary->MatchTarget->click();
    page.Primary->Validation->NoValidation->click();
    page.NestedSheet->setCurrentIndex(1);
    page.Partitions->ZeroButton->click();
  }
  EXPECT_EQ(project->LcaClassCountMode, 1);
  EXPECT_EQ(project->LcaValidationMethod, 1);
  for (VarClass* v = project->Variables; v; v = v->Next)
    EXPECT_EQ(v->LcaPartition, v->Role == ROLE_PREDICTOR ? 0 : 3) << v->Name;
  Run();
  LcaModel* model = project->Lca;
  ASSERT_NE(model, nullptr);
  // small_reference.txt: loglik and the mixing proportions of the two classes.
  EXPECT_NEAR(model->LogLikelihood, -124.35777252357511, 1e-10);
  EXPECT_NEAR(model->MixingProportions(1), 0.68295070250771217, 1e-10);
  EXPECT_NEAR(model->MixingProportions(2), 0.31704929749228772, 1e-10);
}

// Reference: R's Lloyd k-means per species from the same farthest-point
// start (tests/models/stat/fixtures/kmeans/lloyd_reference.txt, see the
// README there).
TEST_F(ModelRunTest, KMeansWithAFixedCountMatchesRLloyd)
{
  const std::string fixtures = KAVEX_SOURCE_DIR "/tests/models/stat/fixtures/kmeans/";
  std::string data = folder.Path("iris.csv");
  WriteFileText(data, ReadFileText(fixtures + "iris.csv"));
  ASSERT_NE(OpenProject(MakeDataProject(folder, data, "Species", true, MODEL_KMEANS, nullptr, "k.kvx")), nullptr);
  {
    CModelDialog sheet(Frame, KMeansIndex);
    auto* page = dynamic_cast<CModelKMeans*>(sheet.Page(KMeansIndex));
    ASSERT_NE(page, nullptr);
    // The click switches the search for a cluster count off, so the typed 3 is used as a fixed
    // count.
    page->SearchClusters->click();
    page->ClusterCountBox->setText("3");
    page->Validation->NoValidation->click();
    sheet.accept();
  }
  ProjectClass* project = CurrentProject;
  EXPECT_EQ(project->KMeansSearchClusters, 0);
  EXPECT_EQ(project->KMeansClusterCount, 3);
  Run();
  KMeansModel* model = project->KMeans;
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->CategoryCount, 3);
  std::ifstream in(fixtures + "lloyd_reference.txt");
  std::string word, set, category;
  int k = 0, checked = 0;
  // Words are skipped up to "case". Then follow the set, the category and k, a label word, k
  // sizes, another label word and k * 4 centre values.
  while (in >> word)
  {
    if (word != "case")
      continue;
    in >> set >> category >> k;
    std::vector<double> sizes(k);
    std::vector<double> centres(k * 4);
    in >> word;
    for (double& size : sizes)
      in >> size;
    in >> word;
    for (double& value : centres)
      in >> value;
    // Tested only after the numbers have been read, so that the stream stands at the end of the
    // case whichever set it belongs to.
    if (set != "iris")
      continue;
    for (int c = 0; c < model->CategoryCount; c++)
    {
      char text[100];
      project->TargetVariable->GetCategoryText(c, text, sizeof(text), false, false);
      if (category != text)
        continue;
      const KMeansCategoryClusters& clusters = model->Categories[c];
      ASSERT_EQ(clusters.Centres.Nrows(), k);
      // Clusters are compared position by position, which works because both sides begin from the
      // same start. The model's matrix counts from 1 and the reference is flat: cluster j = 1,
      // column t = 2 is Centres(2, 3) and centres[6].
      for (int j = 0; j < k; j++)
      {
        EXPECT_EQ(clusters.CentreWeights[j], sizes[j]) << category;
        for (int t = 0; t < 4; t++)
          EXPECT_NEAR(clusters.Centres(j + 1, t + 1), centres[j * 4 + t], 1e-10) << category;
      }
      checked++;
    }
  }
  // Without this count a fixture with no matching case would pass without a single comparison.
  EXPECT_EQ(checked, 3);
}

// GRNN and PNN with one sigma for the whole model, set on their page and
// validated by leave-one-out: the sigma the run trains is the minimum of
// numpy's leave-one-out error, and the training and leave-one-out
// predictions are numpy's Nadaraya-Watson and Parzen kernel sums at it
// (fixtures/pnn_pages_reference.py).
TEST_F(ModelRunTest, SingleSigmaGrnnAndPnnMatchNumpysKernelSums)
{
  // This test has its own reference file, and the lambda below treats a missing name as Reference
  // does: a recorded failure and NaN.
  static const std::map<std::string, double> figures = ReadFigures("pnn_pages_reference.txt");
  auto figure = [](const std::string& name) {
    auto found = figures.find(name);
    EXPECT_NE(found, figures.end()) << name;
    return found == figures.end() ? NAN : found->second;
  };
  const struct
  {
    const char* Key;
    const char* Data; // under the source folder
    const char* Target;
    bool Categorical;
  } cases[] = {{"grnn", "tests/models/neural/fixtures/grnn_small.csv", "progression", false},
               {"pnn", "examples/iris.csv", "species", true}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.Key);
    const std::string key = c.Key;
    std::string data = folder.Path(key + ".csv");
    WriteFileText(data, ReadFileText(std::string(KAVEX_SOURCE_DIR "/") + c.Data));
    // The run keeps the probabilities of versicolor.
    ASSERT_NE(OpenProject(MakeDataProject(folder, data, c.Target, c.Categorical, MODEL_PNN_GRNN,
                                          [](ProjectClass& p) { p.FocusCategory = 1; },
                                          key + ".kvx")),
              nullptr);
    {
      CModelDialog sheet(Frame, PnnIndex);
      auto* page = static_cast<CModelPNN*>(sheet.Page(PnnIndex));
      EXPECT_TRUE(page->Validation->Methods.Button(5)->isChecked()); // leave-one-out
      page->SigmaType.Button(1)->click(); // "Single sigma for whole model"
      sheet.accept();
    }
    ProjectClass* project = CurrentProject;
    EXPECT_EQ(project->PnnSigmaType, 1);
    Run();
    ASSERT_NE(project->Network, nullptr);
    // With a single sigma for the whole model, the first weight is that sigma.
    const double sigma = project->Network->weights[0];
    char printed[40];
    // Seventeen significant digits identify a double exactly, so a failure message shows the very
    // value the run reached.
    snprintf(printed, sizeof(printed), "%.17g", sigma);
    // The search ends near the minimum rather than exactly on it, hence 1e-3 against numpy's
    // minimum. The second figure is held to 1e-9, because the predictions below are compared just
    // as closely and depend on sigma.
    ExpectRelative(sigma, figure(key + "_numpy_sigma"), 1e-3, key + " sigma " + printed);
    ExpectRelative(sigma, figure(key + "_run_sigma"), 1e-9, key + " sigma " + printed);
    for (int row = 0; row < project->RowCount; row++)
    {
      const std::string n = std::to_string(row);
      if (!c.Categorical)
      {
        ExpectRelative(project->TrainingPredictions[row], figure("grnn_fit_" + n), 1e-9, "fit " + n);
        ExpectRelative(project->ValidationPredictions[row], figure("grnn_loo_" + n), 1e-9, "loo " + n);
        continue;
      }
      EXPECT_EQ(project->TrainingPredictions[row], figure("pnn_fit_class_" + n)) << n;
      EXPECT_EQ(project->ValidationPredictions[row], figure("pnn_loo_class_" + n)) << n;
      // The probabilities kept are those of the lift/gain category.
      const std::string focus = "p" + std::to_string(project->LiftGainCategory) + "_";
      // The name is put together from the kind, the category and the row: with category 1, row 0
      // is looked up as pnn_fit_p1_0.
      ExpectRelative(project->TrainingProbabilities[row], figure("pnn_fit_" + focus + n), 1e-9,
                     "fit " + focus + n);
      ExpectRelative(project->ValidationProbabilities[row], figure("pnn_loo_" + focus + n), 1e-9,
                     "loo " + focus + n);
    }
  }
}
