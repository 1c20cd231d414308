// Builds of PNN/GRNN networks as a user runs them: failures, thread counts,
// far-away rows, saving and reopening.
#include "tests/projectfile/ProjectFileTestSupport.h"

#include "PnnTestSupport.h"
#include "models/common/SurrogateVariables.h"

namespace
{

void Quick(ProjectClass& p)
{
  p.PnnMaxIterations = 5;
  p.PnnSigmaSearchSteps = 6;
}

void QuickClassSigmas(ProjectClass& p)
{
  Quick(p);
  p.PnnSigmaType = 4;
  p.PnnValidationMethod = 3;
}

std::string IrisCopy(ScratchFolder& folder)
{
  ScratchFolder marked;
  std::string data = MarkedCopy(marked, ExampleFile("iris.csv"), {{"species", "{T,CAT}"}});
  std::ofstream(folder.Path("iris.csv"), std::ios::binary) << ReadTextFile(data);
  return folder.Path("iris.csv");
}

} // namespace

// Data that cannot give a network: the build fails with its line and
// leaves no model.
TEST(PnnBuild, UnbuildableDataFailsWithItsLine)
{
  struct Case
  {
    const char* Data;
    const char* Line;
  } cases[] = {
      {"y{T},x{P}\n5,1\n5,2\n5,3\n5,4\n", "\nError: All of the target values are the same.\n"},
      {"y{T,CAT},x{P}\na,1\na,2\na,3\n", "Error: The target variable has only 1 category."},
      {"y{T},x{P}\n1,1\n", "There are no predictor variables with more than one"},
      {"y{T},x{P},z{P}\n1,1,4\n2,,\n", "There are no predictor variables with more than one"},
      {"y{T},x{P}\n1,2\n2,2\n3,2\n", "There are no predictor variables with more than one"},
  };
  for (const Case& c : cases)
  {
    ScratchFolder folder;
    std::string path = folder.Path("check.csv");
    std::ofstream(path, std::ios::binary) << c.Data;
    ProjectClass project;
    EXPECT_NE(RunPnn(project, path, 1, [](ProjectClass& p) { p.PnnMissingValues = 0; }),
              RESULT_SUCCESS)
        << c.Data;
    EXPECT_EQ(project.Network, nullptr) << c.Data;
    std::string report = StableReport(project);
    EXPECT_NE(report.find(c.Line), std::string::npos) << c.Data << "\n" << report;
  }
}

// The kernel sums add in fixed blocks, so the evaluation workers change
// nothing: one thread or four give the same report.
TEST(PnnBuild, SameReportWithOneAndFourThreads)
{
  std::string reports[2];
  for (int i = 0; i < 2; i++)
  {
    ScratchFolder folder;
    ProjectClass project;
    ASSERT_EQ(RunPnn(project, IrisCopy(folder), i == 0 ? 1 : 4, QuickClassSigmas),
              RESULT_SUCCESS);
    reports[i] = StableReport(project);
  }
  EXPECT_EQ(reports[0], reports[1]);
  EXPECT_NE(reports[0].find("Validation Data"), std::string::npos);
}

// A GRNN row far from every neuron predicts the neurons' mean target; a
// per-category sigma product too small for a double still gives
// probabilities (the nearest neuron's category), not all zeros.
TEST(PnnBuild, FarRowsAndTinySigmasKeepMeaningfulPredictions)
{
  {
    ProjectClass project;
    ASSERT_EQ(RunPnn(project, NeuralFixture("grnn_small.csv"), 1, Quick), RESULT_SUCCESS);
    double mean = 0;
    for (int r = 0; r < project.RowCount; r++)
      mean += project.GetTargetValue(r) / project.RowCount;
    std::vector<double> values(project.ColumnCount, 1e6);
    EXPECT_NEAR(project.PredictFromValues(values.data(), nullptr), mean, 1e-9 * mean);
  }
  {
    ScratchFolder folder;
    ProjectClass project;
    ASSERT_EQ(RunPnn(project, IrisCopy(folder), 1, QuickClassSigmas), RESULT_SUCCESS);
    NetworkModel* net = project.Network;
    for (int i = 0; i < net->weightCount; i++)
      net->weights[i] = 1e-50;
    std::vector<double> p(3);
    for (int r : {0, 60, 120})
    {
      const double category = project.PredictRow(r, nullptr, p.data());
      EXPECT_EQ(category, project.GetTargetValue(r)) << "row " << r;
      EXPECT_DOUBLE_EQ(p[0] + p[1] + p[2], 1.0) << "row " << r;
    }
  }
}

// A saved network carries its training rows: the reopened project predicts
// every row as before, before and after its data are read again. Without
// the data the network cannot be saved (result 50).
TEST(PnnBuild, SavedNetworkPredictsEveryRowAsBefore)
{
  struct Case
  {
    bool Iris;
    void (*Configure)(ProjectClass&);
  } cases[] = {{true, QuickClassSigmas}, {false, Quick}};
  for (const Case& c : cases)
  {
    ScratchFolder folder;
    std::string data = folder.Path("grnn_small.csv");
    if (c.Iris)
      data = IrisCopy(folder);
    else
      std::ofstream(data, std::ios::binary) << ReadTextFile(NeuralFixture("grnn_small.csv"));
    ProjectClass project;
    ASSERT_EQ(RunPnn(project, data, 1, c.Configure), RESULT_SUCCESS);
    std::unique_ptr<ProjectClass> reopened = SaveAndOpen(&project, folder);
    ASSERT_TRUE(reopened);
    NetworkModel* a = project.Network;
    NetworkModel* b = reopened->Network;
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->kind, 2);
    EXPECT_EQ(b->sigmaMode, a->sigmaMode);
    EXPECT_EQ(0, memcmp(b->weights, a->weights, sizeof(double) * a->weightCount));
    const int K = project.TargetIsCategorical ? 3 : 1;
    std::vector<double> values(project.ColumnCount);
    std::vector<double> pa(K, -1), pb(K, -2);
    for (int pass = 0; pass < 2; pass++)
    {
      for (int r = 0; r < project.RowCount; r++)
      {
        for (int col = 0; col < project.ColumnCount; col++)
          values[col] = project.GetDataValue(r, col);
        const double expected = project.PredictRow(r, nullptr, pa.data());
        ASSERT_NE(expected, project.MissingValueCode);
        EXPECT_EQ(reopened->PredictFromValues(values.data(), pb.data()), expected) << "row " << r;
        if (project.TargetIsCategorical)
        {
          EXPECT_EQ(pa, pb) << "row " << r;
        }
      }
      ASSERT_EQ(reopened->LoadData(false), RESULT_SUCCESS);
    }
  }
  // The data released: the save fails with result 50 and no file appears.
  ScratchFolder folder;
  ProjectClass project;
  ASSERT_EQ(RunPnn(project, NeuralFixture("grnn_small.csv"), 1, Quick), RESULT_SUCCESS);
  free(project.DataMatrix);
  project.DataMatrix = nullptr;
  char message[400];
  std::string path = folder.Path("nodata.kvx");
  EXPECT_EQ(project.SaveProjectFile(path.c_str(), message, sizeof(message)), RESULT_PNN_NOT_SAVABLE);
  EXPECT_FALSE(std::ifstream(path).good());
}

// A sigma count that fits no sigma kind, or a stored training row of a
// category the target does not have, make the file corrupt (result 2).
TEST(PnnBuild, DamagedItemsFailTheOpen)
{
  struct Case
  {
    const char* Name;
    bool Iris;
    void (*Damage)(NetworkModel*);
  } cases[] = {
      {"seed_pnn_sigma_count", false, [](NetworkModel* n) { n->weightCount = 3; }},
      {"seed_pnn_stored_category", true, [](NetworkModel* n) { n->storedCategories[5] = 7; }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.Name);
    ScratchFolder folder;
    std::string data = folder.Path("grnn_small.csv");
    if (c.Iris)
      data = IrisCopy(folder);
    else
      std::ofstream(data, std::ios::binary) << ReadTextFile(NeuralFixture("grnn_small.csv"));
    ProjectClass project;
    ASSERT_EQ(RunPnn(project, data, 1, c.Iris ? QuickClassSigmas : Quick), RESULT_SUCCESS);
    std::unique_ptr<ProjectClass> reopened = SaveAndOpen(&project, folder);
    ASSERT_TRUE(reopened && reopened->Network && reopened->Network->hasStoredData);
    c.Damage(reopened->Network);
    std::string path = folder.Path(c.Name);
    char message[400];
    ASSERT_EQ(reopened->SaveProjectFile(path.c_str(), message, sizeof(message)), RESULT_SUCCESS)
        << message;
    KeepCorpusSample(c.Name, ReadWholeFile(path));
    int result = -1;
    std::unique_ptr<ProjectClass> damaged = OpenFile(path, &result);
    EXPECT_EQ(result, RESULT_PROJECT_CORRUPT);
  }
}

// A missing value's replacement under surrogates, by hand with one
// surrogate of sepal length on sepal width, 1 + 2 w: iris.csv row 0 has
// w = 3.5, so 8; a stored row with w = 0.25 gives 1.5. With no surrogate
// present, the column's median over the training rows (4.5 here), else the
// variable's default; from a stored row the default, as scoring gives it.
TEST(PnnInputs, SurrogateValueFromTheDataOrTheStoredRow)
{
  ScratchFolder folder;
  ProjectClass project;
  std::string data = MarkedCopy(folder, ExampleFile("iris.csv"), {{"species", "{T,CAT}"}});
  ASSERT_EQ(RunPerceptron(project, data, 1), RESULT_SUCCESS);
  VarClass* length = project.VariableArray[0];
  VarClass* width = project.VariableArray[1];
  SurrogateEntry* kept = length->Surrogates;
  SurrogateEntry* entry = new SurrogateEntry;
  InitSurrogateEntry(entry);
  entry->Surrogate = width;
  entry->Column = width->Column;
  entry->Degree = 1;
  entry->Coefficients[0] = 1;
  entry->Coefficients[1] = 2;
  length->Surrogates = entry;
  length->DefaultValue = 5.8;
  NetworkModel net;
  net.Init(&project);
  const int C = project.ColumnCount;
  net.columnCount = C;
  EXPECT_DOUBLE_EQ(GetPnnSurrogateValue(&project, &net, 0, length), 8.0);
  // An entry that names no variable serves no row.
  entry->Surrogate = nullptr;
  EXPECT_EQ(GetPnnSurrogateValue(&project, &net, 0, length), 5.8);
  net.columnMedians = static_cast<double*>(calloc(C, sizeof(double)));
  net.columnMedians[length->Column] = 4.5;
  EXPECT_EQ(GetPnnSurrogateValue(&project, &net, 0, length), 4.5);
  entry->Surrogate = width;
  net.storedRowCount = 2;
  net.storedData = static_cast<double*>(malloc(sizeof(double) * 2 * C));
  for (int i = 0; i < 2 * C; i++)
    net.storedData[i] = project.MissingValueCode;
  net.storedData[C + width->Column] = 0.25;
  net.hasStoredData = true;
  EXPECT_DOUBLE_EQ(GetPnnSurrogateValue(&project, &net, 1, length), 1.5);
  EXPECT_EQ(GetPnnSurrogateValue(&project, &net, 0, length), 5.8);
  length->Surrogates = kept;
  delete entry;
}
