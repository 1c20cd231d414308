// The engine object: settings, the FitParameters optimizer, the residual
// routine that calls the caller's callback, the iteration trace and the
// engine's texts.
#include "nlsq/solver/WeskoRegression.h"

#include "foundation/Config.h"
#include "nlsq/solver/WeskoLanguageRoute.h"
#include "foundation/Distributions.h"
#include "nlsq/solver/SolverKernels.h"
#include "nlsq/solver/SolverSubscripts.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace WESKOlib;

namespace
{
// Size of the scratch area of OutputPrintf and of the formatted
// run-time error message.
const int OutputScratchSize = 600;
const int ErrorMessageSize = 300;
// Initial capacity and growth increment of the engine's two texts.
const int TextCapacity = 500;
const int TextIncrement = 1000;
// Integer work arrays up to this many entries live on the stack.
const int StackIntegerEntries = 500;
} // namespace

// The result code of a finished run from the solver's return code.
int WeskoRegression::ResultFromSolverCode(int code)
{
  switch (code)
  {
  case SolverCode::FalseConvergence:
    return WeskoResult::FalseConvergence;
  case SolverCode::SingularConvergence:
    return WeskoResult::SingularConvergence;
  case SolverCode::AbsoluteConvergence:
    return WeskoResult::AbsoluteConvergence;
  case SolverCode::RelativeConvergence:
    return WeskoResult::RelativeConvergence;
  case SolverCode::XConvergence:
    return WeskoResult::ParameterConvergence;
  case SolverCode::BothConvergence:
    return WeskoResult::BothConvergence;
  case SolverCode::IterationLimit:
    return WeskoResult::IterationLimit;
  case SolverCode::StartNotComputable:
    return WeskoResult::StartNotComputable;
  case SolverCode::JacobianNotComputable:
    return WeskoResult::JacobianNotComputable;
  case SolverCode::EvaluationLimit:
    return WeskoResult::EvaluationLimit;
  // Codes without a case of their own, such as the refusals for short arrays, sizes, algorithm or
  // bounds, are reported as bad settings.
  default:
    return WeskoResult::BadSettings;
  }
}

WeskoRegression::WeskoRegression()
    : outputText(TextCapacity, TextIncrement), secondText(TextCapacity, TextIncrement)
{
  // These members are set here and not in SetDefaults, so the hooks, the trace observer and an
  // attached program survive Reset.
  callbackMode = false;
  workBuffer = nullptr;
  hookUserData = nullptr;
  observationHook = nullptr;
  residualHook = nullptr;
  progressHook = nullptr;
  initialisationHook = nullptr;
  completionHook = nullptr;
  traceObserver = nullptr;
  traceObserverData = nullptr;
  languageRoute = nullptr;
  SetDefaults();
}

WeskoRegression::~WeskoRegression() { std::free(workBuffer); }

void WeskoRegression::SetDefaults()
{
  parameterCount = 0;
  userInt = 0;
  observationCount = 0;
  userExtra = nullptr;
  bounds = nullptr;
  iterationLimit = 1000;
  tolerance = 1e-10;
  finalResidualSS = 0.0;
  evaluationCount = 0;
  currentIteration = 0;
  currentSumOfSquares = 0.0;
  userData = nullptr;
  covarianceKind = -3;
  stdErrorOutput = nullptr;
  tValueOutput = nullptr;
  probabilityOutput = nullptr;
  covarianceOutput = nullptr;
  covariancePosition = 0;
  covarianceStatus = 0;
  languageIterations = 0;
  iterationObserver = nullptr;
  iterationCountOutput = nullptr;
  residualSSOutput = nullptr;
  aborted = false;
  forceConvergence = 0;
  residualCallback = nullptr;
  versionNumber = 7.0;
  debugTraceOn = false;
  evaluationError = false;
  stopRequested = false;
}

// The buffer is nulled after it is freed, so the destructor cannot free it a second time. The
// pointers for the statistics are dropped too and have to be set again before the next run.
void WeskoRegression::Reset()
{
  std::free(workBuffer);
  workBuffer = nullptr;
  outputText.Clear();
  secondText.Clear();
  SetDefaults();
}

// The limit is stored unchecked and reaches the solver when ApplyRunSettings next runs; the old
// value is returned so that a caller can restore it.
int WeskoRegression::SetMaxIterations(int limit)
{
  int previous = iterationLimit;
  iterationLimit = limit;
  return previous;
}

double WeskoRegression::SetTolerance(double value)
{
  double previous = tolerance;
  tolerance = value;
  return previous;
}

void WeskoRegression::OutputPrintf(const char* format, ...)
{
  char scratch[OutputScratchSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(scratch, sizeof scratch, format, args);
  va_end(args);
  // The attached program's listing is the engine's listing.
  if (languageRoute != nullptr)
    languageRoute->PrintListing(scratch);
  else
    outputText.Append(scratch);
}

// Holds nothing printed while a language program was attached, since OutputPrintf then writes to
// that program's listing.
char* WeskoRegression::CopyOutputText() const { return outputText.DuplicateText(); }

void WeskoRegression::DebugTrace(const char* message)
{
  if (!debugTraceOn)
    return;
  WriteRegistryString("DebugTrace", message);
  if (traceObserver != nullptr)
    traceObserver(traceObserverData, message);
}

void WeskoRegression::RuntimeError(const char* format, ...)
{
  // With seven characters for the prefix, 292 for the text and the closing null, the longest
  // message fits its 300 bytes exactly.
  char text[ErrorMessageSize - 7]; // room for the "Error: " prefix
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Both flags are raised before the message goes out, so they hold on either path.
  // ResetWorkVariables clears only evaluationError; the stop request outlasts it.
  stopRequested = true;
  evaluationError = true;
  // An attached program reports with its current line and ends its pass.
  if (languageRoute != nullptr)
  {
    languageRoute->ReportRuntimeError(text);
    return;
  }
  // Without a program there is no current source line; the message is
  // printed and the evaluation marked as failed.
  char message[ErrorMessageSize];
  std::snprintf(message, sizeof message, "Error: %s", text);
  OutputPrintf("%s\n", message);
}

void WeskoRegression::ResetWorkVariables()
{
  if (languageRoute != nullptr)
    languageRoute->ResetWorkVariables();
  evaluationError = false;
}

void WeskoRegression::IterationTrace(const int* iv, const double* v)
{
  // Subscripts count from 1 and these pointers are not shifted, hence the - 1. F is half the sum
  // of squares, so 12.5 is passed on as 25. calcrcExt hands the iteration number stored here to
  // the residual callback.
  currentIteration = iv[IvIndex::NITER - 1];
  currentSumOfSquares = 2.0 * v[VIndex::F - 1];
  if (callbackMode && iterationObserver != nullptr)
    iterationObserver(userData, currentIteration, currentSumOfSquares);
  else if (!callbackMode && languageRoute != nullptr && languageRoute->MinimizationMode())
    OutputPrintf("  Iteration %3d.  Absolute value of function =%13.5lE\n", currentIteration,
                 currentSumOfSquares);
}

// evaluationCode is written only on trouble, -1 for an abort and 0 for a bad step; otherwise it
// keeps the value it came with. evaluationCount leaves out calls that end in the abort branch, as
// the callback does not run for them.
void WeskoRegression::calcrcExt(int* nObsArg, int* nParamsArg, double* x, int* evaluationCode,
                                double* residuals)
{
  DebugTrace("In calcrcExt");
  if (aborted)
  {
    *evaluationCode = -1;
    DebugTrace("calcrcExt signaling abort");
    return;
  }
  evaluationCount++;
  DebugTrace("Calculating the residuals");
  int result = residualCallback(userData, currentIteration, userInt, *nParamsArg, *nObsArg,
                                userExtra, x, residuals);
  DebugTrace("Return from residual function");
  if (result == -1)
  {
    DebugTrace("Residual function declared a bad step");
    *evaluationCode = 0;
    return;
  }
  // Residuals that are not finite cannot be used: a bad step.
  for (int i = 0; i < *nObsArg; i++)
    if (!std::isfinite(residuals[i]))
    {
      DebugTrace("Residual function declared a bad step");
      *evaluationCode = 0;
      return;
    }
  // Tested last, so residuals that are not finite make the call a bad step even if the callback
  // asked to stop. The residuals are kept; only the flag is set here.
  if (result == 1)
  {
    DebugTrace("Residual function said to force convergence and stop");
    forceConvergence = 1;
  }
}

// Overwrites single entries, so the defaults must already be in the arrays: AFCTOL is read before
// it is lowered. The shifted pointers let the subscripts be used as they are.
void WeskoRegression::ApplyRunSettings(int* integerWork, double* realWork,
                                       int covarianceRequest) const
{
  int* IV = integerWork - 1;
  double* V = realWork - 1;
  IV[IvIndex::COVREQ] = covarianceRequest;
  IV[IvIndex::COVPRT] = 0;
  IV[IvIndex::OUTLEV] = 0;
  IV[IvIndex::PARPRT] = 0;
  IV[IvIndex::SOLPRT] = 0;
  IV[IvIndex::STATPR] = 0;
  IV[IvIndex::X0PRT] = 0;
  IV[IvIndex::MXITER] = iterationLimit;
  // Computed in 64 bits: 1000 iterations allow 100000 evaluations, 50 would give 5000 and get
  // 16000, and limits above 21474836 are held at the largest int.
  long long evaluations = 100LL * iterationLimit;
  if (evaluations < 20000)
    evaluations = 16000;
  if (evaluations > 0x7fffffffLL)
    evaluations = 0x7fffffffLL;
  IV[IvIndex::MXFCAL] = static_cast<int>(evaluations);
  V[VIndex::RFCTOL] = tolerance;
  if (V[VIndex::AFCTOL] > tolerance)
    V[VIndex::AFCTOL] = tolerance;
}

// params goes straight to the solver, and the t values are formed from what it holds afterwards.
// The returns ahead of the solver leave the caller's output arguments untouched.
int WeskoRegression::FitParameters(void* userDataArg, int userIntArg, int nParams, int nObs,
                                   double* params, void* userExtraArg, int* outIterations,
                                   double* outResidualSS, WeskoResidualCallback callback,
                                   const double* boundsArg)
{
  parameterCount = nParams;
  userInt = userIntArg;
  observationCount = nObs;
  userData = userDataArg;
  userExtra = userExtraArg;
  bounds = boundsArg;
  residualCallback = callback;
  iterationCountOutput = outIterations;
  residualSSOutput = outResidualSS;
  callbackMode = true;
  covariancePosition = 0;

  if (callback == nullptr || params == nullptr)
    return WeskoResult::BadSettings;

  // Work array sizes; sizes that do not fit an int are refused as bad
  // settings, counts below 1 are left to the solver's own check.
  long long p = nParams > 0 ? nParams : 0;
  long long n = nObs > 0 ? nObs : 0;
  // For 3 parameters and 20 observations this gives 112 integers and 3 * 47 + 240 = 381 reals.
  long long integerLength = 4 * p + 100;
  long long realLength = p * (n + 2 * p + 21) + 2 * n + 200;
  if (integerLength > 0x7fffffffLL || realLength > 0x7fffffffLL)
    return WeskoResult::BadSettings;

  int stackIntegers[StackIntegerEntries];
  int* integerWork = stackIntegers;
  int* heapIntegers = nullptr;
  // Up to 100 parameters need at most 500 entries and stay on the stack; 101 need 504 and go to
  // the heap. Either way the array starts as zeros.
  if (integerLength > StackIntegerEntries)
  {
    heapIntegers = static_cast<int*>(std::calloc(integerLength, sizeof(int)));
    if (heapIntegers == nullptr)
      return WeskoResult::BadSettings;
    integerWork = heapIntegers;
  }
  else
    std::memset(stackIntegers, 0, sizeof stackIntegers);
  double* realWork = static_cast<double*>(std::calloc(realLength, sizeof(double)));
  if (realWork == nullptr)
  {
    std::free(heapIntegers);
    return WeskoResult::BadSettings;
  }
  int liv = static_cast<int>(integerLength);
  int lv = static_cast<int>(realLength);
  int* IV = integerWork - 1;
  double* V = realWork - 1;

  // The regression defaults, then this system's settings.
  SolverDefaults(1, integerWork, liv, lv, realWork);
  ApplyRunSettings(integerWork, realWork, -3);
  evaluationCount = 0;

  if (bounds == nullptr)
    SolveFiniteDifference(nObs, nParams, params, integerWork, liv, lv,
                          realWork);
  else
    SolveFiniteDifferenceBounded(nObs, nParams, params, bounds, integerWork, liv, lv, realWork);

  // Start of the covariance in the real array, counted from 1; zero or less means there is none.
  // Then the matrix output is zeroed and the other three statistics stay as they were.
  covariancePosition = IV[IvIndex::COVMAT];
  if (covariancePosition > 0 && nParams > 0)
  {
    const double* packed = &V[covariancePosition];
    // Only the lower triangle is stored, row by row: (2, 1) and (1, 2) both read packed[4].
    auto covariance = [&](int i, int j)
    { return i >= j ? packed[i * (i + 1) / 2 + j] : packed[j * (j + 1) / 2 + i]; };
    if (covarianceOutput != nullptr)
      for (int i = 0; i < nParams; i++)
        for (int j = 0; j < nParams; j++)
          covarianceOutput[i * nParams + j] = covariance(i, j);
    // The t values and probabilities are reached only through this branch, so a caller who wants
    // them must also supply an array for the standard errors.
    if (stdErrorOutput != nullptr)
    {
      for (int j = 0; j < nParams; j++)
      {
        double variance = covariance(j, j);
        // Variances up to 1e-15 count as zero: the error becomes 0 and t becomes 1e30. A parameter
        // of 0.5 with variance 0.0004 has error 0.02 and t = 25.
        double se = variance > 1e-15 ? std::sqrt(variance) : 0.0;
        stdErrorOutput[j] = se;
        double tValue = std::fabs(se) > 1e-20 ? params[j] / se : 1e30;
        if (tValueOutput != nullptr)
          tValueOutput[j] = tValue;
        // No t distribution without degrees of freedom.
        if (probabilityOutput != nullptr && nObs > nParams)
          probabilityOutput[j] =
              2.0 * (1.0 - StudentTCdf(std::fabs(tValue), static_cast<double>(nObs - nParams)));
      }
    }
  }
  else if (covarianceOutput != nullptr && nParams > 0)
    std::memset(covarianceOutput, 0, sizeof(double) * nParams * nParams);

  // An abort keeps this code and leaves the iteration count and the residual sum unreported.
  int result = WeskoResult::Aborted;
  if (!aborted)
  {
    if (outIterations != nullptr)
      *outIterations = IV[IvIndex::NITER];
    if (outResidualSS != nullptr)
      *outResidualSS = 2.0 * V[VIndex::F];
    result = ResultFromSolverCode(IV[1]);
  }
  // covariancePosition stays set after this, but the array it indexes is gone.
  std::free(realWork);
  std::free(heapIntegers);
  return result;
}
