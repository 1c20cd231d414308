// The build of a GMDH polynomial network (model type 16): variables and
// rows, the model of one row set with its category networks, validation,
// the training predictions and the report sections.
#include <cstdlib>
#include <cstring>
#include <thread>
#include <chrono>

#include "foundation/BitSet.h"
#include "foundation/NamedLock.h"
#include "foundation/Config.h"
#include "foundation/DateTime.h"
#include "platform/MessagePump.h"
#include "foundation/StaticObjects.h"
#include "foundation/ThreadPool.h"
#include "models/neural/gmdh/GmdhModel.h"
#include "models/common/NeuralData.h"
#include "models/common/ClassifierRuns.h"
#include "models/common/StatReports.h"
#include "project/ModelRegistration.h"
#include "project/ModelSizeTable.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultTables.h"
#include "project/StatusClass.h"
#include "project/ValidationMethods.h"

namespace
{
// Guards categories claimed by GMDH build threads.
NamedLock GmdhBuildLock;
} // namespace

namespace
{

const double Missing = -1e35;

// Category networks being trained at once over every GMDH model being built.
int RunningGmdhBuilds = 0;

// What the category workers share.
struct GmdhBuildContext
{
  ProjectClass* project;      // the project
  GmdhModel* model;           // the model being built
  BitSet* rows;               // rows the networks train on
  int categories;             // networks to build
  unsigned char* started;     // per category: a worker took it
  unsigned char* finished;    // per category: its network is done
  int limit;                  // most category networks training at once
};

// One network of the model: its own test rows from the overfitting
// hold-out, then its layers.
GmdhNetwork* BuildGmdhNetwork(GmdhBuildContext* context, int index, int category)
{
  // The slot index and the category differ for a two-category target: its single network sits in
  // slot 0 but is trained for category 1. Running state is kept by slot, and both exits after it
  // is set clear it again.
  ProjectClass* p = context->project;
  GmdhModel* model = context->model;
  p->SetRunningCategory(index, true);
  GmdhNetwork* net = new (std::nothrow) GmdhNetwork(model);
  if (!net)
  {
    p->SetRunningCategory(index, false);
    return nullptr;
  }
  // Stored before training, so the model already holds the network if layers fail to form;
  // CreateGmdhModel later judges it by its outputNode. Each index is built by one thread, so the
  // slot needs no lock.
  model->networks[index] = net;
  net->category = category;
  net->missingMode = p->GmdhMissingValues;
  BitSet test(p->RowCount);
  test.ClearAll();
  // Works on a copy because the networks of one model share context->rows, and each takes its own
  // test rows out.
  BitSet training(*context->rows);
  // The seed is an offset from the validation seed and does not depend on the category. The
  // percentage becomes a fraction, so 20 is passed as 0.20.
  p->SelectHoldoutRows(p->SeedValidation + 73, p->GmdhOverfitHoldoutPercent / 100.0, &training,
                       &test, false);
  if (IsStatusThread(p))
    PumpUiMessages();
  // Takes the test rows out of the training copy, so that the rows that watch for overfitting do
  // not also fit the polynomials.
  p->RemoveValidationRows(&training, &test);
  net->sizeRowCount = model->sizeRowCount;
  net->sizeStep = 1;
  net->sizeRows = p->AllocateModelSizeTable(model->sizeRowCount, true, nullptr, nullptr);
  // A per-network limit wins over the project's setting when the model carries the array.
  const int layers = model->maxLayers ? model->maxLayers[index] : p->GmdhMaxLayers;
  net->TrainEnd(layers, &training, &test, category);
  // Fold the network's size rows into the model's table of this network.
  if (net->sizeRows && model->sizeTables && model->sizeTables[index])
    AddModelSizeRows(net->sizeRows, model->sizeTables[index], net->sizeRowCount);
  p->SetRunningCategory(index, false);
  return net;
}

// Worker loop: claim the first category nobody has started, build it, repeat. It ends when none is
// left or a stop is requested, and a worker that finds the limit reached waits without claiming.
int GmdhBuildThread(void* data, int)
{
  GmdhBuildContext* run = static_cast<GmdhBuildContext*>(data);
  ProjectClass* p = run->project;
  int next = 0;
  while (!GmdhStopRequested(p))
  {
    GmdhBuildLock.Enter("GmdhBuildThread1");
    // Categories below next were already found started, and the flags are not reset during a run,
    // so the scan need not go back to 0.
    int i = next;
    while (i < run->categories && run->started[i])
      i++;
    if (i >= run->categories)
    {
      GmdhBuildLock.Leave();
      break;
    }
    // The counter spans all GMDH models in the process while the limit comes from this run. With a
    // limit of 4 and two folds already training 2 categories each, this worker waits. The lock is
    // released before the sleep so that finishing workers can lower the counter.
    if (RunningGmdhBuilds >= run->limit)
    {
      GmdhBuildLock.Leave();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    // Count and flag change under the same hold of the lock as the scan, so two workers cannot
    // claim one category.
    RunningGmdhBuilds++;
    run->started[i] = 1;
    GmdhBuildLock.Leave();
    // Training runs outside the lock; holding it here would make the categories train one after
    // another.
    BuildGmdhNetwork(run, i, i);
    GmdhBuildLock.Enter("GmdhBuildThread3");
    RunningGmdhBuilds--;
    run->finished[i] = 1;
    GmdhBuildLock.Leave();
    next = i + 1;
  }
  return 0;
}

// The waiting thread shows the categories in training.
void ReportCategories(void* context)
{
  ProjectClass* p = static_cast<ProjectClass*>(context);
  if (!IsStatusThread(p))
    return;
  char text[400];
  p->MakeCategoryReport(text, sizeof(text), "Training the model: ");
  p->SetStepText("%s", text);
}

// Trains the category networks on a thread pool and returns once they are done or a stop was
// requested. The context passed in must outlive the pool, since the workers read it directly.
void BuildGmdhCategoryNetworks(GmdhBuildContext* context, int threads)
{
  ProjectClass* p = context->project;
  // One block holds both flag arrays, the started half first. With 3 categories, started covers
  // bytes 0 to 2 and finished bytes 3 to 5. More than 300 categories need the heap.
  unsigned char flags[2 * 300];
  unsigned char* heap = nullptr;
  unsigned char* both = flags;
  if (context->categories > 300)
    both = heap = static_cast<unsigned char*>(calloc(2 * context->categories, 1));
  else
    memset(flags, 0, sizeof(flags));
  // Returning here leaves the network slots null, which CreateGmdhModel reports as a failed build.
  if (!both)
    return;
  context->started = both;
  context->finished = both + context->categories;
  context->limit = threads;
  ThreadPool pool;
  // A thread beyond the number of categories would find nothing to claim.
  pool.Create(threads < context->categories ? threads : context->categories, GmdhBuildThread,
              GlobalConfig.GetExecutionPriority());
  pool.StartAll(context, 0, true);
  pool.WaitAll(ReportCategories, p);
  pool.StopAll(true);
  pool.DestroyAll();
  // Categories no worker could take (a thread that could not start).
  for (int i = 0; i < context->categories && !GmdhStopRequested(p); i++)
    if (!context->started[i])
    {
      // The pool is gone by now, so this thread sets the flag without the lock.
      context->started[i] = 1;
      BuildGmdhNetwork(context, i, i);
    }
  // Null when the stack array was used, which free accepts.
  free(heap);
}

// Writes the variance and the lift and gain sections for a continuous target. Each opening XML tag
// is closed here, so a block added between them must keep the nesting.
void WriteRegressionSections(ProjectClass* p, int method)
{
  ReportPrintf(p, "\n\n  %s\n\n", "============  Analysis of Variance  ============");
  XmlPrintf(p, "<variance>\n");
  ReportPrintf(p, " ---  Training Data  ---\n\n");
  WriteRegressionStatistics(p, &p->RunRowsCopy, p->TrainingPredictions, false, 1);
  // Both conditions matter: a method may be chosen and yet leave no validation rows, and then the
  // validation blocks are left out of both sections.
  const bool validation = method != VALIDATION_NONE && p->ValidationRows.CountSetBits(0, -1) > 0;
  if (validation)
  {
    ReportPrintf(p, "\n ---  Validation Data  ---\n\n");
    WriteRegressionStatistics(p, &p->ValidationRows, p->ValidationPredictions, true, 1);
  }
  XmlPrintf(p, "</variance>\n");
  ReportPrintf(p, "\n\n  %s\n", "============  Lift and Gain  ============");
  XmlPrintf(p, "<liftgain>\n");
  XmlPrintf(p, "<trainingdata>\n");
  p->WriteLiftGainReport("Lift and Gain for training data", p->TrainingPredictions,
                         p->TrainingProbabilities, p->LiftGainCategory, &p->RunRowsCopy, false);
  XmlPrintf(p, "</trainingdata>\n");
  if (validation)
  {
    XmlPrintf(p, "<validationdata>\n");
    p->WriteLiftGainReport("Lift and Gain for validation data", p->ValidationPredictions,
                           p->ValidationProbabilities, p->LiftGainCategory, &p->ValidationRows,
                           false);
    XmlPrintf(p, "</validationdata>\n");
  }
  XmlPrintf(p, "</liftgain>\n");
}

// True when a function with at most `inputs` inputs is selected.
bool AnyFunctionFits(int mask, int inputs)
{
  // The function table ends at an entry with a null name, and a function's id is its bit position
  // in the mask: id 3 is selected by the value 8.
  for (const GmdhFunction* f = GmdhFunctions; f->name; f++)
    if ((mask & (1 << f->id)) && f->inputs <= inputs)
      return true;
  return false;
}

} // namespace

double PredictGmdh(ProjectClass* project, GmdhModel* model, const double* values,
                   double* probabilities)
{
  if (!model)
    return project->MissingValueCode;
  // Probabilities are passed on only for a categorical target, so a caller may hand in its buffer
  // in either case.
  return model->Predict(values, project->TargetIsCategorical ? probabilities : nullptr);
}

// Predictions (and focus probabilities) of every row of the set.
void PredictGmdhRows(ProjectClass* p, const char* prefix, GmdhModel* model, BitSet* rows,
                     double* predictions, double* probabilities)
{
  // Only the status thread shows progress and checks for a stop in this loop; elsewhere the loop
  // runs through the whole set.
  const bool status = IsStatusThread(p);
  const int total = rows->CountSetBits(0, -1);
  double local[300], probLocal[300];
  const int columns = p->ColumnCount + 1;
  double* values = columns <= 300 ? local : static_cast<double*>(malloc(sizeof(double) * columns));
  // At least two places, so that a two-category model or a continuous target still has a valid
  // buffer.
  const int categories = p->TargetCategoryCount > 2 ? p->TargetCategoryCount : 2;
  double* probs =
      categories <= 300 ? probLocal : static_cast<double*>(malloc(sizeof(double) * categories));
  if (values && probs)
  {
    int number = 0;
    // NextSetBit(-1) gives the first row and a negative result ends the walk, so an empty set
    // predicts nothing.
    for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
    {
      number++;
      if (status)
      {
        // The percentage counts rows of the set, not row numbers: the 50th of 200 rows shows 25%.
        p->SetActivityText("%sComputing predicted value for row %d (%.0lf%%)", prefix, number,
                           number * 100.0 / total);
        // Rows not reached keep what the arrays held before the call.
        if (p->CheckStop())
          break;
      }
      for (int c = 0; c < p->ColumnCount; c++)
        values[c] = NeuralDataValue(p, r, c);
      predictions[r] = PredictGmdh(p, model, values, probs);
      // The probability stored is that of the lift and gain category, and only when that category
      // indexes inside the buffer and the row got a prediction.
      if (p->TargetIsCategorical && probabilities && p->LiftGainCategory >= 0 &&
          p->LiftGainCategory < categories && predictions[r] != Missing)
        probabilities[r] = probs[p->LiftGainCategory];
    }
  }
  // True also when the allocation failed; free then gets null and does nothing.
  if (values != local)
    free(values);
  if (probs != probLocal)
    free(probs);
}

// Builds a complete model on the given rows, or returns null with everything it allocated
// released. It prepares the inputs, rejects data that cannot be modelled, copies the project's
// settings into the model, trains one network per category or a single one, and finally demands an
// output node from each. The caller owns the result and keeps ownership of maxLayers.
GmdhModel* CreateGmdhModel(ProjectClass* p, BitSet* rows, BitSet* otherRows, int* maxLayers,
                           bool onWorker)
{
  // Messages go to the report from the thread that runs the analysis only,
  // so the report does not depend on which fold failed first.
  const bool report = !onWorker;
  char errorText[200];
  int used = 0, inputCount = 0, rowCount = 0;
  ModelInput* inputs = SetupNeuralData(p, rows, otherRows, p->GmdhMissingValues, &used,
                                       &inputCount, nullptr, &rowCount, report, errorText,
                                       onWorker);
  if (!inputs)
  {
    if (report)
      ReportPrintf(p, "\nError: %s\n", errorText);
    return nullptr;
  }
  // For failures before the model exists, when the inputs still belong to this function. The value
  // is used only by a message with a %d in it.
  auto fail = [&](const char* format, int value) -> GmdhModel* {
    if (report)
      ReportPrintf(p, format, value);
    free(inputs);
    return nullptr;
  };
  if (inputCount == 0)
    return fail("\nError: There are no predictor variables with more than one value.\n", 0);
  // Every selected function needs more inputs than there are, for example only two-variable
  // functions with one predictor.
  if (!AnyFunctionFits(p->GmdhFunctionMask, inputCount))
  {
    if (inputCount == 1)
      return fail("There is only 1 input variable, so you must select some functions with 1 "
                  "variable on the GMDH properties page.\n",
                  0);
    if (inputCount == 2)
      return fail("There are only 2 input variables, so you must select some functions with 1 "
                  "or 2 variables on the GMDH properties page.\n",
                  0);
  }
  if (rowCount < 2)
    return fail("\nError: There is only %d data row available. That is not enough to perform an "
                "analysis.\n",
                rowCount);
  {
    // Compares with the first target value and stops at the first difference. An empty row set has
    // no difference either and fails the same way.
    bool varies = false;
    int first = rows->NextSetBit(-1);
    const double y0 = first >= 0 ? p->GetTargetValue(first) : 0;
    for (int r = first; r >= 0 && !varies; r = rows->NextSetBit(r))
      if (p->GetTargetValue(r) != y0)
        varies = true;
    if (!varies)
    {
      if (report)
      {
        ReportPrintf(p, "\nError: All of the target values are the same.\n");
        // The advice fits only mode 0, where rows with missing predictors are dropped and may have
        // taken the other target values with them.
        if (p->GmdhMissingValues == 0)
        {
          ReportPrintf(p, "If many records were removed due to missing values, you may be able\n");
          ReportPrintf(p, "to solve the problem by using the option to replace missing values with medians\n");
          ReportPrintf(p, "or you can use surrogate variables.\n");
        }
      }
      free(inputs);
      return nullptr;
    }
  }

  GmdhModel* model = new (std::nothrow) GmdhModel(p);
  if (!model)
  {
    free(inputs);
    return nullptr;
  }
  model->targetDefault = p->TargetVariable ? p->TargetVariable->DefaultValue : 0;
  // The model takes over the inputs, so the failure paths from here on delete the model and do not
  // free them separately.
  model->inputs = inputs;
  model->inputCount = inputCount;
  // Borrowed, not copied: the array must stay valid while the networks train, and BuildGmdhModel
  // clears this pointer before freeing it.
  model->maxLayers = maxLayers;
  model->fixedNeurons = p->GmdhFixedNeurons;
  model->neuronMode = p->GmdhNeuronsMode;
  model->tolerance = p->GmdhConvergenceTolerance;
  model->connectionMode = p->GmdhLayerConnections;
  model->categorical = p->TargetIsCategorical;
  model->standardize = p->GmdhStandardize;
  model->maxOrder = p->GmdhMaxPolynomialOrder;
  model->functionMask = p->GmdhFunctionMask;
  // Validation models use the row count the main build has set, so their size tables line up with
  // the project's. The fallback is one more than the layer limit: 21 rows for 20 layers.
  model->sizeRowCount = p->ModelSizeRowCount > 0 ? p->ModelSizeRowCount : p->GmdhMaxLayers + 1;
  const int categories = p->TargetCategoryCount;
  // Two categories need only one network, since the probability of one gives the other; 5
  // categories need 5 networks, and a continuous target needs 1.
  model->networkCount = p->TargetIsCategorical && categories > 2 ? categories : 1;
  // Zeroed, so that a network which was never built shows as null in the check at the end.
  model->networks =
      static_cast<GmdhNetwork**>(calloc(model->networkCount, sizeof(GmdhNetwork*)));
  const bool ok = model->networks && AllocateGmdhSizeTables(p, model, model->sizeRowCount);
  if (!ok)
  {
    if (report)
      ReportPrintf(p, "\n--> Error: Unable to allocate sufficient memory space.\n\n");
    delete model;
    return nullptr;
  }

  // The flag arrays stay null and the limit 1 for builds on this thread; the threaded path fills
  // in all three.
  GmdhBuildContext context = {p, model, rows, model->networkCount, nullptr, nullptr, 1};
  const bool status = IsStatusThread(p);
  const int threads = StatBuildThreadCount(p);
  if (p->TargetIsCategorical && model->networkCount > 1)
  {
    // With one thread the categories are built in order here, and a stop is noticed between two of
    // them.
    if (threads <= 1)
      for (int c = 0; c < model->networkCount && !GmdhStopRequested(p); c++)
      {
        if (status)
          p->SetStepText("Training the model: Category %d of %d", c + 1, model->networkCount);
        BuildGmdhNetwork(&context, c, c);
      }
    else
      BuildGmdhCategoryNetworks(&context, threads);
  }
  else
  {
    if (status)
      p->SetStepText("Training the model");
    // For two categories the network is trained for category 1; for a continuous target the
    // category is 0 and has no meaning.
    BuildGmdhNetwork(&context, 0, p->TargetIsCategorical ? 1 : 0);
  }

  // Every network must have its output.
  for (int i = 0; i < model->networkCount; i++)
  {
    // One network without an output node fails the whole model, because a prediction needs all
    // categories. A build that was stopped lands here as well.
    GmdhNetwork* net = model->networks[i];
    if (net && net->outputNode)
      continue;
    // After a stop the missing networks are expected, so no error is written.
    if (report && !GmdhStopRequested(p))
    {
      if (net && net->failedMemory)
        ReportPrintf(p, "\n--> Error: Unable to allocate sufficient memory space.\n\n");
      else if (p->TargetIsCategorical && p->TargetVariable)
      {
        char name[80], category[400];
        p->TargetVariable->GetName(name, 61, false);
        // The single network of a two-category target was trained for category 1, so that category
        // is named instead of slot 0.
        const int code = model->networkCount > 1 ? i : 1;
        p->TargetVariable->GetCategoryValueAndLabel(code, category, sizeof(category));
        ReportPrintf(p, "\nError: No network layer could be built for %s = %s.\n", name,
                     category);
      }
      else
        ReportPrintf(p, "\nError: No network layer could be built.\n");
    }
    delete model;
    return nullptr;
  }
  return model;
}

// Runs a whole GMDH analysis: prepares variable statistics, splits the rows, builds the model that
// is kept, validates with separate models, predicts the training rows and writes the report. Each
// return path sets finishTime, and each one after CreateStatus also notifies and destroys the
// status. Returns true only when a model is kept and no stop was requested.
bool ProjectClass::BuildGmdhModel(BitSet* rows, double* finishTime)
{
  // Checked before the status window exists, so this return has no status to destroy.
  if (GmdhFunctionMask == 0)
  {
    ReportPrintf(this, "You must select some functions to be fitted on the GMDH properties page.\n");
    *finishTime = GetLocalDateTime();
    return false;
  }
  CreateStatus(MODEL_GMDH);
  SetStageText("Creating GMDH Model");
  SetStepText("Initializing for model build");
  SetActivityText("%s", "");
  ClearModels();
  SetActivityText("Setting up information about variables and categories");
  EnsureCategories(false);
  BuildVariableArray();
  // The statistics are computed only when a setting needs them and they are not there yet. They
  // must be ready before CreateGmdhModel sets up its inputs.
  if (GmdhMissingValues == 1 && !MediansComputed)
  {
    SetActivityText("Computing median predictor values");
    ComputePredictorMedians(false, false, false);
  }
  if (GmdhStandardize && !StdDevsComputed)
  {
    SetActivityText("Computing standard deviations");
    ComputePredictorStdDevs(1, 0, 0);
  }
  // A time series needs surrogates whatever the missing-value setting is.
  if (GmdhMissingValues == 2 || TimeSeriesMode)
  {
    if (!SurrogatesComputed)
      ComputeSurrogates(rows);
    if (ReportSurrogates)
      WriteSurrogateReport();
  }
  // Must precede CreateGmdhModel, which copies this default into the model.
  if (TargetVariable)
    TargetVariable->DefaultValue = VariableMedianOrMode(TargetVariable, nullptr);
  if (!RangesComputed)
  {
    SetActivityText("Computing variable ranges");
    ComputeVariableRanges(this, rows);
  }

  // Training and validation rows.
  const int method = ResolveValidationMethod(GmdhValidationMethod);
  // Starts as the full row set; held-out rows are taken out further down, so without a hold-out it
  // stays complete.
  RunRowsCopy = *rows;
  ValidationRows.Resize(RowCount);
  ValidationRows.ClearAll();
  BitSet holdout(RowCount);
  holdout.ClearAll();
  bool holdsOut = false;
  if (TimeSeriesMode)
  {
    if (TimeSeriesValidateEnd)
    {
      // A time series holds out by count, not by the percentage used for other data, and only when
      // validation at the end of the series is switched on.
      SelectTimeSeriesHoldoutRows(TimeSeriesValidationCount, 0, &holdout);
      holdsOut = true;
    }
  }
  else if (ValidationHoldsOutRows(method))
  {
    SetActivityText("Selecting data rows for training and testing");
    // Selection works on a copy, leaving the caller's rows intact for the final model.
    BitSet all(*rows);
    holdsOut = SelectHeldOutRows(this, method, GmdhValidationPercent, &all, &holdout);
    if (holdsOut && !CheckHeldOutRows(this, method, GmdhValidationPercent, all, holdout))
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
    // Moves the held-out rows from the training set to ValidationRows, so the two sets stay
    // disjoint. Of 100 rows with 20 held out, 80 remain in RunRowsCopy.
    RemoveValidationRows(&RunRowsCopy, &holdout);
    ValidationRows = holdout;
    ValidationRows.Resize(RowCount);
  }

  SetActivityText("Allocating data arrays");
  const bool categorical = TargetIsCategorical;
  // Rows that never get a prediction keep the missing value code, while probabilities start at 0
  // and exist only for a categorical target.
  if (!FillRowArray(this, &TrainingPredictions, MissingValueCode) ||
      !FillRowArray(this, &ValidationPredictions, MissingValueCode) ||
      (categorical && (!FillRowArray(this, &TrainingProbabilities, 0) ||
                       !FillRowArray(this, &ValidationProbabilities, 0))))
  {
    ReportPrintf(this, "\n--> Error: Unable to allocate sufficient memory space.  %lld bytes needed.\n\n",
                 4LL * RowCount * static_cast<long long>(sizeof(double)));
    *finishTime = GetLocalDateTime();
    NotifyAnalysisFinished();
    DestroyStatus();
    return false;
  }
  // Leave-one-out is cross-validation with as many folds as rows: 150 rows give 150 folds. Other
  // methods need no fold counters.
  const int folds =
      method == VALIDATION_CROSS_VALIDATION
          ? GmdhCvFolds
          : (method == VALIDATION_LEAVE_ONE_OUT ? RunRowsCopy.CountSetBits(0, -1) : 0);
  AllocateRunningCounters(folds);

  // Set before CreateGmdhModel, which takes its own table size from it.
  ModelSizeRowCount = GmdhMaxLayers + 1;
  ModelSizeStep = 1;
  // The same rule as networkCount in CreateGmdhModel, so that maxLayers has an entry for each
  // network index; change both together.
  const int networks = categorical && TargetCategoryCount > 2 ? TargetCategoryCount : 1;
  int* maxLayers = static_cast<int*>(malloc(sizeof(int) * networks));
  if (maxLayers)
    for (int i = 0; i < networks; i++)
      maxLayers[i] = GmdhMaxLayers;

  SetStageText("Building the GMDH Polynomial Network");
  // Cleared at once, because the build below is skipped when maxLayers could not be allocated, and
  // the later tests on Gmdh would otherwise see a deleted model.
  delete Gmdh;
  Gmdh = nullptr;
  // The model that stays is trained on every usable row, validation rows
  // included; validation trains models of its own without them.
  BitSet modelRows(*rows);
  if (maxLayers)
    Gmdh = CreateGmdhModel(this, &modelRows, &modelRows, maxLayers, false);
  // The kept model outlives the array, which is freed at the end of this function.
  if (Gmdh)
    Gmdh->maxLayers = nullptr;

  if (Gmdh && !CheckStop())
  {
    // Sums the tables of the category networks into the project's table, then averages them. The
    // order matters: marking empty sizes comes last, because it relies on the contribution counts.
    free(ModelSizeRows);
    ModelSizeRows = AllocateModelSizeTable(ModelSizeRowCount, true, nullptr, nullptr);
    if (ModelSizeRows)
    {
      for (int n = 0; n < Gmdh->networkCount; n++)
        if (Gmdh->sizeTables[n])
          AddModelSizeRows(Gmdh->sizeTables[n], ModelSizeRows, ModelSizeRowCount);
      AverageModelSizeRows(ModelSizeRows, ModelSizeRowCount);
      // This model was trained on the validation rows too, so its figures cannot stand as
      // validation errors.
      for (int i = 0; i < ModelSizeRowCount; i++)
        ModelSizeRows[i].validationError = ModelSizeRows[i].validationMeasure2 = MissingValueCode;
      MarkEmptyModelSizeRows(this, ModelSizeRows, ModelSizeRowCount);
    }
  }

  // Validation by separate models.
  if (Gmdh && maxLayers && !CheckStop())
  {
    if (TimeSeriesMode)
    {
      if (holdsOut)
      {
        SetActivityText("Validating time series");
        // RunRowsCopy has lost the held-out rows, so the full set is put together again; the
        // held-out ones are passed beside it.
        BitSet all(RunRowsCopy);
        all.OrWith(ValidationRows);
        ValidateGmdhHoldout(this, maxLayers, &all, &ValidationRows, ValidationPredictions,
                            ValidationProbabilities);
      }
    }
    else if (method == VALIDATION_CROSS_VALIDATION || method == VALIDATION_LEAVE_ONE_OUT)
      CrossValidateGmdh(this, "", maxLayers, folds, &RunRowsCopy, &ValidationRows,
                        ValidationPredictions, ValidationProbabilities);
    else if (ValidationHoldsOutRows(method))
    {
      SetActivityText("Computing misclassification for validation data");
      BitSet all(RunRowsCopy);
      all.OrWith(ValidationRows);
      ValidateGmdhHoldout(this, maxLayers, &all, &ValidationRows, ValidationPredictions,
                          ValidationProbabilities);
    }
  }

  SetStepText("GMDH model has been generated");
  if (Gmdh && !CheckStop())
  {
    ReportPrintf(this, "\n");
    WriteGmdhModelReport(this, Gmdh);
  }
  // Not guarded by the stop check: the row loop itself leaves at the first row when a stop is
  // pending.
  if (Gmdh)
  {
    SetStepText("Computing misclassifications for training data");
    PredictGmdhRows(this, "Training data: ", Gmdh, &RunRowsCopy, TrainingPredictions,
                    TrainingProbabilities);
    // The threshold is computed from the probabilities of the first pass, so the rows are then
    // predicted a second time with it in force.
    if (!CheckStop() && categorical && MisclassificationMode >= 4 && MisclassificationMode <= 6)
    {
      SetStepText("Computing optimal probability threshold");
      ComputeProbabilityThreshold(MisclassificationMode, LiftGainCategory, TrainingProbabilities,
                                  &RunRowsCopy);
      if (TrainingConfusion)
        TrainingConfusion->Clear(1);
      PredictGmdhRows(this, "Computing optimal threshold: ", Gmdh, &RunRowsCopy,
                      TrainingPredictions, TrainingProbabilities);
    }
  }
  if (Gmdh && !CheckStop())
  {
    // Importance is computed before the finish time is taken and written after the result
    // sections.
    if (GmdhComputeImportance)
      ComputeGmdhImportance(this, Gmdh, &RunRowsCopy);
    SetStepText("Generating Reports");
    SetActivityText("%s", "");
    *finishTime = GetLocalDateTime();
    // A time series reports its fitted, held-out and forecast rows instead.
    if (TimeSeriesMode)
      PredictAndReportTimeSeries();
    else if (categorical)
      WriteClassifierResultSections(this, method);
    else
      WriteRegressionSections(this, method);
    if (GmdhComputeImportance)
      WriteVariableImportance(this);
  }
  else
    *finishTime = GetLocalDateTime();

  SetStepText("Completing the GMDH analysis");
  SetActivityText("Freeing memory space");
  // Freed only now because the validation models also read the array.
  free(maxLayers);
  // Read once, so that the message and the return value agree even if a stop arrives in between.
  const bool stopped = CheckStop();
  if (stopped)
    ReportPrintf(this, "\n ====>  The analysis was aborted.\n\n");
  else if (CheckStopSearch())
    ReportPrintf(this, "\n Note: The parameter search was stopped before it completed.\n\n");
  // A build that keeps no model fails.
  const bool built = Gmdh && !stopped;
  if (!built)
  {
    // Leaves no partly finished model behind for a later prediction; deleting null is harmless.
    delete Gmdh;
    Gmdh = nullptr;
  }
  NotifyAnalysisFinished();
  DestroyStatus();
  return built;
}

namespace
{

bool BuildGmdh(ProjectClass* project, BitSet* analysisRows, double* finishTime)
{
  return project->BuildGmdhModel(analysisRows, finishTime);
}

double PredictGmdhRow(ProjectClass* project, void* model, double* values, double* probabilities)
{
  return PredictGmdh(project, static_cast<GmdhModel*>(model), values, probabilities);
}

void ReleaseGmdh(void* model)
{
  delete static_cast<GmdhModel*>(model);
}

} // namespace

// Fills the GMDH registration, through which the program builds, predicts, releases and stores
// these models without knowing their type.
void InstallGmdhModels()
{
  ModelRegistration* gmdh = EditModelRegistration(MODEL_GMDH);
  gmdh->Build = BuildGmdh;
  gmdh->Predict = PredictGmdhRow;
  gmdh->Release = ReleaseGmdh;
  gmdh->ReadItems = ReadGmdhItems;
  gmdh->AddItems = AddGmdhItems;
}

// Adds row i of the source to row i of the target, so both tables need at least n rows with the
// same sizes. The target then holds sums, which AverageModelSizeRows turns into means.
void AddModelSizeRows(const ModelSizeRow* source, ModelSizeRow* target, int n)
{
  for (int i = 0; i < n; i++)
  {
    const ModelSizeRow& s = source[i];
    ModelSizeRow& t = target[i];
    // A size the source never reached holds no figures and must not enter the sums.
    if (s.contributions <= 0)
      continue;
    t.contributions += s.contributions;
    t.trainingError += s.trainingError;
    t.trainingMeasure2 += s.trainingMeasure2;
    t.validationError += s.validationError;
    t.validationMeasure2 += s.validationMeasure2;
  }
}

void AverageModelSizeRows(ModelSizeRow* table, int n)
{
  for (int i = 0; i < n; i++)
  {
    ModelSizeRow& t = table[i];
    // Zero would divide by zero and one is already the mean, so a second call changes nothing.
    if (t.contributions <= 1)
      continue;
    t.trainingError /= t.contributions;
    t.trainingMeasure2 /= t.contributions;
    t.validationError /= t.contributions;
    t.validationMeasure2 /= t.contributions;
    // Marks the row as averaged; the counts behind the mean are lost, so add all tables first.
    t.contributions = 1;
  }
}

// Replaces the zeros of sizes without contributions by the missing value code, so that they do not
// read as perfect errors.
void MarkEmptyModelSizeRows(ProjectClass* project, ModelSizeRow* table, int n)
{
  const double missing = project->MissingValueCode;
  for (int i = 0; i < n; i++)
    if (table[i].contributions == 0)
      table[i].trainingError = table[i].trainingMeasure2 = table[i].validationError =
          table[i].validationMeasure2 = missing;
}

// Gives each network its own table of n rows, releasing earlier ones first. networkCount must be
// set already and must not have changed since the old tables were made, as it bounds the freeing
// loop. On false the tables made so far stay with the model for its owner to release.
bool AllocateGmdhSizeTables(ProjectClass* project, GmdhModel* model, int n)
{
  if (model->sizeTables)
    for (int i = 0; i < model->networkCount; i++)
      free(model->sizeTables[i]);
  free(model->sizeTables);
  // Zeroed, so that slots after a failed allocation are null.
  model->sizeTables =
      static_cast<ModelSizeRow**>(calloc(model->networkCount, sizeof(ModelSizeRow*)));
  if (!model->sizeTables)
    return false;
  for (int i = 0; i < model->networkCount; i++)
  {
    model->sizeTables[i] = project->AllocateModelSizeTable(n, true, nullptr, nullptr);
    if (!model->sizeTables[i])
      return false;
  }
  return true;
}

// Resets the figures for another round of training while keeping the tables allocated.
void ClearGmdhSizeTables(GmdhModel* model)
{
  if (!model || !model->sizeTables)
    return;
  for (int n = 0; n < model->networkCount; n++)
  {
    ModelSizeRow* table = model->sizeTables[n];
    for (int i = 0; table && i < model->sizeRowCount; i++)
    {
      // The size labels the row and is not accumulated, so it is saved across the memset.
      const int size = table[i].size;
      memset(&table[i], 0, sizeof(ModelSizeRow));
      table[i].size = size;
    }
  }
}

// Copies the figures between two models of the same shape. Everything is checked before the first
// copy, so a false return leaves the target untouched.
bool CopyGmdhSizeTables(const GmdhModel* source, GmdhModel* target)
{
  if (!source || !target || !source->sizeTables || !target->sizeTables ||
      source->networkCount != target->networkCount ||
      source->sizeRowCount != target->sizeRowCount)
    return false;
  for (int n = 0; n < source->networkCount; n++)
    if (!source->sizeTables[n] || !target->sizeTables[n])
      return false;
  for (int n = 0; n < source->networkCount; n++)
    memcpy(target->sizeTables[n], source->sizeTables[n],
           sizeof(ModelSizeRow) * static_cast<size_t>(source->sizeRowCount));
  return true;
}

int GmdhNetworkCount(const GmdhModel* model)
{
  // A null model counts as having no networks, so callers can loop without a test of their own.
  return model ? model->networkCount : 0;
}
