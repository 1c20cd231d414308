// The analysis run: fit (with an optional sweep of start values), the
// results report and the OUTPUT and POUTPUT files.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "foundation/DateTime.h"
#include "foundation/HeapSort.h"
#include "foundation/WholeFileOutput.h"
#include "nlsq/language/WeskoProgram.h"
#include "nlsq/solver/WeskoRegression.h"

namespace WESKOlib
{
namespace
{
// Runs an analysis and writes its listing. Run prepares the start values, calls Fit once or once
// for each sweep combination, then computes predicted and observed values at the fitted
// parameters, from which WriteFinalResults derives the statistics and calls the writers of the
// single sections. Fit works through the engine member, which Run sets and clears, so it can only
// be called inside Run. The report's order matters too: the parameter loop stores the standard
// errors that the confidence intervals use later.
const double VersionNumber = 7.0;

// Positive codes are ways of stopping with a solution, negative ones are failures. Run relies on
// this numbering: codes above 2 compete in a sweep, and codes from -1 up count as valid results.
// An unlisted code gives an empty text.
const char* StopReason(int code)
{
  switch (code)
  {
  case 1: return "false convergence. (Results are probably correct. Try reducing convergence TOLERANCE factor.)";
  case 2: return "Singular convergence.  Mutually dependent parameters?";
  case 3: return "Absolute function convergence.";
  case 4: return "Relative function convergence.";
  case 5: return "Parameter convergence.";
  case 6: return "Both parameter and relative function convergence.";
  case -1: return "Function did not converge before iteration limit reached.";
  case -2: return "Function cannot be computed at starting parameter values.";
  case -3: return "Bad parameter values.";
  case -4: return "Jacobian could not be computed.";
  case -5: return "Singular matrix.  Possibly mutually dependent parameters";
  case -6: return "Function did not converge before max allowed function calls.";
  case -10: return "Analysis was aborted";
  default: return "";
  }
}

// Reads the first double of each record, so the sort key must stay the first member of the record
// type. Comparing instead of subtracting keeps small differences from being lost in the int
// result.
int CompareValueRecords(const void* a, const void* b, void*, void*)
{
  double x = *static_cast<const double*>(a), y = *static_cast<const double*>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

} // namespace

void WeskoProgram::WriteStopReason(int result) { Printf("Stopped due to: %s\n", StopReason(result)); }

// One fit from the parameters' current values, through the engine's
// regression driver: it leaves the fitted values in the parameters.
int WeskoProgram::Fit()
{
  // The sizes are computed in 64 bits so that large problems cannot wrap before the check below.
  // With 3 parameters and 100 observations: 4 * 3 + 100 = 112 integers and 3 * (100 + 6 + 21) +
  // 200 + 200 = 781 doubles.
  long long p = static_cast<long long>(parameters.size());
  long long n = nObs > 0 ? nObs : 0;
  long long integerLength = 4 * p + 100;
  long long realLength = p * (n + 2 * p + 21) + 2 * n + 200;
  // Cleared for each fit, so that a fit which produces no covariance leaves zeros and not the
  // matrix of the fit before it.
  covariance.assign(static_cast<size_t>(p * p), 0.0);
  constrainRunFlag = constrainCount > 0;
  // The engine takes the lengths as int. The real length is always the larger of the two, so this
  // one check covers both.
  if (realLength > 0x7fffffffLL)
    return -3;
  // Memory from calloc has to go back through free, hence the explicit deleter; both arrays are
  // released on whichever return is taken.
  std::unique_ptr<int, decltype(&std::free)> integerWork(
      static_cast<int*>(std::calloc(integerLength, sizeof(int))), &std::free);
  std::unique_ptr<double, decltype(&std::free)> realWork(
      static_cast<double*>(std::calloc(realLength, sizeof(double))), &std::free);
  if (!integerWork || !realWork)
    return -3;
  int result = engine->RunRegression(integerWork.get(), static_cast<int>(integerLength),
                                     realWork.get(), static_cast<int>(realLength));
  // Copied into members because the report needs them after the fit, and a sweep compares them
  // between fits.
  iterations = engine->LanguageIterations();
  finalSS = engine->FinalResidualSS();
  covarianceStatus = engine->CovarianceStatus();
  aborted = engine->IsAborted();
  return result;
}

// Returns the stop code of the final fit, -7 if there are too few observations, or -10 after an
// abort. The -7 case returns before the result arrays and flags are reset and writes no report. A
// program without input variables is exempt from that check.
int WeskoProgram::Run()
{
  finalSS = 0;
  iterations = 1;
  if (!inputs.empty() && nObs < static_cast<int>(parameters.size()))
  {
    Printf("Error: %s\n", "Fewer data observations than parameters");
    return -7;
  }
  startTime = GetLocalDateTime();
  // Sized and zeroed before the fit because WriteFinalResults reads an entry for each observation,
  // even after an abort.
  predicted.assign(nObs, 0.0);
  observed.assign(nObs, 0.0);
  aborted = false;
  abortReported = false;
  externalVector = false;
  resultsValid = false;
  sweepFits = 0;
  // One engine for the run: its abort lasts to the end of the run.
  WeskoRegression fitEngine;
  fitEngine.SetDebugTrace(debugTrace);
  fitEngine.SetMaxIterations(iterationLimit);
  fitEngine.SetTolerance(tolerance);
  fitEngine.SetLanguageHooks(hooks);
  fitEngine.AttachLanguage(this);
  // Clears the engine member on each way out of Run. As scope is declared after fitEngine it is
  // destroyed first, so the member never points to a destroyed engine.
  struct EngineScope
  {
    WeskoRegression*& slot;
    ~EngineScope() { slot = nullptr; }
  } scope{engine};
  engine = &fitEngine;
  Printf("\nBeginning computation...\n");
  int result;
  if (sweeps.empty())
  {
    // Fit leaves its results in value, so the start values are restored from initial; otherwise a
    // second run would begin where the first ended.
    for (WeskoSymbol* s : parameters)
      s->value = s->initial;
    result = Fit();
  }
  else
  {
    // Every combination of sweep indexes, the last entry fastest.
    sweeping = true;
    double bestSS = 1e100;
    bool bestComputed = false, haveBest = false;
    int bestResult = -1000;
    long long total = 1, done = 0;
    // A sweep of s.steps steps has s.steps + 1 start values: sweeps with 2 and 4 steps give 3 * 5
    // = 15 fits. Presetting best to the initial value gives the final fit a start even if no
    // combination qualifies.
    for (WeskoSweep& s : sweeps)
    {
      s.index = 0;
      s.best = s.parameter->initial;
      total *= s.steps + 1;
    }
    for (;;)
    {
      if (sweepProgress)
        sweepProgress(done++, total);
      for (WeskoSymbol* s : parameters)
        s->value = s->initial;
      // Swept parameters override the initial values just restored. Multiplying the index by the
      // step, instead of adding the step each time, avoids a growing rounding error.
      for (WeskoSweep& s : sweeps)
        s.parameter->value = s.start + s.index * s.step;
      int r = Fit();
      sweepFits++;
      if (aborted)
        break;
      // False or singular convergence and failed fits do not compete, however small their sum of
      // squares.
      if (r > 2)
      {
        bool computed = covarianceStatus >= 0;
        // A fit whose covariance did not fail beats one whose did, and only between equals does
        // the sum of squares decide. For example, 7.0 with covariance replaces 5.0 without, and a
        // later 6.0 without does not replace it. On a tie the earlier fit stays.
        bool better = !haveBest || (computed && !bestComputed) ||
                      (computed == bestComputed && finalSS < bestSS);
        if (better)
        {
          haveBest = true;
          bestComputed = computed;
          bestSS = finalSS;
          bestResult = r > bestResult ? r : bestResult;
          for (WeskoSweep& s : sweeps)
            s.best = s.start + s.index * s.step;
        }
      }
      // Counts like an odometer: the last index goes up, and one that passes its limit returns to
      // 0 and carries to the left. With steps 1 and 2 the order is 00, 01, 02, 10, 11, 12; the
      // next carry leaves k at -1 and ends the sweep.
      int k = static_cast<int>(sweeps.size()) - 1;
      while (k >= 0 && ++sweeps[k].index > sweeps[k].steps)
        sweeps[k--].index = 0;
      if (k < 0)
        break;
    }
    sweeping = false;
    result = -10;
    if (!aborted)
    {
      for (WeskoSymbol* s : parameters)
        s->value = s->initial;
      // The best start also becomes the initial value, which the report prints as the initial
      // guess. The fit is repeated because the parameters and the covariance still belong to the
      // last combination tried, not to the best one.
      for (WeskoSweep& s : sweeps)
        s.parameter->value = s.parameter->initial = s.best;
      result = Fit();
    }
  }
  if (aborted)
  {
    // Nothing was fitted: the predicted and observed values stay 0 and no
    // output data are written.
    WriteStopReason(-10);
    WriteFinalResults(-10);
    return -10;
  }
  if (externalFunction && hooks.wholeResidual != nullptr && hooks.observation == nullptr)
  {
    // The host's function gives the predicted values; no observed ones.
    std::vector<double> values(parameters.size());
    for (size_t j = 0; j < parameters.size(); j++)
      values[j] = parameters[j]->value;
    hooks.wholeResidual(hooks.userData, 0, static_cast<int>(inputs.size()),
                        static_cast<int>(parameters.size()), nObs, DataMatrix(), values.data(),
                        predicted.data());
    // Tells the report to leave out the final function value of a minimization, which it would
    // otherwise take from predicted[0].
    externalVector = true;
  }
  else
  {
    // The predicted and observed values at the fitted parameters.
    ResetWorkVariables();
    for (int i = 0; i < nObs; i++)
      EvaluateObservation(i, &predicted[i], &observed[i]);
  }
  Printf("Completed analysis\n");
  WriteStopReason(result);
  // Reaching the iteration limit, code -1, still counts as a usable result; the other negative
  // codes do not.
  resultsValid = result >= -1;
  WriteFinalResults(result);
  // Has to come after the predicted and observed values are filled, as the output columns read
  // both.
  if (outputMode == 1)
    WriteOutputData();
  return result;
}

// A matrix printed in pages of four columns, each column headed by its
// name centred in 18 characters (cut at 18; an odd margin's extra blank on
// the right).
template <typename Cell>
static void WriteMatrixPages(WeskoProgram* program, const char* title, const char* corner,
                      const char* headingFormat, const char* dashes,
                      const std::vector<std::string>& names, Cell cell)
{
  const int count = static_cast<int>(names.size());
  for (int first = 0; first < count; first += 4)
  {
    program->Printf("\n\n           ----  %s%s  ----\n\n", title, first == 0 ? "" : " (continued)");
    // Six names give a page with columns 0 to 3 and one with columns 4 and 5, each page repeating
    // the six rows.
    int last = first + 4 < count ? first + 4 : count;
    program->Printf("%s", corner);
    for (int c = first; c < last; c++)
    {
      std::string name = names[c].substr(0, 18);
      // For a name of 5 characters the margin is 13: 6 blanks go to the left and 7 to the right.
      size_t margin = 18 - name.size();
      std::string centred = std::string(margin / 2, ' ') + name + std::string(margin - margin / 2, ' ');
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      // The format is an argument and the compiler's check of it is switched off here, so a caller
      // must pass one with exactly one %s.
      program->Printf(headingFormat, centred.c_str());
#pragma GCC diagnostic pop
    }
    program->Printf("\n------------------ ");
    for (int c = first; c < last; c++)
      program->Printf("%s", dashes);
    program->Printf("\n");
    for (int r = 0; r < count; r++)
    {
      program->Printf("%18s:", names[r].c_str());
      for (int c = first; c < last; c++)
        program->Printf("%s", cell(r, c).c_str());
      program->Printf("\n");
    }
  }
}

// Computes the lower triangle with its diagonal and mirrors it, because a single coefficient may
// need two passes over the observations. Four variables take 10 calls of Correlation instead of
// 16.
void WeskoProgram::WriteCorrelationMatrix()
{
  std::vector<std::string> names;
  for (WeskoSymbol* s : correlations)
    names.push_back(s->name);
  const size_t count = correlations.size();
  std::vector<double> r(count * count);
  for (size_t i = 0; i < count; i++)
    for (size_t j = 0; j <= i; j++)
      r[i * count + j] = r[j * count + i] = Correlation(correlations[i], correlations[j]);
  WriteMatrixPages(this, "Correlation Matrix", "      Variable       ", "%18s  ",
                   "  ------------------", names, [&](int row, int column) {
                     char text[64];
                     snprintf(text, sizeof text, "      %8.4lf      ", r[row * count + column]);
                     return std::string(text);
                   });
}

// The values of a variable over the observations: an input variable's from
// the data, any other's as each observation's pass leaves it.
std::vector<double> WeskoProgram::VariableValues(WeskoSymbol* symbol)
{
  std::vector<double> values(nObs);
  if (symbol->kind == SymbolKind::Input)
  {
    for (int i = 0; i < nObs; i++)
      values[i] = data[static_cast<size_t>(i) * inputs.size() + symbol->index];
    return values;
  }
  // A variable that is not an input has no stored column; its values exist only while the
  // observations are evaluated in order, so each is copied right after its own evaluation.
  ResetWorkVariables();
  for (int i = 0; i < nObs; i++)
  {
    EvaluateObservation(i, nullptr, nullptr);
    values[i] = symbol->value;
  }
  return values;
}

// Pearson's coefficient from running sums. For 1, 2, 3 against 2, 4, 6 the numerator is 28 - 6 *
// 12 / 3 = 4 and the root is sqrt((56 - 48) * (14 - 12)) = 4, which gives 1.
double WeskoProgram::Correlation(WeskoSymbol* x, WeskoSymbol* y)
{
  // Saves the passes over the data and keeps the diagonal at exactly 1, even for a constant
  // variable.
  if (x == y)
    return 1;
  std::vector<double> a = VariableValues(x), b = VariableValues(y);
  double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  const double n = nObs;
  for (int i = 0; i < nObs; i++)
  {
    sx += a[i];
    sy += b[i];
    sxx += a[i] * a[i];
    syy += b[i] * b[i];
    sxy += a[i] * b[i];
  }
  if (sxx == 0 || syy == 0)
    return 0;
  // A constant variable makes the root 0, and rounding can push the product below 0 and make it
  // NaN. The negated test below catches both and reports 0.
  double root = std::sqrt((syy - sy * sy / n) * (sxx - sx * sx / n));
  if (!(root > 0))
    return 0;
  return (sxy - sx * sy / n) / root;
}

// Takes the sums it needs in one pass over the residuals and prints the sections in order. It also
// stores results for later use: the statistics member, and each parameter's standard error, t
// value and probability. It runs after an abort as well, with residuals of 0.
void WeskoProgram::WriteFinalResults(int result)
{
  int n = nObs, p = static_cast<int>(parameters.size());
  double sse = 0, sumE = 0, sumAbs = 0, maxDev = 0, sumY = 0, sumY2 = 0, dwNum = 0;
  bool positive = false, negative = false;
  for (int i = 0; i < n; i++)
  {
    double e = observed[i] - predicted[i];
    sse += e * e;
    sumE += e;
    sumAbs += std::fabs(e);
    maxDev = std::fmax(maxDev, std::fabs(e));
    sumY += observed[i];
    sumY2 += observed[i] * observed[i];
    if (i > 0)
    {
      // The Durbin-Watson numerator sums squared changes between neighbouring residuals, so it
      // starts at the second observation and depends on the order of the data.
      double d = e - (observed[i - 1] - predicted[i - 1]);
      dwNum += d * d;
    }
    // A point practically on the curve counts for both sides, so a single such point is enough to
    // hold back the one-sided warning.
    if (std::fabs(e) < 1e-9)
      positive = negative = true;
    else if (e > 0)
      positive = true;
    else
      negative = true;
  }
  // The sum of squares about the mean: for 1, 2, 3 it is 14 - 36 / 3 = 2.
  double sst = n > 0 ? sumY2 - sumY * sumY / n : 0;
  double regressionSS = std::fmax(sst - sse, 0.0);
  // Reported as 0 if the observed values do not vary or if the model does no better than their
  // mean.
  double r2 = sst != 0 && sse < sst ? 1 - sse / sst : 0;
  if (r2 < 0)
    r2 = 0;
  // Charges the fit for its parameters: with 12 observations, 2 parameters and sse / sst = 0.1 it
  // is 1 - 0.1 * 11 / 10 = 0.89. It needs at least one degree of freedom, and a negative result
  // becomes 0.
  double ar2 = n - p >= 1 && sst > 1e-20 ? 1 - (sse / sst) * (n - 1.0) / (n - p) : 0;
  if (ar2 < 0)
    ar2 = 0;
  double dw = sse > 0 ? dwNum / sse : 0;
  // Starts from a fresh object because F and its probability are set only if the variance table
  // can compute them; values from an earlier run must not remain.
  statistics = WeskoRunStatistics();
  statistics.rSquared = r2;
  statistics.durbinWatson = dw;
  bool hasDependent = dependent != nullptr;
  WeskoRegression statisticsEngine; // the library's distribution functions

  Printf("\n\n   ----  Final Results  ----\n\n");
  Printf("WESKO version %3.1lf\n", VersionNumber);
  if (!title.empty())
    Printf("%s\n", title.c_str());
  if (!minimization)
    Printf("Number of observations = %ld\n", static_cast<long>(n));
  Printf("Maximum allowed number of iterations = %ld\n", static_cast<long>(iterationLimit));
  Printf("Convergence tolerance factor = %12.6lE\n", tolerance);
  WriteStopReason(result);
  if (!(positive && negative) && n > 0 && !minimization && hasDependent)
  {
    Printf("Warning: All data points are on one side of the curve.\n");
    Printf("This indicates the model does not fit the data well.\n");
  }
  Printf("Number of iterations performed = %ld\n", static_cast<long>(iterations));
  if (!minimization)
  {
    Printf("Final sum of squared deviations = %14.7lE\n", finalSS);
    Printf("Final sum of deviations = %14.7lE\n", sumE);
  }
  else if (!externalVector)
    Printf("Final function value = %14.7lE\n", n > 0 ? predicted[0] : 0.0);
  double mse = 0;
  // The error variance divides by n - p, so it exists only with more observations than parameters.
  if (n - p > 0 && !minimization && hasDependent)
  {
    mse = sse / (n - p);
    statistics.standardError = std::sqrt(mse);
    Printf("Standard error of estimate = %lG\n", std::sqrt(mse));
  }
  if (!minimization && hasDependent)
  {
    Printf("Average deviation = %lG\n", n > 0 ? sumAbs / n : 0.0);
    Printf("Maximum deviation for any observation = %lG\n", maxDev);
    Printf("Proportion of variance explained (R^2) = %.4lf  (%.2lf%%)\n", r2, r2 * 100);
    if (r2 > 0)
    {
      Printf("Adjusted coefficient of multiple determination (Ra^2) = %.4lf  (%.2lf%%)\n", ar2,
             ar2 * 100);
      Printf("Durbin-Watson test for autocorrelation = %.3lf\n", dw);
      if (dw < 0.8)
        Printf("This Durbin-Watson value indicates autocorrelation or inappropriate function.\n");
    }
  }
  if (constrainCount > 0)
  {
    Printf("\nNote: Parameter t-statistics and confidence intervals were not computed because\n");
    Printf("      constrain statements were used.\n");
  }
  WriteCovarianceWarning();
  if (!outputFile.empty())
    Printf("Output values will be written to %s\n", outputFile.c_str());
  if (!parameterFile.empty())
    Printf("Parameter values will be written to %s\n", parameterFile.c_str());
  char stamp[64];
  DateTime now = GetLocalDateTime();
  FormatDateTime(stamp, "%Z", now);
  Printf("Analysis completed %s.  Run time = %.2lf seconds.\n", stamp, now - startTime);

  if (!minimization)
  {
    Printf("\n\n             ----  Descriptive Statistics for Variables  ----\n\n");
    Printf("      Variable       Minimum value   Maximum value    Mean value     Standard dev.\n");
    Printf("------------------  --------------  --------------  --------------  --------------\n");
    for (WeskoSymbol* s : inputs)
      Printf("%18s  %14.7lG  %14.7lG  %14.7lG  %14.7lG\n", s->name.c_str(), s->lower, s->upper,
             s->mean, s->stdDev);
    if (correlations.size() > 1)
      WriteCorrelationMatrix();
  }

  // Parameter statistics.
  bool withStatistics = !minimization && p < n;
  bool columns = withStatistics && constrainCount == 0;
  for (int j = 0; j < p; j++)
  {
    WeskoSymbol* s = parameters[j];
    // The diagonal element for parameter j is its variance. If it is 0 or negative the standard
    // error becomes 0, and 1e30 takes the place of a t value that would divide by zero.
    double variance = covariance[static_cast<size_t>(j) * p + j];
    s->stdError = variance > 0 ? std::sqrt(variance) : 0;
    s->tValue = std::fabs(s->stdError) > 1e-20 ? s->value / s->stdError : 1e30;
    // Two-sided probability: the upper tail beyond |t|, doubled. The floor on the next line keeps
    // the five printed decimals from showing 0.00000.
    double prob = withStatistics ? 2 * (1 - statisticsEngine.StudentTCdf(std::fabs(s->tValue), n - p)) : 0;
    s->probT = prob < 0.00001 ? 0.00001 : prob;
  }
  Printf(withStatistics ? "\n\n                   ----  Calculated Parameter Values  ----\n\n"
                    : "\n\n  ----  Calculated Parameter Values  ----\n\n");
  Printf("     Parameter      Initial guess   Final estimate %s\n",
         columns ? "  Standard error      t      Prob(t)" : "");
  Printf("------------------  -------------  ----------------%s\n",
         columns ? "  --------------  ---------  -------" : "");
  for (WeskoSymbol* s : parameters)
  {
    Printf("%18s  %13.6lG  %16.9lG", s->name.c_str(), s->initial, s->value);
    if (columns && covarianceStatus <= 0)
    {
      // Without a covariance matrix (none attempted, or failed) a standard
      // error of 0 and t = 1E30 would read as a highly significant estimate.
      Printf("  %14s  %9s  %7s", "not available", "n/a", "n/a");
    }
    else if (columns)
    {
      Printf("  %14.7lG", s->stdError);
      // The bounds are where two decimals stop fitting into 9 columns: -99999.99 and 999999.99
      // just fit, and the minus sign costs one digit. Beyond them the exponent form is used.
      if (s->tValue > -1e5 && s->tValue < 1e6)
        Printf("  %9.2lf", s->tValue);
      else
        Printf("  %9.1lE", s->tValue);
      Printf("  %7.5lf", s->probT);
    }
    Printf("\n");
  }
  // Written as part of the report, so the parameter file also appears after an aborted or failed
  // fit, with the values the parameters hold then.
  if (!parameterFile.empty())
    WriteParameterFile();

  if (!minimization)
    WriteAnalysisOfVariance(regressionSS, sse, sst);

  // A confidence level of 0 switches the section off. The standard errors it uses were set in the
  // parameter loop above, so it cannot move before that loop.
  if (constrainCount == 0 && confidence != 0 && !minimization)
    WriteConfidenceIntervals();

  if (printCovariance)
    WriteCovarianceMatrix();
  Printf("\n");
}

// Only when the covariance failed: why, and a hint when CONSTRAIN
// statements were used.
void WeskoProgram::WriteCovarianceWarning()
{
  if (covarianceStatus >= 0)
    return;
  if (covarianceStatus == -3)
    Printf("\nWarning: Covariance matrix could not be computed because \nconstraints were specified for parameters.\n");
  else if (covarianceStatus == -2)
    Printf("\nWarning: Covariance matrix could not be computed because a\nsuccessful finite-differencing step could not be found.\n");
  else if (covarianceStatus == -1)
    Printf("\nWarning: Covariance matrix could not be computed because \nthe finite-difference Hessian was indefinite.\n");
  else
    Printf("\nWarning: Covariance matrix could not be computed.\n");
  if (constrainCount > 0)
    Printf("Try removing constraints on parameters.\n");
  Printf("\n");
}

// Nothing without variation in the data or with fewer than two parameters;
// the F columns only with a positive error mean square.
void WeskoProgram::WriteAnalysisOfVariance(double regressionSS, double sse, double sst)
{
  int n = nObs, p = static_cast<int>(parameters.size());
  if (!(sst > 0) || p < 2)
    return;
  WeskoRegression statisticsEngine; // the library's distribution functions
  // The regression has p - 1 degrees of freedom and the error n - p, which add up to the n - 1 of
  // the total: with 20 observations and 3 parameters, 2 + 17 = 19. This is why fewer than two
  // parameters were turned away above.
  double regressionMS = regressionSS / (p - 1);
  double errorMS = n - p >= 1 ? sse / (n - p) : 0;
  bool withF = errorMS > 0;
  double f = withF ? regressionMS / errorMS : 0;
  double probF = 0;
  // If the error mean square is 0, as in a perfect fit, F would divide by zero; the F members then
  // keep the values from the reset in WriteFinalResults.
  if (withF)
  {
    probF = statisticsEngine.FDistributionTail(f, p - 1, n - p);
    if (probF < 0.00001)
      probF = 0.00001;
    statistics.fValue = f;
    statistics.probF = probF;
  }
  Printf("\n\n");
  // The table is wider with the F columns, so its heading is moved 18 columns to the right.
  if (withF)
    Printf("%18s", "");
  Printf("----  Analysis of Variance  ----\n\n");
  Printf("  Source     DF   Sum of Squares%s", withF ? "    Mean Square    F value   Prob(F)\n" : "\n");
  Printf("----------  ----  --------------%s", withF ? "  --------------  ---------  -------\n" : "\n");
  Printf("Regression  %4d  %14.7lG", p - 1, regressionSS);
  if (withF)
  {
    Printf("  %14.7lG", regressionMS);
    if (f > -1e5 && f < 1e6)
      Printf("  %9.2lf", f);
    else
      Printf("  %9.1lE", f);
    Printf("  %7.5lf\n", probF);
  }
  else
    Printf("\n");
  Printf("Error       %4ld  %14.7lG", static_cast<long>(n - p), sse);
  if (withF)
    Printf("  %14.7lG\n", errorMS);
  else
    Printf("\n");
  Printf("Total       %4ld  %14.7lG\n", static_cast<long>(n - 1), sst);
}

// From each parameter's standard error and the t quantile of the level.
void WeskoProgram::WriteConfidenceIntervals()
{
  int n = nObs, p = static_cast<int>(parameters.size());
  if (p >= n)
    Printf("\nUnable to compute confidence interval with this few observations.\n");
  else if (covarianceStatus <= 0)
    Printf("\nUnable to compute confidence intervals because the covariance matrix could not be computed.\n\n");
  else
  {
    // Raises levels that are too low, so the quantile asked for below stays above the median and
    // the half width positive.
    double level = confidence < 0.50001 ? 0.50001 : confidence;
    Printf("\n\n         ---- %7.3lf%% Confidence Intervals  ----\n\n", level * 100);
    Printf("     Parameter         Lower limit      Best estimate      Upper limit\n");
    Printf("------------------  ----------------  ----------------  ----------------\n");
    // The interval leaves out half of the remainder on each side: a level of 0.95 asks for the
    // 0.975 quantile with n - p degrees of freedom.
    double t = WeskoRegression::TQuantile((level + 1) / 2, n - p);
    for (WeskoSymbol* s : parameters)
    {
      // With an estimate of 4, a standard error of 0.5 and a quantile of 2, the half width is 1
      // and the limits are 3 and 5.
      double half = s->stdError * t;
      s->lowerLimit = s->value - half;
      s->upperLimit = s->value + half;
      Printf("%18s  %16.9lG  %16.9lG  %16.9lG\n", s->name.c_str(), s->lowerLimit, s->value,
             s->upperLimit);
    }
  }
}

void WeskoProgram::WriteCovarianceMatrix()
{
  int p = static_cast<int>(parameters.size());
  std::vector<std::string> names;
  for (WeskoSymbol* s : parameters)
    names.push_back(s->name);
  WriteMatrixPages(this, "Variance-Covariance Matrix", "     Parameter ", "    %18s ",
                   "  ---------------------", names, [&](int r, int c) {
                     char cell[64];
                     snprintf(cell, sizeof cell, "          %13.5lG",
                              covariance[static_cast<size_t>(r) * p + c]);
                     return std::string(cell);
                   });
}

// Clears the valid mark together with the arrays, so that no later reader takes empty arrays for
// results.
void WeskoProgram::ReleaseResults()
{
  predicted.clear();
  observed.clear();
  covariance.clear();
  resultsValid = false;
}

void WeskoProgram::WriteParameterFile()
{
  std::string text;
  for (WeskoSymbol* s : parameters)
  {
    char buffer[64];
    // Eighteen significant digits are enough to read a double back unchanged. The fixed width pads
    // with blanks, which the loop below strips so that each line begins with its number.
    snprintf(buffer, sizeof buffer, "%25.18lG", s->value);
    const char* start = buffer;
    while (*start == ' ')
      start++;
    text += start;
    text += '\n';
  }
  // A failed write is noted in outputFailed and in the listing, and the report goes on.
  if (!WriteWholeFile(ResolvePath(parameterFile).c_str(), text.data(), text.size()))
  {
    outputFailed = true;
    Printf("Error: unable to open parameter output file: %s\n", parameterFile.c_str());
  }
}

// s * InverseNormal((i - 0.375) / (n + 0.25)) for the i-th smallest
// residual, returned in observation order.
std::vector<double> WeskoProgram::ExpectedResiduals()
{
  int n = nObs, p = static_cast<int>(parameters.size());
  double sse = 0;
  // The residual comes first because CompareValueRecords reads the start of the record as its key.
  // The observation index travels with it through the sort, so the order can be undone afterwards.
  struct Record
  {
    double residual;
    int observation;
  };
  std::vector<Record> records(n);
  for (int i = 0; i < n; i++)
  {
    double e = observed[i] - predicted[i];
    sse += e * e;
    records[i] = {e, i};
  }
  // Without spare degrees of freedom the scale is 0, and with it each expected residual.
  double s = n > p ? std::sqrt(sse / (n - p)) : 0;
  HeapSortRecords(records.data(), sizeof(Record), n, CompareValueRecords, nullptr, nullptr);
  std::vector<double> expected(n);
  // The plotting positions lie strictly between 0 and 1, so the inverse
  // normal reports nothing here; were it to, its message joins the listing.
  WeskoRegression normal;
  // Here i starts at 0, so the rank is i + 1. With 4 observations the smallest residual gets
  // position 0.625 / 4.25 = 0.147 and the largest 3.625 / 4.25 = 0.853, symmetric about 0.5. The
  // result is stored under the observation the residual came from.
  for (int i = 0; i < n; i++)
    expected[records[i].observation] = s * normal.InverseNormal((i + 1 - 0.375) / (n + 0.25));
  if (normal.GetOutputText().GetLength() > 0)
  {
    // The copy belongs to this function and is released with free, which also accepts null.
    char* message = normal.CopyOutputText();
    if (message != nullptr)
      Printf("%s", message);
    std::free(message);
  }
  return expected;
}
} // namespace WESKOlib
