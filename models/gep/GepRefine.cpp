// Refinement of the numeric constants of a final GEP expression by
// nonlinear least squares. The constants are the parameters; each training
// row gives the residual sqrt(w) (target - output), so the fit minimises the
// weighted squared error. Refined values are kept only when they improve
// the model.
#include <cmath>
#include <new>

#include "models/gep/GepFunctionTable.h"
#include "models/gep/GepProgram.h"
#include "models/gep/GepRefine.h"
#include "models/gep/GepTrainer.h"
#include "nlsq/solver/WeskoRegression.h"
#include "project/ProjectClass.h"
#include "project/StatusClass.h"

namespace
{
// IntPow's exponent stays an integer: argument i of node is refined unless
// it is that exponent. (Copied trees keep no parent links, so the walk
// carries the parent.)
bool Refinable(const GepNode* node, int i)
{
  // For an IntPow node with arguments x and 2, the 2 is held fixed while a constant in place of x
  // would be refined.
  return !(node->Type == GEP_NODE_FUNCTION && GepFunctions[node->Index].Id == GEP_INTPOW &&
           i == 1);
}

bool IsConstant(const GepNode* node)
{
  return node && (node->Type == GEP_NODE_CONSTANT || node->Type == GEP_NODE_FIXED_CONSTANT);
}

// Passed through the engine as a plain pointer. It owns nothing, so the tree, the records and the
// trainer must all outlive the fit.
struct ResidualContext
{
  GepTrainer* Trainer;
  GepNode* Expression;
  int Count;
  GepConstantRecord* Records;
};

// Puts the trial parameters into the tree, evaluates every row and fills the residuals. Returns 0
// to go on, 1 when the user has stopped the run, and -1 when memory runs out or a row cannot be
// evaluated.
int GepConstantResiduals(void* userData, int iteration, int, int nParams, int nObs, void*,
                         double* params, double* residuals)
{
  ResidualContext* context = static_cast<ResidualContext*>(userData);
  GepTrainer* t = context->Trainer;
  for (int i = 0; i < nParams; i++)
    context->Records[i].Node->Value = params[i];
  GepProgram* program = new (std::nothrow) GepProgram;
  if (!program)
    return -1;
  program->Init();
  // Compiled anew on each call because the program holds copies of the constants; an earlier
  // program would still compute with the old values.
  if (!program->Compile(context->Expression, nullptr))
  {
    program->Free();
    delete program;
    return -1;
  }
  const int width = t->inputCount > 0 ? t->inputCount : 1;
  double sum = 0;
  int result = 0;
  for (int k = 0; k < nObs && k < t->rowCount; k++)
  {
    double output;
    // A single row that cannot be evaluated, for instance by a division by zero, rejects the whole
    // trial point.
    if (!program->Run(t->RowInputs + static_cast<size_t>(k) * width, &output))
    {
      result = -1;
      break;
    }
    const double w = t->RowWeights[k];
    // Squaring the residual brings the weight back: weight 4, target 10 and output 7 give 2 * 3 =
    // 6, and 36 = 4 * 9. A negative weight counts as 0, so the root stays defined.
    residuals[k] = std::sqrt(w > 0 ? w : 0) * (t->RowTargets[k] - output);
    sum += residuals[k] * residuals[k];
  }
  program->Free();
  delete program;
  if (result != 0)
    return result;
  t->Activity("Optimizing %d random constant values. Iteration = %d, Residual SS = %.4le", nParams,
              iteration, sum);
  return t->Stopped() ? 1 : 0;
}
} // namespace

// Must visit the same nodes as CollectRefinableConstants, which fills an array of this size
// without checking its end.
int CountRefinableConstants(const GepNode* node)
{
  if (!node)
    return 0;
  if (IsConstant(node))
    return 1;
  int count = 0;
  if (node->Type == GEP_NODE_FUNCTION || node->Type == GEP_NODE_ROOT)
    for (int i = 0; i < node->ArgCount; i++)
      if (!IsConstant(node->Args[i]) || Refinable(node, i))
        count += CountRefinableConstants(node->Args[i]);
  return count;
}

void CollectRefinableConstants(GepNode* node, GepConstantRecord* records, int* position)
{
  if (!node)
    return;
  if (IsConstant(node))
  {
    // The position in records is also the parameter index during the fit, so the order of this
    // walk ties each parameter to its node.
    records[(*position)++] = GepConstantRecord{node->Value, node};
    return;
  }
  if (node->Type == GEP_NODE_FUNCTION || node->Type == GEP_NODE_ROOT)
    for (int i = 0; i < node->ArgCount; i++)
      if (!IsConstant(node->Args[i]) || Refinable(node, i))
        CollectRefinableConstants(node->Args[i], records, position);
}

void RestoreConstants(GepConstantRecord* records, int count)
{
  // The records point into the tree, so it must not be freed or rebuilt between collecting and
  // restoring.
  for (int i = 0; i < count; i++)
    records[i].Node->Value = records[i].Start;
}

// Starts from the recorded values, not from what the nodes hold now. If the parameter array cannot
// be allocated, the nodes stay unchanged and BadSettings is returned.
int FitGepConstants(GepTrainer* trainer, GepNode* expression, int count,
                    GepConstantRecord* records, int* iterations)
{
  WeskoRegression engine;
  engine.SetMaxIterations(trainer->refineMaxIterations);
  engine.SetTolerance(trainer->refineTolerance);
  double* params = new (std::nothrow) double[count];
  if (!params)
    return WeskoResult::BadSettings;
  for (int i = 0; i < count; i++)
    params[i] = records[i].Start;
  ResidualContext context{trainer, expression, count, records};
  const int code = engine.FitParameters(&context, 0, count, trainer->rowCount, params, nullptr,
                                        iterations, nullptr, GepConstantResiduals, nullptr);
  // The callback's last call may be at a displaced point: the constants
  // take the values the fit returns.
  for (int i = 0; i < count; i++)
    records[i].Node->Value = params[i];
  delete[] params;
  return code;
}

// Fits the constants, then measures the expression again and keeps the new values only if the
// fitness improved. The engine's code is returned either way, so it does not tell whether the
// constants changed; refinementImproved is set when they were kept.
int GepTrainer::RefineConstants(GepNode* expression, int* iterations, double varianceBefore,
                                double* varianceAfter, double misclassBefore,
                                double* misclassAfter)
{
  *iterations = 0;
  *varianceAfter = varianceBefore;
  *misclassAfter = misclassBefore;
  const int count = CountRefinableConstants(expression);
  if (count == 0)
    return 0;
  GepConstantRecord* records = new (std::nothrow) GepConstantRecord[count];
  if (!records)
    return 0;
  int position = 0;
  CollectRefinableConstants(expression, records, &position);
  const int code = FitGepConstants(this, expression, count, records, iterations);
  bool improved;
  if (categoricalTarget)
  {
    ClassificationFitness(expression, nullptr, misclassAfter);
    // Fewer misclassifications are better, so the new figure must be strictly lower. A tie, or a
    // figure that is not a number, counts as no improvement and the old one is reported.
    improved = misclassBefore > *misclassAfter;
    if (!improved)
      *misclassAfter = misclassBefore;
  }
  else
  {
    RegressionFitness(expression, nullptr, varianceAfter);
    // Here the larger figure is the better one, the reverse of the misclassification test: 0.80
    // before and 0.85 after is an improvement.
    improved = varianceBefore < *varianceAfter;
    if (!improved)
      *varianceAfter = varianceBefore;
  }
  if (improved)
    refinementImproved = true;
  else
    RestoreConstants(records, count);
  delete[] records;
  return code;
}
