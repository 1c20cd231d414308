// One-row prediction with a linear regression model: the value of an
// equation, and for a categorical target the clipped, normalised category
// probabilities with the category of least expected cost.
#include <cstdlib>

#include "models/stat/linear/LinearModel.h"
#include "models/common/SurrogateVariables.h"
#include "project/ProjectClass.h"

namespace
{

// Category arrays up to this many entries live on the stack.
const int StackCategories = 300;

// The variable of a term's column as the project holds it now (a data
// re-read replaces the variables), or null.
VarClass* TermVariable(ProjectClass* project, const ModelInput& term)
{
  if (term.Column < 0 || term.Column >= project->ColumnCount || !project->VariableArray)
    return nullptr;
  return project->VariableArray[term.Column];
}

// A term's value with a missing value replaced as the model's method
// allows; the missing code when it cannot be.
double TermValue(ProjectClass* project, VarClass* variable, const ModelInput& term,
                 const double* values)
{
  double x = values[term.Column];
  if (x != project->MissingValueCode)
    return x;
  if (project->LinearMissingValues == 1 && project->MediansComputed)
    return variable->DefaultValue;
  if (project->LinearMissingValues == 2 && project->SurrogatesComputed)
    return ComputeSurrogateValueFromRow(variable, values);
  return project->MissingValueCode;
}

} // namespace

double PredictLinearValue(ProjectClass* project, LinearModel* model, const double* values,
                          int equation)
{
  if (!model || equation < 0 || equation >= model->EquationCount)
    return project->MissingValueCode;
  const LinearCoefficient* pairs = model->Equations[equation]->Pairs;
  double sum = 0.0;
  int t = 0;
  while (t < model->TermCount)
  {
    const ModelInput& term = model->Terms[t];
    if (term.Column < 0)
    {
      sum += pairs[t].Coefficient;
      t++;
      continue;
    }
    VarClass* variable = TermVariable(project, term);
    if (!variable)
      return project->MissingValueCode;
    double x = TermValue(project, variable, term, values);
    if (x == project->MissingValueCode)
      return project->MissingValueCode;
    if (term.CategoryCode < 0)
    {
      sum += pairs[t].Coefficient * x;
      t++;
      continue;
    }
    // The consecutive indicator terms of one variable: the matching
    // category's coefficient, none for the reference category.
    const int column = term.Column;
    const int category = static_cast<int>(x);
    for (; t < model->TermCount && model->Terms[t].Column == column && model->Terms[t].CategoryCode >= 0; t++)
      if (model->Terms[t].CategoryCode == category)
        sum += pairs[t].Coefficient;
  }
  return sum;
}

int PredictLinearTwoCategory(ProjectClass* project, LinearModel* model, const double* values,
                             double* probabilities, double* valueOut)
{
  double a = PredictLinearValue(project, model, values, 0);
  if (a < 0)
    a = 0; // the missing code, being negative, clips to 0 as well
  if (a > 1)
    a = 1;
  if (valueOut)
    *valueOut = a;
  const int focus = project->FocusCategory >= 0 ? project->FocusCategory : 1;
  double p[2];
  p[0] = focus == 0 ? a : 1 - a;
  p[1] = 1 - p[0];
  if (probabilities)
  {
    probabilities[0] = p[0];
    probabilities[1] = p[1];
  }
  // With equal costs the least-cost rule is "first probability >= 0.5";
  // under a cost matrix it weighs the costs as the other classifiers do.
  return ChooseCategoryByCost(project, p, 2);
}

int PredictLinearCategory(ProjectClass* project, LinearModel* model, const double* values,
                          double* probabilities, double* valueOut)
{
  if (model->EquationCount == 1)
    return PredictLinearTwoCategory(project, model, values, probabilities, valueOut);
  const int n = model->EquationCount;
  double stackP[StackCategories];
  double* p = probabilities;
  double* heap = nullptr;
  if (!p)
  {
    if (n <= StackCategories)
      p = stackP;
    else
    {
      heap = static_cast<double*>(malloc(sizeof(double) * n));
      if (!heap)
        return -1;
      p = heap;
    }
  }
  int ones = 0;
  int zeros = 0;
  double sum = 0;
  for (int k = 0; k < n; k++)
  {
    double v = PredictLinearValue(project, model, values, k);
    if (valueOut && k == 0)
      *valueOut = v;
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
  if (zeros == n || ones == n)
  {
    const int stored = static_cast<int>(model->DefaultTarget);
    for (int k = 0; k < n; k++)
      p[k] = k == stored ? 1.0 : 0.0;
  }
  else
  {
    if (sum == 0)
      sum = 1;
    for (int k = 0; k < n; k++)
      p[k] /= sum;
  }
  int category = ChooseCategoryByCost(project, p, n);
  free(heap);
  return category;
}

double PredictLinear(ProjectClass* project, LinearModel* model, const double* values,
                     double* probabilities)
{
  if (!model)
    return project->MissingValueCode;
  if (model->Classification)
    return PredictLinearCategory(project, model, values, probabilities, nullptr);
  return PredictLinearValue(project, model, values, 0);
}
