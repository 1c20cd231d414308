// The build of a latent class analysis (model type 18): the class
// settings, the final fit on all usable rows, predictions of the training
// rows, hold-out or V-fold validation (folds on worker threads) and the
// report sections. The model is kept for prediction and scoring but not
// saved with the project.
#include <cstdlib>
#include <vector>

#include "foundation/BitSet.h"
#include "foundation/Config.h"
#include "foundation/DateTime.h"
#include "foundation/MatrixHelpers.h"
#include "platform/MessagePump.h"
#include "foundation/StaticObjects.h"
#include "foundation/ThreadPool.h"
#include "models/common/ClassifierRuns.h"
#include "models/stat/cluster/KMeansModel.h"
#include "models/stat/cluster/LcaModel.h"
#include "models/stat/cluster/LcaReport.h"
#include "project/CrossValidationFolds.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultTables.h"
#include "project/StatusClass.h"
#include "project/ValidationMethods.h"

namespace
{

// EM iterations of every fit.
const int LcaIterationLimit = 200;

// Entries a probability buffer needs: one per class and per category.
int ProbabilityEntries(ProjectClass* project, int classes)
{
  // The same buffer serves classes and categories, so the larger count decides: 3 categories and 5
  // classes need 5 entries. The minimum of 1 keeps the buffer from being empty.
  int n = project->TargetCategoryCount > classes ? project->TargetCategoryCount : classes;
  return n > 0 ? n : 1;
}

// Predicts the rows of a set into the arrays; a row without a prediction
// leaves `validated` (when given). The activity text starts with `prefix`.
void PredictLcaRows(ProjectClass* project, const LcaModel* model, const BitSet& rows,
                    double* predictions, double* probabilities, BitSet* validated, bool lock,
                    const char* prefix = "")
{
  // Only the status thread writes activity text; on other threads the loop just polls for a stop.
  const bool status = IsStatusThread(project);
  std::vector<double> values(project->ColumnCount > 0 ? project->ColumnCount : 1);
  std::vector<double> p(ProbabilityEntries(project, model->ClassCount));
  const int total = rows.CountSetBits(0, -1);
  int k = 0;
  for (int r = rows.NextSetBit(-1); r >= 0; r = rows.NextSetBit(r))
  {
    k++;
    if (status)
    {
      // A nonzero return ends the loop, and the rows not reached keep whatever the arrays held
      // before.
      if (project->SetActivityText("%sComputing predicted value for row %d (%.0lf%%)", prefix, k,
                                   100.0 * k / (total > 0 ? total : 1)))
        break;
    }
    else if (IsRunStopped(project))
      break;
    ReadKMeansRow(project, r, values.data());
    double predicted = PredictLcaRow(project, model, values.data(), p.data());
    // The prediction above is made outside the lock so that workers can compute side by side; only
    // the writes to the shared arrays and row set are serialized.
    if (lock)
      CrossValidationLock.Enter("LcaCrossValidateFold");
    // The missing value code is stored as well, so the array shows which rows got no prediction.
    // The probability of such a row is left as it was.
    predictions[r] = predicted;
    if (predicted == project->MissingValueCode)
    {
      if (validated)
        validated->ClearRange(r, r);
    }
    else if (probabilities && project->TargetIsCategorical && project->LiftGainCategory >= 0 &&
             project->LiftGainCategory < static_cast<int>(p.size()))
      probabilities[r] = p[project->LiftGainCategory];
    if (lock)
      CrossValidationLock.Leave();
  }
  if (status)
    project->SetActivityText("%s", "");
}

// The shared record of one cross-validation.
struct LcaCvRun
{
  ProjectClass* Project;       // the project (borrowed)
  int Kind;                    // class source
  int Classes;                 // class count
  BitSet* Rows;                // rows being cross-validated
  BitSet* Validated;           // rows that received a prediction, or null
  double* Predictions;         // per data row, or null
  double* Probabilities;       // per data row, or null
  CrossValidationFold* Folds;  // the folds
  int FoldCount;               // folds
};

// Fits a model on all rows but the fold's own and predicts the fold with it: of 100 rows in 10
// equal folds, 90 fit and 10 are predicted. The model lives only for this call. False means that
// no model could be built.
bool CrossValidateLcaFold(LcaCvRun* run, int fold)
{
  ProjectClass* project = run->Project;
  CrossValidationFold& f = run->Folds[fold];
  BitSet fitting(*run->Rows);
  fitting.AndNotWith(*f.Rows);
  if (run->Validated)
  {
    // The whole fold is marked as validated first, and PredictLcaRows then takes out the rows it
    // cannot predict. The set is shared by the workers, so the update needs the lock.
    CrossValidationLock.Enter("LcaFold1");
    run->Validated->OrWith(*f.Rows);
    CrossValidationLock.Leave();
  }
  LcaModel* model = BuildLcaModelObject(project, run->Kind, run->Classes, fitting, false);
  if (!model)
    return false;
  if (run->Predictions)
    PredictLcaRows(project, model, *f.Rows, run->Predictions, run->Probabilities, run->Validated,
                   true);
  delete model;
  return true;
}

// Each worker claims folds until none is left or the run is stopped. The return value is always 0;
// a fold's success is passed on through FinishFold.
int LcaCrossValidationWorker(void* data, int)
{
  LcaCvRun* run = static_cast<LcaCvRun*>(data);
  int last = -1;
  while (!IsRunStopped(run->Project))
  {
    int fold = ClaimNextFold(run->Folds, run->FoldCount, &last);
    if (fold < 0)
      break;
    // Declared outside the block so that the result outlives the newmat section, which ends before
    // FinishFold is called.
    bool ok;
    {
      // The fold's model is newmat work on a worker (foundation/MatrixHelpers.h).
      NewmatSection section;
      ok = CrossValidateLcaFold(run, fold);
    }
    FinishFold(&run->Folds[fold], ok);
  }
  return 0;
}

bool RunLcaCrossValidation(ProjectClass* project, int kind, int classes, int folds, BitSet* rows,
                           BitSet* validated, double* predictions, double* probabilities)
{
  const int n = rows->CountSetBits(0, -1);
  // With a single row, taking out its fold would leave nothing to fit.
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
  // Presetting every row means that those never reached, after a stop or a failed fold, count as
  // missing rather than showing old values.
  for (int i = 0; i < project->RowCount; i++)
  {
    if (predictions)
      predictions[i] = project->MissingValueCode;
    if (probabilities && project->TargetIsCategorical)
      probabilities[i] = 0;
  }
  CrossValidationFold* foldArray = nullptr;
  // There cannot be more folds than rows. Leave-one-out passes RowCount, so 500 data rows with 420
  // in the set ask for 420 folds.
  const int count = project->CreateCrossValidationFolds(rows, &foldArray, folds < n ? folds : n, 0);
  if (!foldArray || count <= 0)
    return false;
  // The initializers follow the field order of LcaCvRun. The record is on the stack and the
  // workers use it by address, so the pool must be finished before this function returns.
  LcaCvRun run = {project, kind, classes, rows, validated, predictions, probabilities, foldArray, count};
  const int threads = StatBuildThreadCount(project);
  if (threads >= 2)
  {
    ThreadPool pool;
    // More threads than folds would have nothing to claim: 8 threads and 5 folds make a pool of 5.
    pool.Create(threads < count ? threads : count, LcaCrossValidationWorker,
                GlobalConfig.GetExecutionPriority());
    pool.StartAll(&run, 0, true);
    RunningFoldsReport report = {project, foldArray, count, nullptr};
    // ReportRunningFolds is passed to the wait and called once more after it.
    pool.WaitAll(ReportRunningFolds, &report);
    ReportRunningFolds(&report);
    pool.StopAll(true);
    pool.DestroyAll();
  }
  // Serial run, and the folds no worker took.
  for (int i = 0; i < count && !IsRunStopped(project); i++)
  {
    // Folds claimed by a worker are skipped. The pool is gone by now, so the flags can be set
    // directly, without ClaimNextFold.
    if (foldArray[i].Started)
      continue;
    foldArray[i].Started = 1;
    foldArray[i].Failed = CrossValidateLcaFold(&run, i) ? 0 : 1;
    foldArray[i].Finished = 1;
  }
  // One failed fold makes the whole validation return false, though the predictions of the other
  // folds stay in the arrays.
  bool ok = true;
  for (int i = 0; i < count; i++)
    if (foldArray[i].Failed)
      ok = false;
  FreeCrossValidationFolds(foldArray, count);
  return ok;
}

bool ValidateLcaHoldout(ProjectClass* project, int kind, int classes, const BitSet& training,
                        BitSet* validated, double* predictions, double* probabilities)
{
  BitSet fitting(training);
  // The set passed in may contain the held-out rows; they are removed here so that the model is
  // never fitted on the rows it is tested with.
  fitting.AndNotWith(*validated);
  project->SetStageText("Validating using hold-out validation data");
  LcaModel* model = BuildLcaModelObject(project, kind, classes, fitting, false);
  if (!model)
    return false;
  // The rows are walked through a copy because PredictLcaRows clears bits in *validated as it
  // goes.
  PredictLcaRows(project, model, BitSet(*validated), predictions, probabilities, validated, false);
  delete model;
  return true;
}

} // namespace

// Runs setup, loading and fitting in that order, each needing the one before, and returns null if
// one of them fails. The caller owns the model. The kept model and the validation models all come
// from here; finalFit only decides whether the excluded rows are reported and is handed on to Fit.
LcaModel* BuildLcaModelObject(ProjectClass* project, int kind, int classes, const BitSet& rows,
                              bool finalFit)
{
  LcaModel* model = new LcaModel(project);
  model->Kind = kind;
  model->ClassCount = classes;
  if (!model->SetupVariables())
  {
    ReportPrintf(project, "Unable to set up variables for Latent Class Analysis.\n");
    delete model;
    return nullptr;
  }
  int n = 0, excluded = 0;
  NEWMAT::Matrix X;
  std::vector<int> rowClasses;
  if (!model->LoadData(rows, &n, X, rowClasses, &excluded))
  {
    delete model;
    return nullptr;
  }
  if (finalFit && excluded > 0)
    ReportPrintf(project, "Number of rows excluded because of missing predictor values = %d\n",
                 excluded);
  // Validation fits write no blocks, so the report does not depend on
  // which worker finishes first.
  if (!model->Fit(n, X, rowClasses, LcaIterationLimit, finalFit))
  {
    delete model;
    return nullptr;
  }
  return model;
}

// Fits the kept model, predicts the training rows with it, validates with separate models and
// writes the reports. The models are cleared first, so even a build refused by the checks below
// leaves the project without its earlier ones.
bool ProjectClass::BuildLcaModel(BitSet* analysisRows, double* finishTime)
{
  ClearModels();
  const int kind = LcaClassCountMode;
  // Kind 1 takes its classes from the target's categories, so it needs a categorical target. Both
  // refusals return before CreateStatus and therefore do not go through EndClassifierBuild.
  if (kind == 1 && !TargetVariable)
  {
    ReportPrintf(this, "\n-->Error: There is no target variable, so you must specify how many latent classes you want created on the property page.\n\n");
    return false;
  }
  if (kind == 1 && !TargetIsCategorical)
  {
    ReportPrintf(this, "\n-->Error: The target variable is not categorical, so you must specify how many latent classes you want created on the property page.\n\n");
    return false;
  }
  CreateStatus(MODEL_LCA);
  SetStageText("Performing Latent Class Analysis");
  SetStepText("Initializing for model build");
  SetActivityText("%s", "");
  SetActivityText("Setting up information about variables and categories");
  EnsureCategories(false);
  // Only fits with a fixed class count draw from the shared generator.
  LcaRandom.Seed(117);
  BuildVariableArray();
  // The medians are computed only when the project does not have them yet; the surrogates below
  // are handled in the same way.
  if (LcaMissingValues == 1 && !MediansComputed)
  {
    SetActivityText("Computing median values");
    ComputePredictorMedians(false, false, false);
  }
  else if (LcaMissingValues == 2)
  {
    if (!SurrogatesComputed)
      ComputeSurrogates(analysisRows);
    if (ReportSurrogates)
      WriteSurrogateReport();
  }
  // Validation compares predictions with known categories, so only kind 1 has a method. A target
  // with 4 categories gives 4 classes; the other kinds use LcaClassCount.
  const int method = kind == 1 ? LcaValidationMethod : VALIDATION_NONE;
  const int classes = kind == 1 ? TargetCategoryCount : LcaClassCount;
  ComputeCategoryWeights();

  BitSet training(*analysisRows);
  RunRowsCopy = training;
  ValidationRows.Resize(RowCount);
  ValidationRows.ClearAll();
  if (ValidationHoldsOutRows(method))
  {
    SetActivityText("Selecting data rows for training and testing");
    PumpUiMessages();
    BitSet holdout(RowCount);
    holdout.ClearAll();
    SelectHeldOutRows(this, method, LcaValidationPercent, &training, &holdout);
    PumpUiMessages();
    RemoveValidationRows(&RunRowsCopy, &holdout);
    SetAsideValidationRows(this, &training, &holdout);
  }
  else
    SetActivityText("Selecting data rows for training");

  SetActivityText("Allocating data arrays");
  // The message counts four arrays of doubles with one entry per data row, so 1000 rows need 32000
  // bytes. A failure does not return here but goes on to the closing steps.
  if (!AllocatePredictionArrays(this))
    ReportPrintf(this, "\n--> Error: Unable to allocate sufficient memory space.  %lld bytes needed.\n\n",
                 4LL * RowCount * static_cast<long long>(sizeof(double)));
  else
  {
    PumpUiMessages();
    // The fit uses *analysisRows rather than training, so the rows held out for validation still
    // take part in the model that is kept.
    Lca = BuildLcaModelObject(this, kind, classes, *analysisRows, true);
  }
  *finishTime = GetLocalDateTime();
  LcaModel* model = Lca;
  if (model)
  {
    WriteLcaConvergenceReport(this, model);
    SetActivityText("Computing misclassifications for training data");
    // Class predictions of a categorical target show no prefix; value
    // predictions (no categorical target) name the training data.
    const char* trainingPrefix = TargetIsCategorical ? "" : "Training data";
    PredictLcaRows(this, model, training, TrainingPredictions, TrainingProbabilities, nullptr, false,
                   trainingPrefix);
    if (!CheckStop() && TargetIsCategorical && MisclassificationMode >= 4 &&
        MisclassificationMode <= 6)
    {
      // The threshold is worked out from the probabilities of the first pass, so the training rows
      // must be predicted a second time, after the confusion table has been cleared.
      SetActivityText("Computing optimal probability threshold");
      ComputeProbabilityThreshold(MisclassificationMode, LiftGainCategory, TrainingProbabilities,
                                  &training);
      if (TrainingConfusion)
        TrainingConfusion->Clear(1);
      PredictLcaRows(this, model, training, TrainingPredictions, TrainingProbabilities, nullptr,
                     false);
    }
    if (!CheckStop())
    {
      // Leave-one-out is cross-validation with as many folds as rows; RunLcaCrossValidation cuts
      // RowCount down to the rows in use.
      if (method == VALIDATION_CROSS_VALIDATION || method == VALIDATION_LEAVE_ONE_OUT)
        RunLcaCrossValidation(
            this, kind, classes, method == VALIDATION_CROSS_VALIDATION ? LcaCvFolds : RowCount,
            &training, &ValidationRows, ValidationPredictions, ValidationProbabilities);
      else if (ValidationHoldsOutRows(method))
      {
        SetActivityText("Computing misclassification for validation data");
        // The run's rows and the validation rows are joined here, and ValidateLcaHoldout takes the
        // validation rows out again before fitting.
        BitSet all(RunRowsCopy);
        all.OrWith(ValidationRows);
        ValidateLcaHoldout(this, kind, classes, all, &ValidationRows, ValidationPredictions,
                           ValidationProbabilities);
      }
    }
    // The finish time is taken again below, so it covers validation but not the writing of the
    // reports. The value set before the model test stands when there is no model.
    SetStageText("Generating reports");
    SetActivityText("Generating Reports");
    *finishTime = GetLocalDateTime();
    SetStepText("%s", "");
    SetActivityText("%s", "");
    // A stopped run skips these sections, as its predictions may cover only part of the rows.
    if (!CheckStop())
    {
      model->WritePartitionReport();
      WriteLcaGroupCompositions(this, model);
      // The classifier sections need classes that stand for target categories, which only kind 1
      // has.
      if (model->Kind == 1)
        WriteClassifierResultSections(this, method);
    }
  }
  SetActivityText("Completing the model analysis");
  // Reached with or without a model, so the build is closed in the same way when the fit failed.
  return EndClassifierBuild(this, Lca, true);
}
