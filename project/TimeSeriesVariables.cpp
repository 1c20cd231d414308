// Generated time-series variables: which exist, their names and columns,
// and their values at each data row.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "project/TimeSeries.h"

namespace
{

// Name part of each kind, by GeneratedKind code (0 and 3 unused).
const char* const KindNames[10] = {nullptr, "Lag",  "LTrend", nullptr, "Delta",
                                   "SMA",   "LMA",  "EMA",    "Slope", "ETrend"};

// Decimal digits of the largest span, 1 to 10.
int SpanDigits(int maximumLag)
{
  int width = 1;
  // The limit is a long long because it reaches 10,000,000,000 for the longest int. A span of 12
  // passes 10 but not 100 and gives 2; zero or a negative span gives 1.
  for (long long limit = 10; width < 10 && maximumLag >= limit; limit *= 10)
    width++;
  return width;
}

// Room for a window of values: a local buffer for the usual spans, the heap
// for longer ones.
class WindowBuffer
{
public:
  // The caller has to fill the values, as the local array is not cleared. The pointer is good
  // while the buffer object lives and until another call asks for a larger heap window.
  double* Get(int count)
  {
    if (count <= LocalSize)
      return local;
    heap.resize(count);
    return heap.data();
  }

private:
  static const int LocalSize = 300;
  double local[LocalSize];
  std::vector<double> heap;
};

// Least squares y = a + b x over the present values: false when fewer than
// two values or all at one x.
bool FitPresent(const double* x, const double* y, int count, double missing, double* a, double* b)
{
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (int i = 0; i < count; i++)
  {
    // A missing value drops its x as well, so gaps leave the remaining points at their true
    // positions.
    if (y[i] == missing)
      continue;
    n++;
    sx += x[i];
    sy += y[i];
    sxx += x[i] * x[i];
    sxy += x[i] * y[i];
  }
  if (n < 2)
    return false;
  // Zero when all x are equal, where no slope exists: x of -3, -2, -1 gives 3 * 14 - 36 = 6. The
  // finite test catches sums that overflow, as with exponential positions, where exp(355) squared
  // is already beyond a double.
  double denominator = n * sxx - sx * sx;
  if (denominator == 0.0 || !std::isfinite(denominator))
    return false;
  *b = (n * sxy - sy * sx) / denominator;
  *a = sy / n - *b * sx / n;
  // By this point a and b have been written, even when the result is false, so callers must look
  // at the result before using them.
  return std::isfinite(*a) && std::isfinite(*b);
}

// Positions of a window: the value of `position(i)` for i = 0..count-1.
template <typename Position>
bool FitWindow(const double* values, int count, double missing, Position position, double* a,
               double* b)
{
  // The buffer has to outlive the fit, since x points into it.
  WindowBuffer buffer;
  double* x = buffer.Get(count);
  for (int i = 0; i < count; i++)
    x[i] = position(i);
  return FitPresent(x, values, count, missing, a, b);
}


// A generated variable made again for the same source, kind and span: the
// kept object takes the new one's place, with its name, column and the
// figures it takes from its source.
void TakeGeneratedPlace(VarClass* kept, const VarClass* fresh)
{
  // Role, ranges, mean and scaling figures are not taken over and stay as the kept object has
  // them. Next is not touched either; the caller relinks the chain.
  snprintf(kept->Name, sizeof(kept->Name), "%s", fresh->Name);
  kept->IsGenerated = true;
  kept->GeneratedKind = fresh->GeneratedKind;
  kept->GeneratedSpan = fresh->GeneratedSpan;
  kept->SourceVariable = fresh->SourceVariable;
  kept->SourceColumn = fresh->SourceColumn;
  kept->Column = fresh->Column;
  kept->IsCategorical = fresh->IsCategorical;
  kept->IsCharacter = fresh->IsCharacter;
  kept->HasTextValues = fresh->HasTextValues;
  kept->ValuesScanned = fresh->ValuesScanned;
  kept->MissingRows = fresh->MissingRows;
  kept->Importance = fresh->Importance;
  kept->SeriesImportance = fresh->SeriesImportance;
  kept->VariableWeight = fresh->VariableWeight;
}

} // namespace

// Positions run from -count to -1, so the next row lies at 0 and the intercept is its value. For
// 2, 4, 6 the fit gives slope 2 and intercept 4 + 4 = 8.
double LinearTrendNextValue(const double* values, int count, double missing)
{
  double a, b;
  if (!FitWindow(values, count, missing, [count](int i) { return double(i - count); }, &a, &b))
    return missing;
  return a;
}

// Uses the same positions as the next-value fit; the shift does not change the slope, which is the
// change per row. For 2, 4, 6 it is 2.
double LinearTrendSlope(const double* values, int count, double missing)
{
  double a, b;
  if (!FitWindow(values, count, missing, [count](int i) { return double(i - count); }, &a, &b))
    return missing;
  return b;
}

// Fits a straight line against exp(i) for i from 0, so the next row is at exp(count) and must be
// worked out instead of read from the intercept. A long window can overflow there, and the result
// is then missing.
double ExponentialTrendNextValue(const double* values, int count, double missing)
{
  double a, b;
  if (!FitWindow(values, count, missing, [](int i) { return exp(double(i)); }, &a, &b))
    return missing;
  double value = a + b * exp(double(count));
  return std::isfinite(value) ? value : missing;
}

// Returns the share of the variance of y that the line explains. When no line can be fitted, both
// coefficients are 0 and so is the result, so the caller need not test for failure before reading
// them.
double FitLinearSeries(int n, const double* x, const double* y, double missing, double* intercept,
                       double* slope)
{
  *intercept = *slope = 0.0;
  double a, b;
  if (!FitPresent(x, y, n, missing, &a, &b))
    return 0.0;
  *intercept = a;
  *slope = b;
  double count = 0, mean = 0;
  for (int i = 0; i < n; i++)
    if (y[i] != missing)
      count++, mean += y[i];
  // The count cannot be 0 here, because the fit succeeded and that takes at least two present
  // values.
  mean /= count;
  double total = 0, residual = 0;
  for (int i = 0; i < n; i++)
    if (y[i] != missing)
    {
      double e = y[i] - (a + b * x[i]);
      total += (y[i] - mean) * (y[i] - mean);
      residual += e * e;
    }
  // A constant y has no variance to explain, so the share is given as 0 instead of dividing by
  // zero.
  return total > 0 ? 1.0 - residual / total : 0.0;
}

// back[0] is the value one row before and back[k - 1] the one k rows before, so the array runs
// from newest to oldest. It needs span + 1 elements for the difference, with missing codes where
// no row exists; preceding is the number of rows that do exist.
double ComputeGeneratedValue(int kind, int span, const double* back, int preceding, double missing)
{
  const int n = span;
  if (n < 1)
    return missing;
  switch (kind)
  {
  case GENERATED_LAG:
    // A lag of 3 reads back[2] and so needs three rows before the current one.
    return preceding >= n ? back[n - 1] : missing;
  case GENERATED_DELTA:
    // Reads back[n] as well, so one row more than the span must exist. With span 2 the result is
    // the previous value less the one two rows before it.
    if (preceding > n && back[0] != missing && back[n] != missing)
      return back[0] - back[n];
    return missing;
  case GENERATED_SMA:
  case GENERATED_LMA:
  case GENERATED_EMA:
  {
    // With a span of 1 the exponential weight below would divide by n - 1 = 0; the average of one
    // value is that value.
    if (kind == GENERATED_EMA && n < 2)
      return preceding > 0 ? back[0] : missing;
    // Averages have no test for enough rows: near the start they use whatever values are present,
    // relying on missing codes for the rest.
    double sum = 0, weights = 0;
    for (int k = 1; k <= n; k++)
    {
      double v = back[k - 1];
      if (v == missing)
        continue;
      int position = n - k; // 0 for the oldest value of the window
      // Weights rise towards the newest value. For span 3 the linear ones are 1, 2, 3 and the
      // exponential ones 1, 1.732, 3, both ending at n. Linear weights on 2, 4, 6, oldest first,
      // give (2 + 8 + 18) / 6 = 4.667.
      double w = 1.0;
      if (kind == GENERATED_LMA)
        w = position + 1;
      else if (kind == GENERATED_EMA)
        w = exp(position * log(double(n)) / (n - 1));
      sum += w * v;
      // Adding up the weights of present values alone keeps the average on scale when some are
      // missing.
      weights += w;
    }
    return weights > 0 ? sum / weights : missing;
  }
  case GENERATED_LINEAR_TREND:
  case GENERATED_SLOPE:
  case GENERATED_EXPONENTIAL_TREND:
  {
    // Trends begin once more than n rows precede: a span of 3 has its first value at row index 4.
    if (preceding <= n)
      return missing;
    WindowBuffer buffer;
    double* window = buffer.Get(n);
    // The trend functions count positions from the oldest value, so the window is turned round;
    // without this the slope would have the wrong sign.
    for (int i = 0; i < n; i++)
      window[i] = back[n - 1 - i]; // oldest first
    if (kind == GENERATED_LINEAR_TREND)
      return LinearTrendNextValue(window, n, missing);
    if (kind == GENERATED_SLOPE)
      return LinearTrendSlope(window, n, missing);
    return ExponentialTrendNextValue(window, n, missing);
  }
  default:
    return missing;
  }
}

// Source "Price", kind lag, span 3 and width 2 give "Price_Lag_03". A kind with no name part is
// written as "Gen", and a name too long for the buffer is cut.
void FormatGeneratedName(char* out, int size, const char* source, int kind, int span, int width)
{
  const char* part = kind >= 0 && kind < 10 && KindNames[kind] ? KindNames[kind] : "Gen";
  snprintf(out, size, "%s_%s_%0*d", source, part, width, span);
}

int ProjectClass::ComputeLargestLagInUse()
{
  int largest = 0;
  for (VarClass* variable = Variables; variable; variable = variable->Next)
    if (variable->IsGenerated &&
        (variable->Role == ROLE_PREDICTOR || variable->Role == ROLE_TARGET) &&
        variable->GeneratedSpan > largest)
      largest = variable->GeneratedSpan;
  // The result is limited to the number of rows: a largest span of 12 with 10 rows gives 10. With
  // no rows the span is returned as it is.
  return largest < RowCount || RowCount <= 0 ? largest : RowCount;
}

// Appends one variable for each span from first to last to the list at head and tail, and moves
// the column counter on by one for each. A first above last adds nothing.
void ProjectClass::CreateGeneratedVariableRange(VarClass* source, int first, int last, int kind,
                                                int* columnCounter, VarClass** head,
                                                VarClass** tail, int width, VarClass* oldChain)
{
  if (kind < 1 || kind > 9 || kind == 3)
    return;
  // Category codes have no meaningful sums or slopes, so a categorical source can be lagged but
  // not averaged, differenced or fitted.
  if (source->IsCategorical && kind != GENERATED_LAG)
    return;
  for (int span = first; span <= last; span++)
  {
    VarClass* variable = new (std::nothrow) VarClass(this);
    // When memory runs out the variables already made stay in the list; there is no error result.
    if (!variable)
      return;
    FormatGeneratedName(variable->Name, sizeof(variable->Name), source->Name, kind, span, width);
    variable->IsGenerated = true;
    variable->GeneratedKind = kind;
    variable->GeneratedSpan = span;
    variable->SourceVariable = source;
    variable->SourceColumn = source->Column;
    variable->Role = ROLE_PREDICTOR;
    variable->Column = (*columnCounter)++;
    variable->IsCategorical = source->IsCategorical;
    variable->IsCharacter = source->IsCharacter;
    variable->HasTextValues = source->HasTextValues;
    variable->ValuesScanned = source->ValuesScanned;
    variable->MissingRows = source->MissingRows;
    variable->Importance = source->Importance;
    variable->SeriesImportance = source->SeriesImportance;
    variable->VariableWeight = source->VariableWeight;
    // An earlier variable is recognised by source column, kind and span, not by name, since the
    // zero padding changes with the largest lag. Its role and scaling figures replace the defaults
    // set above.
    for (VarClass* old = oldChain; old; old = old->Next)
      if (old->SourceColumn == source->Column && old->GeneratedKind == kind &&
          old->GeneratedSpan == span)
      {
        variable->Role = old->Role;
        variable->ScoreOutput = old->ScoreOutput;
        variable->RangeLow = old->RangeLow;
        variable->RangeHigh = old->RangeHigh;
        variable->Mean = old->Mean;
        variable->DefaultValue = old->DefaultValue;
        variable->Spread = old->Spread;
        variable->Centre = old->Centre;
        variable->HalfRange = old->HalfRange;
        // If the earlier variable was the target, the target moves to the new one along with its
        // new column number.
        if (old->Role == ROLE_TARGET)
        {
          TargetVariable = variable;
          TargetColumn = variable->Column;
        }
        break;
      }
    if (*tail)
      (*tail)->Next = variable;
    else
      *head = variable;
    *tail = variable;
  }
}

// Numbers the source columns, builds a fresh chain, puts matching old objects back into it,
// appends it to the variables and then deletes what is left of the old chain. The steps depend on
// this order, because target pointers and objects pass from one chain to the other.
int ProjectClass::CreateTimeSeriesVariables(VarClass* oldChain)
{
  if (!oldChain)
    oldChain = DetachGeneratedVariables();
  if (!TimeSeriesMode)
  {
    DeleteVariableChain(oldChain);
    int count = 0;
    // Columns are renumbered from 0 without gaps, as the generated ones no longer take any.
    for (VarClass* variable = Variables; variable; variable = variable->Next)
      variable->SetColumn(count++);
    ColumnCount = count;
    BuildVariableArray();
    return 0;
  }
  int count = 0;
  VarClass* last = nullptr;
  for (VarClass* variable = Variables; variable; variable = variable->Next)
  {
    variable->SetColumn(count++);
    last = variable;
  }
  // Generated columns follow the source columns: five sources use 0 to 4 and the first generated
  // variable gets 5.
  int columnCounter = count;
  const int minimum = TimeSeriesMinLag > 0 ? TimeSeriesMinLag : 1;
  const int maximum = TimeSeriesMaxLag;
  // One width for all names, taken from the largest lag, so that with a maximum of 12 the spans
  // read 01 to 12.
  const int width = SpanDigits(maximum);
  VarClass* head = nullptr;
  VarClass* tail = nullptr;
  // The non-lag kinds in the order they are created, with their flags.
  static const int Kinds[7][2] = {
      {GENERATE_DELTA, GENERATED_DELTA},
      {GENERATE_LINEAR_TREND, GENERATED_LINEAR_TREND},
      {GENERATE_EXPONENTIAL_TREND, GENERATED_EXPONENTIAL_TREND},
      {GENERATE_SLOPE, GENERATED_SLOPE},
      {GENERATE_SHORT_AVERAGE, GENERATED_SMA},
      {GENERATE_LONG_AVERAGE, GENERATED_LMA},
      {GENERATE_EXPONENTIAL_AVERAGE, GENERATED_EMA}};
  // New variables collect in a separate list during this loop, so they are not visited and do not
  // become sources themselves.
  for (VarClass* variable = Variables; variable; variable = variable->Next)
  {
    if (variable->Role == ROLE_UNUSED || variable->GeneratedVariables == 0)
      continue;
    if (variable->GeneratedVariables & GENERATE_LAG)
      CreateGeneratedVariableRange(variable, minimum, maximum, GENERATED_LAG, &columnCounter, &head,
                                   &tail, width, oldChain);
    if (variable->IsCategorical)
      continue;
    for (const auto& kind : Kinds)
    {
      if (!(variable->GeneratedVariables & kind[0]))
        continue;
      // These kinds start at span 2, because one value gives no slope, and the exponential trend
      // at 3. A minimum of 1 and a maximum of 5 give spans 2 to 5, or 3 to 5 for the exponential
      // trend.
      int first = minimum > 2 ? minimum : 2;
      if (kind[1] == GENERATED_EXPONENTIAL_TREND && first < 3)
        first = 3;
      CreateGeneratedVariableRange(variable, first, maximum, kind[1], &columnCounter, &head, &tail,
                                   width, oldChain);
    }
  }
  // A variable of the old chain that is made again stays the same object:
  // a built model (a tree's splits, a network's inputs) holds it, as a
  // project opened from a file holds the ones it read before its data.
  for (VarClass** link = &head; *link; link = &(*link)->Next)
  {
    VarClass* fresh = *link;
    // Walking by the address of the link lets an object be taken out or replaced at the head of a
    // chain just as in the middle.
    VarClass** oldLink = &oldChain;
    while (*oldLink && !((*oldLink)->SourceColumn == fresh->SourceColumn &&
                         (*oldLink)->GeneratedKind == fresh->GeneratedKind &&
                         (*oldLink)->GeneratedSpan == fresh->GeneratedSpan))
      oldLink = &(*oldLink)->Next;
    VarClass* kept = *oldLink;
    if (!kept)
      continue;
    *oldLink = kept->Next;
    // The kept object has already left the old chain, so deleting that chain later does not free
    // it; its Next can now be set to its new neighbour.
    TakeGeneratedPlace(kept, fresh);
    kept->Next = fresh->Next;
    *link = kept;
    if (tail == fresh)
      tail = kept;
    // Creating the new chain may have pointed the target at the fresh object, which is deleted
    // next, so the pointer has to move first.
    if (TargetVariable == fresh)
      TargetVariable = kept;
    delete fresh;
  }
  // With no source variables there is nothing to append to, and the generated chain becomes the
  // whole list.
  if (last)
    last->Next = head;
  else
    Variables = head;
  ColumnCount = columnCounter;
  BuildVariableArray();
  // A target that was a generated variable of the old chain is replaced.
  for (VarClass* old = oldChain; old; old = old->Next)
    if (old == TargetVariable)
    {
      // Cleared before the chain is deleted, so that the target does not point at freed memory;
      // the search by role below then looks for a successor.
      TargetVariable = nullptr;
      TargetColumn = -1;
    }
  DeleteVariableChain(oldChain);
  if (TargetVariable == nullptr)
    for (VarClass* variable = Variables; variable; variable = variable->Next)
      if (variable->Role == ROLE_TARGET)
      {
        TargetVariable = variable;
        TargetColumn = variable->Column;
        break;
      }
  return 0;
}

// Used for the rows before the one being generated, so generated variables follow the same values
// the model sees for a component.
double ProjectClass::GetGeneratorSourceValue(int row, VarClass* source)
{
  // A component of the bound transformation comes from its inputs; the
  // target's stored values are the transformed series its lags follow.
  if (source->IsPcaComponent && source->Column != TargetColumn && IsPcaTransformApplied())
    return ComputePcaOutputValue(BoundPca, source, row);
  return GetDataValue(row, source->Column);
}

// Fills one row from the rows before it, so those must already hold their source values. With
// targetOnly set, just the variables made from the target column are recomputed, leaving the
// others in the row as they are.
void ProjectClass::ComputeGeneratedValues(int row, bool targetOnly)
{
  std::vector<double> back;
  for (VarClass* variable = Variables; variable; variable = variable->Next)
  {
    if (!variable->IsGenerated || !variable->SourceVariable ||
        (variable->Role != ROLE_PREDICTOR && variable->Role != ROLE_TARGET))
      continue;
    if (targetOnly && variable->SourceColumn != TargetColumn)
      continue;
    const int n = variable->GeneratedSpan;
    double value = MissingValueCode;
    if (n >= 1)
    {
      // Has n + 1 elements because a difference reaches back[n]. Refilling it for every variable
      // clears the values of the one before, and rows ahead of the first stay missing.
      back.assign(n + 1, MissingValueCode);
      for (int k = 1; k <= n + 1; k++)
        if (row - k >= 0)
          back[k - 1] = GetGeneratorSourceValue(row - k, variable->SourceVariable);
      // The zero-based row index is also the number of rows before it, so it is passed as the
      // preceding count.
      value = ComputeGeneratedValue(variable->GeneratedKind, n, back.data(), row, MissingValueCode);
    }
    // A variable with a span below 1 gets the missing code, so no earlier value is left in its
    // column.
    SetDataValue(row, variable->Column, value);
  }
}
