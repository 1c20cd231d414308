// Validation of a GMDH network by separate models: one trained without the
// hold-out rows, or one per cross-validation fold on worker threads.
#include <cstdlib>
#include <thread>

#include "foundation/BitSet.h"
#include "foundation/Config.h"
#include "foundation/StaticObjects.h"
#include "foundation/ThreadPool.h"
#include "models/neural/gmdh/GmdhModel.h"
#include "models/common/NeuralData.h"
#include "models/common/ClassifierRuns.h"
#include "models/common/StatReports.h"
#include "project/CrossValidationFolds.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/StatusClass.h"

namespace
{

// Predicts the rows of `rows` with the model into the arrays; a row whose
// prediction is missing leaves `validated`. The arrays and the set are
// changed under the cross-validation lock when `locked`.
void PredictValidationRows(ProjectClass* p, const char* prefix, GmdhModel* model, BitSet* rows,
                           BitSet* validated, double* predictions, double* probabilities,
                           bool locked)
{
  const bool status = IsStatusThread(p);
  const int total = rows->CountSetBits(0, -1);
  // The extra element keeps the size above zero. With no columns, malloc(0) could return null and
  // the loop below would be skipped.
  const int columns = p->ColumnCount + 1;
  // At least two slots even for a continuous target, so PredictGmdh gets a usable array whatever
  // the target type.
  const int categories = p->TargetCategoryCount > 2 ? p->TargetCategoryCount : 2;
  double* values = static_cast<double*>(malloc(sizeof(double) * columns));
  double* probs = static_cast<double*>(malloc(sizeof(double) * categories));
  int number = 0;
  for (int r = rows->NextSetBit(-1); r >= 0 && values && probs; r = rows->NextSetBit(r))
  {
    number++;
    // Progress is shown by the status thread alone. total cannot be zero here, because the loop
    // body runs only when the set has a row.
    if (status)
      p->SetActivityText("%sComputing predicted value for row %d (%.0lf%%)", prefix, number,
                         number * 100.0 / total);
    if (GmdhStopRequested(p))
      break;
    for (int c = 0; c < p->ColumnCount; c++)
      values[c] = NeuralDataValue(p, r, c);
    const double predicted = PredictGmdh(p, model, values, probs);
    // The lock covers only the writes to shared results. The prediction above runs outside it, so
    // folds on different threads can compute at the same time.
    if (locked)
      CrossValidationLock.Enter("GmdhCrossValidateFold");
    predictions[r] = predicted;
    // The missing code is a sentinel, so an exact comparison is right. The hold-out caller passes
    // one set as both rows and validated. Clearing the current bit is then harmless to the walk,
    // which continues from r.
    if (predicted == p->MissingValueCode)
      validated->ClearRange(r, r);
    else if (p->TargetIsCategorical && probabilities && p->LiftGainCategory >= 0 &&
             p->LiftGainCategory < categories)
      probabilities[r] = probs[p->LiftGainCategory];
    if (locked)
      CrossValidationLock.Leave();
  }
  free(values);
  free(probs);
}

// The shared record of one threaded cross-validation.
struct GmdhCvRun
{
  ProjectClass* project;        // the project
  const char* prefix;           // progress prefix
  int* maxLayers;               // maximum layers per network
  BitSet* rows;                 // rows cross-validated
  CrossValidationFold* folds;   // the folds
  int foldCount;                // entries of folds
  // One set for all folds, so a worker changes it only while holding CrossValidationLock.
  BitSet* validated;            // rows that received a prediction
  double* predictions;          // per data row
  double* probabilities;        // per data row, or null
};

// Trains on the cross-validated rows minus the fold's rows, then predicts the fold. With 100 rows
// and a fold of 10, the model sees 90. The result goes to FinishFold, and false means that no
// model was built.
bool GmdhCrossValidateFold(GmdhCvRun* run, int fold)
{
  ProjectClass* p = run->project;
  CrossValidationFold& f = run->folds[fold];
  p->SetRunningCV(fold, true);
  // A private copy, because the row set in the run record is read by the other folds too.
  BitSet training(*run->rows);
  training.AndNotWith(*f.Rows);
  // The model gets a copy, so f.Rows stays as it was for the merge and the predictions below.
  BitSet other(*f.Rows);
  GmdhModel* model = CreateGmdhModel(p, &training, &other, run->maxLayers, !IsStatusThread(p));
  if (!model)
  {
    p->SetRunningCV(fold, false);
    return false;
  }
  // The fold's rows are added before predicting, because prediction removes the rows it cannot
  // predict. Adding them afterwards would bring those rows back.
  CrossValidationLock.Enter("GmdhCrossValidateFold");
  run->validated->OrWith(*f.Rows);
  CrossValidationLock.Leave();
  PredictValidationRows(p, run->prefix, model, f.Rows, run->validated, run->predictions,
                        run->probabilities, true);
  delete model;
  p->SetRunningCV(fold, false);
  return true;
}

// Each worker takes folds until none is left or a stop is requested, so a slow fold does not hold
// up the others. The variable last belongs to this worker and carries over from one claim to the
// next.
int GmdhCrossValidateWorker(void* data, int)
{
  GmdhCvRun* run = static_cast<GmdhCvRun*>(data);
  int last = -1;
  while (!GmdhStopRequested(run->project))
  {
    const int fold = ClaimNextFold(run->folds, run->foldCount, &last);
    if (fold < 0)
      break;
    FinishFold(&run->folds[fold], GmdhCrossValidateFold(run, fold));
  }
  return 0;
}

// The waiting thread shows the folds in progress.
void ReportFolds(void* context)
{
  GmdhCvRun* run = static_cast<GmdhCvRun*>(context);
  ProjectClass* p = run->project;
  if (!IsStatusThread(p))
    return;
  char text[2000];
  p->MakeCvReport(text, sizeof(text), "Creating cross-validation fold(s)");
  p->SetStageText("%s", text);
}

} // namespace

bool ValidateGmdhHoldout(ProjectClass* p, int* maxLayers, BitSet* training, BitSet* validation,
                         double* predictions, double* probabilities)
{
  p->SetStageText("Validating using hold-out validation data");
  // Works on a copy, so the caller's training set keeps its validation rows.
  BitSet rows(*training);
  rows.AndNotWith(*validation);
  GmdhModel* model = CreateGmdhModel(p, &rows, nullptr, maxLayers, false);
  if (!model)
    return false;
  // No worker threads run here, so no lock is needed. The validation set is both the rows to
  // predict and the set that loses unpredicted rows.
  PredictValidationRows(p, "", model, validation, validation, predictions, probabilities, false);
  delete model;
  return true;
}

bool CrossValidateGmdh(ProjectClass* p, const char* prefix, int* maxLayers, int folds,
                       BitSet* rows, BitSet* validated, double* predictions,
                       double* probabilities)
{
  const int n = rows->CountSetBits(0, -1);
  // With a single row, a fold would leave nothing to train on. This exit comes before the outputs
  // are reset, so they keep their old contents.
  if (n < 2)
  {
    ReportPrintf(p, "There are too few rows to do cross-validation.\n");
    return false;
  }
  validated->Resize(p->RowCount);
  validated->ClearAll();
  // Every row starts as missing, so rows of a failed or skipped fold can be told from predicted
  // ones.
  for (int i = 0; i < p->RowCount; i++)
  {
    predictions[i] = p->MissingValueCode;
    if (probabilities)
      probabilities[i] = 0;
  }
  CrossValidationFold* foldArray = nullptr;
  // No more folds than rows: 10 folds asked for with 6 rows gives 6. The returned count, not the
  // requested one, is used from here on.
  const int count = p->CreateCrossValidationFolds(rows, &foldArray, folds < n ? folds : n, 0);
  if (!foldArray || count <= 0)
    return false;
  // The initialisers are positional and must follow the field order of GmdhCvRun. The record lives
  // on this stack frame, so the workers must be finished before the function returns.
  GmdhCvRun run = {p, prefix, maxLayers, rows, foldArray, count, validated, predictions,
                   probabilities};
  const int threads = StatBuildThreadCount(p);
  if (threads >= 2)
  {
    ThreadPool pool;
    // No more workers than folds: 8 threads and 5 folds start 5 workers.
    pool.Create(threads < count ? threads : count, GmdhCrossValidateWorker,
                GlobalConfig.GetExecutionPriority());
    pool.StartAll(&run, 0, true);
    pool.WaitAll(ReportFolds, &run);
    pool.StopAll(true);
    pool.DestroyAll();
  }
  // Serial run, and the folds no worker took.
  for (int i = 0; i < count && !GmdhStopRequested(p); i++)
  {
    // Folds claimed by a worker are skipped. Without a pool, none has been claimed and this loop
    // does them all.
    if (foldArray[i].Started)
      continue;
    foldArray[i].Started = 1;
    if (IsStatusThread(p))
      p->SetStageText("%sCreating cross-validation fold %d of %d", prefix, i + 1, count);
    FinishFold(&foldArray[i], GmdhCrossValidateFold(&run, i));
  }
  // One failed fold makes the result false, but the predictions of the other folds stay in the
  // arrays. The flags must be read before the folds are freed.
  bool ok = true;
  for (int i = 0; i < count; i++)
    if (foldArray[i].Failed)
      ok = false;
  FreeCrossValidationFolds(foldArray, count);
  return ok;
}
