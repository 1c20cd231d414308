// The K-Means model's clustering engine: farthest-point initial centres and
// weighted nearest-centre refinement over data that may hold missing values.
//
// Closeness is the root-mean-square difference over the terms a row has.
// The refinement keeps each row's distance to its own centre and skips a
// candidate centre whose half distance to the row's centre is not below it,
// so a pass measures few distances once the centres settle; only centres
// that gained or lost rows are recomputed. Nothing here keeps state, so
// category jobs on worker threads may run these members at the same time.
#include "project/ProjectClass.h"

#include "models/stat/cluster/KMeansModel.h"

#include "platform/MessagePump.h"

#include <newmat/newmat.h>

#include <cmath>
#include <vector>

using NEWMAT::ColumnVector;
using NEWMAT::Matrix;
using NEWMAT::RowVector;

namespace
{
// Sum of the squared differences over the terms of `row` that are present,
// with their count.
double PresentSquaredDifference(const double* row, const double* centre, int terms, double missing,
                                int* present)
{
  double sum = 0.0;
  int count = 0;
  for (int t = 0; t < terms; ++t)
  {
    if (row[t] == missing)
      continue;
    double diff = row[t] - centre[t];
    sum += diff * diff;
    ++count;
  }
  *present = count;
  return sum;
}

// Weighted sums of the present values of the rows of the selected clusters.
// cluster[i] is the 0-based cluster of row i; only clusters whose `selected`
// flag is set (every cluster when `selected` is null) are zeroed and
// recomputed. A term whose weight sum is not above 0 becomes 0.
void RecomputeCentres(const Matrix& data, const ColumnVector& weights, const std::vector<int>& cluster,
                      const std::vector<char>* selected, double missing, Matrix& centres)
{
  int rows = data.Nrows();
  int terms = data.Ncols();
  int clusters = centres.Nrows();
  std::vector<double> weightSums((size_t)clusters * terms, 0.0);
  const double* a = data.Store();
  const double* w = weights.Store();
  double* c = centres.Store();

  for (int k = 0; k < clusters; ++k)
    if (selected == nullptr || (*selected)[k])
      for (int t = 0; t < terms; ++t)
        c[k * terms + t] = 0.0;
  for (int i = 0; i < rows; ++i)
  {
    int k = cluster[i];
    if (selected != nullptr && !(*selected)[k])
      continue;
    const double* x = a + (size_t)i * terms;
    double* centre = c + (size_t)k * terms;
    double* sums = weightSums.data() + (size_t)k * terms;
    for (int t = 0; t < terms; ++t)
    {
      if (x[t] == missing)
        continue;
      centre[t] += w[i] * x[t];
      sums[t] += w[i];
    }
  }
  for (int k = 0; k < clusters; ++k)
  {
    if (selected != nullptr && !(*selected)[k])
      continue;
    for (int t = 0; t < terms; ++t)
    {
      double sum = weightSums[(size_t)k * terms + t];
      double& value = c[k * terms + t];
      value = sum > 0.0 ? value / sum : 0.0;
    }
  }
}
} // namespace

double ProjectClass::RowCenterDistance(const Matrix& data, const Matrix& centres, int row,
                                       int centre) const
{
  int terms = data.Ncols() < centres.Ncols() ? data.Ncols() : centres.Ncols();
  int present;
  double sum = PresentSquaredDifference(data.Store() + (size_t)(row - 1) * data.Ncols(),
                                        centres.Store() + (size_t)(centre - 1) * centres.Ncols(),
                                        terms, MissingValueCode, &present);
  // A row without any term carries no information: it is at no distance
  // from any centre (the data set-up never passes one).
  return present > 0 ? std::sqrt(sum / present) : 0.0;
}

double ProjectClass::TermRowDistance(const RowVector& termRow, const Matrix& centres,
                                     int centre) const
{
  int terms = termRow.Ncols() < centres.Ncols() ? termRow.Ncols() : centres.Ncols();
  int present;
  double sum = PresentSquaredDifference(termRow.Store(),
                                        centres.Store() + (size_t)(centre - 1) * centres.Ncols(),
                                        terms, MissingValueCode, &present);
  return present > 0 ? std::sqrt(sum / present) : MissingValueCode;
}

int ProjectClass::CenterDistanceMatrix(const Matrix& centres, Matrix& distances, int count) const
{
  if (count < 0)
    count = centres.Nrows();
  if (count > centres.Nrows() || distances.Nrows() < count || distances.Ncols() < count)
    return 1;
  for (int i = 1; i <= count; ++i)
  {
    distances(i, i) = 0.0;
    for (int j = i + 1; j <= count; ++j)
    {
      double d = RowCenterDistance(centres, centres, i, j);
      distances(i, j) = d;
      distances(j, i) = d;
    }
  }
  return 0;
}

double ProjectClass::ChooseInitialCenters(int clusters, const Matrix& data, const ColumnVector& weights,
                                          Matrix& centres, double** centreWeights)
{
  int rows = data.Nrows();
  int terms = data.Ncols();
  if (clusters < 0)
    clusters = 0;
  centres.ReSize(clusters, terms);
  centres = 0.0;
  delete[] *centreWeights;
  *centreWeights = new double[clusters > 0 ? clusters : 1]();
  if (clusters == 0 || rows == 0)
    return 0.0;

  // Centre 1: the weighted mean of each term over the rows that have it.
  std::vector<int> single(rows, 0);
  RecomputeCentres(data, weights, single, nullptr, MissingValueCode, centres);
  std::vector<double> distance(rows);
  std::vector<int> cluster(rows, 1);
  for (int i = 1; i <= rows; ++i)
    distance[i - 1] = RowCenterDistance(data, centres, i, 1);

  // Each further centre is the row farthest from its nearest centre so far.
  std::vector<double> toNew(clusters + 1);
  for (int c = 2; c <= clusters; ++c)
  {
    int farthest = 1;
    for (int i = 2; i <= rows; ++i)
      if (distance[i - 1] > distance[farthest - 1])
        farthest = i;
    for (int t = 1; t <= terms; ++t)
    {
      double value = data(farthest, t);
      centres(c, t) = value == MissingValueCode ? centres(1, t) : value;
    }
    if (c == clusters)
      break; // the distances to the last centre are not measured

    // Only distances from the existing centres to the new one are needed.
    for (int k = 1; k < c; ++k)
      toNew[k] = RowCenterDistance(centres, centres, k, c);
    for (int i = 1; i <= rows; ++i)
    {
      if (0.5 * toNew[cluster[i - 1]] >= distance[i - 1])
        continue;
      double d = RowCenterDistance(data, centres, i, c);
      if (d < distance[i - 1])
      {
        distance[i - 1] = d;
        cluster[i - 1] = c;
      }
    }
  }

  double total = 0.0;
  for (double d : distance)
    total += d;
  return total;
}

double ProjectClass::RefineClusterCenters(const Matrix& data, const ColumnVector& weights,
                                          Matrix& centres, double* centreWeights, int iterations)
{
  int rows = data.Nrows();
  int clusters = centres.Nrows();
  if (clusters == 0)
    return 0.0;

  // Nearest centre of every row (the lowest number on ties), 0-based.
  std::vector<int> cluster(rows, 0);
  std::vector<double> distance(rows, 0.0);
  for (int i = 1; i <= rows; ++i)
  {
    double best = RowCenterDistance(data, centres, i, 1);
    int nearest = 0;
    for (int k = 2; k <= clusters; ++k)
    {
      double d = RowCenterDistance(data, centres, i, k);
      if (d < best)
      {
        best = d;
        nearest = k - 1;
      }
    }
    cluster[i - 1] = nearest;
    distance[i - 1] = best;
  }
  RecomputeCentres(data, weights, cluster, nullptr, MissingValueCode, centres);
  // The centres just moved to the means: a distance recorded to the old
  // centre would let a row leave for a centre that is farther than its own.
  for (int i = 1; i <= rows; ++i)
    distance[i - 1] = RowCenterDistance(data, centres, i, cluster[i - 1] + 1);

  std::vector<char> complete(rows, 1);
  for (int i = 0; i < rows; ++i)
    for (int t = 0; t < data.Ncols(); ++t)
      if (data.Store()[(size_t)i * data.Ncols() + t] == MissingValueCode)
        complete[i] = 0;

  Matrix between(clusters, clusters);
  std::vector<char> changed(clusters);
  for (int pass = 1; pass <= iterations; ++pass)
  {
    CenterDistanceMatrix(centres, between, -1);
    PumpUiMessages();

    // Move rows to their nearest centre. A centre is skipped when half its
    // distance to the row's current centre is not below the row's distance
    // (it cannot be nearer, by the triangle inequality); the test follows
    // the row when it moves within the pass, so the pass assigns every row
    // to its nearest centre exactly as a full search would. A row without
    // some term is measured on fewer terms than the centres are apart, where
    // the inequality does not hold: it is measured against every centre.
    int changes = 0;
    changed.assign(clusters, 0);
    for (int i = 1; i <= rows; ++i)
    {
      int start = cluster[i - 1];
      for (int k = 0; k < clusters; ++k)
      {
        int current = cluster[i - 1];
        if (k == current || (complete[i - 1] && 0.5 * between(current + 1, k + 1) >= distance[i - 1]))
          continue;
        double d = RowCenterDistance(data, centres, i, k + 1);
        if (d < distance[i - 1])
        {
          distance[i - 1] = d;
          cluster[i - 1] = k;
          ++changes;
          changed[start] = 1;
          changed[k] = 1;
        }
      }
    }
    PumpUiMessages();
    // The first pass may find the initial assignment stable but cannot stop:
    // its centres were just moved to the means.
    if (pass > 1 && changes == 0)
      break;

    RecomputeCentres(data, weights, cluster, &changed, MissingValueCode, centres);
    PumpUiMessages();
    for (int i = 1; i <= rows; ++i)
      if (changed[cluster[i - 1]])
        distance[i - 1] = RowCenterDistance(data, centres, i, cluster[i - 1] + 1);
    PumpUiMessages();
  }

  if (centreWeights != nullptr)
  {
    for (int k = 0; k < clusters; ++k)
      centreWeights[k] = 0.0;
    const double* w = weights.Store();
    for (int i = 0; i < rows; ++i)
      centreWeights[cluster[i]] += w[i];
  }
  double total = 0.0;
  for (double d : distance)
    total += d;
  return total;
}

double RefineClusterCentersUnpruned(ProjectClass* project, const Matrix& data,
                                    const ColumnVector& weights, Matrix& centres, int iterations)
{
  const int rows = data.Nrows();
  const int clusters = centres.Nrows();
  if (clusters == 0)
    return 0.0;
  std::vector<int> cluster(rows, -1);  // no row has a centre before the first pass
  double total = 0.0;
  for (int pass = 1; pass <= iterations; ++pass)
  {
    int changes = 0;
    total = 0.0;
    for (int i = 1; i <= rows; ++i)
    {
      double best = project->RowCenterDistance(data, centres, i, 1);
      int nearest = 0;
      for (int k = 2; k <= clusters; ++k)
      {
        const double d = project->RowCenterDistance(data, centres, i, k);
        if (d < best || (d == best && cluster[i - 1] == k - 1))
        {
          best = d;
          nearest = k - 1;
        }
      }
      if (nearest != cluster[i - 1])
        ++changes;
      cluster[i - 1] = nearest;
      total += best;
    }
    if (pass > 1 && changes == 0)
      break;
    PumpUiMessages();
    RecomputeCentres(data, weights, cluster, nullptr, project->MissingValueCode, centres);
    PumpUiMessages();
  }
  return total;
}
