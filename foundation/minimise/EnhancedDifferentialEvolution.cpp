// Enhanced differential evolution with occasional gradient steps.
#include "foundation/minimise/EnhancedDifferentialEvolution.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/MersenneRandom.h"
#include "foundation/minimise/MinimizerStatus.h"
#include "foundation/minimise/OneDimensionalSearch.h"

namespace
{

// Second derivatives below this mark parameters left out of the step sums.
const double LeftOutMark = -1e30;

// The line of a gradient step: base + t * direction.
struct EnhancedLine
{
  const double* base;
  // Points at the first n entries of the derivatives array, which GradientStepLength must have
  // turned into a descent direction beforehand.
  const double* direction;
  int n;
  // Separate from base, because base is the member itself and must stay unchanged while the line
  // is searched.
  double* point;
  EnhancedObjective fn;
  void* userData;
  int option;
};

double EnhancedLineValue(double t, void* userData)
{
  EnhancedLine* line = static_cast<EnhancedLine*>(userData);
  for (int i = 0; i < line->n; ++i)
    line->point[i] = line->base[i] + t * line->direction[i];
  return line->fn(line->userData, line->point, nullptr, line->option);
}

// Individuals of n parameters followed by their value.
struct Individuals
{
  // Fixes the stride of n + 1 doubles. For n = 2, individual 3 starts at offset 9 and its value
  // lies at offset 11.
  int n;
  std::vector<double> data;
  Individuals(int n, int count) : n(n), data((size_t)(n + 1) * count) {}
  double* operator[](int i) { return &data[(size_t)(n + 1) * i]; }
  double& Value(int i) { return data[(size_t)(n + 1) * i + n]; }
};

// Sorts the first count individuals by value, smallest first: a Shell sort
// with the gaps 1, 4, 13, 40, ...
void ShellSortByValue(Individuals& ind, int count)
{
  // The width includes the value, so parameters and value move together and stay a matching pair.
  const int width = ind.n + 1;
  std::vector<double> held(width);
  // Grows to the first gap not below count, and the loop then divides before it uses it. For 10
  // individuals the gap grows to 13, and the passes run with 4 and 1.
  int gap = 1;
  while (gap < count)
    gap = 3 * gap + 1;
  do
  {
    gap /= 3;
    for (int i = gap; i < count; ++i)
    {
      std::copy(ind[i], ind[i] + width, held.begin());
      int j = i;
      // The strict comparison stops at equal values, which avoids needless copying of whole
      // individuals.
      while (j >= gap && ind.Value(j - gap) > held[ind.n])
      {
        std::copy(ind[j - gap], ind[j - gap] + width, ind[j]);
        j -= gap;
      }
      std::copy(held.begin(), held.end(), ind[j]);
    }
  } while (gap > 1);
}

// Step length for a gradient step from the second derivatives.
double GradientStepLength(int n, double* derivatives)
{
  // The array holds the gradient in its first n entries and the second derivatives in the next n.
  const double* second = derivatives + n;
  double gg = 0.0, ghg = 0.0, top = 1e-4;
  for (int i = 0; i < n; ++i)
  {
    if (second[i] < LeftOutMark)
      continue;
    // Negates in place, and the caller depends on this side effect: afterwards the array serves as
    // the direction of the line search.
    derivatives[i] = -derivatives[i];
    gg += derivatives[i] * derivatives[i];
    ghg += second[i] * derivatives[i] * derivatives[i];
    top = std::max(top, second[i]);
  }
  // Almost flat curvature gives a huge length that is then cut to ten times the default. For
  // gradient (3, 4) and second derivatives (1, 2), gg is 25 and ghg 41, so the length is about
  // 0.61, within the limits 0.075 and 7.5 around the default 0.75.
  const double newton = std::fabs(ghg) <= 1e-30 ? gg * 1e10 : gg / ghg;
  const double defaultStep = std::max(1.5 / top, 1e-4);
  if (newton >= 0.0)
    return std::min(std::max(newton, 0.1 * defaultStep), 10.0 * defaultStep);
  // Negative curvature gives no usable minimum along the line, so the default length is taken.
  return defaultStep;
}

} // namespace

// Evaluates more members than needed, keeps the best as first parents, and then breeds generation
// after generation between two buffers. The best vector is kept apart from both buffers, so
// leaving in the middle of a generation loses nothing. The sign of the return value tells an abort
// from a normal end.
double EnhancedDifferentialEvolutionMinimize(int n, double* x, const double* low,
                                             const double* high, double critlim,
                                             int populationSize, int extraMembers,
                                             double crossoverRate, double mutationFactor,
                                             double gradientProbability, int maxGenerations,
                                             int maxNoImprovement, EnhancedObjective fn,
                                             void* userData, MinimizerStatus* status, int option)
{
  if (populationSize < 1)
    populationSize = 6 * n;
  if (extraMembers < 1 || extraMembers > populationSize)
    extraMembers = populationSize;
  // Four members are the least that allow three distinct partners besides the target; with fewer,
  // the partner draw below would never finish.
  if (populationSize < 4)
    populationSize = 4;
  const int total = populationSize + extraMembers;

  // The seeds are fixed, so repeated calls with the same inputs and objective draw the same
  // numbers.
  MersenneRandom generator(43);
  generator.Seed(991);
  // Only the first buffer has to hold the extra members; once sorted, just its first
  // populationSize entries serve as parents.
  Individuals generationA(n, total), generationB(n, populationSize);
  // Starting best from x means that an abort in the very first evaluation hands the caller's start
  // point back.
  std::vector<double> best(x, x + n), derivatives(2 * (size_t)n), point(n);
  double bestValue = 1e30, previousBest = 1e30;
  bool aborted = false, done = false;

  MinimizerActivity(status, "Creating initial population");
  if (status)
    status->ShowMinimizerError(0.0);

  // Over-initialise: the start point first, then random members.
  for (int i = 0; i < total && !done; ++i)
  {
    double* ind = generationA[i];
    for (int j = 0; j < n; ++j)
      ind[j] = low[j] + generator.NextDouble() * (high[j] - low[j]);
    // The random numbers for this member have been drawn already, so the start point does not
    // shift the draws of the members after it.
    if (i == 0)
      std::copy(x, x + n, ind);
    const double value = fn(userData, ind, nullptr, option);
    // Tested before the value is stored, so an abort code can never pass for a very good error.
    if (value < 0.0)
    {
      aborted = true;
      break;
    }
    generationA.Value(i) = value;
    if (value < bestValue)
    {
      bestValue = value;
      std::copy(ind, ind + n, best.begin());
      if (status && status->ShowMinimizerError(value))
        done = true;
    }
    if (value < critlim)
      done = true;
    if (!done && MinimizerActivity(status, "Creating initial population (%.0lf%%)",
                                   i * 100.0 / total))
      done = true;
  }

  if (!aborted && !done)
  {
    // Sorting brings the best populationSize members to the front, and the surplus behind them is
    // not read again.
    ShellSortByValue(generationA, total);
    bestValue = generationA.Value(0);
    std::copy(generationA[0], generationA[0] + n, best.begin());
    if (MinimizerActivity(status, "Evolving through natural selection"))
      done = true;
  }

  Individuals* oldGeneration = &generationA;
  Individuals* newGeneration = &generationB;
  int stale = 0;
  // The test for n > 0 is essential: with no parameters, the draw of the first parameter below
  // would repeat forever.
  for (int g = 1; g <= maxGenerations && n > 0 && !aborted && !done; ++g)
  {
    Individuals& old = *oldGeneration;
    Individuals& fresh = *newGeneration;
    int steps = 0;
    for (int m = 0; m < populationSize && !aborted && !done; ++m)
    {
      // Three distinct partners other than m, and the first parameter.
      int partners[3];
      for (int p = 0; p < 3; ++p)
      {
        bool taken;
        do
        {
          partners[p] = (int)(generator.NextDouble() * populationSize);
          // The range test rejects an index equal to populationSize, which a draw of 1 would
          // produce.
          taken = partners[p] >= populationSize || partners[p] == m;
          for (int q = 0; q < p && !taken; ++q)
            taken = partners[p] == partners[q];
        } while (taken);
      }
      int k;
      do
        k = (int)(generator.NextDouble() * n);
      while (k >= n);

      // rand/1 mutation with binomial crossover; at least one parameter.
      double* trial = fresh[m];
      // Parents are read from one buffer and trials written to the other, so the whole generation
      // is bred from the same unchanged parents.
      const double* parent = old[m];
      bool mutated = false;
      for (int visit = 0; visit < n; ++visit)
      {
        const int j = (k + visit) % n;
        // Holds only if no earlier visit mutated anything, and then no random number is drawn.
        // With n = 3 and k = 2 the visits go 2, 0, 1, so only parameter 1 can be forced.
        const bool forced = visit == n - 1 && !mutated;
        if (forced || generator.NextDouble() < crossoverRate)
        {
          trial[j] = old[partners[0]][j] +
                     mutationFactor * (old[partners[1]][j] - old[partners[2]][j]);
          mutated = true;
        }
        else
          trial[j] = parent[j];
      }
      const double y = fn(userData, trial, nullptr, option);
      if (y < 0.0)
      {
        aborted = true;
        break;
      }
      // On a tie the parent survives. The copy of n + 1 doubles carries its value along, so no
      // further evaluation is needed.
      if (old.Value(m) <= std::fabs(y))
        std::copy(parent, parent + n + 1, trial);
      else
        fresh.Value(m) = y;

      // Now and then one gradient step from the new member.
      if (gradientProbability > 0.0 && generator.NextDouble() < gradientProbability)
      {
        // Evaluates the survivor again, be it parent or trial, because the earlier call did not
        // ask for derivatives.
        const double value = fn(userData, fresh[m], derivatives.data(), option);
        ++steps;
        if (MinimizerActivity(status, "Global minimization gradient step %d for generation %d",
                              steps, g))
        {
          done = true;
          break;
        }
        const double step = GradientStepLength(n, derivatives.data());
        if (value < 0.0)
        {
          aborted = true;
          break;
        }
        // The line starts at the member itself, and t = 0 stands for its present position.
        EnhancedLine line{fresh[m], derivatives.data(), n, point.data(), fn, userData, option};
        double x1 = 0.0, y1 = 0.0, x2 = 0.0, y2 = value, x3 = 0.0, y3 = 0.0;
        if (GridSearch(0.0, 2.0 * step, -3, false, 0.0, EnhancedLineValue, &line, x1, y1, x2, y2,
                       x3, y3, nullptr, false))
        {
          aborted = true;
          break;
        }
        const double refined =
            BrentMinimize(20, 0.0, 1e-5, 1e-7, EnhancedLineValue, &line, x1, x2, x3, y2);
        // Checked before the member is moved, so an abort leaves its parameters and value
        // consistent.
        if (refined < 0.0)
        {
          aborted = true;
          break;
        }
        // Moves the member to the refined step with the formula EnhancedLineValue uses, so the
        // value stored next belongs to these parameters.
        for (int i = 0; i < n; ++i)
          fresh[m][i] += x2 * derivatives[i];
        fresh.Value(m) = refined;
      }

      // Compares whatever ended up in the slot, so gains from the crossover and from the gradient
      // step are both caught.
      if (fresh.Value(m) < bestValue)
      {
        bestValue = fresh.Value(m);
        std::copy(fresh[m], fresh[m] + n, best.begin());
        if (status)
          status->ShowMinimizerError(bestValue);
      }
      if (fresh.Value(m) < critlim)
        done = true;
    }
    if (aborted || done)
      break;
    // Exchanges the pointers only, turning the new members into the next parents without copying.
    std::swap(oldGeneration, newGeneration);

    // previousBest starts at 1e30, so the first generation counts as an improvement for any
    // smaller error. With maxNoImprovement = 3 the third generation in a row without one ends the
    // run; zero or less turns the limit off.
    if (bestValue < previousBest)
    {
      previousBest = bestValue;
      stale = 0;
    }
    else if (++stale >= maxNoImprovement && maxNoImprovement > 0)
      break;
    if (status)
    {
      if (MinimizerActivity(status, "Generation = %d/%d, No improvement = %d/%d", g,
                            maxGenerations, stale, maxNoImprovement))
        break;
      status->ShowMinimizerError(bestValue);
    }
  }

  // Runs for normal ends and aborts alike, so x receives the best vector found in either case.
  std::copy(best.begin(), best.end(), x);
  return aborted ? -bestValue : bestValue;
}
