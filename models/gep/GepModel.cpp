// Prediction of a built GEP model.
#include "models/gep/GepModel.h"

#include <cstdlib>
#include <cstring>

#include "models/gep/GepEvaluate.h"
#include "models/gep/GepExpressionText.h"
#include "project/ProjectClass.h"

namespace
{
// Up to this many outputs are kept on the stack, so predicting a row usually needs no heap call.
const int InlineOutputs = 300;

// Work array of n doubles: the inline one when it is large enough.
double* WorkArray(double* inlineArray, int n)
{
  // May return null when the heap is exhausted. The caller frees the result only if it is not the
  // inline array.
  return n <= InlineOutputs ? inlineArray : static_cast<double*>(malloc(sizeof(double) * n));
}
} // namespace

// Overwrites the pointers without freeing them, so it belongs on a new model or after Free().
void GepModel::Init()
{
  Project = nullptr;
  OutputCount = 0;
  Categorical = false;
  Threshold = 0.5;
  FallbackValue = 0;
  Trees = nullptr;
  Inputs = nullptr;
  InputCount = 0;
  Genes = HeadLength = SpareSetting = LinkFunction = LinkHeadLength = 0;
  EvolveLinking = false;
  FitnessFunction = 0;
  Precision = 0;
  VariableCount = 0;
  Generations = SimplifyGenerations = 0;
  AlgebraicSimplify = SimplifyAfterTraining = RefinementImproved = false;
  ComplexityBefore = ComplexityAfter = 0;
  Evaluations = 0;
}

// Relies on OutputCount still being the length of Trees. Clearing the pointer makes a second call
// do nothing.
void GepModel::FreeTrees()
{
  if (Trees)
    for (int i = 0; i < OutputCount; i++)
      FreeGepTree(Trees[i], true);
  free(Trees);
  Trees = nullptr;
}

void GepModel::Free()
{
  free(Inputs);
  Inputs = nullptr;
  InputCount = 0;
  FreeTrees();
}

// A failed output counts as 0 and the remaining ones are still evaluated, so *value is filled even
// when the result is false.
bool GepModel::Predict(const double* inputs, double* value, double* probabilities) const
{
  double inlineOutputs[InlineOutputs];
  double* outputs = WorkArray(inlineOutputs, OutputCount);
  *value = 0;
  // A count of zero or less always gets the inline array, so nothing is leaked by returning here.
  if (!outputs || OutputCount <= 0)
    return false;
  bool valid = true;
  for (int k = 0; k < OutputCount; k++)
    if (!Trees || !EvaluateGepNode(Trees[k], inputs, nullptr, &outputs[k]))
    {
      outputs[k] = 0;
      valid = false;
    }
  if (Categorical)
  {
    int category = ChooseCategory(outputs, probabilities);
    // A negative category means that the probability array could not be allocated.
    if (category < 0)
      valid = false;
    *value = category;
  }
  else
    *value = outputs[0];
  if (outputs != inlineOutputs)
    free(outputs);
  return valid;
}

int GepModel::ChooseOfTwo(const double* outputs, double* probabilities) const
{
  double p = outputs[0];
  // The expression is unbounded, so its value is clamped to serve as the probability of category
  // 1.
  p = p < 0 ? 0 : p > 1 ? 1 : p;
  if (probabilities)
  {
    probabilities[0] = 1 - p;
    probabilities[1] = p;
  }
  // The user's threshold belongs to the focus category; category 0 is
  // compared with its own form of it, as the other predictors do.
  double t = Project && Project->UsesProbabilityThreshold() ? Project->FirstCategoryThreshold
                                                            : Threshold;
  // A tie goes to category 0: with t = 0.5, p = 0.5 gives 0 and p = 0.6 gives 1.
  return 1 - p >= t ? 0 : 1;
}

// Clamps the outputs to 0..1, scales them to sum to 1 and picks the category of least expected
// cost. Outputs 0.5, 1.5 and -2 become 0.5, 1 and 0, then 0.33, 0.67 and 0.
int GepModel::ChooseCategory(const double* outputs, double* probabilities) const
{
  if (OutputCount == 1)
    return ChooseOfTwo(outputs, probabilities);
  double inlineProbabilities[InlineOutputs];
  double* p = probabilities ? probabilities : WorkArray(inlineProbabilities, OutputCount);
  if (!p)
    return -1;
  int ones = 0, zeros = 0;
  double sum = 0;
  for (int k = 0; k < OutputCount; k++)
  {
    double v = outputs[k];
    if (v >= 1)
    {
      v = 1;
      ones++;
    }
    else if (v <= 0)
    {
      v = 0;
      zeros++;
    }
    p[k] = v;
    sum += v;
  }
  // When all outputs saturate on the same side they do not separate the categories, so the
  // fallback category gets the whole probability.
  if (ones == OutputCount || zeros == OutputCount)
  {
    int fallback = static_cast<int>(FallbackValue);
    for (int k = 0; k < OutputCount; k++)
      p[k] = k == fallback ? 1 : 0;
  }
  else
  {
    if (sum == 0)
      sum = 1;
    for (int k = 0; k < OutputCount; k++)
      p[k] /= sum;
  }
  int best = 0;
  double bestCost = 0;
  for (int k = 0; k < OutputCount; k++)
  {
    double cost = 0;
    // Sums the cost of choosing k over each possible true category j. Without a project every
    // error costs 1, which selects the most probable category.
    for (int j = 0; j < OutputCount; j++)
      cost += p[j] * (Project ? Project->GetMisclassificationCost(j, k) : (j == k ? 0 : 1));
    // The strict comparison leaves ties with the lowest index.
    if (k == 0 || cost < bestCost)
    {
      best = k;
      bestCost = cost;
    }
  }
  if (p != probabilities && p != inlineProbabilities)
    free(p);
  return best;
}

char* GepModel::ExpressionText(const GepNode* tree) const
{
  return GepTreeText(tree, Inputs);
}
