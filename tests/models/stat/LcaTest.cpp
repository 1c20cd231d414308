// Latent class analysis: the packed generalised inverse against the
// worked examples and MASS::ginv, the arrays, the EM fit against R's
// mclust (one continuous partition of iris from the species) and against
// an independent numpy EM of a small mixed model, the carry-over of a
// class covariance that cannot be inverted (by hand, and cuts of MASS data
// sets against an independent EM), the reviewed reports of both class
// sources and a location partition, and the lines that end a build. Fixtures and their commands: fixtures/lca/README.md.
#include "tests/projectfile/ProjectFileTestSupport.h"
#include "deploy/InstallModelTypes.h"

#include "KMeansTestSupport.h"

#include "models/stat/cluster/LcaModel.h"
#include "models/stat/linear/PackedCholesky.h"
#include "platform/MessagePump.h"
#include "project/ScoreStatistics.h"
#include "project/StatusClass.h"

namespace
{

std::string LcaFixture(const char* name)
{
  return std::string(KAVEX_FIXTURES) + "/lca/" + name;
}

// The reference lines "name values...".
std::map<std::string, std::vector<double>> ReadReference(const char* file)
{
  std::map<std::string, std::vector<double>> figures;
  std::ifstream in(LcaFixture(file));
  std::string line;
  while (std::getline(in, line))
  {
    std::istringstream words(line);
    std::string name;
    words >> name;
    double v;
    while (words >> v)
      figures[name].push_back(v);
  }
  return figures;
}

// Partition numbers by variable name, set once the data are read.
using Partitions = std::map<std::string, int>;

int RunLcaAnalysis(ProjectClass& project, const std::string& data, int kind, int method,
                   const Partitions& partitions, int classes)
{
  InstallAllModelTypes();
  project.ModelType = MODEL_LCA;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", data.c_str());
  project.LcaClassCountMode = kind;
  project.LcaClassCount = classes;
  project.LcaValidationMethod = method;
  int result = project.ValidateProjectSettings(false);
  if (result != RESULT_SUCCESS)
    return result;
  for (VarClass* v = project.Variables; v; v = v->Next)
  {
    auto it = partitions.find(v->Name);
    if (it != partitions.end())
      v->LcaPartition = it->second;
  }
  return project.RunAnalysis();
}

// The run takes its thread count from the setting, which is put back for
// the suites that follow.
int RunLca(ProjectClass& project, const std::string& data, int kind, int method,
           const Partitions& partitions, int threads = 1, int classes = 2)
{
  const int saved = GlobalConfig.MaxThreads;
  GlobalConfig.MaxThreads = threads;
  const int result = RunLcaAnalysis(project, data, kind, method, partitions, classes);
  GlobalConfig.MaxThreads = saved;
  return result;
}

// The comma-separated fields of one line (no quoting in these files; a
// CR before the line end is dropped).
std::vector<std::string> SplitFields(std::string line)
{
  if (!line.empty() && line.back() == '\r')
    line.pop_back();
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, ','))
    fields.push_back(field);
  return fields;
}

NEWMAT::RowVector Packed(std::initializer_list<double> values)
{
  NEWMAT::RowVector v(static_cast<int>(values.size()));
  int i = 1;
  for (double x : values)
    v(i++) = x;
  return v;
}

void ExpectGolden(const std::string& text, const std::string& name)
{
  std::string path = LcaFixture(name.c_str());
  if (getenv("KAVEX_UPDATE_GOLDEN"))
  {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  EXPECT_EQ(text, ReadTextFile(path)) << "golden file " << name;
}

} // namespace

TEST(PackedCholesky, WorkedExamplesAndMassGinv)
{
  auto ref = ReadReference("lca_reference.txt");
  struct Case
  {
    const char* What;
    int N;
    NEWMAT::RowVector A;         // packed input
    int Nullity;                 // expected zero pivots
    std::vector<double> Inverse; // expected packed inverse
  };
  const std::vector<double>& c = ref["ginv_c"];
  const std::vector<double>& a2 = ref["ginv_a"];
  const std::vector<double>& m = ref["matrix_c"];
  const Case cases[] = {
      {"4", 1, Packed({4}), 0, {0.25}},
      {"all ones", 2, Packed({1, 1, 1}), 1, {1, 0, 0}},
      {"MASS 2x2", 2, Packed({4, 2, 3}), 0, {a2[0], a2[1], a2[3]}},
      {"MASS 3x3", 3, Packed({m[0], m[1], m[4], m[2], m[5], m[8]}), 0, {c[0], c[1], c[4], c[2], c[5], c[8]}},
  };
  for (const Case& k : cases)
  {
    SCOPED_TRACE(k.What);
    const int packed = k.N * (k.N + 1) / 2;
    NEWMAT::RowVector inverse(packed), work(k.N), factor(packed);
    int nullity = -1, ifault = -1;
    double rmax = 0;
    const double eta = 1e-6;
    InvertPackedSymmetric(k.A, k.N, inverse, work, nullity, ifault, rmax, factor, eta);
    ASSERT_EQ(ifault, 0);
    EXPECT_EQ(nullity, k.Nullity);
    for (int i = 0; i < packed; i++)
      EXPECT_NEAR(inverse(i + 1), k.Inverse[i], 1e-9 * (1 + std::fabs(k.Inverse[i]))) << i;
  }
  // The factor of 4 is 2 and the accuracy of its pivot eta.
  NEWMAT::RowVector u(1), rsq(1);
  int nullity, ifault;
  double rmax;
  FactorPackedCholesky(Packed({4}), 1, u, nullity, ifault, rmax, rsq, 1e-6);
  EXPECT_EQ(u(1), 2);
  EXPECT_EQ(rsq(1), 1e-6);
  // Order 0, a negative pivot, and a large element over a zero pivot fail.
  NEWMAT::RowVector out(3), w(2), f(3);
  InvertPackedSymmetric(Packed({1}), 0, out, w, nullity, ifault, rmax, f, 1e-6);
  EXPECT_EQ(ifault, 1);
  InvertPackedSymmetric(Packed({-4}), 1, out, w, nullity, ifault, rmax, f, 1e-6);
  EXPECT_EQ(ifault, 2);
  InvertPackedSymmetric(Packed({0, 1, 4}), 2, out, w, nullity, ifault, rmax, f, 1e-6);
  EXPECT_EQ(ifault, 2);
}

TEST(LcaArrays, RowMajorOneBasedAndAssignmentKeepsStorage)
{
  Array3D a(2, 3, 4), b(4, 3, 2);
  for (int i = 0; i < 24; i++)
    a.Data[i] = i;
  EXPECT_EQ(a.At(1, 1, 1), 0);
  EXPECT_EQ(a.At(2, 1, 3), 14);
  EXPECT_EQ(a.At(2, 3, 4), 23);
  double* storage = b.Data;
  b = a;
  EXPECT_EQ(b.Data, storage);
  EXPECT_EQ(b.N1, 2);
  EXPECT_EQ(b.At(2, 3, 4), 23);
  Array4D c(1, 0, 2, 2);
  EXPECT_EQ(c.Data, nullptr);
  c.Clear();
  Array4D d(2, 2, 2, 2);
  d.At(2, 1, 2, 1) = 5;
  EXPECT_EQ(d.Data[10], 5);
}

// One continuous partition of the iris measurements started from the
// species equals mclust's VVV EM from the same start, also with the
// program-wide switch that inverts the covariances through the
// pseudo-inverse (these covariances are well conditioned).
TEST(LcaFit, ContinuousPartitionEqualsMclust)
{
  for (bool pseudoInverse : {false, true})
  {
    SCOPED_TRACE(pseudoInverse ? "pseudo-inverse" : "packed Cholesky");
    LcaInvertByPseudoInverse = pseudoInverse;
    auto ref = ReadReference("lca_reference.txt");
    ScratchFolder folder;
    ProjectClass project;
    std::string data = MarkedCopy(folder, KMeansFixture("iris.csv"), {{"Species", "{T}"}});
    const Partitions one = {{"Sepal.Length", 1}, {"Sepal.Width", 1}, {"Petal.Length", 1}, {"Petal.Width", 1}};
    const int result = RunLca(project, data, 1, 1, one);
    LcaInvertByPseudoInverse = false;
    ASSERT_EQ(result, RESULT_SUCCESS);
    LcaModel* model = project.Lca;
    ASSERT_NE(model, nullptr);
    ASSERT_TRUE(model->Converged);
    ASSERT_EQ(model->PartitionCount, 1);
    EXPECT_NEAR(model->LogLikelihood, ref["iris_loglik"][0], 1e-6);
    for (int k = 1; k <= 3; k++)
    {
      EXPECT_NEAR(model->MixingProportions(k), ref["iris_pro"][k - 1], 1e-5);
      for (int i = 1; i <= 4; i++)
      {
        EXPECT_NEAR(model->Means.At(k, 1, i), ref["iris_mean"][(k - 1) * 4 + i - 1], 1e-5);
        for (int j = 1; j <= 4; j++)
          EXPECT_NEAR(model->Covariances.At(k, 1, i, j),
                      ref["iris_sigma"][(k - 1) * 16 + (j - 1) * 4 + i - 1], 1e-5);
      }
    }
  }
}

// Two categorical partitions and a continuous one equal an independent
// EM of the same formulas.
TEST(LcaFit, SmallMixedModelEqualsNumpyEm)
{
  auto ref = ReadReference("small_reference.txt");
  ScratchFolder folder;
  ProjectClass project;
  std::string data = MarkedCopy(folder, LcaFixture("small.csv"), {{"y", "{T}"}});
  ASSERT_EQ(RunLca(project, data, 1, 1, {}), RESULT_SUCCESS);
  LcaModel* model = project.Lca;
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->Converged, ref["converged"][0] == 1);
  EXPECT_EQ(model->Iterations, ref["iterations"][0]);
  EXPECT_NEAR(model->LogLikelihood, ref["loglik"][0], 1e-10);
  ASSERT_EQ(model->VariableCount, 3);
  // Sorted by partition (all 0) and column: a, b, x.
  for (int k = 1; k <= 2; k++)
  {
    EXPECT_NEAR(model->MixingProportions(k), ref["pro"][k - 1], 1e-10);
    // Categories are numbered in the order the data show them; the
    // reference numbers A0.., B0.. by their digit.
    for (int v = 1; v <= 2; v++)
    {
      const std::vector<double>& expected = ref[v == 1 ? "pa" : "pb"];
      const int count = model->VariableCategoryCount[v];
      for (int c = 1; c <= count; c++)
      {
        char text[20];
        model->Variables[v]->GetCategoryText(c - 1, text, sizeof(text), false, false);
        EXPECT_NEAR(model->CategoryProbabilities.At(k, v, c), expected[(k - 1) * count + (text[1] - '0')],
                    1e-10) << text;
      }
    }
    EXPECT_NEAR(model->Means.At(k, 3, 1), ref["mean"][k - 1], 1e-10);
    EXPECT_NEAR(model->Covariances.At(k, 3, 1, 1), ref["var"][k - 1], 1e-10);
  }
}

namespace
{

struct LcaReportCase
{
  const char* Golden;      // golden file
  const char* Data;        // "iris" or "small"
  int Kind;                // class source
  int Method;              // validation method
  Partitions Parts;        // partition numbers
};

} // namespace

// Reviewed reports: classes from the species with V-fold validation and
// one continuous partition; a fixed count of three classes; a location
// partition (b locating x) with leave-one-out. 1 and 4 threads agree.
TEST(LcaReport, ReviewedReportsEqualWithOneAndFourThreads)
{
  const Partitions one = {{"Sepal.Length", 1}, {"Sepal.Width", 1}, {"Petal.Length", 1}, {"Petal.Width", 1}};
  const LcaReportCase cases[] = {
      {"iris_kind1_vfold.txt", "iris", 1, 2, one},
      {"iris_kind2.txt", "iris", 2, 2, {{"Sepal.Length", 1}, {"Sepal.Width", 1}}},
      {"small_location_loo.txt", "small", 1, 5, {{"b", 2}, {"x", 2}}},
  };
  for (const LcaReportCase& c : cases)
  {
    std::string reports[2];
    int i = 0;
    for (int threads : {1, 4})
    {
      ScratchFolder folder;
      ProjectClass project;
      std::string data = std::string(c.Data) == "iris"
                             ? MarkedCopy(folder, KMeansFixture("iris.csv"), {{"Species", "{T}"}})
                             : MarkedCopy(folder, LcaFixture("small.csv"), {{"y", "{T}"}});
      ASSERT_EQ(RunLca(project, data, c.Kind, c.Method, c.Parts, threads, 3), RESULT_SUCCESS) << c.Golden;
      reports[i++] = StableLinearReport(project);
    }
    EXPECT_EQ(reports[0], reports[1]) << c.Golden;
    ExpectGolden(reports[0], c.Golden);
  }
}

// The lines that end a build, and a build on too few rows.
TEST(LcaReport, BuildsThatCannotBeMade)
{
  struct Case
  {
    const char* What;
    const char* Data;      // file contents
    int Kind;              // class source
    Partitions Parts;      // partitions
    const char* Line;      // expected report text
  };
  const Case cases[] = {
      {"continuous target", "y{T},a{P,CAT},x{P}\n1,A,1\n2,B,2\n3,A,3\n4,B,5\n5,A,4\n",
       1, {}, "-->Error: The target variable is not categorical, so you must specify how many latent classes you want created on the property page."},
      {"mixed partition", "y{T,CAT},a{P,CAT},b{P,CAT},x{P}\nP,A,C,1\nQ,B,D,2\nP,A,D,3\nQ,B,C,5\nP,A,C,4\n",
       1, {{"a", 1}, {"b", 1}, {"x", 1}}, "--> LCA category 1 had mixture of 2 categorical and 1 continuous variables."},
      {"three rows", "y{T,CAT},a{P,CAT},x{P}\nP,A,1\nQ,B,2\nP,A,3\n",
       1, {}, "--> There are only 3 data rows.  That is not enough to perform Latent Class Analysis."},
      // z = 2x: neither a class's covariance nor that of all the rows
      // can be inverted, so not one iteration can be made.
      {"collinear partition", "y{T,CAT},x{P},z{P}\nP,1,2\nQ,2,4\nP,3,6\nQ,5,10\nP,4,8\nQ,7,14\n",
       1, {{"x", 1}, {"z", 1}}, "--> Error: A group covariance matrix of partition 1 could not be inverted."},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.What);
    ScratchFolder folder;
    std::ofstream(folder.Path("data.csv"), std::ios::binary) << c.Data;
    ProjectClass project;
    EXPECT_NE(RunLca(project, folder.Path("data.csv"), c.Kind, 1, c.Parts), RESULT_SUCCESS);
    EXPECT_EQ(project.Lca, nullptr);
    EXPECT_NE(StableLinearReport(project).find(c.Line), std::string::npos) << StableLinearReport(project);
  }
}

// A latent class model is not saved: the reopened project keeps the
// settings and holds no model to score with.
TEST(LcaReport, ReopenedProjectKeepsSettingsWithoutModel)
{
  ScratchFolder folder;
  ScratchFolder marked;
  std::string data = MarkedCopy(marked, LcaFixture("small.csv"), {{"y", "{T}"}});
  std::ofstream(folder.Path("small.csv"), std::ios::binary) << ReadTextFile(data);
  ProjectClass project;
  project.LcaCvFolds = 7;
  project.LcaMissingValues = 2;
  ASSERT_EQ(RunLca(project, folder.Path("small.csv"), 2, 3, {{"b", 4}, {"x", 4}}, 1, 3), RESULT_SUCCESS);
  ASSERT_NE(project.Lca, nullptr);
  ASSERT_TRUE(project.IsModelBuilt());
  std::unique_ptr<ProjectClass> reopened = SaveAndOpen(&project, folder);
  ASSERT_TRUE(reopened);
  EXPECT_EQ(reopened->Lca, nullptr);
  EXPECT_FALSE(reopened->IsModelBuilt());
  EXPECT_EQ(reopened->ModelType, MODEL_LCA);
  EXPECT_EQ(reopened->LcaClassCountMode, 2);
  EXPECT_EQ(reopened->LcaClassCount, 3);
  EXPECT_EQ(reopened->LcaValidationMethod, 3);
  EXPECT_EQ(reopened->LcaCvFolds, 7);
  EXPECT_EQ(reopened->LcaMissingValues, 2);
  for (VarClass* v = reopened->Variables; v; v = v->Next)
    EXPECT_EQ(v->LcaPartition, std::string(v->Name) == "b" || std::string(v->Name) == "x" ? 4 : 0) << v->Name;
}

// The project's value-array dispatcher (and the row predictor on it)
// reaches the latent class model: every iris row gets the model's own
// class and probabilities, and the classes from the species find the
// species of nearly every row.
TEST(LcaPrediction, ProjectDispatchGivesTheModelsClass)
{
  ScratchFolder folder;
  ProjectClass project;
  std::string data = MarkedCopy(folder, KMeansFixture("iris.csv"), {{"Species", "{T}"}});
  ASSERT_EQ(RunLca(project, data, 1, 1,
                   {{"Sepal.Length", 1}, {"Sepal.Width", 1}, {"Petal.Length", 1}, {"Petal.Width", 1}}),
            RESULT_SUCCESS);
  ASSERT_NE(project.Lca, nullptr);
  const int n = project.TargetCategoryCount;
  std::vector<double> values(project.ColumnCount), own(n), dispatched(n);
  int agree = 0;
  for (int r = 0; r < project.RowCount; r++)
  {
    const double c = project.PredictRow(r, values.data(), dispatched.data());
    ASSERT_EQ(c, PredictLcaRow(&project, project.Lca, values.data(), own.data())) << "row " << r;
    ASSERT_NE(c, project.MissingValueCode);
    for (int k = 0; k < n; k++)
      EXPECT_EQ(dispatched[k], own[k]) << "row " << r;
    agree += c == project.GetActualCategory(r);
  }
  EXPECT_GE(agree, 140);
}

// A class covariance that cannot be inverted leaves that class's inverse
// and determinant, and those of the classes after it, as they were; the
// classes before it are updated. Variances 4, 0 (a zero pivot) and 9: by
// hand, class 1 gets inverse 1/4 and determinant 4, classes 2 and 3 keep
// theirs. A variance that is not finite or negative faults alike.
TEST(LcaFit, FaultingClassAndTheClassesAfterItKeepTheirInverse)
{
  ScratchFolder folder;
  ProjectClass project;
  std::string data = MarkedCopy(folder, LcaFixture("singular_tiny.csv"), {{"y", "{T,CAT}"}});
  ASSERT_EQ(RunLca(project, data, 1, 1, {}), RESULT_SUCCESS);
  LcaModel* model = project.Lca;
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->ClassCount, 3);
  ASSERT_EQ(model->PartitionCount, 1);
  struct Case
  {
    const char* What;
    double Variances[3];    // class variances
    bool Result;            // every class inverted
    int Updated;            // classes updated (from the first)
  };
  const Case cases[] = {
      {"zero pivot in class 2", {4, 0, 9}, false, 1},
      {"all invertible", {4, 0.25, 9}, true, 3},
      {"NaN in class 1", {NAN, 4, 9}, false, 0},
      {"negative in class 3", {4, 0.25, -9}, false, 2},
      {"infinite in class 2", {4, INFINITY, 9}, false, 1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.What);
    Array4D covariances(3, 1, 1, 1);
    for (int k = 1; k <= 3; k++)
    {
      covariances.At(k, 1, 1, 1) = c.Variances[k - 1];
      model->InverseCovariances.At(k, 1, 1, 1) = -k;
      model->Determinants(k, 1) = -10 * k;
    }
    EXPECT_EQ(model->InvertClassCovariances(1, covariances), c.Result);
    for (int k = 1; k <= 3; k++)
    {
      const bool updated = k <= c.Updated;
      EXPECT_DOUBLE_EQ(model->InverseCovariances.At(k, 1, 1, 1), updated ? 1 / c.Variances[k - 1] : -k) << k;
      EXPECT_DOUBLE_EQ(model->Determinants(k, 1), updated ? c.Variances[k - 1] : -10 * k) << k;
    }
  }
}

// The first iteration of classes P (x 1, 3, 5, 7), Q (x 2 four times) and
// R (x 4, 6, 9, 11): Q's variance is 0, so Q and R keep the inverse of
// the variance of all twelve rows, 111/12 = 9.25 (by hand); P gets its
// own, 5. The covariances are the classes' own (5, 0, 29/4).
TEST(LcaFit, FirstIterationFaultKeepsTheVarianceOfAllRows)
{
  ScratchFolder folder;
  ProjectClass project;
  std::string data = MarkedCopy(folder, LcaFixture("singular_tiny.csv"), {{"y", "{T,CAT}"}});
  ASSERT_EQ(RunLca(project, data, 1, 1, {}), RESULT_SUCCESS);
  BitSet rows(project.RowCount);
  rows.SetAll();
  LcaModel model(&project);
  model.Kind = 1;
  model.ClassCount = 3;
  ASSERT_TRUE(model.SetupVariables());
  int n = 0, excluded = 0;
  NEWMAT::Matrix X;
  std::vector<int> classes;
  ASSERT_TRUE(model.LoadData(rows, &n, X, classes, &excluded));
  ASSERT_EQ(n, 12);
  // The starting proportions are the target categories' shares of the
  // project's weight (here set by hand), not of the rows.
  ASSERT_NE(project.CategoryWeightTotals, nullptr);
  ASSERT_EQ(project.TargetCategoryCount, 3);
  project.CategoryWeightTotals[0] = 1;
  project.CategoryWeightTotals[1] = 2;
  project.CategoryWeightTotals[2] = 5;
  project.TargetTotalWeight = 8;
  // An iteration limit of 2 stops after the first iteration.
  EXPECT_TRUE(model.Fit(n, X, classes, 2, false));
  EXPECT_FALSE(model.Converged);
  EXPECT_EQ(model.Iterations, 1);
  const double determinant[] = {5, 9.25, 9.25}, covariance[] = {5, 0, 7.25}, mean[] = {4, 2, 7.5};
  for (int k = 1; k <= 3; k++)
  {
    EXPECT_NEAR(model.Determinants(k, 1), determinant[k - 1], 1e-12) << k;
    EXPECT_NEAR(model.InverseCovariances.At(k, 1, 1, 1), 1 / determinant[k - 1], 1e-12) << k;
    EXPECT_NEAR(model.Covariances.At(k, 1, 1, 1), covariance[k - 1], 1e-12) << k;
    EXPECT_NEAR(model.Means.At(k, 1, 1), mean[k - 1], 1e-12) << k;
    EXPECT_NEAR(model.MixingProportions(k), 1.0 / 3, 1e-15) << k;
  }
  EXPECT_DOUBLE_EQ(model.StartingProportions(1), 0.125);
  EXPECT_DOUBLE_EQ(model.StartingProportions(2), 0.25);
  EXPECT_DOUBLE_EQ(model.StartingProportions(3), 0.625);
}

// Cuts of MASS::biopsy, birthwt and fgl in which a predictor is constant
// within a class (at the start, or once the weights settle) build, report
// and score, and equal an independent EM with the same carry-over rule;
// so does the small set above run to convergence. Every predictor is its
// own partition. Fixtures: fixtures/lca/README.md.
TEST(LcaFit, ConstantPredictorWithinAClassBuildsReportsAndScores)
{
  auto ref = ReadReference("singular_reference.txt");
  struct Case
  {
    const char* Name;    // reference prefix
    const char* File;    // fixture
    const char* Target;  // target column
  };
  const Case cases[] = {
      {"tiny", "singular_tiny.csv", "y"},
      {"biopsy", "biopsy_cut.csv", "class"},
      {"birthwt", "birthwt_cut.csv", "low"},
      {"fgl", "fgl_cut.csv", "type"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.Name);
    auto figure = [&](const char* what) { return ref[std::string(c.Name) + "_" + what]; };
    ScratchFolder folder;
    ProjectClass project;
    std::string data = MarkedCopy(folder, LcaFixture(c.File), {{c.Target, "{T,CAT}"}});
    ASSERT_EQ(RunLca(project, data, 1, 1, {}), RESULT_SUCCESS);
    LcaModel* model = project.Lca;
    ASSERT_NE(model, nullptr);
    const std::string report = StableLinearReport(project);
    EXPECT_EQ(report.find("--> Error"), std::string::npos) << report;
    EXPECT_NE(report.find("EM optimization converged after"), std::string::npos) << report;
    EXPECT_EQ(model->Converged, figure("converged")[0] == 1);
    EXPECT_EQ(model->Iterations, figure("iterations")[0]);
    EXPECT_NEAR(model->LogLikelihood, figure("loglik")[0], 1e-9 * std::fabs(figure("loglik")[0]));
    const int K = model->ClassCount, V = model->VariableCount;
    ASSERT_EQ(static_cast<int>(figure("pro").size()), K);
    ASSERT_EQ(static_cast<int>(figure("mean").size()), K * V);
    ASSERT_EQ(model->PartitionCount, V);
    for (int k = 1; k <= K; k++)
    {
      EXPECT_NEAR(model->MixingProportions(k), figure("pro")[k - 1], 1e-9);
      for (int p = 1; p <= V; p++)
      {
        const int i = (k - 1) * V + p - 1;
        const double scale = 1e-9 * (1 + std::fabs(figure("det")[i]));
        EXPECT_NEAR(model->Means.At(k, p, 1), figure("mean")[i], 1e-9 * (1 + std::fabs(figure("mean")[i])));
        EXPECT_NEAR(model->Covariances.At(k, p, 1, 1), figure("var")[i], scale);
        EXPECT_NEAR(model->Determinants(k, p), figure("det")[i], scale);
      }
    }
    // The training rows' predictions and the scored file agree with the
    // reference's classes.
    const std::vector<double>& predicted = figure("predicted");
    ASSERT_EQ(static_cast<int>(predicted.size()), project.RowCount);
    std::vector<double> values(project.ColumnCount);
    for (int r = 0; r < project.RowCount; r++)
      EXPECT_EQ(project.PredictRow(r, values.data(), nullptr), predicted[r]) << "row " << r;
    ScoreStatistics statistics;
    ASSERT_TRUE(statistics.PrepareClassification(K, 1));
    int scored = 0;
    const std::string output = folder.Path("scored.csv");
    ASSERT_EQ(project.ScoreDataFile(data.c_str(), output.c_str(), &scored, &statistics), RESULT_SUCCESS);
    EXPECT_EQ(scored, project.RowCount);
    // Each line ends in the predicted category; the reference numbers the
    // categories in the order the rows show them.
    std::istringstream lines(ReadTextFile(output));
    std::string line;
    std::getline(lines, line);
    std::vector<std::string> header = SplitFields(line);
    ASSERT_EQ(header.back(), "PredictedValue");
    const size_t target = std::find(header.begin(), header.end(), c.Target) - header.begin();
    ASSERT_LT(target, header.size());
    std::vector<std::vector<std::string>> rowsScored;
    while (std::getline(lines, line))
      rowsScored.push_back(SplitFields(line));
    ASSERT_EQ(static_cast<int>(rowsScored.size()), project.RowCount);
    std::vector<std::string> labels;
    for (const std::vector<std::string>& fields : rowsScored)
    {
      ASSERT_EQ(fields.size(), header.size());
      if (std::find(labels.begin(), labels.end(), fields[target]) == labels.end())
        labels.push_back(fields[target]);
    }
    ASSERT_EQ(static_cast<int>(labels.size()), K);
    for (int r = 0; r < project.RowCount; r++)
      EXPECT_EQ(rowsScored[r].back(), labels[static_cast<size_t>(predicted[r])]) << "row " << r;
  }
}

// The folds of a V-fold validation fit on worker threads, where class
// covariances of the MASS cuts go singular too: 1 and 8 threads give the
// same report, and every fold gave its rows a prediction.
TEST(LcaFit, SingularClassesInFoldsAgreeOnOneAndEightThreads)
{
  const std::pair<const char*, const char*> sets[] = {{"biopsy_cut.csv", "class"}, {"fgl_cut.csv", "type"}};
  for (const auto& set : sets)
  {
    SCOPED_TRACE(set.first);
    std::string reports[2];
    int i = 0;
    for (int threads : {1, 8})
    {
      ScratchFolder folder;
      ProjectClass project;
      std::string data = MarkedCopy(folder, LcaFixture(set.first), {{set.second, "{T,CAT}"}});
      ASSERT_EQ(RunLca(project, data, 1, 2, {}, threads), RESULT_SUCCESS);
      ASSERT_NE(project.Lca, nullptr);
      EXPECT_EQ(project.ValidationRows.CountSetBits(0, -1), project.RowCount);
      reports[i++] = StableLinearReport(project);
    }
    EXPECT_EQ(reports[0], reports[1]);
    EXPECT_NE(reports[0].find("---  Validation Data  ---"), std::string::npos) << reports[0];
    EXPECT_EQ(reports[0].find("--> Error"), std::string::npos) << reports[0];
  }
}

namespace
{

// Activity lines seen by the pump while a build runs.
ProjectClass* ActivityProject = nullptr;
std::set<std::string>* ActivityLines = nullptr;

int RecordActivity()
{
  if (ActivityProject && ActivityProject->Status && ActivityLines)
    ActivityLines->insert(ActivityProject->Status->ActivityLine);
  return 1;
}

} // namespace

// The training pass names the training data in front of its row count when
// it predicts values (no categorical target), and shows the row count
// alone for the classes of a categorical target.
TEST(LcaPrediction, TrainingPassActivityText)
{
  struct Case
  {
    const char* What;
    const char* Target;      // the target column
    int Kind;                // class source
    const char* Line;        // the activity line of the second of 40 rows
  };
  const Case cases[] = {
      {"categorical target", "y", 1, "Computing predicted value for row 2 (5%)"},
      {"continuous target", "x", 2, "Training dataComputing predicted value for row 2 (5%)"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.What);
    ScratchFolder folder;
    ProjectClass project;
    std::set<std::string> lines;
    ActivityProject = &project;
    ActivityLines = &lines;
    SetUiPumpThread(RecordActivity);
    std::string data = MarkedCopy(folder, LcaFixture("small.csv"), {{c.Target, "{T}"}});
    const int result = RunLca(project, data, c.Kind, 1, {});
    SetUiPumpThread(nullptr);
    ActivityLines = nullptr;
    ActivityProject = nullptr;
    ASSERT_EQ(result, RESULT_SUCCESS);
    ASSERT_NE(project.Lca, nullptr);
    EXPECT_EQ(lines.count(c.Line), 1u) << [&] { std::string all; for (const std::string& l : lines) all += l + "\n"; return all; }();
  }
}
