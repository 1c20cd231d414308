// Hartigan-Wong k-means: whole runs compared with R (see
// fixtures/kmeans_reference.NOTE.md) and the transfer stages traced by hand
// on small one-variable cases.
#include "foundation/KMeansTransfer.h"

#include "tests/foundation/NamedMatrices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <initializer_list>
#include <map>
#include <string>

using namespace NEWMAT;

namespace
{
// The named matrices of fixtures/kmeans_reference.txt.
class ReferenceFigures : public NamedMatrices
{
public:
  ReferenceFigures() : NamedMatrices(std::string(KAVEX_FIXTURES) + "/kmeans_reference.txt") {}
};

ColumnVector Vector(std::initializer_list<double> values)
{
  ColumnVector v((int)values.size());
  int i = 1;
  for (double value : values)
    v(i++) = value;
  return v;
}

// The full work state of the two transfer stages.
struct StageState
{
  Matrix data;         // M x N rows
  Matrix centres;      // K x N centres
  ColumnVector IC1;    // cluster of each row
  ColumnVector IC2;    // second-closest cluster of each row
  ColumnVector NC;     // cluster sizes
  ColumnVector AN1;    // NC/(NC-1)
  ColumnVector AN2;    // NC/(NC+1)
  ColumnVector NCP;    // step of the last update
  ColumnVector D;      // scaled distance to the own centre
  ColumnVector ITRAN;  // updated in the last quick-transfer stage
  ColumnVector LIVE;   // live-set bounds
  int INDX = 0;        // steps since the last transfer

  int M() const { return data.Nrows(); }
  int N() const { return data.Ncols(); }
  int K() const { return centres.Nrows(); }

  void Optimal() { KmnsOptimalTransfer(N(), M(), K(), data, centres, IC1, IC2, NC, AN1, AN2, NCP, D, ITRAN, LIVE, &INDX); }
  void Quick() { KmnsQuickTransfer(N(), M(), K(), data, centres, IC1, IC2, NC, AN1, AN2, NCP, D, ITRAN, &INDX); }
};

Matrix Column(std::initializer_list<double> values)
{
  return Matrix(Vector(values));
}

void ExpectVector(const ColumnVector& actual, std::initializer_list<double> expected, const char* what)
{
  ASSERT_EQ(actual.Nrows(), (int)expected.size()) << what;
  int i = 1;
  for (double value : expected)
  {
    EXPECT_NEAR(actual(i), value, 1e-12 * (1.0 + std::abs(value))) << what << "(" << i << ")";
    ++i;
  }
}

// Rows 0, 1, 9, 10 with the first three in cluster 1: the row at 9 belongs
// with the row at 10. Both clusters count as updated at step 4.
StageState MisplacedRowState()
{
  StageState s;
  s.data = Column({0, 1, 9, 10});
  s.centres = Column({10.0 / 3.0, 10});
  s.IC1 = Vector({1, 1, 1, 2});
  s.IC2 = Vector({2, 2, 2, 1});
  s.NC = Vector({3, 1});
  s.AN1 = Vector({1.5, 1e20});
  s.AN2 = Vector({0.75, 0.5});
  s.NCP = Vector({4, 4});
  s.D = Vector({0, 0, 0, 0});
  s.ITRAN = Vector({1, 1});
  s.LIVE = Vector({0, 0});
  return s;
}
} // namespace

// Whole runs from the same initial centres as R's kmeans with the
// Hartigan-Wong algorithm: assignments, sizes and centres agree.
TEST(KmnsCluster, MatchesReferenceRuns)
{
  ReferenceFigures figures;
  for (const char* name : {"iris_k2", "iris_k3", "iris_k5", "iris_k8", "iris_k6_one_pass", "arrests_k4", "arrests_k7"})
  {
    SCOPED_TRACE(name);
    std::string prefix(name);
    const Matrix& info = figures.Get(prefix + "_case");
    const Matrix& data = figures.Get(prefix.substr(0, prefix.find('_')));
    const Matrix& start = figures.Get(prefix + "_start");
    int K = (int)info(1, 1), iterations = (int)info(1, 2);
    int M = data.Nrows(), N = data.Ncols();

    Matrix centres(K, N);
    for (int l = 1; l <= K; ++l)
      centres.Row(l) = data.Row((int)start(1, l));
    ColumnVector IC1(M), NC(K);
    EXPECT_EQ(KmnsCluster(N, M, K, iterations, data, IC1, centres, NC), 0);

    const Matrix& cluster = figures.Get(prefix + "_cluster");
    const Matrix& size = figures.Get(prefix + "_size");
    const Matrix& expected = figures.Get(prefix + "_centers");
    for (int i = 1; i <= M; ++i)
      EXPECT_EQ(IC1(i), cluster(i, 1)) << "row " << i;
    for (int l = 1; l <= K; ++l)
    {
      EXPECT_EQ(NC(l), size(l, 1)) << "cluster " << l;
      for (int j = 1; j <= N; ++j)
        EXPECT_NEAR(centres(l, j), expected(l, j), 1e-9) << "centre " << l << "," << j;
    }
  }
}

// A centre that wins no row ends the run after the initial assignment and
// is reported: the clusters with rows hold their means, the empty one its
// initial centre.
TEST(KmnsCluster, EmptyInitialClusterIsReported)
{
  Matrix data(4, 2);
  data << 0 << 1 << 1 << 1 << 10 << 2 << 11 << 2;
  Matrix centres(3, 2);
  centres << 0 << 1 << 100 << 100 << 10 << 2;
  ColumnVector IC1(4), NC(3);
  EXPECT_EQ(KmnsCluster(2, 4, 3, 10, data, IC1, centres, NC), 2);

  ExpectVector(IC1, {1, 1, 3, 3}, "IC1");
  ExpectVector(NC, {2, 0, 2}, "NC");
  Matrix expected(3, 2);
  expected << 0.5 << 1 << 100 << 100 << 10.5 << 2;
  for (int l = 1; l <= 3; ++l)
    for (int j = 1; j <= 2; ++j)
      EXPECT_EQ(centres(l, j), expected(l, j)) << l << "," << j;
}

// Arrays smaller than the counts, or fewer than two clusters: nothing is
// touched.
TEST(KmnsCluster, UnsuitableArgumentsChangeNothing)
{
  Matrix data = Column({0, 1, 9, 10});
  ColumnVector IC1 = Vector({7, 7, 7, 7});
  ColumnVector NC = Vector({7, 7});
  Matrix centres = Column({0, 10});
  EXPECT_EQ(KmnsCluster(1, 4, 1, 10, data, IC1, centres, NC), -1);  // one cluster
  EXPECT_EQ(KmnsCluster(1, 5, 2, 10, data, IC1, centres, NC), -1);  // more rows than data
  EXPECT_EQ(KmnsCluster(1, 4, 3, 10, data, IC1, centres, NC), -1);  // more clusters than centres
  ExpectVector(IC1, {7, 7, 7, 7}, "IC1");
  ExpectVector(NC, {7, 7}, "NC");
  EXPECT_EQ(centres(1, 1), 0);
  EXPECT_EQ(centres(2, 1), 10);
}

// One optimal-transfer pass moves the row at 9 to the cluster at 10 and
// keeps the step bookkeeping: live bounds M + I lowered by M at the end,
// NCP the step of the move, ITRAN cleared, INDX the steps since the move.
// D of the moved row keeps its old value.
TEST(KmnsTransferStages, OptimalTransferMovesRowAndKeepsBookkeeping)
{
  StageState s = MisplacedRowState();
  s.NCP = Vector({-1, -1});
  s.Optimal();

  ExpectVector(s.IC1, {1, 1, 2, 2}, "IC1");
  ExpectVector(s.IC2, {2, 2, 1, 1}, "IC2");
  ExpectVector(s.NC, {2, 2}, "NC");
  EXPECT_NEAR(s.centres(1, 1), 0.5, 1e-12);
  EXPECT_NEAR(s.centres(2, 1), 9.5, 1e-12);
  ExpectVector(s.AN1, {2, 2}, "AN1");
  ExpectVector(s.AN2, {2.0 / 3.0, 2.0 / 3.0}, "AN2");
  ExpectVector(s.NCP, {3, 3}, "NCP");
  ExpectVector(s.LIVE, {3, 3}, "LIVE");
  ExpectVector(s.ITRAN, {0, 0}, "ITRAN");
  double c1 = 10.0 / 3.0;
  ExpectVector(s.D, {c1 * c1 * 1.5, (1 - c1) * (1 - c1) * 1.5, (9 - c1) * (9 - c1) * 1.5, 0.5}, "D");
  EXPECT_EQ(s.INDX, 1);
}

// A transfer that leaves a single row behind writes 1e20 into its AN1.
TEST(KmnsTransferStages, TransferLeavingOneRowUsesLargeFactor)
{
  for (bool quick : {false, true})
  {
    SCOPED_TRACE(quick ? "quick transfer" : "optimal transfer");
    StageState s;
    s.data = Column({0, 9, 10});
    s.centres = Column({4.5, 10});
    s.IC1 = Vector({1, 1, 2});
    s.IC2 = Vector({2, 2, 1});
    s.NC = Vector({2, 1});
    s.AN1 = Vector({2, 1e200});
    s.AN2 = Vector({2.0 / 3.0, 0.5});
    s.NCP = Vector({-1, -1});
    s.D = Vector({0, 0, 0});
    s.ITRAN = Vector({1, 1});
    s.LIVE = Vector({0, 0});
    if (quick)
    {
      s.NCP = Vector({3, 3});
      s.Quick();
    }
    else
      s.Optimal();
    ExpectVector(s.IC1, {1, 2, 2}, "IC1");
    ExpectVector(s.NC, {1, 2}, "NC");
    EXPECT_EQ(s.AN1(1), 1e20);
    EXPECT_NEAR(s.centres(1, 1), 0.0, 1e-12);
    EXPECT_NEAR(s.centres(2, 1), 9.5, 1e-12);
  }
}

// The quick-transfer stage moves the row at 9, marks both clusters in ITRAN
// with NCP = step + M, and ends after M steps without a move.
TEST(KmnsTransferStages, QuickTransferMovesRowAndMarksClusters)
{
  StageState s = MisplacedRowState();
  s.ITRAN = Vector({0, 0});
  s.INDX = 7;
  s.Quick();

  ExpectVector(s.IC1, {1, 1, 2, 2}, "IC1");
  ExpectVector(s.IC2, {2, 2, 1, 1}, "IC2");
  ExpectVector(s.NC, {2, 2}, "NC");
  EXPECT_NEAR(s.centres(1, 1), 0.5, 1e-12);
  EXPECT_NEAR(s.centres(2, 1), 9.5, 1e-12);
  ExpectVector(s.NCP, {7, 7}, "NCP");
  ExpectVector(s.ITRAN, {1, 1}, "ITRAN");
  ExpectVector(s.D, {0.5, 0.5, 0.5, 0.5}, "D");
  EXPECT_EQ(s.INDX, 0);
}

// A row alone in its cluster stays there in both stages even when another
// centre is far closer.
TEST(KmnsTransferStages, SingleRowIsNeverMoved)
{
  for (bool quick : {false, true})
  {
    SCOPED_TRACE(quick ? "quick transfer" : "optimal transfer");
    StageState s;
    s.data = Column({0, 10, 11});
    s.centres = Column({100, 10.5});
    s.IC1 = Vector({1, 2, 2});
    s.IC2 = Vector({2, 1, 1});
    s.NC = Vector({1, 2});
    s.AN1 = Vector({1e20, 2});
    s.AN2 = Vector({0.5, 2.0 / 3.0});
    s.NCP = Vector({quick ? 10.0 : -1.0, quick ? 10.0 : -1.0});
    s.D = Vector({0, 0, 0});
    s.ITRAN = Vector({1, 1});
    s.LIVE = Vector({0, 0});
    if (quick)
      s.Quick();
    else
      s.Optimal();
    ExpectVector(s.IC1, {1, 2, 2}, "IC1");
    ExpectVector(s.NC, {1, 2}, "NC");
    EXPECT_EQ(s.centres(1, 1), 100);
    EXPECT_EQ(s.centres(2, 1), 10.5);
  }
}

// The optimal-transfer stage returns as soon as INDX reaches M, before the
// end-of-pass reset of ITRAN and LIVE.
TEST(KmnsTransferStages, OptimalTransferReturnsWhenNothingMovedForMSteps)
{
  StageState s;
  s.data = Column({0, 10, 11});
  s.centres = Column({0, 10.5});
  s.IC1 = Vector({1, 2, 2});
  s.IC2 = Vector({2, 1, 1});
  s.NC = Vector({1, 2});
  s.AN1 = Vector({1e20, 2});
  s.AN2 = Vector({0.5, 2.0 / 3.0});
  s.NCP = Vector({0, 0});
  s.D = Vector({0, 7, 7});
  s.ITRAN = Vector({1, 0});
  s.LIVE = Vector({2, 2});
  s.INDX = 1;
  s.Optimal();

  EXPECT_EQ(s.INDX, 3);
  ExpectVector(s.ITRAN, {1, 0}, "ITRAN");
  ExpectVector(s.LIVE, {4, 2}, "LIVE");
  ExpectVector(s.D, {0, 7, 7}, "D");  // NCP 0: distances are not refreshed
  ExpectVector(s.IC1, {1, 2, 2}, "IC1");
}

// A cluster number outside 1..K would index past the per-cluster arrays: the
// stages leave such a state alone.
TEST(KmnsTransferStages, OutOfRangeClusterNumbersChangeNothing)
{
  for (bool quick : {false, true})
  {
    StageState s = MisplacedRowState();
    s.IC2(2) = 3;
    s.INDX = 5;
    if (quick)
      s.Quick();
    else
      s.Optimal();
    EXPECT_EQ(s.INDX, 5) << quick;
    ExpectVector(s.IC1, {1, 1, 1, 2}, "IC1");
  }
}
