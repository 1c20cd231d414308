// Repeated weighted boosting search.
//
// A derivative-free global minimiser. A population of random points within
// bounds carries boosting weights; each iteration updates the weights from
// the normalised objective values, evaluates the weighted centroid and its
// mirror image through the best point, and lets the better of the two
// replace the worst point. Between generations the best points survive and
// the others are drawn again. Callbacks can repair each new point before it
// is evaluated, report each generation and stop the search.
#pragma once

#include <vector>

#include "foundation/MersenneRandom.h"

class RWBS
{
public:
  typedef double (*Objective)(void* userData, int n, const double* x);
  // True ends the search.
  typedef bool (*StopCallback)(void* userData, int generation, double bestValue);
  typedef void (*ReportCallback)(void* userData, int generation, double bestValue);
  // Changes x (for example clamps it to the bounds) before it is evaluated.
  typedef void (*RepairCallback)(void* userData, int n, double* x);

  // One point: its boosting weight, coordinates, value and normalised value.
  struct PointRecord
  {
    double weight = 0.0;
    std::vector<double> x;
    double value = 0.0;
    double normalised = 0.0;
  };

  RWBS();
  virtual ~RWBS() = default;

  void SetObjective(Objective fn) { objective = fn; }
  void SetStopCallback(StopCallback fn) { stopCallback = fn; }
  void SetReportCallback(ReportCallback fn) { reportCallback = fn; }
  void SetRepairCallback(RepairCallback fn) { repairCallback = fn; }
  void SetEliteCount(int count) { eliteCount = count; }
  void SetPopulationSize(int size) { populationSize = size; }
  void SetIterations(int count) { iterations = count; }
  void SetGenerations(int count) { generations = count; }
  // 0 or less ends the search after the first generation.
  void SetRepeatSetting(int value) { repeatSetting = value; }
  void SetTolerance(double value) { tolerance = value; }
  void Reseed(int seed) { generator.Seed((uint32_t)seed); }

  // Minimises the objective of n parameters within [low, high] until a
  // generation's best reaches target, the generations run out or the stop
  // callback says so. result receives the best point; returns its value.
  // With iterations below 1, fewer than 1 generation or an elite count
  // outside 1..populationSize nothing is evaluated, result is left as it
  // is and the result is 1e100.
  double Minimize(void* userData, int n, double* result, const double* low, const double* high,
                  double target);

  // One generation over records (populationSize + 2 of them: the points,
  // then the centroid and the mirror point). Points firstNew and above are
  // drawn afresh. Writes the indices of the eliteCount best points, best
  // first, into bestIndices and returns the best value.
  double BoostingGeneration(void* userData, int generation, int n, const double* low,
                            const double* high, double target, PointRecord* records,
                            int firstNew, int* bestIndices);

  double GetBestValue() const { return bestValue; }

private:
  void Repair(void* userData, int n, double* x)
  {
    if (repairCallback)
      repairCallback(userData, n, x);
  }

  MersenneRandom generator;              // seeded 43 at construction
  Objective objective = nullptr;
  StopCallback stopCallback = nullptr;
  ReportCallback reportCallback = nullptr;
  RepairCallback repairCallback = nullptr;
  int eliteCount = 1;                    // points kept from one generation to the next
  int populationSize = 50;               // N, points per generation
  int iterations = 10;                   // boosting iterations per generation
  int generations = 10;                  // most generations of one search
  int repeatSetting = 1000;              // 0 or less: one generation only
  double tolerance = 1e-4;               // centroid-to-mirror squared distance that ends a generation
  double bestValue = 1e20;               // best value of the last search
};
