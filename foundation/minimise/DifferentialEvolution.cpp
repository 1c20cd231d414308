// Differential evolution: initial population, screening, strategies and the
// generation loop.
#include "foundation/minimise/DifferentialEvolution.h"

#include <algorithm>

#include "foundation/DateTime.h"
#include "foundation/HeapSort.h"
#include "foundation/minimise/MinimizerStatus.h"

namespace
{

// Members each strategy's partner draw needs: the target and its partners.
const int MembersByStrategy[DifferentialEvolution::StrategyCount] = {3, 4, 3, 5, 6,
                                                                     3, 4, 3, 5, 6};

// Index records ordered by their member's cost, highest first.
int CompareCostDescending(const void* a, const void* b, void* context, void*)
{
  // The records are member indices and the context is the cost array, so sorting moves indices
  // while the members stay in place.
  const double* costs = static_cast<const double*>(context);
  const double ca = costs[*static_cast<const int*>(a)];
  const double cb = costs[*static_cast<const int*>(b)];
  return ca > cb ? -1 : (ca < cb ? 1 : 0);
}

bool TimeIsUp(double limitMinutes, DateTime start)
{
  // The limit is in minutes and the time difference in seconds, so 0.5 means 30 seconds. A limit
  // of zero or less never expires.
  return limitMinutes > 0.0 && GetLocalDateTime() - start > limitMinutes * 60.0;
}

} // namespace

// The vectors are sized from this->populationSize because the parameter of the same name hides the
// clamped member. This relies on the size members being declared before the vectors, as members
// are initialised in declaration order. The size_t cast keeps the product from overflowing int.
DifferentialEvolution::DifferentialEvolution(int n, int populationSize, int extraInitialTrials)
    : dimension(std::max(n, 0)), populationSize(std::max(populationSize, 0)),
      extraInitialTrials(extraInitialTrials), costs(this->populationSize),
      population((size_t)this->populationSize * dimension), trial(dimension), best(dimension),
      generator(43)
{
}

void DifferentialEvolution::SetObjective(EvolutionObjective fn, void* userData, int strategy,
                                         double F, double CR, int option)
{
  objective = fn;
  this->userData = userData;
  // An unknown code falls back to 1, so the lookup in MembersByStrategy and the split in
  // BuildTrial get a value from 0 to 9.
  this->strategy = (strategy >= 0 && strategy < StrategyCount) ? strategy : 1;
  mutationFactor = F;
  crossoverRate = CR;
  this->option = option;
}

int DifferentialEvolution::MembersNeeded() const
{
  return MembersByStrategy[strategy];
}

// Takes one draw per parameter, in index order. A draw of 0.25 between -2 and 2 gives -1.
void DifferentialEvolution::RandomMember(const double* low, const double* high, double* x)
{
  for (int i = 0; i < dimension; ++i)
    x[i] = low[i] + generator.NextDouble() * (high[i] - low[i]);
}

void DifferentialEvolution::PickPartners(int target, int* r1, int* r2, int* r3, int* r4, int* r5)
{
  int* partners[5] = {r1, r2, r3, r4, r5};
  int requested = 0;
  for (int* partner : partners)
    requested += partner != nullptr;
  // The target is excluded as well, so three partners need at least four members. The -1 results
  // are no valid member indices, and a caller must not pass them to Member.
  if (populationSize <= requested)
  {
    // Too few members: the draw could never finish.
    for (int* partner : partners)
      if (partner)
        *partner = -1;
    return;
  }
  int drawn[5];
  int count = 0;
  for (int* partner : partners)
  {
    // A skipped partner consumes no random number, so the sequence of draws depends on how many
    // partners are asked for.
    if (!partner)
      continue;
    int r;
    bool taken;
    // Draws again until the index differs from the target and from the partners already drawn. The
    // size check above guarantees that a free index exists.
    do
    {
      r = (int)(generator.NextDouble() * populationSize);
      taken = r == target;
      for (int i = 0; i < count && !taken; ++i)
        taken = r == drawn[i];
    } while (taken);
    drawn[count++] = r;
    *partner = r;
  }
}

// The strategy code splits into a mutation formula (code modulo 5) and a crossover kind (binomial
// from 5 on); code 7 is formula 2 with binomial crossover. Requires at least MembersNeeded()
// members and a dimension above 0, which Minimize checks before its loop. The result is left in
// trial.
void DifferentialEvolution::BuildTrial(int a)
{
  const int n = dimension;
  const int base = strategy % 5;
  const bool binomial = strategy >= 5;
  // Partners a formula does not use stay 0, so the Member calls below still form valid pointers,
  // which the formula then never reads.
  int r1 = 0, r2 = 0, r3 = 0, r4 = 0, r5 = 0;
  switch (base)
  {
  case 0:
  case 2:
    PickPartners(a, &r1, &r2, nullptr, nullptr, nullptr);
    break;
  case 1:
    PickPartners(a, &r1, &r2, &r3, nullptr, nullptr);
    break;
  case 3:
    PickPartners(a, &r1, &r2, &r3, &r4, nullptr);
    break;
  default:
    PickPartners(a, &r1, &r2, &r3, &r4, &r5);
    break;
  }
  int k = (int)(generator.NextDouble() * n);
  const double* target = Member(a);
  // Starting from the target means that components the crossover skips are inherited from it.
  std::copy(target, target + n, trial.begin());
  const double F = mutationFactor;
  const double* x1 = Member(r1);
  const double* x2 = Member(r2);
  const double* x3 = Member(r3);
  const double* x4 = Member(r4);
  const double* x5 = Member(r5);
  // Changes one component of the trial. Both crossovers visit a component at most once, so formula
  // 2 still finds the target's value in trial[j].
  auto mutate = [&](int j) {
    switch (base)
    {
    case 0:
      trial[j] = best[j] + F * (x1[j] - x2[j]);
      break;
    case 1:
      // With F = 0.7 and partner values 2, 5 and 3, the component becomes 2 + 0.7 * 2 = 3.4.
      trial[j] = x1[j] + F * (x2[j] - x3[j]);
      break;
    case 2:
      // Moves from the target towards the best member and adds a partner difference. With F = 0.5,
      // target 1, best 3 and a difference of 2, the result is 1 + 1 + 1 = 3.
      trial[j] = trial[j] + F * (best[j] - trial[j]) + F * (x1[j] - x2[j]);
      break;
    case 3:
      trial[j] = best[j] + F * (x1[j] + x2[j] - x3[j] - x4[j]);
      break;
    default:
      trial[j] = x1[j] + F * (x2[j] + x3[j] - x4[j] - x5[j]);
      break;
    }
  };
  if (binomial)
  {
    // Each component with probability CR, the last visited always.
    for (int visited = 1; visited <= n; ++visited)
    {
      // The draw stands first in the condition, so one is taken at each visit, including the last.
      // The second test guarantees at least one mutated component even with a crossover rate of 0.
      if (generator.NextDouble() < crossoverRate || visited == n)
        mutate(k);
      k = (k + 1) % n;
    }
  }
  else
  {
    // A run of components from k while the draws stay below CR.
    int changed = 0;
    // If the first draw is not below the rate, the trial stays a copy of the target. With a rate
    // of 0.5, draws of 0.2, 0.4 and 0.9 mutate two neighbouring components, wrapping from the last
    // to the first.
    double u = generator.NextDouble();
    while (u < crossoverRate && changed < n)
    {
      mutate(k);
      k = (k + 1) % n;
      ++changed;
      u = generator.NextDouble();
    }
  }
}

// Works in two phases: it fills the population and ranks it worst first, then lets extra
// candidates push out the current worst member. The ranking is updated in place, so no second sort
// is needed.
double DifferentialEvolution::MakeScreenedPopulation(const double* low, const double* high,
                                                     int& bestIndex, double* bestVector,
                                                     int maxGenerations,
                                                     double initialTimeMinutes,
                                                     MinimizerStatus* status)
{
  const DateTime start = GetLocalDateTime();
  const int total = populationSize + extraInitialTrials;
  char localStop = 0;
  double bestSoFar = 1e20;
  bestIndex = 0;

  // The population proper.
  int made = 0;
  bool stopped = false;
  for (int m = 0; m < populationSize; ++m)
  {
    // The first member is made whatever the time limit, so a non-empty population never ends up
    // with none because of time.
    if (m > 0 && TimeIsUp(initialTimeMinutes, start))
      break;
    double* x = Member(m);
    RandomMember(low, high, x);
    costs[m] = objective(userData, dimension, x, 0, maxGenerations, &localStop, option);
    made = m + 1;
    // The first member is accepted unconditionally, so a best member exists even if its cost
    // exceeds the initial 1e20.
    if (m == 0 || costs[m] < bestSoFar)
    {
      bestSoFar = costs[m];
      bestIndex = m;
      if (status)
        status->ShowMinimizerError(bestSoFar);
    }
    if (MinimizerActivity(status, "Creating initial population (%.0lf%%)", m * 100.0 / total))
    {
      stopped = true;
      break;
    }
  }
  // Cuts the population to the members that have a cost; the ranking below and the later evolution
  // rely on this.
  populationSize = made;
  if (made == 0)
    return bestSoFar;
  // Done before the early return, so a stop request still leaves the caller with the best vector
  // made so far.
  std::copy(Member(bestIndex), Member(bestIndex) + dimension, bestVector);
  if (stopped || (status && status->IsMinimizerStopped()))
    return bestSoFar;

  // Rank the members, worst first.
  std::vector<int> order(populationSize);
  for (int m = 0; m < populationSize; ++m)
    order[m] = m;
  HeapSortRecords(order.data(), sizeof(int), populationSize, CompareCostDescending,
                  costs.data(), nullptr);

  // Screen the extra candidates: a better one takes the worst member's place.
  std::vector<double> candidate(dimension);
  for (int t = 0; t < extraInitialTrials; ++t)
  {
    if (TimeIsUp(initialTimeMinutes, start))
      break;
    RandomMember(low, high, candidate.data());
    const double y =
        objective(userData, dimension, candidate.data(), 0, maxGenerations, &localStop, option);
    if (y < costs[order[0]])
    {
      const int worst = order[0];
      int place = 0;
      // Members still worse than the candidate move one rank towards the front until its place is
      // found. With costs 9, 7, 4 and a candidate of 5, the ranking becomes 7, 5, 4, and the
      // candidate takes over the storage slot that held 9.
      while (place + 1 < populationSize && costs[order[place + 1]] > y)
      {
        order[place] = order[place + 1];
        ++place;
      }
      order[place] = worst;
      std::copy(candidate.begin(), candidate.end(), Member(worst));
      costs[worst] = y;
      // bestSoFar advances here only when there is a status to show it to, so the final result is
      // read from the ranking instead.
      if (status && y < bestSoFar)
      {
        bestSoFar = y;
        if (status->ShowMinimizerError(y))
          break;
      }
    }
    if (MinimizerActivity(status, "Creating initial population (%.0lf%%)",
                          (populationSize + t) * 100.0 / total))
      break;
  }
  // The ranking runs from highest to lowest cost, so its last entry is the best member.
  bestIndex = order[populationSize - 1];
  std::copy(Member(bestIndex), Member(bestIndex) + dimension, bestVector);
  return costs[bestIndex];
}

// Makes the initial population, then lets each member compete with its own trial vector.
// Replacements take effect at once, so members later in the same generation already draw on
// improved ones.
bool DifferentialEvolution::Minimize(MinimizerStatus* status, const double* low,
                                     const double* high, double* result, double target,
                                     int maxNoImprovement, int maxGenerations,
                                     double initialTimeMinutes, double timeMinutes,
                                     bool printTable)
{
  bool stopped = MinimizerActivity(status, "Creating initial population");
  if (printTable)
  {
    MinimizerReport(status, "\n --  Differential Evolution --\n\n");
    MinimizerReport(status, "     Generation     Error\n");
    MinimizerReport(status, "     ----------  -----------\n");
  }
  std::fill(best.begin(), best.end(), 0.0);
  bestValue = 1e20;
  int bestIndex = -1;
  DateTime start = GetLocalDateTime();
  stopFlag = 0;

  if (extraInitialTrials < 1)
  {
    int made = 0;
    for (int m = 0; m < populationSize && !stopped; ++m)
    {
      if (m > 0 && TimeIsUp(initialTimeMinutes, start))
        break;
      double* x = Member(m);
      RandomMember(low, high, x);
      costs[m] = objective(userData, dimension, x, 0, maxGenerations, &stopFlag, option);
      made = m + 1;
      if (m == 0 || costs[m] < bestValue)
      {
        bestValue = costs[m];
        bestIndex = m;
        std::copy(x, x + dimension, best.begin());
        if (status && status->ShowMinimizerError(bestValue))
          stopped = true;
      }
      if (MinimizerActivity(status, "Creating initial population (%.0lf%%)",
                            m * 100.0 / populationSize))
        stopped = true;
    }
    // The smaller size stays with the object, so a later call on it starts from this size and not
    // from the constructor's.
    populationSize = made;
  }
  else
  {
    bestValue = MakeScreenedPopulation(low, high, bestIndex, best.data(), maxGenerations,
                                       initialTimeMinutes, status);
    // The screening sets bestIndex to 0 even when it makes no member, so the empty case has to be
    // marked here for the test below.
    if (populationSize == 0)
      bestIndex = -1;
  }
  if (bestIndex < 0)
    return false;

  MinimizerReport(printTable ? status : nullptr, "     %7d     %11.4le\n", 0, bestValue);
  if (MinimizerActivity(status, "Evolving initial population"))
    stopped = true;
  // A flag raised while the initial population was made is cleared, so it does not end the
  // evolution.
  stopFlag = 0;
  // Restarting the clock keeps the time spent on the initial population out of the evolution's
  // limit.
  start = GetLocalDateTime();

  // A population too small for the partner draw cannot evolve.
  int staleGenerations = 0;
  const bool canEvolve = populationSize >= MembersNeeded() && dimension > 0;
  for (int g = 1; canEvolve && g <= maxGenerations && !stopFlag && !stopped; ++g)
  {
    bool improved = false;
    bool timeUp = false;
    for (int j = 0; j < populationSize; ++j)
    {
      if (status && status->IsMinimizerStopped())
      {
        stopped = true;
        break;
      }
      // The best member is not mutated but evaluated again as a copy, which gives an objective
      // that refines its input a chance to improve it further. The copy replaces it only when
      // strictly better.
      if (j == bestIndex)
        std::copy(Member(j), Member(j) + dimension, trial.begin());
      else
        BuildTrial(j);
      const double y =
          objective(userData, dimension, trial.data(), g, maxGenerations, &stopFlag, option);
      if (y < costs[j])
      {
        std::copy(trial.begin(), trial.end(), Member(j));
        costs[j] = y;
        if (y < bestValue)
        {
          // The new best takes effect within the generation: the formulas built on best use it
          // from the next member on.
          bestValue = y;
          bestIndex = j;
          std::copy(trial.begin(), trial.end(), best.begin());
          improved = true;
          if (status && status->ShowMinimizerError(bestValue))
          {
            stopped = true;
            break;
          }
        }
      }
      if (TimeIsUp(timeMinutes, start))
      {
        // Leaves only the member loop, so the unfinished generation still gets its table line and
        // its checks before the evolution ends.
        timeUp = true;
        break;
      }
    }
    MinimizerReport(printTable ? status : nullptr, "     %7d     %11.4le\n", g, bestValue);
    // Counts generations in a row without a new best; with maxNoImprovement = 3 the fourth one
    // ends the run.
    staleGenerations = improved ? 0 : staleGenerations + 1;
    if (staleGenerations > maxNoImprovement)
      break;
    if (bestValue <= target)
    {
      // Sharing the objective's flag makes the return value true for a reached target as well.
      stopFlag = 1;
      break;
    }
    if (status)
    {
      if (MinimizerActivity(status,
                            "Generation = %d/%d, Generations without improvement = %d/%d", g,
                            maxGenerations, staleGenerations, maxNoImprovement))
        break;
      status->ShowMinimizerError(bestValue);
    }
    if (timeUp || TimeIsUp(timeMinutes, start))
      break;
  }
  std::copy(best.begin(), best.end(), result);
  return stopFlag != 0;
}
