// Where the data read meets the variables that do not come from the file
// (PCA components of a bound transformation, generated time-series
// variables) and the control variables bound by name before each read.
#include "project/ProjectClass.h"

#include <cstring>

#include "project/ResultCodes.h"

void ProjectClass::BindCrossValidationVariable()
{
  if (CvControlVariableName[0] == '\0')
  {
    CvControlVariable = nullptr;
    UseCvControlVariable = 0;
    return;
  }
  CvControlVariable = FindVariableByName(CvControlVariableName);
}

void ProjectClass::BindValidationControlVariable()
{
  ValidationControlVariable = nullptr;
  ValidationControlCategoryIndex = -1;
  if (ValidationControlVariableName[0] == '\0')
    return;
  VarClass* variable = FindVariableByName(ValidationControlVariableName);
  if (!variable || !variable->IsCategorical)
    return;
  ValidationControlVariable = variable;
  ValidationControlCategoryIndex = variable->FindCategory(ValidationControlCategory);
}

void ProjectClass::BindControlVariables()
{
  BindCrossValidationVariable();
  BindValidationControlVariable();
}

void ProjectClass::AttachDerivedVariables(VarClass* pcaChain, VarClass* generatedChain)
{
  // Component variables live in the list only while a bound transformation
  // is applied; generated variables only in a time-series project. Both
  // follow the file's variables, numbered on.
  AddPcaComponentVariables(pcaChain);
  // The generated variables are made anew from the generation flags; those
  // of the old chain pass on their roles.
  if (generatedChain)
    CreateTimeSeriesVariables(generatedChain);
  else if (TimeSeriesMode)
    CreateTimeSeriesVariables(nullptr);
  ColumnCount = 0;
  for (VarClass* variable = Variables; variable; variable = variable->Next)
    variable->SetColumn(ColumnCount++);
  BuildVariableArray();
  RelinkModelInputs();
}

void ProjectClass::RefreshDerivedVariables()
{
  AddPcaComponentVariables(nullptr);
  if (TimeSeriesMode)
    CreateTimeSeriesVariables(nullptr);
  RelinkModelInputs();
  BindControlVariables();
}

int ProjectClass::PrepareDerivedData()
{
  int result = IsPcaTransformApplied() ? ApplyPcaTransform(BoundPca) : RESULT_SUCCESS;
  if (result == RESULT_SUCCESS && TimeSeriesMode)
    result = PrepareTimeSeriesData();
  return result;
}

void ProjectClass::ReorderTargetCategorySettings()
{
  CostMatrix = ReorderCategoryMatrix(TargetVariable, CostMatrix, CostMatrixSize);
  UserCostMatrix = ReorderCategoryMatrix(TargetVariable, UserCostMatrix, UserCostMatrixSize);
  CategoryWeights = ReorderCategoryVector(TargetVariable, CategoryWeights, CategoryWeightCount);
}
