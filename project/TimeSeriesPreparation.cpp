// Preparing a time series after its data are read: gaps of the target
// filled (weight 0.001 marks a filled row everywhere after), the table of the
// actual and predicted series, the trend removed (linear, exponential,
// chosen automatically, or first differences), the variance optionally
// stabilised, and the generated variables computed from the transformed
// target.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/MessagePump.h"
#include "nlsq/solver/WeskoRegression.h"
#include "project/ReportWriter.h"
#include "project/ResultCodes.h"
#include "project/TimeSeries.h"

namespace
{

// Below this variance the target counts as constant and no trend is fitted; the variance is also
// the divisor in the R^2 of both fits.
const double TinyVariance = 1e-10;

// The comparison is exact, so a filled row is recognised only while its weight is FilledRowWeight
// itself, unscaled.
bool IsFilled(ProjectClass* project, int row)
{
  return project->GetCategoryRowWeight(row) == FilledRowWeight;
}

// The residuals of a + b exp(c row) for the exponential trend fit.
int ExponentialTrendResiduals(void* userData, int, int, int, int nObs, void*, double* params,
                              double* residuals)
{
  ProjectClass* project = static_cast<ProjectClass*>(userData);
  for (int row = 0; row < nObs; row++)
  {
    double y = project->GetDataValue(row, project->TargetColumn);
    double w = project->GetCategoryRowWeight(row);
    // A zero residual keeps filled values from pulling the curve, while the residual array still
    // has one entry per row.
    if (y == project->MissingValueCode || w == FilledRowWeight)
      residuals[row] = 0.0;
    else
      residuals[row] = (y - (params[0] + params[1] * exp(params[2] * row))) * w;
  }
  PumpUiMessages();
  return 0;
}

// Population variance of y - fit(row) over the observed rows.
template <typename Fit>
double ResidualVariance(ProjectClass* project, Fit fit)
{
  // Running mean and sum of squares in one pass. Residuals 1 and 3 give mean 2, squares 2 and
  // variance 1; a constant offset in the residuals adds nothing.
  double n = 0, mean = 0, squares = 0;
  for (int row = 0; row < project->RowCount; row++)
  {
    double y = project->GetDataValue(row, project->TargetColumn);
    if (y == project->MissingValueCode || IsFilled(project, row))
      continue;
    double e = y - fit(row);
    n++;
    double delta = e - mean;
    mean += delta / n;
    squares += delta * (e - mean);
  }
  return n > 0 ? squares / n : 0.0;
}

} // namespace

int ProjectClass::PrepareTimeSeriesData()
{
  // Set before the transformation because ApplyFirstDifferences takes its base value from this
  // row.
  LargestLagInUse = ComputeLargestLagInUse();
  const int target = TargetColumn;
  if (!TargetVariable || target < 0 || RowCount <= 0)
    return RESULT_SUCCESS;
  int observed = 0;
  for (int row = 0; row < RowCount; row++)
    if (GetDataValue(row, target) != MissingValueCode)
      observed++;
  // Two observed values also guarantee that the unbounded search for the first one below ends, and
  // that first and last differ.
  if (observed < 2)
  {
    ReportPrintf(this,
                 "\n--> Error: The target variable %s of the time series has %d values; at least "
                 "2 are needed.\n\n",
                 TargetVariable->Name, observed);
    return RESULT_TIME_SERIES_TOO_FEW_VALUES;
  }
  int first = 0;
  while (GetDataValue(first, target) == MissingValueCode)
    first++;
  // Gaps at either end have one neighbour, so they repeat the nearest observed value: missing, 5,
  // missing, 9, missing becomes 5, 5, 7, 9, 9 once the inner gap is interpolated.
  for (int row = 0; row < first; row++)
  {
    SetDataValue(row, target, GetDataValue(first, target));
    RowWeights[row] = FilledRowWeight;
  }
  int last = RowCount - 1;
  while (last >= 1 && GetDataValue(last, target) == MissingValueCode)
    last--;
  for (int row = last + 1; row < RowCount; row++)
  {
    SetDataValue(row, target, GetDataValue(last, target));
    RowWeights[row] = FilledRowWeight;
  }
  for (int row = first + 1; row < last; row++)
    if (GetDataValue(row, target) == MissingValueCode)
    {
      SetDataValue(row, target, InterpolateMissingTarget(row));
      RowWeights[row] = FilledRowWeight;
    }
  // The table is built after filling, so that filled rows are not flagged as observed, and before
  // the transformation, so that Actual keeps the target's own scale without restoring.
  if (BuildTimeSeriesTable(false) < 0)
  {
    ReportPrintf(this, "\n--> Error: %s\n\n", ResultCodeText(RESULT_OUT_OF_MEMORY));
    return RESULT_OUT_OF_MEMORY;
  }
  int result = TransformTimeSeriesTarget();
  if (result != RESULT_SUCCESS)
    return result;
  OpenPopupProgress("Generating lag, moving average and other variables", 0);
  // This must follow the transformation, since variables generated from the target have to hold
  // transformed values, the scale on which predictions are made.
  for (int row = 0; row < RowCount; row++)
  {
    ComputeGeneratedValues(row, false);
    PumpUiMessages();
  }
  ClosePopupProgress();
  // The target and generated columns have just changed, so medians, ranges and surrogates derived
  // from earlier values no longer hold.
  MediansComputed = 0;
  MediansComputed2 = 0;
  RangesComputed = 0;
  ClearSurrogates();
  return RESULT_SUCCESS;
}

// The row needs a value somewhere on both sides, because the searches stop at the first and last
// rows without testing them. In 2, missing, missing, 8 filled in ascending order, row 1 becomes 4;
// row 2 then starts from that 4 and becomes 6, still on the same line.
double ProjectClass::InterpolateMissingTarget(int row)
{
  int below = row - 1;
  while (below > 0 && GetDataValue(below, TargetColumn) == MissingValueCode)
    below--;
  int above = row + 1;
  while (above < RowCount - 1 && GetDataValue(above, TargetColumn) == MissingValueCode)
    above++;
  double low = GetDataValue(below, TargetColumn);
  double high = GetDataValue(above, TargetColumn);
  return low + (high - low) * (row - below) / double(above - below);
}

// Returns the number of rows, 0 when there are none and -1 when memory runs out. The old table is
// freed first, so pointers into it do not survive a call.
int ProjectClass::BuildTimeSeriesTable(bool restore)
{
  free(TimeSeriesTable);
  TimeSeriesTable = nullptr;
  TimeSeriesTableCount = 0;
  int rows = RowCount + (TimeSeriesForecast ? TimeSeriesForecastCount : 0);
  if (rows <= 0)
    return 0;
  // Zeroed memory gives the future rows their Transformed value of 0 and empty Flags.
  TimeSeriesTable = static_cast<TimeSeriesRow*>(calloc(rows, sizeof(TimeSeriesRow)));
  if (!TimeSeriesTable)
    return -1;
  TimeSeriesTableCount = rows;
  for (int row = 0; row < rows; row++)
  {
    TimeSeriesRow& entry = TimeSeriesTable[row];
    entry.Predicted = MissingValueCode;
    if (row >= RowCount)
    {
      entry.Actual = MissingValueCode;
      continue;
    }
    double value = GetDataValue(row, TargetColumn);
    // Pass `restore` as true when the column already holds transformed values. Rows go in
    // ascending order because undoing differences keeps a running sum.
    entry.Actual = restore ? RestoreTimeSeriesValue(row, value) : value;
    entry.Flags = entry.Actual != MissingValueCode && GetCategoryRowWeight(row) != FilledRowWeight
                      ? SERIES_OBSERVED
                      : 0;
  }
  return rows;
}

int ProjectClass::TransformTimeSeriesTarget()
{
  OpenPopupProgress("Removing trend from time series", 0);
  // The missing code stands for "no minimum yet"; the minimum is taken here because the steps
  // below overwrite the target.
  MinimumTargetValue = MissingValueCode;
  for (int row = 0; row < RowCount; row++)
  {
    double y = GetDataValue(row, TargetColumn);
    if (y != MissingValueCode && (MinimumTargetValue == MissingValueCode || y < MinimumTargetValue))
      MinimumTargetValue = y;
  }
  // Cleared before choosing, so a target left without a trend does not keep the parameters of an
  // earlier run.
  TrendApplied = 0;
  TimeSeriesTrendIntercept = TimeSeriesTrendSlope = TimeSeriesTrendRate = 0.0;
  TrendVarianceExplained = 0.0;
  int result = RESULT_SUCCESS;
  if (TimeSeriesTrendRemoval == 4)
    ApplyFirstDifferences();
  else
    result = ChooseAndRemoveTrend();
  // No power step is applied here, so RestoreTimeSeriesValue must not undo one.
  ClearPowerTransform();
  if (result == RESULT_SUCCESS)
    StabilizeVariance();
  for (int row = 0; row < RowCount && row < TimeSeriesTableCount; row++)
  {
    double value = GetDataValue(row, TargetColumn);
    TimeSeriesTable[row].Transformed = value;
    if (value != MissingValueCode)
      TimeSeriesTable[row].Flags |= SERIES_TRANSFORMED;
  }
  ClosePopupProgress();
  return result;
}

void ProjectClass::ApplyFirstDifferences()
{
  // The base is read before the column is overwritten. For 10, 12, 15, 14 with a largest lag of 1
  // the base is 12 and the differences are 0, 2, 3, -1; UndoDifferencing then gives 12 + 3 = 15
  // for row 2 and 14 for row 3.
  int baseRow = LargestLagInUse < RowCount ? LargestLagInUse : RowCount - 1;
  DifferencingBase = DifferencingRunning = GetDataValue(baseRow, TargetColumn);
  DifferencingRow = -2;
  double previous = GetDataValue(0, TargetColumn);
  SetDataValue(0, TargetColumn, 0.0);
  for (int row = 1; row < RowCount; row++)
  {
    // The original value is kept for the next step because the column is changed in place.
    double value = GetDataValue(row, TargetColumn);
    SetDataValue(row, TargetColumn, value - previous);
    previous = value;
  }
  TrendApplied = 4;
}

// Makes starting values for the iterative fit from the means of the first and last eighths,
// choosing c so that the curve meets the last mean at the last row. With 17 rows and means 5 and
// 25, a = 5, b = 1 and c = ln(20) / 16, about 0.187, so row 16 gives 5 + 20.
bool ProjectClass::ExponentialTrendStart(double* a, double* b, double* c)
{
  const int k = RowCount / 8;
  if (k < 1 || RowCount < 8)
    return false;
  double first = 0, last = 0;
  for (int row = 0; row < k; row++)
  {
    first += GetDataValue(row, TargetColumn);
    last += GetDataValue(RowCount - k + row, TargetColumn);
  }
  first /= k;
  last /= k;
  // Equal means would take the logarithm of zero.
  if (first == last)
    return false;
  *a = first;
  *b = last >= first ? 1.0 : -1.0;
  *c = log(fabs(last - first)) / (RowCount - 1);
  return std::isfinite(*c);
}

// TimeSeriesTrendRemoval 1 asks for the linear trend, 2 for the exponential one and 3 for the
// better of the two by R^2. A score of 0 or less means no usable fit, and the target then stays as
// it is with a success result.
int ProjectClass::ChooseAndRemoveTrend()
{
  double n = 0, mean = 0, squares = 0;
  for (int row = 0; row < RowCount; row++)
  {
    double y = GetDataValue(row, TargetColumn);
    if (y == MissingValueCode || IsFilled(this, row))
      continue;
    n++;
    double delta = y - mean;
    mean += delta / n;
    squares += delta * (y - mean);
  }
  double variance = n > 0 ? squares / n : 0.0;
  if (variance < TinyVariance)
  {
    TrendApplied = 0;
    return RESULT_SUCCESS;
  }
  double linA = 0, linB = 0, expA = 0, expB = 0, expC = 0;
  double linear = 0, exponential = 0;
  if (TimeSeriesTrendRemoval == 1 || TimeSeriesTrendRemoval == 3)
    linear = FitLinearTrend(variance, &linA, &linB);
  PumpUiMessages();
  if (TimeSeriesTrendRemoval == 2 || TimeSeriesTrendRemoval == 3)
  {
    double a, b, c;
    if (!ExponentialTrendStart(&a, &b, &c))
    {
      // The start rate needs 8 rows and different first and last means;
      // only an explicit request for this trend is an error.
      if (TimeSeriesTrendRemoval == 2)
      {
        ReportPrintf(this,
                     "\n--> Error: An exponential trend needs at least 8 rows whose first and "
                     "last eighths have different means.\n\n");
        return RESULT_TIME_SERIES_SETTINGS;
      }
    }
    else
      exponential = FitExponentialTrend(variance, &expA, &expB, &expC);
  }
  PumpUiMessages();
  // A tie goes to the linear trend. Scores of 0.82 linear and 0.80 exponential choose the line;
  // with both at 0 neither branch is taken.
  if (linear > 0 && linear >= exponential)
  {
    TrendApplied = 1;
    TimeSeriesTrendIntercept = linA;
    TimeSeriesTrendSlope = linB;
    TrendVarianceExplained = linear;
  }
  else if (exponential > 0)
  {
    TrendApplied = 2;
    TimeSeriesTrendIntercept = expA;
    TimeSeriesTrendSlope = expB;
    TimeSeriesTrendRate = expC;
    TrendVarianceExplained = exponential;
  }
  else
    TrendApplied = 0;
  if (TrendApplied != 0)
  {
    // RemoveTimeSeriesTrend reads TrendApplied and the parameters, so they must be stored before
    // this call.
    SubtractTrend();
    PumpUiMessages();
  }
  return RESULT_SUCCESS;
}

// Returns the share of variance explained: a target variance of 4 and a residual variance of 1
// give 0.75. `variance` must come from the same observed rows, as it does in ChooseAndRemoveTrend.
double ProjectClass::FitLinearTrend(double variance, double* intercept, double* slope)
{
  std::vector<double> x, y;
  for (int row = 0; row < RowCount; row++)
  {
    double value = GetDataValue(row, TargetColumn);
    if (value == MissingValueCode || IsFilled(this, row))
      continue;
    // The row number itself is x, so skipped rows leave a gap in x and the slope stays per row.
    x.push_back(row);
    y.push_back(value);
  }
  FitLinearSeries(static_cast<int>(x.size()), x.data(), y.data(), MissingValueCode, intercept,
                  slope);
  // Both coefficients at zero is how FitLinearSeries reports that it could not fit.
  if (variance <= 0 || (*intercept == 0.0 && *slope == 0.0))
    return 0.0;
  double a = *intercept, b = *slope;
  return 1.0 - ResidualVariance(this, [a, b](int row) { return a + b * row; }) / variance;
}

double ProjectClass::FitExponentialTrend(double variance, double* a, double* b, double* c)
{
  if (!FitExponentialTrendParameters(a, b, c) || variance <= 0)
    return 0.0;
  double pa = *a, pb = *b, pc = *c;
  double r2 =
      1.0 - ResidualVariance(this, [pa, pb, pc](int row) { return pa + pb * exp(pc * row); }) /
                variance;
  // A NaN here would fail both comparisons in ChooseAndRemoveTrend and so discard a good linear
  // fit as well; 0 lets the line win.
  return std::isfinite(r2) ? r2 : 0.0;
}

bool ProjectClass::FitExponentialTrendParameters(double* a, double* b, double* c)
{
  double params[3];
  if (!ExponentialTrendStart(&params[0], &params[1], &params[2]))
    return false;
  WeskoRegression engine;
  engine.SetMaxIterations(500);
  // The start values in `params` are refined in place, and the project goes along as the user data
  // that ExponentialTrendResiduals casts back.
  int result = engine.FitParameters(this, 2, 3, RowCount, params, nullptr, nullptr, nullptr,
                                    ExponentialTrendResiduals, nullptr);
  // The caller's a, b and c are written only after these checks, so a failed fit leaves them as
  // they were.
  if (result < 0 || !std::isfinite(params[0]) || !std::isfinite(params[1]) ||
      !std::isfinite(params[2]))
    return false;
  *a = params[0];
  *b = params[1];
  *c = params[2];
  return true;
}

// Filled rows are detrended too, to keep the whole column on one scale. Run it once per fit, as a
// second pass would subtract the trend again.
void ProjectClass::SubtractTrend()
{
  for (int row = 0; row < RowCount; row++)
    SetDataValue(row, TargetColumn, RemoveTimeSeriesTrend(row, GetDataValue(row, TargetColumn)));
}

// Fits one line to the sizes of the positive values and one to those of the negative values
// against the row, then divides each value by its line. A line of 2 + 0.5 row is 4 at row 4, so 6
// becomes 1.5.
void ProjectClass::StabilizeVariance()
{
  StabilizationApplied = 0;
  PositiveFitIntercept = PositiveFitSlope = NegativeFitIntercept = NegativeFitSlope = 0.0;
  if (TimeSeriesStabilizeVariance == 0)
    return;
  std::vector<double> px, py, nx, ny;
  for (int row = 0; row < RowCount; row++)
  {
    double y = GetDataValue(row, TargetColumn);
    if (y == MissingValueCode)
      continue;
    // Negative values enter by magnitude, so both lines should be positive and dividing by them
    // keeps each value's sign.
    if (y > 0)
      px.push_back(row), py.push_back(y);
    else if (y < 0)
      nx.push_back(row), ny.push_back(-y);
  }
  double pa = 0, pb = 0, na = 0, nb = 0;
  FitLinearSeries(static_cast<int>(px.size()), px.data(), py.data(), MissingValueCode, &pa, &pb);
  FitLinearSeries(static_cast<int>(nx.size()), nx.data(), ny.data(), MissingValueCode, &na, &nb);
  // A fit that reaches zero or turns negative anywhere in the table (future
  // rows included) would divide by zero or flip signs: no stabilisation then.
  int rows = TimeSeriesTableCount > RowCount ? TimeSeriesTableCount : RowCount;
  // With intercept 10 and slope -0.1, a table of 120 rows fails at row 100, where the line reaches
  // 0. The negated test also rejects NaN, and a sign without values is not tested.
  for (int row = 0; row < rows; row++)
    if ((!px.empty() && !(pa + pb * row > 0)) || (!nx.empty() && !(na + nb * row > 0)))
      return;
  for (int row = 0; row < RowCount; row++)
  {
    double y = GetDataValue(row, TargetColumn);
    if (y == MissingValueCode || y == 0)
      continue;
    SetDataValue(row, TargetColumn, y > 0 ? y / (pa + pb * row) : y / (na + nb * row));
  }
  // Stored only once the column has been scaled, so an early return leaves StabilizationApplied at
  // 0 and restoring skips this step.
  PositiveFitIntercept = pa;
  PositiveFitSlope = pb;
  NegativeFitIntercept = na;
  NegativeFitSlope = nb;
  StabilizationApplied = 1;
}

// A generated variable in another role does not count, as the model would not use it as a
// predictor.
bool ProjectClass::HasGeneratedPredictor()
{
  for (VarClass* variable = Variables; variable; variable = variable->Next)
    if (variable->IsGenerated && variable->Role == ROLE_PREDICTOR)
      return true;
  return false;
}

// Reports the first problem found and passes projects that are not time series. LargestLagInUse
// must be up to date when this is called.
int ProjectClass::CheckTimeSeriesSettings()
{
  if (!TimeSeriesMode)
    return RESULT_SUCCESS;
  const char* problem = nullptr;
  // Declared outside the branches because `problem` may point into it until the report is printed.
  char text[300];
  if (!HasGeneratedPredictor())
    problem = "You must create some lag, moving average or other types of generated variables to "
              "use as predictors.";
  else if (TimeSeriesMaxLag >= RowCount)
  {
    snprintf(text, sizeof(text),
             "The maximum lag (%d) must be less than the number of data rows (%d).",
             TimeSeriesMaxLag, RowCount);
    problem = text;
  }
  else if (TimeSeriesValidateEnd && TimeSeriesValidationCount >= RowCount)
  {
    snprintf(text, sizeof(text),
             "The number of values used for validation (%d) must be less than the number of data "
             "rows (%d).",
             TimeSeriesValidationCount, RowCount);
    problem = text;
  }
  else if (TimeSeriesValidateEnd && TimeSeriesValidationCount + LargestLagInUse + 1 > RowCount)
  {
    // The recursion reads LargestLagInUse + 1 rows before its first step. With 20 rows and a lag
    // of 5, 14 validation rows just fit, while 15 would need 21 rows.
    snprintf(text, sizeof(text),
             "The %d validation rows and the largest lag in use (%d) need more than the %d data "
             "rows.",
             TimeSeriesValidationCount, LargestLagInUse, RowCount);
    problem = text;
  }
  if (!problem)
    return RESULT_SUCCESS;
  ReportPrintf(this, "\n--> Error: %s\n\n", problem);
  return RESULT_TIME_SERIES_SETTINGS;
}

// Resetting the kind is enough: RestoreTimeSeriesValue tests it before it uses the exponent or
// offset.
void ProjectClass::ClearPowerTransform()
{
  PowerTransformKind = 0;
}
