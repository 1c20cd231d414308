// The build of a support vector machine (model type 5): variables, ranges
// and rows, the optional parameter search, the final model, training
// predictions, probability threshold, hold-out or V-fold validation,
// permutation importance and the report sections.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/BitSet.h"
#include "foundation/DateTime.h"
#include "foundation/MersenneRandom.h"
#include "foundation/NumberFormat.h"
#include "foundation/UiHooks.h"
#include "models/common/ClassifierRuns.h"
#include "models/common/StatReports.h"
#include "models/stat/svm/SvmModel.h"
#include "models/stat/svm/SvmProject.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultTables.h"
#include "project/StatusClass.h"
#include "project/ValidationMethods.h"

namespace
{

// Builds a support vector machine from the project's settings and writes its report. BuildSvmModel
// runs the stages in a fixed order: ranges and rows, data arrays, parameter check, optional
// search, training, predictions, validation, importance, report. Each stage leaves its outcome in
// project members such as Svm, SvmInputs, RunRowsCopy, ValidationRows and the prediction arrays,
// which the section writers read later. A local result flag carries failure or a user's stop past
// the remaining stages to a common clean-up. ComputeSvmImportance measures a variable by how much
// the error grows when its values are shuffled among the rows.
void WriteParameterLine(ProjectClass* project, const char* format, double value, bool dropPoint)
{
  char text[NUMBER_TEXT_SIZE];
  FormatNumber(value, text, 9, 20, dropPoint);
  ReportPrintf(project, format, text);
}

// The weighted error of the model over the listed rows with one
// variable's values taken from the shuffled rows.
double ComputeSvmError(ProjectClass* project, const svm_model* model, VarClass* permuted, int n,
                       const int* rows, const int* permutedRows, const ModelInput* terms,
                       int termCount)
{
  double* values = static_cast<double*>(malloc(sizeof(double) * (project->ColumnCount + 1)));
  if (!values)
    return 0;
  const double missing = project->MissingValueCode;
  double sum = 0, total = 0;
  for (int i = 0; i < n; i++)
  {
    project->SetActivityText("Predicting value for rows (%.0lf%%)", 100.0 * i / n);
    const int r = rows[i];
    bool skip = false;
    // Starts from all missing, so columns that are no predictors stay missing and nothing is left
    // over from the previous row.
    for (int c = 0; c < project->ColumnCount; c++)
      values[c] = missing;
    for (VarClass* v = project->Variables; v && !skip; v = v->Next)
    {
      if (!v->IsPredictor() || v->CategoryCount < 2)
        continue;
      // The permuted variable alone is read from the shuffled row; the others keep their own row.
      // With a null `permuted` no variable matches, which gives the base error.
      double x = project->GetDataValue(v == permuted ? permutedRows[i] : r, v->Column);
      if (x == missing)
      {
        // The surrogate is looked up in the same row the missing value came from, so a permuted
        // variable stays permuted when it is replaced.
        if (project->SvmMissingValues == 2)
          x = project->GetSurrogateValue(v == permuted ? permutedRows[i] : r, v, true);
        else if (project->SvmMissingValues == 1)
          x = v->DefaultValue;
        else
          skip = true;
      }
      values[v->Column] = x;
    }
    // A skipped row adds neither error nor weight, so the mean covers the rows that were
    // predicted.
    if (skip)
      continue;
    const double w = project->RowWeights ? project->RowWeight(r) : 1.0;
    const double y = project->GetTargetValue(r);
    if (project->TargetIsCategorical)
    {
      const double p = PredictSvmCategory(project, model, terms, termCount, values, nullptr);
      if (p == missing)
        continue;
      const int actual = static_cast<int>(y);
      const int predicted = static_cast<int>(p);
      double cost;
      // The matrix has one row per actual category: with 3 categories, actual 1 and predicted 2 is
      // element 2 + 1 * 3 = 5.
      if (project->MisclassificationMode == 2 && project->CostMatrix)
        cost = project->CostMatrix[predicted + actual * project->TargetCategoryCount];
      else
        cost = predicted == actual ? 0 : 1;
      sum += cost * w;
    }
    else
    {
      const double p = PredictSvmValue(project, model, terms, termCount, values);
      if (p == missing)
        continue;
      // For a continuous target the result is a weighted mean squared error, for a categorical one
      // a weighted mean cost. Importance compares errors of one target, so the two scales never
      // meet.
      sum += w * (y - p) * (y - p);
    }
    total += w;
  }
  free(values);
  // With no weight counted the divisor is 1, which avoids 0 / 0.
  return sum / (total > 0 ? total : 1);
}

void WriteSvmClassificationSections(ProjectClass* project, int method, bool probabilityInfo)
{
  // RunRowsCopy is the training set as the data set-up left it, so the tables cover the rows the
  // model was built on.
  BitSet* training = &project->RunRowsCopy;
  BitSet* validated = &project->ValidationRows;
  ReportPrintf(project, "\n\n  %s\n\n", "============  Misclassification Tables  ============");
  XmlPrintf(project, "<misclassification>\n");
  ReportPrintf(project, " ---  Training Data  ---\n\n");
  XmlPrintf(project, "<trainingdata>\n");
  project->WriteMisclassificationTable(nullptr, project->TrainingPredictions, training,
                                       project->TrainingConfusion, false);
  XmlPrintf(project, "</trainingdata>\n");
  if (method == VALIDATION_CROSS_VALIDATION || ValidationHoldsOutRows(method))
  {
    ReportPrintf(project, "\n ---  Validation Data  ---\n\n");
    XmlPrintf(project, "<validationdata>\n");
    project->WriteMisclassificationTable(nullptr, project->ValidationPredictions, validated,
                                         project->ValidationConfusion, true);
    XmlPrintf(project, "</validationdata>\n");
  }
  XmlPrintf(project, "</misclassification>\n");
  project->WriteConfusionMatrixReport();
  project->WriteSensitivitySpecificityReport(training, validated);
  // The setting alone is not enough: the trained model must also carry probability information,
  // which the caller asks it for after training.
  if (project->SvmProbabilityEstimates && project->TargetCategoryCount == 2 && probabilityInfo)
  {
    ReportPrintf(project, "\n  %s\n", "============  Probability Calibration  ============");
    project->WriteCalibrationReport(training, project->TrainingPredictions,
                                    project->TrainingProbabilities,
                                    method != VALIDATION_NONE ? validated : nullptr,
                                    project->ValidationPredictions,
                                    project->ValidationProbabilities, project->LiftGainCategory,
                                    10, false);
    project->WriteProbabilityThresholdReport(training, validated);
  }
}

void WriteSvmRegressionSections(ProjectClass* project, int method)
{
  ReportPrintf(project, "\n\n  %s\n\n", "============  Analysis of Variance  ============");
  XmlPrintf(project, "<variance>\n");
  ReportPrintf(project, " ---  Training Data  ---\n\n");
  WriteRegressionStatistics(project, &project->RunRowsCopy, project->TrainingPredictions, false, 0);
  // Validation needs both a method and an array of predictions; without either the section ends
  // with the training statistics.
  if (method != VALIDATION_NONE && project->ValidationPredictions)
  {
    ReportPrintf(project, "\n ---  Validation Data  ---\n\n");
    WriteRegressionStatistics(project, &project->ValidationRows, project->ValidationPredictions,
                              true, 0);
  }
  XmlPrintf(project, "</variance>\n");
}

// The formulation a build uses for the target: a categorical target is
// classified (C-SVC unless Nu-SVC is asked for), a continuous one regressed
// (Epsilon-SVR unless Nu-SVR is asked for).
int SvmTypeForTarget(int type, bool categorical)
{
  // The replacement is the C or Epsilon form even when a Nu form was set: type 4 with a
  // categorical target becomes 1, not 2, and type 2 with a continuous one becomes 3, not 4. A type
  // that suits the target passes unchanged.
  if (categorical && (type == 3 || type == 4))
    return 1;
  if (!categorical && (type == 1 || type == 2))
    return 3;
  return type;
}

} // namespace

void WriteSvmParameterValues(ProjectClass* project)
{
  const int type = project->SvmType;
  const int kernel = project->SvmKernel;
  ReportPrintf(project, "Parameter values:\n");
  WriteParameterLine(project, "  Epsilon = %s\n", project->SvmStopTolerance, false);
  // Lists just the parameters that the formulation and kernel use. Nu-SVC (2) shows Nu without C,
  // Nu-SVR (4) shows both, and P belongs to Epsilon-SVR (3).
  if (type == 1 || type == 3 || type == 4)
    WriteParameterLine(project, "  C = %s\n", project->SvmC, false);
  // The gamma the model was trained with: a gamma left to its default is
  // worked out from the target when the model is built.
  if (kernel == 2 || kernel == 3 || kernel == 4)
    WriteParameterLine(project, "  Gamma = %s\n",
                       project->Svm ? project->Svm->param.gamma : project->SvmGamma, false);
  // Coef0 belongs to the polynomial and sigmoid kernels; the RBF kernel has Gamma alone and the
  // linear kernel has none of these.
  if (kernel == 2 || kernel == 4)
    WriteParameterLine(project, "  Coef0 = %s\n", project->SvmCoef0, false);
  if (type == 2 || type == 4)
    WriteParameterLine(project, "  Nu = %s\n", project->SvmNu, false);
  if (type == 3)
    WriteParameterLine(project, "  P = %s\n", project->SvmP, false);
  if (kernel == 2)
    WriteParameterLine(project, "  Polynomial degree = %s\n", project->SvmDegree, true);
}

void ProjectClass::WriteSvmTypeAndKernel()
{
  // The project parameters are written before the build settles the
  // formulation: name the one the build will use.
  switch (SvmTypeForTarget(SvmType, TargetIsCategorical))
  {
  case 1: ReportPrintf(this, "Type of SVM model: C-SVC\n"); break;
  case 2: ReportPrintf(this, "Type of SVM model: Nu-SVC\n"); break;
  case 3: ReportPrintf(this, "Type of SVM model: Epsilon-SVR\n"); break;
  case 4: ReportPrintf(this, "Type of SVM model: Nu-SVR\n"); break;
  default: break;
  }
  switch (SvmKernel)
  {
  case 1: ReportPrintf(this, "SVM kernel function: Linear\n"); break;
  case 2: ReportPrintf(this, "SVM kernel function: Polynomial, degree = %.0lf\n", SvmDegree); break;
  case 3: ReportPrintf(this, "SVM kernel function: Radial Basis Function (RBF)\n"); break;
  case 4: ReportPrintf(this, "SVM kernel function: Sigmoid\n"); break;
  default: break;
  }
}

void ComputeSvmImportance(ProjectClass* project, const svm_model* model, BitSet* rows,
                          const ModelInput* terms, int termCount)
{
  MersenneRandom random;
  random.Seed(43);
  // Seeding from a project setting makes the shuffle, and with it the importances, repeatable for
  // the same rows and model.
  random.Seed(static_cast<uint32_t>(project->SeedVariableImportance));
  project->SetStepText("Calculating importance of variables");
  project->SetActivityText("Setting up data for importance calculation");
  const int n = rows->CountSetBits(0, -1);
  int* list = static_cast<int*>(malloc(sizeof(int) * (n > 0 ? n : 1)));
  int* shuffled = static_cast<int*>(malloc(sizeof(int) * (n > 0 ? n : 1)));
  // Cleared before the early return, so a run that cannot go on leaves zeros and not the values of
  // an earlier model.
  for (VarClass* v = project->Variables; v; v = v->Next)
    v->Importance = 0;
  if (!list || !shuffled || n == 0)
  {
    free(list);
    free(shuffled);
    return;
  }
  int k = 0;
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
    list[k++] = r;
  // The shuffled list is a rearrangement of the same rows, so a permuted variable keeps its set of
  // values and loses just its link to the target.
  memcpy(shuffled, list, sizeof(int) * n);
  for (int i = 0; i < n; i++)
  {
    // Swaps with a place drawn from the whole list, so a row may end up where it began. The one
    // shuffle serves all variables, which keeps their errors comparable.
    const int j = random.IntInRange(0, n - 1);
    const int t = shuffled[i];
    shuffled[i] = shuffled[j];
    shuffled[j] = t;
  }
  project->SetActivityText("Computing base error rate");
  const double base = ComputeSvmError(project, model, nullptr, n, list, shuffled, terms, termCount);
  project->SetActivityText("Computing importance of %d variables", project->UsablePredictorCount);
  // Used for the progress percentage alone; at least 1 so that it can be divided by.
  const int usable = project->UsablePredictorCount > 0 ? project->UsablePredictorCount : 1;
  int done = 0;
  for (VarClass* v = project->Variables; v; v = v->Next)
  {
    if (v->IsPredictor() && v->CategoryCount > 1)
    {
      const double percent = 100.0 * done / usable;
      char name[100];
      v->GetName(name, sizeof(name), false);
      project->SetStepText("%3.0lf%%:  Computing importance of %s", percent < 100 ? percent : 100, name);
      const double e = ComputeSvmError(project, model, v, n, list, shuffled, terms, termCount);
      // A shuffle that lowers the error by chance counts as no importance: with base 0.20, an
      // error of 0.18 gives 0 and one of 0.25 gives 0.05.
      v->Importance = (e > base ? e : base) - base;
      done++;
    }
    // After a stop the variables not yet reached keep 0. BuildSvmModel checks for the stop again
    // and then drops the result.
    if (project->CheckStop())
      break;
  }
  double largest = 0;
  for (VarClass* v = project->Variables; v; v = v->Next)
    if (v->Importance > largest)
      largest = v->Importance;
  // Scales the largest importance to 1: increases of 0.02 and 0.08 become 0.25 and 1. When no
  // variable matters, dividing by 1 leaves the zeros in place.
  if (largest <= 0)
    largest = 1;
  for (VarClass* v = project->Variables; v; v = v->Next)
    v->Importance /= largest;
  project->SetActivityText("%s", "");
  project->SetStepText("%s", "");
  free(list);
  free(shuffled);
}

bool ProjectClass::BuildSvmModel(BitSet* usableRows, double* finishTime)
{
  bool result = true;
  // The status made here is destroyed on both ways out of the function; CheckStop and the step
  // texts are used in between.
  CreateStatus(MODEL_SVM);
  SetStepText("Preparing to create SVM model");
  SetActivityText("Initializing");
  ClearModels();
  SetActivityText("Setting up information about variables and categories");
  EnsureCategories(false);
  BuildVariableArray();
  ComputeCategoryWeights();

  // The search criterion the target allows.
  int criterion = SvmSearchObjective;
  // A continuous target always searches by criterion 1, and criteria 3 and 4 fall back to 2 unless
  // the target has two categories. The stored search objective is not changed.
  if (!TargetIsCategorical)
    criterion = 1;
  else if ((criterion == 3 || criterion == 4) && TargetCategoryCount != 2)
    criterion = 2;
  // Objective 3 turns the probability estimates on in the project itself, not just for this run,
  // so the document is marked as modified.
  if (SvmSearchObjective == 3 && !SvmProbabilityEstimates)
  {
    SvmProbabilityEstimates = 1;
    SetDocumentModified(true);
  }
  // The formulation the target allows.
  SvmType = SvmTypeForTarget(SvmType, TargetIsCategorical);

  // Missing-value replacements and scaling ranges.
  if (SvmMissingValues == 1 && !MediansComputed)
  {
    SetActivityText("Computing median values");
    ComputePredictorMedians(false, false, false);
  }
  else if (SvmMissingValues == 2 || TimeSeriesMode)
  {
    if (!SurrogatesComputed)
      ComputeSurrogates(usableRows);
    if (ReportSurrogates)
      WriteSurrogateReport();
  }
  // The ranges come from all usable rows, before any are held out, so training and validation rows
  // are scaled alike.
  if (!RangesComputed)
  {
    SetActivityText("Computing variable ranges for scaling");
    ComputeSvmScalingRanges(this, usableRows);
  }

  // Training and validation rows.
  const int method = ResolveValidationMethod(SvmValidationMethod);
  // A copy, because holding out rows must not change the caller's set; cross validation is given
  // that full set later.
  BitSet training(*usableRows);
  ValidationRows.Resize(RowCount);
  // ValidationRows belongs to the project and may still hold the rows of an earlier build.
  ValidationRows.ClearAll();
  BitSet holdout(RowCount);
  holdout.ClearAll();
  bool holdsOut = false;
  // Time series mode comes before the validation method: its hold-out is taken from the series
  // when TimeSeriesValidateEnd is set, and otherwise nothing is held out.
  if (method == VALIDATION_RANDOM_PERCENT || TimeSeriesMode)
  {
    SetActivityText("Selecting data rows for training and testing");
    if (TimeSeriesMode)
    {
      if (TimeSeriesValidateEnd)
      {
        SelectTimeSeriesHoldoutRows(TimeSeriesValidationCount, 0, &holdout);
        holdsOut = true;
      }
    }
    else
      holdsOut = SelectHeldOutRows(this, method, SvmValidationPercent, &training, &holdout);
  }
  else if (method == VALIDATION_CONTROL_VARIABLE)
  {
    SetActivityText("Selecting data rows for training and testing");
    holdsOut = SelectHeldOutRows(this, method, SvmValidationPercent, &training, &holdout);
  }
  else
    SetActivityText("Selecting data rows for training");
  // Depends on rows having really been selected, not on the method that asked for them.
  if (holdsOut)
  {
    SetAsideValidationRows(this, &training, &holdout);
  }

  SetActivityText("Allocating data arrays");
  // This exit can return directly because the data arrays do not exist yet. It still sets the
  // finish time, sends the notification and destroys the status, as the normal end does.
  if (!AllocatePredictionArrays(this))
  {
    ReportPrintf(this, "\nError: Insufficient memory space is available to perform the analysis.\n");
    *finishTime = GetLocalDateTime();
    NotifyAnalysisFinished();
    DestroyStatus();
    return false;
  }

  SetActivityText("Setting up data arrays for SVM");
  // Drops the terms of the previous build and clears the pointer and count, so a failed set-up
  // cannot leave them pointing at freed memory.
  free(SvmInputs);
  SvmInputs = nullptr;
  SvmInputCount = 0;
  svm_node** x = nullptr;
  double* y = nullptr;
  int variables = 0, termCount = 0, rowCount = 0;
  SvmInputs = SetupSvmData(this, &training, &x, &variables, &termCount, &rowCount, &y, true);
  SvmInputCount = SvmInputs ? termCount : 0;
  // Copied after the set-up, which gets the training set by pointer, so the reports use the set in
  // the state it has from here on.
  RunRowsCopy = training;
  if (!SvmInputs)
  {
    ReportPrintf(this, "\nError: Insufficient memory space is available to perform the analysis.\n");
    result = false;
  }
  else if (rowCount < 10)
  {
    ReportPrintf(this, "\nError: There are only %d data rows available. That is not enough to perform a SVM analysis.\n",
                 rowCount);
    result = false;
  }
  else
  {
    // Compares with the first target and stops at the first difference. Having at least ten rows
    // here guarantees that y[0] exists.
    bool same = true;
    for (int i = 1; i < rowCount && same; i++)
      same = y[i] == y[0];
    if (same)
    {
      ReportPrintf(this, "\nError: All of the target values are the same.\n");
      if (SvmMissingValues == 0)
      {
        ReportPrintf(this, "If many records were removed due to missing values, you may be able\n");
        ReportPrintf(this, "to solve the problem by using the option to replace missing values with medians\n");
        ReportPrintf(this, "or you can use surrogate variables.\n");
      }
      result = false;
    }
  }

  if (result)
  {
    // In V-fold validation the training rows are also the validated ones; no separate set is held
    // out.
    if (method == VALIDATION_CROSS_VALIDATION)
      ValidationRows = training;
    ReportPrintf(this, "\n\n  %s\n\n", "============  SVM Parameters  ============");
    WriteSvmTypeAndKernel();
    // A trial set of parameters made just to test the settings, so that bad ones end the run
    // before a long search or training starts.
    svm_dataset prob = {rowCount, y, x};
    svm_parameter* check = MakeSvmParameter(this, &prob, false, 1, false);
    if (!check)
    {
      ReportPrintf(this, "\nInvalid SVM parameters.  Analysis aborted.\n\n");
      result = false;
    }
    FreeSvmParameter(check);
  }

  bool probabilityInfo = false;
  if (result)
  {
    // The grid search wins when both searches are switched on. The leading :: is needed because
    // members of the same names hide the functions inside this class. Either search sees the
    // training rows and not the held-out ones.
    if (SvmGridSearch)
      ::SvmGridSearch(this, &training, SvmSearchCrossValidate, SvmSearchCvFolds, criterion);
    else if (SvmPatternSearch)
      ::SvmPatternSearch(this, &training, SvmSearchCrossValidate, SvmSearchCvFolds, criterion);
    if (CheckStop())
      result = false;
  }
  if (result)
  {
    SetStepText("Building the SVM model");
    SetActivityText("Initializing the SVM model");
    // Training comes after the search because it reads the project's parameters, and the values
    // reported below are read from there as well.
    Svm = TrainSvmModel(this, rowCount, x, y);
    // A stopped solver's coefficients are no solution: no model is kept.
    if (CheckStop() || !Svm)
      result = false;
  }
  if (result)
  {
    // Asked of the model itself; the threshold step and the calibration section both rely on this
    // answer.
    probabilityInfo = svm_has_probability_info(Svm) != 0;
    SetStepText("SVM model has been generated");
    ReportPrintf(this, "\n");
    WriteSvmParameterValues(this);
    ReportPrintf(this, "\nNumber of support vectors used by the model = %d\n", Svm->l);

    SetStepText("Computing misclassifications for training data");
    PredictSvmRows(this, "Training data: ", Svm, &training, TrainingProbabilities,
                   TrainingPredictions, SvmInputs, SvmInputCount, false);
    if (CheckStop())
      result = false;
  }
  if (result && SvmProbabilityEstimates && TargetIsCategorical && MisclassificationMode >= 4 &&
      MisclassificationMode <= 6 && probabilityInfo)
  {
    SetStepText("Computing optimal probability threshold");
    // The threshold is worked out from the training probabilities computed just above, so this
    // step cannot move ahead of that prediction.
    ComputeProbabilityThreshold(MisclassificationMode, LiftGainCategory, TrainingProbabilities,
                                &training);
    // The new threshold can change predicted categories, so the training table is emptied before
    // the rows are predicted a second time.
    if (TrainingConfusion)
      TrainingConfusion->Clear(1);
    PredictSvmRows(this, "Computing optimal threshold: ", Svm, &training, TrainingProbabilities,
                   TrainingPredictions, SvmInputs, SvmInputCount, false);
    if (CheckStop())
      result = false;
  }
  if (result)
  {
    // A time series ignores the method setting, so whether rows were held out decides there.
    const bool holdoutPrediction = TimeSeriesMode ? holdsOut : ValidationHoldsOutRows(method);
    if (!TimeSeriesMode && method == VALIDATION_CROSS_VALIDATION)
      CrossValidateSvm(this, "Cross validation: ", SvmCvFolds, usableRows, &ValidationRows,
                       ValidationPredictions, ValidationProbabilities, nullptr, 0, false);
    else if (holdoutPrediction)
    {
      SetStepText("Computing misclassification for validation data");
      PredictSvmRows(this, "Holdback sample: ", Svm, &ValidationRows, ValidationProbabilities,
                     ValidationPredictions, SvmInputs, SvmInputCount, true);
      // A row without a prediction is not validated.
      for (int r = ValidationRows.NextSetBit(-1); r >= 0; r = ValidationRows.NextSetBit(r))
        if (ValidationPredictions[r] == MissingValueCode)
          ValidationRows.ClearRange(r, r);
    }
    if (CheckStop())
      result = false;
  }
  // Measured on the training rows, with the final model, since a later stage cannot change either.
  if (result && SvmComputeImportance)
    ComputeSvmImportance(this, Svm, &training, SvmInputs, SvmInputCount);
  // Catches a stop made during the importance run, whose partial values would otherwise reach the
  // report.
  if (result && CheckStop())
    result = false;

  SetStepText("Generating Reports");
  SetActivityText("%s", "");
  *finishTime = GetLocalDateTime();
  // Results are reported after all stages have succeeded, so a stopped or failed build writes none
  // of these sections.
  if (result)
  {
    const int reported = TimeSeriesMode ? (holdsOut ? 3 : 1) : method;
    // A time series reports its fitted, held-out and forecast rows instead.
    if (TimeSeriesMode)
      PredictAndReportTimeSeries();
    else if (TargetIsCategorical)
      WriteSvmClassificationSections(this, reported, probabilityInfo);
    else
      WriteSvmRegressionSections(this, reported);
    if (!TimeSeriesMode)
    {
      ReportPrintf(this, "\n\n  %s\n", "============  Lift and Gain  ============");
      XmlPrintf(this, "<liftgain>\n");
      XmlPrintf(this, "<trainingdata>\n");
      WriteLiftGainReport("Lift and Gain for training data", TrainingPredictions,
                          TrainingProbabilities, LiftGainCategory, &RunRowsCopy, TargetIsCategorical);
      XmlPrintf(this, "</trainingdata>\n");
      if (reported != 1)
      {
        XmlPrintf(this, "<validationdata>\n");
        WriteLiftGainReport("Lift and Gain for validation data", ValidationPredictions,
                            ValidationProbabilities, LiftGainCategory, &ValidationRows,
                            TargetIsCategorical);
        XmlPrintf(this, "</validationdata>\n");
      }
      XmlPrintf(this, "</liftgain>\n");
    }
    // Reads the importances that ComputeSvmImportance stored in the variables under this same
    // setting.
    if (SvmComputeImportance)
      WriteVariableImportance(this);
  }

  SetStepText("Completing the SVM analysis");
  SetActivityText("Freeing memory space");
  // Failed stages skip ahead instead of returning, so the data arrays are released here on success
  // and failure alike.
  FreeSvmRows(x, rowCount);
  free(y);
  // Read once, so that the message and the fate of the model agree, and before DestroyStatus,
  // because the status is still consulted below.
  const bool stopped = CheckStop();
  // Stopping the search differs from stopping the analysis: the first adds a note and keeps the
  // model, the second discards it.
  if (stopped)
    ReportPrintf(this, "\n ====>  The analysis was aborted.\n\n");
  else if (Status && Status->IsStopSearch())
    ReportPrintf(this, "\n Note: The parameter search was stopped before it completed.\n\n");
  if (!result || stopped)
  {
    svm_release_model(Svm);
    // Cleared so that code testing Svm, such as WriteSvmParameterValues, finds no model instead of
    // a released one.
    Svm = nullptr;
    result = false;
  }
  NotifyAnalysisFinished();
  DestroyStatus();
  return result;
}
