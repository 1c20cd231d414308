// One-row prediction with a built GEP model from a record's values (one
// double per data column, category indexes for categorical variables).
#include <cstdlib>

#include "models/gep/GepBuild.h"
#include "models/gep/GepModel.h"
#include "models/common/SurrogateVariables.h"
#include "project/ProjectClass.h"

namespace
{
// Up to this many doubles fit in a local array; only a larger model pays for a heap allocation on
// each prediction.
const int InlineSize = 300;

// The variable of an input's column as the project holds it now.
VarClass* InputVariable(ProjectClass* project, const ModelInput& in)
{
  // The project's column table wins; the pointer kept in the input serves only when there is no
  // table or the column lies outside it.
  if (project->VariableArray && in.Column >= 0 && in.Column < project->ColumnCount)
    return project->VariableArray[in.Column];
  return in.Variable;
}
} // namespace

// Fills x with one number per model input and returns false as soon as one input has no usable
// value, so x may then be partly filled. It needs room for InputCount doubles.
bool GepInputsFromValues(ProjectClass* project, const GepModel* model, const double* values,
                         double* x)
{
  const double missing = project->MissingValueCode;
  const int mode = project->GepMissingValues;
  for (int i = 0; i < model->InputCount;)
  {
    const ModelInput& in = model->Inputs[i];
    VarClass* v = InputVariable(project, in);
    if (!v || in.Column < 0)
      return false;
    double value = values[in.Column];
    if (value == missing)
    {
      if (mode == 1 && project->MediansComputed)
        value = v->DefaultValue;
      else if (mode == 2 && project->SurrogatesComputed)
        value = ComputeSurrogateValueFromRow(v, values);
      // Tested again because the replacement can itself be the missing code, or no replacement
      // applied: mode 1 needs computed medians, mode 2 computed surrogates.
      if (value == missing)
        return false;
    }
    if (in.CategoryCode < 0)
    {
      x[i++] = value;
      continue;
    }
    const int category = static_cast<int>(value);
    // One category value fills the whole run of neighbouring inputs that share its column. With
    // codes 0, 1, 2 and a value of 2 the run becomes 0, 0, 1. Inputs of one column must therefore
    // stay adjacent in the model.
    for (; i < model->InputCount && model->Inputs[i].Column == in.Column; i++)
      x[i] = model->Inputs[i].CategoryCode == category ? 1.0 : 0.0;
  }
  return true;
}

double PredictGepCategoryOfInputs(ProjectClass* project, const GepModel* model, const double* x,
                                  double* probabilities)
{
  const int categories = project->TargetCategoryCount > 0 ? project->TargetCategoryCount : 1;
  const int outputs = model->OutputCount == 1 ? 2 : model->OutputCount;
  // A single output still needs two probabilities, and the copy below reads one entry per target
  // category, so the buffer takes the larger count. Three outputs and five categories give five
  // entries, the last two starting at 0.
  const int size = outputs > categories ? outputs : categories;
  double inlineP[InlineSize];
  double* p = size <= InlineSize ? inlineP : static_cast<double*>(calloc(size, sizeof(double)));
  if (!p)
    return project->MissingValueCode;
  for (int k = 0; k < size; k++)
    p[k] = 0;
  // An output that cannot be evaluated counts as 0; the category is still
  // chosen from the others.
  double value = -1;
  model->Predict(x, &value, p);
  if (probabilities)
    for (int k = 0; k < categories; k++)
      probabilities[k] = p[k];
  if (p != inlineP)
    free(p);
  // The -1 set before the call survives when no category is written, and any negative result
  // becomes the missing code.
  return value >= 0 ? value : project->MissingValueCode;
}

double PredictGep(ProjectClass* project, const GepModel* model, const double* values,
                  double* probabilities)
{
  if (!model || !model->Trees || model->OutputCount <= 0)
    return project->MissingValueCode;
  const int n = model->InputCount > 0 ? model->InputCount : 1;
  double inlineX[InlineSize];
  double* x = n <= InlineSize ? inlineX : static_cast<double*>(malloc(sizeof(double) * n));
  if (!x)
    return project->MissingValueCode;
  // Stays the missing code unless the inputs could be filled and the evaluation succeeded.
  double result = project->MissingValueCode;
  if (GepInputsFromValues(project, model, values, x))
  {
    if (model->Categorical)
      result = PredictGepCategoryOfInputs(project, model, x, probabilities);
    else
    {
      double value;
      if (model->Predict(x, &value, nullptr))
        result = value;
    }
  }
  if (x != inlineX)
    free(x);
  return result;
}
