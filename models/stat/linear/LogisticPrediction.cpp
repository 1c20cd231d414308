// One-row prediction with a logistic regression model: the linear
// predictor over the terms, the focus category's probability, and the
// category by the threshold or least-cost rule.
#include <cmath>

#include "models/stat/linear/LinearModel.h"
#include "models/stat/linear/LogisticModel.h"
#include "models/common/SurrogateVariables.h"
#include "project/ProjectClass.h"

namespace
{

// The variable of a term's column as the project holds it now, or null.
VarClass* TermVariable(ProjectClass* project, const ModelInput& term)
{
  // A model can outlive the columns it was built on, so the index is checked against the current
  // count; a null return makes the predictor give a missing result instead of reading outside the
  // array.
  if (term.Column < 0 || term.Column >= project->ColumnCount || !project->VariableArray)
    return nullptr;
  return project->VariableArray[term.Column];
}

// Gives the row's value as it is unless it equals the missing code. A replacement needs both the
// chosen method and its finished preparation; otherwise the missing code comes back and the row
// gets no prediction.
double ReplacedValue(ProjectClass* project, VarClass* variable, const double* values, int column)
{
  const double x = values[column];
  if (x != project->MissingValueCode)
    return x;
  if (project->LogisticMissingValues == 1 && project->MediansComputed)
    return variable->DefaultValue;
  if (project->LogisticMissingValues == 2 && project->SurrogatesComputed)
    return ComputeSurrogateValueFromRow(variable, values);
  return project->MissingValueCode;
}

// The probabilities of categories 0 and 1 from p, the focus category's.
void FillProbabilities(ProjectClass* project, double p, double* probabilities)
{
  if (!probabilities)
    return;
  if (LogisticFocusCategory(project) == 0)
  {
    probabilities[0] = p;
    probabilities[1] = 1 - p;
  }
  else
  {
    probabilities[0] = 1 - p;
    probabilities[1] = p;
  }
}

} // namespace

// Walks the terms once, with t moved on by whichever branch handles the term. A failure is
// reported as the project's missing value code, so callers must compare with it before using the
// sum.
double LogisticLinearPredictor(ProjectClass* project, const LogisticModel* model,
                               const double* values)
{
  const double missing = project->MissingValueCode;
  if (!model || !model->Terms || !model->Stats)
    return missing;
  double sum = 0;
  int t = 0;
  while (t < model->TermCount)
  {
    const ModelInput& term = model->Terms[t];
    // A negative column marks the constant, which adds its coefficient whatever the row holds.
    if (term.Column < 0)
    {
      sum += model->Stats[t].Coefficient;
      t++;
      continue;
    }
    VarClass* variable = TermVariable(project, term);
    if (!variable)
      return missing;
    const double x = ReplacedValue(project, variable, values, term.Column);
    if (x == missing)
      return missing;
    if (term.CategoryCode < 0)
    {
      sum += model->Stats[t].Coefficient * x;
      t++;
      continue;
    }
    // One variable's indicator terms: the matching category's coefficient;
    // nothing for the reference category.
    const int column = term.Column;
    const int category = static_cast<int>(x);
    // The loop passes over the variable's whole run, so its indicator terms must be adjacent. With
    // coefficients 0.4 for code 0 and -0.2 for code 1, category 1 adds -0.2 and category 2 adds
    // nothing.
    for (; t < model->TermCount && model->Terms[t].Column == column &&
           model->Terms[t].CategoryCode >= 0;
         t++)
      if (model->Terms[t].CategoryCode == category)
        sum += model->Stats[t].Coefficient;
  }
  return sum;
}

double PredictLogisticProbability(ProjectClass* project, const LogisticModel* model,
                                  const double* values, double* probabilities, double* pOut)
{
  const double s = LogisticLinearPredictor(project, model, values);
  // The missing code must leave here, since the logistic function would turn it into an
  // ordinary-looking probability.
  if (s == project->MissingValueCode)
    return s;
  // A sum of 0 gives 0.5 and a sum of 2 about 0.88.
  const double p = 1.0 / (1.0 + exp(-s));
  if (pOut)
    *pOut = p;
  FillProbabilities(project, p, probabilities);
  return p;
}

double PredictLogisticCategory(ProjectClass* project, const LogisticModel* model,
                               const double* values, double* probabilities, double* pOut)
{
  // The cost rule needs both probabilities even when the caller passes no array, so they are
  // collected locally and copied out after a successful prediction.
  double pair[2];
  const double p = PredictLogisticProbability(project, model, values, pair, pOut);
  if (p == project->MissingValueCode)
    return p;
  if (probabilities)
  {
    probabilities[0] = pair[0];
    probabilities[1] = pair[1];
  }
  return ChooseCategoryByCost(project, pair, 2);
}

// The meaning of the result follows the target: a category code for a categorical target,
// otherwise the probability itself, with the probabilities array left untouched.
double PredictLogistic(ProjectClass* project, const LogisticModel* model, const double* values,
                       double* probabilities)
{
  if (project->TargetIsCategorical)
    return PredictLogisticCategory(project, model, values, probabilities, nullptr);
  return PredictLogisticProbability(project, model, values, nullptr, nullptr);
}
