// Repeated weighted boosting search: generations of boosting iterations.
#include "foundation/RWBS.h"

#include <cmath>

#include "foundation/HeapSort.h"

namespace
{

// Index records ordered by their point's value, then by index, so that
// equal values keep one fixed order.
int CompareValueAscending(const void* a, const void* b, void* context, void*)
{
  // The sort moves plain indices; the records they point to arrive through context.
  const RWBS::PointRecord* records = static_cast<const RWBS::PointRecord*>(context);
  const int ia = *static_cast<const int*>(a);
  const int ib = *static_cast<const int*>(b);
  const double va = records[ia].value, vb = records[ib].value;
  if (va < vb)
    return -1;
  if (va > vb)
    return 1;
  return ia < ib ? -1 : (ia > ib ? 1 : 0);
}

} // namespace

// The fixed seed gives each new object the same sequence of draws. Minimize does not reseed, so a
// second call on one object continues the sequence.
RWBS::RWBS() : generator(43) {}

// Runs one generation over records, which must hold populationSize + 2 entries: the population,
// then the centroid and its mirror. Records before firstNew keep their point and value from the
// previous generation. Fills bestIndices with eliteCount indices, best first, and returns the
// lowest value.
double RWBS::BoostingGeneration(void* userData, int generation, int n, const double* low,
                                const double* high, double target, PointRecord* records,
                                int firstNew, int* bestIndices)
{
  const int count = populationSize;
  PointRecord& centroid = records[count];
  PointRecord& mirror = records[count + 1];

  // Fresh points for all but the survivors.
  for (int p = 0; p < count; ++p)
  {
    // Survivors start again with equal weights too; only their points and values carry over.
    records[p].weight = 1.0 / count;
    if (p < firstNew)
      continue;
    for (int i = 0; i < n; ++i)
      records[p].x[i] = low[i] + generator.NextDouble() * (high[i] - low[i]);
    // Repair may change the point, so it comes before the objective: the stored value must belong
    // to the stored coordinates.
    Repair(userData, n, records[p].x.data());
    records[p].value = objective(userData, n, records[p].x.data());
  }

  int best = 0;
  for (int iteration = 0; iteration < iterations; ++iteration)
  {
    best = 0;
    int worst = 0;
    double sum = 0.0;
    for (int p = 0; p < count; ++p)
    {
      if (records[p].value < records[best].value)
        best = p;
      if (records[p].value > records[worst].value)
        worst = p;
      sum += records[p].value;
    }
    if (sum <= 0.0)
      break;

    // Boosting weights from the normalised values.
    double s = 0.0;
    for (int p = 0; p < count; ++p)
    {
      records[p].normalised = records[p].value / sum;
      s += records[p].weight * records[p].normalised;
    }
    // Low values must gain weight. Values 1, 2, 3 with equal weights normalise to 1/6, 1/3, 1/2,
    // so s = 1/3 and eta = 0.5; the factors are then about 0.89 for the best and 0.71 for the
    // worst. Above 1, eta would turn this order round, hence the exponent 1 - q.
    const double eta = s / (1.0 - s);
    double total = 0.0;
    for (int p = 0; p < count; ++p)
    {
      const double q = records[p].normalised;
      records[p].weight *= eta <= 1.0 ? std::pow(eta, q) : std::pow(eta, 1.0 - q);
      total += records[p].weight;
    }
    // Weights must add up to 1 again, or the centroid would be scaled instead of averaged.
    for (int p = 0; p < count; ++p)
      records[p].weight /= total;

    // The weighted centroid and its mirror through the best point.
    for (int i = 0; i < n; ++i)
    {
      double c = 0.0;
      for (int p = 0; p < count; ++p)
        c += records[p].weight * records[p].x[i];
      centroid.x[i] = c;
    }
    Repair(userData, n, centroid.x.data());
    // Uses the repaired centroid: with the best at 3 and the centroid at 5, the mirror lies at 1.
    for (int i = 0; i < n; ++i)
      mirror.x[i] = 2.0 * records[best].x[i] - centroid.x[i];
    Repair(userData, n, mirror.x.data());
    centroid.value = objective(userData, n, centroid.x.data());
    mirror.value = objective(userData, n, mirror.x.data());

    // The better of the two replaces the worst point.
    const PointRecord& better = mirror.value < centroid.value ? mirror : centroid;
    // Only the point and its value are replaced; the slot keeps its weight for the next iteration.
    records[worst].x = better.x;
    records[worst].value = better.value;
    if (better.value < records[best].value)
      best = worst;

    double distance = 0.0;
    for (int i = 0; i < n; ++i)
      distance += (centroid.x[i] - mirror.x[i]) * (centroid.x[i] - mirror.x[i]);
    // The distance is squared and no root is taken, so a tolerance of 0.0001 means points 0.01
    // apart.
    if (distance <= tolerance || records[best].value <= target ||
        (stopCallback && stopCallback(userData, generation, records[best].value)))
      break;
  }

  // The elite points, best first.
  std::vector<int> order(count);
  for (int p = 0; p < count; ++p)
    order[p] = p;
  HeapSortRecords(order.data(), sizeof(int), count, CompareValueAscending, records, nullptr);
  for (int e = 0; e < eliteCount; ++e)
    bestIndices[e] = order[e];
  return records[order[0]].value;
}

double RWBS::Minimize(void* userData, int n, double* result, const double* low,
                      const double* high, double target)
{
  // More elites than points would read past the sorted indices. On rejected settings result stays
  // untouched and 1e100 is returned.
  if (iterations < 1 || generations < 1 || eliteCount < 1 || eliteCount > populationSize ||
      n < 1 || !objective)
  {
    bestValue = 1e100;
    return bestValue;
  }

  std::vector<PointRecord> records(populationSize + 2);
  for (PointRecord& record : records)
    record.x.assign(n, 0.0);
  std::vector<int> indices(eliteCount);
  std::vector<PointRecord> elites(eliteCount);
  bestValue = 1e100;
  int firstNew = 0;
  for (int generation = 1; generation <= generations; ++generation)
  {
    BoostingGeneration(userData, generation, n, low, high, target, records.data(), firstNew,
                       indices.data());
    // Through a temporary, so that elites cannot overwrite each other.
    for (int e = 0; e < eliteCount; ++e)
      elites[e] = records[indices[e]];
    // With indices 4 and 0, a direct copy of record 4 into slot 0 would destroy the second elite
    // before it is moved.
    for (int e = 0; e < eliteCount; ++e)
      records[e] = elites[e];
    // The first generation draws every point; later ones keep the elites in the front slots and
    // draw the rest.
    firstNew = eliteCount;
    bestValue = records[0].value;
    if (reportCallback)
      reportCallback(userData, generation, bestValue);
    // Without a positive repeatSetting one generation is all that runs, whatever generations says.
    if (bestValue <= target || repeatSetting <= 0 ||
        (stopCallback && stopCallback(userData, generation, bestValue)))
      break;
  }
  for (int i = 0; i < n; ++i)
    result[i] = records[0].x[i];
  return bestValue;
}
