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
#include "models/trees/boost/BoostFolds.h"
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
  // Scores are indexed by project row number, so each array spans the full row count even though
  // Advance changes only the fold's rows. The row set is held by reference and the trees belong to
  // the series, so both must outlive any call to Advance.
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
      // Passing -1 starts the walk at the first set bit; a negative return ends it.
      for (int row = Rows.NextSetBit(-1); row >= 0; row = Rows.NextSetBit(row))
        Scores[k][row] += BoostLeafValue(Project, Trees[k], row);
      Trees[k] = Trees[k]->NextTree;
    }
    return true;
  }
  // Category and probability of every category of a row.
  int Classify(int row, std::vector<double>* p)
  {
    // A lone series stands for two categories, because one score fixes both probabilities;
    // otherwise there is one series per category.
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
    // The scores of the K series mean something only relative to each other, so they are turned
    // into probabilities together before costs are weighed.
    SoftmaxScores(F.data(), p->data(), K);
    return ChooseCategoryByExpectedCost(Project, p->data(), K);
  }

  ProjectClass* Project;
  const BitSet& Rows;
  std::vector<TreeClass*> Trees;
  std::vector<std::vector<double>> Scores;
};

} // namespace

void RunBoostFold(ProjectClass* project, const BoostRunSettings& settings, int foldIndex,
                  const BitSet& rows, const BitSet& fold, int treeLimit, bool onWorker,
                  BoostFoldResult* result)
{
  // Entry t holds the figures after t trees, hence one entry more than the limit. RunBoostFolds
  // passes the same result object for fold after fold, so what the previous fold left has to be
  // reset here.
  result->Stats.assign(static_cast<size_t>(treeLimit) + 1, TreeStatsEntry{});
  result->Rows.clear();
  for (int row = fold.NextSetBit(-1); row >= 0; row = fold.NextSetBit(row))
    result->Rows.push_back(row);
  const size_t n = result->Rows.size();
  result->Predicted.assign(n, project->MissingValueCode);
  result->Probabilities.assign(n, 0.0);
  result->HasProbability.assign(n, 0);
  result->Importance.clear();
  result->Scored = result->Length = 0;
  result->HasVariance = false;
  result->Failure = RESULT_SUCCESS;
  // Each fold draws from a generator of its own, so the order in which
  // the folds run does not matter.
  MersenneRandom random(project->SeedModelBuild + foldIndex + 37);
  // The training set is a copy because the caller's rows serve the next folds too. With rows 0 to
  // 9 and a fold of 2 and 5, the series grows on the other eight.
  BitSet training(rows);
  training.AndNotWith(fold);
  std::vector<double> scratch(project->RowCount > 0 ? project->RowCount : 1, 0.0);
  // The arguments point at locals of this call (training, scratch, random) and at the result's
  // Failure, so these must stay alive while the series is built.
  BoostBuildArgs args = {BoostModeFold, settings.PredictorsPerSplit, treeLimit,
                         settings.Shrinkage, &training, false, scratch.data(),
                         nullptr, nullptr,
                         project->TargetIsCategorical ? settings.FittingWeights : nullptr,
                         &random, &result->Failure, nullptr, onWorker};
  TreeBoostSeries* series = CreateBoostSeries(project, args);
  // Length is still 0 on this return, so AddBoostFold brings CvTreeCount down to 0 and no series
  // length is chosen.
  if (!series)
    return;
  // A series can come back together with a failure; it is freed here because nothing after this
  // return would do it.
  if (result->Failure != RESULT_SUCCESS)
  {
    DeleteSeriesList(series);
    return;
  }
  TreeStatsEntry* stats = result->Stats.data();
  if (!project->TargetIsCategorical)
  {
    // Entry 0 describes the model without trees, whose squared error is the variance of the
    // target.
    stats[0].Value[STAT_MSE] = series->TargetVariance;
    result->HasVariance = true;
  }
  FoldScores scores(project, series, fold);
  std::vector<double> p;
  int t = 0;
  // Entry t is written after tree t has been added, so the tree count must not exceed treeLimit or
  // stats would be overrun.
  while (t < series->TreeCount && scores.Advance())
  {
    t++;
    if (project->TargetIsCategorical)
    {
      // New figures for each tree count: a row's category can change with any added tree, so
      // nothing carries over from the previous count.
      ClassFigures figures;
      for (int row : result->Rows)
        figures.Add(project, project->GetActualCategory(row), scores.Classify(row, &p),
                    BoostStatisticsWeight(project, row));
      figures.AddTo(&stats[t]);
      continue;
    }
    // Weighted means over the fold: errors 2 and -1 with weights 1 and 3 give squares 7, absolute
    // 5 and W 4, so an MSE of 1.75 and an MAE of 1.25.
    double W = 0.0, squares = 0.0, absolute = 0.0;
    for (int row : result->Rows)
    {
      const double w = BoostStatisticsWeight(project, row);
      const double e = project->GetTargetValue(row) - scores.Scores[0][row];
      W += w;
      squares += w * e * e;
      absolute += w * std::fabs(e);
    }
    // A fold whose weights are all zero has zero sums as well; dividing by 1 records 0 instead of
    // NaN.
    if (W <= 0.0)
      W = 1.0;
    stats[t].Value[STAT_MSE] += squares / W;
    stats[t].Value[STAT_MAE] += absolute / W;
  }
  result->Scored = t;
  for (size_t i = 0; i < n; i++)
  {
    const int row = result->Rows[i];
    if (project->TargetIsCategorical)
    {
      // The scores now include the last tree added, and Classify refills p for this row, which the
      // probability below is read from.
      result->Predicted[i] = scores.Classify(row, &p);
      const int category = project->LiftGainCategory;
      // When the category is out of range HasProbability stays 0, and AddBoostFold leaves the
      // row's probability at the 0 set by StartBoostFolds.
      if (category >= 0 && category < static_cast<int>(p.size()))
      {
        result->Probabilities[i] = p[category];
        result->HasProbability[i] = 1;
      }
    }
    else
      result->Predicted[i] = scores.Scores[0][row];
  }
  if (settings.CvImportance)
  {
    // A worker only returns its importances, since the variables are shared; AddBoostFold stores
    // them later. On the calling thread they go straight to the variables and the vector stays
    // empty.
    if (onWorker)
      result->Importance = SeriesListImportance(project, series);
    else
      ComputeFoldImportance(project, foldIndex, series);
  }
  // Read before the series is deleted, as the importance above had to be.
  result->Length = series->TreeCount;
  DeleteSeriesList(series);
}

void AddBoostFold(ProjectClass* project, TreeBoostSeries* main, int foldIndex,
                  const BoostFoldResult& result)
{
  // The text goes through "%s" so that a percent sign in a captured line is not taken as a format.
  if (!result.Report.empty())
    ReportPrintf(project, "%s", result.Report.c_str());
  TreeStatsEntry* cvStats = main->CvStats;
  if (result.HasVariance)
    cvStats[0].Value[STAT_MSE] = result.Stats[0].Value[STAT_MSE];
  // A fold adds each of its figures once per tree count, as it would
  // straight into the sums.
  static const int ClassFiguresAdded[] = {STAT_MISCLASSIFIED, STAT_COST, STAT_FOCUS_IMPURITY,
                                          STAT_FOCUS_LOSS};
  static const int ErrorsAdded[] = {STAT_MSE, STAT_MAE};
  // Entries past Scored hold no figures for this fold and are left out.
  for (int t = 1; t <= result.Scored; t++)
  {
    if (project->TargetIsCategorical)
      for (int i : ClassFiguresAdded)
        cvStats[t].Value[i] += result.Stats[t].Value[i];
    else
      for (int i : ErrorsAdded)
        cvStats[t].Value[i] += result.Stats[t].Value[i];
  }
  // The shortest fold sets the usable length: folds of 80, 100 and 90 trees give at most 80, since
  // sums beyond that lack a fold.
  if (result.Length < main->CvTreeCount)
    main->CvTreeCount = result.Length;
  ConfusionMatrix* matrix = project->TargetIsCategorical ? project->ValidationConfusion : nullptr;
  if (matrix)
    matrix->tallyCount++;
  for (size_t k = 0; k < result.Rows.size(); k++)
  {
    const int row = result.Rows[k];
    const double predicted = result.Predicted[k];
    project->ValidationRows.SetBitGrowing(row, 0);
    project->ValidationPredictions[row] = predicted;
    if (result.HasProbability[k])
      project->ValidationProbabilities[row] = result.Probabilities[k];
    const int actual = project->GetActualCategory(row);
    // Both categories are checked against the matrix size before they index a cell. A row that
    // fails the test keeps its stored prediction but adds nothing to the cells or the total
    // weight.
    if (matrix && actual >= 0 && predicted >= 0 && actual < matrix->size &&
        predicted < matrix->size)
    {
      const double w = project->GetStatisticsRowWeight(row);
      matrix->Cell(actual, static_cast<int>(predicted)) += w;
      matrix->totalWeight += w;
    }
  }
  if (result.Importance.empty())
    return;
  size_t i = 0;
  // Importances are matched to variables by position, so i advances even past a variable that has
  // no fold slots.
  for (VarClass* v = project->Variables; v && i < result.Importance.size(); v = v->Next, i++)
    if (v->FoldImportances && foldIndex < v->FoldCount)
      v->FoldImportances[foldIndex] = result.Importance[i];
}

int RunBoostFolds(ProjectClass* project, const BoostRunSettings& settings, int count,
                  TreeBoostSeries* main, const BitSet& rows, CrossValidationFold* folds,
                  int treeLimit)
{
  BoostFoldResult result;
  // The failure test looks at the fold just run, so a failed fold is still added before the loop
  // ends.
  for (int e = 0; e < count && !project->CheckStop() && result.Failure == RESULT_SUCCESS; e++)
  {
    project->SetActivityText("Creating cross-validation series %d of %d", e + 1, count);
    RunBoostFold(project, settings, e, rows, *folds[e].Rows, treeLimit, false, &result);
    AddBoostFold(project, main, e, result);
  }
  return result.Failure;
}

CrossValidationFold* StartBoostFolds(ProjectClass* project, const BoostRunSettings& settings,
                                     BitSet* rows, TreeBoostSeries* main, int V, int treeLimit,
                                     int* count)
{
  *count = 0;
  // All project rows are reset, so those outside the cross-validated set read as missing
  // afterwards.
  for (int row = 0; row < project->RowCount; row++)
  {
    project->ValidationPredictions[row] = project->MissingValueCode;
    project->ValidationProbabilities[row] = 0.0;
  }
  project->ValidationRows.Resize(project->RowCount);
  project->ValidationRows.ClearAll();
  free(main->CvStats);
  // Zeroed memory is required because AddBoostFold adds into these entries; it comes from calloc,
  // so it must be released with free.
  main->CvStats = static_cast<TreeStatsEntry*>(calloc(treeLimit + 1, sizeof(TreeStatsEntry)));
  if (!main->CvStats)
    return nullptr;
  CrossValidationFold* folds = nullptr;
  *count = project->CreateCrossValidationFolds(rows, &folds, V, 0);
  // Starts at the main series' length; AddBoostFold can only lower it.
  main->CvTreeCount = main->TreeCount;
  // Slots are allocated for the number of folds actually made, which can differ from V.
  if (settings.CvImportance)
    for (VarClass* v = project->Variables; v; v = v->Next)
      v->AllocateFoldImportance(*count);
  ConfusionMatrix* matrix = project->ValidationConfusion;
  if (matrix && project->TargetIsCategorical && matrix->size != project->TargetCategoryCount)
    matrix->Resize(project->TargetCategoryCount, 0);
  return folds;
}

bool CrossValidateBoostSeries(ProjectClass* project, const BoostRunSettings& settings,
                              BitSet* rows, TreeBoostSeries* main, int treeLimit, int* minimum,
                              int* chosen)
{
  *minimum = *chosen = -1;
  const int N = rows->CountSetBits(0, -1);
  int V = project->BoostCvFolds;
  // A single row cannot be both trained on and held out. This counts as success, with both
  // positions left at -1.
  if (N <= 1)
  {
    ReportPrintf(project, "There are only %d data rows. This is too few rows to do "
                          "cross-validation.\n", N);
    return true;
  }
  // Five rows with ten folds requested become five folds, so that no fold has to be empty.
  if (N < V)
  {
    ReportPrintf(project, "There are %d data rows, so %d-fold cross validation will be done.\n",
                 N, N);
    V = N;
  }
  int count = 0;
  CrossValidationFold* folds = StartBoostFolds(project, settings, rows, main, V, treeLimit, &count);
  // The null CvStats is what marks the failed allocation; no folds exist yet, so there is nothing
  // to free.
  if (!main->CvStats)
    return false;
  const int failure = RunBoostFolds(project, settings, count, main, *rows, folds, treeLimit);
  // AddBoostFold leaves sums: costs of 0.2, 0.3 and 0.4 from three folds stand as 0.9 and become
  // 0.3 here.
  for (int t = 0; t <= main->CvTreeCount && t <= treeLimit; t++)
    for (int i = 0; i < 6; i++)
      main->CvStats[t].Value[i] /= count;
  const int L = main->CvTreeCount;
  std::vector<double> curve(L > 0 ? L : 1);
  const int index = project->TargetIsCategorical ? STAT_COST : STAT_MAE;
  // Position j stands for j + 1 trees, as the entry for no trees is not a candidate length.
  for (int j = 0; j < L; j++)
    curve[j] = main->CvStats[j + 1].Value[index];
  const double factor =
      project->BoostUsePruneTolerance && project->BoostPruneSeries == 1
          ? project->BoostPruneTolerance
          : 0.0;
  // The minimum applies only when the curve is longer: 10 is used with 200 lengths, but with 8 the
  // search starts at 1.
  const int start = project->BoostUseMinTrees && project->BoostMinTrees < L
                        ? project->BoostMinTrees
                        : 1;
  const int window = project->BoostSmoothSpikes ? project->BoostSmoothSpikesPoints : 1;
  // With an empty curve the choice is skipped and both positions stay -1.
  if (L > 0)
    project->ChooseOptimalModelSize(curve.data(), nullptr, factor, L, start, window > 0 ? window : 1,
                                    minimum, chosen, false);
  FreeCrossValidationFolds(folds, count);
  // Pressing Stop is not a failure; only a fold's failure result gives false.
  return failure == RESULT_SUCCESS;
}
