// One-row predictions of a TreeBoost model from values by data column.
#include <cmath>
#include <vector>

#include "models/trees/core/GroupClass.h"
#include "models/trees/boost/TreeBoostSeries.h"
#include "models/trees/core/TreeClass.h"
#include "project/ProjectClass.h"

namespace
{

// The initial value plus the value of the terminal group the row reaches
// in every tree of the series.
double SeriesScore(ProjectClass* project, TreeBoostSeries* series, const double* values)
{
  double F = series->InitialValue;
  for (TreeClass* tree = series->Trees; tree; tree = tree->NextTree)
  {
    GroupClass* group = project->FindTerminalGroupForValues(tree, values);
    // A missing group, or one that still has a split, adds nothing; the other trees still count
    // towards the score.
    if (group && !group->IsSplit())
      F += BoostGroupValue(group);
  }
  return F;
}

} // namespace

double PredictTreeBoostValue(ProjectClass* project, TreeBoostSeries* first, const double* values)
{
  return first ? SeriesScore(project, first, values) : project->MissingValueCode;
}

// One series serves both categories: its score gives the first probability and the second is the
// rest, so 0.7 leaves 0.3. The series must not be null here; the probabilities may be.
double PredictTreeBoostBinary(ProjectClass* project, TreeBoostSeries* series,
                              const double* values, double* probabilities)
{
  const double p0 = TwoClassProbability(project, SeriesScore(project, series, values));
  if (probabilities)
  {
    probabilities[0] = p0;
    probabilities[1] = 1.0 - p0;
  }
  return ChooseTwoClassCategory(project, p0);
}

double PredictTreeBoostMulticlass(ProjectClass* project, TreeBoostSeries* first,
                                  const double* values, double* probabilities)
{
  if (!first)
    return -1;
  // There is one series per target category, in category order, so the caller's probabilities
  // array needs room for K values.
  const int K = CountSeries(first);
  std::vector<double> F(K), p(K);
  int k = 0;
  for (TreeBoostSeries* s = first; s; s = s->Next)
    F[k++] = SeriesScore(project, s, values);
  // The scores have to be complete for all K series first, because a softmax probability depends
  // on the whole set.
  SoftmaxScores(F.data(), p.data(), K);
  if (probabilities)
    for (k = 0; k < K; k++)
      probabilities[k] = p[k];
  return ChooseCategoryByExpectedCost(project, p.data(), K);
}
