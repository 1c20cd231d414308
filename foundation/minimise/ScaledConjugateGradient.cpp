// Scaled conjugate gradient with a trust parameter and validation tracking.
#include "foundation/minimise/ScaledConjugateGradient.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/DateTime.h"
#include "foundation/minimise/MinimizerStatus.h"

namespace
{

// Step of the finite difference of gradients, over the direction's length.
const double Sigma0 = 1e-5;
// Bounds of the trust parameter and of the curvature along the direction.
const double LambdaFloor = 1e-15;
const double LambdaCeiling = 1e50;
const double DeltaCeiling = 1e50;

double Dot(int n, const double* a, const double* b)
{
  double sum = 0.0;
  for (int i = 0; i < n; ++i)
    sum += a[i] * b[i];
  return sum;
}

void WriteTableLine(MinimizerStatus* status, bool printTable, int k, double error, double gmax)
{
  if (printTable)
    MinimizerReport(status, "    %7d     %13.6le  %13.6le\n", k, error, gmax);
}

} // namespace

double ScaledEuclideanNorm(int n, const double* v)
{
  if (n <= 0)
    return 0.0;
  if (n == 1)
    return std::fabs(v[0]);
  // The squared norm so far is scale * scale * sum. For 3, 4 the second value rescales sum to 1 +
  // 9/16 = 1.5625 and scale to 4, giving 4 * 1.25 = 5.
  double scale = 0.0, sum = 1.0;
  for (int i = 0; i < n; ++i)
  {
    if (v[i] == 0.0)
      continue;
    const double a = std::fabs(v[i]);
    if (scale < a)
    {
      sum = 1.0 + sum * (scale / a) * (scale / a);
      scale = a;
    }
    else
      sum += (a / scale) * (a / scale);
  }
  return scale * std::sqrt(sum);
}

int UniformToIndex(double u, int count)
{
  if (count < 1)
    return 0;
  // Compared as a double first: count * u may lie beyond any int.
  const double scaled = count * u;
  // Written as a negation so that NaN, which fails every comparison, also lands on index 0.
  if (!(scaled >= 1.0))
    return 0;
  if (scaled >= count)
    return count - 1;
  return static_cast<int>(scaled);
}

// Holds the last accepted point in x, its negated gradient in r and the search direction in p.
// Each iteration estimates the curvature along p, adds the trust term, tries one step and accepts
// or rejects it by the ratio of actual to predicted reduction. That ratio also sets lambda for the
// next iteration.
double ConjugateGradientMinimize(MinimizerStatus* status, int n, double* x, GradientObjective fn,
                                 void* userData, bool finiteDifferences, int maxIterations,
                                 double critlim, double gradientTolerance, double minImprovement,
                                 int maxNoImprovement, double timeLimit, int* iterationsOut,
                                 bool printTable, bool trackValidation,
                                 int maxValidationFailures)
{
  if (iterationsOut)
    *iterationsOut = 0;
  if (MinimizerActivity(status, "Initializing conjugate gradient method"))
    return 0.0;
  const DateTime start = GetLocalDateTime();
  if (printTable)
  {
    MinimizerReport(status, "\n --  Conjugate Gradient --\n\n");
    MinimizerReport(status, "     Iteration      Error      Max. gradient\n");
    MinimizerReport(status, "     ---------  -------------  -------------\n");
  }

  std::vector<double> p(n), r(n), rNew(n), trial(n), s(n), diagonal(n), best;
  double e = fn(userData, n, x, p.data(), nullptr, 0);
  double eBest = e;
  double validationBest = 0.0, errorAtValidationBest = e;
  if (trackValidation)
  {
    // The starting point is the first best, so the copy back at the end has a point even if
    // validation never improves.
    validationBest = fn(userData, n, x, nullptr, nullptr, 1);
    best.assign(x, x + n);
  }
  for (int i = 0; i < n; ++i)
    r[i] = p[i] = -p[i];

  double lambda = 1e-6, lambdaBar = 0.0, delta = 0.0;
  bool success = true;
  int failures = 0, validationFailures = 0, k = 1;
  double eNew = e, gmax = 0.0;
  while (maxIterations >= 1)
  {
    const double pNorm = ScaledEuclideanNorm(n, p.data());
    // Zero and NaN both end the run here, before the divisions by pNorm and pp. This also covers n
    // = 0, ahead of k % n.
    if (!(pNorm > 0.0))
      break;
    const double pp = pNorm * pNorm;

    // Curvature along p, fresh after a successful step.
    if (success)
    {
      // Dividing by the norm makes the displacement Sigma0 long, whatever the length of p.
      const double sigma = Sigma0 / pNorm;
      if (finiteDifferences)
      {
        for (int i = 0; i < n; ++i)
          trial[i] = x[i] + sigma * p[i];
        fn(userData, n, trial.data(), s.data(), nullptr, 0);
        // r is the negated gradient at x, so adding it subtracts the two gradients.
        for (int i = 0; i < n; ++i)
          s[i] = (s[i] + r[i]) / sigma;
      }
      else
      {
        // s only serves as the gradient buffer here; the loop below replaces it with the diagonal
        // times p.
        fn(userData, n, x, s.data(), diagonal.data(), 0);
        for (int i = 0; i < n; ++i)
          s[i] = diagonal[i] * p[i];
      }
      delta = Dot(n, p.data(), s.data());
    }

    // Scale by the trust parameter; make the curvature positive.
    delta = std::min(delta + (lambda - lambdaBar) * pp, DeltaCeiling);
    // The new delta equals the old one plus the rise in lambda times pp. With pp 1, lambda 1 and
    // delta -3, lambda becomes 8 and delta 4, which is -3 + 7.
    if (delta <= 0.0)
    {
      const double lambdaNew = 2.0 * (lambda - delta / pp);
      if (!std::isfinite(lambdaNew))
        break;
      delta = lambda * pp - delta;
      lambda = lambdaNew;
    }

    // Step size and trial point.
    const double mu = Dot(n, p.data(), r.data());
    const double alpha = mu / delta;
    if (!std::isfinite(alpha) || !std::isfinite(lambda))
      break;
    for (int i = 0; i < n; ++i)
      trial[i] = x[i] + alpha * p[i];
    eNew = fn(userData, n, trial.data(), rNew.data(), nullptr, 0);

    // Comparison of actual and predicted reduction; an error that is no
    // number counts as no reduction.
    double comparison = 2.0 * delta * (e - eNew) / (mu * mu);
    // The predicted reduction is mu * mu / (2 * delta). With delta 2 and mu 4 it is 4, so an
    // actual drop of 3 gives 0.75.
    if (std::isnan(comparison))
      comparison = -1.0;
    if (comparison < 0.0)
    {
      ++failures;
      // delta already contains lambda * pp. Recording that lambda makes the retry add only the
      // increase, and the curvature is reused because x and p have not moved.
      lambdaBar = lambda;
      success = false;
    }
    else
    {
      std::copy(trial.begin(), trial.end(), x);
      // Measured from eBest, so small gains add up: with minImprovement 0.1, two drops of 0.06
      // count one failure, then reset the count.
      if (eBest - eNew < minImprovement)
        ++failures;
      else
      {
        failures = 0;
        eBest = eNew;
      }
      for (int i = 0; i < n; ++i)
        rNew[i] = -rNew[i];
      lambdaBar = 0.0;
      success = true;
      // Restarts along the negated gradient when the iteration counter is a multiple of n.
      if (k % n == 0)
        std::copy(rNew.begin(), rNew.end(), p.begin());
      else
      {
        // Needs the previous r, which is therefore replaced only after p has been updated.
        const double beta = (Dot(n, rNew.data(), rNew.data()) - Dot(n, rNew.data(), r.data())) / mu;
        for (int i = 0; i < n; ++i)
          p[i] = beta * p[i] + rNew[i];
      }
      std::copy(rNew.begin(), rNew.end(), r.begin());
      e = eNew;
      if (comparison >= 0.75)
        lambda = std::max(lambda / 4.0, LambdaFloor);
    }
    // Accepted steps with a poor ratio raise lambda too; ratios from 0.25 up to 0.75 leave it
    // alone. pp still belongs to the direction just tried, as delta does.
    if (comparison < 0.25)
      lambda += delta * (1.0 - comparison) / pp;
    lambda = std::min(lambda, LambdaCeiling);

    // After a rejected step r is unchanged, so this is still the gradient at x.
    gmax = 0.0;
    for (int i = 0; i < n; ++i)
      gmax = std::max(gmax, std::fabs(r[i]));

    bool stop = false;
    if (status)
    {
      MinimizerActivity(status, "Conjugate gradient iteration = %d, Max. gradient = %11.4le", k,
                        gmax);
      stop = status->ShowMinimizerError(eNew);
    }
    if (k < 100 || k % 100 == 0)
      WriteTableLine(status, printTable, k, eNew, gmax);
    if (stop)
      break;

    if (trackValidation)
    {
      const double v = fn(userData, n, x, nullptr, nullptr, 1);
      // A tie counts as a failure, and so does a rejected step that yields the same validation
      // error again.
      if (v < validationBest)
      {
        validationBest = v;
        best.assign(x, x + n);
        errorAtValidationBest = e;
        validationFailures = 0;
      }
      else if (++validationFailures > maxValidationFailures)
        break;
    }

    if (eNew <= critlim || gmax == 0.0 || gmax <= gradientTolerance ||
        (maxNoImprovement > 0 && failures > maxNoImprovement) ||
        (timeLimit > 0.0 && GetLocalDateTime() - start > timeLimit))
      break;
    // Only this exit advances k, so the other breaks report the iteration they ended in.
    if (++k > maxIterations)
      break;
  }
  if (k > 100)
    WriteTableLine(status, printTable, k, eNew, gmax);
  if (iterationsOut)
    *iterationsOut = k;
  if (trackValidation)
  {
    // The error returned was stored together with best, so it belongs to the point copied into x.
    std::copy(best.begin(), best.end(), x);
    return errorAtValidationBest;
  }
  return e;
}
