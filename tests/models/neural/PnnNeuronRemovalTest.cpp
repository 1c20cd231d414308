// PNN/GRNN neuron removal: the criteria, the category that keeps its last
// neuron, the same survivors with one worker and four, and a build that
// reports its size table, saves the reduced network and predicts the same
// after reopening.
#include "tests/projectfile/ProjectFileTestSupport.h"

#include "PnnTestSupport.h"
#include "foundation/BitSet.h"
#include "project/ModelSizeTable.h"

namespace
{

void Quick(ProjectClass& p)
{
  p.PnnMaxIterations = 3;
  p.PnnSigmaSearchSteps = 4;
  p.PnnValidationMethod = 1;
}

// 45 iris rows (15 of each species) beside the project.
std::string SmallIris(ScratchFolder& folder)
{
  ScratchFolder marked;
  std::istringstream all(
      ReadTextFile(MarkedCopy(marked, ExampleFile("iris.csv"), {{"species", "{T,CAT}"}})));
  std::string line, text;
  std::getline(all, line);
  text = line + "\n";
  for (int i = 0; std::getline(all, line); i++)
    if (i % 10 < 3)
      text += line + "\n";
  std::ofstream(folder.Path("iris.csv"), std::ios::binary) << text;
  return folder.Path("iris.csv");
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
