// The K-Means model's clustering engine on small weighted cases with
// missing values, every figure worked out by hand (the expressions below
// spell out the sums).
#include "project/ProjectClass.h"

#include "foundation/KMeansTransfer.h"
#include "models/stat/cluster/KMeansModel.h"
#include "tests/foundation/NamedMatrices.h"

#include "platform/MessagePump.h"

#include <newmat/newmat.h>

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <vector>

using namespace NEWMAT;

namespace
{
const double M = DefaultMissingValueCode;

Matrix Rows(int rows, int cols, std::initializer_list<double> values)
{
  Matrix m(rows, cols);
  int k = 0;
  for (double value : values)
  {
    m(k / cols + 1, k % cols + 1) = value;
    ++k;
  }
  return m;
}

ColumnVector Weights(std::initializer_list<double> values)
{
  ColumnVector v((int)values.size());
  int i = 1;
  for (double value : values)
    v(i++) = value;
  return v;
}

void ExpectCentre(const Matrix& centres, int centre, std::initializer_list<double> expected)
{
  int t = 1;
  for (double value : expected)
  {
    EXPECT_NEAR(centres(centre, t), value, 1e-12) << "centre " << centre << " term " << t;
    ++t;
  }
}

// Counts the pump calls of the test thread.
int PumpCalls = 0;
int CountPump()
{
  ++PumpCalls;
  return 1;
}

// Six rows in two groups; rows 2, 4 and 6 lack the second term and row 3
// weighs 2. From centres (0,0) and (10,10) the row at 5.5 first joins the
// upper group, and the first refinement pass moves it down.
struct SixRows
{
  Matrix data = Rows(6, 2, {0, 0, 1, M, 4, 4, 5.5, M, 10, 10, 11, M});
  ColumnVector weights = Weights({1, 1, 2, 1, 1, 1});
  Matrix Start() const { return Rows(2, 2, {0, 0, 10, 10}); }
};
} // namespace

// Root-mean-square difference over the terms the row has.
TEST(KMeansEngine, DistancesUsePresentTermsOnly)
{
  ProjectClass project;
  Matrix centres = Rows(2, 3, {2, 5, 1, 0, 0, 0});
  Matrix data = Rows(3, 3, {1, M, 3, M, M, M, 2, 5, 1});

  EXPECT_DOUBLE_EQ(project.RowCenterDistance(data, centres, 1, 1), std::sqrt((1.0 + 4.0) / 2));
  EXPECT_DOUBLE_EQ(project.RowCenterDistance(data, centres, 3, 1), 0.0);
  EXPECT_DOUBLE_EQ(project.RowCenterDistance(centres, centres, 1, 2), std::sqrt(30.0 / 3));
  EXPECT_DOUBLE_EQ(project.RowCenterDistance(centres, centres, 2, 1), std::sqrt(30.0 / 3));
  // A row without any term: no distance for a prediction, none to measure
  // in the data.
  EXPECT_EQ(project.RowCenterDistance(data, centres, 2, 1), 0.0);

  RowVector terms(3);
  terms << M << 4 << 1;
  EXPECT_DOUBLE_EQ(project.TermRowDistance(terms, centres, 1), 1.0 / std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(project.TermRowDistance(terms, centres, 2), std::sqrt(17.0 / 2));
  terms = M;
  EXPECT_EQ(project.TermRowDistance(terms, centres, 1), M);
}

TEST(KMeansEngine, CenterDistanceMatrixFillsTheRequestedBlock)
{
  ProjectClass project;
  Matrix centres = Rows(3, 2, {0, 0, 3, 4, 6, 8});
  Matrix out(3, 3);
  out = -7.0;

  EXPECT_EQ(project.CenterDistanceMatrix(centres, out, 2), 0);
  double d12 = std::sqrt(25.0 / 2);
  EXPECT_EQ(out(1, 1), 0.0);
  EXPECT_EQ(out(2, 2), 0.0);
  EXPECT_DOUBLE_EQ(out(1, 2), d12);
  EXPECT_DOUBLE_EQ(out(2, 1), d12);
  EXPECT_EQ(out(3, 1), -7.0);
  EXPECT_EQ(out(3, 3), -7.0);

  EXPECT_EQ(project.CenterDistanceMatrix(centres, out, -1), 0);
  EXPECT_DOUBLE_EQ(out(1, 3), 2 * d12);
  EXPECT_DOUBLE_EQ(out(3, 2), d12);
  EXPECT_EQ(out(3, 3), 0.0);

  Matrix small(2, 2);
  EXPECT_NE(project.CenterDistanceMatrix(centres, small, -1), 0);
  EXPECT_NE(project.CenterDistanceMatrix(centres, out, 4), 0);
}

// Centre 1 is the weighted mean of the present values; each further centre
// is the row farthest from its centre so far, a missing term taken from
// centre 1; the last centre's distances are not measured.
TEST(KMeansEngine, InitialCentresFarthestPoint)
{
  ProjectClass project;
  Matrix data = Rows(3, 2, {0, 0, 1, M, 10, 4});
  ColumnVector weights = Weights({1, 1, 2});
  Matrix centres;
  double* centreWeights = nullptr;

  double sum = project.ChooseInitialCenters(3, data, weights, centres, &centreWeights);

  double mean1 = (0 + 1 + 2 * 10) / 4.0, mean2 = (0 + 2 * 4) / 3.0;
  ASSERT_EQ(centres.Nrows(), 3);
  ASSERT_EQ(centres.Ncols(), 2);
  ExpectCentre(centres, 1, {mean1, mean2});
  ExpectCentre(centres, 2, {1, mean2});  // row 2 is farthest (4.25)
  ExpectCentre(centres, 3, {10, 4});     // then row 3
  // Rows 1 and 2 moved to centre 2; row 3 keeps its distance to centre 1.
  double row1 = std::sqrt((1.0 + mean2 * mean2) / 2);
  double row3 = std::sqrt(((10 - mean1) * (10 - mean1) + (4 - mean2) * (4 - mean2)) / 2);
  EXPECT_NEAR(sum, row1 + 0.0 + row3, 1e-12);
  ASSERT_NE(centreWeights, nullptr);
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(centreWeights[k], 0.0);

  // One cluster: the weighted column means only; a column without any
  // value gets 0. The old centre-weight array is replaced.
  Matrix gaps = Rows(2, 2, {2, M, 6, M});
  sum = project.ChooseInitialCenters(1, gaps, Weights({3, 1}), centres, &centreWeights);
  ASSERT_EQ(centres.Nrows(), 1);
  ExpectCentre(centres, 1, {3, 0});
  EXPECT_DOUBLE_EQ(sum, 1.0 + 3.0);
  delete[] centreWeights;
}

// More clusters than distinct rows: once every distance is 0 the further
// centres repeat row 1, and the refinement empties them to all zeros.
TEST(KMeansEngine, MoreClustersThanDistinctRows)
{
  ProjectClass project;
  Matrix data = Rows(4, 1, {0, 0, 10, 10});
  ColumnVector weights = Weights({1, 2, 1, 3});
  Matrix centres;
  double* centreWeights = nullptr;

  EXPECT_EQ(project.ChooseInitialCenters(4, data, weights, centres, &centreWeights), 0.0);
  // Centre 1 is the weighted mean 40/7; rows 1-2 and then 3-4 are farthest.
  ExpectCentre(centres, 1, {40.0 / 7.0});
  ExpectCentre(centres, 2, {0});
  ExpectCentre(centres, 3, {10});
  ExpectCentre(centres, 4, {0});

  EXPECT_EQ(project.RefineClusterCenters(data, weights, centres, centreWeights, 10), 0.0);
  ExpectCentre(centres, 1, {0});  // no row is nearest to it
  ExpectCentre(centres, 2, {0});
  ExpectCentre(centres, 3, {10});
  ExpectCentre(centres, 4, {0});  // row 1's copy never wins a tie
  std::vector<double> expected = {0, 3, 4, 0};
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(centreWeights[k], expected[k]) << k;
  delete[] centreWeights;
}

// The six-row case after 0, 1 and 5 passes. Without a pass the centres are
// the weighted means of the first assignment and the sum is that of the
// distances to those means. One pass moves the row at 5.5 (3.25 from the
// lower mean, 10/3 from the upper one; it lacks a term, so no half-distance
// test may skip the lower centre) and refreshes the distances of both
// clusters; the second pass finds nothing.
TEST(KMeansEngine, RefinementMovesRowsAndWeighsMeans)
{
  struct Case
  {
    int iterations;                       // pass limit
    double lower[2], upper[2];            // expected centres
    double lowerWeight, upperWeight;      // expected centre weights
    double sum;                           // expected distance sum
  };
  double moved = std::sqrt(2.9 * 2.9 + 8.0 / 3 * 8.0 / 3) / std::sqrt(2.0) + 1.9 +
                 std::sqrt((1.1 * 1.1 + 4.0 / 3 * 4.0 / 3) / 2) + 2.6 + std::sqrt(0.25 / 2) + 0.5;
  auto rms = [](double a, double b) { return std::sqrt((a * a + b * b) / 2); };
  double atMeans = rms(9.0 / 4, 8.0 / 3) + 1.25 + rms(4 - 9.0 / 4, 4 - 8.0 / 3) + (26.5 / 3 - 5.5) +
                   rms(10 - 26.5 / 3, 0) + (11 - 26.5 / 3);
  const Case cases[] = {
      {0, {9.0 / 4, 8.0 / 3}, {26.5 / 3, 10}, 4, 3, atMeans},
      {1, {14.5 / 5, 8.0 / 3}, {10.5, 10}, 5, 2, moved},
      {5, {14.5 / 5, 8.0 / 3}, {10.5, 10}, 5, 2, moved},
  };
  ProjectClass project;
  SixRows six;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.iterations);
    Matrix centres = six.Start();
    double centreWeights[2] = {-1, -1};
    double sum = project.RefineClusterCenters(six.data, six.weights, centres, centreWeights, c.iterations);
    ExpectCentre(centres, 1, {c.lower[0], c.lower[1]});
    ExpectCentre(centres, 2, {c.upper[0], c.upper[1]});
    EXPECT_DOUBLE_EQ(centreWeights[0], c.lowerWeight);
    EXPECT_DOUBLE_EQ(centreWeights[1], c.upperWeight);
    EXPECT_NEAR(sum, c.sum, 1e-12);
  }
}

// Scaling every weight scales the centre weights and changes nothing else;
// the refinement keeps the user interface alive between its stages.
TEST(KMeansEngine, RefinementWeightsActAsFactorsAndPumpMessages)
{
  ProjectClass project;
  SixRows six;
  Matrix once = six.Start();
  double onceWeights[2];
  double onceSum = project.RefineClusterCenters(six.data, six.weights, once, onceWeights, 5);

  PumpCalls = 0;
  SetUiPumpThread(CountPump);
  Matrix scaled = six.Start();
  double scaledWeights[2];
  ColumnVector tripled = six.weights * 3.0;
  double scaledSum = project.RefineClusterCenters(six.data, tripled, scaled, scaledWeights, 5);
  SetUiPumpThread(nullptr);

  EXPECT_GT(PumpCalls, 0);
  EXPECT_DOUBLE_EQ(scaledSum, onceSum);
  for (int k = 1; k <= 2; ++k)
  {
    ExpectCentre(scaled, k, {once(k, 1), once(k, 2)});
    EXPECT_DOUBLE_EQ(scaledWeights[k - 1], 3 * onceWeights[k - 1]);
  }
}

// The refinement without pruning is Lloyd's algorithm: from iris rows 1, 51
// and 101 it ends at R's Lloyd centres, with unit weights (its distance sum
// that of R's clusters) and with whole-number weights (R on replicated
// rows); the weighted centres of R's clusters are R's centres
// (fixtures/kmeans_unpruned.R).
TEST(KMeansEngine, UnprunedRefinementAndWeightedCentresEqualRLloyd)
{
  NamedMatrices iris(std::string(KAVEX_FIXTURES) + "/kmeans_reference.txt");
  NamedMatrices lloyd(std::string(KAVEX_FIXTURES) + "/kmeans_unpruned.txt");
  const Matrix& data = iris.Get("iris");
  ASSERT_EQ(data.Nrows(), 150);
  ColumnVector unit(150), weighted(150);
  for (int i = 1; i <= 150; ++i)
  {
    unit(i) = 1;
    weighted(i) = 1 + (i - 1) % 3;
  }
  struct Case
  {
    const char* Name;
    const ColumnVector* Weights;
  } cases[] = {{"unit", &unit}, {"weighted", &weighted}};
  ProjectClass project;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.Name);
    Matrix centres(3, 4);
    for (int k = 1; k <= 3; ++k)
      for (int t = 1; t <= 4; ++t)
        centres(k, t) = data(k == 1 ? 1 : (k == 2 ? 51 : 101), t);
    const double total = RefineClusterCentersUnpruned(&project, data, *c.Weights, centres, 100);
    const Matrix& expected = lloyd.Get(std::string(c.Name) + "_centers");
    for (int k = 1; k <= 3; ++k)
      for (int t = 1; t <= 4; ++t)
        EXPECT_NEAR(centres(k, t), expected(k, t), 1e-12) << k << " " << t;
    if (c.Weights == &unit)
    {
      EXPECT_NEAR(total, lloyd.Get("unit_distance")(1, 1), 1e-10);
    }

    Matrix fromClusters;
    ComputeWeightedClusterCenters(4, 150, 3, data, lloyd.Get(std::string(c.Name) + "_cluster"),
                                  *c.Weights, 0, fromClusters);
    ASSERT_EQ(fromClusters.Nrows(), 3);
    for (int k = 1; k <= 3; ++k)
      for (int t = 1; t <= 4; ++t)
        EXPECT_NEAR(fromClusters(k, t), expected(k, t), 1e-12) << k << " " << t;
  }
  // A cluster without rows (or only rows of weight 0) keeps a zero centre.
  Matrix two = Rows(2, 2, {1, 2, 3, 4});
  ColumnVector clusters = Weights({1, 3}), weights = Weights({2, 0});
  Matrix centres;
  ComputeWeightedClusterCenters(2, 2, 3, two, clusters, weights, 0, centres);
  ExpectCentre(centres, 1, {1, 2});
  ExpectCentre(centres, 2, {0, 0});
  ExpectCentre(centres, 3, {0, 0});
}
