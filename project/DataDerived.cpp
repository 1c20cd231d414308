// Where the data read meets the variables that do not come from the file
// (PCA components of a bound transformation, generated time-series
// variables) and the control variables bound by name before each read.
#include "project/ProjectClass.h"

#include <cstring>

#include "project/ResultCodes.h"

namespace
{

// Deletes a chain of variables with their categories.
void DeleteChain(VarClass* chain)
{
  while (chain)
  {
    VarClass* next = chain->Next;
    chain->ReleaseCategories();
    chain->FreeSavedCategories();
    delete chain;
    chain = next;
  }
}

}  // namespace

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
  VarClass** tail = &Variables;
  while (*tail)
    tail = &(*tail)->Next;
  if (TimeSeriesMode)
    *tail = generatedChain;
  else
    DeleteChain(generatedChain);
  ColumnCount = 0;
  for (VarClass* variable = Variables; variable; variable = variable->Next)
    variable->SetColumn(ColumnCount++);
  BuildVariableArray();
  RelinkModelInputs();
}

void ProjectClass::RefreshDerivedVariables()
{
  AddPcaComponentVariables(nullptr);
  RelinkModelInputs();
  BindControlVariables();
}

int ProjectClass::PrepareDerivedData()
{
  return IsPcaTransformApplied() ? ApplyPcaTransform(BoundPca) : RESULT_SUCCESS;
}

void ProjectClass::ReorderTargetCategorySettings()
{
  CostMatrix = ReorderCategoryMatrix(TargetVariable, CostMatrix, CostMatrixSize);
  UserCostMatrix = ReorderCategoryMatrix(TargetVariable, UserCostMatrix, UserCostMatrixSize);
  CategoryWeights = ReorderCategoryVector(TargetVariable, CategoryWeights, CategoryWeightCount);
}
