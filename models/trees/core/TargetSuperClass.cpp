// The target super-class of a categorical split: the target categories are
// points (their weight in each predictor category) clustered into two groups
// by the transfer stages of the Hartigan-Wong k-means.
#include <newmat/newmat.h>

#include <vector>

#include "foundation/KMeansTransfer.h"
#include "models/trees/core/SplitSearch.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/ValueTable.h"

namespace
{

// Rows of the first points tried when looking for the starting centres.
const int MinLeadingPoints = 10;
// Points closer than this coincide.
const double CoincidentDistance = 1e-10;
// AN1 of a cluster of one point.
const double SinglePointFactor = 1e20;

// Squared Euclidean distance; no root is taken, so every limit it is compared with applies to the
// square.
double SquaredDistance(const double* a, const double* b, int dims)
{
  double d = 0.0;
  for (int j = 0; j < dims; j++)
    d += (a[j] - b[j]) * (a[j] - b[j]);
  return d;
}

} // namespace

// Sets both indices to -1 and returns false when no two points differ. The limit of 1e-10 is on
// the squared distance, so two points must lie at least 0.00001 apart.
bool FindFarthestPair(const double* points, int count, int dims, int* first, int* second)
{
  double best = 0.0;
  *first = *second = -1;
  for (int a = 0; a < count; a++)
  {
    // Once ten points have been compared with all later ones, the scan ends as soon as a distinct
    // pair is known. With 50 points that is 445 pairs instead of 1225, and the pair is the
    // farthest among those tried.
    if (best > CoincidentDistance && a >= MinLeadingPoints)
      break;
    for (int b = a + 1; b < count; b++)
    {
      double d = SquaredDistance(points + (size_t)a * dims, points + (size_t)b * dims, dims);
      if (d > best)
      {
        best = d;
        *first = a;
        *second = b;
      }
    }
  }
  return best >= CoincidentDistance && *first >= 0;
}

bool FindTargetSuperClass(TreeClass* tree, ValueCategoryTable* table, BitSet* S)
{
  const int classes = table->ClassCount;
  S->Resize(classes);
  S->ClearAll();
  std::vector<int> keptClasses, keptColumns;
  // A category is kept only if a single value category holds a weight of 1 or more for it; 0.5 in
  // each of several does not count.
  for (int k = 0; k < classes; k++)
    for (int i = 0; i < table->OrderCount; i++)
      if (table->Entries[table->Order[i]].ClassWeights[k] >= 1.0)
      {
        keptClasses.push_back(k);
        break;
      }
  const int l = (int)keptClasses.size();
  if (l <= 1)
    return true;
  // Two categories leave only one division, so the second alone forms the super-class.
  if (l == 2)
  {
    S->SetBitGrowing(keptClasses[1], 0);
    return true;
  }
  for (int i = 0; i < table->OrderCount; i++)
  {
    const ValueTableEntry& e = table->Entries[table->Order[i]];
    for (int k : keptClasses)
      if (e.ClassWeights[k] >= 1.0)
      {
        keptColumns.push_back(table->Order[i]);
        break;
      }
  }
  const int N = (int)keptColumns.size();
  const int M = l;
  const int K = 2;
  std::vector<double> points((size_t)M * N);
  for (int r = 0; r < M; r++)
    for (int j = 0; j < N; j++)
      points[(size_t)r * N + j] = table->Entries[keptColumns[j]].ClassWeights[keptClasses[r]];
  int a, b;
  // Coinciding points offer no two starting centres; S is left empty.
  if (!FindFarthestPair(points.data(), M, N, &a, &b))
    return false;

  NEWMAT::Matrix data(M, N), centres(K, N);
  for (int r = 0; r < M; r++)
    for (int j = 0; j < N; j++)
      data(r + 1, j + 1) = points[(size_t)r * N + j];
  for (int j = 0; j < N; j++)
  {
    centres(1, j + 1) = points[(size_t)a * N + j];
    centres(2, j + 1) = points[(size_t)b * N + j];
  }
  NEWMAT::ColumnVector IC1(M), IC2(M), NC(K), AN1(K), AN2(K), NCP(K), D(M), ITRAN(K), LIVE(K);
  IC2 = 0.0;
  D = 0.0;
  LIVE = 0.0;
  NC = 0.0;
  for (int r = 1; r <= M; r++)
  {
    const double* p = &points[(size_t)(r - 1) * N];
    double d1 = SquaredDistance(p, &points[(size_t)a * N], N);
    double d2 = SquaredDistance(p, &points[(size_t)b * N], N);
    // A tie goes to cluster 1, and 3 - cluster names the other one as second closest.
    int cluster = d2 < d1 ? 2 : 1;
    IC1(r) = cluster;
    IC2(r) = 3 - cluster;
    NC(cluster) += 1.0;
  }
  for (int c = 1; c <= K; c++)
  {
    if (NC(c) == 0.0)
      return false;
    for (int j = 1; j <= N; j++)
      centres(c, j) = 0.0;
  }
  for (int r = 1; r <= M; r++)
    for (int j = 1; j <= N; j++)
      centres((int)IC1(r), j) += data(r, j);
  for (int c = 1; c <= K; c++)
  {
    double n = NC(c);
    for (int j = 1; j <= N; j++)
      centres(c, j) /= n;
    AN2(c) = n / (n + 1.0);
    // Factors on the squared distance when a point joins (AN2) or leaves (AN1) a cluster: with n =
    // 4 they are 0.8 and 1.333. The huge value for n = 1 replaces a division by zero.
    AN1(c) = n > 1.0 ? n / (n - 1.0) : SinglePointFactor;
    ITRAN(c) = 1.0;
    NCP(c) = -1.0;
  }
  int indx = 0;
  KmnsOptimalTransfer(N, M, K, data, centres, IC1, IC2, NC, AN1, AN2, NCP, D, ITRAN, LIVE, &indx);
  // indx equal to M means that no point moved in the last M steps, so the quick stage has nothing
  // to add.
  if (indx != M)
    KmnsQuickTransfer(N, M, K, data, centres, IC1, IC2, NC, AN1, AN2, NCP, D, ITRAN, &indx);
  // Matrix row r stands for keptClasses[r - 1], since NEWMAT counts from 1.
  for (int r = 1; r <= M; r++)
    if ((int)IC1(r) == 2)
      S->SetBitGrowing(keptClasses[r - 1], 0);
  return true;
}
