// The design matrix of a linear regression: row exclusions, indicator terms,
// the constant, and case weights realised as repeated design rows.
#include <cstdlib>
#include <new>

#include "foundation/BitSet.h"
#include "foundation/DataCache.h"
#include "models/common/CategoriesPresent.h"
#include "models/stat/linear/LinearModel.h"
#include <newmat/newmat.h>
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

namespace
{

// Holds the data cache's lock while a worker thread reads one row (the
// cache pages values in and out as it reads); nothing without a cache.
class RowReadLock
{
public:
  explicit RowReadLock(ProjectClass* project) : cache(project->Cache)
  {
    if (cache)
      cache->Lock("LinearCrossValidateFold");
  }
  ~RowReadLock()
  {
    if (cache)
      cache->Unlock();
  }

private:
  DataCache* cache;
};

// A predictor in the design's sense: the predictor role and two values.
bool IsDesignPredictor(const VarClass* v)
{
  return v->IsPredictor() && v->CategoryCount > 1;
}

// The value of a used variable in a row with the missing-value method
// applied: method 1 the default value, 2 the surrogate value.
double ReplacedValue(ProjectClass* project, VarClass* v, int row, int missingMethod)
{
  double x = project->GetDataValue(row, v->Column);
  if (x != project->MissingValueCode)
    return x;
  if (missingMethod == 2)
    return project->GetSurrogateValue(row, v, true);
  if (missingMethod == 1)
    return v->DefaultValue;
  return x;
}

// Copies a row is worth: its weight rounded, with a weight variable or
// balancing by weights; one otherwise.
int RowCopies(ProjectClass* project, int row, bool weighted)
{
  if (!weighted)
    return 1;
  double w = project->GetCategoryRowWeight(row);
  if (w == project->MissingValueCode || w < 0.5)
    return 0;
  return static_cast<int>(w + 0.5);
}

} // namespace

bool SetupLinearDesign(ProjectClass* project, BitSet* rows, bool includeConstant,
                       int missingMethod, bool reportExclusions, LinearDesign* out)
{
  *out = LinearDesign{};
  const double missing = project->MissingValueCode;
  int missingTarget = 0;
  int missingWeight = 0;
  int missingPredictor = 0;

  // First pass: rows without a target, a usable weight or (method 0) a
  // predictor leave the set.
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
  {
    RowReadLock lock(project);
    double w = project->GetCategoryRowWeight(r);
    if (project->GetTargetValue(r) == missing)
    {
      rows->ClearRange(r, r);
      missingTarget++;
    }
    else if (w == missing || (w <= 0 && !project->TimeSeriesMode))
    {
      rows->ClearRange(r, r);
      missingWeight++;
    }
    else if (missingMethod == 0)
    {
      for (VarClass* v = project->Variables; v; v = v->Next)
        if (IsDesignPredictor(v) && project->GetDataValue(r, v->Column) == missing)
        {
          rows->ClearRange(r, r);
          missingPredictor++;
          break;
        }
    }
  }

  // The used variables and their terms.
  int variableCount = 0;
  for (VarClass* v = project->Variables; v; v = v->Next)
    variableCount++;
  VarClass** used = static_cast<VarClass**>(calloc(variableCount + 1, sizeof(VarClass*)));
  int** chosen = static_cast<int**>(calloc(variableCount + 1, sizeof(int*)));
  int* chosenCount = static_cast<int*>(calloc(variableCount + 1, sizeof(int)));
  bool ok = used && chosen && chosenCount;
  int usedCount = 0;
  int terms = includeConstant ? 1 : 0;
  for (VarClass* v = project->Variables; ok && v; v = v->Next)
  {
    if (!IsDesignPredictor(v) || !VariableVariesInRows(project, v, rows))
      continue;
    if (!v->IsCategorical)
    {
      used[usedCount++] = v;
      terms++;
      continue;
    }
    int* present = nullptr;
    int n = ListCategoriesPresent(project, v, rows, &present, missingMethod);
    if (n >= 2)
    {
      int* selected = nullptr;
      int k = project->SelectIndicatorCategories(v, &selected, n, present);
      if (!selected)
        ok = false;
      chosen[usedCount] = selected;
      chosenCount[usedCount] = k;
      used[usedCount++] = v;
      terms += k;
    }
    free(present);
  }

  ModelInput* termArray = nullptr;
  if (ok)
    termArray = static_cast<ModelInput*>(calloc(terms > 0 ? terms : 1, sizeof(ModelInput)));
  if (termArray)
  {
    int t = 0;
    for (int u = 0; u < usedCount; u++)
    {
      VarClass* v = used[u];
      const int k = v->IsCategorical ? chosenCount[u] : 1;
      for (int j = 0; j < k; j++)
      {
        ModelInput& term = termArray[t++];
        term.Column = v->Column;
        term.Variable = v;
        term.CategoryCode = v->IsCategorical ? chosen[u][j] : -1;
        term.CategoryCount = k;
        term.RangeLow = v->IsCategorical ? 0 : v->RangeLow;
        term.RangeHigh = v->IsCategorical ? 1 : v->RangeHigh;
      }
    }
    if (includeConstant)
    {
      ModelInput& term = termArray[t++];
      term.Column = -1;
      term.Variable = nullptr;
      term.CategoryCode = -1;
      term.CategoryCount = 1;
    }
  }

  // Second pass: rows missing every used variable leave the set; the
  // others enter the design as often as their rounded weight.
  const bool weighted = project->RowWeights || project->TargetBalancing == 3;
  long long listLength = 0;
  for (int r = rows->NextSetBit(-1); termArray && r >= 0; r = rows->NextSetBit(r))
    listLength += RowCopies(project, r, weighted);
  int* rowList = nullptr;
  if (termArray)
    rowList = static_cast<int*>(malloc(sizeof(int) * (listLength > 0 ? listLength : 1)));
  int designRows = 0;
  for (int r = rows->NextSetBit(-1); rowList && r >= 0; r = rows->NextSetBit(r))
  {
    int missingCount = 0;
    {
      RowReadLock lock(project);
      for (int u = 0; u < usedCount; u++)
        if (project->GetDataValue(r, used[u]->Column) == missing)
          missingCount++;
    }
    if (usedCount > 0 && missingCount == usedCount)
    {
      rows->ClearRange(r, r);
      missingPredictor++;
      continue;
    }
    if (missingCount == 0 || missingMethod != 0)
      for (int c = RowCopies(project, r, weighted); c > 0; c--)
        rowList[designRows++] = r;
  }

  if (reportExclusions)
  {
    if (missingTarget)
      ReportPrintf(project, "\nNumber of rows excluded because of missing target value = %d\n",
                   missingTarget);
    if (missingWeight)
      ReportPrintf(project, "\nNumber of rows excluded because of missing weight value = %d\n",
                   missingWeight);
    if (missingPredictor)
      ReportPrintf(project,
                   "\nNumber of rows excluded because of missing predictor values = %d\n",
                   missingPredictor);
  }

  for (int u = 0; chosen && u < usedCount; u++)
    free(chosen[u]);
  free(chosen);
  free(chosenCount);
  free(used);
  if (!rowList)
  {
    free(termArray);
    return false;
  }
  out->Terms = termArray;
  out->TermCount = terms;
  out->PredictorCount = usedCount;
  out->RowList = rowList;
  out->DesignRows = designRows;
  out->MissingMethod = missingMethod;
  return true;
}

namespace
{

// The value of one term in a data row: a continuous term's value (missing
// ones replaced), an indicator term's 0 or 1, the constant's 1.
double DesignValue(ProjectClass* project, const LinearDesign& design, const ModelInput& term, int row)
{
  if (!term.Variable)
    return 1.0;
  double x = ReplacedValue(project, term.Variable, row, design.MissingMethod);
  if (term.CategoryCode < 0)
    return x;
  return static_cast<int>(x) == term.CategoryCode ? 1.0 : 0.0;
}

} // namespace

void FillLinearDesignRows(ProjectClass* project, const LinearDesign& design, int first, int count,
                          NEWMAT::Matrix& block)
{
  const int terms = design.TermCount;
  block.ReSize(count > 0 ? count : 1, terms > 0 ? terms : 1);
  block = 0.0;
  for (int i = 0; i < count; i++)
  {
    const int r = design.RowList[first + i];
    RowReadLock lock(project);
    for (int t = 0; t < terms; t++)
      block(i + 1, t + 1) = DesignValue(project, design, design.Terms[t], r);
  }
}

void FillLinearDesignColumns(ProjectClass* project, const LinearDesign& design, int first,
                             int count, double* columns, int stride)
{
  for (int i = 0; i < count; i++)
  {
    const int r = design.RowList[first + i];
    RowReadLock lock(project);
    for (int t = 0; t < design.TermCount; t++)
      columns[static_cast<size_t>(t) * stride + i] = DesignValue(project, design, design.Terms[t], r);
  }
}
