// PNN/GRNN neuron removal: the criteria, the category that keeps its last
// neuron, the same survivors with one worker and four, and a build that
// reports its size table, saves the reduced network and predicts the same
// after reopening.
#include "tests/projectfile/ProjectFileTestSupport.h"

#include "PnnTestSupport.h"
#include "foundation/BitSet.h"
#include "project/ModelSizeTable.h"

#include <fstream>
#include <map>

namespace
{

void Quick(ProjectClass& p)
{
  p.PnnMaxIterations = 3;
  p.PnnSigmaSearchSteps = 4;
  p.PnnValidationMethod = 1;
}

// A copy of an example data file beside the project with the header
// attributes given (every other column a predictor) and the data rows
// whose index passes keep.
std::string SubsetCopy(ScratchFolder& folder, const char* name,
                       const std::map<std::string, std::string>& attributes,
                       bool (*keep)(int index))
{
  ScratchFolder marked;
  std::istringstream all(ReadTextFile(PlaceMarkedData(marked, name, attributes)));
  std::string line, text;
  std::getline(all, line);
  text = line + "\n";
  for (int i = 0; std::getline(all, line); i++)
    if (keep(i))
      text += line + "\n";
  std::ofstream(folder.Path(name), std::ios::binary) << text;
  return folder.Path(name);
}

// 45 iris rows (15 of each species) beside the project.
std::string SmallIris(ScratchFolder& folder)
{
  return SubsetCopy(folder, "iris.csv", {{"species", "{T,CAT}"}},
                    [](int i) { return i % 10 < 3; });
}

std::vector<int> Rows(const BitSet& set)
{
  std::vector<int> rows;
  for (int r = set.NextSetBit(-1); r >= 0; r = set.NextSetBit(r))
    rows.push_back(r);
  return rows;
}

} // namespace

// Criterion 1 reaches the asked count, also with four workers (the same
// survivors); a count at or above the neurons removes nothing; three
// neurons of three species stay, as every category keeps one.
TEST(PnnNeuronRemoval, CriteriaAndCategoriesKeepTheirRules)
{
  ScratchFolder folder;
  const std::string data = SmallIris(folder);
  std::vector<int> survivors[2];
  for (int i = 0; i < 2; i++)
  {
    ProjectClass project;
    ASSERT_EQ(RunPnn(project, data, 1, Quick), RESULT_SUCCESS);
    NetworkModel* net = project.Network;
    GlobalConfig.MaxThreads = i == 0 ? 1 : 4;
    BitSet neurons(net->trainingRows), rows(net->trainingRows);
    ASSERT_EQ(neurons.CountSetBits(0, -1), 45);
    EXPECT_TRUE(RemoveUnnecessaryNeurons(&project, net, true, &neurons, &rows, 1, 20, true));
    EXPECT_EQ(neurons.CountSetBits(0, -1), 20);
    survivors[i] = Rows(neurons);
    // The table holds the visited sizes 45 down to 20.
    ASSERT_EQ(project.ModelSizeRowCount, 46);
    EXPECT_NE(project.ModelSizeRows[20].trainingError, project.MissingValueCode);
    EXPECT_EQ(project.ModelSizeRows[19].trainingError, project.MissingValueCode);

    BitSet few(neurons);
    EXPECT_FALSE(RemoveUnnecessaryNeurons(&project, net, true, &few, &rows, 1, 20, false));
    BitSet three(project.RowCount);
    for (int r : {0, 15, 30})
      three.SetRange(r, r);
    EXPECT_TRUE(RemoveUnnecessaryNeurons(&project, net, true, &three, &rows, 2, 0, false));
    EXPECT_EQ(three.CountSetBits(0, -1), 3);
  }
  EXPECT_EQ(survivors[0], survivors[1]);
}

// A build that removes neurons (least error, retraining on) reports the
// size table and the summary, and its reduced network opens again and
// predicts every row as before.
TEST(PnnNeuronRemoval, BuildReportsAndSavesTheReducedNetwork)
{
  ScratchFolder folder;
  ProjectClass project;
  ASSERT_EQ(RunPnn(project, SmallIris(folder), 2,
                   [](ProjectClass& p) {
                     Quick(p);
                     p.PnnRemoveNeurons = 1;
                     p.PnnRemovalGoal = 2;
                   }),
            RESULT_SUCCESS);
  ASSERT_NE(project.Network, nullptr);
  const int kept = project.Network->trainingRows.CountSetBits(0, -1);
  EXPECT_LT(kept, 45);
  const std::string report = StableReport(project);
  EXPECT_NE(report.find("============  Model Size Summary Report  ============"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("Num. Neurons  % Misclassified  Prob. Error"), std::string::npos);
  EXPECT_NE(report.find("   The model has been reduced to "), std::string::npos);
  EXPECT_NE(report.find("Retraining"), std::string::npos);
  std::unique_ptr<ProjectClass> reopened = SaveAndOpen(&project, folder);
  ASSERT_TRUE(reopened);
  ASSERT_NE(reopened->Network, nullptr);
  EXPECT_EQ(reopened->Network->PnnRowCount(), kept);
  std::vector<double> a(3), b(3), values(project.ColumnCount);
  for (int row = 0; row < project.RowCount; row++)
  {
    for (int col = 0; col < project.ColumnCount; col++)
      values[col] = project.GetDataValue(row, col);
    const double expected = project.PredictRow(row, nullptr, a.data());
    EXPECT_EQ(reopened->PredictFromValues(values.data(), b.data()), expected) << "row " << row;
    EXPECT_EQ(a, b) << "row " << row;
  }
}

// The size report prints every (a - c) / 25-th count from the initial one
// down, then the smallest when the steps miss it.
TEST(PnnNeuronRemoval, SizeReportSteps)
{
  struct Case
  {
    int Initial, Smallest;
    std::vector<int> Printed; // first, second and the last two
  } cases[] = {{102, 2, {102, 98, 6, 2}}, {103, 2, {103, 99, 3, 2}}, {10, 4, {10, 9, 5, 4}}};
  for (const Case& c : cases)
  {
    ProjectClass project;
    project.TargetIsCategorical = true;
    int count = 0;
    project.ModelSizeRows = project.AllocateModelSizeTable(c.Initial + 1, false, &count, nullptr);
    project.ModelSizeRowCount = count;
    for (int k = c.Smallest; k <= c.Initial; k++)
      project.ModelSizeRows[k].trainingError = project.ModelSizeRows[k].trainingMeasure2 = 0.5;
    NetworkModel net;
    net.categoricalTarget = true;
    WritePnnModelSizeReport(&project, &net);
    std::istringstream lines(StableLinearReport(project));
    std::vector<int> printed;
    std::string line;
    while (std::getline(lines, line))
    {
      int n = 0;
      double a = 0, b = 0;
      if (sscanf(line.c_str(), "%d %lf %lf", &n, &a, &b) == 3)
        printed.push_back(n);
    }
    ASSERT_GE(printed.size(), 4u);
    EXPECT_EQ((std::vector<int>{printed[0], printed[1], printed[printed.size() - 2],
                                printed.back()}),
              c.Printed);
  }
}

// The greedy search against numpy (fixtures/pnn_removal_reference.py):
// every 15th breast-cancer row, three inputs, sigmas set by hand and the
// two-category threshold rule of mode 5. The scaling, every size's
// criterion and error, and the survivors equal the script's, with one
// worker and with four.
TEST(PnnNeuronRemoval, MatchesNumpyGreedySearch)
{
  std::ifstream in(std::string(KAVEX_FIXTURES) + "/pnn_removal_reference.txt");
  ASSERT_TRUE(in.good());
  std::vector<std::pair<double, double>> scales;
  std::map<int, std::pair<double, double>> sizes; // criterion, error
  std::vector<int> expected;
  int rowCount = 0;
  for (std::string line; std::getline(in, line);)
  {
    std::istringstream words(line);
    std::string tag;
    words >> tag;
    if (tag == "rows")
      words >> rowCount;
    else if (tag == "scale")
    {
      int j = 0;
      double m = 0, d = 0;
      words >> j >> m >> d;
      scales.push_back({m, d});
    }
    else if (tag == "size")
    {
      int n = 0;
      double criterion = 0, error = 0;
      words >> n >> criterion >> error;
      sizes[n] = {criterion, error};
    }
    else if (tag == "survivors")
      for (int r; words >> r;)
        expected.push_back(r);
  }
  ASSERT_EQ(scales.size(), 3u);
  ASSERT_FALSE(expected.empty());

  ScratchFolder folder;
  std::map<std::string, std::string> attributes;
  {
    std::istringstream header(ReadTextFile(ExampleFile("breast_cancer.csv")).substr(0, 2000));
    std::string names;
    std::getline(header, names);
    std::istringstream fields(names);
    for (std::string field; std::getline(fields, field, ',');)
      attributes[field] = "{UNUSED}";
  }
  attributes["mean_radius"] = attributes["mean_texture"] = attributes["mean_smoothness"] = "{P}";
  attributes["diagnosis"] = "{T,CAT}";
  const std::string data =
      SubsetCopy(folder, "breast_cancer.csv", attributes, [](int i) { return i % 15 == 0; });
  std::vector<int> survivors[2];
  for (int i = 0; i < 2; i++)
  {
    ProjectClass project;
    ASSERT_EQ(RunPnn(project, data, 1, Quick), RESULT_SUCCESS);
    NetworkModel* net = project.Network;
    ASSERT_EQ(project.RowCount, rowCount);
    char text[40];
    project.TargetVariable->GetCategoryText(0, text, sizeof(text), false, false);
    ASSERT_STREQ(text, "malignant");
    ASSERT_EQ(net->inputCount, 3);
    for (int j = 0; j < 3; j++)
    {
      const int column = net->inputs[j].Column;
      EXPECT_NEAR(net->columnMedians[column], scales[j].first, 1e-12 * scales[j].first);
      EXPECT_NEAR(net->columnSpreads[column], scales[j].second, 1e-12 * scales[j].second);
    }
    EXPECT_EQ(net->classWeights[0], 0.5);
    EXPECT_EQ(net->classWeights[1], 0.5);
    // The script's network: one sigma per input, the threshold rule.
    net->sigmaMode = 2;
    ASSERT_TRUE(net->AllocSigmas());
    const double sigmas[3] = {0.35, 0.6, 0.5};
    for (int j = 0; j < 3; j++)
      net->weights[j] = sigmas[j];
    project.MisclassificationMode = 5;
    project.ProbabilityThreshold = project.FirstCategoryThreshold = 0.4;
    GlobalConfig.MaxThreads = i == 0 ? 1 : 4;
    BitSet neurons(net->trainingRows), rows(net->trainingRows);
    ASSERT_TRUE(RemoveUnnecessaryNeurons(&project, net, true, &neurons, &rows, 2, 0, true));
    survivors[i] = Rows(neurons);
    EXPECT_EQ(survivors[i], expected);
    ASSERT_EQ(project.ModelSizeRowCount, rowCount + 1);
    for (int n = 0; n <= rowCount; n++)
    {
      const ModelSizeRow& row = project.ModelSizeRows[n];
      auto it = sizes.find(n);
      if (it == sizes.end())
      {
        EXPECT_EQ(row.trainingError, project.MissingValueCode) << n << " neurons";
        continue;
      }
      EXPECT_NEAR(row.trainingError, it->second.first, 1e-12 * it->second.first) << n;
      EXPECT_NEAR(row.trainingMeasure2, it->second.second, 1e-12 * it->second.second) << n;
    }
  }
}

// The combination of examples/breast-cancer-pnn-removal.cmd (the ten mean
// measurements, 20% hold-out, the threshold of least weighted error, neuron
// removal) on every fourth row: the hold-out validation removes neurons of
// a network of its own, and the kept model keeps the threshold of its
// training probabilities. The report's predictions of the training rows are
// what scoring the rows with the kept model gives. (The held-out rows are
// neurons of the kept network; their report figures come from the network
// without them, so scoring them is not compared.)
TEST(PnnNeuronRemoval, HoldoutValidationKeepsTheModelsThreshold)
{
  ScratchFolder folder;
  std::map<std::string, std::string> attributes = {{"diagnosis", "{T,CAT}"}};
  for (const char* kind : {"error", "worst"})
    for (const char* m : {"radius", "texture", "perimeter", "area", "smoothness", "compactness",
                          "concavity", "concave_points", "symmetry", "fractal_dimension"})
      attributes[(std::string(kind) == "worst" ? std::string("worst_") + m
                                               : std::string(m) + "_error")] = "{UNUSED}";
  const std::string data = SubsetCopy(folder, "breast_cancer.csv", attributes,
                                      [](int i) { return i % 4 == 0; });
  ProjectClass project;
  ASSERT_EQ(RunPnn(project, data, 1,
                   [](ProjectClass& p) {
                     Quick(p);
                     p.PnnValidationMethod = 3;
                     p.MisclassificationMode = 5;
                     p.PnnRemoveNeurons = 1;
                   }),
            RESULT_SUCCESS);
  ASSERT_NE(project.Network, nullptr);
  EXPECT_GT(project.ValidationRows.CountSetBits(0, -1), 20);
  std::vector<double> shares(2);
  int training = 0;
  for (int r = project.RunRowsCopy.NextSetBit(-1); r >= 0; r = project.RunRowsCopy.NextSetBit(r))
  {
    EXPECT_EQ(project.TrainingPredictions[r], project.PredictRow(r, nullptr, shares.data()))
        << "training row " << r;
    training++;
  }
  EXPECT_GT(training, 90);
}
