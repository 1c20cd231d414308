// ProjectClass: the misclassification cost matrix and the re-indexing of
// per-category settings after a data re-read.
//
// Cost matrices are row-major n x n arrays: element actual * n + predicted
// is the cost of classifying a row of category `actual` as `predicted`.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "project/ProjectClass.h"

namespace
{
// The text with ASCII letters in lower case: texts equal without regard to
// case give one key.
std::string FoldCategoryText(const char* text)
{
  std::string key(text);
  for (char& c : key)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return key;
}

// The default costs: 0 on the diagonal, 1 elsewhere.
void FillDefaultCosts(double* matrix, int n)
{
  for (int a = 0; a < n; a++)
    for (int p = 0; p < n; p++)
      matrix[a * n + p] = a == p ? 0.0 : 1.0;
}

// s[k] = the saved index of current category k, found by text; false when
// the counts differ from n or a category has no saved twin.
bool MapToSavedOrder(const VarClass* target, int n, int* s)
{
  if (!target || target->CategoryCount != n || target->SavedCategoryCount != n)
    return false;
  // The saved entries by case-folded text: a long category list maps in
  // time linear in its length. The first entry of a text wins.
  std::unordered_map<std::string, const CategoryEntry*> saved;
  try
  {
    for (const CategoryEntry* entry = target->SavedCategories; entry; entry = entry->Next)
      if (entry->Name)
        saved.emplace(FoldCategoryText(entry->Name), entry);
    for (int k = 0; k < n; k++)
    {
      const CategoryEntry* current = target->GetCategoryEntry(k);
      if (!current || !current->Name)
        return false;
      auto found = saved.find(FoldCategoryText(current->Name));
      if (found == saved.end() || found->second->Index < 0 || found->second->Index >= n)
        return false;
      s[k] = found->second->Index;
    }
  }
  catch (const std::bad_alloc&)
  {
    return false;
  }
  return true;
}
} // namespace

void ProjectClass::SetupCostMatrix(VarClass* target)
{
  free(CostMatrix);
  CostMatrix = nullptr;
  CostMatrixSize = 0;
  const int n = target ? target->CategoryCount : 0;
  if (UserCostMatrix && UserCostMatrixSize != n)
  {
    free(UserCostMatrix);
    UserCostMatrix = nullptr;
    UserCostMatrixSize = 0;
  }
  if (n <= 0)
    return;
  CostMatrix = static_cast<double*>(malloc(static_cast<size_t>(n) * n * sizeof(double)));
  if (!CostMatrix)
    return;
  CostMatrixSize = n;
  FillDefaultCosts(CostMatrix, n);
  if (UserCostMatrix)
    memcpy(CostMatrix, UserCostMatrix, static_cast<size_t>(n) * n * sizeof(double));
}

double ProjectClass::GetMisclassificationCost(int actual, int predicted)
{
  const int n = CostMatrixSize;
  if (MisclassificationMode == 2 && CostMatrix && actual >= 0 && actual < n && predicted >= 0 &&
      predicted < n)
    return CostMatrix[actual * n + predicted];
  return actual == predicted ? 0.0 : 1.0;
}

double* ProjectClass::ReorderCategoryMatrix(VarClass* target, double* matrix, int n)
{
  if (!matrix || n <= 0)
  {
    free(matrix);
    return nullptr;
  }
  int* s = static_cast<int*>(malloc(n * sizeof(int)));
  double* reordered =
      s ? static_cast<double*>(malloc(static_cast<size_t>(n) * n * sizeof(double))) : nullptr;
  if (reordered && MapToSavedOrder(target, n, s))
  {
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++)
        reordered[i * n + j] = matrix[s[i] * n + s[j]];
    free(s);
    free(matrix);
    return reordered;
  }
  // The costs cannot follow their categories: back to the default costs,
  // never to a matrix that charges for a correct classification.
  free(s);
  free(reordered);
  FillDefaultCosts(matrix, n);
  return matrix;
}

double* ProjectClass::ReorderCategoryVector(VarClass* target, double* vector, int n)
{
  if (!vector || n <= 0)
  {
    free(vector);
    return nullptr;
  }
  int* s = static_cast<int*>(malloc(n * sizeof(int)));
  double* reordered = s ? static_cast<double*>(malloc(n * sizeof(double))) : nullptr;
  if (reordered && MapToSavedOrder(target, n, s))
  {
    for (int i = 0; i < n; i++)
      reordered[i] = vector[s[i]];
    free(s);
    free(vector);
    return reordered;
  }
  free(s);
  free(reordered);
  for (int i = 0; i < n; i++)
    vector[i] = 1.0;
  return vector;
}
