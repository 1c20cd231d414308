// TreeBoost for a categorical target: regression trees on the gradient of
// the logistic deviance. Two categories share one series of half the
// log-odds of the second against the first; more categories have one series
// of scores each, turned into probabilities by the softmax.
#include <cmath>
#include <cstdlib>
#include <new>
#include <vector>

#include "models/trees/boost/BoostWork.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/boost/TreeBoostSeries.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeReport.h"
#include "models/trees/core/TreeTraversal.h"
#include "platform/MessagePump.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultTables.h"

namespace
{

const char* const OneCategoryLine =
    "\nThe target variable has only 1 category, so a model cannot be created\n";

// Trees from this one on may be grown on influence-trimmed rows.
const int FirstTrimmedTree = 11;

bool Trimming(ProjectClass* project, int t)
{
  return t >= FirstTrimmedTree && project->BoostInfluenceTrimming > 1e-10;
}

// The probability of the probability category from p0 (two categories).
double ProbabilityOfCategory(int category, double p0)
{
  return category == 0 ? p0 : 1.0 - p0;
}

// Leaf values of a classification tree: nu x factor x sum(r w) / sum(|r|(a - |r|) w),
// each leaf's sums in its row order, the leaves on the series' threads;
// each leaf's rows then get its value added to their scores F.
void SetClassLeafValues(const BoostWork& work, TreeClass* tree, const double* r, const double* w,
                        double a, double scale, double* F)
{
  std::vector<GroupClass*> leaves(CountTerminalGroups(tree->Root) + 1);
  const int count = ListTerminalGroups(tree, leaves.data());
  work.RunLoop(count, [&](int i, int) {
    GroupClass* g = leaves[i];
    double numerator = 0.0, denominator = 0.0;
    for (int row : g->Rows)
    {
      const double ar = std::fabs(r[row]);
      numerator += r[row] * w[row];
      denominator += ar * (a - ar) * w[row];
    }
    g->Mean = denominator != 0.0 ? scale * numerator / denominator : 0.0;
    const double value = BoostGroupValue(g);
    for (int row : g->Rows)
      F[row] += value;
  });
}

// Figures of two-category scores over rows; with probabilities the
// probability of the probability category is stored.
// Predicts a row from its two-category score for the figures: the
// probability of the probability category (when asked for), the predicted
// category and the weighted cost of the prediction.
class TwoClassPrediction
{
public:
  TwoClassPrediction(const BoostWork& work, const double* F, double* probabilities)
      : work(work), choice(work.Project), F(F), probabilities(probabilities)
  {
  }

  void operator()(int row) const
  {
    const double p0 = TwoClassProbability(work.Project, F[row]);
    if (probabilities)
      probabilities[row] = ProbabilityOfCategory(work.Project->LiftGainCategory, p0);
    const int predicted = choice.Choose(p0);
    work.RowCategory[row] = predicted;
    work.SetRowCost(row, predicted);
  }

private:
  const BoostWork& work;
  const TwoClassChoice choice;
  const double* F;
  double* probabilities;
};

ClassFigures TwoClassFigures(const BoostWork& work, const BitSet& rows, const double* F,
                             double* probabilities)
{
  ProjectClass* project = work.Project;
  const TwoClassPrediction predict(work, F, probabilities);
  if (work.Team)
  {
    work.ForEachRowInParallel(rows, predict);
    return work.SumClassFigures(rows);
  }
  // One thread: each row added to the figures as it is predicted, in the
  // row order SumClassFigures adds them in.
  const int focus = FocusReportCategory(project);
  ClassFigures figures;
  rows.ForEachSetBit(0, rows.GetSize(), [&](int row) {
    predict(row);
    work.AddRowFigures(&figures, row, focus);
  });
  return figures;
}

// Target categories whose per-row scores fit arrays on the stack.
const int MaxSoftmaxOnStack = 64;

// The K scores of a row from per-category score arrays.
void RowScores(const std::vector<double*>& F, int row, double* out)
{
  for (size_t k = 0; k < F.size(); k++)
    out[k] = F[k][row];
}

ClassFigures MultiClassFigures(const BoostWork& work, const BitSet& rows,
                               const std::vector<double*>& F)
{
  ProjectClass* project = work.Project;
  const int K = static_cast<int>(F.size());
  int* predicted = work.RowCategory.data();
  if (K <= MaxSoftmaxOnStack)
    work.ForEachRowInParallel(rows, [&](int row) {
      double scores[MaxSoftmaxOnStack], p[MaxSoftmaxOnStack];
      RowScores(F, row, scores);
      SoftmaxScores(scores, p, K);
      predicted[row] = ChooseCategoryByExpectedCost(project, p, K);
      work.SetRowCost(row, predicted[row]);
    });
  else
  {
    std::vector<double> scores(K), p(K);
    for (int row = rows.NextSetBit(-1); row >= 0; row = rows.NextSetBit(row))
    {
      RowScores(F, row, scores.data());
      SoftmaxScores(scores.data(), p.data(), K);
      predicted[row] = ChooseCategoryByExpectedCost(project, p.data(), K);
      work.SetRowCost(row, predicted[row]);
    }
  }
  return work.SumClassFigures(rows);
}

// The progress window follows every series built, a cross-validation
// fold's and a trial series' too, but for a fold built on a worker:
// the tree count, the misclassified share (shown as a percent) and the
// cost. The cost is set first so the pump of the share's setter shows the
// two figures of one tree.
void ShowSeriesProgress(ProjectClass* project, int trees, const ClassFigures& training)
{
  project->SetStatusTreeCount(trees);
  project->SetStatusError(training.CostRate());
  project->SetStatusMisclassification(training.MisclassifiedRate());
}

} // namespace

double TwoClassProbability(ProjectClass* project, double score)
{
  return project->CalibrateProbability(1.0 / (1.0 + std::exp(2.0 * score)));
}

TwoClassChoice::TwoClassChoice(ProjectClass* project)
    : Threshold(project->UsesProbabilityThreshold()),
      FirstThreshold(project->FirstCategoryThreshold),
      Cost10(project->GetMisclassificationCost(1, 0)),
      Cost01(project->GetMisclassificationCost(0, 1))
{
}

int ChooseTwoClassCategory(ProjectClass* project, double p0)
{
  return TwoClassChoice(project).Choose(p0);
}

int ChooseCategoryByExpectedCost(ProjectClass* project, const double* p, int K)
{
  int best = 0;
  double bestCost = 0.0;
  for (int i = 0; i < K; i++)
  {
    double cost = 0.0;
    for (int j = 0; j < K; j++)
      cost += p[j] * project->GetMisclassificationCost(j, i);
    if (i == 0 || cost < bestCost)
    {
      best = i;
      bestCost = cost;
    }
  }
  return best;
}

void SoftmaxScores(const double* F, double* p, int K)
{
  double sum = 0.0;
  for (int k = 0; k < K; k++)
    sum += p[k] = std::exp(F[k]);
  for (int k = 0; k < K; k++)
    p[k] = sum > 0.0 ? p[k] / sum : 0.0;
}

TreeBoostSeries* CreateBoostSeries(ProjectClass* project, const BoostBuildArgs& args)
{
  if (!project->TargetIsCategorical)
    return BuildRegressionSeries(project, args);
  if (project->TargetCategoryCount < 2)
  {
    ReportPrintf(project, "%s", OneCategoryLine);
    return nullptr;
  }
  if (project->TargetCategoryCount == 2)
    return BuildTwoClassSeries(project, args);
  return BuildMultiClassSeries(project, args);
}

TreeBoostSeries* BuildTwoClassSeries(ProjectClass* project, const BoostBuildArgs& args)
{
  BoostWork work(project, args);
  if (!work.Ready())
    return nullptr;
  const BitSet& R = *args.Rows;
  const double* w = work.Weights;
  std::vector<double> y(project->RowCount, 0.0);
  double sumW = 0.0, sumWY = 0.0;
  for (int row = R.NextSetBit(-1); row >= 0; row = R.NextSetBit(row))
  {
    y[row] = project->GetActualCategory(row) == 0 ? -1.0 : 1.0;
    sumW += w[row];
    sumWY += w[row] * y[row];
  }
  const double ybar = sumW > 0.0 ? sumWY / sumW : 0.0;
  if (!(ybar > -1.0 && ybar < 1.0))
  {
    // Training rows of one category give no finite starting score.
    ReportPrintf(project, "%s", OneCategoryLine);
    return nullptr;
  }
  TreeBoostSeries* series = new (std::nothrow) TreeBoostSeries();
  if (!series)
    return nullptr;
  const int T = args.MaxTrees;
  if (args.Statistics)
    series->TreeStats = static_cast<TreeStatsEntry*>(calloc(T + 1, sizeof(TreeStatsEntry)));
  const double F0 = 0.5 * std::log((1.0 + ybar) / (1.0 - ybar));
  series->InitialValue = F0;
  double* F = args.Scores;
  for (int row = 0; row < project->RowCount; row++)
    F[row] = F0;
  const int N = R.CountSetBits(0, -1);
  int n = work.SubsampleCount(N);
  std::vector<double> r(project->RowCount, 0.0);
  auto residual = [&](int row) { r[row] = 2.0 * y[row] / (1.0 + std::exp(2.0 * y[row] * F[row])); };
  // On threads the residuals of the next tree are made in the loop that
  // predicts the rows after a tree.
  bool residualsMade = false;
  BitSet Q, H;
  for (int t = 1; t <= T; t++)
  {
    if (!residualsMade)
      work.ForEachRowInParallel(R, residual);
    residualsMade = false;
    int candidates = N;
    if (Trimming(project, t))
    {
      candidates = TrimByInfluence(project, R, r.data(), w, &Q, 2.0, work.Team.get());
      n = project->BoostRowProportion >= 1.0
              ? candidates
              : static_cast<int>(project->BoostRowProportion * candidates);
    }
    else
      Q = R;
    if (n >= candidates)
      H = Q;
    else
      DrawBoostSubsample(project, &H, Q, candidates, n, args.ClassIndex, args.Random);
    TreeClass* tree = work.GrowTreeOn(H, r.data());
    if (!tree)
      break;
    series->AppendTree(tree);
    series->TreeCount = t;
    SetClassLeafValues(work, tree, r.data(), w, 2.0, args.Shrinkage, F);
    ClassFigures training;
    if (work.Team)
    {
      // The rows outside the tree get their scores, and every row its
      // prediction, its share of the figures and its next residual, block
      // by block in one loop; the rows walked afterwards make a last part.
      const TwoClassPrediction predict(work, F, args.Probabilities);
      const int focus = FocusReportCategory(project);
      const int blocks = (project->RowCount + BoostWork::RowBlock - 1) / BoostWork::RowBlock;
      std::vector<ClassFigures> parts(blocks + 1);
      std::vector<unsigned char> whole(blocks + 1, 1);
      std::vector<double> sizes(blocks + 1, 0.0);
      const BoostWork::RowRangeBody then = [&](int first, int last, int block) {
        const int place = block >= 0 ? block : blocks;
        // Added up here and stored once: the parts of neighbouring blocks
        // share cache lines.
        ClassFigures part = parts[place];
        double size = sizes[place];
        bool wholeCosts = whole[place] != 0;
        R.ForEachSetBit(first, last, [&](int row) {
          if (work.WalkPending(row))
            return;
          predict(row);
          residual(row);
          wholeCosts = wholeCosts && BoostWork::IsWholeNumber(work.RowCost[row]);
          size += std::fabs(work.RowCost[row]);
          work.AddRowFigures(&part, row, focus);
        });
        parts[place] = part;
        sizes[place] = size;
        whole[place] = wholeCosts ? 1 : 0;
      };
      work.AddWalkedRowsToScores(tree, H, F, &then);
      training = work.JoinFigureParts(parts, whole, sizes);
      residualsMade = true;
    }
    else
    {
      work.AddWalkedRowsToScores(tree, H, F, nullptr);
      training = TwoClassFigures(work, R, F, args.Probabilities);
    }
    if (series->TreeStats)
      training.Store(&series->TreeStats[t], 0);
    const int mode = project->MisclassificationMode;
    if (mode >= 4 && mode <= 6 && args.Probabilities && (t < 10 || t % 20 == 0))
      project->ComputeProbabilityThreshold(mode, project->LiftGainCategory, args.Probabilities,
                                           args.Rows);
    if (!args.OnWorker)
      ShowSeriesProgress(project, t, training);
    if (args.Validation && series->TreeStats)
      TwoClassFigures(work, *args.Validation, F, nullptr)
          .Store(&series->TreeStats[t], STAT_VALIDATION);
    ReleaseSubtreeRows(tree->Root);
    tree->FreeWorkArrays();
  }
  BitSet both(R);
  if (args.Validation)
    both.OrWith(*args.Validation);
  for (int row = both.NextSetBit(-1); row >= 0; row = both.NextSetBit(row))
  {
    const double p0 = TwoClassProbability(project, F[row]);
    if (args.Probabilities)
      args.Probabilities[row] = ProbabilityOfCategory(project->LiftGainCategory, p0);
    F[row] = ChooseTwoClassCategory(project, p0);
  }
  return series;
}

TreeBoostSeries* BuildMultiClassSeries(ProjectClass* project, const BoostBuildArgs& args)
{
  BoostWork work(project, args);
  if (!work.Ready())
    return nullptr;
  const int K = project->TargetCategoryCount;
  const int rows = project->RowCount;
  std::vector<TreeBoostSeries*> series(K, nullptr);
  for (int k = 0; k < K; k++)
  {
    series[k] = new (std::nothrow) TreeBoostSeries();
    if (!series[k])
    {
      for (TreeBoostSeries* s : series)
        delete s;
      return nullptr;
    }
    if (k > 0)
      series[k - 1]->Next = series[k];
  }
  const int T = args.MaxTrees;
  if (args.Statistics)
    series[0]->TreeStats = static_cast<TreeStatsEntry*>(calloc(T + 1, sizeof(TreeStatsEntry)));
  std::vector<double> scoreStore(static_cast<size_t>(K) * rows, 0.0);
  std::vector<double*> F(K);
  for (int k = 0; k < K; k++)
    F[k] = scoreStore.data() + static_cast<size_t>(k) * rows;
  const BitSet& R = *args.Rows;
  const double* w = work.Weights;
  const int N = R.CountSetBits(0, -1);
  const int n = work.SubsampleCount(N);
  const double scale = (K - 1.0) / K * args.Shrinkage;
  std::vector<double> r(rows, 0.0), p(static_cast<size_t>(K) * rows, 0.0), scores(K), pk(K);
  BitSet H, trimmed;
  bool ended = false;
  for (int t = 1; t <= T && !ended; t++)
  {
    if (n < N)
      DrawBoostSubsample(project, &H, R, N, n, args.ClassIndex, args.Random);
    else
      H = R;
    if (K <= MaxSoftmaxOnStack)
      work.ForEachRowInParallel(H, [&](int row) {
        double rowScores[MaxSoftmaxOnStack], rowP[MaxSoftmaxOnStack];
        RowScores(F, row, rowScores);
        SoftmaxScores(rowScores, rowP, K);
        for (int k = 0; k < K; k++)
          p[static_cast<size_t>(k) * rows + row] = rowP[k];
      });
    else
      for (int row = H.NextSetBit(-1); row >= 0; row = H.NextSetBit(row))
      {
        RowScores(F, row, scores.data());
        SoftmaxScores(scores.data(), pk.data(), K);
        for (int k = 0; k < K; k++)
          p[static_cast<size_t>(k) * rows + row] = pk[k];
      }
    for (int k = 0; k < K && !ended; k++)
    {
      work.ForEachRowInParallel(H, [&](int row) {
        r[row] = (project->GetActualCategory(row) == k ? 1.0 : 0.0) -
                 p[static_cast<size_t>(k) * rows + row];
      });
      const BitSet* treeRows = &H;
      if (Trimming(project, t))
      {
        TrimByInfluence(project, H, r.data(), w, &trimmed, 1.0, work.Team.get());
        treeRows = &trimmed;
      }
      TreeClass* tree = work.GrowTreeOn(*treeRows, r.data());
      if (!tree)
      {
        // A failed growth or a stop ends the build; the series keep the
        // iterations they completed, every one of the same length.
        for (TreeBoostSeries* s : series)
          s->TruncateTrees(t - 1);
        ended = true;
        break;
      }
      series[k]->AppendTree(tree);
      series[k]->TreeCount = t;
      SetClassLeafValues(work, tree, r.data(), w, 1.0, scale, F[k]);
      work.AddWalkedRowsToScores(tree, *treeRows, F[k], nullptr);
      ReleaseSubtreeRows(tree->Root);
      tree->FreeWorkArrays();
    }
    if (ended)
      break;
    ClassFigures training = MultiClassFigures(work, R, F);
    if (series[0]->TreeStats)
      training.Store(&series[0]->TreeStats[t], 0);
    if (!args.OnWorker)
      ShowSeriesProgress(project, t, training);
    if (args.Validation && series[0]->TreeStats)
      MultiClassFigures(work, *args.Validation, F)
          .Store(&series[0]->TreeStats[t], STAT_VALIDATION);
  }
  BitSet both(R);
  if (args.Validation)
    both.OrWith(*args.Validation);
  const int category = project->LiftGainCategory;
  for (int row = both.NextSetBit(-1); row >= 0; row = both.NextSetBit(row))
  {
    RowScores(F, row, scores.data());
    SoftmaxScores(scores.data(), pk.data(), K);
    if (args.Probabilities && category >= 0 && category < K)
      args.Probabilities[row] = pk[category];
    args.Scores[row] = ChooseCategoryByExpectedCost(project, pk.data(), K);
  }
  return series[0];
}

void PredictClassSeries(ProjectClass* project, TreeBoostSeries* first, const BitSet& rows,
                        double* predicted, double* probabilities, int probabilityCategory,
                        ConfusionMatrix* matrix)
{
  const int K = first->Next ? CountSeries(first) : 2;
  std::vector<double> scores(K), p(K);
  int done = 0;
  for (int row = rows.NextSetBit(-1); row >= 0; row = rows.NextSetBit(row))
  {
    // The window stays live over long row sets.
    if (++done % 500 == 0)
      PumpUiMessages();
    int category;
    if (!first->Next)
    {
      double F = first->InitialValue;
      for (TreeClass* tree = first->Trees; tree; tree = tree->NextTree)
        F += BoostLeafValue(project, tree, row);
      p[0] = TwoClassProbability(project, F);
      p[1] = 1.0 - p[0];
      category = ChooseTwoClassCategory(project, p[0]);
    }
    else
    {
      int k = 0;
      for (TreeBoostSeries* s = first; s; s = s->Next, k++)
      {
        scores[k] = s->InitialValue;
        for (TreeClass* tree = s->Trees; tree; tree = tree->NextTree)
          scores[k] += BoostLeafValue(project, tree, row);
      }
      SoftmaxScores(scores.data(), p.data(), K);
      category = ChooseCategoryByExpectedCost(project, p.data(), K);
    }
    predicted[row] = category;
    if (probabilities && probabilityCategory >= 0 && probabilityCategory < K)
      probabilities[row] = p[probabilityCategory];
    const int actual = project->GetActualCategory(row);
    if (matrix && actual >= 0 && actual < matrix->size && category < matrix->size)
    {
      const double weight = project->GetStatisticsRowWeight(row);
      matrix->Cell(actual, category) += weight;
      matrix->totalWeight += weight;
    }
  }
}

void PredictSeries(ProjectClass* project, TreeBoostSeries* first, const BitSet& rows,
                   double* predicted, double* probabilities, int probabilityCategory,
                   ConfusionMatrix* matrix)
{
  if (!first)
    return;
  if (!project->TargetIsCategorical)
    PredictSeriesValues(project, first, rows, predicted);
  else
    PredictClassSeries(project, first, rows, predicted, probabilities, probabilityCategory,
                       matrix);
}
