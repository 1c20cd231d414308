// The nonlinear least-squares engine.
//
// For the rest of the system WeskoRegression is an optimizer: a caller puts
// one engine on its own stack, may set an iteration limit and a convergence
// tolerance, and calls FitParameters with start values and a residual
// callback. The engine minimises half the sum of squared residuals with the
// adaptive nonlinear least-squares algorithm of Dennis, Gay and Welsch: a
// trust-region method that chooses at each iteration between the
// Gauss-Newton model and the same model augmented by a secant approximation
// of the second-order term, with a finite-difference Jacobian and, when
// asked, simple bounds on the parameters.
//
// The solver talks to its drivers by reverse communication through two work
// arrays (integer and real) whose positions are named in SolverSubscripts.h;
// all state of a fit lives in those arrays and in the engine object, so fits
// on different engines run on many threads at once.
//
// Callback contract: the callback receives the engine's own copy of the
// parameter vector, moved in place by the solver; during a finite-difference
// column one element is displaced. The last call of a fit may therefore be
// at a displaced point: state kept from the callback must be recomputed from
// the parameters FitParameters returns.
#pragma once

#include "foundation/ExpandableString.h"

#include <string>
#include <vector>

class WeskoLanguageRoute;

namespace WESKOlib
{
// The engine's texts use the foundation's growable text buffer.
using ExpandableString = ::ExpandableString;

// ln |Gamma(x)| and the sign of Gamma(x) in *sign. At a pole (0, -1, ...)
// the result is HUGE_VAL with sign 1.
double LogGammaSigned(double x, int* sign);
// The gamma density with shape b, location c and scale d.
double GammaDensity(double x, double b, double c, double d);

// Thin wrappers over the foundation's special functions, for the modelling
// language's built-in functions and the report.
double ReciprocalGamma(double x);
double ChebyshevT(unsigned n, double x);
double AssociatedLegendre(int l, int m, double x);
double BulirschCel(double kc, double p, double a, double b);
double gammln(double x);
double IncompleteBetaFraction(double a, double b, double x);
double IncompleteBeta(double a, double b, double x);
double NormalDensity(double x, double mu, double sigma);
double RectToPolarAngle(double x, double y);
double RectToPolarDistance(double x, double y);
double PolarToRectX(double angle, double radius);
double PolarToRectY(double angle, double radius);
double CompassToPolarAngle(double angle);
double PolarToCompassAngle(double angle);
double ArcTanRatio(double a, double b);
} // namespace WESKOlib

// Fills nObs residuals for the given parameters. Returns 0 when computed,
// -1 when they cannot be computed at these parameters (the solver shortens
// its step; at the start values the fit ends with -2), 1 when computed and
// the fit is to stop at the next convergence test (result 4). Any other
// value counts as 0.
typedef int (*WeskoResidualCallback)(void* userData, int iteration, int userInt, int nParams,
                                     int nObs, void* userExtra, double* params,
                                     double* residuals);

// Hooks of the modelling language's external-function mode; nothing in the
// system sets them.
typedef int (*WeskoObservationFunction)(void* userData, int evaluationCount, int inputCount,
                                        int nParams, double* observationInputs, double* params,
                                        double* predicted);
typedef int (*WeskoWholeResidualFunction)(void* userData, int iteration, int inputCount,
                                          int nParams, int nObs, double* dataMatrix,
                                          double* params, double* residuals);
typedef int (*WeskoProgressFunction)(void* userData, int evaluationCount, double sumOfSquares);
typedef void (*WeskoInitialisationFunction)(void* userData, int inputCount, int nParams,
                                            int nObs, double* dataMatrix);
typedef void (*WeskoCompletionFunction)(void* userData, int resultCode, int inputCount,
                                        int nParams, int nObs, double* dataMatrix,
                                        double* params);
// Told of each iteration summary of a FitParameters run: the solver's
// iteration count and its current sum of squares.
typedef void (*WeskoIterationFunction)(void* userData, int iteration, double sumOfSquares);
// Told of each debug-trace message while the debug-trace switch is on.
typedef void (*WeskoTraceFunction)(void* userData, const char* message);

// The host's functions of the modelling language's external-function mode,
// each optional: the model values per observation or all residuals at once,
// a progress report after each good evaluation (1 asks the fit to stop),
// and calls before and after each fit.
struct WeskoLanguageHooks
{
  void* userData = nullptr;                           // first argument of each
  WeskoObservationFunction observation = nullptr;     // per-observation model value
  WeskoWholeResidualFunction wholeResidual = nullptr; // every residual at once
  WeskoProgressFunction progress = nullptr;           // after each good evaluation
  WeskoInitialisationFunction initialisation = nullptr; // before each fit
  WeskoCompletionFunction completion = nullptr;       // after each fit
};

// Result codes of FitParameters: positive values are convergence of some
// kind, negative values failure.
namespace WeskoResult
{
const int FalseConvergence = 1, SingularConvergence = 2, AbsoluteConvergence = 3,
          RelativeConvergence = 4, ParameterConvergence = 5, BothConvergence = 6,
          IterationLimit = -1, StartNotComputable = -2, BadSettings = -3,
          JacobianNotComputable = -4, EvaluationLimit = -6, Aborted = -10;
}

class WeskoRegression
{
public:
  WeskoRegression();
  ~WeskoRegression();
  WeskoRegression(const WeskoRegression&) = delete;
  WeskoRegression& operator=(const WeskoRegression&) = delete;

  // Every field to its default; the callback-mode flag is left as it is.
  void SetDefaults();
  // Frees the work buffer, clears both texts, then SetDefaults.
  void Reset();

  // Store a setting and return the previous one; values are checked by the
  // solver when a fit starts (a tolerance outside [2^-52, 0.1] gives -3).
  int SetMaxIterations(int limit);
  double SetTolerance(double tolerance);

  // Optional outputs of the next FitParameters run (nParams values each; the
  // covariance nParams x nParams, row-major).
  void SetCovarianceOutput(double* matrix) { covarianceOutput = matrix; }
  void SetStdErrorOutput(double* values) { stdErrorOutput = values; }
  void SetTValueOutput(double* values) { tValueOutput = values; }
  void SetProbabilityOutput(double* values) { probabilityOutput = values; }
  // Called with the caller's user data at each iteration summary of the next
  // FitParameters run; null (the default) calls nothing.
  void SetIterationObserver(WeskoIterationFunction observer) { iterationObserver = observer; }

  // Fits nParams parameters to nObs residuals. params holds the start values
  // on entry and the returned point on return; bounds is null or nParams
  // pairs (lower, upper). outIterations and outResidualSS may be null.
  // Returns a WeskoResult code.
  int FitParameters(void* userData, int userInt, int nParams, int nObs, double* params,
                    void* userExtra, int* outIterations, double* outResidualSS,
                    WeskoResidualCallback callback, const double* bounds);
  // The solver's covariance position after the last FitParameters run:
  // positive when the covariance matrix was computed, 0 when none was
  // (false or singular convergence, a limit, an abort), -1 when J'J was
  // indefinite or numerically singular, -2 when no finite-difference step
  // for the Hessian was found.
  int CovariancePosition() const { return covariancePosition; }

  // The modelling-language route. A program attaches itself (null detaches
  // it) and leaves callback mode; the host's functions of external-function
  // mode are set with SetLanguageHooks.
  void AttachLanguage(WeskoLanguageRoute* program);
  void SetLanguageHooks(const WeskoLanguageHooks& hooks);
  // One fit of the attached program from its parameters' current values;
  // the work arrays hold 4 x nParams + 100 and nParams x (nObs + 2 x
  // nParams + 21) + 2 x nObs + 200 entries. The fitted values go to
  // outParams (nParams values), the iteration count and the residual sum
  // of squares to the outputs unless the run was aborted. A WeskoResult
  // code.
  int nlsno(int* integerWork, int integerLength, double* realWork, int realLength,
            int* outIterations, double* outResidualSS, double* outParams);
  // nlsno into the engine's own iteration count and final sum of squares;
  // then each fitted value goes into its parameter.
  int RunRegression(int* integerWork, int integerLength, double* realWork, int realLength);
  // The whole-residual route of external-function mode (calcrc's
  // arguments).
  void CallExternalFunction(int* nObsArg, int* nParamsArg, double* x, int* evaluationCode,
                            double* residuals);
  // The per-observation route: the host's model value for the given inputs
  // (or the observation's data row); *observed, when asked, the dependent
  // variable's value. The host function's result.
  int CallObservationFunction(int observation, const double* inputs, double* predicted,
                              double* observed);
  // Calls the completion function with the parameters' values.
  void CallCompletionRoutine(int resultCode);
  // After nlsno: the solver's covariance position when positive, 0 when no
  // covariance was computed, -1 or -2 when it failed, -3 when none was
  // computed for a bounded program with CONSTRAIN statements.
  int CovarianceStatus() const { return covarianceStatus; }
  int LanguageIterations() const { return languageIterations; }
  double FinalResidualSS() const { return finalResidualSS; }

  // Appends a formatted message (at most 599 characters) to the output text.
  void OutputPrintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // A NUL-terminated heap copy of the output text (release with free).
  char* CopyOutputText() const;
  // Writes the message to the settings under "DebugTrace" when the
  // debug-trace switch is on (each message replaces the one before; the
  // program's key must exist, it is not created). The switch is off after
  // construction and reset.
  void DebugTrace(const char* message);
  void SetDebugTrace(bool on) { debugTraceOn = on; }
  // Also hands each trace message to observer while the switch is on.
  void SetTraceObserver(WeskoTraceFunction observer, void* observerData)
  {
    traceObserver = observer;
    traceObserverData = observerData;
  }
  bool DebugTraceOn() const { return debugTraceOn; }
  bool IsAborted() const { return aborted; }
  int ForceConvergenceRequested() const { return forceConvergence; }
  // The run-time error report: prints "Error: ..." and marks the current
  // evaluation as failed, so the residual routine treats it as a bad step.
  void RuntimeError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Restores the modelling language's work variables before an evaluation
  // pass; without a program it only clears the evaluation-error flag.
  void ResetWorkVariables();

  // The residual routine of the solver: evaluationCode holds the evaluation
  // number on entry; 0 on return marks a bad step, -1 an abort.
  void calcrc(int* nObsArg, int* nParamsArg, double* x, int* evaluationCode, double* residuals);
  void calcrcExt(int* nObsArg, int* nParamsArg, double* x, int* evaluationCode,
                 double* residuals);
  // Called once per iteration summary: the current iteration and sum of
  // squares the callback sees.
  void IterationTrace(const int* iv, const double* v);

  // Solver drivers (published reverse-communication layout).
  void SolveFiniteDifference(int nObs, int nParams, double* x, int* iv, int liv, int lv,
                             double* v);
  void SolveFiniteDifferenceBounded(int nObs, int nParams, double* x, const double* bounds,
                                    int* iv, int liv, int lv, double* v);
  void SolverDefaults(int algorithm, int* iv, int liv, int lv, double* v);
  void SolverDefaultReals(int algorithm, int lv, double* v);
  void CheckSolverSettings(int algorithm, const double* d, int* iv, int liv, int lv, int n,
                           double* v);

  // Part of the iteration; public so the step routines can be checked alone.
  void RegressionIteration(double* d, double* dr, int* iv, int liv, int lv, int n, int nd,
                           int* n1, int* n2, int p, double* r, double* rd, double* v,
                           double* x);
  void RegressionIterationBounded(const double* b, double* d, double* dr, int* iv, int liv,
                                  int lv, int n, int nd, int* n1, int* n2, int p, double* r,
                                  double* rd, double* v, double* x);
  void GeneralIteration(double* d, double* g, int* iv, int liv, int lv, int p, int ps,
                        double* v, double* x, double* y);
  void GeneralIterationBounded(const double* b, double* d, double* g, int* iv, int liv, int lv,
                               int p, int ps, double* v, double* x, double* y);
  void AssessStep(int* iv, int liv, int lv, double* v);
  static void UpdateScale(double* d, const double* dr, int* iv, int liv, int lv, int n, int nd,
                          int nn, int n2, int p, double* v);
  static void SecantUpdate(double* a, double cosmin, int p, double size, const double* step,
                           double* u, double* w, const double* wchmtd, double* wscale,
                           const double* y);
  static void MarquardtStep(const double* d, const double* g, int ierr, const int* ipivot,
                            int* ka, int p, const double* qtr, const double* r, double* step,
                            double* v, double* w);
  static void HessianStep(const double* d, const double* dig, double* dihdi, int* ka, double* l,
                          int p, double* step, double* v, double* w);
  static double SmallestSingularValue(int p, const double* l, double* x, double* y);
  static double LargestSingularValue(int p, const double* l, double* x, double* y);
  static void AddRowsToQR(int n, int nn, int p, double* qtr, bool qtrset, double* rmat,
                          double* w, double* y);
  static void ApplyHouseholder(int nn, int n, int p, const double* j, double* r, int ierr);
  static void PermuteQRColumn(int k, int p, bool havqtr, double* qtr, double* r, double* w);
  static void BoundedNewtonStep(const double* b, const double* d, double* dst, int* ipiv,
                                int* ipiv1, int* ipiv2, int* kb, double* l, int lv, int* ns,
                                int p, int* p1, double* step, double* td, double* tg,
                                double* v, double* w, double* x, const double* x0);
  static void HessianStepBounded(const double* b, const double* d, double* dihdi,
                                 const double* g, int* ipiv, int* ipiv1, int* ipiv2, int* ka,
                                 double* l, int lv, int p, int* p0, int pc, double* step,
                                 double* td, double* tg, double* v, double* w, double* x,
                                 const double* x0);
  static void MarquardtStepBounded(const double* b, const double* d, const double* g, int ierr,
                                   int* ipiv, int* ipiv1, int* ipiv2, int* ka, double* lmat,
                                   int lv, int p, int* p0, int pc, double* qtr, double* rmat,
                                   double* step, double* td, double* tg, double* v, double* w,
                                   double* wlm, double* x, const double* x0);
  // One step of the finite-difference Hessian for the covariance: *irt 1
  // asks for F at x, 3 means done (position in integer entry 74, or -2).
  static void FiniteDifferenceHessian(const double* d, const double* g, int* irt, int* iv,
                                      int liv, int lv, int p, double* v, double* x);
  // The same with simple bounds b (nParams pairs lower, upper): every point
  // asked for lies inside the box, fixed parameters get zero rows. A
  // covariance request of 0 or more differences gradients: *irt 2 asks for
  // g at x (g holds the gradient at x on the first call and again on
  // return).
  static void FiniteDifferenceHessianBounded(const double* b, const double* d, double* g,
                                             int* irt, int* iv, int liv, int lv, int p,
                                             double* v, double* x);
  static void FinishCovariance(int* iv, double* l, int lh, int liv, int lv, int n, int p,
                               double* v);
  static void RegressionDiagnostics(const double* dr, int* iv, const double* l, int lh,
                                    int liv, int lv, int nd, int nn, int p, const double* r,
                                    double* rd, double* v);
  void IterationSummary(const double* d, const double* g, int* iv, int liv, int lv, int p,
                        double* v, const double* x);
  // The covariance and regression-diagnostics summaries print nothing; each
  // sets the heading request (integer entry 36) when, with a print unit
  // and its printing switch (entry 14) on, it would have printed.
  static void CovarianceSummary(int* iv, int liv, int lv, int p, double* v);
  static void RegressionDiagnosticsSummary(int* iv, int liv, int lv, int n, const double* rd,
                                           double* v);

  // The x with Phi(x) = p for the standard normal distribution Phi. p <= 0
  // and p >= 1 are reported as a domain error of "ndtri" (MathError) and
  // give -DBL_MAX and DBL_MAX.
  double InverseNormal(double p);
  // Prints "\n<name> " and then "<kind> error\n" with the kind of code:
  // 1 domain, 2 singularity, 3 overflow, 4 underflow, 5 total loss of
  // precision, any other code unknown.
  void MathError(const char* name, int code);

  // CombineWithDirectory (nlsq/language/LibraryHelpers.h) with the
  // reference path given as a string: name as it is when it holds a "/",
  // else the reference path's folder followed by name, into out (size
  // bytes). The end of the text written, or null when it would not fit.
  static char* CombineWithDirectoryString(const char* name, std::string referencePath, char* out,
                                          int size);

  // Statistical helpers of the library's report and built-in functions.
  static double TQuantile(double p, double df);
  double ErrorFunction(double x);
  double NormalDistribution(double x);

  // Special functions that report an invalid argument as a run-time error.
  double BulirschEl2(double x, double kc, double a, double b);
  void gser(double* result, double a, double x, double* lnGammaA);
  void gcf(double* result, double a, double x, double* lnGammaA);
  double gammp(double a, double x);
  double gammq(double a, double x);
  double EllipticK(double alpha);
  double EllipticE(double alpha);
  double EllipticF(double alpha, double phi);
  double EllipticEIncomplete(double alpha, double phi);
  double StudentTCdf(double t, double df);
  double FDistributionTail(double f, double df1, double df2);
  // These two report nothing and need no engine state.
  static double IncompleteGammaIgam(double a, double x);
  static double IncompleteGammaIgamc(double a, double x);

  // Fits the self-test logistic curve and writes its report to path; 0 on
  // success, -1 when the file cannot be written, else the fit's result.
  int WeskoSelfTest(const char* path);

  int GetEvaluationCount() const { return evaluationCount; }
  const WESKOlib::ExpandableString& GetOutputText() const { return outputText; }

private:
  // Reports the math-error text the foundation composed during a call.
  void ReportFoundationError();
  // The result code of a finished run from the solver's return code.
  static int ResultFromSolverCode(int code);
  // The run settings shared by FitParameters and nlsno, after the solver's
  // regression defaults.
  void ApplyRunSettings(int* integerWork, double* realWork, int covarianceRequest) const;
  // calcrc for the attached program.
  void LanguageResiduals(int nObs, int nParams, double* x, int* evaluationCode,
                         double* residuals);

  int parameterCount;                       // nParams of the current run
  int userInt;                              // passed unchanged to the callback
  int observationCount;                     // nObs of the current run
  void* userExtra;                          // passed unchanged to the callback
  const double* bounds;                     // null or nParams (lower, upper) pairs
  bool callbackMode;                        // residuals come from the callback
  int iterationLimit;                       // largest number of solver iterations
  double tolerance;                         // relative function convergence tolerance
  double finalResidualSS;                   // result of the modelling-language route
  int evaluationCount;                      // residual evaluations of the current run
  int currentIteration;                     // iteration last reported by the trace
  double currentSumOfSquares;               // sum of squares last reported by the trace
  void* userData;                           // first argument of every callback
  int covarianceKind;                       // covariance request of the language route
  double* stdErrorOutput;                   // optional standard errors
  double* tValueOutput;                     // optional t values
  double* probabilityOutput;                // optional two-sided probabilities
  double* covarianceOutput;                 // optional covariance matrix
  int covariancePosition;                   // the solver's covariance position of the last run
  WeskoIterationFunction iterationObserver; // told of each iteration summary, or null
  int* iterationCountOutput;                // set by FitParameters
  double* residualSSOutput;                 // set by FitParameters
  bool aborted;                             // set only by the language route
  int forceConvergence;                     // a residual evaluation asked to stop
  WeskoResidualCallback residualCallback;   // the caller's residual function
  void* hookUserData;                       // user data of the language hooks
  WeskoObservationFunction observationHook; // per-observation function
  WeskoWholeResidualFunction residualHook;  // whole-residual function
  WeskoProgressFunction progressHook;       // progress function
  WeskoInitialisationFunction initialisationHook; // initialisation function
  WeskoCompletionFunction completionHook;   // completion function
  WESKOlib::ExpandableString outputText;    // listing and messages of the library
  WESKOlib::ExpandableString secondText;    // created and cleared; nothing writes it
  void* workBuffer;                         // heap block of the modelling language
  double versionNumber;                     // the library's version, 7.0
  bool debugTraceOn;                        // trace messages to the settings
  bool evaluationError;                     // set by RuntimeError for the current pass
  bool stopRequested;                       // the language's stop flag
  WeskoTraceFunction traceObserver;         // told of each trace message, or null
  void* traceObserverData;                  // its first argument
  WeskoLanguageRoute* languageRoute;        // the attached program, or null
  int covarianceStatus;                     // covariance status of the last nlsno run
  int languageIterations;                   // iteration count of the last RunRegression
  std::vector<double> hookValues;           // parameter values handed to a host function
  std::vector<double> hookInputs;           // an observation's inputs handed to the host
};
