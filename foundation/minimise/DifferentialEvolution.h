// Differential evolution.
//
// A global minimiser of n real parameters within per-parameter bounds: a
// random initial population (optionally screened from extra random
// candidates) evolves generation by generation with one of ten classic
// mutation and crossover strategies, a member being replaced whenever its
// trial vector is strictly better. The perceptron trainer finds global
// starting weights with it.
//
// The generator is seeded with 43 at construction only: two objects with the
// same settings and objective make the same trials, while a second run of
// one object draws further numbers.
#pragma once

#include <vector>

#include "foundation/MersenneRandom.h"

class MinimizerStatus;

// Returns the error of x. generation is 0 while the initial population is
// made, then 1..maxGenerations. The objective may refine x in place (the
// refined vector is what enters the population) and may set *stopFlag to
// end the evolution; option is handed through.
typedef double (*EvolutionObjective)(void* userData, int n, double* x, int generation,
                                     int maxGenerations, char* stopFlag, int option);

class DifferentialEvolution
{
public:
  // Strategy codes: 0 best/1, 1 rand/1, 2 rand-to-best/1, 3 best/2, 4 rand/2
  // with exponential crossover; 5..9 the same with binomial crossover.
  static const int StrategyCount = 10;

  DifferentialEvolution(int n, int populationSize, int extraInitialTrials);
  ~DifferentialEvolution() = default;

  void SetObjective(EvolutionObjective fn, void* userData, int strategy, double F, double CR,
                    int option);

  // Evolves until maxGenerations, until more than maxNoImprovement
  // generations find no new best, until the best value reaches target,
  // until timeMinutes have passed (0: no limit), on the stop request or
  // when the objective sets its stop flag. initialTimeMinutes limits making
  // the initial population (0: no limit), which then has fewer members.
  // result receives the best member; it is left as given when no member
  // was made. A population too small for the strategy's partners is not
  // evolved. Returns true when the target was reached or the objective set
  // its stop flag. With printTable and a status a generation table goes
  // into the report.
  bool Minimize(MinimizerStatus* status, const double* low, const double* high, double* result,
                double target, int maxNoImprovement, int maxGenerations,
                double initialTimeMinutes, double timeMinutes, bool printTable);

  // Draws the requested partners (null pointers skipped) in order, each a
  // member index other than target and every earlier partner. The
  // population must have more members than partners are asked for.
  void PickPartners(int target, int* r1, int* r2, int* r3, int* r4, int* r5);

  // The current population size (smaller after a cut initial population).
  int GetPopulationSize() const { return populationSize; }
  double GetBestValue() const { return bestValue; }
  // Member m's value.
  double GetCost(int m) const { return costs[m]; }

private:
  // Fills the population from populationSize + extraInitialTrials random
  // candidates, keeping the best; returns the best value.
  double MakeScreenedPopulation(const double* low, const double* high, int& bestIndex,
                                double* bestVector, int maxGenerations, double initialTimeMinutes,
                                MinimizerStatus* status);
  // Members the strategy's partner draw needs.
  int MembersNeeded() const;
  // Builds the trial vector of member a with the strategy.
  void BuildTrial(int a);
  void RandomMember(const double* low, const double* high, double* x);
  double* Member(int m) { return &population[(size_t)m * dimension]; }

  int dimension;             // n, parameters per member
  int populationSize;        // NP, members (may shrink)
  int extraInitialTrials;    // further random candidates screened into the population
  int strategy = 1;          // mutation strategy code 0..9
  double mutationFactor = 0.7;
  double crossoverRate = 0.5;
  double bestValue = 1e20;   // lowest objective value so far
  std::vector<double> costs;      // one value per member
  std::vector<double> population; // NP x n, member m at m * n
  std::vector<double> trial;      // the trial vector being built
  std::vector<double> best;       // the best member's parameters
  MersenneRandom generator;       // seeded 43 at construction
  EvolutionObjective objective = nullptr;
  void* userData = nullptr;
  int option = 0;
  char stopFlag = 0;              // set by the objective to end the evolution
};
