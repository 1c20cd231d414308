// One analysis run: the check of the project's settings, the preparation
// of the analysis rows, the project-level report sections, the dispatch to
// the model type's builder and the closing lines with the run time.
#include "project/AnalysisRun.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/BitSetPool.h"
#include "foundation/Config.h"
#include "foundation/DateTime.h"
#include "foundation/FileFunctions.h"
#include "foundation/WholeFileOutput.h"
#include "foundation/HeapSort.h"
#include "platform/StopSignals.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultCodes.h"
#include "project/ResultTables.h"
#include "project/RunInputs.h"

const char* const ProgramVersionText = "KAVEX version 10.10.0";
// Empty means unset. In batch mode a name given here replaces the project's XmlFileName at the end
// of a run, just before the XML report is written.
char BatchXmlFileName[300] = "";

namespace
{

// Result code the running build failed with (0: none given).
int BuildFailure = 0;

// Writes a time stamp line such as "Starting analysis at %Z\n".
void WriteTimeLine(ProjectClass* project, const char* format, DateTime when)
{
  char text[64];
  FormatDateTime(text, "%Z", when);
  ReportPrintf(project, format, text);
}

// Writes the XML buffer to the XML file. A file that cannot be created, is
// one of the run's inputs, or cannot be written to the end gives its error
// line in the report and the project's FailedOutputMessage.
void WriteXmlFile(ProjectClass* project, const char* path)
{
  if (RefuseOutputNamedAsInput(project, path, "XML output file"))
    return;
  // Null while all is well, otherwise a format with one %s for the path. It is expanded once at
  // the end, so the report and FailedOutputMessage carry the same words.
  const char* failure = nullptr;
  WholeFileOutput file;
  if (!file.Open(path))
    failure = "Unable to create XML output file: %s";
  if (!failure)
  {
    char* text = project->GetXmlText();
    // A null text counts as a failed write, like an fputs error. The buffer belongs to this
    // function and is freed on both outcomes.
    bool written = text && fputs(text, file.Stream()) >= 0;
    free(text);
    if (!written)
      file.Abandon();
    // Called after Abandon too: a failed write sets no message of its own, so the result of Commit
    // alone decides whether the error line appears.
    if (!file.Commit())
      failure = "Unable to write XML output file: %s";
  }
  if (!failure)
    return;
  snprintf(project->FailedOutputMessage, sizeof(project->FailedOutputMessage), failure, path);
  ReportPrintf(project, "\nError --> %s\n\n", project->FailedOutputMessage);
}

// True when every value of the target present in the data lies within
// low..high; the smallest and largest value go to the outs.
bool TargetValuesWithin(ProjectClass* project, double low, double high, double* smallest,
                        double* largest)
{
  // The outs are first written at the first value that is not missing, so the caller must
  // initialise them. With no such value the answer is true and they stay untouched.
  bool within = true, any = false;
  const int column = project->TargetVariable->Column;
  for (int row = 0; row < project->RowCount; row++)
  {
    const double x = project->GetDataValue(row, column);
    if (x == project->MissingValueCode)
      continue;
    if (!any || x < *smallest)
      *smallest = x;
    if (!any || x > *largest)
      *largest = x;
    any = true;
    // The scan goes on after a value out of range, so the outs cover the whole column: 0.2, 1.5
    // and -1 give false with -1 and 1.5.
    if (x < low || x > high)
      within = false;
  }
  return within;
}

} // namespace

// Meant to be called by a builder while it runs: RunAnalysisSteps clears the code just before the
// build and reads it only when the build returns false. Zero leaves the general
// RESULT_BUILD_FAILED.
void SetBuildFailure(int result) { BuildFailure = result; }

void SetModelBuilder(int modelType, ModelBuildFunction build)
{
  // A type without an editable registration is passed over silently; the caller gets no sign that
  // the builder was not stored.
  if (ModelRegistration* registration = EditModelRegistration(modelType))
    registration->Build = build;
}

ModelBuildFunction GetModelBuilder(int modelType)
{
  return GetModelRegistration(modelType).Build;
}

void SetModelParameterWriter(int modelType, ModelParametersFunction write)
{
  if (ModelRegistration* registration = EditModelRegistration(modelType))
    registration->WriteParameters = write;
}

void WriteModelTypeParameters(ProjectClass* project)
{
  ModelParametersFunction write = GetModelRegistration(project->ModelType).WriteParameters;
  if (write)
    write(project);
}

int DispatchedModelType(int modelType)
{
  // An unknown or unused code falls back to the single tree. Only the returned code changes; the
  // project's ModelType keeps its value.
  return IsModelTypeCode(modelType) && !ModelTypeHas(modelType, MODEL_FLAG_UNUSED)
             ? modelType
             : static_cast<int>(MODEL_SINGLE_TREE);
}

void WriteRunTime(ProjectClass* project, double seconds)
{
  // Each part is cut to a whole number and taken off before the next: 3725.5 seconds give 1 hour,
  // 2 minutes and 5.5 seconds, printed as 1:02:05.50. The width of 5 counts the decimal point.
  int hours = static_cast<int>(seconds / 3600.0);
  int minutes = static_cast<int>((seconds - 3600.0 * hours) / 60.0);
  double rest = seconds - 3600.0 * hours - 60.0 * minutes;
  if (hours < 1)
    ReportPrintf(project, "Analysis run time:  %02d:%05.2lf\n", minutes, rest);
  else
    ReportPrintf(project, "Analysis run time:  %d:%02d:%05.2lf\n", hours, minutes, rest);
}

// Brings data and categories up to date, then tests the settings in order and returns the code of
// the first one that fails. The order decides which message the user sees. With requireTarget
// false, a missing target or one with a single category is accepted.
int ProjectClass::ValidateProjectSettings(bool requireTarget)
{
  if (TargetVariable)
    TargetIsCategorical = TargetVariable->IsCategorical;
  if (!DataRead || !DataCurrent || !CategoriesReady)
  {
    // Data a host passed record by record stay current until the next
    // reset: there is no file to read them again from.
    bool load = !DataRead || !DataCurrent;
    // Without a file name there is nothing to load from, so this leaves before LoadData and writes
    // no report line.
    if (load && DataFileName[0] == '\0')
      return RESULT_NO_DATA_FILE;
    if (load)
    {
      int result = LoadData(true);
      if (result != RESULT_SUCCESS)
        return result;
    }
    // Tested after the load, so categories that are ready by then are not set up a second time.
    // This step also runs alone when only the categories are out of date.
    if (!CategoriesReady)
    {
      int result = SetupCategories(false);
      if (result != RESULT_SUCCESS)
        return result;
    }
  }
  // The target is found again: a data read may have replaced the variables.
  int targets = 0, predictors = 0;
  // Cleared first, so that a project without a target does not keep a pointer or column from
  // before the load.
  TargetVariable = nullptr;
  TargetColumn = -1;
  for (VarClass* variable = Variables; variable; variable = variable->Next)
  {
    if (variable->Role == ROLE_TARGET)
    {
      targets++;
      TargetVariable = variable;
      TargetColumn = variable->Column;
      TargetIsCategorical = variable->IsCategorical;
    }
    else if (variable->IsPredictor())
      predictors++;
  }
  if (targets > 1)
  {
    ReportPrintf(this, "\n--> Error: More than one target variable was specified.\n\n");
    return RESULT_SEVERAL_TARGETS;
  }
  if (targets == 0 && requireTarget)
  {
    ReportPrintf(this, "\n--> Error: No target variable was specified.\n\n");
    return RESULT_NO_TARGET;
  }
  if (targets == 1 && requireTarget && TargetIsCategorical && TargetVariable->CategoryCount == 1)
  {
    ReportPrintf(this, "\n--> Error: The target variable has only 1 category.\n\n");
    return RESULT_ONE_TARGET_CATEGORY;
  }
  // Logistic models fit one category against the other; with more they
  // would silently lump the rest together and never predict them.
  if (targets == 1 && TargetIsCategorical && TargetVariable->CategoryCount > 2 &&
      ModelTypeHas(ModelType, MODEL_FLAG_TWO_CATEGORIES))
  {
    ReportPrintf(this,
                 "\n--> Error: %s models need a target variable with two categories; %s has %d.\n\n",
                 FindModelTypeRow(ModelType)->RefusalName, TargetVariable->Name, TargetVariable->CategoryCount);
    return RESULT_NEEDS_TWO_CATEGORIES;
  }
  // A series whose only variables are the target and its sources needs
  // generated predictors, which the run checks with the other series settings.
  if (TimeSeriesMode && predictors == 0 && !HasGeneratedPredictor())
    return CheckTimeSeriesSettings();
  // Only model types flagged to run without predictors pass with none. A series without predictors
  // or generated ones has already returned above with the result of its own settings check.
  if (predictors == 0 && !ModelTypeHas(ModelType, MODEL_FLAG_RUNS_WITHOUT_PREDICTORS))
  {
    ReportPrintf(this, "\n--> Error: No variables were defined.\n\n");
    return RESULT_NO_PREDICTORS;
  }
  // Looks at the control variable as it was bound before this call; the binding near the end of
  // the method may set another one, which is handled there.
  if (UseCvControlVariable && CvControlVariable && !CvControlVariable->IsCategorical)
  {
    ReportPrintf(this, "\n--> Error: The cross-validation control variable is not categorical: %s\n\n",
                 CvControlVariable->Name);
    return RESULT_CV_CONTROL_NOT_CATEGORICAL;
  }
  if (ValidationControlVariable && !ValidationControlVariable->IsCategorical)
  {
    ReportPrintf(this, "\n--> Error: The validation control variable is not categorical: %s\n\n",
                 ValidationControlVariable->Name);
    return RESULT_VALIDATION_CONTROL_NOT_CATEGORICAL;
  }
  // False when there is no target as well, so the refusals of a continuous target below never
  // apply to a project without one and may use TargetVariable freely.
  bool continuousTarget = targets == 1 && !TargetIsCategorical;
  const ModelTypeRow* type = FindModelTypeRow(ModelType);
  if (ModelTypeIsClassificationOnly(ModelType) && continuousTarget)
  {
    const char* name = type->RefusalName;
    // In a series the refusal names the time series instead of the target type, since changing the
    // target to categorical would only lead to the next refusal below.
    if (TimeSeriesMode)
    {
      ReportPrintf(this, "\n--> Error: %s models cannot be used for time series models.\n\n", name);
      return RESULT_NOT_FOR_TIME_SERIES;
    }
    ReportPrintf(this,
                 "\n--> Error: %s models cannot be used for regression analysis with a continuous "
                 "target variable.\n\n",
                 name);
    return RESULT_NEEDS_CATEGORICAL_TARGET;
  }
  if (TimeSeriesMode)
  {
    if (ModelTypeHas(ModelType, MODEL_FLAG_REFUSES_TIME_SERIES))
    {
      ReportPrintf(this, "\n--> Error: %s models cannot be used for time series models.\n\n",
                   type->RefusalName);
      return RESULT_NOT_FOR_TIME_SERIES;
    }
    if (targets == 1 && TargetIsCategorical)
    {
      ReportPrintf(this,
                   "\n--> Error: Time series analysis cannot have a categorical target variable.\n\n");
      return RESULT_TIME_SERIES_CATEGORICAL;
    }
  }
  // A logistic fit takes a continuous target as the probability of its
  // focus category; any other number would be clipped to 0 or 1 and the
  // fit would fail later on "all target values the same".
  double low = 0, high = 0;
  // The scan over all rows comes last in the condition, so it runs only for a continuous target of
  // a flagged model. It also fills low and high for the message: values 0, 0.4 and 3 are refused
  // as "from 0 to 3".
  if (continuousTarget && ModelTypeHas(ModelType, MODEL_FLAG_PROBABILITY_TARGET) &&
      !TargetValuesWithin(this, 0.0, 1.0, &low, &high))
  {
    ReportPrintf(this,
                 "\n--> Error: %s models cannot be used for regression analysis with a continuous "
                 "target variable.\n",
                 type->RefusalName);
    ReportPrintf(this,
                 "    A continuous target must hold probabilities from 0 to 1; %s has values from "
                 "%g to %g.\n\n",
                 TargetVariable->Name, low, high);
    return RESULT_NEEDS_CATEGORICAL_TARGET;
  }
  BindCrossValidationVariable();
  // A variable that is bound only now has not passed the check above. It is made categorical
  // instead of refused, and clearing CategoriesReady makes PrepareAnalysisRows set up its
  // categories before the build.
  if (UseCvControlVariable && CvControlVariable && !CvControlVariable->IsCategorical)
  {
    CvControlVariable->IsCategorical = true;
    CategoriesReady = false;
  }
  BindValidationControlVariable();
  return RESULT_SUCCESS;
}

// Sizes two classes of the shared bit set pool from the category counts of the categorical
// predictors, so it must run after the categories are set up. Class 2 fits the largest count,
// class 1 a typical one.
void ProjectClass::ConfigureCategoryPools()
{
  int count = 0;
  for (VarClass* variable = Variables; variable; variable = variable->Next)
    if (variable->IsPredictor() && variable->IsCategorical)
      count++;
  // Asks for at least one element, so null can only mean that memory ran out. In that case the
  // loop below is skipped and both classes are configured with 0.
  int* counts = static_cast<int*>(malloc(sizeof(int) * (count > 0 ? count : 1)));
  int n = 0, largest = 0;
  for (VarClass* variable = Variables; counts && variable; variable = variable->Next)
    if (variable->IsPredictor() && variable->IsCategorical)
    {
      counts[n++] = variable->CategoryCount;
      if (variable->CategoryCount > largest)
        largest = variable->CategoryCount;
    }
  SharedBitSetPool.ConfigureSizeClass(2, 0, largest);
  int typical = 0;
  if (counts && n > 0)
  {
    HeapSortRecords(counts, sizeof(int), n, CompareInts, nullptr, nullptr);
    // Picks the count about four fifths into the sorted list, so a few very large variables do not
    // set the size: 10 counts give index 8, a single one index 0. The index stays below n.
    typical = counts[(8 * n) / 10];
  }
  SharedBitSetPool.ConfigureSizeClass(1, 0, typical);
  free(counts);
}

// Fixes the target and the settings that depend on it, marks the usable rows in RunRows, then sets
// up categories, pools and confusion matrices. RunAnalysisSteps relies on all of this before it
// reports or builds; a failure returns at once, with the steps so far left in place.
int ProjectClass::PrepareAnalysisRows()
{
  int variables = 0;
  VarClass* target = nullptr;
  for (VarClass* variable = Variables; variable; variable = variable->Next)
  {
    variables++;
    if (variable->Role == ROLE_TARGET)
      target = variable;
  }
  ColumnCount = variables;
  if (variables < 2)
  {
    ReportPrintf(this, "\n--> Error: No variables have been defined.\n\n");
    return RESULT_NO_PREDICTORS;
  }
  if (!target && ModelTypeNeedsTarget(ModelType))
  {
    ReportPrintf(this, "\n--> Error: No target variable has been defined.\n\n");
    return RESULT_NO_TARGET;
  }
  TargetVariable = target;
  TargetColumn = target ? target->Column : -1;
  // Without a target the project counts as categorical, which also steers the split criterion and
  // the output activation chosen below.
  TargetIsCategorical = target ? target->IsCategorical : true;
  // Keeps the rule that criterion 1 goes with a continuous target and only with it: a categorical
  // target turns 1 into 2 and keeps other choices, a continuous one forces 1.
  if (TargetIsCategorical && SplitCriterion == 1)
    SplitCriterion = 2;
  if (!TargetIsCategorical)
    SplitCriterion = 1;
  // Only 0 is replaced, by 2 for a categorical and 1 for a continuous target. The choice is stored
  // in the project, so a later run finds it as if it had been set explicitly.
  if (MlpOutputActivation == 0)
    MlpOutputActivation = TargetIsCategorical ? 2 : 1;
  PriorMethod = TreePriorMethod;
  // Modes 3 to 6 are kept only for a two-category target in a model other than a single tree;
  // elsewhere they fall back to 1.
  if (target && TargetIsCategorical && (ModelType == MODEL_SINGLE_TREE || target->CategoryCount > 2) &&
      MisclassificationMode >= 3 && MisclassificationMode <= 6)
    MisclassificationMode = 1;
  SetupFocusCategory();
  // Turns the threshold round when the focus is not category 0: with 0.3, focus category 1 gives
  // 0.7 and focus category 0 gives 0.3.
  FirstCategoryThreshold = FocusCategory != 0 ? 1.0 - ProbabilityThreshold : ProbabilityThreshold;
  NotifyActionTree(ACTION_TREE_COLLAPSE_RESULTS, 0);
  if (TimeSeriesMode)
    RandomRowSubset = 0;

  OpenPopupProgress("Checking missing values...", POPUP_SHOW_BAR);
  // Must come before the row sets are resized, so the pool already knows the row count when they
  // ask for their bits.
  SharedBitSetPool.ConfigureSizeClass(3, RowCount, RowCount);
  for (VarClass* variable = Variables; variable; variable = variable->Next)
  {
    variable->MissingRows = 0;
    variable->MissingRowSet.Resize(RowCount);
    variable->MissingRowSet.ClearAll();
  }
  MissingTargetRows = 0;
  AnyMissingRows = 0;
  RunRows.Resize(RowCount);
  RunRows.ClearAll();
  int usableRows = 0;
  for (int row = 0; row < RowCount; row++)
  {
    // Without a target every row is usable, and the weight is not looked at. With one, a row needs
    // a known target value and a known weight above zero.
    bool usable = true;
    if (target)
    {
      double weight = GetCategoryRowWeight(row);
      usable = GetDataValue(row, TargetColumn) != MissingValueCode &&
               weight != MissingValueCode && weight > 0.0;
      if (!usable)
        MissingTargetRows++;
    }
    if (usable)
    {
      RunRows.SetBitGrowing(row, 0);
      usableRows++;
    }
    bool anyMissing = false;
    for (VarClass* variable = Variables; variable; variable = variable->Next)
      if (GetDataValue(row, variable->Column) == MissingValueCode)
      {
        // The count takes in every row, the set only usable ones, so the two can differ: a value
        // missing in 5 rows, 2 of them without a target, gives 5 here and 3 bits.
        variable->MissingRows++;
        if (usable)
          variable->MissingRowSet.SetBitGrowing(row, 0);
        anyMissing = true;
      }
    if (anyMissing)
      AnyMissingRows++;
    if (row % 100 == 0)
      SetPopupPosition(static_cast<int>(100.0 * row / RowCount));
  }
  ClosePopupProgress();
  RunRowsCopy = RunRows;
  // Also reached when there are no rows at all. Clearing DataRead makes the next run load the data
  // again.
  if (usableRows == 0)
  {
    ReportPrintf(this, "All of the rows have missing values on the target or weight variables");
    FreeAllCatGroups();
    DataRead = false;
    return RESULT_ALL_ROWS_MISSING;
  }
  BindCrossValidationVariable();
  BindValidationControlVariable();
  FreeAllCatGroups();
  if (!CategoriesReady)
  {
    // A failed set-up (Cancel, or a variable with more categories than a
    // row's category index holds) ends the run instead of going on without
    // categories.
    int result = SetupCategories(false);
    if (result != RESULT_SUCCESS)
      return result;
  }
  SetupTargetCategories();
  ConfigureCategoryPools();
  // Every classifier tallies into the project's two matrices: training with
  // one tally pass, validation empty until a builder tallies its rows.
  if (TargetIsCategorical && target)
  {
    int n = TargetCategoryCount;
    if (!TrainingConfusion)
      TrainingConfusion = NewConfusionMatrix(1);
    if (!ValidationConfusion)
      ValidationConfusion = NewConfusionMatrix(0);
    // The null tests must come first, as Resize is called on both matrices in the same condition.
    // Matrices of an earlier run are reused and only resized.
    if (!TrainingConfusion || !ValidationConfusion || !TrainingConfusion->Resize(n, 1) ||
        !ValidationConfusion->Resize(n, 0))
    {
      // The 2LL comes first so that the whole product is computed in 64 bits: 50,000 categories
      // need 40,000,000,000 bytes, far past the range of int.
      ReportPrintf(this,
                   "\n--> Error: Unable to allocate sufficient memory space.  %lld bytes needed.\n\n",
                   2LL * n * n * static_cast<long long>(sizeof(double)));
      return RESULT_OUT_OF_MEMORY;
    }
  }
  int usablePredictors = 0;
  for (VarClass* variable = Variables; variable; variable = variable->Next)
    if (variable->IsPredictor() && variable->CategoryCount >= 2)
      usablePredictors++;
  UsablePredictorCount = usablePredictors;
  return RESULT_SUCCESS;
}

int ProjectClass::RunAnalysis()
{
  // No exception leaves a run: memory that runs out inside a library (the
  // C++ library, newmat) ends the run with the memory result, anything else
  // as a failed build.
  const char* failure = nullptr;
  int result = RESULT_SUCCESS;
  try
  {
    // The normal way out, for failed runs as well; the lines after the try block run only when an
    // exception was caught.
    return RunAnalysisSteps();
  }
  catch (const std::bad_alloc&)
  {
    failure = ResultCodeText(RESULT_OUT_OF_MEMORY);
    result = RESULT_OUT_OF_MEMORY;
  }
  catch (...)
  {
    failure = ResultCodeText(RESULT_BUILD_FAILED);
    result = RESULT_BUILD_FAILED;
  }
  // The exception skipped the closing steps of RunAnalysisSteps, so the model is marked as not
  // built and the log is closed here. The XML report is neither finished nor written.
  HasBuiltModel = false;
  ReportPrintf(this, "\n--> Error: %s\n\n", failure);
  if (!CloseReportLog(this))
    ReportPrintf(this, "\nError --> %s\n\n", FailedOutputMessage);
  return result;
}

void ProjectClass::ReportStopSignal()
{
  const int signalNumber = ReceivedStopSignal();
  // Both ways out of RunAnalysisSteps call this. The flag keeps the lines to one set per run and
  // is cleared when the next run starts.
  if (signalNumber <= 0 || StopSignalReported)
    return;
  ReportPrintf(this, "\n--> Error: %s\n", ResultCodeText(RESULT_ABORTED));
  ReportPrintf(this, "The analysis was stopped by signal %d (%s).\n", signalNumber, strsignal(signalNumber));
  ReportPrintf(this, "\n");
  StopSignalReported = true;
}

int ProjectClass::RunAnalysisSteps()
{
  // Results of an earlier run are cleared first, so a run that ends early cannot show an old model
  // or an old output failure as its own.
  HasBuiltModel = false;
  StopSignalReported = false;
  FailedOutputMessage[0] = '\0';
  OpenReportLog(this);
  if (ReportBuffer)
    ReportBuffer->Clear();
  BeginXmlReport();
  DateTime startTime = GetLocalDateTime();
  // Starts out equal to the start time, so a builder that never sets it yields a run time of zero
  // instead of an undefined one.
  DateTime finishTime = startTime;
  WriteTimeLine(this, "Starting analysis at %s\n", startTime);
  ReportPrintf(this, "%s\n", ProgramVersionText);
  ReportPrintf(this, "\n");

  int result = RESULT_SUCCESS;
  if (!DataRead)
    result = LoadData(true);
  // Each step runs only if the one before succeeded, and result keeps the first failure.
  if (result == RESULT_SUCCESS)
    result = PrepareAnalysisRows();
  if (result == RESULT_SUCCESS)
    result = CheckTimeSeriesSettings();
  // An early end still reports a stop signal and closes the log, but writes no run time and leaves
  // the XML file alone.
  if (result != RESULT_SUCCESS)
  {
    ReportStopSignal();
    if (!CloseReportLog(this))
      ReportPrintf(this, "\nError --> %s\n\n", FailedOutputMessage);
    return result;
  }

  if (TimeSeriesMode)
  {
    // The generated lag values are missing in the first rows of a series.
    int first = 0;
    for (; first < RowCount; first++)
    {
      bool complete = true;
      for (VarClass* variable = Variables; complete && variable; variable = variable->Next)
        if (variable->Role != ROLE_UNUSED &&
            GetDataValue(first, variable->Column) == MissingValueCode)
          complete = false;
      if (complete)
        break;
    }
    // With first at 3, rows 0 to 2 are dropped. The test keeps a complete row 0 from giving a
    // range that ends at -1.
    if (first > 0)
      RunRows.ClearRange(0, first - 1);
  }
  ThreadCount = GlobalConfig.MaxThreads > 0 ? GlobalConfig.MaxThreads : GetProcessorCount();

  WriteProjectParameters();
  WriteInputDataReport();
  if (ReportVariableSummary)
    WriteVariableSummary();
  if (ReportCategoricalCategoryStats || ReportContinuousCategoryStats)
    WriteCategorySummary();
  if (ReportContinuousMinMaxMean)
    WriteContinuousStatistics();
  // Importances are cleared before the build, so those of an earlier model do not carry over into
  // this one.
  for (VarClass* variable = Variables; variable; variable = variable->Next)
  {
    variable->Importance = 0.0;
    variable->SecondImportance = 0.0;
  }
  // Copied again because the series rows may have been cut since PrepareAnalysisRows made its
  // copy.
  RunRowsCopy = RunRows;

  ModelBuildFunction build = GetModelBuilder(DispatchedModelType(ModelType));
  bool built = false;
  BuildFailure = 0;
  // The builder works on the project's own row set, not a copy, and is handed the finish time to
  // fill in. Its false result is explained by BuildFailure.
  if (build)
    built = build(this, &RunRows, &finishTime);
  else
  {
    ReportPrintf(this, "\n--> Error: Models of type %d cannot be built by this version.\n\n",
                 ModelType);
    finishTime = GetLocalDateTime();
  }
  FormatTimestampText(GetUtcDateTime(), StampText);
  if (built)
    HasBuiltModel = true;
  if (built)
    result = RESULT_SUCCESS;
  else if (!build)
    result = RESULT_MODEL_TYPE_NOT_AVAILABLE;
  else
    result = BuildFailure != 0 ? BuildFailure : RESULT_BUILD_FAILED;

  WriteTimeLine(this, "\nFinished the analysis at %s\n", finishTime);
  double seconds = finishTime - startTime;
  WriteRunTime(this, seconds);
  XmlPrintf(this, "<analysisruntime>%lf</analysisruntime>\n", seconds);
  ReportStopSignal();
  if (!CloseReportLog(this))
    ReportPrintf(this, "\nError --> %s\n\n", FailedOutputMessage);
  EndXmlReport();
  // Overwrites the project's XML file name itself, so the batch name stays there after the run.
  if (BatchMode && BatchXmlFileName[0])
    snprintf(XmlFileName, sizeof(XmlFileName), "%s", BatchXmlFileName);
  // A run stopped by a signal is aborted whatever its builder kept: the
  // XML report of an earlier run stays as it was.
  if (WriteXmlReport && XmlFileName[0] && !StopSignalReceived())
    WriteXmlFile(this, XmlFileName);
  // A failed XML or log output does not change the result; it shows only in the report and in
  // FailedOutputMessage.
  return result;
}
