// Work data shared by the TreeBoost series builders: per-row targets and
// fitting weights, the sort buffer of the quantiles, the subsample size,
// the score update after a tree and the classification figures.
#pragma once

#include <vector>

#include "foundation/BitSet.h"
#include "models/trees/boost/TreeBoostSeries.h"

class ProjectClass;
class TreeClass;

class BoostWork
{
public:
  BoostWork(ProjectClass* project, const BoostBuildArgs& args);
  // False when memory ran out.
  bool Ready() const { return Weights != nullptr; }
  // Rows per tree: all N when the proportion is 1 or more, else trunc(s N)
  // (at least one).
  int SubsampleCount(int N) const;
  // True when the user asked to stop.
  bool Stopped() const;
  // A boost tree grown on rows with the per-row targets and the fitting
  // weights; null (nothing kept) when the growth fails or a stop came while
  // it grew, since such a tree never gets its leaf values.
  TreeClass* GrowTreeOn(const BitSet& rows, double* targets) const;
  // After a tree's leaves have values: the rows of its terminal groups get
  // their group's value; the rows of the training set outside treeRows and
  // the validation rows get the value of the group they reach.
  void AddTreeToScores(TreeClass* tree, const BitSet& treeRows, double* F) const;

  ProjectClass* Project;
  const BoostBuildArgs& Args;
  std::vector<double> Targets;     // target value (category index) per data row
  std::vector<double> OwnWeights;  // the fitting weights when the caller gave none
  double* Weights;                 // fitting weight per data row
  std::vector<int> SortWork;       // quantile sort buffer
};

// Classification figures of one set of rows: misclassified and cost
// weight, focus impurity and loss.
struct ClassFigures
{
  double Total = 0.0;
  double Misclassified = 0.0;
  double Cost = 0.0;
  double PredictedFocus = 0.0;      // weight predicted as the focus category
  double PredictedFocusWrong = 0.0; // of it, rows of another category
  double ActualFocus = 0.0;         // weight of the focus category's rows
  double ActualFocusMissed = 0.0;   // of it, predicted as another category

  // Adds a row of actual and predicted categories with its weight.
  void Add(ProjectClass* project, int actual, int predicted, double weight);
  // The four rates into entry at base (0 training, STAT_VALIDATION).
  void Store(TreeStatsEntry* entry, int base) const;
  // Adds the four rates to entry (cross-validation sums).
  void AddTo(TreeStatsEntry* entry) const;
  double MisclassifiedRate() const { return Total > 0 ? Misclassified / Total : 0.0; }
  double CostRate() const { return Total > 0 ? Cost / Total : 0.0; }
};
