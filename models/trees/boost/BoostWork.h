// Work data shared by the TreeBoost series builders: per-row targets and
// fitting weights, the sort buffer of the quantiles, the subsample size,
// the score update after a tree and the classification figures.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "foundation/BitSet.h"
#include "foundation/LoopTeam.h"
#include "foundation/ParallelLoop.h"
#include "models/trees/boost/TreeBoostSeries.h"

class ProjectClass;
class TreeClass;
struct PredictorEntry;

class BoostWork
{
public:
  BoostWork(ProjectClass* project, const BoostBuildArgs& args);
  ~BoostWork();
  BoostWork(const BoostWork&) = delete;
  BoostWork& operator=(const BoostWork&) = delete;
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
  // A body run for the rows of [first, last) once their scores are final:
  // `block` is the number of their block of RowBlock data rows, or -1 for a
  // row whose walk was left to the calling thread.
  using RowRangeBody = std::function<void(int first, int last, int block)>;
  // AddTreeToScores but for its leaves' own rows, which the caller has given
  // their group's value. With `then`, each block of RowBlock data rows
  // [first, last) is followed, in the same item of the per-row loop, by
  // then(first, last, block), which must pass over the training rows whose
  // walk is pending (WalkPending) and write only its rows' own places; each
  // such row then gets then(row, row + 1, -1) on the calling thread, in row
  // order, once its score is final.
  void AddWalkedRowsToScores(TreeClass* tree, const BitSet& treeRows, double* F,
                             const RowRangeBody* then) const;
  // True while the row's walk of the tree is left to the calling thread.
  bool WalkPending(int row) const { return Later[row] != 0; }
  // Runs body(row) for every row of the set, in blocks of rows spread over
  // the run's threads. The body writes only its row's own places and reads
  // nothing another row writes, so the result is that of one thread.
  template <class Body>
  void ForEachRowInParallel(const BitSet& rows, Body body) const
  {
    ForEachRowBlockInParallel(rows, [&](int, int row) { body(row); });
  }
  // The same with body(block, row): the number of the row's block of
  // RowBlock rows as well.
  template <class Body>
  void ForEachRowBlockInParallel(const BitSet& rows, Body body) const
  {
    const int count = DataRows;
    const int blocks = count > 0 ? (count + RowBlock - 1) / RowBlock : 0;
    RunLoop(blocks, [&](int block, int) {
      rows.ForEachSetBit(block * RowBlock, std::min(count, (block + 1) * RowBlock),
                         [&](int row) { body(block, row); });
    });
  }
  // Runs body(item, participant) for the items of [0, count) on the
  // series' team (as RunParallelLoop does), or in order on the caller.
  template <class Body>
  void RunLoop(int count, Body body) const
  {
    if (Team)
      Team->Run(count, body);
    else
      for (int item = 0; item < count; item++)
        body(item, 0);
  }
  // The classification figures of the rows from their predicted categories
  // in RowCategory and weighted costs in RowCost (made by the caller, for
  // instance in a per-row loop): the sums run in row order as
  // ClassFigures::Add makes them row by row.
  struct ClassFigures SumClassFigures(const BitSet& rows) const;
  // Adds a row to figures from its RowCategory and RowCost, as
  // SumClassFigures adds it.
  void AddRowFigures(struct ClassFigures* figures, int row, int focus) const;
  // The classification figures of the training rows from parts that each
  // added up some of them with AddRowFigures (every row in one part, for
  // instance a block of a per-row loop); whole[i] says that every cost part
  // i added was a whole number and sizes[i] holds the sum of their sizes.
  // When every weight and cost is a whole number and their sizes add up to
  // less than ExactSumLimit, every partial sum is exact, so the parts added
  // up in any grouping give the row-order sums; otherwise the rows are added
  // up again as SumClassFigures does.
  struct ClassFigures JoinFigureParts(const std::vector<struct ClassFigures>& parts,
                                      const std::vector<unsigned char>& whole,
                                      const std::vector<double>& sizes) const;
  // True when x is a whole number.
  static bool IsWholeNumber(double x);
  // RowCost of a row predicted as `predicted`.
  void SetRowCost(int row, int predicted) const
  {
    const int actual = ActualCategory[row];
    RowCost[row] = actual < 0 ? 0.0 : StatisticsWeight[row] * Cost(actual, predicted);
  }
  // Fills PredictorValues (nothing when it cannot).
  void CopyPredictorValues();
  // Adds to F the value of the terminal group each row of the set reaches,
  // but for the rows of skip (when given).
  // With `then`, as AddWalkedRowsToScores runs it.
  void AddLeafValues(TreeClass* tree, const BitSet& rows, const BitSet* skip, double* F,
                     const RowRangeBody* then = nullptr) const;

  ProjectClass* Project;
  const BoostBuildArgs& Args;
  std::vector<double> Targets;     // target value (category index) per data row
  std::vector<double> OwnWeights;  // the fitting weights when the caller gave none
  double* Weights;                 // fitting weight per data row
  std::vector<int> SortWork;       // quantile sort buffer
  mutable std::vector<int> RowCategory; // a predicted category per data row (work)
  std::vector<int> ActualCategory;     // categorical target: actual category per data row, -1 none
  std::vector<double> StatisticsWeight; // categorical target: statistics weight per data row
  mutable std::vector<double> RowCost; // a row's weight times the cost of its prediction (work)
  // The project's misclassification costs of the target's categories,
  // actual by predicted, read once for the per-row loops.
  std::vector<double> Costs;
  int CostCategories = 0;
  std::vector<int> TrainingRows;       // categorical target: the rows of Args.Rows, ascending
  // Every statistics weight of those rows a whole number, their sizes
  // adding up to less than 2^50: sums of them are exact in any order.
  bool WholeWeights = true;
  // No cost of a prediction met yet that breaks the same for the costs.
  mutable bool WholeCosts = true;
  // The predictor columns every tree of the series borrows while it grows
  // (null when they could not be made: each tree then makes its own).
  PredictorEntry* Columns;
  int ColumnCount;                 // entries of Columns
  // Each predictor's data values by row, so that the walks of the rows
  // outside a tree read along columns: PredictorValues by data column
  // points into ValueStore (null for other columns, all empty when the data
  // stay in the disk cache or memory ran out).
  std::vector<double> ValueStore;
  std::vector<const double*> PredictorValues;
  int DataRows;                    // the project's data rows
  mutable std::vector<unsigned char> Later; // rows left to a one-by-one walk (AddLeafValues)
  mutable std::vector<int> LaterInBlock;    // their number per block of rows
  int RowHelpers;                  // helper threads of the per-row loops
  // The helpers of the series' loops and of its trees' growth, kept from
  // loop to loop (null on one thread, or when none could start).
  std::unique_ptr<LoopTeam> Team;
  static const int RowBlock = 2048; // rows per block of a per-row loop
  static const size_t MaxCopiedValues = 16u << 20; // most values PredictorValues copies (128 MB)

private:
  // The cost of predicting `predicted` for a row of `actual` (>= 0).
  double Cost(int actual, int predicted) const
  {
    return actual < CostCategories && predicted >= 0 && predicted < CostCategories
               ? Costs[static_cast<size_t>(actual) * CostCategories + predicted]
               : CostOutsideTable(actual, predicted);
  }
  double CostOutsideTable(int actual, int predicted) const;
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
  // The same with the weight times the cost of the prediction given and
  // the focus category (FocusReportCategory).
  void Add(int actual, int predicted, double weight, double weightedCost, int focus)
  {
    if (actual < 0)
      return;
    // Where a row does not count its weight is added as +0, which leaves
    // each sum as it was (none is ever -0): the choices, which go either way
    // from row to row, are then taken without jumps.
    Total += weight;
    Misclassified += WeightIf(actual != predicted, weight);
    Cost += weightedCost;
    if (focus < 0)
      return;
    const double predictedFocus = WeightIf(predicted == focus, weight);
    const double actualFocus = WeightIf(actual == focus, weight);
    PredictedFocus += predictedFocus;
    PredictedFocusWrong += WeightIf(actual != focus, predictedFocus);
    ActualFocus += actualFocus;
    ActualFocusMissed += WeightIf(predicted != focus, actualFocus);
  }
  // The four rates into entry at base (0 training, STAT_VALIDATION).
  void Store(TreeStatsEntry* entry, int base) const;
  // Adds the four rates to entry (cross-validation sums).
  void AddTo(TreeStatsEntry* entry) const;
  double MisclassifiedRate() const { return Total > 0 ? Misclassified / Total : 0.0; }
  double CostRate() const { return Total > 0 ? Cost / Total : 0.0; }

private:
  // weight when counted, else +0, by masking its bits.
  static double WeightIf(bool counted, double weight)
  {
    uint64_t bits;
    std::memcpy(&bits, &weight, sizeof bits);
    bits &= uint64_t(0) - static_cast<uint64_t>(counted);
    std::memcpy(&weight, &bits, sizeof bits);
    return weight;
  }
};

inline void BoostWork::AddRowFigures(ClassFigures* figures, int row, int focus) const
{
  figures->Add(ActualCategory[row], RowCategory[row], StatisticsWeight[row], RowCost[row], focus);
}
