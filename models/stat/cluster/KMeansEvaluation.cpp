// Evaluation of K-Means models: the weighted misclassification and
// probability error over a row set, hold-out and V-fold validation (folds
// on worker threads), the search for the number of clusters per category
// and the permutation importance of the predictors.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/BitSet.h"
#include "foundation/Config.h"
#include "foundation/MatrixHelpers.h"
#include "foundation/MersenneRandom.h"
#include "platform/MessagePump.h"
#include "foundation/StaticObjects.h"
#include "foundation/ThreadPool.h"
#include "models/common/ClassifierRuns.h"
#include "models/stat/cluster/KMeansModel.h"
#include "models/common/SurrogateVariables.h"
#include "project/CrossValidationFolds.h"
#include "project/ModelSizeTable.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/StatusClass.h"
#include "project/ValidationMethods.h"

namespace
{

// The squared probability error of one row (without its weight).
double ProbabilityError(const double* p, int categories, int actual)
{
  // With probabilities 0.7, 0.2 and 0.1 and actual category 0 the sum is 0.09 + 0.04 + 0.01 =
  // 0.14. A certain and correct prediction gives 0.
  double sum = 0;
  for (int j = 0; j < categories; j++)
  {
    double d = (j == actual ? 1.0 : 0.0) - p[j];
    sum += d * d;
  }
  return sum;
}

// At least 1, because the result sizes the probability buffers and serves as a divisor.
int TargetCategories(ProjectClass* project)
{
  return project->TargetCategoryCount > 0 ? project->TargetCategoryCount : 1;
}

// The shared record of one cross-validation.
struct KMeansCvRun
{
  ProjectClass* Project;         // the project (borrowed)
  int Clusters;                  // clusters per category
  BitSet* Rows;                  // rows being cross-validated
  BitSet* Validated;             // rows that received a prediction, or null
  double* Predictions;           // per data row, or null
  double* Probabilities;         // per data row, or null
  CrossValidationFold* Folds;    // the folds
  int FoldCount;                 // folds
  std::vector<double> FoldMisclassification; // per fold: its misclassification rate
  std::vector<double> FoldError;             // per fold: its probability error
};

// Runs on a pool worker or, in the serial loop of CrossValidateKMeans, on the calling thread. A
// false result leaves the fold's two entries at 0, and the caller marks the fold as failed.
bool ValidateKMeansFold(KMeansCvRun* run, int fold)
{
  CrossValidationFold& f = run->Folds[fold];
  if (run->Validated)
  {
    // Workers merge into one shared bit set, so the update needs the lock. The prediction arrays
    // are written without it, which relies on no data row belonging to two folds.
    CrossValidationLock.Enter("KMeansFold1");
    run->Validated->OrWith(*f.Rows);
    CrossValidationLock.Leave();
  }
  double misclassification = 0, error = 0;
  bool validated;
  {
    // The fold's model is newmat work on a worker (foundation/MatrixHelpers.h);
    // it starts no threads of its own.
    NewmatSection section;
    // The fold's rows are the validation set, so the model is trained on the remaining rows of the
    // run. The final false keeps the build from starting threads inside a worker.
    validated = ValidateKMeansHoldout(run->Project, run->Rows, f.Rows, run->Clusters,
                                      &misclassification, &error, run->Predictions,
                                      run->Probabilities, false);
  }
  if (!validated)
    return false;
  // Each fold writes only its own entries; they are added in fold order
  // once every fold is done, so the sums never depend on which thread
  // finished first.
  run->FoldMisclassification[fold] = misclassification;
  run->FoldError[fold] = error;
  return true;
}

// Each worker takes folds until none is left or the run is stopped. The return value is 0 in
// either case; success or failure is recorded in the fold itself by FinishFold.
int KMeansFoldWorker(void* data, int)
{
  KMeansCvRun* run = static_cast<KMeansCvRun*>(data);
  int last = -1;
  while (!IsRunStopped(run->Project))
  {
    int fold = ClaimNextFold(run->Folds, run->FoldCount, &last);
    if (fold < 0)
      break;
    FinishFold(&run->Folds[fold], ValidateKMeansFold(run, fold));
  }
  return 0;
}

// Evaluates one cluster count of the search into its table row.
bool EvaluateClusterCount(ProjectClass* project, int n, BitSet* search, BitSet* validation,
                          double* predictions, double* probabilities)
{
  project->SetStageText("Evaluating model with %d clusters.", n);
  double misclassification = 0, error = 0;
  bool ok;
  // The same measures are produced in each case, so the counts stay comparable: cross-validation
  // averages them over folds, the hold-out methods score the validation rows, and the default
  // scores the rows the model was built from.
  switch (project->KMeansSearchValidation)
  {
  case VALIDATION_CROSS_VALIDATION:
    ok = CrossValidateKMeans(project, n, project->KMeansSearchCvFolds, search, validation,
                             predictions, probabilities, &misclassification, &error);
    break;
  case VALIDATION_RANDOM_PERCENT:
  case VALIDATION_CONTROL_VARIABLE:
    ok = ValidateKMeansHoldout(project, search, validation, n, &misclassification, &error,
                               predictions, probabilities, true);
    break;
  default:
  {
    // Training data: the model of the search rows predicts the search rows.
    KMeansModel* model = BuildKMeansForRows(project, KMeansBuildRequest{search, n, false, true});
    ok = model != nullptr;
    if (ok)
      misclassification =
          ComputeKMeansMisclassification(project, model, search, predictions, probabilities, &error);
    delete model;
  }
  }
  // The table is indexed by the cluster count itself, so it must have at least n + 1 rows. A
  // failed count is stored as the missing code, which the refinement and the final scaling test
  // for. The rates are still fractions here.
  ModelSizeRow& row = project->ModelSizeRows[n];
  row.validationError = ok ? misclassification : project->MissingValueCode;
  row.validationMeasure2 = ok ? error : project->MissingValueCode;
  return ok;
}

} // namespace

// Returns the weighted share of wrong predictions: with weights 1, 1 and 2 and only the last row
// wrong, 2 / 4 = 0.5. `predictions` must be given, while focusProbabilities and probabilityError
// may be null. Entries of rows outside `rows` are not touched.
double ComputeKMeansMisclassification(ProjectClass* project, const KMeansModel* model,
                                      const BitSet* rows, double* predictions,
                                      double* focusProbabilities, double* probabilityError)
{
  // Only the status thread may report progress, where SetActivityText also signals a stop; other
  // threads poll IsRunStopped. After a stop the rates cover just the rows reached so far.
  const bool status = IsStatusThread(project);
  const int categories = TargetCategories(project);
  std::vector<double> values(project->ColumnCount > 0 ? project->ColumnCount : 1);
  std::vector<double> p(categories);
  NEWMAT::RowVector work(model->TermCount);
  const int total = rows->CountSetBits(0, -1);
  double W = 0, M = 0, E = 0;
  int k = 0;
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
  {
    k++;
    if (status)
    {
      if (project->SetActivityText("Computing predicted value for row %d (%.0lf%%)", k,
                                   100.0 * k / (total > 0 ? total : 1)))
        break;
    }
    else if (IsRunStopped(project))
      break;
    ReadKMeansRow(project, r, values.data());
    double predicted = PredictKMeans(project, model, values.data(), p.data(), &work, nullptr);
    predictions[r] = predicted;
    // A row without a prediction keeps the missing code in `predictions` and counts in neither the
    // errors nor the weight total.
    if (predicted == project->MissingValueCode)
      continue;
    const double w = project->RowWeight(r);
    const int actual = static_cast<int>(values[project->TargetVariable->Column]);
    W += w;
    if (static_cast<int>(predicted) != actual)
      M += w;
    E += w * ProbabilityError(p.data(), categories, actual);
    // The focus category may be unset or out of range; the row's entry then keeps what the caller
    // put there.
    if (focusProbabilities && project->LiftGainCategory >= 0 &&
        project->LiftGainCategory < categories)
      focusProbabilities[r] = p[project->LiftGainCategory];
  }
  if (status)
    project->SetActivityText("%s", "");
  // With no predicted weight both sums are 0, and the divisor 1 turns them into rates of 0 instead
  // of 0 / 0.
  if (W == 0)
    W = 1;
  // Dividing by the category count as well gives the mean squared error per category: one row of
  // weight 1 with a sum of 0.14 over three categories gives about 0.047.
  if (probabilityError)
    *probabilityError = E / (W * categories);
  return M / W;
}

// Builds a temporary model from `rows` without `validation` and scores it on `validation`. The
// model is owned and deleted here. When it cannot be built the result is false and the output
// values are left as they were.
bool ValidateKMeansHoldout(ProjectClass* project, const BitSet* rows, const BitSet* validation,
                           int clusters, double* misclassification, double* probabilityError,
                           double* predictions, double* focusProbabilities, bool useThreads)
{
  const bool status = IsStatusThread(project);
  BitSet training(*rows);
  training.AndNotWith(*validation);
  if (status)
    project->SetActivityText("Validating using hold-out validation data");
  KMeansModel* model =
      BuildKMeansForRows(project, KMeansBuildRequest{&training, clusters, false, useThreads});
  if (!model)
    return false;
  *misclassification = ComputeKMeansMisclassification(project, model, validation, predictions,
                                                      focusProbabilities, probabilityError);
  delete model;
  if (status)
    project->SetActivityText("%s", "");
  return true;
}

// The last argument is ignored: the build is simply allowed to use threads.
bool ValidateKMeansHoldoutThreaded(ProjectClass* project, const BitSet* rows,
                                   const BitSet* validation, int clusters,
                                   double* misclassification, double* probabilityError,
                                   double* predictions, double* focusProbabilities, int)
{
  return ValidateKMeansHoldout(project, rows, validation, clusters, misclassification,
                               probabilityError, predictions, focusProbabilities, true);
}

// Splits the rows into folds, validates each one against a model of the others, and returns the
// plain mean of the fold rates. The result is false with too few rows, when no folds can be made,
// or when a fold fails; in the first two cases the rates are not set.
bool CrossValidateKMeans(ProjectClass* project, int clusters, int folds, BitSet* rows,
                         BitSet* validated, double* predictions, double* focusProbabilities,
                         double* misclassification, double* probabilityError)
{
  const int n = rows->CountSetBits(0, -1);
  // One row cannot be split into a training part and a validation part.
  if (n < 2)
  {
    ReportPrintf(project, "There are too few rows to do cross-validation.\n");
    return false;
  }
  if (validated)
  {
    validated->Resize(project->RowCount);
    validated->ClearAll();
  }
  // The arrays are reset over all data rows, since the cluster search reuses them for each count.
  // Rows that belong to no fold keep the missing code.
  for (int i = 0; i < project->RowCount; i++)
  {
    if (predictions)
      predictions[i] = project->MissingValueCode;
    if (focusProbabilities)
      focusProbabilities[i] = 0;
  }
  CrossValidationFold* foldArray = nullptr;
  // No more folds than rows are requested: 10 folds over 6 rows become 6.
  const int count = project->CreateCrossValidationFolds(rows, &foldArray, folds < n ? folds : n, 0);
  if (!foldArray || count <= 0)
    return false;
  // The initialisers follow the field order of KMeansCvRun, so a field added there needs its place
  // here too.
  KMeansCvRun run = {project,   clusters, rows,  validated, predictions, focusProbabilities,
                     foldArray, count,    std::vector<double>(count), std::vector<double>(count)};
  int threads = StatBuildThreadCount(project);
  // Without Gaussian classification the thread count is divided by the number of categories and
  // rounded up: 8 threads and 3 categories give (8 + 2) / 3 = 3.
  if (!project->KMeansGaussianClassify)
  {
    const int categories = TargetCategories(project);
    threads = (threads + categories - 1) / categories;
  }
  if (threads < 1)
    threads = 1;
  if (threads >= 2)
  {
    ThreadPool pool;
    // More workers than folds would find nothing to claim.
    pool.Create(threads < count ? threads : count, KMeansFoldWorker,
                GlobalConfig.GetExecutionPriority());
    pool.StartAll(&run, 0, true);
    RunningFoldsReport report = {project, foldArray, count, nullptr};
    // The workers use `run` on this stack frame and the fold array, so both must outlive the wait
    // and the shutdown of the pool.
    pool.WaitAll(ReportRunningFolds, &report);
    ReportRunningFolds(&report);
    pool.StopAll(true);
    pool.DestroyAll();
  }
  // Serial run, and the folds no worker took.
  for (int i = 0; i < count && !IsRunStopped(project); i++)
  {
    // After a threaded run this passes over the folds that workers claimed; without a pool it goes
    // through all of them.
    if (foldArray[i].Started)
      continue;
    foldArray[i].Started = 1;
    foldArray[i].Failed = ValidateKMeansFold(&run, i) ? 0 : 1;
    foldArray[i].Finished = 1;
  }
  bool ok = true;
  int finished = 0;
  double misclassificationSum = 0, errorSum = 0;
  // Folds count equally whatever their size or weight: rates of 0.10 and 0.30 average to 0.20. A
  // failed fold makes the result false but the finished ones are still averaged. Folds left
  // unstarted by a stop are neither failed nor finished.
  for (int i = 0; i < count; i++)
  {
    if (foldArray[i].Failed)
      ok = false;
    else if (foldArray[i].Finished)
    {
      finished++;
      misclassificationSum += run.FoldMisclassification[i];
      errorSum += run.FoldError[i];
    }
  }
  project->SetStepText("%s", "");
  *misclassification = finished > 0 ? misclassificationSum / finished : 0;
  *probabilityError = finished > 0 ? errorSum / finished : 0;
  FreeCrossValidationFolds(foldArray, count);
  project->SetActivityText("%s", "");
  return ok;
}

// Returns -1 when count a is better than b, 1 when it is worse and 0 on a tie; the probability
// error decides only between equal misclassification rates. The missing code gets no special
// treatment, so callers compare evaluated counts only.
int CompareClusterCounts(ProjectClass* project, int a, int b)
{
  const ModelSizeRow& x = project->ModelSizeRows[a];
  const ModelSizeRow& y = project->ModelSizeRows[b];
  if (x.validationError < y.validationError)
    return -1;
  if (x.validationError > y.validationError)
    return 1;
  if (x.validationMeasure2 < y.validationMeasure2)
    return -1;
  if (x.validationMeasure2 > y.validationMeasure2)
    return 1;
  return 0;
}

// Tries counts from the minimum upwards in steps, then looks at the counts between the best one
// and its better neighbour. Returns the chosen count, or 0 when none could be evaluated. The
// measures stay in ModelSizeRows for the report.
int EvaluateClusterCounts(ProjectClass* project, BitSet* training)
{
  const int minimum = project->KMeansSearchMinClusters;
  const int maximum = project->KMeansSearchMaxClusters;
  // A step below 1 would keep the loop from advancing.
  const int step = project->KMeansSearchStep > 0 ? project->KMeansSearchStep : 1;
  const double missing = project->MissingValueCode;

  // Search rows: a stratified sample of the training rows when asked.
  BitSet search(*training);
  if (project->KMeansSearchRowFraction < 1.0)
  {
    BitSet sample(project->RowCount);
    sample.ClearAll();
    project->SelectHoldoutRows(project->SeedSubsetRows, project->KMeansSearchRowFraction, training,
                               &sample, true);
    search = sample;
    search.Resize(project->RowCount);
  }
  BitSet validation(project->RowCount);
  validation.ClearAll();
  // The hold-out rows are chosen once, so every count is judged on the same rows and differences
  // come from the count.
  switch (project->KMeansSearchValidation)
  {
  case VALIDATION_RANDOM_PERCENT:
    project->SelectHoldoutRows(project->SeedValidation, project->KMeansSearchHoldoutFraction,
                               &search, &validation, false);
    PumpUiMessages();
    project->RemoveValidationRows(&search, &validation);
    break;
  case VALIDATION_CONTROL_VARIABLE:
    project->SelectValidationRowsByControlVariable(0, &validation);
    PumpUiMessages();
    search.AndNotWith(validation);
    break;
  case VALIDATION_CROSS_VALIDATION:
  {
    // A trial split only, to find out early whether folds can be made; CrossValidateKMeans creates
    // its own for each count.
    CrossValidationFold* folds = nullptr;
    int n = search.CountSetBits(0, -1);
    int count = project->CreateCrossValidationFolds(
        &search, &folds, project->KMeansSearchCvFolds < n ? project->KMeansSearchCvFolds : n, 0);
    FreeCrossValidationFolds(folds, count);
    if (!folds || count <= 0)
      return 0;
    break;
  }
  default:
    validation = search;
    break;
  }

  // Scratch space shared by all counts; only the two rates in the table outlast an evaluation.
  std::vector<double> predictions(project->RowCount > 0 ? project->RowCount : 1);
  std::vector<double> probabilities(project->RowCount > 0 ? project->RowCount : 1);
  free(project->ModelSizeRows);
  // One row more than the maximum, so that a cluster count can serve directly as the index.
  project->ModelSizeRows = project->AllocateModelSizeTable(maximum + 1, false, nullptr, nullptr);
  if (!project->ModelSizeRows)
  {
    project->ModelSizeRowCount = 0;
    return 0;
  }
  project->ModelSizeRowCount = maximum + 1;
  project->ModelSizeStep = 1;

  // Coarse pass.
  int best = 0, anchor = 0, upper = maximum;
  // With minimum 2, maximum 20 and step 5 this tries 2, 7, 12 and 17; the maximum itself is tried
  // only when a step lands on it.
  for (int n = minimum; n <= maximum; n += step)
  {
    if (project->CheckStop())
      break;
    if (!EvaluateClusterCount(project, n, &search, &validation, predictions.data(),
                              probabilities.data()))
      continue;
    // Only a strictly better count replaces the best, so a tie keeps the smaller one.
    if (best == 0 || CompareClusterCounts(project, n, best) == -1)
      best = anchor = n;
    // The rate is practically 0, so more clusters could not improve it noticeably.
    if (project->ModelSizeRows[n].validationError < 1e-10)
    {
      anchor = n;
      break;
    }
    // Ends the pass after the allowed number of steps without improvement: with the best at 7,
    // step 5 and a limit of 2 it stops at 17, and `upper` keeps the refinement from looking past
    // that.
    if (n >= anchor + project->KMeansSearchMaxStepsWithoutChange * step)
    {
      upper = n;
      break;
    }
  }
  if (best <= 0)
    return 0;

  // Refinement between the best count and its better neighbour.
  if (step > 1 && minimum < upper)
  {
    // The range test comes first because a neighbour can lie outside the table. Counts never tried
    // are recognised by the missing code, so the table has to start out filled with it.
    auto evaluated = [&](int n) {
      return n >= 0 && n <= maximum && project->ModelSizeRows[n].validationError != missing;
    };
    int neighbour;
    // At either end of the searched range only one side is left. Otherwise an evaluated neighbour
    // is preferred to a failed one, and of two evaluated ones the better is taken, the lower on a
    // tie.
    if (best <= minimum)
      neighbour = best + step;
    else if (best + step > upper)
      neighbour = best - step;
    else if (!evaluated(best + step))
      neighbour = best - step;
    else if (!evaluated(best - step))
      neighbour = best + step;
    else
      neighbour = CompareClusterCounts(project, best + step, best - step) == -1 ? best + step
                                                                               : best - step;
    // Nothing is refined when the neighbour failed or merely ties with the best. With best 12,
    // step 5 and rates of 0.20 at 7 and 0.15 at 17, the neighbour is 17 and the counts from 13 to
    // 16 are candidates.
    if (evaluated(neighbour) && CompareClusterCounts(project, best, neighbour) == -1)
    {
      if (neighbour > best)
      {
        // Going up, each count must be strictly better than the one before; the first that is not
        // ends the walk.
        for (int n = best + 1; n < neighbour; n++)
        {
          if (project->CheckStop() ||
              !EvaluateClusterCount(project, n, &search, &validation, predictions.data(),
                                    probabilities.data()) ||
              CompareClusterCounts(project, n, best) != -1)
            break;
          best = n;
        }
      }
      else
      {
        // Going down, a tie is accepted too, so that fewer clusters win: from 12, an equal 11
        // becomes the best, and a worse 10 ends the walk.
        for (int n = best - 1; n > neighbour; n--)
        {
          if (project->CheckStop() ||
              !EvaluateClusterCount(project, n, &search, &validation, predictions.data(),
                                    probabilities.data()) ||
              CompareClusterCounts(project, best, n) == -1)
            break;
          best = n;
        }
      }
    }
  }
  // Fractions become percentages for the report, 0.125 turning into 12.5. This must follow the
  // last comparison and must skip the missing code, which scaling would make unrecognisable.
  for (int n = minimum; n <= maximum; n++)
  {
    ModelSizeRow& row = project->ModelSizeRows[n];
    if (row.validationError != missing)
    {
      row.validationError *= 100;
      row.validationMeasure2 *= 100;
    }
  }
  project->SelectedModelSize = best;
  return best;
}

namespace
{

// The weighted probability error over the listed rows with one variable's
// values taken from the shuffled rows.
double KMeansPermutedError(ProjectClass* project, const KMeansModel* model, VarClass* permuted,
                           int n, const int* list, const int* shuffled)
{
  // With a null `permuted` no variable takes the shuffled values, and the result is the base
  // error.
  const int categories = TargetCategories(project);
  std::vector<double> values(project->ColumnCount > 0 ? project->ColumnCount : 1);
  std::vector<double> source(values.size());
  std::vector<double> p(categories);
  NEWMAT::RowVector work(model->TermCount);
  const int method = project->KMeansMissingValues;
  double E = 0, W = 0;
  for (int i = 0; i < n; i++)
  {
    project->SetActivityText("Predicting value for rows (%.0lf%%)", 100.0 * i / n);
    const int r = list[i];
    ReadKMeansRow(project, r, values.data());
    ReadKMeansRow(project, shuffled[i], source.data());
    bool skip = false;
    for (VarClass* v = project->Variables; v && !skip; v = v->Next)
    {
      if (!v->IsPredictor() || v->CategoryCount < 2)
        continue;
      // The whole donor row is used as the source, so a surrogate for a missing permuted value is
      // also worked out from the donor row and not from the row being predicted.
      const double* from = v == permuted ? source.data() : values.data();
      double x = from[v->Column];
      // Mode 1 takes the variable's default value and mode 2 a surrogate; in other modes one
      // missing predictor drops the row from both sums.
      if (x == project->MissingValueCode)
      {
        if (method == 1)
          x = v->DefaultValue;
        else if (method == 2)
          x = ComputeSurrogateValueFromRow(v, from);
        else
          skip = true;
      }
      values[v->Column] = x;
    }
    if (skip)
      continue;
    double predicted = PredictKMeans(project, model, values.data(), p.data(), &work, nullptr);
    if (predicted == project->MissingValueCode)
      continue;
    const double w = project->RowWeight(r);
    // The target comes from the original row r, so only the permuted predictor is separated from
    // it.
    E += w * ProbabilityError(p.data(), categories, static_cast<int>(project->GetTargetValue(r)));
    W += w * categories;
  }
  // The category count is already in W, which puts this error on the same scale as the one from
  // ComputeKMeansMisclassification.
  return W > 0 ? E / W : E;
}

} // namespace

// Measures how much the probability error grows when one predictor's values are exchanged between
// rows. The model is not rebuilt. Afterwards Importance is relative to the strongest variable,
// whose value is 1.
void ComputeKMeansImportance(ProjectClass* project, const KMeansModel* model, const BitSet* rows)
{
  MersenneRandom random;
  random.Seed(43);
  project->SetStageText("Calculating importance of variables");
  project->SetStepText("Setting up data for importance calculation");
  project->SetActivityText("%s", "");
  // This seed determines the shuffle, so the same rows and seed give the same order again.
  random.Seed(project->SeedVariableImportance);
  std::vector<int> list;
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
    list.push_back(r);
  const int n = static_cast<int>(list.size());
  std::vector<int> shuffled(list);
  // Swapping keeps the list a permutation, so each row donates its values exactly once. The same
  // order serves every variable, which keeps their errors comparable.
  for (int i = 0; i < n; i++)
  {
    int j = random.IntInRange(0, n - 1);
    int t = shuffled[i];
    shuffled[i] = shuffled[j];
    shuffled[j] = t;
  }
  // Cleared before the early return, so an empty row set leaves zeros and not the values of an
  // earlier model.
  for (VarClass* v = project->Variables; v; v = v->Next)
    v->Importance = 0;
  if (n == 0)
    return;
  project->SetStepText("Computing base error rate");
  const double base = KMeansPermutedError(project, model, nullptr, n, list.data(), shuffled.data());
  int done = 0;
  const int usable = project->UsablePredictorCount > 0 ? project->UsablePredictorCount : 1;
  double largest = 0;
  for (VarClass* v = project->Variables; v; v = v->Next)
  {
    if (!v->IsPredictor() || v->CategoryCount < 2)
      continue;
    double percent = 100.0 * done / usable;
    char name[100];
    v->GetName(name, sizeof(name), false);
    project->SetStepText("%3.0lf%%:  Computing importance of %s", percent < 100 ? percent : 100,
                         name);
    double e = KMeansPermutedError(project, model, v, n, list.data(), shuffled.data());
    // A drop in error counts as no importance: with a base of 0.10, an error of 0.16 gives 0.06
    // and one of 0.08 gives 0.
    v->Importance = (e > base ? e : base) - base;
    if (v->Importance > largest)
      largest = v->Importance;
    done++;
    // Variables not reached before a stop keep an importance of 0.
    if (project->CheckStop())
      break;
  }
  // If no variable raised the error, dividing by 1 leaves the zeros in place and avoids 0 / 0.
  // Otherwise 0.06 and 0.03 become 1 and 0.5.
  if (largest <= 0)
    largest = 1;
  for (VarClass* v = project->Variables; v; v = v->Next)
    v->Importance /= largest;
}
