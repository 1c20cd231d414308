// Autocorrelations with Bartlett's standard errors, partial
// autocorrelations by the Durbin-Levinson recursion, the printed correlogram
// with its bar chart, and the Hurst exponent by rescaled-range and by
// dispersional analysis.
//
// What cannot be computed gives 0 rather than a division by zero: a series
// without spread has correlations 0, and a recursion whose denominator is 0
// leaves the remaining partial correlations 0.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/MatrixHelpers.h"
#include "platform/MessagePump.h"
#include "project/ReportWriter.h"
#include "project/TimeSeries.h"

namespace
{

// Builds correlation tables that the caller owns, prints them, and estimates the long-range
// dependence of a series. The two autocorrelation methods gather values and weights and share one
// weighted routine; the table it returns is the input of the partial autocorrelations, so it has
// to be computed first. The Hurst functions measure a series at several block sizes and read the
// exponent from the slope of a log-log line, while the ProjectClass methods of that group only
// copy a row range of the target column and pass it on. In a table, lag l is stored at index l, up
// to LagCount.
const int MinimumSegment = 10; // smallest R/S segment

// The caller owns the table; null means that memory ran out. Init turns a negative lag count into
// 0, so even a table without lags has a valid entry 0.
CorrelogramTable* NewTable(int lags)
{
  CorrelogramTable* table = new (std::nothrow) CorrelogramTable;
  if (table && !table->Init(lags))
  {
    delete table;
    return nullptr;
  }
  return table;
}

// Bartlett's standard error of each lag from the correlations before it.
void SetBartlettErrors(CorrelogramTable* table, double weight)
{
  double sum = 0;
  for (int l = 1; l <= table->LagCount; l++)
  {
    // The error is stored before this lag's square joins the sum, since it may depend on the
    // earlier lags only. With weight 100 and a lag 1 correlation of 0.5, lag 1 gets 1/10 = 0.1 and
    // lag 2 gets sqrt(1.5)/10 = 0.122.
    table->StdErrors[l] = weight > 0 ? sqrt(1.0 + 2.0 * sum) / sqrt(weight) : 0.0;
    sum += table->Correlations[l] * table->Correlations[l];
  }
}

// The autocorrelations of the present values (not the missing code), each
// weighted by the earlier value's weight; the standard errors from the
// weight of the present values.
CorrelogramTable* ComputeWeightedAutocorrelations(ProjectClass* project, int count,
                                                  const double* values, const double* weights,
                                                  int maximumLag)
{
  project->SetActivityText("Computing Autocorrelation coefficients");
  const double missing = project->MissingValueCode;
  // Two values can be at most count - 1 apart: 10 values with a maximum lag of 24 give 9 lags.
  CorrelogramTable* table = NewTable(maximumLag >= count ? count - 1 : maximumLag);
  if (!table)
    return nullptr;
  double total = 0, sum = 0;
  for (int t = 0; t < count; t++)
    if (values[t] != missing)
      total += weights[t], sum += weights[t] * values[t];
  const double mean = total > 0 ? sum / total : 0.0;
  double c0 = 0;
  for (int t = 0; t < count; t++)
    if (values[t] != missing)
      c0 += weights[t] * (values[t] - mean) * (values[t] - mean);
  table->Mean = mean;
  table->ValueCount = count;
  table->Correlations[0] = 1.0;
  for (int l = 1; l <= table->LagCount; l++)
  {
    // A pair counts only if both ends are present, yet the divisor c0 covers all present values
    // and is not reduced for lost pairs. For 1, 2, 3, 4 with weights 1, c0 is 5 and the lag 1 sum
    // is 0.75 - 0.25 + 0.75 = 1.25, which gives 0.25.
    double s = 0;
    for (int t = 0; t + l < count; t++)
      if (values[t] != missing && values[t + l] != missing)
        s += weights[t] * (values[t] - mean) * (values[t + l] - mean);
    table->Correlations[l] = c0 > 0 ? s / c0 : 0.0;
    PumpUiMessages();
  }
  SetBartlettErrors(table, total);
  return table;
}

// The points (ln size, ln value) of a log-log line; a value that is not
// above 0 has no logarithm and gives no point.
struct LogLogPoints
{
  std::vector<double> x, y;

  void Add(int size, double value)
  {
    if (value > 0)
    {
      x.push_back(log(double(size)));
      y.push_back(log(value));
    }
  }
  // The slope of the least-squares line; false with fewer than three points
  // or when no line can be fitted.
  bool Slope(double* slope) const
  {
    double a;
    // Any two points with different x fit a line exactly, so a third is required. FitLine also
    // yields the intercept, which is dropped.
    return x.size() >= 3 && FitLine(x.data(), y.data(), static_cast<int>(x.size()), a, *slope);
  }
};

} // namespace

// Frees earlier arrays first, so a table can be set up again. The arrays have one entry more than
// there are lags, for lag 0, and calloc leaves lags that are never computed at 0. After a failure
// the table is empty.
bool CorrelogramTable::Init(int lags)
{
  Free();
  LagCount = lags > 0 ? lags : 0;
  Correlations = static_cast<double*>(calloc(LagCount + 1, sizeof(double)));
  StdErrors = static_cast<double*>(calloc(LagCount + 1, sizeof(double)));
  if (!Correlations || !StdErrors)
  {
    Free();
    return false;
  }
  return true;
}

// Both new arrays are allocated before the old ones are touched, so a failure leaves the table as
// it was. Growing from 5 to 8 lags keeps entries 0 to 5 and leaves 6 to 8 at 0; shrinking cuts off
// the tail.
bool CorrelogramTable::Resize(int lags)
{
  const int wanted = lags > 0 ? lags : 0;
  double* correlations = static_cast<double*>(calloc(wanted + 1, sizeof(double)));
  double* errors = static_cast<double*>(calloc(wanted + 1, sizeof(double)));
  if (!correlations || !errors)
  {
    free(correlations);
    free(errors);
    return false;
  }
  const int kept = (wanted < LagCount ? wanted : LagCount) + 1;
  if (Correlations && StdErrors)
  {
    memcpy(correlations, Correlations, sizeof(double) * kept);
    memcpy(errors, StdErrors, sizeof(double) * kept);
  }
  Free();
  Correlations = correlations;
  StdErrors = errors;
  // Free has set LagCount to 0, so the new count can only be stored after it.
  LagCount = wanted;
  return true;
}

void CorrelogramTable::Free()
{
  free(Correlations);
  free(StdErrors);
  Correlations = StdErrors = nullptr;
  LagCount = 0;
}

// Pass true only for a table created with new; the pointer is invalid afterwards. False releases
// the arrays and keeps the record usable.
void CorrelogramTable::Delete(bool record)
{
  Free();
  if (record)
    delete this;
}

CorrelogramTable* ProjectClass::ComputeAutocorrelations(int maximumLag)
{
  std::vector<double> values(RowCount > 0 ? RowCount : 1), weights(values.size());
  for (int t = 0; t < RowCount; t++)
  {
    values[t] = GetDataValue(t, TargetColumn);
    weights[t] = GetCategoryRowWeight(t);
  }
  return ComputeWeightedAutocorrelations(this, RowCount, values.data(), weights.data(),
                                         maximumLag);
}

// Each value weighs 1, so the standard error at lag 1 is 1 / sqrt(number of present values).
CorrelogramTable* ProjectClass::ComputeSeriesAutocorrelations(int count, const double* values,
                                                              int maximumLag)
{
  std::vector<double> weights(count > 0 ? count : 1, 1.0);
  return ComputeWeightedAutocorrelations(this, count, values, weights.data(), maximumLag);
}

CorrelogramTable* ProjectClass::ComputePartialAutocorrelations(int rows, CorrelogramTable* source,
                                                               int maximumLag)
{
  SetActivityText("Computing Partial Autocorrelation coefficients");
  // The recursion reads r[1] to r[lags], so the lags are also limited to those of the source.
  // Without a source the result is an empty table, not null.
  int lags = maximumLag >= rows ? rows - 1 : maximumLag;
  if (!source)
    lags = 0;
  else if (lags > source->LagCount)
    lags = source->LagCount;
  CorrelogramTable* table = NewTable(lags);
  if (!table || lags <= 0)
    return table;
  table->ValueCount = source->ValueCount;
  table->Mean = source->Mean;
  const double* r = source->Correlations;
  const int K = lags;
  // phi[k][j], 1-based.
  std::vector<double> previous(K + 1, 0.0), current(K + 1, 0.0);
  previous[1] = r[1];
  table->Correlations[1] = r[1];
  for (int k = 1; k < K; k++)
  {
    // Step k + 1 takes from r[k + 1] what the k coefficients so far already explain. With r[1] =
    // 0.5 and r[2] = 0.4 the numerator is 0.4 - 0.25 = 0.15 and the denominator 0.75, so the
    // partial correlation at lag 2 is 0.2.
    double numerator = r[k + 1], denominator = 1.0;
    for (int j = 1; j <= k; j++)
    {
      numerator -= previous[j] * r[k + 1 - j];
      denominator -= previous[j] * r[j];
    }
    if (denominator == 0.0 || !std::isfinite(denominator))
      break;
    double phi = numerator / denominator;
    // The update reads previous from both ends, so it needs a second array; writing in place would
    // mix old and new coefficients. In the example above the first coefficient becomes 0.5 - 0.2 *
    // 0.5 = 0.4.
    for (int j = 1; j <= k; j++)
      current[j] = previous[j] - phi * previous[k + 1 - j];
    current[k + 1] = phi;
    previous = current;
    table->Correlations[k + 1] = phi;
    PumpUiMessages();
  }
  // One error serves all lags, also those after an early stop: 400 values give 0.05.
  double error = source->ValueCount > 0 ? 1.0 / sqrt(double(source->ValueCount)) : 0.0;
  for (int l = 1; l <= K; l++)
    table->StdErrors[l] = error;
  return table;
}

void ProjectClass::WriteCorrelogram(CorrelogramTable* table)
{
  ReportPrintf(this,
               "Lag  Correlation  Std.Err.     t     -1 9 8 7 6 5 4 3 2 1 0 1 2 3 4 5 6 7 8 9 1\n");
  if (!table)
    return;
  for (int l = 1; l <= table->LagCount; l++)
  {
    double r = table->Correlations[l], s = table->StdErrors[l];
    char tText[40];
    // An error of 0 allows no t value, so a dot is printed. Each of the variants is 9 characters
    // wide, which keeps the bars aligned.
    if (s == 0.0)
      strcpy(tText, "     .   ");
    else
    {
      double t = fabs(r / s);
      if (t > 999.999)
        strcpy(tText, " >999.999");
      else if (t > 0 && t < 0.001)
        strcpy(tText, "   <0.001");
      else
        snprintf(tText, sizeof(tText), " %8.3lf", t);
    }
    char bar[42];
    memset(bar, ' ', 41);
    bar[41] = '\0';
    // The bar has 41 columns with 0 at column 20 and 0.05 per column, so 40 * s marks two standard
    // errors. An error of 0.1 puts dots at columns 16 and 24.
    int p = static_cast<int>(40 * s + 0.49);
    if (p > 20)
      p = 20;
    if (p < 0)
      p = 0;
    bar[20 - p] = '.';
    bar[20 + p] = '.';
    // A correlation of 0.5 gives 10 and fills columns 20 to 30. The limits keep the index inside
    // the bar. Stars are drawn after the dots and cover one they reach, so a covered dot shows a
    // correlation beyond about two errors.
    int q = static_cast<int>(20 * r + 0.49);
    if (q > 20)
      q = 20;
    if (q < -20)
      q = -20;
    if (q > 0)
      for (int i = 20; i <= 20 + q; i++)
        bar[i] = '*';
    else if (q < 0)
      for (int i = 20 + q; i <= 20; i++)
        bar[i] = '*';
    bar[20] = '|';
    ReportPrintf(this, "%3d  %11.8lf  %8.6lf%s  |%s|\n", l, r, s, tText, bar);
  }
}

// The range of the running sum of deviations, divided by the standard deviation with divisor
// length, which must be above 0. High and low start at 0, so the starting level counts. For 1, 2,
// 3, 4 the sum runs -1.5, -2, -1.5, 0, and the result is 2 / 1.118 = 1.789.
double RescaledRange(const double* values, int first, int length)
{
  double mean = 0;
  for (int i = 0; i < length; i++)
    mean += values[first + i];
  mean /= length;
  double running = 0, high = 0, low = 0, squares = 0;
  for (int i = 0; i < length; i++)
  {
    double d = values[first + i] - mean;
    running += d;
    if (running > high)
      high = running;
    if (running < low)
      low = running;
    squares += d * d;
  }
  double s = sqrt(squares / length);
  return s < 1e-10 ? 0.0 : (high - low) / s;
}

double AverageRescaledRange(const double* values, int count, int size)
{
  if (size <= 0)
    return 0.0;
  double sum = 0;
  int segments = 0;
  // Only whole segments count: 25 values in segments of 10 use the first 20. A flat segment adds 0
  // but still counts in the average.
  for (int start = 0; start + size <= count; start += size)
  {
    sum += RescaledRange(values, start, size);
    segments++;
  }
  return segments > 0 ? sum / segments : 0.0;
}

double HurstRescaledRangeOf(const double* values, int count)
{
  const int n = count;
  if (n < 2 * MinimumSegment)
    return -1.0;
  int sizes = n <= 30 ? n - MinimumSegment : (n < 500 ? 15 : 20);
  // The sizes shrink from n by a constant ratio chosen to end a little above 11. For n = 110 there
  // are 15 sizes with ratio 1.166: 110, 94 and so on down to 13.
  double ratio = exp(log(n / 11.0) / sizes);
  LogLogPoints points;
  int previous = -1;
  for (int k = 1; k <= sizes; k++)
  {
    int size = k == 1 ? n : static_cast<int>(n / pow(ratio, k - 1) + 0.5);
    // Rounding can repeat a size in a short series. For n = 20 the ninth and tenth sizes both
    // round to 12, and the tenth becomes 11.
    if (size == previous)
      size--;
    if (size < MinimumSegment)
      break;
    previous = size;
    // Sizes whose segments have no spread give no point.
    points.Add(size, AverageRescaledRange(values, n, size));
    PumpUiMessages();
  }
  double b = 0;
  if (!points.Slope(&b))
    return -1.0;
  // -1 means no estimate, so a fitted slope is held within 0 to 1 and cannot be mistaken for it.
  return b < 0 ? 0.0 : (b > 1 ? 1.0 : b);
}

double HurstDispersionalOf(const double* values, int count)
{
  // Works on a copy, because each level overwrites the values with their pair means.
  std::vector<double> v(values, values + count);
  int n = count;
  double m = 1;
  std::vector<double> x, y;
  while (n > 4)
  {
    double mean = 0;
    for (int i = 0; i < n; i++)
      mean += v[i];
    mean /= n;
    double squares = 0;
    for (int i = 0; i < n; i++)
      squares += (v[i] - mean) * (v[i] - mean);
    double sd = sqrt(squares / (n - 1));
    // A level without spread has no logarithm: it gives no point.
    if (sd > 0)
    {
      x.push_back(log(m));
      // The deviation of means of m values goes as m^(H-1), so m * sd goes as m^H and the slope is
      // H itself. Independent values give about 0.5.
      y.push_back(log(m * sd));
    }
    n /= 2;
    m *= 2;
    // In place is fine here: entry k is written after 2k and 2k + 1 are read, and later steps read
    // further on. An odd last value is dropped.
    for (int k = 0; k < n; k++)
      v[k] = (v[2 * k] + v[2 * k + 1]) / 2;
  }
  double a = 0, b = 0;
  // Fewer than 10 values give at most one level, hence 0; this function has no -1 result.
  if (x.size() < 2 || !FitLine(x.data(), y.data(), static_cast<int>(x.size()), a, b))
    return 0.0;
  return b < 0 ? 0.0 : (b > 1 ? 1.0 : b);
}

double VectorVarianceAbout(const double* values, double centre, int count)
{
  if (count < 2)
    return 0.0;
  double squares = 0;
  for (int i = 0; i < count; i++)
    squares += (values[i] - centre) * (values[i] - centre);
  return squares / (count - 1);
}

double HurstRescaledRangeVariantOf(const double* values, int count)
{
  if (count <= 0)
    return -1.0;
  double centre = 0;
  for (int i = 0; i < count; i++)
    centre += values[i];
  centre /= count;
  // Sized for the smallest blocks, which are the most numerous; larger sizes reuse the front.
  std::vector<double> means(count / MinimumSegment);
  LogLogPoints points;
  // Two blocks at least, so the variance of their means has a divisor.
  for (int size = MinimumSegment; 2 * size <= count; size *= 2)
  {
    const int blocks = count / size;
    for (int b = 0; b < blocks; b++)
    {
      double sum = 0;
      for (int i = b * size; i < (b + 1) * size; i++)
        sum += values[i];
      means[b] = sum / size;
    }
    // Means that do not vary give no point.
    points.Add(size, VectorVarianceAbout(means.data(), centre, blocks));
    PumpUiMessages();
  }
  double b = 0;
  if (!points.Slope(&b))
    return -1.0;
  // The variance of block means goes as size^(2H-2), so H = (slope + 2) / 2; a slope of -1 gives
  // 0.5.
  double h = (b + 2.0) / 2.0;
  return h < 0 ? 0.0 : (h > 1 ? 1.0 : h);
}

namespace
{
// The target values of rows first..end - 1, in row order.
std::vector<double> TargetSeries(ProjectClass* project, int first, int end)
{
  std::vector<double> values;
  for (int row = first; row < end; row++)
    values.push_back(project->GetDataValue(row, project->TargetColumn));
  return values;
}
} // namespace

// Row end is excluded. An empty range gives -1.
double ProjectClass::HurstRescaledRange(int first, int end)
{
  std::vector<double> values = TargetSeries(this, first, end);
  return HurstRescaledRangeOf(values.data(), static_cast<int>(values.size()));
}

// An empty range gives 0 here, unlike the two rescaled-range methods.
double ProjectClass::HurstDispersional(int first, int end)
{
  std::vector<double> values = TargetSeries(this, first, end);
  return HurstDispersionalOf(values.data(), static_cast<int>(values.size()));
}

double ProjectClass::HurstRescaledRangeVariant(int first, int end)
{
  std::vector<double> values = TargetSeries(this, first, end);
  return HurstRescaledRangeVariantOf(values.data(), static_cast<int>(values.size()));
}
