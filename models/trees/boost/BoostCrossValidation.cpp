// V-fold cross-validation of a TreeBoost series: one series per fold grown
// without the fold's rows, the fold's rows scored tree by tree. The
// per-length errors summed over the folds and averaged give the curve the
// series length is chosen from; the folds' final predictions become the
// validation predictions.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "foundation/BitSet.h"
#include "foundation/MersenneRandom.h"
#include "models/trees/boost/BoostDriver.h"
#include "models/trees/boost/BoostWork.h"
#include "models/trees/boost/TreeBoostSeries.h"
#include "models/trees/core/TreeClass.h"
#include "project/CrossValidationFolds.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/ReportWriter.h"
#include "project/ResultTables.h"
#include "project/VarClass.h"

namespace
{

// Scores of fold rows, one array per series, advanced a tree at a time.
struct FoldScores
{
  FoldScores(ProjectClass* project, TreeBoostSeries* first, const BitSet& rows)
      : Project(project), Rows(rows)
  {
    for (TreeBoostSeries* s = first; s; s = s->Next)
    {
      Trees.push_back(s->Trees);
      Scores.emplace_back(project->RowCount, s->InitialValue);
    }
  }
  // Adds the next tree of every series; false when a series has none.
  bool Advance()
  {
    for (size_t k = 0; k < Trees.size(); k++)
    {
      if (!Trees[k])
        return false;
      for (int row = Rows.NextSetBit(-1); row >= 0; row = Rows.NextSetBit(row))
        Scores[k][row] += BoostLeafValue(Project, Trees[k], row);
      Trees[k] = Trees[k]->NextTree;
    }
    return true;
  }
  // Category and probability of every category of a row.
  int Classify(int row, std::vector<double>* p)
  {
    const int K = Scores.size() == 1 ? 2 : static_cast<int>(Scores.size());
    p->assign(K, 0.0);
    if (Scores.size() == 1)
    {
      (*p)[0] = TwoClassProbability(Project, Scores[0][row]);
      (*p)[1] = 1.0 - (*p)[0];
      return ChooseTwoClassCategory(Project, (*p)[0]);
    }
    std::vector<double> F(K);
    for (int k = 0; k < K; k++)
      F[k] = Scores[k][row];
    SoftmaxScores(F.data(), p->data(), K);
    return ChooseCategoryByExpectedCost(Project, p->data(), K);
  }

  ProjectClass* Project;
  const BitSet& Rows;
  std::vector<TreeClass*> Trees;
  std::vector<std::vector<double>> Scores;
};

// One fold: its series built on the other rows, its rows scored tree by
// tree into cvStats; the fold's predictions into predicted and
// probabilities. The fold series' length (0 when none was built); *failure
// gets the out-of-memory result when a tree of it could not be grown.
int RunBoostFold(ProjectClass* project, const BoostRunSettings& settings, int foldIndex,
                 const BitSet& rows, const BitSet& fold, int treeLimit, TreeStatsEntry* cvStats,
                 double* predicted, double* probabilities, int* failure)
{
  MersenneRandom random(project->SeedModelBuild + foldIndex + 37);
  BitSet training(rows);
  training.AndNotWith(fold);
  std::vector<double> scratch(project->RowCount > 0 ? project->RowCount : 1, 0.0);
  BoostBuildArgs args = {BoostModeFold, settings.PredictorsPerSplit, treeLimit,
                         settings.Shrinkage, &training, false, scratch.data(),
                         nullptr, nullptr,
                         project->TargetIsCategorical ? settings.FittingWeights : nullptr,
                         &random, failure, nullptr};
  TreeBoostSeries* series = CreateBoostSeries(project, args);
  if (!series)
    return 0;
  if (*failure != RESULT_SUCCESS)
  {
    DeleteSeriesList(series);
    return 0;
  }
  if (!project->TargetIsCategorical)
    cvStats[0].Value[STAT_MSE] = series->TargetVariance;
  FoldScores scores(project, series, fold);
  std::vector<double> p;
  int t = 0;
  while (t < series->TreeCount && scores.Advance())
  {
    t++;
    if (project->TargetIsCategorical)
    {
      ClassFigures figures;
      for (int row = fold.NextSetBit(-1); row >= 0; row = fold.NextSetBit(row))
        figures.Add(project, project->GetActualCategory(row), scores.Classify(row, &p),
                    BoostStatisticsWeight(project, row));
      figures.AddTo(&cvStats[t]);
      continue;
    }
    double W = 0.0, squares = 0.0, absolute = 0.0;
    for (int row = fold.NextSetBit(-1); row >= 0; row = fold.NextSetBit(row))
    {
      const double w = BoostStatisticsWeight(project, row);
      const double e = project->GetTargetValue(row) - scores.Scores[0][row];
      W += w;
      squares += w * e * e;
      absolute += w * std::fabs(e);
    }
    if (W <= 0.0)
      W = 1.0;
    cvStats[t].Value[STAT_MSE] += squares / W;
    cvStats[t].Value[STAT_MAE] += absolute / W;
  }
  for (int row = fold.NextSetBit(-1); row >= 0; row = fold.NextSetBit(row))
  {
    if (project->TargetIsCategorical)
    {
      predicted[row] = scores.Classify(row, &p);
      const int category = project->LiftGainCategory;
      if (category >= 0 && category < static_cast<int>(p.size()))
        probabilities[row] = p[category];
    }
    else
      predicted[row] = scores.Scores[0][row];
  }
  if (settings.CvImportance)
    ComputeFoldImportance(project, foldIndex, series);
  const int length = series->TreeCount;
  DeleteSeriesList(series);
  return length;
}

} // namespace

bool CrossValidateBoostSeries(ProjectClass* project, const BoostRunSettings& settings,
                              BitSet* rows, TreeBoostSeries* main, int treeLimit, int* minimum,
                              int* chosen)
{
  *minimum = *chosen = -1;
  const int N = rows->CountSetBits(0, -1);
  int V = project->BoostCvFolds;
  if (N <= 1)
  {
    ReportPrintf(project, "There are only %d data rows. This is too few rows to do "
                          "cross-validation.\n", N);
    return true;
  }
  if (N < V)
  {
    ReportPrintf(project, "There are %d data rows, so %d-fold cross validation will be done.\n",
                 N, N);
    V = N;
  }
  std::vector<double> predicted(project->RowCount, project->MissingValueCode);
  for (int row = 0; row < project->RowCount; row++)
  {
    project->ValidationPredictions[row] = project->MissingValueCode;
    project->ValidationProbabilities[row] = 0.0;
  }
  project->ValidationRows.Resize(project->RowCount);
  project->ValidationRows.ClearAll();
  free(main->CvStats);
  main->CvStats = static_cast<TreeStatsEntry*>(calloc(treeLimit + 1, sizeof(TreeStatsEntry)));
  if (!main->CvStats)
    return false;
  CrossValidationFold* folds = nullptr;
  const int count = project->CreateCrossValidationFolds(rows, &folds, V, 0);
  main->CvTreeCount = main->TreeCount;
  if (settings.CvImportance)
    for (VarClass* v = project->Variables; v; v = v->Next)
      v->AllocateFoldImportance(count);
  ConfusionMatrix* matrix = project->ValidationConfusion;
  if (matrix && project->TargetIsCategorical && matrix->size != project->TargetCategoryCount)
    matrix->Resize(project->TargetCategoryCount, 0);
  int failure = RESULT_SUCCESS;
  for (int e = 0; e < count && !project->CheckStop() && failure == RESULT_SUCCESS; e++)
  {
    project->SetActivityText("Creating cross-validation series %d of %d", e + 1, count);
    const BitSet& fold = *folds[e].Rows;
    const int length = RunBoostFold(project, settings, e, *rows, fold, treeLimit, main->CvStats,
                                    predicted.data(), project->ValidationProbabilities, &failure);
    if (length < main->CvTreeCount)
      main->CvTreeCount = length;
    if (matrix && project->TargetIsCategorical)
      matrix->tallyCount++;
    for (int row = fold.NextSetBit(-1); row >= 0; row = fold.NextSetBit(row))
    {
      project->ValidationRows.SetBitGrowing(row, 0);
      project->ValidationPredictions[row] = predicted[row];
      const int actual = project->GetActualCategory(row);
      if (matrix && project->TargetIsCategorical && actual >= 0 && predicted[row] >= 0 &&
          actual < matrix->size && predicted[row] < matrix->size)
      {
        const double w = project->GetStatisticsRowWeight(row);
        matrix->Cell(actual, static_cast<int>(predicted[row])) += w;
        matrix->totalWeight += w;
      }
    }
  }
  for (int t = 0; t <= main->CvTreeCount && t <= treeLimit; t++)
    for (int i = 0; i < 6; i++)
      main->CvStats[t].Value[i] /= count;
  const int L = main->CvTreeCount;
  std::vector<double> curve(L > 0 ? L : 1);
  const int index = project->TargetIsCategorical ? STAT_COST : STAT_MAE;
  for (int j = 0; j < L; j++)
    curve[j] = main->CvStats[j + 1].Value[index];
  const double factor =
      project->BoostUsePruneTolerance && project->BoostPruneSeries == 1
          ? project->BoostPruneTolerance
          : 0.0;
  const int start = project->BoostUseMinTrees && project->BoostMinTrees < L
                        ? project->BoostMinTrees
                        : 1;
  const int window = project->BoostSmoothSpikes ? project->BoostSmoothSpikesPoints : 1;
  if (L > 0)
    project->ChooseOptimalModelSize(curve.data(), nullptr, factor, L, start, window > 0 ? window : 1,
                                    minimum, chosen, false);
  FreeCrossValidationFolds(folds, count);
  return failure == RESULT_SUCCESS;
}
