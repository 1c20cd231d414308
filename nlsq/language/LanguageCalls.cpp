// Calls of built-in functions while a pass runs: argument evaluation, the
// functions that need the program's own state (RANDOM, PRINTF, RETURN,
// ARRAYSIZE, the data statistics of an input variable) and INTEGRAL with
// its Romberg integration and trapezoid fallback.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "nlsq/language/LanguageFunctions.h"
#include "nlsq/language/WeskoProgram.h"

namespace WESKOlib
{
namespace
{
const int MaxCallValues = 30;
// The number of latest trapezoid estimates in each extrapolation; it also sizes the tableau's
// arrays.
const int RombergPoints = 5;
const int MaxRefinements = 15;

bool IsStringArgument(const WeskoExprNode* node)
{
  return node->type == NodeType::Constant && node->op == TokenType::String;
}

// Neville's tableau at x over the last count (h, estimate) pairs; false
// when two h values are equal or a value is not finite.
bool PolynomialExtrapolate(const double* h, const double* y, int count, double x, double* value,
                           double* errorEstimate)
{
  double c[RombergPoints], d[RombergPoints];
  int nearest = 0;
  double nearestDistance = std::fabs(x - h[0]);
  for (int i = 0; i < count; i++)
  {
    double distance = std::fabs(x - h[i]);
    if (distance < nearestDistance)
    {
      nearest = i;
      nearestDistance = distance;
    }
    // c and d hold the corrections that lead from one column of the tableau to the next; both
    // start as the estimates themselves.
    c[i] = d[i] = y[i];
  }
  // Starts from the estimate whose h lies nearest x; the decrement leaves the index ready for
  // choosing the first correction.
  double result = y[nearest--];
  double correction = 0;
  for (int m = 1; m < count; m++)
  {
    for (int i = 0; i < count - m; i++)
    {
      double ho = h[i] - x, hp = h[i + m] - x;
      double w = c[i + 1] - d[i];
      double denominator = ho - hp;
      if (denominator == 0)
        return false;
      denominator = w / denominator;
      d[i] = hp * denominator;
      c[i] = ho * denominator;
    }
    // Keeps the path through the tableau centred on x where it can. With 5 points and x = 0 beyond
    // the smallest h, nearest is 3 here at first, and the steps take d[3], d[2], d[1] and d[0].
    // The last correction added serves as the error estimate.
    correction = 2 * (nearest + 1) < count - m ? c[nearest + 1] : d[nearest--];
    result += correction;
  }
  *value = result;
  *errorEstimate = correction;
  return std::isfinite(result) && std::isfinite(correction);
}
} // namespace

// Dispatches on the function code. The special forms come first because they need their argument
// nodes unevaluated; the others get their arguments evaluated from left to right into a.
double WeskoProgram::CallFunction(WeskoExprNode* node)
{
  const int code = node->function;
  double a[MaxCallValues] = {0};
  int n = 0;
  // The integrand must be evaluated anew at each point, so this call leaves before the argument
  // loop.
  if (code == FunctionCode::Integral)
  {
    DebugTrace("Function = %d", code);
    return Integral(node);
  }
  if (code >= FunctionCode::VarMean && code <= FunctionCode::VarMax)
  {
    DebugTrace("Function = %d", code);
    // The statistics are read from the variable's symbol; its current value plays no part.
    const WeskoSymbol* input = node->children[0]->symbol;
    switch (code)
    {
    case FunctionCode::VarMean: return input->mean;
    case FunctionCode::VarStdDev: return input->stdDev;
    case FunctionCode::VarMin: return input->lower;
    default: return input->upper;
    }
  }
  // Checked before the loop, which would otherwise write past the end of a.
  if (static_cast<int>(node->children.size()) > MaxCallValues)
  {
    RuntimeError("Too many function argument values specified");
    return 0;
  }
  // A string takes a 0 in its slot, so later values keep their argument positions; functions that
  // want the text read it from the node.
  for (WeskoExprNode* child : node->children)
    a[n++] = IsStringArgument(child) ? 0 : Evaluate(child);
  DebugTrace("Function = %d", code);
  switch (code)
  {
  case FunctionCode::Random: return random.NextDouble();
  case FunctionCode::Printf: return PrintfFunction(node, a, n);
  case FunctionCode::ArraySize: return ArraySize(node);
  case FunctionCode::Return:
    if (n == 0)
    {
      RuntimeError("Function has too few arguments");
      return 0;
    }
    // Ends the pass after this item with the values given; the model
    // function counts as not run.
    passPredicted = a[0];
    passObserved = n > 1 ? a[1] : 0;
    stop = true;
    return 0;
  default:
  {
    std::string error;
    double value = ComputeFunction(code, a, n, &error);
    if (!error.empty())
      RuntimeError("%s", error.c_str());
    return value;
  }
  }
}

// Formats the values after the format string and prints the text. Returns 1, or 0 after a runtime
// error.
double WeskoProgram::PrintfFunction(WeskoExprNode* node, const double* values, int count)
{
  if (count == 0)
  {
    RuntimeError("Function has too few arguments");
    return 0;
  }
  if (!IsStringArgument(node->children[0]))
  {
    RuntimeError("Invalid arguments to function");
    return 0;
  }
  // Conversions without a matching argument print zero, and values after the tenth are dropped.
  double v[10] = {0};
  for (int i = 1; i < count && i <= 10; i++)
    v[i - 1] = values[i];
  char buffer[600];
  // The compiler let through only "%%" and floating conversions, so every
  // conversion takes one of the ten doubles.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  snprintf(buffer, sizeof buffer, node->children[0]->text.c_str(), v[0], v[1], v[2], v[3], v[4],
           v[5], v[6], v[7], v[8], v[9]);
#pragma GCC diagnostic pop
  // Printed through "%s" because the finished text may hold a percent sign, left by "%%", that
  // must not be read as a conversion.
  Printf("%s", buffer);
  return 1;
}

// Looks the array up by its quoted name, so the array itself is never evaluated, and returns the
// size of the dimension asked for, counted from 0.
double WeskoProgram::ArraySize(WeskoExprNode* node)
{
  const char* noName = "First argument to ARRAYSIZE function must be name of an array variable "
                       "enclosed in quotes";
  WeskoExprNode* first = node->children[0];
  WeskoSymbol* symbol = IsStringArgument(first) ? FindSymbol(first->text, 15) : nullptr;
  if (symbol == nullptr)
  {
    RuntimeError("%s", noName);
    return 0;
  }
  if (symbol->dims == 0)
  {
    RuntimeError("First argument to ARRAYSIZE function must be name of an array variable");
    return 0;
  }
  double d = std::trunc(Evaluate(node->children[1]));
  // Written as a negated range test so that NaN is refused too. The fraction is already cut off:
  // 1.9 selects dimension 1.
  if (!(d >= 0 && d < symbol->dims))
  {
    RuntimeError("The dimension index for ARRAYSIZE is not valid");
    return 0;
  }
  return symbol->size[static_cast<int>(d)];
}

// Passes x to the integrand by storing it in the work variable, overwriting what was there;
// Integral keeps the earlier value.
double WeskoProgram::IntegrandValue(WeskoExprNode* integrand, WeskoSymbol* variable, double x)
{
  variable->value = x;
  double value = Evaluate(integrand);
  if (!std::isfinite(value))
    value = Evaluate(integrand);
  return value;
}

// Refines a trapezoid estimate in place. Call it with n = 1 first and then with the same estimate
// and points, since each later step adds only the midpoints of the current intervals. For x
// squared from 0 to 1 the estimates are 0.5, then (0.5 + 0.25) / 2 = 0.375, then 0.34375. A value
// that is not finite is returned at once, with estimate and points unchanged.
double WeskoProgram::TrapezoidStep(WeskoExprNode* integrand, WeskoSymbol* variable, double a,
                                   double b, int n, double* estimate, long* points)
{
  if (n == 1)
  {
    double fa = IntegrandValue(integrand, variable, a);
    if (!std::isfinite(fa))
      return fa;
    double fb = IntegrandValue(integrand, variable, b);
    if (!std::isfinite(fb))
      return fb;
    *estimate = (b - a) / 2 * (fa + fb);
    *points = 1;
    return *estimate;
  }
  double spacing = (b - a) / *points;
  double sum = 0;
  for (long k = 1; k <= *points; k++)
  {
    double f = IntegrandValue(integrand, variable, a + (k - 0.5) * spacing);
    if (!std::isfinite(f))
      return f;
    sum += f;
  }
  *estimate = (*estimate + (b - a) * sum / *points) / 2;
  *points *= 2;
  return *estimate;
}

// Extrapolates the latest trapezoid estimates to a spacing of zero, stopping when the error
// estimate is small relative to the value. False means no convergence, a value that is not finite,
// or badStep set during evaluation.
bool WeskoProgram::RombergIntegral(WeskoExprNode* integrand, WeskoSymbol* variable, double a,
                                   double b, double tolerance, double* result)
{
  double h[MaxRefinements + 2], s[MaxRefinements + 2];
  double estimate = 0;
  long points = 0;
  h[0] = 1;
  for (int j = 1; j <= MaxRefinements; j++)
  {
    s[j - 1] = TrapezoidStep(integrand, variable, a, b, j, &estimate, &points);
    if (!std::isfinite(s[j - 1]) || badStep)
      return false;
    // The first test comes at j = 5, after 17 evaluations of the integrand.
    if (j >= RombergPoints)
    {
      double value, errorEstimate;
      int first = j - RombergPoints;
      if (!PolynomialExtrapolate(&h[first], &s[first], RombergPoints, 0, &value, &errorEstimate))
        return false;
      *result = value;
      if (tolerance * std::fabs(value) > std::fabs(errorEstimate))
        return true;
    }
    // h stands for the square of the spacing, which halves at each step, because the trapezoid
    // error of a smooth integrand runs in even powers of the spacing.
    h[j] = h[j - 1] / 4;
  }
  return false;
}

// Compares successive trapezoid estimates directly, without extrapolation, and accepts the newest
// once the change is small relative to the one before.
bool WeskoProgram::TrapezoidIntegral(WeskoExprNode* integrand, WeskoSymbol* variable, double a,
                                     double b, double tolerance, double* result)
{
  // The huge start value keeps the first estimate of ordinary size from passing the test, as there
  // is nothing yet to compare it with.
  double previous = -1e30, estimate = 0;
  long points = 0;
  for (int j = 1; j <= MaxRefinements; j++)
  {
    double value = TrapezoidStep(integrand, variable, a, b, j, &estimate, &points);
    if (badStep)
      return false;
    if (!std::isfinite(value))
      continue;
    *result = estimate;
    if (tolerance * std::fabs(previous) > std::fabs(estimate - previous))
      return true;
    previous = estimate;
  }
  return false;
}

// Evaluates the limits and the optional tolerance, then tries Romberg integration and, if that
// fails, the plain trapezoid rule.
double WeskoProgram::Integral(WeskoExprNode* node)
{
  integralCalls++;
  integralStage = 0;
  WeskoExprNode* first = node->children[0];
  // The variable is overwritten at each point, so only a work variable will do.
  if (first->type != NodeType::Variable || first->symbol->kind != SymbolKind::Work)
  {
    RuntimeError("First argument to Integral function must be name of work variable");
    return 0;
  }
  double low = Evaluate(node->children[1]);
  // Both early returns come before integralsInProgress is raised, so its increment and decrement
  // stay paired.
  if (badStep)
    return 0;
  double high = Evaluate(node->children[2]);
  if (badStep)
    return 0;
  integralsInProgress++;
  integralStage = 1;
  double tolerance = 0.00001;
  if (node->children.size() > 4)
  {
    tolerance = Evaluate(node->children[4]);
    // Keeps the tolerance between 1e-14 and 0.001: a given 0 becomes 1e-14 and 0.5 becomes 0.001.
    tolerance = std::fmin(std::fmax(tolerance, 1e-14), 0.001);
  }
  double result = 0;
  // Equal limits give 0 without evaluating the integrand.
  if (low != high)
  {
    if (high < low)
      std::swap(low, high);
    WeskoSymbol* variable = first->symbol;
    double saved = variable->value;
    integralStage = 2;
    bool done = RombergIntegral(node->children[3], variable, low, high, tolerance, &result);
    // The fallback starts over with its own estimates, but not after badStep, when another attempt
    // would only go on evaluating a failed step.
    if (!done && !badStep)
    {
      integralStage = 3;
      done = TrapezoidIntegral(node->children[3], variable, low, high, tolerance, &result);
    }
    if (done)
      variable->value = saved;
    else if (!badStep)
      RuntimeError("Unable to compute integral");
    integralStage = 8;
  }
  integralsInProgress--;
  return result;
}
} // namespace WESKOlib
