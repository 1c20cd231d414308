// What the regression driver of the modelling-language route needs of a
// compiled program: its parameter records, its data, its modes and one
// interpreter pass per observation.
//
// The engine knows the solver and nothing of the language; a program
// attaches itself to its engine through this interface for the duration of
// an analysis (WeskoRegression::AttachLanguage), and the engine's residual
// routine, driver, run-time error report and listing then work on it.
#pragma once

class WeskoLanguageRoute
{
public:
  // Parameter records: count, current value, bounded flag and the bounds a
  // parameter holds (also one without a CONSTRAIN statement).
  virtual int ParameterCount() const = 0;
  virtual double ParameterValue(int j) const = 0;
  virtual void SetParameterValue(int j, double value) = 0;
  virtual bool ParameterBounded(int j) const = 0;
  virtual double ParameterLower(int j) const = 0;
  virtual double ParameterUpper(int j) const = 0;

  // Input-variable count, observation count and the data matrix
  // (observations x input variables, row-major), or null for none.
  virtual int InputCount() const = 0;
  virtual int ObservationCount() const = 0;
  virtual double* DataMatrix() = 0;
  // The dependent variable's current value, 0 without one.
  virtual double DependentValue() const = 0;

  // EXTERNALFUNCTION; a function to minimise instead of data to fit.
  virtual bool ExternalFunctionMode() const = 0;
  virtual bool MinimizationMode() const = 0;
  // Set for each run of a program with CONSTRAIN statements; the driver
  // clears it when the run computed no covariance.
  virtual bool ConstrainFlag() const = 0;
  virtual void ClearConstrainFlag() = 0;
  // The covariance matrix the run fills, ParameterCount() squared.
  virtual double* CovarianceMatrix() = 0;

  // Work variables to their initial values before an evaluation pass.
  virtual void ResetWorkVariables() = 0;
  // One pass of the generated code: 0, or -1 for a bad step.
  virtual int EvaluateObservation(int observation, double* predicted, double* observed) = 0;
  // The pass just run reported a run-time error.
  virtual bool EvaluationError() const = 0;
  // The program's run-time error report (current line, then "Error: ...").
  virtual void ReportRuntimeError(const char* message) = 0;
  // Appends text to the program's listing.
  virtual void PrintListing(const char* text) = 0;

protected:
  ~WeskoLanguageRoute() = default;
};
