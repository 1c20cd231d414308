// "Traditional conjugate gradient": Polak-Ribiere directions over the
// weights, each step a line minimisation by bracketing and Brent's method,
// random-direction restarts when progress stalls, and early stopping on
// hold-out rows.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/MersenneRandom.h"
#include "platform/MessagePump.h"
#include "models/neural/common/NetworkModel.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

namespace
{

// The golden ratio, by which the bracket grows when no parabola step is usable.
const double Golden = 1.618034;
// Bracketing gives up after this many expansions.
const int MaxExpansions = 50;

// The steady clock is unaffected by changes to the system time, so the time limit holds.
double Seconds(std::chrono::steady_clock::time_point start)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The largest absolute component (at least 1e-30) divides the vector.
void NormalizeByLargest(double* v, int n)
{
  // The floor avoids a division by zero for an all-zero vector. A vector (2, -4, 1) becomes (0.5,
  // -1, 0.25), so a line step of 2.5 moves no weight by more than 2.5.
  double largest = 1e-30;
  for (int i = 0; i < n; i++)
    if (fabs(v[i]) > largest)
      largest = fabs(v[i]);
  for (int i = 0; i < n; i++)
    v[i] /= largest;
}

} // namespace

// Here g is the previous descent direction and xi the new one; both are minus gradients, so the
// signs cancel. With g = (1, 0) and xi = (0.5, 1) the factor is 0.75. A zero previous gradient
// gives 0, which means plain descent.
double NetworkModel::PolakRibiereFactor(const double* g, const double* xi, int count)
{
  double num = 0, den = 0;
  for (int i = 0; i < count; i++)
  {
    num += xi[i] * (xi[i] - g[i]);
    den += g[i] * g[i];
  }
  return den == 0 ? 0 : num / den;
}

// The assignments depend on their order: g takes the raw descent direction before xi is
// overwritten by the conjugate one. Continuing with h = (1, 0) and gamma 0.75, the new direction
// is (1.25, 1).
void NetworkModel::UpdateConjugateDirection(double gamma, double* g, double* h, double* xi,
                                            int count)
{
  for (int i = 0; i < count; i++)
  {
    g[i] = xi[i];
    h[i] = xi[i] + gamma * h[i];
    xi[i] = h[i];
  }
}

void NetworkModel::CopyVector(const double* from, double* to, int count)
{
  if (count > 0)
    memcpy(to, from, sizeof(double) * count);
}

void NetworkModel::ScaleVector(double* v, double factor, int count)
{
  for (int i = 0; i < count; i++)
    v[i] *= factor;
}

void NetworkModel::NegateVector(double* v, int count)
{
  for (int i = 0; i < count; i++)
    v[i] = -v[i];
}

// Expects f0 to be the error at the current weights. On return the weights stand at the point
// found and direction holds the step taken to reach it, before any constraint. A stop requested
// through the owner is signalled by returning the error negated.
double NetworkModel::LineMinimize(int n, const int* rows, double f0, int brentIterations,
                                  double tiny, double tol, double* origin, double* direction,
                                  ProjectClass* owner, WeightObjective* objective)
{
  const int count = weightCount;
  if (owner)
    owner->SetActivityText("Using Brent's method for line minimization");
  CopyVector(weights, origin, count);
  // E(s): the error at origin + s direction, left in the weights.
  auto E = [&](double s) {
    // Each trial is built from origin, so rounding does not build up from one trial to the next.
    for (int i = 0; i < count; i++)
      weights[i] = origin[i] + s * direction[i];
    if (objective)
    {
      objective->Constrain(weights, count);
      return objective->Error(weights);
    }
    return TrainingError(n, rows, weights);
  };
  // The point reached, kept in range.
  auto place = [&](double s) {
    for (int i = 0; i < count; i++)
      weights[i] = origin[i] + s * direction[i];
    if (objective)
      objective->Constrain(weights, count);
  };
  auto finite = [](double v) { return std::isfinite(v); };
  double a, b, fa, fb;
  const double f25 = E(2.5);
  // If the first trial is worse or not finite, the direction is reversed. The point just tried
  // then lies at -2.5 and the search goes on the other way from 0.
  if (f0 < f25 || !finite(f25))
  {
    NegateVector(direction, count);
    a = -2.5;
    fa = f25;
    b = 0;
    fb = f0;
  }
  else
  {
    a = 0;
    fa = f0;
    b = 2.5;
    fb = f25;
  }
  // The third point is 6.545 when b is 2.5, or 4.045 after a reversal.
  double c = b + Golden * 2.5;
  double fc = E(c);
  int expansions = 0;
  bool stopped = false;
  // While the error at c is below that at b, the minimum is not yet enclosed and the three points
  // move outward.
  while (fb > fc && finite(fc) && expansions < MaxExpansions)
  {
    expansions++;
    // Fits a parabola through the three points. With a, b, c = 0, 1, 3 and errors 6.25, 2.25,
    // 0.25, r is 2, q is 8, D is 12 and u = 1 + 18/12 = 2.5, the minimum of (s - 2.5) squared.
    const double r = (b - a) * (fb - fc);
    const double q = (b - c) * (fb - fa);
    double D = 2 * (q - r);
    // Nearly collinear points make D vanish; it is held at tiny with its sign kept.
    if (fabs(D) < tiny)
      D = D < 0 ? -tiny : tiny;
    double u = b + ((b - a) * r - (b - c) * q) / D;
    const double ulim = b + 200 * (c - b);
    double fu;
    bool done = false;
    // A trial between b and c can close the bracket at once: lower than c gives b, u, c, and
    // higher than b gives a, b, u. Otherwise the parabola did not help and the step goes past c.
    if ((b - u) * (u - c) > 0)
    {
      fu = E(u);
      if (fu < fc)
      {
        a = b;
        fa = fb;
        b = u;
        fb = fu;
        done = true;
      }
      else if (fu > fb)
      {
        c = u;
        fc = fu;
        done = true;
      }
      else
      {
        u = c + Golden * (c - b);
        fu = E(u);
      }
    }
    else if ((c - u) * (u - ulim) > 0 || (u - ulim) * (ulim - c) >= 0)
    {
      // Beyond c: at most as far as ulim, and on by the golden ratio
      // while the error still falls.
      if ((c - u) * (u - ulim) <= 0)
        u = ulim;
      fu = E(u);
      if (fu < fc)
      {
        b = c;
        c = u;
        u = c + Golden * (c - b);
        fb = fc;
        fc = fu;
        fu = E(u);
      }
    }
    else
    {
      u = c + Golden * (c - b);
      fu = E(u);
    }
    if (done)
      break;
    // Drops the oldest point and moves the window one place outward.
    a = b;
    b = c;
    c = u;
    fa = fb;
    fb = fc;
    fc = fu;
    if (owner)
    {
      owner->SetStatusError(fb);
      owner->SetActivityText("Brent's method bounding minimum: Iteration = %d", expansions);
    }
    else
      PumpUiMessages();
  }
  // b is the best point seen; a non-finite bracket end is not a point to
  // keep.
  if (!finite(fb))
  {
    b = 0;
    fb = f0;
  }
  place(b);
  if (owner && owner->CheckStop())
  {
    ScaleVector(direction, b, count);
    return -fb;
  }
  // Brent's method inside [a, c].
  double x = b, w = b, v = b, fx = fb, fw = fb, fv = fb;
  // Brent's loop needs ordered ends, whichever of a and c is larger.
  double low = a < c ? a : c, high = a < c ? c : a;
  if (!finite(fa) || !finite(fc))
  {
    // Keep the interval to the finite side around b.
    low = b - 2.5 < low ? low : b - 2.5;
    high = b + 2.5 > high ? high : b + 2.5;
  }
  // d is the last step and e the one before it; zero in e makes the first pass a golden-section
  // step.
  double e = 0, d = 0;
  for (int it = 0; it < brentIterations; it++)
  {
    const double xm = 0.5 * (low + high);
    // The small constant keeps the tolerance above zero when x is 0.
    const double tol1 = tol * (fabs(x) + 1e-13);
    const double tol2 = 2 * tol1;
    // True once both ends of the interval lie within tol2 of x.
    if (fabs(x - xm) <= tol2 - 0.5 * (high - low))
      break;
    bool golden = true;
    if (fabs(e) > tol1)
    {
      const double r = (x - w) * (fx - fv);
      const double q = (x - v) * (fx - fw);
      const double p = (x - v) * q - (x - w) * r;
      const double step = r == q ? 1e30 : p / (2 * (r - q));
      // A parabolic step is accepted if it stays inside the interval and is shorter than half the
      // step before last, which forces the steps to shrink; otherwise golden section takes over.
      if (fabs(0.5 * e) > fabs(step) && x + step > low && x + step < high)
      {
        e = d;
        d = step;
        const double u = x + d;
        if (u - low < tol2 || high - u < tol2)
          d = x < xm ? tol1 : -tol1;
        golden = false;
      }
    }
    if (golden)
    {
      // Steps into the larger side: with the interval 0 to 5 and x = 2.5, e is -2.5 and the trial
      // is at 1.545.
      e = x >= xm ? low - x : high - x;
      d = 0.381966 * e;
    }
    // A trial is at least tol1 away from x, since closer points would differ by little more than
    // rounding.
    const double u = fabs(d) >= tol1 ? x + d : x + (d >= 0 ? tol1 : -tol1);
    double fu = E(u);
    // Counting as infinitely bad makes the point an end of the interval, so the search shrinks
    // away from it.
    if (!finite(fu))
      fu = HUGE_VAL;
    // x holds the lowest error so far, w the second lowest and v the previous w; on improvement
    // the old x becomes an end of the interval.
    if (fu <= fx)
    {
      if (u >= x)
        low = x;
      else
        high = x;
      v = w;
      w = x;
      x = u;
      fv = fw;
      fw = fx;
      fx = fu;
    }
    else
    {
      if (u < x)
        low = u;
      else
        high = u;
      if (fu <= fw || w == x)
      {
        v = w;
        w = u;
        fv = fw;
        fw = fu;
      }
      else if (fu <= fv || v == x || v == w)
      {
        v = u;
        fv = fu;
      }
    }
    if (owner)
    {
      owner->SetStatusError(fx);
      owner->SetActivityText("Brent's method: Iteration = %d", it);
      if (owner->CheckStop())
      {
        stopped = true;
        break;
      }
    }
    else
      PumpUiMessages();
  }
  // The last trial may have been a rejected one, so the weights are set again from the best point.
  place(x);
  ScaleVector(direction, x, count);
  return stopped ? -fx : fx;
}

// Trains w in place and returns an error, or -1e30 when the work vectors cannot be allocated. The
// count must equal weightCount, because LineMinimize runs over weightCount entries of the vectors
// sized here.
double NetworkModel::TrainConjugateGradient(ProjectClass* owner, int n, const int* rows, int count,
                                            double* w, int maxIterations, double tolerance,
                                            double errorGoal, double minImprovement,
                                            int maxNoImprovement, double maxSeconds, bool report,
                                            bool earlyStopping, int holdoutCount,
                                            const int* holdoutRows, int patience,
                                            WeightObjective* objective)
{
  MersenneRandom random(43);
  // A fixed seed makes the random restarts repeat from run to run.
  random.Seed(11731);
  const auto start = std::chrono::steady_clock::now();
  if (report && owner)
  {
    ReportPrintf(owner, "\n --  Conjugate Gradient --\n\n");
    ReportPrintf(owner, "     Iteration     Error\n");
    ReportPrintf(owner, "     ---------  -----------\n");
  }
  std::vector<double> xi, g, h, origin, best;
  try
  {
    xi.resize(count);
    g.resize(count);
    h.resize(count);
    origin.resize(count);
    if (earlyStopping)
      best.resize(count);
  }
  catch (...)
  {
    return -1e30;
  }
  double* saved = weights;
  // LineMinimize works on the member weights, so they refer to w for the whole run; the exits
  // after this point put the saved pointer back.
  weights = w;
  std::vector<double> outDeltas(outputCount + 1), h2Deltas(hidden2Count + 2);
  // The error at w and the descent direction (minus the gradient) into xi.
  auto descent = [&]() {
    if (objective)
      return objective->Descent(w, xi.data());
    return NnGradient(this, n, rows, count, w, h2Deltas.data(), outDeltas.data(), xi.data(),
                      nullptr);
  };
  double f = descent();
  if (!std::isfinite(f))
  {
    if (owner)
      ReportPrintf(owner, "\nError: The network error is not a finite number.\n");
    weights = saved;
    return f;
  }
  double bestHold = 0;
  if (earlyStopping)
  {
    bestHold = NnGradient(this, holdoutCount, holdoutRows, count, w, nullptr, nullptr, nullptr,
                          nullptr);
    best.assign(w, w + count);
  }
  // With no earlier direction, the first step is steepest descent.
  g = xi;
  h = xi;
  int smallSteps = 0, noImprovement = 0, misses = 0;
  bool lineStopped = false;
  for (int it = 0;; it++)
  {
    if (maxIterations > 0 && it >= maxIterations)
      break;
    if (f <= errorGoal || f <= tolerance)
      break;
    // Scales xi alone; g and h keep their sizes for the next conjugate factor.
    NormalizeByLargest(xi.data(), count);
    double fPrev = f;
    // The null owner means that the line search does not poll for a stop; that is done once per
    // iteration below.
    f = LineMinimize(n, rows, fPrev, 30, 1e-13, 0.001, origin.data(), xi.data(), nullptr,
                     objective);
    if (f < 0)
    {
      lineStopped = true;
      break;
    }
    // A relative test for stalling: with tolerance 1e-4, a fall from 1 to 0.99995 gives about 2e-4
    // against 1e-4 and counts as stalled, while a fall to 0.9 does not.
    if (tolerance * (f + fPrev + 1e-13) >= 2 * (fPrev - f))
    {
      const double fStart = f;
      for (int t = 0; t < 5 && !lineStopped; t++)
      {
        for (int i = 0; i < count; i++)
          xi[i] = random.NextDouble() - 0.5;
        f = LineMinimize(n, rows, f, 30, 1e-13, 0.001, origin.data(), xi.data(), nullptr,
                         objective);
        lineStopped = f < 0;
      }
      if (lineStopped)
        break;
      // After the random moves the gradient is taken afresh, and a finer line search decides
      // whether training can go on.
      f = descent();
      NormalizeByLargest(xi.data(), count);
      f = LineMinimize(n, rows, f, 40, 1e-13, 1e-6, origin.data(), xi.data(), nullptr,
                       objective);
      if (f < 0)
      {
        lineStopped = true;
        break;
      }
      if (tolerance * (f + fStart + 1e-13) >= 2 * (fStart - f))
        break;
      g = xi;
      h = xi;
      // Measures the improvement below over the whole restart instead of its last line search.
      fPrev = fStart;
    }
    const double relative = fPrev > 0 ? (fPrev - f) / fPrev : 0;
    const double fLine = f;
    f = descent();
    double gamma = PolakRibiereFactor(g.data(), xi.data(), count);
    // A negative or NaN factor falls back to steepest descent, and the cap of 5 limits how much of
    // the old direction is carried on.
    gamma = gamma < 0 || gamma != gamma ? 0 : (gamma > 5 ? 5 : gamma);
    if (relative < minImprovement)
    {
      noImprovement++;
      smallSteps++;
      if (smallSteps > 1 && gamma > 1)
        gamma = 1;
      // The sixth small step in a row drops the old direction and starts the count again.
      if (smallSteps > 5)
      {
        smallSteps = 0;
        gamma = 0;
      }
    }
    else
      noImprovement = smallSteps = 0;
    UpdateConjugateDirection(gamma, g.data(), h.data(), xi.data(), count);
    if (owner)
    {
      owner->SetStatusError(fLine);
      if (owner->SetActivityText("Iteration = %d, Steps without improvement = %d", it,
                                 noImprovement) ||
          owner->CheckStop())
        break;
    }
    else if (Stopped())
      break;
    if (report && owner)
      ReportPrintf(owner, "    %7d     %11.4le\n", it + 1, f);
    if (earlyStopping)
    {
      const double hold = NnGradient(this, holdoutCount, holdoutRows, count, w, nullptr, nullptr,
                                     nullptr, nullptr);
      // Written as a negation so that a NaN hold-out error counts as a miss. With patience 3, the
      // fourth miss in a row ends training.
      if (!(hold < bestHold))
      {
        if (++misses > patience)
          break;
      }
      else
      {
        bestHold = hold;
        best.assign(w, w + count);
        misses = 0;
      }
    }
    if (maxNoImprovement > 0 && noImprovement >= maxNoImprovement)
      break;
    if (maxSeconds > 0 && Seconds(start) > maxSeconds)
      break;
  }
  // Puts back the weights with the lowest hold-out error; f still refers to the last iteration.
  if (earlyStopping && !lineStopped)
    memcpy(w, best.data(), sizeof(double) * count);
  weights = saved;
  return f;
}
