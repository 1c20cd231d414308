// The engine's modelling-language route on a stand-in program: the
// residual routine's modes, the core-regression driver with its covariance
// status and trace, and the calls of the host's functions.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "FitTestData.h"
#include "nlsq/solver/WeskoLanguageRoute.h"
#include "nlsq/solver/WeskoRegression.h"
#include "tests/foundation/SettingsFolder.h"

namespace
{
// A program of the model rate = Vm conc / (K + conc) on R's treated
// Puromycin data (inputs conc and rate), or of a constant function value
// to minimise; an observation listed in nanAt gives a non-finite value.
class StandInProgram final : public WeskoLanguageRoute
{
public:
  std::vector<double> values{200, 0.1}, lower{-1e50, -1e50}, upper{1e50, 1e50};
  std::vector<bool> bounded{false, false};
  std::vector<double> data, covariance{7, 7, 7, 7};
  bool external = false, minimization = false, constrain = false, error = false;
  double functionValue = 0; // the minimised function's value
  int nanAt = -1;
  int passes = 0;
  std::string listing;
  WeskoRegression* engine = nullptr; // passes go to its external evaluation

  StandInProgram()
  {
    const XYData& d = PuromycinTreated();
    for (size_t i = 0; i < d.x.size(); i++)
    {
      data.push_back(d.x[i]);
      data.push_back(d.y[i]);
    }
    current = data.data();
  }
  int ParameterCount() const override { return 2; }
  double ParameterValue(int j) const override { return values[j]; }
  void SetParameterValue(int j, double value) override { values[j] = value; }
  bool ParameterBounded(int j) const override { return bounded[j]; }
  double ParameterLower(int j) const override { return lower[j]; }
  double ParameterUpper(int j) const override { return upper[j]; }
  int InputCount() const override { return 2; }
  int ObservationCount() const override { return minimization ? 4 : 12; }
  double* DataMatrix() override { return data.data(); }
  double DependentValue() const override { return current[1]; }
  bool ExternalFunctionMode() const override { return external; }
  bool MinimizationMode() const override { return minimization; }
  bool ConstrainFlag() const override { return constrain; }
  void ClearConstrainFlag() override { constrain = false; }
  double* CovarianceMatrix() override { return covariance.data(); }
  void ResetWorkVariables() override { error = false; }
  int EvaluateObservation(int i, double* predicted, double* observed) override
  {
    if (engine != nullptr)
    {
      current = &data[2 * i];
      return engine->CallObservationFunction(i, nullptr, predicted, observed);
    }
    passes++;
    if (minimization)
    {
      *predicted = functionValue;
      return 0;
    }
    current = &data[2 * i];
    *predicted = i == nanAt ? NAN : values[0] * current[0] / (values[1] + current[0]);
    if (observed != nullptr)
      *observed = current[1];
    return 0;
  }
  bool EvaluationError() const override { return error; }
  void ReportRuntimeError(const char* message) override
  {
    listing += std::string("Error: ") + message + "\n";
    error = true;
  }
  void PrintListing(const char* text) override { listing += text; }

private:
  const double* current = nullptr; // the row of the last pass
};

// Every trace message in order.
void RecordTrace(void* user, const char* message)
{
  static_cast<std::vector<std::string>*>(user)->push_back(message);
}

size_t CountOf(const std::vector<std::string>& trace, const char* message)
{
  size_t n = 0;
  for (const std::string& m : trace)
    n += m == message;
  return n;
}

// R's nls with the port algorithm on the treated Puromycin data:
//   Rscript -e 'd<-Puromycin[Puromycin$state=="treated",];
//     f<-nls(rate~Vm*conc/(K+conc),d,start=list(Vm=200,K=0.1),algorithm="port");
//     print(coef(f),digits=16); print(deviance(f),digits=16)'
const double RVm = 212.68373487510308, RK = 0.06412126877000064, RRss = 1195.448814439622;

// The host's functions: the same model, and a record of the calls.
struct HostRecord
{
  int observationCalls = 0, wholeCalls = 0, progressCalls = 0, initialisations = 0;
  int completions = 0, completionResult = 0, lastEvaluation = 0;
  double completionParams[2] = {0, 0};
  double lastSum = 0;
  int stopAfter = 0; // the progress function asks to stop at this call, 0 never
};
int HostObservation(void* user, int evaluation, int inputCount, int nParams, double* inputs,
                    double* params, double* predicted)
{
  HostRecord* h = static_cast<HostRecord*>(user);
  h->observationCalls++;
  h->lastEvaluation = evaluation;
  *predicted = params[0] * inputs[0] / (params[1] + inputs[0]);
  return inputCount == 2 && nParams == 2 ? 0 : -1;
}

int HostWhole(void* user, int, int inputCount, int nParams, int nObs, double* data,
              double* params, double* residuals)
{
  static_cast<HostRecord*>(user)->wholeCalls++;
  for (int i = 0; i < nObs; i++)
  {
    const double* row = data + i * inputCount;
    residuals[i] = params[0] * row[0] / (params[1] + row[0]) - row[1];
  }
  return nParams == 2 ? 0 : -1;
}

int HostProgress(void* user, int evaluation, double sum)
{
  HostRecord* h = static_cast<HostRecord*>(user);
  h->progressCalls++;
  h->lastEvaluation = evaluation;
  h->lastSum = sum;
  return h->stopAfter != 0 && h->progressCalls >= h->stopAfter ? 1 : 0;
}

void HostInitialisation(void* user, int inputCount, int nParams, int nObs, double* data)
{
  HostRecord* h = static_cast<HostRecord*>(user);
  if (inputCount == 2 && nParams == 2 && nObs == 12 && data != nullptr && data[1] == 76)
    h->initialisations++;
}

void HostCompletion(void* user, int result, int, int nParams, int, double*, double* params)
{
  HostRecord* h = static_cast<HostRecord*>(user);
  h->completions++;
  h->completionResult = result;
  for (int j = 0; j < nParams && j < 2; j++)
    h->completionParams[j] = params[j];
}

struct DriverRun
{
  int result = 0;
  std::vector<std::string> trace;
};

DriverRun RunDriver(WeskoRegression* engine, StandInProgram* program)
{
  DriverRun run;
  engine->SetDebugTrace(true);
  engine->SetTraceObserver(RecordTrace, &run.trace);
  engine->AttachLanguage(program);
  std::vector<int> iv(4 * 2 + 100);
  std::vector<double> v(2 * (12 + 4 + 21) + 2 * 12 + 200);
  run.result = engine->RunRegression(iv.data(), static_cast<int>(iv.size()), v.data(),
                                     static_cast<int>(v.size()));
  return run;
}
} // namespace

using RegressionDriver = SettingsFolderTest;

// The program's own code, the host's per-observation function and its
// whole-residual function each fit R's answer; the driver's trace opens
// and closes the run, and the host's calls come where the routine makes
// them.
TEST_F(RegressionDriver, EveryResidualSourceFitsRsAnswer)
{
  enum Source
  {
    Code,
    PerObservation,
    WholeResidual
  };
  for (Source source : {Code, PerObservation, WholeResidual})
  {
    SCOPED_TRACE(source);
    StandInProgram program;
    HostRecord record;
    WeskoLanguageHooks hooks;
    hooks.userData = &record;
    hooks.progress = HostProgress;
    hooks.initialisation = HostInitialisation;
    hooks.completion = HostCompletion;
    program.external = source != Code;
    if (source == PerObservation)
      hooks.observation = HostObservation;
    if (source == WholeResidual)
      hooks.wholeResidual = HostWhole;
    WeskoRegression engine;
    engine.SetLanguageHooks(hooks);
    // The per-observation route: each pass is the engine's external
    // evaluation.
    if (source == PerObservation)
      program.engine = &engine;
    DriverRun run = RunDriver(&engine, &program);

    EXPECT_GE(run.result, 3);
    EXPECT_NEAR(program.values[0], RVm, 1e-5 * RVm);
    EXPECT_NEAR(program.values[1], RK, 1e-5 * RK);
    EXPECT_NEAR(engine.FinalResidualSS(), RRss, 1e-7 * RRss);
    EXPECT_GT(engine.LanguageIterations(), 0);
    EXPECT_GT(engine.CovarianceStatus(), 0);
    // The covariance matrix is symmetric with positive variances.
    EXPECT_GT(program.covariance[0], 0);
    EXPECT_EQ(program.covariance[1], program.covariance[2]);

    ASSERT_GE(run.trace.size(), 4u);
    EXPECT_EQ(run.trace[0], "begin nlsno");
    EXPECT_EQ(run.trace[1], "Entering core regression");
    EXPECT_EQ(run.trace.back(), "Exiting nlsno");
    EXPECT_EQ(CountOf(run.trace, "Return from core regression"), 1u);
    EXPECT_EQ(CountOf(run.trace, "Calling external completion routine"), 1u);
    EXPECT_EQ(CountOf(run.trace, "Return from external completion routine"), 1u);
    size_t evaluations = CountOf(run.trace, "In calcrc");
    EXPECT_EQ(static_cast<int>(evaluations), engine.GetEvaluationCount());
    EXPECT_EQ(CountOf(run.trace, "Calling external function"),
              source == WholeResidual ? evaluations : 0u);
    EXPECT_EQ(CountOf(run.trace, "Return from external function"),
              source == WholeResidual ? evaluations : 0u);
    EXPECT_EQ(CountOf(run.trace, "Returning from calcrc to core regression"),
              source == WholeResidual ? 0u : evaluations);

    // The host: one initialisation and one completion with the fitted
    // values and the result; progress after every good evaluation, only in
    // external-function mode and not for the whole-residual function.
    EXPECT_EQ(record.initialisations, 1);
    EXPECT_EQ(record.completions, 1);
    EXPECT_EQ(record.completionResult, run.result);
    EXPECT_EQ(record.completionParams[0], program.values[0]);
    EXPECT_EQ(record.completionParams[1], program.values[1]);
    EXPECT_EQ(record.progressCalls, source == PerObservation ? engine.GetEvaluationCount() : 0);
    EXPECT_EQ(record.observationCalls, source == PerObservation ? 12 * engine.GetEvaluationCount() : 0);
    EXPECT_EQ(record.wholeCalls, source == WholeResidual ? engine.GetEvaluationCount() : 0);
    EXPECT_EQ(program.passes, source == Code ? 12 * engine.GetEvaluationCount() : 0);
    if (source == PerObservation)
    {
      EXPECT_EQ(record.lastEvaluation, engine.GetEvaluationCount());
      EXPECT_GT(record.lastSum, 0);
    }
  }
}

namespace
{
int WholeBadStep(void*, int, int, int, int, double*, double*, double*) { return -1; }
int WholeStop(void* user, int iteration, int inputCount, int nParams, int nObs, double* data,
              double* params, double* residuals)
{
  HostWhole(user, iteration, inputCount, nParams, nObs, data, params, residuals);
  return 1;
}
} // namespace

// A function to minimise fills every residual with sqrt(|f| / nObs): for
// f = -9 and four observations 1.5 each, a sum of squares of 9.
TEST_F(RegressionDriver, MinimizationSpreadsTheFunctionOverTheResiduals)
{
  StandInProgram program;
  program.minimization = true;
  program.functionValue = -9;
  WeskoRegression engine;
  engine.AttachLanguage(&program);
  int n = 4, p = 2, code = 1;
  double x[2] = {1, 2}, r[4] = {0, 0, 0, 0};
  engine.calcrc(&n, &p, x, &code, r);
  EXPECT_EQ(code, 1);
  for (double ri : r)
    EXPECT_EQ(ri, 1.5);
  EXPECT_EQ(program.values[0], 1.0); // the trial point went into the parameters
  EXPECT_EQ(program.values[1], 2.0);
  EXPECT_EQ(program.passes, 1);

  // A non-finite value is a bad step with zero residuals.
  program.functionValue = INFINITY;
  engine.calcrc(&n, &p, x, &code, r);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(r[3], 0.0);

  StandInProgram constant;
  constant.minimization = true;
  constant.functionValue = -9;
  WeskoRegression fit;
  RunDriver(&fit, &constant);
  EXPECT_EQ(fit.FinalResidualSS(), 9.0);
}

// How a run ends: a non-finite residual at the start values, a host's bad
// step or stop, the progress function's stop, external-function mode
// without a function (an abort), and the covariance of a bounded program.
TEST_F(RegressionDriver, RunEndsAndTheirTraces)
{
  struct Case
  {
    const char* name;
    bool external;
    WeskoWholeResidualFunction whole;
    WeskoObservationFunction observation;
    int stopAfter;    // the progress function's stop
    int nanAt;        // observation with a non-finite model value
    bool bounded;     // K bounded in [0, 1]
    bool constrain;   // CONSTRAIN statements
    int result;       // 0: any convergence
    int evaluations;  // -1: any number
    int covariance;   // status, 1: positive
    const char* traced;
  } cases[] = {
      {"non-finite residual", false, nullptr, nullptr, 0, 3, false, false, -2, 1, 0,
       "calcrc signaling evaluation error"},
      {"host bad step", true, WholeBadStep, nullptr, 0, -1, false, false, -2, 1, 0,
       "External function declared a bad step"},
      {"host stop", true, WholeStop, nullptr, 0, -1, false, false, 4, -1, 1,
       "External function said to force convergence and stop"},
      {"progress stop", true, nullptr, HostObservation, 1, -1, false, false, 4, -1, 1,
       "calcrc signaling convergence"},
      {"no function", true, nullptr, nullptr, 0, -1, false, false, -10, 0, 0,
       "calcrc signaling abort"},
      {"constrained", false, nullptr, nullptr, 0, -1, true, true, 0, -1, -3, nullptr},
      {"bounded", false, nullptr, nullptr, 0, -1, true, false, 0, -1, 0, nullptr},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    StandInProgram program;
    program.external = c.external;
    program.nanAt = c.nanAt;
    program.constrain = c.constrain;
    if (c.bounded)
    {
      program.bounded[1] = true;
      program.lower[1] = 0;
      program.upper[1] = 1;
    }
    HostRecord record;
    record.stopAfter = c.stopAfter;
    WeskoLanguageHooks hooks;
    hooks.userData = &record;
    hooks.wholeResidual = c.whole;
    hooks.observation = c.observation;
    hooks.progress = HostProgress;
    WeskoRegression engine;
    engine.SetLanguageHooks(hooks);
    if (c.observation != nullptr)
      program.engine = &engine;
    DriverRun run = RunDriver(&engine, &program);
    if (c.result == 0)
      EXPECT_GE(run.result, 3);
    else
      EXPECT_EQ(run.result, c.result);
    if (c.evaluations >= 0)
    {
      EXPECT_EQ(engine.GetEvaluationCount(), c.evaluations);
    }
    if (c.covariance == 1)
      EXPECT_GT(engine.CovarianceStatus(), 0);
    else
    {
      EXPECT_EQ(engine.CovarianceStatus(), c.covariance);
      EXPECT_EQ(program.covariance, std::vector<double>(4, 0.0));
    }
    EXPECT_FALSE(program.constrain) << "the CONSTRAIN flag is cleared after the run";
    if (c.traced != nullptr)
    {
      EXPECT_GE(CountOf(run.trace, c.traced), 1u);
    }
    EXPECT_EQ(run.trace.back(), "Exiting nlsno");
    EXPECT_EQ(engine.IsAborted(), c.result == -10);
    if (c.result == -10)
    {
      // Reported once; no iteration count and no sum of squares.
      EXPECT_EQ(program.listing,
                "Error: EXTERNALFUNCTION specified, but no function was provided\n");
      EXPECT_EQ(engine.LanguageIterations(), 0);
      EXPECT_EQ(engine.FinalResidualSS(), 0.0);
      EXPECT_EQ(program.values[0], 200.0);
    }
  }
}

// The two host calls on their own: the whole-residual route without its
// function aborts; the per-observation route hands the host the inputs it
// is given (or the observation's data row) and the parameters' values.
TEST_F(RegressionDriver, HostCallsOnTheirOwn)
{
  StandInProgram program;
  program.external = true;
  WeskoRegression engine;
  engine.AttachLanguage(&program);
  int n = 12, p = 2, code = 1;
  double x[2] = {200, 0.1}, r[12] = {};
  engine.CallExternalFunction(&n, &p, x, &code, r);
  EXPECT_EQ(code, -1);
  EXPECT_TRUE(engine.IsAborted());
  EXPECT_EQ(program.listing, "Error: EXTERNALFUNCTION specified, but no function was provided\n");

  HostRecord record;
  WeskoLanguageHooks hooks;
  hooks.userData = &record;
  hooks.observation = HostObservation;
  engine.SetLanguageHooks(hooks);
  double predicted = 0, observed = -1;
  const double inputs[2] = {1, 5};
  EXPECT_EQ(engine.CallObservationFunction(0, inputs, &predicted, &observed), 0);
  EXPECT_EQ(predicted, 200 * 1 / (0.1 + 1));
  EXPECT_EQ(observed, 76.0); // the dependent variable's current value: row 0
  EXPECT_EQ(engine.CallObservationFunction(10, nullptr, &predicted, nullptr), 0);
  EXPECT_EQ(predicted, 200 * 1.1 / (0.1 + 1.1));
  EXPECT_EQ(record.observationCalls, 2);

  // Without a completion function nothing is called.
  engine.CallCompletionRoutine(4);
  hooks.completion = HostCompletion;
  engine.SetLanguageHooks(hooks);
  engine.CallCompletionRoutine(4);
  EXPECT_EQ(record.completions, 1);
  EXPECT_EQ(record.completionResult, 4);
  EXPECT_EQ(record.completionParams[1], 0.1);
}
