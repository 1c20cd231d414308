// The design of a logistic regression (rows repeated by their rounded
// weight), the fit of the training rows with its checks, the prediction of
// a row set, and hold-out and V-fold validation.
#include <cstdlib>
#include <new>
#include <vector>

#include "foundation/BitSet.h"
#include "foundation/DataCache.h"
#include "platform/MessagePump.h"
#include "models/stat/linear/LogisticModel.h"
#include "models/stat/linear/StatDesign.h"
#include <newmat/newmat.h>
#include "project/CrossValidationFolds.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

namespace
{

// The design of the training rows with the two checks of every fit; null
// terms after the report lines.
struct LogisticData
{
  // Data.Rows.Stored points into this matrix's storage for a stored design, so X must not be
  // resized or destroyed while Rows is in use.
  NEWMAT::Matrix X;
  NEWMAT::ColumnVector Y;
  // Owned here and freed by the destructor. A fitted model carries its own copy of the terms, so
  // it can outlive this struct.
  ModelInput* Terms = nullptr;
  int Used = 0;
  int P = 0;
  int N = 0;
  std::vector<int> RowList;  // data rows of a design filled on demand
  LogisticDesignRows Rows;   // X's rows, or those filled from RowList
  ~LogisticData() { free(Terms); }
};

// Builds the design into `data` and points data->Rows at whichever form the set-up chose. The
// set-up removes excluded rows from `rows`, so the caller's set can be smaller afterwards. Each
// false return from the tests here has already written its report line.
bool PrepareChecked(ProjectClass* project, BitSet* rows, LogisticData* data, bool checkRowCount)
{
  data->Terms = SetupLogisticData(project, rows, data->X, data->Y, LogisticFocusCategory(project),
                                  project->LogisticIncludeConstant != 0, &data->Used, &data->P,
                                  &data->N, &data->RowList);
  // A failed set-up, a model with no used variable and a design with no rows all end here under
  // the same message.
  if (!data->Terms || data->Used == 0 || data->N == 0)
  {
    ReportPrintf(project, "\nError: Insufficient memory space is available to perform the analysis.\n");
    return false;
  }
  data->Rows.Columns = data->P;
  // N is known to be above 0 here, so an empty list can only mean that the design was stored in X.
  if (data->RowList.empty())
    data->Rows.Stored = data->X.Store();
  else
  {
    data->Rows.Project = project;
    data->Rows.Terms = data->Terms;
    // Borrowed pointer: RowList must keep its buffer, so nothing may be added to the vector from
    // here on.
    data->Rows.RowList = data->RowList.data();
    data->Rows.Method = project->LogisticMissingValues;
  }
  // N counts design rows, with repeats by weight, and P includes the constant: 5 terms need at
  // least 7 design rows.
  if (checkRowCount && data->N < data->P + 2)
  {
    ReportPrintf(project,
                 "Error: There are only %d data rows available. That is not enough to perform a "
                 "Logistic Regression analysis.",
                 data->N);
    return false;
  }
  return CheckLdaRows(project, rows, data->Y.Store(), data->N);
}

} // namespace

// Computes the rows afresh from the project data on each call, with the same DesignTermValue call
// that fills a stored design, so both forms give the fit the same numbers.
void LogisticDesignRows::Fill(int first, int count, double* out) const
{
  DataCache* cache = Project->Cache;
  for (int i = 0; i < count; i++)
  {
    // `first` and i count design rows; RowList turns them into data rows. A data row of weight 3
    // is listed three times and is computed once for each.
    const int r = RowList[first + i];
    double* row = out + static_cast<size_t>(i) * Columns;
    // The cache pages values in and out as a row is read.
    if (cache)
      cache->Lock("LogisticDesignRows");
    for (int t = 0; t < Columns; t++)
      row[t] = DesignTermValue(Project, Terms[Kept ? Kept[t] : t], r, Method, false);
    if (cache)
      cache->Unlock();
  }
}

int LogisticFocusCategory(ProjectClass* project)
{
  return project->FocusCategory >= 0 ? project->FocusCategory : 1;
}

// Works in two passes: unusable rows leave `rows` first, the terms are built from what remains,
// and then the list of design rows is made and the targets are filled. The counts are zeroed at
// the start, and termCount is set only on success.
ModelInput* SetupLogisticData(ProjectClass* project, BitSet* rows, NEWMAT::Matrix& x,
                              NEWMAT::ColumnVector& y, int focusCategory, bool includeConstant,
                              int* usedVariables, int* termCount, int* designRows,
                              std::vector<int>* onDemandRows)
{
  *usedVariables = *termCount = *designRows = 0;
  const int method = project->LogisticMissingValues;
  RowExclusions counts = {0, 0, 0};
  ExcludeUnusableRows(project, rows, method, 0.5, false, &counts);
  int p = 0;
  ModelInput* terms = BuildModelTerms(project, rows, method, includeConstant, &p, usedVariables);
  if (!terms)
    return nullptr;

  // Second pass: rows missing every used variable leave; the others enter
  // the design as often as their rounded weight.
  std::vector<int> list;
  // The terms are a plain malloc block, so an exception from the vector or the matrix library has
  // to be caught here to free them.
  try
  {
    ListDesignRows(project, rows, terms, p, method, true, &counts, &list);
    const int n = static_cast<int>(list.size());
    // With a list to hand back, 32768 design rows are still stored, while 32769 leave x at 1 by 1.
    // Without one the design is stored at any size.
    const bool stored = !onDemandRows || n <= LogisticPassRows;
    x.ReSize(n > 0 && stored ? n : 1, p > 0 && stored ? p : 1);
    y.ReSize(n > 0 ? n : 1);
    x = 0.0;
    y = 0.0;
    const bool categorical = project->TargetIsCategorical;
    for (int i = 0; i < n; i++)
    {
      const int r = list[i];
      for (int t = 0; stored && t < p; t++)
        x(i + 1, t + 1) = DesignTermValue(project, terms[t], r, method, false);
      const double target = project->GetTargetValue(r);
      // A categorical target becomes 1 for the focus category and 0 for the others. Any other
      // target is used as a proportion and clamped to 0..1, so 1.3 counts as 1 and -0.2 as 0.
      if (categorical)
        y(i + 1) = static_cast<int>(target) == focusCategory ? 1.0 : 0.0;
      else
        y(i + 1) = target < 0 ? 0 : (target > 1 ? 1 : target);
    }
    *designRows = n;
    // Swapped only after y has been filled from the list. For a stored design the caller's vector
    // is left alone, and PrepareChecked reads its emptiness as "stored".
    if (!stored)
      onDemandRows->swap(list);
  }
  catch (...)
  {
    free(terms);
    return nullptr;
  }
  ReportRowExclusions(project, counts);
  *termCount = p;
  return terms;
}

// The result code starts as no convergence, so that is what the caller sees when the preparation
// fails before any fit has run.
LogisticModel* FitLogisticOnRows(ProjectClass* project, BitSet* rows, int* resultCode)
{
  *resultCode = LogisticFitNoConvergence;
  project->SetActivityText("Preparing data for the analysis");
  LogisticData data;
  if (!PrepareChecked(project, rows, &data, true))
    return nullptr;
  bool separation = false;
  if (project->TargetIsCategorical)
    separation = TestSeparation(project, data.N, data.P, data.Rows, data.Y, data.Terms);
  project->SetActivityText("Building the model using training data");
  NEWMAT::RowVector beta(data.P), errors;
  double ll = 0;
  LogisticModel* model = FitLogisticDesign(project, resultCode, data.Terms, data.P, data.N,
                                           data.Rows, data.Y, beta, &errors, &ll,
                                           project->LogisticIncludeConstant != 0,
                                           project->LogisticFirth, 0);
  if (!model)
  {
    // The fit writes its own lines for a matrix failure; the other codes are reported here, with
    // the separation result as a hint.
    if (*resultCode != LogisticFitMatrixFailure)
      ReportLogisticFailure(project, *resultCode, separation);
    return nullptr;
  }
  // The fit returns the log-likelihood only through `ll`. It has to be in the model before the
  // likelihood ratios and profile bounds are computed, as the bounds are measured against it.
  model->LogLikelihood = ll;
  model->SeparationFound = separation;
  if (project->LogisticLikelihoodRatioTests)
  {
    project->SetActivityText("Computing likelihood ratio statistics");
    ComputeLikelihoodRatios(project, model, data.N, data.Rows, data.Y);
  }
  if (project->LogisticProfileIntervals)
    ComputeProfileBounds(project, model, data.N, data.Rows, data.Y);
  return model;
}

// Both arrays are indexed by data row, and entries of rows outside the set are not touched.
void PredictLogisticRows(ProjectClass* project, LogisticModel* model, BitSet* rows,
                         double* probabilities, double* predictions)
{
  std::vector<double> values(project->ColumnCount > 0 ? project->ColumnCount : 1);
  const bool categorical = project->TargetIsCategorical;
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
  {
    for (int c = 0; c < project->ColumnCount; c++)
      values[c] = project->GetDataValue(r, c);
    double p = project->MissingValueCode;
    double prediction =
        categorical ? PredictLogisticCategory(project, model, values.data(), nullptr, &p)
                    : PredictLogisticProbability(project, model, values.data(), nullptr, &p);
    predictions[r] = prediction;
    // A row that cannot be predicted gets the missing code as its prediction but keeps whatever
    // its probability entry held before.
    if (prediction != project->MissingValueCode)
      probabilities[r] = p;
  }
}

// The model of some training rows without standard errors; null after the
// report lines (`failure` first for a failed fit).
static LogisticModel* FitValidationModel(ProjectClass* project, BitSet* training,
                                         const char* failure)
{
  // Passing false below skips the minimum row count, so a small training part is still tried. The
  // null for standard errors spares the fit its final information matrix and inverse.
  LogisticData data;
  if (!PrepareChecked(project, training, &data, false))
    return nullptr;
  NEWMAT::RowVector beta(data.P);
  double ll = 0;
  int code = 0;
  LogisticModel* model =
      FitLogisticDesign(project, &code, data.Terms, data.P, data.N, data.Rows, data.Y, beta,
                        nullptr, &ll, project->LogisticIncludeConstant != 0,
                        project->LogisticFirth, 0);
  if (!model && code != LogisticFitMatrixFailure)
  {
    ReportPrintf(project, "%s", failure);
    ReportLogisticFailure(project, code, false);
  }
  return model;
}

bool ValidateLogisticHoldout(ProjectClass* project, BitSet* training, BitSet* validation,
                             double* predictions, double* probabilities)
{
  // The set-up removes excluded rows from the set it is given, so it works on a copy and the
  // caller's training set stays whole.
  BitSet rows(*training);
  LogisticModel* model = FitValidationModel(project, &rows, "Unable to build model for validation...\n");
  if (!model)
    return false;
  project->SetActivityText("Computing misclassifications for validation data");
  PredictLogisticRows(project, model, validation, probabilities, predictions);
  delete model;
  return true;
}

bool CrossValidateLogistic(ProjectClass* project, int folds, BitSet* training, BitSet* collected,
                           double* predictions, double* probabilities)
{
  const int c = training->CountSetBits(0, -1);
  if (c < 2)
  {
    ReportPrintf(project, "There are too few rows to do cross-validation.\n");
    return false;
  }
  // A fold needs at least one row: 10 folds asked for on 7 rows become 7 folds of one row each.
  if (c < folds)
  {
    ReportPrintf(project, "There are %d data rows, so %d-fold cross validation will be done.\n", c,
                 c);
    folds = c;
  }
  collected->Resize(project->RowCount);
  collected->ClearAll();
  // Cleared up front, so rows that no finished fold predicts, after a stop or a failed fold, read
  // as missing.
  for (int i = 0; i < project->RowCount; i++)
  {
    predictions[i] = project->MissingValueCode;
    if (project->TargetIsCategorical)
      probabilities[i] = 0;
  }
  CrossValidationFold* foldArray = nullptr;
  const int count = project->CreateCrossValidationFolds(training, &foldArray, folds, 0);
  if (!foldArray || count <= 0)
    return false;
  bool ok = true;
  // A stop noticed between folds ends the loop with ok still true, whereas a stop inside a fit
  // yields no model and ends it with false.
  for (int i = 0; i < count && !project->CheckStop(); i++)
  {
    project->SetActivityText("Cross-validation (%d/%d)", i + 1, count);
    // Each fold starts again from the full training set: with rows 0 to 5 and a fold of 1 and 4,
    // the model is fitted on 0, 2, 3 and 5.
    BitSet rows(*training);
    rows.AndNotWith(*foldArray[i].Rows);
    char failure[80];
    snprintf(failure, sizeof(failure), "Unable to build cross-validation fold %d...\n", i + 1);
    LogisticModel* model = FitValidationModel(project, &rows, failure);
    if (!model)
    {
      ok = false;
      break;
    }
    // Marked only once the fold has a model, so `collected` never includes the rows of a fold that
    // failed.
    collected->OrWith(*foldArray[i].Rows);
    PredictLogisticRows(project, model, foldArray[i].Rows, probabilities, predictions);
    delete model;
    PumpUiMessages();
  }
  // The loop is left by break and not by return, so the folds are freed after a failure or a stop
  // as well.
  FreeCrossValidationFolds(foldArray, count);
  return ok;
}
