// The rolling lag history of records that arrive one at a time (recursive
// forecasts, scoring a file), and the removal and restoration of the
// target's transformation.
//
// The history counts its pushes: a record prepared after p pushes has p
// rows before it, which is what the stored rows' values are computed with,
// so a scored training file reproduces them.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "project/DataRecord.h"
#include "project/TimeSeries.h"

namespace
{

// One row for the record being pushed plus TimeSeriesMaxLag + 1 rows of past values, because a
// span of n reads n + 1 values back. A maximum lag of 3 gives 5 rows: row 0 for the push and rows
// 1 to 4 for k = 1..4.
int HistoryRows(ProjectClass* project)
{
  return (project->TimeSeriesMaxLag > 0 ? project->TimeSeriesMaxLag : 0) + 2;
}

} // namespace

bool ProjectClass::AllocateLagHistory()
{
  // Releasing first lets the history be allocated repeatedly without leaking the earlier block.
  FreeLagHistory();
  const int rows = HistoryRows(this);
  const int columns = ColumnCount > 0 ? ColumnCount : 1;
  LagHistory = static_cast<double*>(malloc(sizeof(double) * rows * columns));
  if (!LagHistory)
    return false;
  // Until enough records are pushed, the older rows must read as missing rather than as
  // uninitialised numbers.
  for (int i = 0; i < rows * columns; i++)
    LagHistory[i] = MissingValueCode;
  LagHistoryPushes = 0;
  return true;
}

void ProjectClass::FreeLagHistory()
{
  free(LagHistory);
  LagHistory = nullptr;
  LagHistoryPushes = 0;
}

// Call this after ComputeLagVariables for the same record; pushed earlier, the record's own value
// would stand at lag 1.
void ProjectClass::PushLagHistory(RecordField* fields, int count)
{
  if (!TimeSeriesMode || !LagHistory)
    return;
  const int rows = HistoryRows(this);
  const int columns = ColumnCount;
  for (int i = 0; i < count; i++)
  {
    VarClass* variable = fields[i].Variable;
    if (!variable || variable->IsGenerated || variable->Column < 0 || variable->Column >= columns)
      continue;
    // History is kept for used variables that generated ones are built from, and for the target;
    // other columns keep what they held.
    bool source = variable->Role != ROLE_UNUSED && variable->GeneratedVariables != 0;
    if (!source && variable->Column != TargetColumn)
      continue;
    const int c = variable->Column;
    LagHistory[c] = fields[i].Value;
    // Moving from the oldest row down copies each value before it is overwritten. With three rows
    // holding 5, 5, 4, pushing 6 gives 6, 6, 5: afterwards rows 0 and 1 both hold the newest
    // value, so row k is k rows back for the next record.
    for (int j = rows - 1; j >= 1; j--)
      LagHistory[j * columns + c] = LagHistory[(j - 1) * columns + c];
  }
  // Counted once per record, not per field, since it becomes the number of preceding rows for the
  // next record.
  LagHistoryPushes++;
}

void ProjectClass::ComputeLagVariables(RecordField* fields, int count)
{
  if (!TimeSeriesMode || !LagHistory)
    return;
  const int rows = HistoryRows(this);
  const int columns = ColumnCount;
  std::vector<double> back;
  for (int i = 0; i < count; i++)
  {
    VarClass* variable = fields[i].Variable;
    if (!variable || !variable->IsGenerated)
      continue;
    const int n = variable->GeneratedSpan;
    const int c = variable->SourceColumn;
    double value = MissingValueCode;
    if (n >= 1 && c >= 0 && c < columns)
    {
      back.assign(n + 1, MissingValueCode);
      // Row 0 is skipped because row 1 already holds the newest value. Where k passes the end of
      // the history, the entry keeps the missing code.
      for (int k = 1; k <= n + 1 && k < rows; k++)
        back[k - 1] = LagHistory[k * columns + c];
      value = ComputeGeneratedValue(variable->GeneratedKind, n, back.data(), LagHistoryPushes,
                                    MissingValueCode);
    }
    fields[i].Value = value;
  }
}

// Handles the linear and exponential trends; differences (4) pass through unchanged because they
// need the previous value. With intercept 10 and slope 2, a value of 17 at row 3 becomes 1.
double ProjectClass::RemoveTimeSeriesTrend(int row, double value)
{
  if (!TimeSeriesMode || value == MissingValueCode)
    return value;
  if (TrendApplied == 1)
    return value - (TimeSeriesTrendIntercept + TimeSeriesTrendSlope * row);
  if (TrendApplied == 2)
    return value - (TimeSeriesTrendIntercept + TimeSeriesTrendSlope * exp(TimeSeriesTrendRate * row));
  return value;
}

double ProjectClass::TransformTimeSeriesValue(int row, double value, double previous)
{
  if (!TimeSeriesMode || value == MissingValueCode)
    return value;
  if (TrendApplied == 4)
  {
    // Row 0 has nothing before it and gets 0, as in ApplyFirstDifferences; `previous` must be in
    // the target's own scale.
    if (row == 0)
      value = 0.0;
    else if (previous == MissingValueCode)
      return MissingValueCode;
    else
      value -= previous;
  }
  else
    value = RemoveTimeSeriesTrend(row, value);
  // The sign left after trend removal picks the line, so zero has none and stays zero. With the
  // negative line at 3 for this row, -6 becomes -2.
  if (StabilizationApplied && value != 0.0)
    value /= value > 0 ? PositiveFitIntercept + PositiveFitSlope * row
                       : NegativeFitIntercept + NegativeFitSlope * row;
  return value;
}

// Undoes the steps in reverse order: scaling, power, then trend. With first differences it also
// advances the running sum, so call it once per row in ascending order.
double ProjectClass::RestoreTimeSeriesValue(int row, double value)
{
  if (!TimeSeriesMode || value == MissingValueCode)
    return value;
  if (StabilizationApplied)
  {
    if (value > 0)
      value *= PositiveFitIntercept + PositiveFitSlope * row;
    else if (value < 0)
      value *= NegativeFitIntercept + NegativeFitSlope * row;
  }
  if (PowerTransformKind == 1 && PowerTransformExponent != 0.0)
  {
    // The root is taken of the magnitude and the sign put back, as pow of a negative base with a
    // fractional exponent is NaN. With exponent 0.5 and offset 0, -3 becomes -9.
    double power = 1.0 / PowerTransformExponent;
    value = (value >= 0 ? pow(value, power) : -pow(-value, power)) - PowerTransformOffset;
  }
  else if (PowerTransformKind == 2)
    value = exp(value) - PowerTransformOffset;
  if (TrendApplied == 1)
    return value + TimeSeriesTrendIntercept + TimeSeriesTrendSlope * row;
  if (TrendApplied == 2)
    return value + TimeSeriesTrendIntercept + TimeSeriesTrendSlope * exp(TimeSeriesTrendRate * row);
  if (TrendApplied == 4)
    return UndoDifferencing(row, value);
  return value;
}

// From a base of 100, differences 2 and -1 on consecutive later rows give 102 and 101. A missing
// value returns early and leaves the sum untouched.
double ProjectClass::UndoDifferencing(int row, double value)
{
  if (!TimeSeriesMode || TrendApplied != 4 || value == MissingValueCode)
    return value;
  // Rows up to the largest lag in use have no prediction of their own to
  // sum: they take the base, from which the later rows are summed.
  if (row <= LargestLagInUse)
    DifferencingRunning = DifferencingBase;
  else
    DifferencingRunning += value;
  DifferencingRow = row;
  return DifferencingRunning;
}

// Restarts the sum from a known value, such as the last actual before a recursion.
// DifferencingBase is unchanged, so rows up to LargestLagInUse still fall back to it.
void ProjectClass::SetDifferencingBase(int row, double value)
{
  DifferencingRunning = value;
  DifferencingRow = row;
}
