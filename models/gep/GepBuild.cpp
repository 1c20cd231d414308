// The build of a gene expression programming model (model type 13): the
// refusals, training and validation rows, the run's fitness workers, the
// model of all training rows (one expression per category beyond two, on up
// to two threads), its predictions, validation, importance and reports.
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "foundation/BitSet.h"
#include "foundation/NamedLock.h"
#include "foundation/Config.h"
#include "foundation/DateTime.h"
#include "foundation/StaticObjects.h"
#include "foundation/ThreadPool.h"
#include "foundation/UiHooks.h"
#include "models/gep/GepBuild.h"
#include "models/gep/GepFunctionTable.h"
#include "models/gep/GepModel.h"
#include "models/gep/GepSizeTable.h"
#include "models/gep/GepTrainer.h"
#include "models/common/NeuralData.h"
#include "models/common/ClassifierRuns.h"
#include "models/common/StatReports.h"
#include "project/ModelSizeTable.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultTables.h"
#include "project/StatusClass.h"
#include "project/ValidationMethods.h"

namespace
{
// Guards categories claimed by GEP build threads.
NamedLock GepBuildLock;
} // namespace

namespace
{

// Slot 0 is never read, so a selection needs a flag from id 1 up to GepFunctionFlagCount - 1. A
// null table counts as nothing selected, which BuildGepModel turns into a refusal.
bool AnySelected(const unsigned char* flags)
{
  if (!flags)
    return false;
  for (int id = 1; id < GepFunctionFlagCount; id++)
    if (flags[id])
      return true;
  return false;
}

// A positive configured limit wins over the processor count, and either is then clamped to
// 1..MostWorkerThreads. Callers can therefore compare the result with 1 to choose serial work
// without testing for zero or negative values.
int MaxThreadsSetting()
{
  int threads = GlobalConfig.MaxThreads > 0 ? GlobalConfig.MaxThreads : GetProcessorCount();
  return threads > MostWorkerThreads ? MostWorkerThreads : threads < 1 ? 1 : threads;
}

// Takes one expression's results into the model.
void MergeExpressionResult(GepModel* model, const GepExpressionResult& r)
{
  // Generation counts take the maximum while complexity and evaluations are summed: categories
  // that ran 120 and 80 generations give 120, but their evaluations add up. These are plain
  // read-and-write updates on the shared model, so parallel callers must hold GepBuildLock.
  if (r.Generations > model->Generations)
    model->Generations = r.Generations;
  if (r.SimplifyGenerations > model->SimplifyGenerations)
    model->SimplifyGenerations = r.SimplifyGenerations;
  model->ComplexityBefore += r.ComplexityBefore;
  model->ComplexityAfter += r.ComplexityAfter;
  model->Evaluations += r.Evaluations;
  // Sticky: one improved expression marks the whole model, and a later result without improvement
  // does not reset it.
  if (r.RefinementImproved)
    model->RefinementImproved = true;
}

// The shared record of parallel category training.
struct CategoryRun
{
  GepWork Work;
  GepModel* Model;
  int Count;
  int FoldIndex, FoldCount;
  bool WriteRows;
  int Allowed;             // categories trained at once
  int Running;             // categories being trained
  unsigned char* Started;
  unsigned char* Finished;
  unsigned char* NoViable;  // the category had no viable initial member
};

// Each worker repeatedly claims the lowest category not yet started, trains it without the lock,
// and stores the result under the lock. It ends when every category has been started or the
// analysis is stopped. Categories left unclaimed after a stop keep the null tree from the model's
// calloc.
int GepBuildThread(void* data, int)
{
  CategoryRun* run = static_cast<CategoryRun*>(data);
  ProjectClass* project = run->Work.Project;
  // Private to the thread: everything below this index is known to be started, and Started flags
  // are never cleared, so each search can resume here.
  int next = 0;
  while (!(project->Status && project->Status->IsStopped()))
  {
    // Finding a free category, testing the limit and setting Started form one locked step. If they
    // were split, two workers could claim the same category.
    GepBuildLock.Enter("GepBuildThread1");
    int c = next;
    while (c < run->Count && run->Started[c])
      c++;
    if (c >= run->Count)
    {
      GepBuildLock.Leave();
      break;
    }
    // At the limit the lock is released before the short sleep, because the worker that is to
    // lower Running needs that same lock. Nothing was claimed, so the next pass searches again
    // from the same index.
    if (run->Running >= run->Allowed)
    {
      GepBuildLock.Leave();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    run->Running++;
    run->Started[c] = 1;
    next = c + 1;
    GepBuildLock.Leave();
    // A private copy lets OnWorker be set for the training call while the shared Work keeps the
    // waiting thread's value. The copy is shallow: Inputs, Rows and Model still point to the
    // shared objects.
    GepWork work = run->Work;
    work.OnWorker = true;
    GepExpressionResult result;
    GepNode* tree = TrainGepExpression(work, c, run->FoldIndex, run->FoldCount, run->WriteRows,
                                       &result);
    // The tree, the flags and the merged totals are published together. Lowering Running here
    // frees the slot another worker may be waiting for, and Finished takes the category out of the
    // progress text.
    GepBuildLock.Enter("GepBuildThread3");
    run->Model->Trees[c] = tree;
    run->NoViable[c] = result.NoViableMembers;
    MergeExpressionResult(run->Model, result);
    run->Running--;
    run->Finished[c] = 1;
    GepBuildLock.Leave();
  }
  return 0;
}

// Last holds the text shown most recently. It starts empty, so the first progress text always
// differs and gets displayed.
struct ProgressContext
{
  CategoryRun* Run;
  char Last[1200];
};

// Shown by the waiting (analysis) thread between its waits.
void ReportCategoryProgress(void* context)
{
  ProgressContext* progress = static_cast<ProgressContext*>(context);
  CategoryRun* run = progress->Run;
  char text[1200];
  // The lock gives a consistent view of both flag arrays. It is released before the status call,
  // so updating the display does not hold up workers that are claiming or finishing categories.
  GepBuildLock.Enter("GepBuildThread2");
  MakeCategoryProgressText(run->Count, run->Started, run->Finished, text, sizeof(text));
  GepBuildLock.Leave();
  // The step text is set again only when the set of running categories has changed, not at every
  // wait interval.
  if (strcmp(text, progress->Last) != 0)
  {
    snprintf(progress->Last, sizeof(progress->Last), "%s", text);
    run->Work.Project->SetStepText("Training the model: %s", text);
  }
}

// Runs GepBuildThread on at most two threads and returns once all have ended, so the caller may
// read model->Trees without the lock. It expects Trees to be allocated and zeroed already.
void TrainCategoriesInParallel(GepModel* model, const GepWork& work, int foldIndex,
                               int foldCount, bool writeRows)
{
  const int count = model->OutputCount;
  int threads = MaxThreadsSetting();
  if (threads > 2)
    threads = 2;
  // One zeroed block serves three flag arrays of count bytes each. With 4 categories, Started is
  // bytes 0-3, Finished 4-7 and NoViable 8-11, and a single free releases them all. If the
  // allocation fails, no tree is set and ModelUsable later rejects the model.
  unsigned char* flags = static_cast<unsigned char*>(calloc(3 * count, 1));
  if (!flags)
    return;
  CategoryRun run{work, model, count, foldIndex, foldCount, writeRows, threads, 0, flags,
                  flags + count, flags + 2 * count};
  ProgressContext progress{&run, ""};
  {
    // The inner scope ends the pool before NoViable is read and the flags are freed. StopAll and
    // DestroyAll follow WaitAll, so no worker can still refer to run, which lives on this stack
    // frame.
    ThreadPool pool;
    pool.Create(threads, GepBuildThread, GlobalConfig.GetExecutionPriority());
    pool.StartAll(&run, 0, true);
    // The progress callback runs only when this build belongs to the analysis thread. A build on a
    // validation worker passes null and leaves the status lines alone.
    pool.WaitAll(work.OnWorker ? nullptr : ReportCategoryProgress, &progress);
    pool.StopAll(true);
    pool.DestroyAll();
  }
  // The workers write no report: the waiting thread gives the lines of the
  // categories without a viable initial member, in category order as a
  // serial run writes them.
  if (!work.OnWorker)
    for (int c = 0; c < count; c++)
      if (run.NoViable[c])
        ReportPrintf(work.Project, "%s\n", GepNoViableText);
  free(flags);
}

// Removes a model that cannot be kept (no expression).
bool ModelUsable(const GepModel* model)
{
  if (!model || !model->Trees)
    return false;
  for (int k = 0; k < model->OutputCount; k++)
    if (model->Trees[k])
      return true;
  return false;
}

} // namespace

// For four categories with 1 and 3 running, the result is "categories 1,3 of 4 ". Callers must
// keep the flags from changing during the call, since they are read twice, once to choose singular
// or plural and once to list the numbers.
void MakeCategoryProgressText(int count, const unsigned char* started,
                              const unsigned char* finished, char* out, int size)
{
  int running = 0;
  for (int c = 0; c < count; c++)
    if (started[c] && !finished[c])
      running++;
  // snprintf returns the length the full text would need, so n can reach or pass size once the
  // text is cut. The n < size tests below stop further writes then and keep size - n positive.
  int n = snprintf(out, size, "%s", running < 2 ? "category " : "categories ");
  bool first = true;
  for (int c = 0; c < count && n < size; c++)
    if (started[c] && !finished[c])
    {
      n += snprintf(out + n, size - n, first ? "%d" : ",%d", c + 1);
      first = false;
    }
  if (n < size)
    snprintf(out + n, size - n, " of %d ", count);
}

// Works in a fixed order: inputs and row list, checks, constant-target test, model settings, then
// one training call per expression. The returned model may still hold null trees after a stop or a
// failed training, so callers have to test for a usable expression as well as for null.
GepModel* BuildGepModelOnRows(ProjectClass* project, BitSet* rows, BitSet* validationRows,
                              bool writeModelSizeRows, int foldIndex, int foldCount,
                              bool onWorker)
{
  ProjectClass* p = project;
  int variables = 0, inputCount = 0, rowCount = 0;
  int* rowList = nullptr;
  char errorText[200];
  ModelInput* inputs = SetupNeuralData(p, rows, validationRows, p->GepMissingValues, &variables,
                                       &inputCount, &rowList, &rowCount, !onWorker, errorText,
                                       onWorker);
  if (!inputs)
  {
    free(rowList);
    if (!onWorker)
      ReportPrintf(p, "\nError: %s\n", errorText);
    return nullptr;
  }
  // This and the next check run before the model exists, so inputs and rowList are still owned
  // here and must be freed on each exit.
  if (inputCount == 0)
  {
    free(inputs);
    free(rowList);
    if (!onWorker)
      ReportPrintf(p, "\nError: There are no predictor variables with more than one value.\n");
    return nullptr;
  }
  if (rowCount <= 1)
  {
    free(inputs);
    free(rowList);
    if (!onWorker)
      ReportPrintf(p,
                   "\nError: There is only %d data row available. That is not enough to perform "
                   "an analysis.\n",
                   rowCount);
    return nullptr;
  }
  GepWork work{};
  work.Project = p;
  work.VariableCount = variables;
  work.InputCount = inputCount;
  work.Rows = rows;
  work.ValidationRows = validationRows;
  work.Inputs = inputs;
  work.OnWorker = onWorker;
  // Reading rowList[0] relies on the check above that at least two rows remain. The scan ends at
  // the first differing value; if none differs, the value is handed to training as ConstantValue
  // and the build goes on with a warning.
  const double first = p->GetTargetValue(rowList[0]);
  bool constant = true;
  for (int i = 1; i < rowCount && constant; i++)
    constant = p->GetTargetValue(rowList[i]) == first;
  free(rowList);
  if (constant)
  {
    if (!onWorker)
      ReportPrintf(p, "\nWarning: All of the target values are the same.\n");
    work.ConstantTarget = true;
    work.ConstantValue = first;
  }

  // From the assignment to model->Inputs onward the model holds the input array, so the later
  // failure path releases it through model->Free() and not with a separate free.
  GepModel* model = new (std::nothrow) GepModel;
  if (!model)
  {
    free(inputs);
    return nullptr;
  }
  model->Init();
  model->Project = p;
  model->Categorical = p->TargetIsCategorical;
  // A two-category target needs a single expression, as does a numeric one; three categories need
  // three. This count sizes Trees and selects the training path below.
  model->OutputCount =
      p->TargetIsCategorical && p->TargetCategoryCount > 2 ? p->TargetCategoryCount : 1;
  model->Genes = p->GepGenesPerChromosome;
  model->HeadLength = p->GepHeadLength;
  model->SpareSetting = p->GepModelCode;
  model->LinkFunction = p->GepLinkFunction;
  model->EvolveLinking = p->GepEvolveLinking != 0;
  model->LinkHeadLength = p->GepLinkingHeadLength;
  model->FitnessFunction = p->GepFitnessFunction;
  model->Precision = p->GepHitPrecision;
  // Copied at build time, so the target's DefaultValue must be set before this call; BuildGepModel
  // does that ahead of the build.
  model->FallbackValue = p->TargetVariable ? p->TargetVariable->DefaultValue : 0;
  model->VariableCount = variables;
  model->InputCount = inputCount;
  model->Inputs = inputs;
  model->AlgebraicSimplify = p->GepAlgebraicSimplification != 0;
  model->SimplifyAfterTraining = p->GepSimplifyAfterTraining != 0;
  // Zeroed so that a category which is never trained reads as null, the state ModelUsable tests
  // for.
  model->Trees = static_cast<GepNode**>(calloc(model->OutputCount, sizeof(GepNode*)));
  if (!model->Trees)
  {
    model->Free();
    delete model;
    return nullptr;
  }
  // Must come before training, because the parallel path copies work for its threads and the
  // copies need the model pointer.
  work.Model = model;

  if (model->OutputCount > 1)
  {
    // Categories are trained one after another when only one thread is allowed or when this build
    // already runs on a validation worker, which keeps a worker from starting a pool of its own.
    if (MaxThreadsSetting() <= 1 || onWorker)
      for (int c = 0; c < model->OutputCount; c++)
      {
        if (!onWorker)
          p->SetStepText("Training the model: Category %d of %d", c + 1, model->OutputCount);
        GepExpressionResult result;
        model->Trees[c] =
            TrainGepExpression(work, c, foldIndex, foldCount, writeModelSizeRows, &result);
        MergeExpressionResult(model, result);
        // Checked after the tree is stored, so the result of an interrupted category is kept in
        // the model and freed with it. Later categories stay null.
        if (p->Status && p->Status->IsStopped())
          break;
      }
    else
      TrainCategoriesInParallel(model, work, foldIndex, foldCount, writeModelSizeRows);
  }
  else
  {
    if (!onWorker)
      p->SetStepText("Training the model");
    GepExpressionResult result;
    // The single expression of a two-category target is trained for category index 1, and a
    // numeric target passes 0.
    model->Trees[0] = TrainGepExpression(work, p->TargetIsCategorical ? 1 : 0, foldIndex,
                                         foldCount, writeModelSizeRows, &result);
    MergeExpressionResult(model, result);
  }
  return model;
}

// Returns true only when a usable model was kept and no stop was requested. Rows, scaling and
// default values are settled before training, and predictions, validation and importance follow
// it. After the hold-out check every outcome runs through the common cleanup at the end, so later
// steps test the stop state and do not return.
bool ProjectClass::BuildGepModel(BitSet* analysisRows, double* finishTime)
{
  // Refusals before anything runs.
  const char* refusal = nullptr;
  // Refusals come before CreateStatus and ClearModels, so they leave earlier models in place and
  // need no status cleanup. A fixed linking function is checked only with several genes: one
  // taking 3 arguments is refused with 2 genes, while a single gene needs no linking.
  if (!AnySelected(GepFunctionSelected))
    refusal = "No functions have been selected to be used in the model\n";
  else if (GepEvolveLinking && !AnySelected(GepLinkingSelected))
    refusal = "No linking functions have been selected to be used in the model\n";
  else if (!GepEvolveLinking && GepGenesPerChromosome > 1 &&
           GepFunctions[GepFunctionIndex(GepLinkFunction)].ArgCount > GepGenesPerChromosome)
    refusal = "The linking function has more arguments than there are genes in a chromosome\n";
  if (refusal)
  {
    ReportPrintf(this, "%s", refusal);
    *finishTime = GetLocalDateTime();
    return false;
  }
  // The stored setting is replaced by the resolved one, and the document is marked modified only
  // if the value really changed.
  const int fitness = ResolveGepFitnessCode(GepFitnessFunction, TargetIsCategorical);
  if (fitness != GepFitnessFunction)
  {
    GepFitnessFunction = fitness;
    SetDocumentModified(true);
  }

  CreateStatus(MODEL_GEP);
  SetStageText("Initializing for GEP model build");
  ClearModels();
  SetActivityText("Setting up information about variables and categories");
  EnsureCategories(false);
  BuildVariableArray();
  const int method = ResolveValidationMethod(GepValidationMethod);

  // Training rows R and hold-out rows H.
  BitSet training(*analysisRows);
  // RunRowsCopy holds the rows the validation model is fitted on. Without a hold-out these are all
  // analysis rows; otherwise the held-out rows are removed further down.
  RunRowsCopy = training;
  ValidationRows.Resize(RowCount);
  ValidationRows.ClearAll();
  BitSet holdout(RowCount);
  holdout.ClearAll();
  bool holdsOut = false;
  if (TimeSeriesMode)
  {
    // A time series takes its hold-out from its own settings, and the chosen validation method has
    // no say in it.
    if (TimeSeriesValidateEnd)
    {
      SelectTimeSeriesHoldoutRows(TimeSeriesValidationCount, 0, &holdout);
      holdsOut = true;
    }
  }
  else if (ValidationHoldsOutRows(method))
  {
    SetActivityText("Selecting data rows for training and testing");
    holdsOut = SelectHeldOutRows(this, method, GepValidationPercent, &training, &holdout);
    if (holdsOut && !CheckHeldOutRows(this, method, GepValidationPercent, training, holdout))
    {
      *finishTime = GetLocalDateTime();
      NotifyAnalysisFinished();
      DestroyStatus();
      return false;
    }
  }
  else
    SetActivityText("Selecting data rows for training");
  if (holdsOut)
  {
    if (WriteValidationRows && ValidationRowsFileName[0])
      WriteTrainingRows(ValidationRowsFileName, &holdout);
    // If 20 of 100 rows are held out, RunRowsCopy gets the other 80 and ValidationRows the 20. The
    // final model trains on all 100, or on the 80 for a time series, so training and RunRowsCopy
    // must not be used interchangeably below.
    BitSet analysis(training);
    RemoveValidationRows(&analysis, &holdout);
    RunRowsCopy = analysis;
    ValidationRows = holdout;
    ValidationRows.Resize(RowCount);
    // A time series trains without its last rows; the other hold-out
    // methods train the final model on every selected row.
    if (TimeSeriesMode)
      training = analysis;
  }

  // The run's fitness workers.
  int threads = 1;
  ThreadPool* pool = nullptr;
  if (MaxThreadsSetting() > 1)
  {
    // One thread per 20 training rows, within the configured limit: 70 rows give 3 threads, and 39
    // rows give 1 and therefore no pool.
    threads = training.CountSetBits(0, -1) / 20;
    if (threads < 1)
      threads = 1;
    if (threads > MaxThreadsSetting())
      threads = MaxThreadsSetting();
    if (threads > 1)
    {
      pool = new (std::nothrow) ThreadPool;
      if (pool)
        threads = pool->Create(threads, nullptr, GlobalConfig.GetExecutionPriority());
      // A pool that could not be made, or got no more than one thread, is dropped and the run goes
      // on serially with threads set to 1.
      if (!pool || threads <= 1)
      {
        delete pool;
        pool = nullptr;
        threads = 1;
      }
    }
  }
  // Registered even when serial, so the trainer sees null and 1 and not the values of an earlier
  // run.
  SetGepRunPool(pool, threads);

  // Scaling ranges, medians, surrogates, the target's default value.
  SetActivityText("Computing variable ranges for scaling");
  // Uses the final training set, so a time series is scaled without its held-out rows. It has to
  // precede the model build, which sets up the inputs.
  ComputeVariableRanges(this, &training);
  if (!MediansComputed)
  {
    SetActivityText("Computing median values");
    ComputePredictorMedians(false, false, false);
  }
  if (GepMissingValues == 2 || TimeSeriesMode)
  {
    // Surrogates that were already computed are kept, but the report is written in each run that
    // asks for it.
    if (!SurrogatesComputed)
      ComputeSurrogates(&training);
    if (ReportSurrogates)
      WriteSurrogateReport();
  }
  if (TargetVariable)
    TargetVariable->DefaultValue = VariableMedianOrMode(TargetVariable, nullptr);
  ComputeCategoryWeights();

  SetActivityText("Allocating data arrays");
  bool ok = FillRowArray(this, &TrainingPredictions, MissingValueCode) &&
            FillRowArray(this, &TrainingProbabilities, 0) &&
            FillRowArray(this, &ValidationPredictions, MissingValueCode) &&
            FillRowArray(this, &ValidationProbabilities, 0);
  const int categories = TargetIsCategorical && TargetCategoryCount > 2 ? TargetCategoryCount : 1;
  // The capacity allows for every generation of both phases in each category: limits of 500 and
  // 1000 with 4 categories give (500 + 1000 + 5) * 4 = 6020 rows. The && skips this when a
  // prediction array could not be allocated.
  ok = ok && StartGepSizeTable((GepSimplifyGenerations + GepMaxGenerations + 5) * categories, 1);
  if (!ok)
    ReportPrintf(this,
                 "\n--> Error: Unable to allocate sufficient memory space.  %lld bytes needed.\n\n",
                 4LL * RowCount * static_cast<long long>(sizeof(double)));

  GepModel* model = nullptr;
  if (ok)
  {
    SetStageText("Building the GEP model with all training data");
    model = BuildGepModelOnRows(this, &training, nullptr, true, 0, 0, false);
    // The project now owns the model, and model is a second pointer to the same object, invalid
    // once Gep is deleted at the end.
    Gep = model;
  }
  SetStepText("Evaluating the model");
  SetActivityText("%s", "");
  int sizeCount = 0;
  ModelSizeRow* sizeRows = nullptr;
  if (model && ModelUsable(model) && !CheckStop())
  {
    WriteGepParameters(this, model);
    SetActivityText("Computing misclassifications for training data");
    if (TargetIsCategorical)
      ComputeGepClassPredictions(this, "Training data", model, &training, TrainingPredictions,
                                 TrainingProbabilities);
    else
      ComputeGepPredictions(this, "Training data", model, &training, TrainingPredictions);
    if (!CheckStop() && TargetIsCategorical && MisclassificationMode >= 4 &&
        MisclassificationMode <= 6)
    {
      SetActivityText("Computing optimal probability threshold");
      // The threshold is derived from the probabilities of the first pass, so the predictions must
      // be made again with it. The confusion table is cleared in between so that the second pass
      // does not add to the first one's counts.
      ComputeProbabilityThreshold(MisclassificationMode, LiftGainCategory, TrainingProbabilities,
                                  &training);
      if (TrainingConfusion)
        TrainingConfusion->Clear(1);
      ComputeGepClassPredictions(this, "Training data", model, &training, TrainingPredictions,
                                 TrainingProbabilities);
    }
    if (!CheckStop())
    {
      // Validation takes one route: the time series hold-out, cross validation, or the held-out
      // rows. Leave-one-out is cross validation with RowCount as the fold count. A method that
      // matches none of these validates nothing.
      if (TimeSeriesMode)
      {
        if (holdsOut)
        {
          SetActivityText("Validating time series");
          ValidateGepHoldout(this, &RunRowsCopy, &ValidationRows, ValidationPredictions,
                             ValidationProbabilities);
        }
      }
      else if (method == VALIDATION_CROSS_VALIDATION || method == VALIDATION_LEAVE_ONE_OUT)
        CrossValidateGep(this, "", method == VALIDATION_LEAVE_ONE_OUT ? RowCount : GepCvFolds,
                         &training, &ValidationRows, ValidationPredictions,
                         ValidationProbabilities);
      else if (ValidationHoldsOutRows(method))
      {
        SetActivityText("Computing misclassification for validation data");
        ValidateGepHoldout(this, &RunRowsCopy, &ValidationRows, ValidationPredictions,
                           ValidationProbabilities);
      }
    }
    sizeRows = TakeGepSizeRows(&sizeCount);
    // Categories write their size rows separately, so they are combined into whole-model rows.
    // With a single expression the rows already describe the whole model.
    if (categories > 1 && sizeRows && !CheckStop())
      MergeGepModelSizeRows(this, &training, sizeRows, sizeCount);
    if (GepComputeImportance && !CheckStop())
      ComputeGepImportance(this, model, &RunRowsCopy);
  }
  else
    sizeRows = TakeGepSizeRows(&sizeCount);
  SetStageText("Generating reports");
  SetActivityText("Generating Reports");
  *finishTime = GetLocalDateTime();
  SetStepText("%s", "");
  SetActivityText("%s", "");
  const bool usable = model && ModelUsable(model);
  if (usable && !CheckStop())
  {
    // The training statistics cover the rows the final model was built on.
    BitSet analysis(RunRowsCopy);
    RunRowsCopy = training;
    const int reported = TimeSeriesMode ? (holdsOut ? 3 : 1) : method;
    WriteGepResultSections(this, reported);
    RunRowsCopy = analysis;
  }

  SetActivityText("Completing the GEP model analysis");
  if (pool)
  {
    // Workers are stopped and destroyed before the pool object goes, and the registration is then
    // reset so that no later code finds a pointer to it.
    pool->StopAll(true);
    pool->DestroyAll();
    delete pool;
  }
  SetGepRunPool(nullptr, 1);
  // Read once after all the work, so a stop requested as late as report writing still discards the
  // model.
  const bool stopped = CheckStop();
  if (stopped)
    ReportPrintf(this, "\n ====>  The analysis was aborted.\n\n");
  // A build that keeps no expression is a failed build.
  const bool built = usable && !stopped;
  // The previous table is released whatever the outcome. The new rows then pass to the project for
  // a successful build and are freed otherwise, so they have one owner on either path.
  free(ModelSizeRows);
  ModelSizeRows = nullptr;
  ModelSizeRowCount = 0;
  if (built && sizeRows && sizeCount > 0)
  {
    ModelSizeRows = sizeRows;
    ModelSizeRowCount = sizeCount;
    ModelSizeStep = 1;
  }
  else
    free(sizeRows);
  if (!built && Gep)
  {
    Gep->Free();
    delete Gep;
    Gep = nullptr;
  }
  NotifyAnalysisFinished();
  GepFreeAllNodes();
  DestroyStatus();
  return built;
}
