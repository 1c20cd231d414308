// Rows and predictors of the neural networks and GEP models.
#include "models/common/NeuralData.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/BitSet.h"
#include "models/common/CategoriesPresent.h"
#include "models/common/DataCacheLock.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

namespace
{

const char* NoPredictorText = "There are no predictor variables with more than one category.";
const char* NoMemoryText = "There is insufficient memory space available to perform the analysis.";

// A predictor with fewer than two categories cannot separate rows and is left out everywhere
// below.
bool TakesPart(const VarClass* v)
{
  return v->IsPredictor() && v->CategoryCount > 1;
}

} // namespace

double NeuralDataValue(ProjectClass* project, int row, int column)
{
  DataCacheLock lock(project, "NeuralDataValue");
  return project->GetDataValue(row, column);
}

// The first pass finds the mean and the second sums the squared deviations. For targets 2 and 6
// with weights 1 and 3, W is 4, the mean is 20 / 4 = 5 and the variance is (9 + 3) / 4 = 3.
double WeightedTargetVariance(ProjectClass* project, int count, const int* rows, double* mean)
{
  double sw = 0, sy = 0;
  for (int i = 0; i < count; i++)
  {
    const double w = project->GetCategoryRowWeight(rows[i]);
    sw += w;
    sy += w * NeuralDataValue(project, rows[i], project->TargetColumn);
  }
  // The fallback to 1 avoids a division by zero; an empty list gives mean 0 and variance 0.
  const double W = sw > 0 ? sw : 1;
  const double m = sy / W;
  double syy = 0;
  for (int i = 0; i < count; i++)
  {
    const double d = NeuralDataValue(project, rows[i], project->TargetColumn) - m;
    syy += project->GetCategoryRowWeight(rows[i]) * d * d;
  }
  if (mean)
    *mean = m;
  return syy / W;
}

// Works in two passes over the rows. The first removes unusable rows, so that the predictors are
// judged only on rows that remain; the inputs are then counted, allocated and filled. The second
// pass drops rows without any value among the chosen inputs and builds the row list. The returned
// array comes from calloc and belongs to the caller.
ModelInput* SetupNeuralData(ProjectClass* project, BitSet* rows, BitSet* second, int missingMode,
                            int* variablesUsed, int* inputCount, int** rowList, int* rowCount,
                            bool report, char* errorText, bool onWorker)
{
  // Status lines only from the thread that runs the analysis.
  auto activity = [&](const char* text) {
    if (!onWorker)
      project->SetActivityText("%s", text);
  };
  auto progress = [&](const char* what, int r) {
    char text[80];
    snprintf(text, sizeof(text), "%s (%.0lf%%)", what,
             100.0 * r / (project->RowCount > 0 ? project->RowCount : 1));
    activity(text);
  };
  activity("Preparing data for the analysis");
  // The outputs are reset first, so that each early return below leaves zero counts, a null list
  // and no stale pointers.
  if (variablesUsed)
    *variablesUsed = 0;
  if (inputCount)
    *inputCount = 0;
  if (rowList)
    *rowList = nullptr;
  if (rowCount)
    *rowCount = 0;
  if (errorText)
    errorText[0] = '\0';
  DataCacheLock lock(project, "SetupNeuralData");
  const double missing = project->MissingValueCode;
  int missingTarget = 0, missingWeight = 0, missingPredictor = 0;

  // Rows without a target, without a usable weight or (mode 0) with a
  // missing predictor leave both sets.
  auto clear = [&](int r) {
    rows->ClearRange(r, r);
    if (second)
      second->ClearRange(r, r);
  };
  auto weightUnusable = [&](int r) {
    const double w = project->GetCategoryRowWeight(r);
    // The last test catches NaN, which is the only value unequal to itself and passes the other
    // comparisons. Weights of zero or below are accepted in time series mode.
    return w == missing || (w <= 0 && !project->TimeSeriesMode) || w != w;
  };
  // A row without a target or a usable weight leaves both sets; true
  // when it did.
  auto excluded = [&](int r) {
    // The target is tested first, so a row lacking both target and weight is counted once, as a
    // missing target.
    if (project->GetTargetValue(r) == missing)
      missingTarget++;
    else if (weightUnusable(r))
      missingWeight++;
    else
      return false;
    clear(r);
    return true;
  };
  // Clearing the current row does not disturb the walk, because the next search starts from the
  // row number and not from the bit.
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
  {
    if (excluded(r))
      continue;
    if (missingMode == 0)
    {
      bool any = false;
      for (VarClass* v = project->Variables; v && !any; v = v->Next)
        if (TakesPart(v) && project->GetDataValue(r, v->Column) == missing)
          any = true;
      if (any)
      {
        clear(r);
        missingPredictor++;
        continue;
      }
    }
    if (r % 100 == 0)
      progress("Analyzing input data", r);
  }

  // The predictors that vary among the remaining rows, and their inputs.
  activity("Analyzing predictor variables");
  // This count sizes the array, so its tests must stay the same as those of the filling loop
  // further down.
  int used = 0, count = 0;
  for (VarClass* v = project->Variables; v; v = v->Next)
  {
    if (!TakesPart(v) || !VariableVariesInRows(project, v, rows))
      continue;
    if (!v->IsCategorical)
    {
      used++;
      count++;
      continue;
    }
    const int present = ListCategoriesPresent(project, v, rows, nullptr, missingMode);
    if (present > 1)
    {
      used++;
      // One category fewer than present is counted: four categories found in the rows add three
      // inputs.
      count += present - 1;
    }
  }
  if (count == 0)
  {
    // A fold worker only returns the reason in errorText, leaving the report and the decision to
    // stop to its caller.
    if (!onWorker)
    {
      ReportPrintf(project, "\n--> %s\n\n", NoPredictorText);
      project->StopAnalysis(NoPredictorText);
    }
    if (errorText)
      snprintf(errorText, 100, "%s", NoPredictorText);
    return nullptr;
  }
  ModelInput* inputs = static_cast<ModelInput*>(calloc(count, sizeof(ModelInput)));
  if (!inputs)
  {
    if (errorText)
      snprintf(errorText, 100, "%s", NoMemoryText);
    return nullptr;
  }
  int k = 0;
  // The bound on k keeps the filling inside the array, even if more indicator categories are
  // chosen than were counted.
  for (VarClass* v = project->Variables; v && k < count; v = v->Next)
  {
    if (!TakesPart(v) || !VariableVariesInRows(project, v, rows))
      continue;
    if (!v->IsCategorical)
    {
      // A variable that is not categorical takes one input with its own value range, while each
      // indicator input below ranges from 0 to 1.
      inputs[k++] = ModelInput{v->Column, v, -1, 1, v->RangeLow, v->RangeHigh};
      continue;
    }
    int* present = nullptr;
    const int n = ListCategoriesPresent(project, v, rows, &present, missingMode);
    if (n > 1)
    {
      int* chosen = nullptr;
      const int e = project->SelectIndicatorCategories(v, &chosen, n, present);
      // A null choice is treated as lack of memory, and both arrays held so far are released.
      if (!chosen)
      {
        free(present);
        free(inputs);
        if (errorText)
          snprintf(errorText, 100, "%s", NoMemoryText);
        return nullptr;
      }
      for (int j = 0; j < e && k < count; j++)
        inputs[k++] = ModelInput{v->Column, v, chosen[j], e, 0, 1};
      free(chosen);
    }
    free(present);
  }

  // Second pass: rows left without any predictor value leave both sets.
  int capacity = rows->CountSetBits(0, -1);
  int* list = rowList ? static_cast<int*>(malloc(sizeof(int) * (capacity > 0 ? capacity : 1)))
                      : nullptr;
  if (rowList && !list)
  {
    free(inputs);
    if (errorText)
      snprintf(errorText, 100, "%s", NoMemoryText);
    return nullptr;
  }
  int listed = 0;
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
  {
    // Rows cleared in the first pass are no longer in the set, so they are not counted twice.
    if (excluded(r))
      continue;
    bool anyPresent = false, anyMissing = false;
    for (int i = 0; i < count; i++)
    {
      // Indicator inputs of one variable lie next to each other and share a column. For columns 3,
      // 3, 3, 5 only 3 and 5 are read.
      if (i > 0 && inputs[i].Column == inputs[i - 1].Column)
        continue;
      if (project->GetDataValue(r, inputs[i].Column) == missing)
        anyMissing = true;
      else
        anyPresent = true;
    }
    if (!anyPresent)
    {
      clear(r);
      missingPredictor++;
      continue;
    }
    // Outside mode 0 one present value is enough to keep a row; in mode 0 a single gap keeps it
    // off the list.
    if (!anyMissing || missingMode != 0)
    {
      if (list)
        list[listed] = r;
      // Counted even when no list was asked for, so that *rowCount is still right.
      listed++;
    }
    if (r % 100 == 0)
      progress("Setting up input data", r);
  }
  if (report)
  {
    if (missingTarget)
      ReportPrintf(project, "Number of rows excluded because of missing target value = %d\n",
                   missingTarget);
    if (missingWeight)
      ReportPrintf(project, "Number of rows excluded because of missing weight value = %d\n",
                   missingWeight);
    if (missingPredictor)
      ReportPrintf(project, "Number of rows excluded because of missing predictor values = %d\n",
                   missingPredictor);
  }
  activity("");
  if (variablesUsed)
    *variablesUsed = used;
  if (inputCount)
    *inputCount = count;
  if (rowList)
    *rowList = list;
  if (rowCount)
    *rowCount = listed;
  return inputs;
}
