// Hartigan-Wong k-means: the whole run and its two transfer stages.
#include "foundation/KMeansTransfer.h"

#include <vector>

using NEWMAT::ColumnVector;
using NEWMAT::Matrix;

namespace
{
// AN1 of a cluster of one row, set up by KmnsCluster.
const double SingleRowFactorAtStart = 1e200;
// AN1 of a cluster left with one row by a transfer.
const double SingleRowFactorAfterTransfer = 1e20;

// Raw views of the arrays one stage works on, indexed 1-based through the
// accessors so the code reads like the algorithm.
struct TransferState
{
  int N;              // variables
  int M;              // rows
  const double* a;    // data storage, row-major
  int aStride;        // columns of the data matrix
  double* c;          // centre storage, row-major
  int cStride;        // columns of the centre matrix
  double* ic1;        // cluster of each row
  double* ic2;        // second-closest cluster of each row
  double* nc;         // rows per cluster
  double* an1;        // NC/(NC-1) per cluster
  double* an2;        // NC/(NC+1) per cluster
  double* ncp;        // step of the last update per cluster
  double* d;          // scaled distance of each row to its own centre

  const double* Row(int i) const { return a + (i - 1) * aStride; }
  double* Centre(int l) const { return c + (l - 1) * cStride; }

  // Squared Euclidean distance of row i to centre l.
  double Distance(int i, int l) const
  {
    const double* x = Row(i);
    const double* y = Centre(l);
    double sum = 0.0;
    for (int j = 0; j < N; ++j)
    {
      double diff = x[j] - y[j];
      sum += diff * diff;
    }
    return sum;
  }

  // True when the squared distance of row i to centre l is below `bound`;
  // stops summing once the partial sum reaches the bound.
  bool DistanceBelow(int i, int l, double bound, double* distance) const
  {
    const double* x = Row(i);
    const double* y = Centre(l);
    double sum = 0.0;
    for (int j = 0; j < N; ++j)
    {
      double diff = x[j] - y[j];
      sum += diff * diff;
      if (sum >= bound)
        return false;
    }
    *distance = sum;
    return true;
  }

  // Moves row i from cluster l1 to cluster l2, updating both centres, the
  // sizes, AN1, AN2, IC1 and IC2.
  void Transfer(int i, int l1, int l2)
  {
    double al1 = nc[l1 - 1];
    double alw = al1 - 1.0;
    double al2 = nc[l2 - 1];
    double alt = al2 + 1.0;
    const double* x = Row(i);
    double* c1 = Centre(l1);
    double* c2 = Centre(l2);
    for (int j = 0; j < N; ++j)
    {
      c1[j] = (c1[j] * al1 - x[j]) / alw;
      c2[j] = (c2[j] * al2 + x[j]) / alt;
    }
    nc[l1 - 1] -= 1.0;
    nc[l2 - 1] += 1.0;
    an2[l1 - 1] = alw / al1;
    an1[l1 - 1] = alw > 1.0 ? alw / (alw - 1.0) : SingleRowFactorAfterTransfer;
    an1[l2 - 1] = alt / al2;
    an2[l2 - 1] = alt / (alt + 1.0);
    ic1[i - 1] = l2;
    ic2[i - 1] = l1;
  }
};

bool HasLength(const ColumnVector& v, int length)
{
  return v.Nrows() >= length;
}

// True when every cluster number of the first m entries lies in 1..k.
bool ClustersInRange(const ColumnVector& clusters, int m, int k)
{
  const double* p = clusters.Store();
  for (int i = 0; i < m; ++i)
    if (!(p[i] >= 1.0 && p[i] <= k))
      return false;
  return true;
}

// The largest cluster number among the first m entries of both vectors (0
// when a vector is shorter than m).
int LargestCluster(const ColumnVector& first, const ColumnVector& second, int m)
{
  if (m < 1 || !HasLength(first, m) || !HasLength(second, m))
    return 0;
  double largest = 0.0;
  for (int i = 0; i < m; ++i)
  {
    if (first.Store()[i] > largest)
      largest = first.Store()[i];
    if (second.Store()[i] > largest)
      largest = second.Store()[i];
  }
  return largest <= 1e9 ? (int)largest : 0;
}

// Shape checks shared by the two stages.
bool StageArraysFit(int N, int M, int K, const Matrix& data, const Matrix& centres,
                    const ColumnVector& IC1, const ColumnVector& IC2, const ColumnVector& NC,
                    const ColumnVector& AN1, const ColumnVector& AN2, const ColumnVector& NCP,
                    const ColumnVector& D, const ColumnVector& ITRAN)
{
  if (N < 1 || M < 1 || K < 1)
    return false;
  if (data.Nrows() < M || data.Ncols() < N || centres.Nrows() < K || centres.Ncols() < N)
    return false;
  if (!HasLength(IC1, M) || !HasLength(IC2, M) || !HasLength(D, M))
    return false;
  if (!HasLength(NC, K) || !HasLength(AN1, K) || !HasLength(AN2, K) || !HasLength(NCP, K) ||
      !HasLength(ITRAN, K))
    return false;
  return ClustersInRange(IC1, M, K) && ClustersInRange(IC2, M, K);
}

TransferState MakeState(int N, int M, const Matrix& data, Matrix& centres, ColumnVector& IC1,
                        ColumnVector& IC2, ColumnVector& NC, ColumnVector& AN1, ColumnVector& AN2,
                        ColumnVector& NCP, ColumnVector& D)
{
  TransferState s;
  s.N = N;
  s.M = M;
  s.a = data.Store();
  s.aStride = data.Ncols();
  s.c = centres.Store();
  s.cStride = centres.Ncols();
  s.ic1 = IC1.Store();
  s.ic2 = IC2.Store();
  s.nc = NC.Store();
  s.an1 = AN1.Store();
  s.an2 = AN2.Store();
  s.ncp = NCP.Store();
  s.d = D.Store();
  return s;
}
} // namespace

void KmnsOptimalTransfer(int N, int M, int K, const Matrix& data, Matrix& centres,
                         ColumnVector& IC1, ColumnVector& IC2, ColumnVector& NC,
                         ColumnVector& AN1, ColumnVector& AN2, ColumnVector& NCP,
                         ColumnVector& D, ColumnVector& ITRAN, ColumnVector& LIVE, int* INDX)
{
  if (!StageArraysFit(N, M, K, data, centres, IC1, IC2, NC, AN1, AN2, NCP, D, ITRAN) ||
      !HasLength(LIVE, K) || INDX == nullptr)
    return;
  TransferState s = MakeState(N, M, data, centres, IC1, IC2, NC, AN1, AN2, NCP, D);
  double* itran = ITRAN.Store();
  double* live = LIVE.Store();

  // A cluster updated in the last quick-transfer stage belongs to the live
  // set for the whole of this stage.
  for (int l = 0; l < K; ++l)
    if (itran[l] == 1.0)
      live[l] = M + 1;

  for (int i = 1; i <= M; ++i)
  {
    ++*INDX;
    int l1 = (int)s.ic1[i - 1];
    // A row alone in its cluster is never moved.
    if (s.nc[l1 - 1] != 1.0)
    {
      // The own cluster changed in this stage: refresh the row's distance.
      if (s.ncp[l1 - 1] != 0.0)
        s.d[i - 1] = s.Distance(i, l1) * s.an1[l1 - 1];

      int ll = (int)s.ic2[i - 1];
      int l2 = ll;
      double r2 = s.Distance(i, l2) * s.an2[l2 - 1];
      for (int l = 1; l <= K; ++l)
      {
        // Once row i has passed the live bound of its own cluster only live
        // clusters can take it; otherwise every cluster is a candidate.
        if ((i >= live[l1 - 1] && i >= live[l - 1]) || l == l1 || l == ll)
          continue;
        double dc;
        if (s.DistanceBelow(i, l, r2 / s.an2[l - 1], &dc))
        {
          r2 = dc * s.an2[l - 1];
          l2 = l;
        }
      }

      if (r2 >= s.d[i - 1])
      {
        // No transfer: L2 is the new second-closest cluster.
        s.ic2[i - 1] = l2;
      }
      else
      {
        *INDX = 0;
        live[l1 - 1] = M + i;
        live[l2 - 1] = M + i;
        s.ncp[l1 - 1] = i;
        s.ncp[l2 - 1] = i;
        s.Transfer(i, l1, l2);
      }
    }
    if (*INDX == M)
      return;
  }

  // Entering the quick-transfer stage nothing is marked as updated there,
  // and the live bounds count from the start of the next pass.
  for (int l = 0; l < K; ++l)
  {
    itran[l] = 0.0;
    live[l] -= M;
  }
}

void KmnsQuickTransfer(int N, int M, int K, const Matrix& data, Matrix& centres,
                       ColumnVector& IC1, ColumnVector& IC2, ColumnVector& NC, ColumnVector& AN1,
                       ColumnVector& AN2, ColumnVector& NCP, ColumnVector& D,
                       ColumnVector& ITRAN, int* INDX)
{
  // K is not used: the cluster numbers in IC1 and IC2 are what index the
  // per-cluster arrays, so the checks take the largest of them.
  int clusters = LargestCluster(IC1, IC2, M);
  if (!StageArraysFit(N, M, clusters, data, centres, IC1, IC2, NC, AN1, AN2, NCP, D, ITRAN) ||
      INDX == nullptr)
    return;
  TransferState s = MakeState(N, M, data, centres, IC1, IC2, NC, AN1, AN2, NCP, D);
  double* itran = ITRAN.Store();

  int icoun = 0;  // steps since the last transfer
  int istep = 0;  // steps of this stage
  for (;;)
  {
    for (int i = 1; i <= M; ++i)
    {
      ++icoun;
      ++istep;
      int l1 = (int)s.ic1[i - 1];
      int l2 = (int)s.ic2[i - 1];
      if (s.nc[l1 - 1] != 1.0)
      {
        // The own cluster changed within the last M steps: refresh the
        // distance (also when that was exactly M steps ago).
        if (istep <= s.ncp[l1 - 1])
          s.d[i - 1] = s.Distance(i, l1) * s.an1[l1 - 1];
        // Neither cluster changed within the last M steps: no transfer.
        double dd;
        if ((istep < s.ncp[l1 - 1] || istep < s.ncp[l2 - 1]) &&
            s.DistanceBelow(i, l2, s.d[i - 1] / s.an2[l2 - 1], &dd))
        {
          icoun = 0;
          *INDX = 0;
          itran[l1 - 1] = 1.0;
          itran[l2 - 1] = 1.0;
          s.ncp[l1 - 1] = istep + M;
          s.ncp[l2 - 1] = istep + M;
          s.Transfer(i, l1, l2);
        }
      }
      if (icoun == M)
        return;
    }
  }
}

int KmnsCluster(int N, int M, int K, int iterations, const Matrix& data, ColumnVector& IC1,
                Matrix& centres, ColumnVector& NC)
{
  if (N < 1 || M < 1 || K < 2 || data.Nrows() < M || data.Ncols() < N ||
      centres.Nrows() < K || centres.Ncols() < N || !HasLength(IC1, M) || !HasLength(NC, K))
    return -1;
  // The initial centres are kept for a cluster that wins no row.
  const Matrix initial = centres;

  ColumnVector IC2(M), D(M), AN1(K), AN2(K), ITRAN(K), LIVE(K), NCP(K);
  IC2 = 0.0;
  D = 0.0;
  LIVE = 0.0;
  TransferState s = MakeState(N, M, data, centres, IC1, IC2, NC, AN1, AN2, NCP, D);

  // Closest and second-closest initial centre of every row.
  for (int i = 1; i <= M; ++i)
  {
    double dt[2] = {s.Distance(i, 1), s.Distance(i, 2)};
    s.ic1[i - 1] = 1;
    s.ic2[i - 1] = 2;
    if (dt[0] > dt[1])
    {
      s.ic1[i - 1] = 2;
      s.ic2[i - 1] = 1;
      double swap = dt[0];
      dt[0] = dt[1];
      dt[1] = swap;
    }
    for (int l = 3; l <= K; ++l)
    {
      double db;
      if (!s.DistanceBelow(i, l, dt[1], &db))
        continue;
      if (db < dt[0])
      {
        dt[1] = dt[0];
        s.ic2[i - 1] = s.ic1[i - 1];
        dt[0] = db;
        s.ic1[i - 1] = l;
      }
      else
      {
        dt[1] = db;
        s.ic2[i - 1] = l;
      }
    }
  }

  // Centres become the means of their rows.
  for (int l = 1; l <= K; ++l)
  {
    s.nc[l - 1] = 0.0;
    double* c = s.Centre(l);
    for (int j = 0; j < N; ++j)
      c[j] = 0.0;
  }
  for (int i = 1; i <= M; ++i)
  {
    int l = (int)s.ic1[i - 1];
    s.nc[l - 1] += 1.0;
    const double* x = s.Row(i);
    double* c = s.Centre(l);
    for (int j = 0; j < N; ++j)
      c[j] += x[j];
  }
  // A cluster without rows cannot be iterated: every centre with rows
  // becomes its mean, an empty one keeps its initial centre, and the caller
  // learns the first empty cluster.
  int empty = 0;
  for (int l = K; l >= 1; --l)
    if (s.nc[l - 1] == 0.0)
      empty = l;
  if (empty > 0)
  {
    for (int l = 1; l <= K; ++l)
    {
      double* c = s.Centre(l);
      for (int j = 0; j < N; ++j)
        c[j] = s.nc[l - 1] > 0.0 ? c[j] / s.nc[l - 1] : initial(l, j + 1);
    }
    return empty;
  }
  double* itran = ITRAN.Store();
  for (int l = 1; l <= K; ++l)
  {
    double aa = s.nc[l - 1];
    double* c = s.Centre(l);
    for (int j = 0; j < N; ++j)
      c[j] /= aa;
    s.an2[l - 1] = aa / (aa + 1.0);
    s.an1[l - 1] = aa > 1.0 ? aa / (aa - 1.0) : SingleRowFactorAtStart;
    itran[l - 1] = 1.0;
    s.ncp[l - 1] = -1.0;
  }

  int indx = 0;
  for (int pass = 0; pass < iterations; ++pass)
  {
    KmnsOptimalTransfer(N, M, K, data, centres, IC1, IC2, NC, AN1, AN2, NCP, D, ITRAN, LIVE,
                        &indx);
    if (indx == M)
      break;
    KmnsQuickTransfer(N, M, K, data, centres, IC1, IC2, NC, AN1, AN2, NCP, D, ITRAN, &indx);
    if (K == 2)
      break;
    NCP = 0.0;
  }

  // Final centres: the means of the rows of each cluster.
  for (int l = 1; l <= K; ++l)
  {
    double* c = s.Centre(l);
    for (int j = 0; j < N; ++j)
      c[j] = 0.0;
  }
  for (int i = 1; i <= M; ++i)
  {
    const double* x = s.Row(i);
    double* c = s.Centre((int)s.ic1[i - 1]);
    for (int j = 0; j < N; ++j)
      c[j] += x[j];
  }
  for (int l = 1; l <= K; ++l)
  {
    if (s.nc[l - 1] <= 0.0)
      continue; // transfers never empty a cluster; kept as a guard
    double* c = s.Centre(l);
    for (int j = 0; j < N; ++j)
      c[j] /= s.nc[l - 1];
  }
  return 0;
}

void ComputeWeightedClusterCenters(int N, int M, int K, const NEWMAT::Matrix& data,
                                   const NEWMAT::ColumnVector& clusters,
                                   const NEWMAT::ColumnVector& weights, int,
                                   NEWMAT::Matrix& centres)
{
  centres.ReSize(K, N);
  centres = 0.0;
  std::vector<double> sums(K > 0 ? K : 1, 0.0);
  for (int i = 1; i <= M; i++)
  {
    const int k = static_cast<int>(clusters(i));
    if (k < 1 || k > K)
      continue;
    const double w = weights(i);
    for (int t = 1; t <= N; t++)
      centres(k, t) += w * data(i, t);
    sums[k - 1] += w;
  }
  for (int k = 1; k <= K; k++)
    if (sums[k - 1] > 0)
      for (int t = 1; t <= N; t++)
        centres(k, t) /= sums[k - 1];
}
