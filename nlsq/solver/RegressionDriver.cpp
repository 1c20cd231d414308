// The modelling-language route of the engine: the residual routine with
// its three sources (the caller's callback, the host's external functions,
// the program's generated code), the core-regression driver nlsno and the
// calls of the host's functions.
#include "nlsq/solver/WeskoRegression.h"

#include "nlsq/solver/SolverSubscripts.h"
#include "nlsq/solver/WeskoLanguageRoute.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace WESKOlib;

namespace
{
// The parameter records hold at most this many parameters.
const int MaxLanguageParameters = 2000;
const char* const MissingExternalFunction =
    "EXTERNALFUNCTION specified, but no function was provided";
} // namespace

// Clearing callbackMode is what turns calcrc away from calcrcExt and towards the program. A null
// program is accepted here; calcrc then aborts, and nlsno and RunRegression return BadSettings.
void WeskoRegression::AttachLanguage(WeskoLanguageRoute* program)
{
  languageRoute = program;
  callbackMode = false;
}

// Replaces the whole set at once: a hook left null in the argument switches off the one set
// before. Each hook is tested for null before it is called.
void WeskoRegression::SetLanguageHooks(const WeskoLanguageHooks& hooks)
{
  hookUserData = hooks.userData;
  observationHook = hooks.observation;
  residualHook = hooks.wholeResidual;
  progressHook = hooks.progress;
  initialisationHook = hooks.initialisation;
  completionHook = hooks.completion;
}

// On the language route evaluationCode comes back as 0 for a point that could not be evaluated and
// -1 for an abort. On success it is not written, so the caller must set it beforehand.
void WeskoRegression::calcrc(int* nObsArg, int* nParamsArg, double* x, int* evaluationCode,
                             double* residuals)
{
  if (callbackMode)
  {
    calcrcExt(nObsArg, nParamsArg, x, evaluationCode, residuals);
    return;
  }
  DebugTrace("In calcrc");
  if (languageRoute == nullptr)
  {
    // Neither a callback nor a program: nothing can give residuals.
    RuntimeError("%s", "No residual function was provided");
    aborted = true;
  }
  else if (languageRoute->ExternalFunctionMode() && observationHook == nullptr &&
           residualHook == nullptr)
  {
    // Set first, so the message is printed also during a sweep search.
    aborted = true;
    RuntimeError("%s", MissingExternalFunction);
  }
  // The flag may also come from an earlier call; once it is up, no further point is evaluated on
  // this route.
  if (aborted)
  {
    *evaluationCode = -1;
    DebugTrace("calcrc signaling abort");
    return;
  }
  LanguageResiduals(*nObsArg, *nParamsArg, x, evaluationCode, residuals);
}

// Loads x into the program, then takes one of three paths: the whole-residual hook, a single
// objective value, or a loop over the observations. The program is left holding x, which need not
// be the fitted point, so nlsno and RunRegression store the fitted values again afterwards.
void WeskoRegression::LanguageResiduals(int nObs, int nParams, double* x, int* evaluationCode,
                                        double* residuals)
{
  WeskoLanguageRoute* program = languageRoute;
  evaluationCount++;
  for (int j = 0; j < nParams; j++)
    program->SetParameterValue(j, x[j]);
  const bool external = program->ExternalFunctionMode();
  if (external && residualHook != nullptr)
  {
    CallExternalFunction(&nObs, &nParams, x, evaluationCode, residuals);
    return;
  }
  // Captures by reference, so each call reads both error flags afresh, after the evaluation just
  // made.
  auto failed = [&]() { return evaluationError || program->EvaluationError(); };

  if (program->MinimizationMode())
  {
    // Every residual sqrt(|f| / nObs), so the sum of squares is |f|.
    ResetWorkVariables();
    double f = 0;
    int result = program->EvaluateObservation(0, &f, nullptr);
    // With f = 8 and nObs = 4 each residual is sqrt(8) / 2 = 1.414, and four squares of 2 add up
    // to 8.
    double r0 = std::sqrt(std::fabs(f)) / std::sqrt(static_cast<double>(nObs));
    if (failed() || !std::isfinite(r0))
    {
      // The zero keeps NaN or infinity out of the residuals; the -1 makes sure the point is still
      // reported as failed.
      r0 = 0;
      result = -1;
    }
    for (int i = 0; i < nObs; i++)
      residuals[i] = r0;
    if (result == -1)
      *evaluationCode = 0;
    DebugTrace("Returning from calcrc to core regression");
    return;
  }

  ResetWorkVariables();
  double sum = 0;
  int result = 0;
  for (int i = 0; i < nObs; i++)
  {
    double predicted = 0, observed = 0;
    result = program->EvaluateObservation(i, &predicted, &observed);
    residuals[i] = predicted - observed;
    // Stops at the first bad row. Later rows are not written in this call, so the residuals mean
    // nothing once evaluationCode is 0.
    if (failed() || !std::isfinite(residuals[i]))
    {
      residuals[i] = 0;
      *evaluationCode = 0;
      DebugTrace("calcrc signaling evaluation error");
      return;
    }
    sum += residuals[i] * residuals[i];
    if (result == -1)
    {
      *evaluationCode = 0;
      DebugTrace("calcrc signaling evaluation error");
      return;
    }
  }
  // Reached only after a complete observation loop; the other two paths have returned by now. The
  // hook gets the plain sum of squares, not the half that the solver keeps in V[F], and answers 1
  // to stop.
  if (progressHook != nullptr && external && result == 0 &&
      progressHook(hookUserData, evaluationCount, sum) == 1)
  {
    DebugTrace("calcrc signaling convergence");
    forceConvergence = 1;
  }
  DebugTrace("Returning from calcrc to core regression");
}

// The hook fills the solver's residual array directly and sees x and the data matrix themselves,
// not copies. It is told the iteration number, whereas the observation hook is told the evaluation
// count.
void WeskoRegression::CallExternalFunction(int* nObsArg, int* nParamsArg, double* x,
                                           int* evaluationCode, double* residuals)
{
  if (residualHook == nullptr)
  {
    aborted = true;
    RuntimeError("%s", MissingExternalFunction);
    *evaluationCode = -1;
    return;
  }
  DebugTrace("Calling external function");
  int inputCount = languageRoute != nullptr ? languageRoute->InputCount() : 0;
  double* data = languageRoute != nullptr ? languageRoute->DataMatrix() : nullptr;
  int result = residualHook(hookUserData, currentIteration, inputCount, *nParamsArg, *nObsArg,
                            data, x, residuals);
  DebugTrace("Return from external function");
  if (result == -1)
  {
    DebugTrace("External function declared a bad step");
    *evaluationCode = 0;
  }
  else if (result == 1)
  {
    DebugTrace("External function said to force convergence and stop");
    forceConvergence = 1;
  }
}

// With inputs null, the row is looked up in the data matrix by observation. Either output pointer
// may be null.
int WeskoRegression::CallObservationFunction(int observation, const double* inputs,
                                             double* predicted, double* observed)
{
  WeskoLanguageRoute* program = languageRoute;
  if (program == nullptr || observationHook == nullptr)
  {
    RuntimeError("%s", MissingExternalFunction);
    return -1;
  }
  // The host gets copies: it may not move the data or the parameters.
  int inputCount = program->InputCount();
  // Zeroed on every call, so without a usable row the host sees zeros and not the inputs of the
  // previous call.
  hookInputs.assign(inputCount, 0.0);
  const double* data = program->DataMatrix();
  // Rows lie one after another: with 4 inputs, observation 3 starts at element 12.
  if (inputs == nullptr && data != nullptr && observation >= 0 &&
      observation < program->ObservationCount())
    inputs = data + static_cast<size_t>(observation) * inputCount;
  if (inputs != nullptr)
    std::copy(inputs, inputs + inputCount, hookInputs.begin());
  int nParams = program->ParameterCount();
  hookValues.resize(nParams);
  for (int j = 0; j < nParams; j++)
    hookValues[j] = program->ParameterValue(j);
  // DependentValue takes no index, so this is the value the program holds at this moment, whatever
  // observation says.
  if (observed != nullptr)
    *observed = program->DependentValue();
  double value = 0;
  int result = observationHook(hookUserData, evaluationCount, inputCount, nParams,
                               hookInputs.data(), hookValues.data(), &value);
  if (predicted != nullptr)
    *predicted = value;
  return result;
}

// Reports the parameters as the program holds them, so the fitted values must be stored there
// first, as nlsno does.
void WeskoRegression::CallCompletionRoutine(int resultCode)
{
  if (completionHook == nullptr || languageRoute == nullptr)
    return;
  // The limit keeps the copy inside the fixed array; the host is told the reduced count as well.
  int nParams = std::min(languageRoute->ParameterCount(), MaxLanguageParameters);
  double values[MaxLanguageParameters];
  for (int j = 0; j < nParams; j++)
    values[j] = languageRoute->ParameterValue(j);
  DebugTrace("Calling external completion routine");
  completionHook(hookUserData, resultCode, languageRoute->InputCount(), nParams,
                 languageRoute->ObservationCount(), languageRoute->DataMatrix(), values);
  DebugTrace("Return from external completion routine");
}

// outParams is both the starting point handed to the solver and the place of the fitted values,
// and needs room for ParameterCount() entries.
int WeskoRegression::nlsno(int* integerWork, int integerLength, double* realWork, int realLength,
                           int* outIterations, double* outResidualSS, double* outParams)
{
  DebugTrace("begin nlsno");
  WeskoLanguageRoute* program = languageRoute;
  if (program == nullptr || integerWork == nullptr || realWork == nullptr ||
      outParams == nullptr)
    return WeskoResult::BadSettings;
  const int nParams = program->ParameterCount();
  const int nObs = program->ObservationCount();
  parameterCount = nParams;
  observationCount = nObs;
  // Shifted by one so that the solver's subscripts count from 1: IV[1] is integerWork[0].
  int* IV = integerWork - 1;
  double* V = realWork - 1;

  // The regression defaults, then this system's settings.
  SolverDefaults(1, integerWork, integerLength, realLength, realWork);
  ApplyRunSettings(integerWork, realWork, covarianceKind);
  ResetWorkVariables();
  evaluationCount = 0;
  forceConvergence = 0;

  // From the parameters' current values.
  bool bounded = false;
  for (int j = 0; j < nParams; j++)
  {
    outParams[j] = program->ParameterValue(j);
    bounded = bounded || program->ParameterBounded(j);
  }
  // The start values are already copied, so a parameter the hook changes in the program does not
  // move the starting point.
  if (initialisationHook != nullptr)
    initialisationHook(hookUserData, program->InputCount(), nParams, nObs,
                       program->DataMatrix());

  DebugTrace("Entering core regression");
  if (bounded)
  {
    // One bounded parameter sends all of them through the bounded solver. Bounds are interleaved:
    // parameter 3 has its lower bound at 6 and its upper at 7.
    std::vector<double> pairs(2 * static_cast<size_t>(nParams));
    for (int j = 0; j < nParams; j++)
    {
      pairs[2 * j] = program->ParameterLower(j);
      pairs[2 * j + 1] = program->ParameterUpper(j);
    }
    SolveFiniteDifferenceBounded(nObs, nParams, outParams, pairs.data(), integerWork,
                                 integerLength, realLength, realWork);
  }
  else
    SolveFiniteDifference(nObs, nParams, outParams, integerWork, integerLength, realLength,
                          realWork);
  DebugTrace("Return from core regression");

  // The covariance matrix from the packed lower triangle, or zero.
  covarianceStatus = IV[IvIndex::COVMAT];
  // Keeps the solver's own value, since covarianceStatus may be replaced by -3 below.
  covariancePosition = covarianceStatus;
  double* covariance = program->CovarianceMatrix();
  if (covarianceStatus > 0)
  {
    // Row i of the triangle starts at i(i+1)/2, so element (2,1) is packed[4] and is written to
    // both (2,1) and (1,2).
    const double* packed = &V[covarianceStatus];
    if (covariance != nullptr)
      for (int i = 0; i < nParams; i++)
        for (int j = 0; j <= i; j++)
          covariance[i * nParams + j] = covariance[j * nParams + i] =
              packed[i * (i + 1) / 2 + j];
  }
  else
  {
    if (bounded && program->ConstrainFlag())
      covarianceStatus = -3;
    program->ClearConstrainFlag();
    if (covariance != nullptr && nParams > 0)
      std::memset(covariance, 0, sizeof(double) * nParams * nParams);
  }

  // After an abort both outputs keep what they held before the call.
  if (!aborted)
  {
    if (outIterations != nullptr)
      *outIterations = IV[IvIndex::NITER];
    // V[F] is half the sum of squares: residuals 1 and 2 give F = 2.5 and a reported 5.
    if (outResidualSS != nullptr)
      *outResidualSS = 2.0 * V[VIndex::F];
  }
  // An abort takes precedence over whatever code the solver left in IV[1].
  int result = aborted ? WeskoResult::Aborted : ResultFromSolverCode(IV[1]);
  if (completionHook != nullptr)
  {
    // The records last held the point of the last evaluation, which may be
    // a displaced finite-difference point: the host is told the fitted one.
    for (int j = 0; j < nParams; j++)
      program->SetParameterValue(j, outParams[j]);
    CallCompletionRoutine(result);
  }
  DebugTrace("Exiting nlsno");
  return result;
}

int WeskoRegression::RunRegression(int* integerWork, int integerLength, double* realWork,
                                   int realLength)
{
  if (languageRoute == nullptr)
    return WeskoResult::BadSettings;
  int nParams = languageRoute->ParameterCount();
  // Must come before nlsno, which fills values by the parameter count without checking the array's
  // size.
  if (nParams > MaxLanguageParameters)
    return WeskoResult::BadSettings;
  double values[MaxLanguageParameters];
  int result = nlsno(integerWork, integerLength, realWork, realLength, &languageIterations,
                     &finalResidualSS, values);
  for (int j = 0; j < nParams; j++)
    languageRoute->SetParameterValue(j, values[j]);
  return result;
}
