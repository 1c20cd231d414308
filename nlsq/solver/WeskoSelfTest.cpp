// The engine's self-test: a three-parameter logistic growth curve fitted to
// twelve yearly values, written as a short report to a file the caller
// names.
#include "nlsq/solver/WeskoRegression.h"

#include <cmath>
#include <cstdio>

#include "foundation/WholeFileOutput.h"

namespace
{
const int SelfTestPoints = 12;
const double SelfTestYears[SelfTestPoints] = {1981, 1982, 1983, 1984, 1985, 1986,
                                              1987, 1988, 1989, 1990, 1991, 1992};
const double SelfTestValues[SelfTestPoints] = {188,   500,   1500,  3000,  7000,  12000,
                                               21000, 31500, 34000, 42000, 45500, 46106};

// residual i = p0 / (1 + exp(p1 + p2 (year i - 1980))) - value i
int LogisticTestResiduals(void*, int, int, int, int nObs, void*, double* params,
                          double* residuals)
{
  // nObs must not exceed SelfTestPoints, because it indexes both tables. With the starting
  // parameters the year 1981 gives exp(5.0 - 0.8) = 66.7, so 50000 / 67.7 = 739, less 188, is a
  // residual of about 551.
  for (int i = 0; i < nObs; i++)
    residuals[i] = params[0] / (1.0 + std::exp(params[1] + params[2] * (SelfTestYears[i] - 1980.0))) -
                   SelfTestValues[i];
  return 0;
}
} // namespace

int WeskoRegression::WeskoSelfTest(const char* path)
{
  double params[3] = {50000.0, 5.0, -0.8};
  double stdErr[3] = {0, 0, 0}, tValues[3] = {0, 0, 0}, probabilities[3] = {0, 0, 0};
  double covariance[9] = {0};
  // The engine is handed pointers to local arrays here, so they may stay attached only while this
  // function runs.
  SetStdErrorOutput(stdErr);
  SetTValueOutput(tValues);
  SetProbabilityOutput(probabilities);
  SetCovarianceOutput(covariance);
  int iterations = 0;
  double residualSS = 0.0;
  int result = FitParameters(nullptr, 2, 3, SelfTestPoints, params, nullptr, &iterations,
                             &residualSS, LogisticTestResiduals, nullptr);
  // Detached before the first return below; otherwise the object would keep pointers into a stack
  // frame that is gone.
  SetStdErrorOutput(nullptr);
  SetTValueOutput(nullptr);
  SetProbabilityOutput(nullptr);
  SetCovarianceOutput(nullptr);
  if (path == nullptr)
    return -1;
  WholeFileOutput output;
  FILE* file = output.Open(path) ? output.Stream() : nullptr;
  if (file == nullptr)
    return -1;
  bool ok = std::fprintf(file, "Iterations = %d\n", iterations) > 0 &&
            std::fprintf(file, "Final residual SS = %lf\n\n", residualSS) > 0;
  for (int i = 0; i < 3 && ok; i++)
    ok = std::fprintf(file, "Param[%d] = %lf,  StdErr = %lf,  T = %lf,  Prob = %lf\n", i,
                      params[i], stdErr[i], tValues[i], probabilities[i]) > 0;
  ok = ok && std::fprintf(file, "\nCovariance matrix\n") > 0;
  for (int i = 0; i < 3 && ok; i++)
  {
    // The matrix is stored row by row: row 1, column 2 is covariance[5].
    for (int j = 0; j < 3 && ok; j++)
      ok = std::fprintf(file, "%20.6lf", covariance[i * 3 + j]) > 0;
    ok = ok && std::fprintf(file, "\n") > 0;
  }
  if (!ok)
    output.Abandon();
  // Commit stands on the left so that it runs even after a failed write; the && then keeps that
  // failure in the result.
  ok = output.Commit() && ok;
  if (!ok)
    return -1;
  // A positive result of the fit counts as success and becomes 0; zero and negative codes pass
  // through unchanged.
  return result > 0 ? 0 : result;
}
