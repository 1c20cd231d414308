// One GMDH candidate neuron fitted on fixed rows: the linear-in-coefficient
// functions against numpy's least squares, the nonlinear ones against R's
// nls from the same starting values, and the candidates that are dropped.
#include "GmdhTestSupport.h"

namespace
{

// One reference line: function id, then the numbers that follow it.
std::map<int, std::vector<double>> ReadReference(const char* name)
{
  std::map<int, std::vector<double>> lines;
  std::ifstream in(GmdhFixture(name));
  std::string line;
  while (std::getline(in, line))
  {
    std::istringstream fields(line);
    int id = 0;
    fields >> id;
    double v;
    while (fields >> v)
      lines[id].push_back(v);
  }
  return lines;
}

void ExpectRelative(double actual, double expected, double tolerance, const std::string& what)
{
  EXPECT_LE(fabs(actual - expected), tolerance * (fabs(expected) > 1e-3 ? fabs(expected) : 1e-3))
      << what << ": " << actual << " vs " << expected;
}

// Loads a data file into a project by building a one-layer network of it.
void LoadData(ProjectClass& project, const std::string& path)
{
  ASSERT_EQ(RunGmdh(project, path, 1,
                    [](ProjectClass& p) {
                      p.GmdhMaxLayers = 1;
                      p.GmdhFunctionMask = 1 << 2;
                    }),
            RESULT_SUCCESS);
}

} // namespace

TEST(GmdhFit, LinearCandidatesEqualLeastSquares)
{
  ScratchFolder folder;
  std::string data = MarkedCopy(folder, GmdhFixture("gmdh_fit.csv"), {{"y", "{T}"}});
  ProjectClass project;
  LoadData(project, data);
  GmdhFitBench bench(project, {"a", "b", "c"});
  for (const auto& [id, expected] : ReadReference("linear_reference.txt"))
  {
    SCOPED_TRACE(id);
    GmdhNode* c = bench.Candidate(id);
    ASSERT_TRUE(bench.network->FitNode(c));
    ASSERT_EQ(static_cast<int>(expected.size()), c->paramCount + 1);
    ExpectRelative(c->trainError, expected[0], 1e-8, "training error");
    for (int k = 0; k < c->paramCount; k++)
      ExpectRelative(c->coefficients(k + 1), expected[k + 1], 1e-8, "p" + std::to_string(k + 1));
    delete c;
  }
}

TEST(GmdhFit, NonlinearCandidatesEqualNlsWhereBothConverge)
{
  ScratchFolder folder;
  std::string data = MarkedCopy(
      folder, GmdhFixture("gmdh_nonlinear.csv"),
      {{"y10", "{T}"}, {"y11", "{UNUSED}"}, {"y12", "{UNUSED}"}, {"y13", "{UNUSED}"}, {"y14", "{UNUSED}"}});
  ProjectClass project;
  LoadData(project, data);
  int compared = 0;
  for (const auto& [id, expected] : ReadReference("nls_reference.txt"))
  {
    SCOPED_TRACE(id);
    if (expected.empty() || expected[0] != 1)
      continue; // R did not converge
    GmdhFitBench bench(project, {"x"});
    // The target of this function's column.
    VarClass* y = project.FindVariableByName(("y" + std::to_string(id)).c_str());
    ASSERT_NE(y, nullptr);
    for (int r = 0; r < project.RowCount; r++)
      bench.network->trainTargets(r + 1) = project.GetDataValue(r, y->Column);
    GmdhNode* c = bench.Candidate(id);
    ASSERT_TRUE(bench.network->FitNode(c));
    ExpectRelative(c->trainError, expected[1], 1e-5, "residual sum of squares");
    for (int k = 0; k < c->paramCount; k++)
      ExpectRelative(c->coefficients(k + 1), expected[k + 2], 1e-5, "p" + std::to_string(k + 1));
    delete c;
    compared++;
  }
  EXPECT_GE(compared, 3);
}

// Candidates rejected by the order limit or by their inputs are dropped;
// the others are fitted.
TEST(GmdhFit, OrderLimitAndUnusableInputsDropCandidates)
{
  ScratchFolder folder;
  std::string data = MarkedCopy(folder, GmdhFixture("gmdh_fit.csv"), {{"y", "{T}"}});
  ProjectClass project;
  LoadData(project, data);
  struct Case
  {
    int id, order1, order2, maxOrder;
    bool fitted;
    int order;
  };
  const Case cases[] = {
      {6, 8, 5, 16, true, 16},  {6, 9, 2, 16, false, 18}, {8, 9, 9, 16, true, 9},
      {7, 6, 1, 16, false, 18}, {7, 6, 1, 18, true, 18},  {11, 20, 1, 16, true, 21},
  };
  for (const Case& k : cases)
  {
    SCOPED_TRACE(k.id);
    GmdhFitBench bench(project, {"a", "b", "c"});
    bench.model.maxOrder = k.maxOrder;
    bench.inputs[0]->order = k.order1;
    bench.inputs[1]->order = k.order2;
    GmdhNode* c = bench.Candidate(k.id);
    EXPECT_EQ(bench.network->FitNode(c), k.fitted);
    EXPECT_EQ(c->order, k.order);
    delete c;
  }

  // A Ratio whose second input is 0 on a row, and two collinear inputs (the
  // network reads the rows' inputs when it is set up).
  project.SetDataValue(7, project.FindVariableByName("b")->Column, 0.0);
  GmdhFitBench bench(project, {"a", "b", "c"});
  GmdhNode* ratio = bench.Candidate(9);
  EXPECT_FALSE(bench.network->FitNode(ratio));
  GmdhNode* collinear = bench.Candidate(3);
  collinear->inputs[1] = bench.inputs[0];
  EXPECT_FALSE(bench.network->FitNode(collinear));
  delete ratio;
  delete collinear;
}

// The network's small helpers by hand: one more input neuron goes to the
// head of layer 0; a node's value on a data row is its formula of that
// row's values (row 3 of gmdh_fit.csv: 0.5 + 2 a - b = -2.5808630261403547,
// and a itself for the input neuron of a); the target's minimum is the
// smallest y of the file (0.37, numpy's min); with fits on the calling
// thread there is nothing to wait for.
TEST(GmdhFit, InputNodeRowValueAndTargetMinimum)
{
  ScratchFolder folder;
  std::string data = MarkedCopy(folder, GmdhFixture("gmdh_fit.csv"), {{"y", "{T}"}});
  ProjectClass project;
  LoadData(project, data);
  GmdhFitBench bench(project, {"a", "b", "c"});
  GmdhNetwork* net = bench.network;
  int columns[4], k = 0;
  for (GmdhNode* n = net->layers[0].nodes; n && k < 4; n = n->nextInLayer)
    columns[k++] = n->inputColumn;
  ASSERT_EQ(k, 3);
  EXPECT_EQ(columns[0], 2);
  EXPECT_EQ(columns[2], 0);
  GmdhNode* extra = net->CreateInputNode(1);
  EXPECT_EQ(net->layers[0].nodes, extra);
  EXPECT_EQ(extra->layer, 0);
  EXPECT_EQ(extra->inputColumn, 1);
  EXPECT_EQ(extra->functionId, 1);
  EXPECT_EQ(extra->inputCount, 1);
  EXPECT_EQ(extra->order, 1);

  EXPECT_NEAR(net->EvaluateNodeOnRow(3, bench.inputs[0], false), -1.5601216512443217, 1e-15);
  EXPECT_NEAR(net->EvaluateNodeOnRow(3, extra, false), -0.039380276348288529, 1e-15);
  GmdhNode* c = bench.Candidate(3);
  c->coefficients(1) = 0.5;
  c->coefficients(2) = 2;
  c->coefficients(3) = -1;
  EXPECT_NEAR(net->EvaluateNodeOnRow(3, c, false), -2.5808630261403547, 1e-12);
  delete c;

  EXPECT_DOUBLE_EQ(net->TargetMinimum(), 0.37);
  ASSERT_TRUE(net->IsSerial());
  net->WaitForCandidates();
}

// Candidates in ranking order, by hand: test error first, then training
// error, then creation order.
TEST(GmdhFit, SortNodeListRanksByTestThenTrainingError)
{
  GmdhNode nodes[5];
  const struct { double test, train; int number; } figures[5] = {
      {2.0, 1.0, 0}, {1.0, 5.0, 1}, {1.0, 3.0, 2}, {0.5, 9.0, 3}, {1.0, 3.0, 4}};
  for (int i = 0; i < 5; i++)
  {
    nodes[i].testError = figures[i].test;
    nodes[i].trainError = figures[i].train;
    nodes[i].candidateNumber = figures[i].number;
    nodes[i].nextInLayer = i < 4 ? &nodes[i + 1] : nullptr;
  }
  int count = -1;
  GmdhNode** sorted = SortGmdhNodeList(&nodes[0], &count);
  ASSERT_NE(sorted, nullptr);
  ASSERT_EQ(count, 5);
  const int expected[5] = {3, 2, 4, 1, 0};
  for (int i = 0; i < 5; i++)
    EXPECT_EQ(sorted[i], &nodes[expected[i]]) << i;
  free(sorted);
  sorted = SortGmdhNodeList(nullptr, &count);
  ASSERT_NE(sorted, nullptr);
  EXPECT_EQ(count, 0);
  free(sorted);
}
