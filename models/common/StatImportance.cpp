// Permutation importance shared by the logistic and discriminant builders.
#include "models/common/StatImportance.h"

#include <utility>
#include <vector>

#include "foundation/BitSet.h"
#include "foundation/MersenneRandom.h"
#include "project/ProjectClass.h"

// Calls the error function once without a permuted variable for the base, then once per predictor.
// The model pointer is only passed through to that function. All calls share the same shuffled
// list, so the predictors are compared under the same partners.
void ComputePermutationImportance(ProjectClass* project, void* model, BitSet* rows,
                                  PermutedErrorFunction error)
{
  MersenneRandom random;
  random.Seed(43);
  random.Seed(project->SeedVariableImportance);
  project->SetActivityText("Calculating importance of variables");
  for (VarClass* v = project->Variables; v; v = v->Next)
    v->Importance = 0;
  std::vector<int> list;
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
    list.push_back(r);
  const int n = static_cast<int>(list.size());
  if (n == 0)
    return;
  std::vector<int> shuffled(list);
  for (int i = 0; i < n; i++)
    std::swap(shuffled[i], shuffled[random.IntInRange(0, n - 1)]);
  const double base = error(project, model, nullptr, n, list.data(), shuffled.data());
  int done = 0;
  const int usable = project->UsablePredictorCount > 0 ? project->UsablePredictorCount : 1;
  for (VarClass* v = project->Variables; v; v = v->Next)
  {
    if (v->IsPredictor() && v->CategoryCount >= 2)
    {
      // Uses the predictors already finished, so four usable ones show 0, 25, 50 and 75 percent.
      const double percent = 100.0 * done / usable;
      char name[200];
      v->GetName(name, sizeof(name), false);
      project->SetActivityText("%3.0lf%%:  Computing importance of %s",
                               percent < 100 ? percent : 100, name);
      const double e = error(project, model, v, n, list.data(), shuffled.data());
      v->Importance = (e > base ? e : base) - base;
      done++;
    }
    // Leaving the loop early still reaches the scaling, so the predictors computed so far are
    // scaled among themselves.
    if (project->CheckStop())
      break;
  }
  double largest = 0;
  for (VarClass* v = project->Variables; v; v = v->Next)
    if (v->Importance > largest)
      largest = v->Importance;
  for (VarClass* v = project->Variables; v; v = v->Next)
    v->Importance /= largest > 0 ? largest : 1;
}

// Fills values by data column, so the array must reach the highest predictor column; entries of
// other columns are not touched. Only the permuted variable is read from the partner row.
bool PermutedRowValues(ProjectClass* project, VarClass* permuted, int row, int partner,
                       int missingMethod, double* values)
{
  for (VarClass* v = project->Variables; v; v = v->Next)
  {
    if (!v->IsPredictor() || v->CategoryCount < 2)
      continue;
    double x = project->GetDataValue(v == permuted ? partner : row, v->Column);
    if (x == project->MissingValueCode)
    {
      // Any method other than 1 or 2 rejects the row at its first missing value, which leaves
      // values partly filled.
      if (missingMethod == 1)
        x = v->DefaultValue;
      else if (missingMethod == 2)
        x = project->GetSurrogateValue(row, v, true);
      else
        return false;
    }
    values[v->Column] = x;
  }
  return true;
}

void AddClassificationError(ProjectClass* project, int actual, int predicted, double weight,
                            double* error, double* total)
{
  const int g = project->TargetCategoryCount;
  // Costs apply only when the matrix exists and its size matches the current number of categories,
  // so the index below stays inside it.
  const bool costs = project->MisclassificationMode == 2 && project->CostMatrix &&
                     project->CostMatrixSize == g;
  *total += weight;
  // The matrix is stored by actual category: with three categories, actual 2 and predicted 1 read
  // element 7, and a cost of 5 at weight 2 adds 10. A category out of range falls back to the
  // plain count of mismatches. Both sums accumulate, so the caller must set them to zero first.
  if (costs && actual >= 0 && actual < g && predicted >= 0 && predicted < g)
    *error += weight * project->CostMatrix[actual * g + predicted];
  else if (actual != predicted)
    *error += weight;
}
