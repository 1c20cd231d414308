// The node functions of a function tree: nine functions of one continuous
// predictor that a group may fit to its target (or residuals) instead of
// being split, their start values and complexity factors, the fit itself
// (least squares for the three polynomials, the nonlinear least-squares
// engine for the others), the residuals the fit hands to its one child,
// and the formula text.
#pragma once

#include <vector>

#include "models/trees/core/SplitRecord.h"

class ProjectClass;
class TreeClass;
class GroupClass;
class VarClass;

// One row of the evaluator table: f(x) of a function id.
struct FunctionTreeEvaluator
{
  const char* Name;   // "Linear", "Quadratic", ...
  int Id;             // 100 to 108
  double (*Evaluate)(double x, int count, const double* p);
};

struct FunctionFitContext;

// One row of the fitting table, in the order the search tries them.
struct FunctionTreeFunction
{
  const char* Name;   // the function's name
  int Id;             // 100 to 108
  bool Nonlinear;     // fitted by the nonlinear least-squares engine
  double Complexity;  // complexity factor of the comparison of candidates
  // Writes the start values into p (room for 4); returns the parameter
  // count, 0 when the function cannot be fitted.
  int (*StartValues)(const FunctionFitContext& context, double* p);
};

// The nine rows of each table, in their fixed orders.
const int FunctionTreeFunctionCount = 9;
const FunctionTreeFunction* GetFunctionTreeFunction(int index);
const FunctionTreeEvaluator* GetFunctionTreeEvaluator(int index);
// The rows of a function id; null for an id outside 100 to 108.
const FunctionTreeEvaluator* FindFunctionTreeEvaluator(int id);
const FunctionTreeFunction* FindFunctionTreeFunction(int id);
// The parameter count of a function id: 2, 3 or 4 (the polynomials 2 to
// 4); 0 for an unknown id.
int FunctionTreeParameterCount(int id);

// A fitted function of a function-tree split.
class FunctionTreeFit : public SplitFunction
{
public:
  // The rows of the id with count zeroed parameters; Valid() false when the
  // id is unknown or memory ran out.
  FunctionTreeFit(ProjectClass* project, int id, int count, VarClass* predictor);
  ~FunctionTreeFit() override;
  bool Valid() const { return Evaluator && Parameters; }

  bool Evaluate(int row, double* value) override;
  void WriteFormula(char* out, int size) override;
  const char* FunctionName() const override { return Evaluator ? Evaluator->Name : "Fitted"; }
  // f(x) of a row given as values by data column; the missing code when x
  // is missing.
  double EvaluateValues(const double* values) const;

  ProjectClass* Project;                    // the project (borrowed)
  int Id;                                   // function id, 100 to 108
  const FunctionTreeFunction* Fitting;      // fitting row, null when unknown
  const FunctionTreeEvaluator* Evaluator;   // evaluator row, null when unknown
  int ParameterCount;                       // number of parameters
  double* Parameters;                       // the fitted parameters (malloc)
  VarClass* Predictor;                      // the predictor the function is of (borrowed)
};

// The rows of one group whose predictor value is present, with the figures
// the start values read.
struct FunctionFitContext
{
  std::vector<int> Rows;   // data rows with x present, in row order
  std::vector<double> X;   // their predictor values
  std::vector<double> Y;   // their targets (the group's residuals when it has them)
  std::vector<double> W;   // their weights
  double WeightSum, XMin, XMax, XMean, YMin, YMax, YMean;
  double XAtYMin, XAtYMax, YAtXMin, YAtXMax;
  const FunctionTreeFunction* Function;    // the function being fitted
};

// Fills the context over the group's rows whose predictor value is present;
// false when nothing can be fitted (n <= 2, W < 1e-10, no spread in x or y).
bool BuildFunctionFitContext(TreeClass* tree, GroupClass* group, VarClass* predictor,
                             FunctionFitContext* context);
// The figures of a context whose X, Y and W are filled; false as above.
bool SummariseFunctionFitContext(FunctionFitContext* context);
// Fits the context's function; a new split record holding the fit (split
// and look-ahead sums of squares = the residual sum of squares), or null
// when it cannot be fitted.
SplitRecord* FitFunction(ProjectClass* project, VarClass* predictor, FunctionFitContext& context);
// The split's residuals r = y - f(x) per data row (allocated when missing)
// for the context's rows; returns their plain sum.
double ComputeFunctionResiduals(ProjectClass* project, SplitRecord* split,
                                const FunctionFitContext& context);
// The formula text of a fit with the given predictor name; a lag term
// (id 1, p0 + p1 times the predictor `lag` rows back) names the lag.
void FormatFunctionFit(int id, int count, const double* p, const char* name, char* out, int size,
                       int lag = 0);
// The lag of a predictor made as a lag of another variable, else 0.
int PredictorLag(const VarClass* predictor);
