/*
 * Fits nine kinds of curve of one predictor to the rows of a tree group and evaluates or prints
 * the result. BuildFunctionFitContext collects the rows and their extremes, the start value
 * functions turn those into first parameters, and FitFunction sends the context to FitPolynomial
 * or to the nonlinear engine. The result is a SplitRecord holding a FunctionTreeFit, whose
 * residuals ComputeFunctionResiduals then stores by data row. A fitting table and an evaluator
 * table are joined by function id, so an id must mean the same curve in both. The caller must set
 * the context's Function before it calls FitFunction.
 */
#include "models/trees/functiontree/FunctionTreeFit.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "foundation/MatrixHelpers.h"
#include "platform/MessagePump.h"
#include "foundation/NumberFormat.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/NodeStatistics.h"
#include "models/trees/core/TreeClass.h"
#include <newmat/newmat.h>
#include "nlsq/solver/WeskoRegression.h"
#include "project/ProjectClass.h"
#include "project/TimeSeries.h"
#include "project/VarClass.h"

namespace
{

// sqrt(2 pi) as the Gaussian functions write it.
const double RootTwoPi = 2.506628275;
// Iterations the nonlinear least-squares engine may take.
const int NonlinearIterationLimit = 200;

// The power is carried along instead of calling pow. With p = 1, 2, 3 and x = 2 the terms are 1 +
// 4 + 12 = 17.
double Polynomial(double x, int count, const double* p)
{
  double value = 0, power = 1;
  for (int k = 0; k < count; k++, power *= x)
    value += p[k] * power;
  return value;
}

// At x = p3 the value is p0 + p1/2. With a negative p2 the curve runs from p0 towards p0 + p1 as x
// grows.
double Logistic(double x, int, const double* p)
{
  return p[0] + p[1] / (1 + exp(p[2] * (x - p[3])));
}

// p2 is the centre and p3 the width; p1 is the signed area, so the height above p0 at the centre
// is p1 / (p3 * RootTwoPi).
double Gaussian(double x, int, const double* p)
{
  return p[0] + p[1] / (p[3] * RootTwoPi) * exp(-(x - p[2]) * (x - p[2]) / (2 * p[3] * p[3]));
}

// Natural logarithm, defined for x above 0; LogStart refuses groups that reach lower.
double Logarithm(double x, int, const double* p) { return p[0] + p[1] * log(x); }
double Exponential(double x, int, const double* p) { return p[0] + p[1] * exp(p[2] * x); }
// The curve tends to p0 for large x and has its pole at x = -p2.
double Asymptotic(double x, int, const double* p) { return p[0] + p[1] / (p[2] + x); }

// The slope runs through the rows at the two ends of x; SummariseFunctionFitContext has made sure
// that XMax exceeds XMin. For this and the other polynomials FitPolynomial overwrites the values,
// so what counts is the returned parameter count.
int LinearStart(const FunctionFitContext& c, double* p)
{
  p[0] = c.YMin;
  p[1] = (c.YAtXMax - c.YAtXMin) / (c.XMax - c.XMin);
  return 2;
}

int OnesStart(double* p, int count)
{
  for (int k = 0; k < count; k++)
    p[k] = 1.0;
  return count;
}

int QuadraticStart(const FunctionFitContext&, double* p) { return OnesStart(p, 3); }
int CubicStart(const FunctionFitContext&, double* p) { return OnesStart(p, 4); }

// Starts at the level found at low x and spans the range of y. For y from 2 to 10 a rising group
// starts with p0 = 2 and p1 = 8, a falling one with p0 = 10 and p1 = -8.
int LogisticStart(const FunctionFitContext& c, double* p)
{
  if (c.YAtXMin < c.YAtXMax)
  {
    p[0] = c.YMin;
    p[1] = c.YMax - c.YMin;
  }
  else
  {
    p[0] = c.YMax;
    p[1] = c.YMin - c.YMax;
  }
  // Negative, so that the curve moves from p0 to p0 + p1 with growing x, as both branches above
  // assume.
  p[2] = -0.7;
  p[3] = c.XMin;
  return 4;
}

// The factor 2.5 nearly cancels RootTwoPi, so the starting height is about the range of y. With x
// from 0 to 16 and a y range of 10, the spread is 4, p1 is 100 and the height is 100 / (4 *
// 2.5066), about 9.97. A dip differs in its sign and in starting from YMax.
int GaussianStart(const FunctionFitContext& c, double* p, bool peak)
{
  double spread = sqrt(c.XMax - c.XMin);
  p[0] = peak ? c.YMin : c.YMax;
  p[1] = (peak ? 2.5 : -2.5) * spread * (c.YMax - c.YMin);
  p[2] = c.XMean;
  p[3] = spread;
  return 4;
}

int PeakStart(const FunctionFitContext& c, double* p) { return GaussianStart(c, p, true); }
int DipStart(const FunctionFitContext& c, double* p) { return GaussianStart(c, p, false); }

int LogStart(const FunctionFitContext& c, double* p)
{
  // The logarithm needs positive x. The count of 0 makes FitFunction give up on this function.
  if (c.XMin < 1e-10)
    return 0;
  p[0] = c.YMin + c.YMean / 10;
  p[1] = 1.0;
  return 2;
}

int ExponentialStart(const FunctionFitContext& c, double* p)
{
  p[0] = c.YMin + c.YMean / 10;
  p[1] = 1.0;
  // Keeps the exponent at XMax to 20 at most, so the first evaluation stays far from overflow:
  // XMax = 100 gives p2 = 0.2.
  p[2] = c.XMax < 20 ? 1.0 : 20 / c.XMax;
  // For a falling group p2 is chosen so that the exponential term shrinks to a tenth of YMin at
  // XMax. With YMin 5, YMax 25, YMean 10 and XMax 10, p0 is 6, p1 is 19 and p2 is log(0.5 / 19) /
  // 10, about -0.364. The floors of 1e-10 keep the argument of the logarithm positive.
  if (c.YAtXMax < c.YAtXMin)
  {
    p[1] = c.YMax - p[0];
    if (p[1] < 1e-10)
      p[1] = 1e-10;
    p[2] = log((c.YMin > 1e-10 ? c.YMin : 1e-10) * 0.1 / p[1]) / c.XMax;
  }
  return 3;
}

// p0 starts at the level the curve approaches for large x: YMax with a negative p1 for a rising
// group, YMin with a positive p1 for a falling one.
int AsymptoticStart(const FunctionFitContext& c, double* p)
{
  if (c.YAtXMax > c.YAtXMin)
  {
    p[0] = c.YMax;
    p[1] = -(c.YMax - c.YMin);
  }
  else
  {
    p[0] = c.YMin;
    p[1] = c.YMax - c.YMin;
  }
  p[2] = 0.9 * c.XMin;
  // With XMin = 0 a start of 0 would divide by zero at that very row, and the residual callback
  // would reject the first evaluation.
  if (p[2] == 0)
    p[2] = -1;
  return 3;
}

// The complexity multiplies the sum of squares when candidates are compared, so a smaller one is
// an advantage. A linear fit with sum 100 counts as 95, and a quadratic has to get down to about
// 79 to match it. The two Gaussian rows are the same curve, started once as a peak and once as a
// dip.
const FunctionTreeFunction Functions[FunctionTreeFunctionCount] = {
    {"Linear", 100, false, 0.95, LinearStart},
    {"Quadratic", 102, false, 1.2, QuadraticStart},
    {"Cubic", 103, false, 1.3, CubicStart},
    {"Logistic", 101, true, 1.2, LogisticStart},
    {"Gaussian", 104, true, 1.2, PeakStart},
    {"Gaussian", 105, true, 1.2, DipStart},
    {"Log", 106, true, 1.2, LogStart},
    {"Exponential", 107, true, 1.2, ExponentialStart},
    {"Asymptotic", 108, true, 1.2, AsymptoticStart},
};

// Looked up by id, not by position. A function added to one table needs a row with the same id in
// the other, and a case in FunctionTreeParameterCount and FormatFunctionFit.
const FunctionTreeEvaluator Evaluators[FunctionTreeFunctionCount] = {
    {"Linear", 100, Polynomial},    {"Quadratic", 102, Polynomial}, {"Cubic", 103, Polynomial},
    {"Logistic", 101, Logistic},    {"Gaussian", 104, Gaussian},    {"Gaussian", 105, Gaussian},
    {"Log", 106, Logarithm},        {"Exponential", 107, Exponential},
    {"Asymptotic", 108, Asymptotic},
};

// The residuals w (y - f(x)) of the context's rows for the engine.
int FunctionResidualCallback(void* userData, int, int, int nParams, int nObs, void*,
                             double* params, double* residuals)
{
  // FitFunction passes the context as the user data, with Function already set to a table row, so
  // the lookup by id finds its evaluator.
  const FunctionFitContext& c = *static_cast<const FunctionFitContext*>(userData);
  const FunctionTreeEvaluator* evaluator = FindFunctionTreeEvaluator(c.Function->Id);
  for (int i = 0; i < nObs; i++)
  {
    double r = c.W[i] * (c.Y[i] - evaluator->Evaluate(c.X[i], nParams, params));
    // An overflow or an invalid logarithm ends the evaluation with -1, so no infinite or NaN
    // residual is stored.
    if (!std::isfinite(r))
      return -1;
    residuals[i] = r;
  }
  // A fit can take many evaluations, so the user interface gets its messages during each one.
  PumpUiMessages();
  return 0;
}

// Ordinary least squares of the polynomial without weights, through the
// singular value decomposition; false on a matrix-library error.
bool FitPolynomial(const FunctionFitContext& c, int count, double* p, double* ss)
{
  const int n = static_cast<int>(c.X.size());
  // Function trees of cross-validation folds grow on worker threads
  // (foundation/MatrixHelpers.h).
  NewmatSection section;
  try
  {
    // Column k + 1 holds x to the power k, since newmat counts from 1: x = 3 with three parameters
    // gives the row 1, 3, 9.
    NEWMAT::Matrix X(n, count);
    NEWMAT::ColumnVector y(n);
    for (int i = 0; i < n; i++)
    {
      double power = 1;
      for (int k = 0; k < count; k++, power *= c.X[i])
        X(i + 1, k + 1) = power;
      y(i + 1) = c.Y[i];
    }
    NEWMAT::DiagonalMatrix D;
    NEWMAT::Matrix U, V;
    ComputeSvd(X, D, U, V, true, true);
    NEWMAT::ColumnVector Uty = U.t() * y;
    for (int k = 1; k <= count; k++)
    {
      // A singular value that is tiny beside the first means that the columns depend on each
      // other, for example a cubic over three distinct x values. The negated comparison also
      // refuses NaN.
      if (!(fabs(D(k)) > 1e-12 * fabs(D(1))))
        return false;
      Uty(k) /= D(k);
    }
    NEWMAT::ColumnVector b = V * Uty;
    for (int k = 0; k < count; k++)
      p[k] = b(k + 1);
    // The projection of y onto the columns of U gives the fitted values without the coefficients.
    // U.t() * y is formed again because Uty has been divided in place.
    NEWMAT::ColumnVector fitted = U * (U.t() * y);
    double sum = 0;
    for (int i = 1; i <= n; i++)
      sum += (y(i) - fitted(i)) * (y(i) - fitted(i));
    *ss = sum;
    return std::isfinite(sum);
  }
  catch (...)
  {
    return false;
  }
}

// A number as formulas print it: 8 significant digits, trailing zeros cut.
std::string Number(double x)
{
  char text[NUMBER_TEXT_SIZE];
  FormatNumber(x, text, 8, 13, true);
  return text;
}

} // namespace

const FunctionTreeFunction* GetFunctionTreeFunction(int index)
{
  return index >= 0 && index < FunctionTreeFunctionCount ? &Functions[index] : nullptr;
}

const FunctionTreeEvaluator* GetFunctionTreeEvaluator(int index)
{
  return index >= 0 && index < FunctionTreeFunctionCount ? &Evaluators[index] : nullptr;
}

const FunctionTreeEvaluator* FindFunctionTreeEvaluator(int id)
{
  for (const FunctionTreeEvaluator& e : Evaluators)
    if (e.Id == id)
      return &e;
  return nullptr;
}

const FunctionTreeFunction* FindFunctionTreeFunction(int id)
{
  for (const FunctionTreeFunction& f : Functions)
    if (f.Id == id)
      return &f;
  return nullptr;
}

// Must agree with the counts that the start value functions return for the same ids, except that
// LogStart can also refuse with 0.
int FunctionTreeParameterCount(int id)
{
  switch (id)
  {
  case 100: case 106: return 2;
  case 102: case 107: case 108: return 3;
  case 101: case 103: case 104: case 105: return 4;
  default: return 0;
  }
}

// At least one parameter is allocated, so a count of 0 is not mistaken for failed memory by
// Valid().
FunctionTreeFit::FunctionTreeFit(ProjectClass* project, int id, int count, VarClass* predictor)
    : Project(project), Id(id), Fitting(FindFunctionTreeFunction(id)),
      Evaluator(FindFunctionTreeEvaluator(id)), ParameterCount(count),
      Parameters(static_cast<double*>(calloc(count > 0 ? count : 1, sizeof(double)))),
      Predictor(predictor)
{
}

FunctionTreeFit::~FunctionTreeFit()
{
  free(Parameters);
}

// Leaves *value untouched when it returns false, so the caller must test the result first.
bool FunctionTreeFit::Evaluate(int row, double* value)
{
  if (!Predictor || !Valid())
    return false;
  double x = Project->GetDataValue(row, Predictor->Column);
  if (x == Project->MissingValueCode)
    return false;
  *value = Evaluator->Evaluate(x, ParameterCount, Parameters);
  return true;
}

// The missing code stands for every reason why there is no value, which lets EvaluateSplitFunction
// and the tree walk test one number.
double FunctionTreeFit::EvaluateValues(const double* values) const
{
  if (!Predictor || !Evaluator || !Parameters || Predictor->Column < 0)
    return Project->MissingValueCode;
  double x = values[Predictor->Column];
  if (x == Project->MissingValueCode)
    return Project->MissingValueCode;
  return Evaluator->Evaluate(x, ParameterCount, Parameters);
}

void FunctionTreeFit::WriteFormula(char* out, int size)
{
  FormatFunctionFit(Id, ParameterCount, Parameters, Predictor ? Predictor->Name : "x", out, size,
                    PredictorLag(Predictor));
}

int PredictorLag(const VarClass* predictor)
{
  if (!predictor || !predictor->IsGenerated || predictor->GeneratedKind != GENERATED_LAG)
    return 0;
  return predictor->GeneratedSpan;
}

// Builds the text in a string and cuts it to the caller's buffer at the end, so size must count
// the terminating zero. An unknown id gives an empty text.
void FormatFunctionFit(int id, int count, const double* p, const char* name, char* out, int size,
                       int lag)
{
  std::string x = name;
  // Blanks and hyphens become underscores, so the name reads as one identifier and a hyphen is not
  // taken for a minus: "net-weight kg" becomes "net_weight_kg".
  for (char& ch : x)
    if (ch == ' ' || ch == '-')
      ch = '_';
  std::string text;
  // The sign is printed as the operator and the coefficient by its absolute value, so 3 and -2
  // give "3 - 2*x" rather than "3 + -2*x".
  auto sign = [](double v) { return v < 0 ? " - " : " + "; };
  switch (id)
  {
  case 100:
  case 102:
  case 103:
    text = Number(p[0]);
    for (int k = 1; k < count; k++)
    {
      text += sign(p[k]) + Number(fabs(p[k])) + "*" + x;
      if (k > 1)
        text += "^" + std::to_string(k);
    }
    break;
  case 101:
    text = Number(p[0]) + sign(p[1]) + Number(fabs(p[1])) + " / (1 + exp(" + Number(p[2]) + "*(" +
           x + " - " + Number(p[3]) + ")))";
    break;
  case 104:
  case 105:
  {
    // Folds the constants together so that the formula shows plain numbers: p1 = 10 and p3 = 2
    // give a factor of about 1.995 and a divisor of 8.
    double a = p[1] / (p[3] * RootTwoPi), b = 2 * p[3] * p[3];
    text = Number(p[0]) + sign(a) + Number(fabs(a)) + " * exp(-(" + x + " " +
           (p[2] >= 0 ? "- " : "+ ") + Number(fabs(p[2])) + ")^2 / " + Number(b) + ")";
    break;
  }
  case 106:
    text = Number(p[0]) + sign(p[1]) + Number(fabs(p[1])) + "*log(" + x + ")";
    break;
  case 107:
    text = Number(p[0]) + sign(p[1]) + Number(fabs(p[1])) + "*exp(" + Number(p[2]) + "*" + x + ")";
    break;
  case 108:
    text = Number(p[0]) + sign(p[1]) + Number(fabs(p[1])) + "/(" + x +
           (p[2] >= 0 ? " + " + Number(p[2]) : " " + Number(p[2])) + ")";
    break;
  case 1:
    // A lag term: the coefficient keeps its own sign.
    if (count >= 2)
      text = Number(p[0]) + " + " + Number(p[1]) + "*lag(-" + std::to_string(lag) + ")";
    break;
  default:
    text = "";
  }
  snprintf(out, size, "%s", text.c_str());
}

// The four vectors are filled in step, so index i means the same row in each of them. They are
// cleared first, which lets a context be used again.
bool BuildFunctionFitContext(TreeClass* tree, GroupClass* group, VarClass* predictor,
                             FunctionFitContext* c)
{
  ProjectClass* project = tree->Project;
  c->Rows.clear();
  c->X.clear();
  c->Y.clear();
  c->W.clear();
  for (int row : group->Rows)
  {
    double x = project->GetDataValue(row, predictor->Column);
    // Rows without the predictor take no part in the fit and do not reach the child of the
    // function split.
    if (x == project->MissingValueCode)
      continue;
    c->Rows.push_back(row);
    c->X.push_back(x);
    c->Y.push_back(GetGroupTarget(tree, group, row));
    c->W.push_back(tree->RowWeight(row));
  }
  return SummariseFunctionFitContext(c);
}

bool SummariseFunctionFitContext(FunctionFitContext* c)
{
  double W = 0, sx = 0, sy = 0;
  const size_t n = c->X.size();
  for (size_t i = 0; i < n; i++)
  {
    const double x = c->X[i], y = c->Y[i], w = c->W[i];
    // The first row met wins ties.
    if (i == 0 || x < c->XMin)
      c->XMin = x, c->YAtXMin = y;
    if (i == 0 || x > c->XMax)
      c->XMax = x, c->YAtXMax = y;
    if (i == 0 || y < c->YMin)
      c->YMin = y, c->XAtYMin = x;
    if (i == 0 || y > c->YMax)
      c->YMax = y, c->XAtYMax = x;
    W += w;
    sx += w * x;
    sy += w * y;
  }
  c->WeightSum = W;
  // A curve needs at least three rows and some spread in both x and y. The negated comparisons
  // refuse NaN as well. The means are set only after this test, so they must not be read when the
  // result is false.
  if (n <= 2 || W < 1e-10 || !(c->XMax > c->XMin) || !(c->YMax > c->YMin))
    return false;
  c->XMean = sx / W;
  c->YMean = sy / W;
  return true;
}

// The parameters are worked out in a local array, and the fit object is created only after
// success, so a refused function leaves nothing to free.
SplitRecord* FitFunction(ProjectClass* project, VarClass* predictor, FunctionFitContext& c)
{
  double p[4] = {0, 0, 0, 0};
  int count = c.Function->StartValues(c, p);
  if (count <= 0)
    return nullptr;
  double ss = 0;
  if (!c.Function->Nonlinear)
  {
    if (!FitPolynomial(c, count, p, &ss))
      return nullptr;
  }
  else
  {
    WeskoRegression engine;
    engine.SetMaxIterations(NonlinearIterationLimit);
    int iterations = 0;
    int result = engine.FitParameters(&c, 0, count, static_cast<int>(c.X.size()), p, nullptr,
                                      &iterations, &ss, FunctionResidualCallback, nullptr);
    // A negative engine result or a sum of squares that is not finite drops the candidate.
    if (result < 0 || !std::isfinite(ss))
      return nullptr;
  }
  FunctionTreeFit* fit = new (std::nothrow) FunctionTreeFit(project, c.Function->Id, count, predictor);
  // If either allocation fails, the one fit that may exist is deleted below; deleting null does
  // nothing.
  SplitRecord* split = fit && fit->Valid() ? new (std::nothrow) SplitRecord() : nullptr;
  if (!split)
  {
    delete fit;
    return nullptr;
  }
  memcpy(fit->Parameters, p, sizeof(double) * count);
  split->Variable = predictor;
  split->FunctionFit = fit;
  split->WithinSumOfSquares = split->LookAheadSumOfSquares = ss;
  split->ChildVariance = sqrt(ss);
  split->Factor = static_cast<float>(c.Function->Complexity);
  return split;
}

// The array has one entry per data row of the project, not per group row, and stays 0 for rows
// outside the context. Calling it again for the same split overwrites the entries in place.
double ComputeFunctionResiduals(ProjectClass* project, SplitRecord* split,
                                const FunctionFitContext& c)
{
  const int rows = project->RowCount > 0 ? project->RowCount : 1;
  if (!split->Residuals)
  {
    split->Residuals = static_cast<double*>(malloc(sizeof(double) * rows));
    // Residuals stays null here, and ApplyFunctionSplit later refuses such a split.
    if (!split->Residuals)
      return 0;
    for (int i = 0; i < rows; i++)
      split->Residuals[i] = 0;
  }
  FunctionTreeFit* fit = static_cast<FunctionTreeFit*>(split->FunctionFit);
  double sum = 0;
  for (size_t i = 0; i < c.Rows.size(); i++)
  {
    double r = c.Y[i] - fit->Evaluator->Evaluate(c.X[i], fit->ParameterCount, fit->Parameters);
    split->Residuals[c.Rows[i]] = r;
    sum += r;
  }
  return sum;
}
