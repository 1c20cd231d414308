// The scaled input vector of a multilayer perceptron's row.
#include "models/neural/mlp/MlpInputVector.h"

#include "models/common/SurrogateVariables.h"
#include "models/neural/common/NetworkModel.h"
#include "project/ProjectClass.h"

namespace
{

// The replacement of a missing value of a variable in a data row; the
// missing code when the mode allows none.
double ReplaceMissing(ProjectClass* project, int mode, int row, VarClass* v)
{
  if (mode == 1)
    return v->DefaultValue;
  if (mode == 2)
    return project->GetSurrogateValue(row, v, true);
  return project->MissingValueCode;
}

// The variable of an input's column as the project holds it now (a data
// re-read replaces the variables); the bound one without a variable array.
VarClass* InputVariable(ProjectClass* project, const ModelInput& in)
{
  if (project->VariableArray && in.Column >= 0 && in.Column < project->ColumnCount)
    return project->VariableArray[in.Column];
  return in.Variable;
}

// Fills the inputs of one variable (entries first .. first + count - 1)
// from its value x.
int FillVariableInputs(ProjectClass* project, const NetworkModel* network, int first, double x,
                       double* inputs)
{
  const ModelInput& in = network->inputs[first];
  const VarClass* v = InputVariable(project, in);
  if (in.CategoryCode < 0)
  {
    const double half = v && v->HalfRange != 0 ? v->HalfRange : 1;
    inputs[first] = (x - (v ? v->Centre : 0)) / half;
    return first + 1;
  }
  int i = first;
  const int category = static_cast<int>(x);
  for (; i < network->inputCount && network->inputs[i].Column == in.Column &&
         network->inputs[i].CategoryCode >= 0;
       i++)
    inputs[i] = network->inputs[i].CategoryCode == category ? 1.0 : -1.0;
  return i;
}

} // namespace

bool GetMlpInputVector(ProjectClass* project, int row, const NetworkModel* network,
                       double* weight, double* x, double* target)
{
  const double missing = project->MissingValueCode;
  for (int i = 0; i < network->inputCount;)
  {
    const ModelInput& in = network->inputs[i];
    double value = project->GetDataValue(row, in.Column);
    VarClass* v = InputVariable(project, in);
    if (value == missing && v)
      value = ReplaceMissing(project, network->missingMode, row, v);
    i = FillVariableInputs(project, network, i, value, x);
  }
  x[network->inputCount] = 1.0;
  if (weight)
    *weight = project->GetCategoryRowWeight(row);
  if (target)
    *target = project->GetTargetValue(row);
  return true;
}

bool MlpInputVectorFromValues(ProjectClass* project, const NetworkModel* network,
                              const double* values, double* x)
{
  const double missing = project->MissingValueCode;
  for (int i = 0; i < network->inputCount;)
  {
    const ModelInput& in = network->inputs[i];
    VarClass* v = InputVariable(project, in);
    if (!v)
      return false;
    double value = values[in.Column];
    if (value == missing)
    {
      if (network->missingMode == 1)
        value = v->DefaultValue;
      else if (network->missingMode == 2)
        value = ComputeSurrogateValueFromRow(v, values);
      if (value == missing)
        return false;
    }
    i = FillVariableInputs(project, network, i, value, x);
  }
  x[network->inputCount] = 1.0;
  return true;
}
