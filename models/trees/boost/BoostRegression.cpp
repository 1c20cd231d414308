// TreeBoost for a continuous target: gradient boosting with the Huber
// loss. Each tree is grown on the residuals clipped at a quantile of their
// absolute values; its leaves get Huber M-estimates of the residuals they
// hold, shrunk by the shrinkage factor.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "foundation/WeightedQuantile.h"
#include "models/trees/boost/BoostWork.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/boost/TreeBoostSeries.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeTraversal.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

namespace
{

// Weighted mean, variance about it and mean absolute deviation of the
// target over rows (the sums undivided when the weight is not positive).
void DescribeTargets(const BitSet& rows, const double* y, const double* w, double* mean,
                     double* variance, double* absDeviation)
{
  // Two passes are needed because the spreads are taken about the finished mean. Targets 1, 2 and
  // 3 with unit weights give a mean of 2, then a variance of 2/3 and a mean absolute deviation of
  // 2/3.
  double W = 0.0, sum = 0.0;
  for (int row = rows.NextSetBit(-1); row >= 0; row = rows.NextSetBit(row))
  {
    W += w[row];
    sum += w[row] * y[row];
  }
  const double divisor = W > 0.0 ? W : 1.0;
  *mean = sum / divisor;
  double squares = 0.0, absolute = 0.0;
  for (int row = rows.NextSetBit(-1); row >= 0; row = rows.NextSetBit(row))
  {
    squares += w[row] * (*mean - y[row]) * (*mean - y[row]);
    absolute += w[row] * std::fabs(*mean - y[row]);
  }
  *variance = squares / divisor;
  *absDeviation = absolute / divisor;
}

// Mean squared and absolute error of the scores over rows.
void ScoreErrors(const BitSet& rows, const double* y, const double* F, const double* w,
                 double* mse, double* mae)
{
  double W = 0.0, squares = 0.0, absolute = 0.0;
  for (int row = rows.NextSetBit(-1); row >= 0; row = rows.NextSetBit(row))
  {
    const double e = y[row] - F[row];
    W += w[row];
    squares += w[row] * e * e;
    absolute += w[row] * std::fabs(e);
  }
  if (W <= 0.0)
    W = 1.0;
  *mse = squares / W;
  *mae = absolute / W;
}

double Sign(double x)
{
  return x > 0.0 ? 1.0 : (x < 0.0 ? -1.0 : 0.0);
}

} // namespace

// Each round takes the residuals of the current scores, clips them, grows a tree on them, sets its
// leaf values and adds it to the scores that the next round starts from. The caller owns the
// returned series. Null means that setup failed or that the clipping left nothing to learn from; a
// tree that cannot be grown only ends the series early.
TreeBoostSeries* BuildRegressionSeries(ProjectClass* project, const BoostBuildArgs& args)
{
  BoostWork work(project, args);
  TreeBoostSeries* series = new (std::nothrow) TreeBoostSeries();
  if (!series || !work.Ready())
  {
    delete series;
    return nullptr;
  }
  const int T = args.MaxTrees;
  // Entry t holds the errors after t trees, with entry 0 for the constant model, hence one more
  // than MaxTrees. If the allocation fails the pointer stays null, so the uses below test it
  // first.
  if (args.Statistics)
    series->TreeStats = static_cast<TreeStatsEntry*>(calloc(T + 1, sizeof(TreeStatsEntry)));
  const BitSet& R = *args.Rows;
  const int N = R.CountSetBits(0, -1);
  const int n = work.SubsampleCount(N);
  const double q = project->BoostHuberQuantile;
  const double nu = args.Shrinkage;
  double* y = work.Targets.data();
  double* w = work.Weights;
  double* F = args.Scores;
  int* sortWork = work.SortWork.data();

  // The starting score is the weighted median of the training targets, which outlying values move
  // less than they would a mean.
  const double F0 = WeightedQuantile(0.5, y, w, &R, false, -1, sortWork, false);
  for (int row = R.NextSetBit(-1); row >= 0; row = R.NextSetBit(row))
    F[row] = F0;
  // Validation rows start from the same constant, since their errors are later read from the same
  // score array.
  if (args.Validation)
    for (int row = args.Validation->NextSetBit(-1); row >= 0; row = args.Validation->NextSetBit(row))
      F[row] = F0;
  series->InitialValue = series->TargetMedian = F0;
  DescribeTargets(R, y, w, &series->TargetMean, &series->TargetVariance,
                  &series->TargetAbsDeviation);
  if (series->TreeStats)
    series->TreeStats[0].Value[STAT_MSE] = series->TargetVariance;
  if (args.Validation && args.Validation->CountSetBits(0, -1) > 0)
  {
    DescribeTargets(*args.Validation, y, w, &series->ValidationMean, &series->ValidationVariance,
                    &series->ValidationAbsDeviation);
    if (series->TreeStats)
      series->TreeStats[0].Value[STAT_VALIDATION + STAT_MSE] = series->ValidationVariance;
  }

  std::vector<double> r(project->RowCount, 0.0), clipped(project->RowCount, 0.0);
  BitSet H;
  for (int t = 1; t <= T; t++)
  {
    // When the sample would be the whole training set nothing is drawn and the tree grows on all
    // the rows.
    if (n < N)
      DrawBoostSubsample(project, &H, R, N, n, args.ClassIndex, args.Random);
    else
      H = R;
    // Residuals are taken for all training rows and not only the drawn ones, because the clipping
    // and the two checks below run over the full set.
    for (int row = R.NextSetBit(-1); row >= 0; row = R.NextSetBit(row))
      r[row] = y[row] - F[row];
    // The cutoff comes from the drawn rows alone but is applied to all training rows. With a
    // cutoff of 2, residuals of 1, 5 and -7 become 1, 2 and -2, and k counts only the first.
    const double delta = WeightedQuantile(q, r.data(), w, &H, true, -1, sortWork, false);
    int k = 0;
    for (int row = R.NextSetBit(-1); row >= 0; row = R.NextSetBit(row))
    {
      const double a = std::fabs(r[row]);
      if (a <= delta)
      {
        clipped[row] = r[row];
        k++;
      }
      else
        clipped[row] = r[row] > delta ? delta : -delta;
    }
    // No residual lies within the cutoff, so the clipped values keep only signs and no sizes. The
    // whole series is given up, not just this round.
    if (k == 0)
    {
      ReportPrintf(project, "\n --> All data values were constrained by Hubers quantile "
                            "cutoff.  Increase its value.\n");
      delete series;
      return nullptr;
    }
    // This is only a warning and the build goes on. With 100 rows it appears at k = 49 but not at
    // 50.
    if (k < N / 2)
      ReportPrintf(project, "\n --> More than half of the data values were constrained by "
                            "Hubers quantile cutoff.  Increase its value.\n");
    // A tree needs differing values to split on, so the clipped residuals are compared with that
    // of the first training row. The loop stops at the first one that differs by more than 1e-10.
    bool constant = true;
    const int first = R.NextSetBit(-1);
    for (int row = first; row >= 0 && constant; row = R.NextSetBit(row))
      constant = std::fabs(clipped[row] - clipped[first]) <= 1e-10;
    if (constant)
    {
      ReportPrintf(project, "\n --> There was no variance in the target values after applying "
                            "Hubers quantile cutoff.  Increase its value.\n");
      delete series;
      return nullptr;
    }

    TreeClass* tree = work.GrowTreeOn(H, clipped.data());
    // The trees grown so far are kept, and TreeCount already matches them.
    if (!tree)
      break;
    series->AppendTree(tree);
    series->TreeCount = t;

    std::vector<GroupClass*> leaves(CountTerminalGroups(tree->Root) + 1);
    const int leafCount = ListTerminalGroups(tree, leaves.data());
    BitSet leafRows;
    for (int i = 0; i < leafCount; i++)
    {
      GroupClass* g = leaves[i];
      double gamma = 0.0;
      // A leaf that holds no rows keeps a value of zero and so leaves the scores unchanged.
      if (!g->Rows.IsEmpty() && g->Rows.MakeBitSet(project->RowCount, &leafRows))
      {
        // The estimate uses the unclipped residuals: their median plus the weighted mean of the
        // deviations from it, each limited to delta. For residuals 1, 2 and 9 with unit weights, a
        // median of 2 and a delta of 3, the deviations count as -1, 0 and 3. That gives 2 + 2/3,
        // and a shrinkage of 0.1 makes the leaf value about 0.267.
        const double m = WeightedQuantile(0.5, r.data(), w, &leafRows, false, -1, sortWork, false);
        double sum = 0.0, W = 0.0;
        for (int row : g->Rows)
        {
          const double d = r[row] - m;
          sum += w[row] * Sign(d) * std::min(delta, std::fabs(d));
          W += w[row];
        }
        gamma = nu * (m + (W != 0.0 ? sum / W : 0.0));
      }
      // Shrinkage is already inside this value, so predictions add leaf values as they stand. It
      // must be set before the tree is added to the scores.
      g->Mean = gamma;
    }
    // From here F includes tree t; the errors below and the next round's residuals both depend on
    // that.
    work.AddTreeToScores(tree, H, F);

    double mse, mae;
    ScoreErrors(R, y, F, w, &mse, &mae);
    if (series->TreeStats)
    {
      series->TreeStats[t].Value[STAT_MSE] = mse;
      series->TreeStats[t].Value[STAT_MAE] = mae;
    }
    // The progress window follows every series built, a cross-validation
    // fold's and a trial series' too, but for a fold built on a worker.
    const double explained =
        series->TargetVariance > 0.0 ? 100.0 * (1.0 - mse / series->TargetVariance) : 0.0;
    if (!args.OnWorker)
    {
      project->SetStatusTreeCount(t);
      // An error above the target variance would make the share negative, so it is held within 0
      // to 100. An error of 2 against a variance of 8 shows 75.
      project->SetStatusVarianceExplained(explained < 0 ? 0 : (explained > 100 ? 100 : explained));
    }
    // This reuses mse and mae, so the training figures must have been stored and shown by now.
    if (args.Validation && series->TreeStats)
    {
      ScoreErrors(*args.Validation, y, F, w, &mse, &mae);
      series->TreeStats[t].Value[STAT_VALIDATION + STAT_MSE] = mse;
      series->TreeStats[t].Value[STAT_VALIDATION + STAT_MAE] = mae;
    }
    // The rows held by the groups served the leaf estimates above. Releasing them for each tree
    // keeps memory from growing with the length of the series.
    ReleaseSubtreeRows(tree->Root);
    tree->FreeWorkArrays();
  }
  return series;
}

void PredictSeriesValues(ProjectClass* project, TreeBoostSeries* series, const BitSet& rows,
                         double* out)
{
  // Results are stored by row number, not packed, so the output needs room up to the highest row
  // in the set. Entries of other rows are left untouched.
  for (int row = rows.NextSetBit(-1); row >= 0; row = rows.NextSetBit(row))
  {
    double F = series->InitialValue;
    for (TreeClass* tree = series->Trees; tree; tree = tree->NextTree)
      F += BoostLeafValue(project, tree, row);
    out[row] = F;
  }
}
