// The analysis columns of a correlation, PCA or factor analysis: which
// variables give which columns, their statistics and per-row values, their
// labels and their order.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "foundation/HeapSort.h"
#include "models/stat/decomposition/CorrelationAnalysis.h"
#include "project/ProjectClass.h"
#include "project/StatusClass.h"

namespace
{

// The listing functions ask this once to count and again to fill, so both passes must get the same
// answer or the array would have the wrong size.
bool IsSelected(ProjectClass* project, const VarClass* variable, bool includeTargets)
{
  return variable->Role == ROLE_PREDICTOR ||
         (variable->Role == ROLE_TARGET && (includeTargets || project->CorrIncludeTarget));
}

// A category of -1 means the column stands for the whole variable; CategoryText is then left as it
// was, which is empty in the zero-filled arrays of the callers.
void FillColumn(CorrelationColumn* column, VarClass* variable, int kind, int category)
{
  column->Variable = variable;
  column->Kind = kind;
  column->IndicatorCategory = category;
  snprintf(column->VariableName, sizeof(column->VariableName), "%s", variable->Name);
  if (category >= 0)
    variable->GetCategoryText(category, column->CategoryText, sizeof(column->CategoryText), false,
                              false);
}

// Records of the rank sort: the data row and its value.
struct RankedValue
{
  int Row;
  double Value;
};

// The context must point to the missing code. Equality is tested first so that two missing values
// tie, and missing values sort before all others, forming one block at the front.
int CompareRankValues(const void* a, const void* b, void* context, void*)
{
  const double missing = *static_cast<const double*>(context);
  double x = static_cast<const RankedValue*>(a)->Value;
  double y = static_cast<const RankedValue*>(b)->Value;
  if (x == y)
    return 0;
  if (x == missing)
    return -1;
  if (y == missing)
    return 1;
  return x < y ? -1 : 1;
}

// Labels are compared as displayed, so the indicator columns of one variable are ordered by their
// category text.
int CompareColumnNames(const void* a, const void* b, void*, void*)
{
  char x[230], y[230];
  GetCorrelationColumnLabel(*static_cast<const CorrelationColumn*>(a), x, sizeof(x));
  GetCorrelationColumnLabel(*static_cast<const CorrelationColumn*>(b), y, sizeof(y));
  return strcasecmp(x, y);
}

} // namespace

CorrelationColumn* ListCorrelationColumns(ProjectClass* project, int* count, bool includeTargets,
                                          bool decompose)
{
  *count = 0;
  int total = 0;
  // Must mirror the branches of the filling loop. With decompose, a continuous, a two-category and
  // a four-category variable give 1 + 1 + 4 = 6 columns; without it they give 3. A decomposed
  // variable without categories adds none in either pass.
  for (VarClass* v = project->Variables; v; v = v->Next)
    if (IsSelected(project, v, includeTargets))
      total += v->IsCategorical && decompose && v->CategoryCount != 2 ? v->CategoryCount : 1;
  if (total == 0)
    return nullptr;
  // Zero filling leaves every Values pointer null, which PrepareCorrelationColumns needs because
  // it frees the old pointer first.
  CorrelationColumn* columns =
      static_cast<CorrelationColumn*>(calloc(total, sizeof(CorrelationColumn)));
  if (!columns)
    return nullptr;
  int n = 0;
  for (VarClass* v = project->Variables; v; v = v->Next)
  {
    if (!IsSelected(project, v, includeTargets))
      continue;
    if (!v->IsCategorical)
      FillColumn(&columns[n++], v, CORRELATION_CONTINUOUS, -1);
    else if (v->CategoryCount == 2)
      FillColumn(&columns[n++], v, CORRELATION_INDICATOR, project->ChooseFocusCategory(v, false));
    else if (!decompose)
      FillColumn(&columns[n++], v, CORRELATION_CATEGORICAL, -1);
    else if (v->CategoryCount > 0)
    {
      int* order = v->GetSortedCategoryOrder(false);
      for (int k = 0; k < v->CategoryCount; k++)
        FillColumn(&columns[n++], v, CORRELATION_INDICATOR, order ? order[k] : k);
      free(order);
    }
  }
  *count = n;
  return columns;
}

// Categorical variables are also entered as continuous here. The count doubles as the fill index
// and stays 0 on either null return.
CorrelationColumn* ListMatrixInputColumns(ProjectClass* project, int* count, bool includeTargets)
{
  *count = 0;
  int total = 0;
  for (VarClass* v = project->Variables; v; v = v->Next)
    if (IsSelected(project, v, includeTargets))
      total++;
  if (total == 0)
    return nullptr;
  CorrelationColumn* columns =
      static_cast<CorrelationColumn*>(calloc(total, sizeof(CorrelationColumn)));
  if (!columns)
    return nullptr;
  for (VarClass* v = project->Variables; v; v = v->Next)
    if (IsSelected(project, v, includeTargets))
      FillColumn(&columns[(*count)++], v, CORRELATION_CONTINUOUS, -1);
  return columns;
}

// Accepts a null array. The variables the columns point to are not freed.
void FreeCorrelationColumns(CorrelationColumn* columns, int count)
{
  for (int i = 0; columns && i < count; i++)
    free(columns[i].Values);
  free(columns);
}

// May be called again on the same columns, since old values are released first. On failure the
// columns done so far keep their arrays and the failing one holds null, so FreeCorrelationColumns
// can still release everything.
bool PrepareCorrelationColumns(ProjectClass* project, CorrelationColumn* columns, int count)
{
  const double missing = project->MissingValueCode;
  const int rows = project->RowCount;
  for (int i = 0; i < count; i++)
  {
    CorrelationColumn& column = columns[i];
    VarClass* variable = column.Variable;
    column.Mean = variable->Mean;
    column.StdDev = variable->StdDev;
    column.DefaultValue = variable->DefaultValue;
    column.DefaultCategoryText[0] = '\0';
    if (variable->IsCategorical)
    {
      if (variable->DefaultValue == missing)
        snprintf(column.DefaultCategoryText, sizeof(column.DefaultCategoryText), "(missing)");
      else
        variable->GetCategoryText(static_cast<int>(variable->DefaultValue),
                                  column.DefaultCategoryText, sizeof(column.DefaultCategoryText),
                                  false, false);
    }
    free(column.Values);
    column.Values = nullptr;
    // Method 2 replaces the values by ranks, so the mean and deviation copied from the variable no
    // longer fit and are computed again from the ranks.
    if (column.Kind == CORRELATION_CONTINUOUS && project->CorrContinuousMethod == 2)
    {
      column.Values = ComputeColumnRanks(project, column);
      if (!column.Values)
        return false;
      ComputeColumnMeanAndStdDev(project, &column);
      continue;
    }
    // Every column keeps its values in memory, so that worker threads read
    // arrays, never the data store.
    column.Values = static_cast<double*>(malloc(sizeof(double) * (rows > 0 ? rows : 1)));
    if (!column.Values)
      return false;
    for (int r = 0; r < rows; r++)
    {
      double v = project->GetDataValue(r, variable->Column);
      // A missing value stays missing rather than becoming 0, which would count the row as
      // belonging to another category. For indicator category 2, the value 2 gives 1.0 and the
      // value 0 gives 0.0.
      if (v != missing && column.Kind == CORRELATION_INDICATOR)
        v = static_cast<int>(v) == column.IndicatorCategory ? 1.0 : 0.0;
      column.Values[r] = v;
    }
    // Continuous columns keep the variable's own statistics; the others need those of the values
    // just stored.
    if (column.Kind != CORRELATION_CONTINUOUS)
      ComputeColumnMeanAndStdDev(project, &column);
  }
  return true;
}

// Divides by the sum of the weights, not by the row count less one. Values 1 and 3 with weights 1
// and 3 give mean 10 / 4 = 2.5 and deviation sqrt(3 / 4), about 0.866. Values must already be
// filled for every row.
void ComputeColumnMeanAndStdDev(ProjectClass* project, CorrelationColumn* column)
{
  const double missing = project->MissingValueCode;
  double w = 0, s = 0;
  for (int r = 0; r < project->RowCount; r++)
  {
    double v = column->Values[r], weight = project->RowWeight(r);
    if (v == missing || weight == missing)
      continue;
    w += weight;
    s += weight * v;
  }
  column->Mean = w > 0 ? s / w : s;
  // Without weight there is no spread; PearsonCorrelation and PointBiserialCorrelation return 0 on
  // this code.
  if (w == 0)
  {
    column->StdDev = missing;
    return;
  }
  double sum = 0;
  for (int r = 0; r < project->RowCount; r++)
  {
    double v = column->Values[r], weight = project->RowWeight(r);
    if (v == missing || weight == missing)
      continue;
    sum += weight * (v - column->Mean) * (v - column->Mean);
  }
  column->StdDev = sqrt(sum / w);
  // The floor keeps a constant column's deviation above zero, so divisions by it stay defined.
  if (column->StdDev < 1e-10)
    column->StdDev = 1e-10;
}

// Sorts row and value pairs, then writes each rank back to its original row. Missing values occupy
// the first positions, so with two of them the smallest present value has rank 2; this shifts all
// ranks equally and leaves deviations from their mean unchanged.
double* ComputeColumnRanks(ProjectClass* project, const CorrelationColumn& column)
{
  const int rows = project->RowCount;
  double missing = project->MissingValueCode;
  double* ranks = static_cast<double*>(malloc(sizeof(double) * (rows > 0 ? rows : 1)));
  RankedValue* pairs = static_cast<RankedValue*>(malloc(sizeof(RankedValue) * (rows > 0 ? rows : 1)));
  if (!ranks || !pairs)
  {
    free(ranks);
    free(pairs);
    return nullptr;
  }
  for (int r = 0; r < rows; r++)
    pairs[r] = {r, project->GetDataValue(r, column.Variable->Column)};
  HeapSortRecords(pairs, sizeof(RankedValue), rows, CompareRankValues, &missing, nullptr);
  for (int first = 0; first < rows;)
  {
    int last = first;
    while (last + 1 < rows && pairs[last + 1].Value == pairs[first].Value)
      last++;
    // Tied values share the mean of their positions: 5, 7, 7, 9 get 0, 1.5, 1.5, 3. Dividing by
    // 2.0 keeps the half.
    for (int k = first; k <= last; k++)
      ranks[pairs[k].Row] = pairs[k].Value == missing ? missing : (first + last) / 2.0;
    first = last + 1;
  }
  free(pairs);
  return ranks;
}

// The category index, not the kind, decides whether a category is shown. The stored name serves
// only a column without a variable.
void GetCorrelationColumnLabel(const CorrelationColumn& column, char* out, int size)
{
  if (column.Variable && column.IndicatorCategory >= 0)
    column.Variable->GetNameWithCategory(column.IndicatorCategory, out, size, true, false);
  else if (column.Variable)
    column.Variable->GetName(out, size, false);
  else
    snprintf(out, size, "%s", column.VariableName);
}

int ComputeColumnNameWidth(PcaModel* model)
{
  int width = 1;
  char label[230];
  for (int i = 0; i < model->InputCount; i++)
  {
    GetCorrelationColumnLabel(model->Inputs[i], label, sizeof(label));
    int length = static_cast<int>(strlen(label));
    if (length > width)
      width = length;
  }
  model->NameWidth = width;
  return width;
}

// Whole records are moved, so each Values array travels with its column, but column indexes taken
// before the sort no longer apply.
void SortCorrelationColumns(CorrelationColumn* columns, int count)
{
  HeapSortRecords(columns, sizeof(CorrelationColumn), count, CompareColumnNames, nullptr, nullptr);
}

bool CorrelationStopRequested(ProjectClass* project)
{
  // A project without a status object counts as not stopped.
  return project->Status && project->Status->IsStopped();
}
