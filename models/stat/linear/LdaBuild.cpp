// The build of a linear discriminant analysis (model type 7): training
// and validation rows, the model of the training rows and its coefficient
// table, hold-out and sequential V-fold validation, permutation importance
// and the classification sections.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/BitSet.h"
#include "foundation/DateTime.h"
#include "platform/MessagePump.h"
#include "models/common/ClassifierRuns.h"
#include "models/stat/linear/LdaModel.h"
#include "models/stat/linear/StatDesign.h"
#include "models/common/StatImportance.h"
#include "models/common/StatReports.h"
#include "models/stat/linear/StatSections.h"
#include "project/CrossValidationFolds.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultTables.h"
#include "project/ValidationMethods.h"

namespace
{


// The design of some rows, checked, and the model fitted on them; null
// after the report lines.
LdaModel* FitLdaOnRows(ProjectClass* project, BitSet* rows, int* rowMap, bool warn,
                       const char* name, int variant, int secondCode)
{
  NEWMAT::Matrix design;
  NEWMAT::ColumnVector groups, weights;
  int used = 0, p = 0, n = 0;
  ModelInput* terms =
      SetupLdaData(project, rows, rowMap, design, groups, weights, &used, &p, &n);
  // terms belongs to this function and is freed on each way out, also after a successful fit. It
  // may be null here, which free accepts.
  if (!terms || used == 0 || n == 0)
  {
    free(terms);
    ReportPrintf(project, "\nError: Insufficient memory space is available to perform the analysis.\n");
    return nullptr;
  }
  if (!CheckLdaRows(project, rows, groups.Store(), n))
  {
    free(terms);
    return nullptr;
  }
  LdaModel* model = FitLdaModel(project, warn, name, terms, p, rows, rowMap, design, groups,
                                weights, variant, secondCode);
  free(terms);
  return model;
}

void PredictLdaRows(ProjectClass* project, LdaModel* model, BitSet* rows, double* predictions,
                    double* probabilities)
{
  // At least one element is allocated so that data() points at storage even when a count is zero.
  std::vector<double> values(project->ColumnCount > 0 ? project->ColumnCount : 1);
  std::vector<double> p(project->TargetCategoryCount > 0 ? project->TargetCategoryCount : 1);
  const int total = rows->CountSetBits(0, -1);
  int k = 0;
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
  {
    k++;
    project->SetActivityText("Computing predicted value for row %d (%.0lf%%)", k,
                             100.0 * k / (total > 0 ? total : 1));
    // A stop leaves the remaining rows as they were, which is why CrossValidateLda fills its
    // arrays with starting values first.
    if (project->CheckStop())
      break;
    for (int c = 0; c < project->ColumnCount; c++)
      values[c] = project->GetDataValue(r, c);
    const double c = PredictLda(project, model, values.data(), p.data());
    // Results are stored by row number in the data, not by position in the set, so the arrays must
    // span the project's rows. k serves only the progress text.
    predictions[r] = c;
    // The probability kept is that of the lift and gain category, and only for a row that received
    // a prediction. Other rows keep what the array held before.
    const int focus = project->LiftGainCategory;
    if (probabilities && c != project->MissingValueCode && focus >= 0 &&
        focus < static_cast<int>(p.size()))
      probabilities[r] = p[focus];
  }
}

bool CrossValidateLda(ProjectClass* project, int folds, BitSet* rows, int* rowMap, int variant,
                      int secondCode, BitSet* validated)
{
  const int n = rows->CountSetBits(0, -1);
  if (n < 2)
  {
    ReportPrintf(project, "There are too few rows to do cross-validation.\n");
    return false;
  }
  // A fold needs at least one row, so 7 rows with 10 folds requested become 7 folds. The test for
  // fewer than two rows comes first, since one row would leave nothing to train on.
  if (n < folds)
  {
    ReportPrintf(project, "There are %d data rows, so %d-fold cross validation will be done.\n", n,
                 n);
    folds = n;
  }
  validated->Resize(project->RowCount);
  validated->ClearAll();
  // Rows that no fold reaches, after a stop or a failed fit, then read as missing and not as
  // results of an earlier step.
  for (int i = 0; i < project->RowCount; i++)
  {
    project->ValidationPredictions[i] = project->MissingValueCode;
    project->ValidationProbabilities[i] = 0;
  }
  CrossValidationFold* foldArray = nullptr;
  // The loop and the release both use the number of folds actually created, which is returned
  // here.
  const int count = project->CreateCrossValidationFolds(rows, &foldArray, folds, 0);
  if (!foldArray || count <= 0)
    return false;
  bool ok = true;
  for (int i = 0; i < count && !project->CheckStop(); i++)
  {
    project->SetActivityText("Cross-validation (%d/%d)", i + 1, count);
    // Each fold is predicted by a model fitted without its rows: of 100 rows in 10 equal folds, 90
    // train and 10 are predicted. The copy leaves the caller's set unchanged.
    BitSet training(*rows);
    training.AndNotWith(*foldArray[i].Rows);
    char name[40];
    snprintf(name, sizeof(name), "CV fold %d", i + 1);
    LdaModel* model = FitLdaOnRows(project, &training, rowMap, false, name, variant, secondCode);
    if (!model)
    {
      ok = false;
      break;
    }
    // The fold's rows are added only once its model exists, so the rows of a failed fold are not
    // counted as validated.
    validated->OrWith(*foldArray[i].Rows);
    PredictLdaRows(project, model, foldArray[i].Rows, project->ValidationPredictions,
                   project->ValidationProbabilities);
    delete model;
    PumpUiMessages();
  }
  // A failed fit leaves the loop by break and not by return, so the folds are released here in
  // that case too.
  FreeCrossValidationFolds(foldArray, count);
  return ok;
}

// The weighted misclassification rate (or cost) of the model over the
// listed rows with one variable's values taken from the shuffled rows.
double LdaPermutedError(ProjectClass* project, void* data, VarClass* permuted, int n,
                        const int* list, const int* shuffled)
{
  // BuildLdaModel hands its model to ComputePermutationImportance as an untyped pointer, which
  // comes back here as data and must be an LdaModel.
  LdaModel* model = static_cast<LdaModel*>(data);
  std::vector<double> values(project->ColumnCount > 0 ? project->ColumnCount : 1,
                             project->MissingValueCode);
  std::vector<double> p(model->GroupCount);
  double error = 0, total = 0;
  for (int i = 0; i < n; i++)
  {
    const int r = list[i];
    // Row r supplies the target and the weight, while shuffled[i] is the row that supplies the
    // permuted variable. Rows that cannot be filled or predicted are left out of both sums, so
    // they do not dilute the rate.
    if (!PermutedRowValues(project, permuted, r, shuffled[i], project->LdaMissingValues,
                           values.data()))
      continue;
    const double c = PredictLda(project, model, values.data(), p.data());
    if (c == project->MissingValueCode)
      continue;
    AddClassificationError(project, static_cast<int>(project->GetTargetValue(r)),
                           static_cast<int>(c), project->GetCategoryRowWeight(r), &error, &total);
  }
  // An error of 3 over a total of 12 gives 0.25. With no usable row the result is 0.
  return error / (total > 0 ? total : 1);
}

} // namespace

bool ProjectClass::BuildLdaModel(BitSet* analysisRows, double* finishTime)
{
  CreateStatus(MODEL_LDA);
  SetActivityText("Initializing for model build");
  ClearModels();
  SetActivityText("Setting up information about variables and categories");
  EnsureCategories(false);
  BuildVariableArray();
  ComputeCategoryWeights();

  // The substitutes for missing predictors must exist before the first fit. Setting 1 uses medians
  // and setting 2 surrogates, and each is computed only if an earlier step has not done so.
  if (LdaMissingValues == 1 && !MediansComputed)
  {
    SetActivityText("Computing median predictor values");
    ComputePredictorMedians(false, false, false);
  }
  else if (LdaMissingValues == 2)
  {
    if (!SurrogatesComputed)
      ComputeSurrogates(analysisRows);
    if (ReportSurrogates)
      WriteSurrogateReport();
  }

  const int method = ResolveValidationMethod(LdaValidationMethod);
  // Training starts as a copy of the analysis rows, so holding rows out does not alter the
  // caller's set.
  BitSet training(*analysisRows);
  ValidationRows.Resize(RowCount);
  ValidationRows.ClearAll();
  BitSet holdout(RowCount);
  holdout.ClearAll();
  const bool holdsOut = ValidationHoldsOutRows(method);
  if (TimeSeriesMode && method == VALIDATION_RANDOM_PERCENT)
    SelectTimeSeriesHoldoutRows(TimeSeriesValidationCount, 0, &holdout);
  else if (holdsOut)
  {
    SetActivityText("Selecting data rows for training and testing");
    SelectHeldOutRows(this, method, LdaValidationPercent, &training, &holdout);
  }
  else
    SetActivityText("Selecting data rows for training");
  if (holdsOut)
  {
    SetAsideValidationRows(this, &training, &holdout);
  }

  SetActivityText("Allocating data arrays");
  // One map sized for the whole table is passed to the full fit, the folds and the holdback fit in
  // turn, so it is freed only after validation.
  int* rowMap = static_cast<int*>(calloc(RowCount > 0 ? RowCount : 1, sizeof(int)));
  if (!rowMap || !AllocatePredictionArrays(this))
  {
    free(rowMap);
    ReportPrintf(this, "\nError: Insufficient memory space is available to perform the analysis.\n");
    NotifyAnalysisFinished();
    DestroyStatus();
    return false;
  }

  ReportPrintf(this, "\n\n  %s\n\n", "============  LDA Parameters  ============");
  SetActivityText("Building the LDA model using training data");
  SetActivityText("Preparing data for the analysis");
  // The project owns this model, while the validation models are temporary. Those are given its
  // Variant and SecondCode, so they are fitted in the same form as the model they assess.
  Lda = FitLdaOnRows(this, &training, rowMap, true, "Full model", 1, 1);
  RunRowsCopy = training;
  LdaModel* model = Lda;
  if (model && !CheckStop())
  {
    WriteCategoryWeightsReport();
    WriteLdaCoefficients(this, model);
    SetActivityText("Computing misclassifications for training data");
    PredictLdaRows(this, model, &training, TrainingPredictions, TrainingProbabilities);
    // Modes 4 to 6 need two passes: the threshold is computed from the training probabilities of
    // the first pass, and the predictions are then made again with it. The confusion table is
    // cleared in between, before the second pass replaces the first.
    if (!CheckStop() && MisclassificationMode >= 4 && MisclassificationMode <= 6)
    {
      SetActivityText("Computing optimal probability threshold");
      ComputeProbabilityThreshold(MisclassificationMode, LiftGainCategory, TrainingProbabilities,
                                  &training);
      if (TrainingConfusion)
        TrainingConfusion->Clear(1);
      PredictLdaRows(this, model, &training, TrainingPredictions, TrainingProbabilities);
    }
    if (!CheckStop())
    {
      // Cross-validation divides the training rows and fills ValidationRows itself. With held-out
      // rows that set was filled earlier, and a separate model of the training rows predicts it
      // and is then deleted.
      if (method == VALIDATION_CROSS_VALIDATION)
        CrossValidateLda(this, LdaCvFolds, &training, rowMap, model->Variant, model->SecondCode,
                         &ValidationRows);
      else if (holdsOut)
      {
        SetActivityText("Computing misclassification for validation data");
        BitSet rows(training);
        LdaModel* check =
            FitLdaOnRows(this, &rows, rowMap, false, "Holdback sample", model->Variant,
                         model->SecondCode);
        if (check)
        {
          PredictLdaRows(this, check, &ValidationRows, ValidationPredictions,
                         ValidationProbabilities);
          delete check;
        }
      }
    }
    // The finish time is taken before the sections are written, so the time spent on reports and
    // importance is not included.
    if (!CheckStop())
    {
      SetActivityText("Generating Reports");
      *finishTime = GetLocalDateTime();
      const bool validated = method != VALIDATION_NONE;
      WriteClassificationSections(this, &training, &ValidationRows, validated);
      if (!TimeSeriesMode)
        WriteLiftGainSections(this, &training, &ValidationRows, validated, true, true);
      if (LdaComputeImportance)
      {
        // Importance uses the full model on the training rows; LdaPermutedError measures the error
        // with one variable shuffled.
        ComputePermutationImportance(this, model, &training, LdaPermutedError);
        WriteVariableImportance(this);
      }
    }
  }
  else
    *finishTime = GetLocalDateTime();

  SetActivityText("Completing the LDA analysis");
  free(rowMap);
  // The closing step is also reached when the fit failed or was stopped, and Lda may then be null.
  return EndClassifierBuild(this, Lda, true);
}
