// Row weights in PNN/GRNN networks: a row of weight 2 counts as that row
// twice (in the column scaling and as a neuron), and a small weighted GRNN
// predicts as numpy's weighted kernel sums at fixed sigmas
// (fixtures/grnn_weighted_reference.py).
#include "PnnTestSupport.h"

namespace
{

// A short build whose every row is a neuron: the sigmas are set by the
// tests afterwards.
void FixedSigmaBuild(ProjectClass& p)
{
  p.PnnValidationMethod = 1;
  p.PnnMaxIterations = 1;
  p.PnnSigmaSearchSteps = 3;
  p.PnnSigmaType = 2;
}

// The lines of the weighted reference that start with key.
std::vector<std::vector<double>> WeightedReference(const std::string& key)
{
  return ReferenceFileLines(NeuralFixture("grnn_weighted_reference.txt"), key);
}

} // namespace

// The same rows twice: once with the third row weighted 2, once with that
// row given twice at weight 1 (the copy last). At the same sigmas every
// row of the first file is predicted alike by both networks.
TEST(PnnWeights, ARowOfWeightTwoPredictsAsThatRowTwice)
{
  struct Case
  {
    const char* What;
    const char* Header;
    std::vector<std::string> Rows; // W: the weight of the third row
  } cases[] = {
      {"GRNN", "x1{P},x2{P},w{W},y{T}",
       {"1.0,4.0,1,10", "2.5,3.0,1,14", "3.0,6.5,W,16", "4.5,5.0,1,20", "6.0,2.0,1,17",
        "7.5,7.0,1,25", "5.5,4.5,1,12"}},
      {"PNN", "x1{P},x2{P},w{W},y{T,CAT}",
       {"1.0,4.0,1,a", "2.5,3.0,1,b", "3.0,6.5,W,a", "4.5,5.0,1,a", "6.0,2.0,1,b",
        "7.5,7.0,1,b", "5.5,4.5,1,a"}},
  };
  auto withWeight = [](std::string row, const char* weight) {
    return row.replace(row.find('W'), 1, weight) + "\n";
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.What);
    ScratchFolder folder;
    std::string weighted = std::string(c.Header) + "\n";
    std::string twice = weighted;
    for (const std::string& row : c.Rows)
    {
      const bool third = row.find('W') != std::string::npos;
      weighted += third ? withWeight(row, "2") : row + "\n";
      twice += third ? withWeight(row, "1") : row + "\n";
    }
    twice += withWeight(c.Rows[2], "1");
    ProjectClass one, two;
    ASSERT_EQ(RunPnn(one, folder.WriteFile("weighted.csv", weighted), 1, FixedSigmaBuild),
              RESULT_SUCCESS);
    ASSERT_EQ(RunPnn(two, folder.WriteFile("twice.csv", twice), 1, FixedSigmaBuild),
              RESULT_SUCCESS);
    NetworkModel* a = one.Network;
    NetworkModel* b = two.Network;
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(a->weightCount, 2);
    ASSERT_EQ(b->weightCount, 2);
    for (int column = 0; column < 2; column++)
    {
      EXPECT_EQ(a->columnMedians[column], b->columnMedians[column]) << "column " << column;
      EXPECT_EQ(a->columnSpreads[column], b->columnSpreads[column]) << "column " << column;
    }
    const double sigmas[2] = {0.6, 0.9};
    memcpy(a->weights, sigmas, sizeof(sigmas));
    memcpy(b->weights, sigmas, sizeof(sigmas));
    std::vector<double> pa(2, -1), pb(2, -2);
    for (int r = 0; r < one.RowCount; r++)
    {
      const double ya = one.PredictRow(r, nullptr, pa.data());
      const double yb = two.PredictRow(r, nullptr, pb.data());
      EXPECT_NEAR(ya, yb, 1e-12 * (1 + fabs(yb))) << "row " << r;
      if (one.TargetIsCategorical)
      {
        for (int k = 0; k < 2; k++)
          EXPECT_NEAR(pa[k], pb[k], 1e-12) << "row " << r << " category " << k;
      }
    }
  }
}

TEST(PnnWeights, WeightedGrnnMatchesNumpyAtFixedSigmas)
{
  ProjectClass project;
  ASSERT_EQ(RunPnn(project, NeuralFixture("grnn_weighted.csv"), 1, FixedSigmaBuild),
            RESULT_SUCCESS);
  NetworkModel* net = project.Network;
  ASSERT_NE(net, nullptr);
  ASSERT_EQ(net->weightCount, 2);
  auto scale = WeightedReference("wgrnn_scale");
  ASSERT_EQ(scale.size(), 2u);
  for (int j = 0; j < 2; j++)
  {
    const int column = net->inputs[j].Column;
    EXPECT_DOUBLE_EQ(net->columnMedians[column], scale[j][1]) << "input " << j;
    EXPECT_DOUBLE_EQ(net->columnSpreads[column], scale[j][2]) << "input " << j;
  }
  // The sigmas of the reference script.
  const double sigmas[2] = {0.7, 1.3};
  memcpy(net->weights, sigmas, sizeof(sigmas));
  auto fit = WeightedReference("wgrnn_fit");
  ASSERT_EQ(static_cast<int>(fit.size()), project.RowCount);
  for (int r = 0; r < project.RowCount; r++)
    EXPECT_NEAR(project.PredictRow(r, nullptr, nullptr), fit[r][1], 1e-12 * fabs(fit[r][1]))
        << "row " << r;
}
