// Predictions of a built model on a time series: the fitted rows from their
// stored values, then the held-out end of the series and the future rows by
// recursion, each step's prediction becoming the target's value for the
// lags of the next. Predictions are made on the transformed target and
// restored to its own scale before they are stored.
#include <cstdlib>
#include <vector>

#include "project/DataRecord.h"
#include "project/ReportWriter.h"
#include "project/ResultCodes.h"
#include "project/TimeSeries.h"

namespace
{

// One recursion from the last known row `last` over rows last + 1 ..
// end - 1 (table rows); the rows before `last` come from the data.
void PredictRecursively(ProjectClass* project, std::vector<RecordField>& fields, int target,
                        double* values, int last, int end, double* out)
{
  const int columns = project->ColumnCount;
  const int history = project->TimeSeriesMaxLag + 2;
  const double missing = project->MissingValueCode;
  for (int j = 1; j <= project->LargestLagInUse + 1 && j < history; j++)
    for (int c = 0; c < columns; c++)
      project->LagHistory[j * columns + c] = project->GetDataValue(last + 1 - j, c);
  project->LagHistoryPushes = last + 1;
  for (RecordField& field : fields)
  {
    int c = field.Variable->Column;
    field.Value = project->GetDataValue(last, c);
    project->LagHistory[c] = field.Value;
  }
  project->SetDifferencingBase(last, project->TimeSeriesTable[last].Actual);
  const int count = static_cast<int>(fields.size());
  for (int i = last + 1; i < end; i++)
  {
    project->ComputeLagVariables(fields.data(), count);
    for (const RecordField& field : fields)
      values[field.Variable->Column] = field.Value;
    double p = project->PredictFromValues(values, nullptr);
    double r = project->RestoreTimeSeriesValue(i, p);
    TimeSeriesRow& row = project->TimeSeriesTable[i];
    row.Predicted = r;
    if (i > project->LargestLagInUse && p != missing)
      row.Flags |= SERIES_PREDICTED;
    if (target >= 0)
      fields[target].Value = p;
    if (out && i < project->RowCount)
      out[i] = r;
    project->PushLagHistory(fields.data(), count);
  }
}

} // namespace

int ProjectClass::ComputeTimeSeriesPredictions(bool inSample, bool validation, bool future,
                                               double* out)
{
  if (!TimeSeriesMode || RowCount <= 0)
    return 0;
  const bool holdOut = validation && TimeSeriesValidateEnd;
  const bool forecast = future && TimeSeriesForecast;
  // The recursion reads LargestLagInUse + 1 rows before its first step.
  if ((holdOut && TimeSeriesValidationCount + LargestLagInUse + 1 > RowCount) ||
      (forecast && LargestLagInUse + 1 > RowCount))
  {
    ReportPrintf(this,
                 "\n--> Error: The series has too few rows (%d) for the largest lag in use (%d)%s.\n\n",
                 RowCount, LargestLagInUse, holdOut ? " and the validation rows" : "");
    return -1;
  }
  int fitRows = RowCount - (TimeSeriesValidateEnd ? TimeSeriesValidationCount : 0);
  if (fitRows < 0)
    fitRows = 0;
  const int tableRows = RowCount + (TimeSeriesForecast ? TimeSeriesForecastCount : 0);
  if ((!TimeSeriesTable || TimeSeriesTableCount != tableRows) && BuildTimeSeriesTable(true) < 0)
  {
    ReportPrintf(this, "\n--> Error: %s\n\n", ResultCodeText(RESULT_OUT_OF_MEMORY));
    return -1;
  }
  std::vector<double> values(ColumnCount > 0 ? ColumnCount : 1, MissingValueCode);
  std::vector<RecordField> fields;
  int target = -1;
  for (VarClass* variable = Variables; variable; variable = variable->Next)
  {
    RecordField field = {};
    field.Variable = variable;
    field.Value = MissingValueCode;
    if (variable->Column == TargetColumn && target < 0)
      target = static_cast<int>(fields.size());
    fields.push_back(field);
  }
  if (!AllocateLagHistory())
  {
    ReportPrintf(this, "\n--> Error: %s\n\n", ResultCodeText(RESULT_OUT_OF_MEMORY));
    return -1;
  }
  PrepareNetworkForPrediction();
  if (inSample)
    for (int i = 0; i < fitRows; i++)
    {
      double p = PredictRow(i, values.data(), nullptr);
      double r = RestoreTimeSeriesValue(i, p);
      TimeSeriesTable[i].Predicted = r;
      if (i > LargestLagInUse && p != MissingValueCode)
        TimeSeriesTable[i].Flags |= SERIES_PREDICTED;
      if (out)
        out[i] = r;
    }
  if (holdOut)
    PredictRecursively(this, fields, target, values.data(), RowCount - TimeSeriesValidationCount - 1,
                       RowCount, out);
  if (forecast)
    PredictRecursively(this, fields, target, values.data(), RowCount - 1, tableRows, nullptr);
  FreeLagHistory();
  FreeNetworkWorkBuffers();
  return tableRows;
}

int ProjectClass::ComputeTimeSeriesForecast()
{
  return TimeSeriesMode ? ComputeTimeSeriesPredictions(true, false, true, nullptr) : 0;
}

int ProjectClass::ComputeTimeSeriesValidation()
{
  if (TimeSeriesMode && TimeSeriesValidateEnd)
    return ComputeTimeSeriesPredictions(false, true, false, nullptr);
  return 0;
}
