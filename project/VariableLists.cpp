// ProjectClass: look-ups in the variable list, detaching derived variables,
// binding model inputs by column and listing a variable's categories.
#include <cstdlib>
#include <cstring>

#include "foundation/HeapSort.h"
#include "project/ProjectClass.h"

namespace
{
// Takes the variables that `belongs` selects out of the list (order kept)
// and returns them as a chain; the column count becomes the number left.
template <typename Predicate>
VarClass* DetachVariables(ProjectClass* project, Predicate belongs)
{
  VarClass* chain = nullptr;
  VarClass** chainTail = &chain;
  int left = 0;
  for (VarClass** link = &project->Variables; *link;)
  {
    VarClass* variable = *link;
    if (belongs(variable))
    {
      *link = variable->Next;
      variable->Next = nullptr;
      *chainTail = variable;
      chainTail = &variable->Next;
    }
    else
    {
      left++;
      link = &variable->Next;
    }
  }
  project->ColumnCount = left;
  return chain;
}
} // namespace

VarClass* ProjectClass::FindVariable(const char* name)
{
  if (!name)
    return nullptr;
  for (VarClass* variable = Variables; variable; variable = variable->Next)
    if (strcmp(variable->Name, name) == 0)
      return variable;
  return nullptr;
}

int ProjectClass::GetNameColumnWidth(bool includeTarget, bool withCategories)
{
  int width = 1;
  for (VarClass* variable = Variables; variable; variable = variable->Next)
  {
    if (!variable->IsPredictor() && !(includeTarget && variable->Role == ROLE_TARGET))
      continue;
    char text[VariableNameLength + CategoryTextLength + 4];
    variable->GetName(text, VariableNameLength + 1, false);
    int length = static_cast<int>(strlen(text));
    if (length > width)
      width = length;
    if (!withCategories || !variable->IsCategorical)
      continue;
    for (int k = 0; k < variable->CategoryCount; k++)
    {
      variable->GetNameWithCategory(k, text, sizeof(text), false, false);
      length = static_cast<int>(strlen(text));
      if (length > width)
        width = length;
    }
  }
  return width;
}

VarClass* ProjectClass::DetachGeneratedVariables()
{
  return DetachVariables(this, [](const VarClass* v) { return v->IsGenerated; });
}

VarClass* ProjectClass::DetachPcaVariables()
{
  return DetachVariables(this, [](const VarClass* v) { return v->IsPcaComponent; });
}

void ProjectClass::BindModelInputs(ModelInput* inputs, int count)
{
  if (!VariableArray)
    BuildVariableArray();
  for (int k = 0; k < count; k++)
  {
    int column = inputs[k].Column;
    inputs[k].Variable =
        VariableArray && column >= 0 && column < ColumnCount ? VariableArray[column] : nullptr;
  }
}

void ProjectClass::RelinkModelInputs()
{
  // Each model type that keeps a ModelInput array binds it here, in the
  // order network, logistic, LogitBoost, LDA, cascade, RBF, GEP, as those
  // model objects gain their input arrays; the SVM terms are kept by the
  // project itself.
  if (SvmInputs && SvmInputCount > 0)
    BindModelInputs(SvmInputs, SvmInputCount);
}

CategoryEntry** ProjectClass::ListCategoryEntries(VarClass* variable, bool sort)
{
  int count = variable ? variable->CategoryCount : 0;
  CategoryEntry** list =
      static_cast<CategoryEntry**>(calloc(count > 0 ? count : 1, sizeof(CategoryEntry*)));
  if (!list || count <= 0)
    return list;
  int k = 0;
  for (CategoryEntry* entry = variable->Categories; entry && k < count; entry = entry->Next)
    list[k++] = entry;
  if (sort && variable->IsCategorical)
  {
    CategorySortContext context = {this, variable, false};
    HeapSortPointers(reinterpret_cast<void**>(list), k, CompareCategoryEntries, &context, nullptr);
  }
  return list;
}

void ProjectClass::FreeCategorySetup()
{
  free(RowTargetCategories);
  RowTargetCategories = nullptr;
  RowTargetCategoryCount = 0;
  free(CostWorkMatrix);
  CostWorkMatrix = nullptr;
  free(SvmInputs);
  SvmInputs = nullptr;
  SvmInputCount = 0;
}
