// The permutation importance of the predictors: the error of the rows with
// each predictor's values taken from shuffled rows, against the base error.
#include "models/common/PermutationImportance.h"

#include <utility>
#include <vector>

#include "foundation/BitSet.h"
#include "foundation/MersenneRandom.h"
#include "project/ProjectClass.h"

void ComputePermutationImportance(ProjectClass* p, BitSet* rows, const PermutedErrorFunction& error)
{
  p->SetStageText("Calculating importance of variables");
  p->SetStepText("Setting up data for importance calculation");
  p->SetActivityText("%s", "");
  MersenneRandom random(43);
  random.Seed(p->SeedVariableImportance);
  const int n = rows->CountSetBits(0, -1);
  std::vector<int> list, permuted;
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
    list.push_back(r);
  permuted = list;
  // Swapping only reorders the row numbers, so each row still occurs exactly once and a permuted
  // predictor keeps its set of values. A row may end up as its own partner.
  for (int i = 0; i < n; i++)
  {
    const int j = random.IntInRange(0, n - 1);
    std::swap(permuted[i], permuted[j]);
  }
  // Reset before the empty check, so that no rows means an importance of 0 and not an old figure.
  for (VarClass* v = p->Variables; v; v = v->Next)
    v->Importance = v->SecondImportance = 0;
  if (n == 0)
    return;
  p->SetStepText("Computing base error rate");
  const double base = error(nullptr, n, list.data(), permuted.data());
  int usable = 0;
  for (VarClass* v = p->Variables; v; v = v->Next)
    if (v->IsPredictor() && v->CategoryCount > 1)
      usable++;
  double largest = 0;
  int done = 0;
  // After a stop the remaining predictors keep 0, and the scaling below still runs on those done.
  for (VarClass* v = p->Variables; v && !p->CheckStop(); v = v->Next)
  {
    if (!v->IsPredictor() || v->CategoryCount < 2)
      continue;
    done++;
    double percent = 100.0 * done / (usable > 0 ? usable : 1);
    char name[64];
    v->GetName(name, sizeof(name), false);
    p->SetStepText("%3.0lf%%:  Computing importance of %s", percent < 100 ? percent : 100, name);
    const double e = error(v, n, list.data(), permuted.data());
    // An error below the base counts as 0. With base 0.20 and errors 0.30, 0.25 and 0.15 the
    // differences are 0.10, 0.05 and 0, which scale to 1, 0.5 and 0.
    v->Importance = (e > base ? e : base) - base;
    if (v->Importance > largest)
      largest = v->Importance;
  }
  // Avoids dividing by zero when no predictor raised the error.
  if (largest <= 0)
    largest = 1;
  for (VarClass* v = p->Variables; v; v = v->Next)
    v->Importance /= largest;
}
