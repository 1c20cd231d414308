// The statistics around a logistic fit: the complete-separation test of
// each term, the likelihood-ratio chi-square of each variable by refitting
// without it, and permutation importance of the predictors.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/HeapSort.h"
#include "foundation/MersenneRandom.h"
#include "foundation/MessagePump.h"
#include "models/stat/LogisticModel.h"
#include <newmat/newmat.h>
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

namespace
{

// One row's value of a term together with its target, so that sorting by value carries the target
// along.
struct ValueTargetPair
{
  double Value;   // the term's design value
  double Target;  // the row's 0/1 target
};

// Orders by value, then by target. The tie-break makes the sequence of targets the same on each
// run, whatever order the sort leaves equal records in.
int CompareValueTargetPairs(const void* a, const void* b, void*, void*)
{
  const ValueTargetPair* x = static_cast<const ValueTargetPair*>(a);
  const ValueTargetPair* y = static_cast<const ValueTargetPair*>(b);
  if (x->Value != y->Value)
    return x->Value < y->Value ? -1 : 1;
  if (x->Target != y->Target)
    return x->Target < y->Target ? -1 : 1;
  return 0;
}

// The name of a term in the reports: the variable, with the category's
// label for an indicator of a variable of more than two categories.
void TermDisplayName(const ModelInput& term, char* out, int size)
{
  char name[200];
  term.Variable->GetName(name, sizeof(name), false);
  if (term.CategoryCode >= 0 && term.Variable->CategoryCount > 2)
  {
    char label[200];
    term.Variable->GetCategoryText(term.CategoryCode, label, sizeof(label), true, false);
    snprintf(out, size, "%s[%s]", name, label);
  }
  else
    snprintf(out, size, "%s", name);
}

// The weighted error of the model over the listed rows with one variable's
// values taken from the shuffled rows.
double LogisticPermutedError(ProjectClass* project, LogisticModel* model, VarClass* permuted,
                             int n, const int* list, const int* shuffled)
{
  // Indexed by column number. Columns that are not usable predictors keep the missing value code
  // throughout.
  std::vector<double> values(project->ColumnCount > 0 ? project->ColumnCount : 1,
                             project->MissingValueCode);
  const bool categorical = project->TargetIsCategorical;
  const int categories = project->TargetCategoryCount;
  // The matrix is indexed with the target's category count as its row length, so it is used only
  // when its size matches.
  const bool costs = project->MisclassificationMode == 2 && project->CostMatrix &&
                     project->CostMatrixSize == categories;
  double error = 0, total = 0;
  for (int i = 0; i < n; i++)
  {
    const int r = list[i];
    bool skip = false;
    for (VarClass* v = project->Variables; v && !skip; v = v->Next)
    {
      if (!v->IsPredictor() || v->CategoryCount < 2)
        continue;
      // Only the permuted variable is read from the shuffled row. A null permuted matches no
      // variable and so gives the unshuffled error.
      double x = project->GetDataValue(v == permuted ? shuffled[i] : r, v->Column);
      if (x == project->MissingValueCode)
      {
        if (project->LogisticMissingValues == 1)
          x = v->DefaultValue;
        else if (project->LogisticMissingValues == 2)
          x = project->GetSurrogateValue(r, v, true);
        else
          skip = true;
      }
      // The array is reused from row to row. A skipped row may leave it half filled, but the next
      // row sets each predictor again before it is used for a prediction.
      values[v->Column] = x;
    }
    // With neither replacement option in force, a row lacking a predictor adds to neither the
    // error nor the weight.
    if (skip)
      continue;
    const double w = project->GetCategoryRowWeight(r);
    const double actual = project->GetTargetValue(r);
    if (categorical)
    {
      const double c = PredictLogisticCategory(project, model, values.data(), nullptr, nullptr);
      if (c == project->MissingValueCode)
        continue;
      total += w;
      const int a = static_cast<int>(actual), p = static_cast<int>(c);
      // Rows of the matrix are actual categories and columns predicted ones: with 3 categories,
      // actual 2 predicted as 1 reads element 7. An actual category out of range falls through to
      // the plain count.
      if (costs && a >= 0 && a < categories)
        error += w * project->CostMatrix[a * categories + p];
      else if (a != p)
        error += w;
    }
    else
    {
      const double p = PredictLogisticProbability(project, model, values.data(), nullptr, nullptr);
      if (p == project->MissingValueCode)
        continue;
      error += w * (actual - p) * (actual - p);
      total += w;
    }
  }
  // If no row could be scored the result is 0 instead of a division by zero.
  return error / (total > 0 ? total : 1);
}

} // namespace

// Sorts the rows by each term in turn and looks at the order of the targets. A term that separates
// them is reported as a warning, and the result tells whether there was one; the fit itself is
// left to the caller. Terms without a variable, such as the constant, are passed over.
bool TestSeparation(ProjectClass* project, int n, int p, const NEWMAT::Matrix& x,
                    const NEWMAT::ColumnVector& y, const ModelInput* terms)
{
  std::vector<ValueTargetPair> pairs(n > 0 ? n : 1);
  bool found = false;
  for (int j = 0; j < p && !project->CheckStop(); j++)
  {
    if (!terms[j].Variable)
      continue;
    project->SetActivityText("Testing for separation of values (%.0lf%%)", j * 100.0 / p);
    // Newmat matrices count from 1, the pairs and terms from 0.
    for (int i = 0; i < n; i++)
      pairs[i] = {x(i + 1, j + 1), y(i + 1)};
    HeapSortRecords(pairs.data(), sizeof(ValueTargetPair), n, CompareValueTargetPairs, nullptr,
                    nullptr);
    const double v = pairs[0].Target;
    int i = 0;
    // Skips the leading run of one target value. If that value turns up again later, the targets
    // overlap: 0 0 1 1 separates, 0 1 0 1 does not.
    while (i < n && pairs[i].Target == v)
      i++;
    bool separates = true;
    for (; i < n; i++)
      if (pairs[i].Target == v)
      {
        separates = false;
        break;
      }
    if (!separates)
      continue;
    // The heading is written with the first term found, so a run without separation adds nothing
    // to the report.
    if (!found)
      ReportPrintf(project, "\n------  Report On Separation of Variables  ------\n\n");
    found = true;
    // Holds two texts of up to 199 characters plus the brackets.
    char name[420];
    TermDisplayName(terms[j], name, sizeof(name));
    ReportPrintf(project, "Warning: Complete separation of target values occurs on %s\n", name);
  }
  if (found)
    ReportPrintf(project, "\n");
  return found;
}

// Refits the model once per variable, without that variable, and compares log-likelihoods. Terms
// of one variable must be adjacent, because they are removed as the block from b to e - 1; the
// result is stored on the block's first term. A full fit of -40 and a reduced one of -43 give a
// ratio of 6.
void ComputeLikelihoodRatios(ProjectClass* project, LogisticModel* model, int n,
                             const NEWMAT::Matrix& x, const NEWMAT::ColumnVector& y)
{
  const int p = model->TermCount;
  for (int b = 0; b < p;)
  {
    int e = b + 1;
    while (e < p && model->Terms[b].Variable && model->Terms[e].Variable == model->Terms[b].Variable)
      e++;
    const int kept = p - (e - b);
    // This value stays if no other terms remain, or if the refit throws, does not converge or ends
    // with a higher likelihood than the full model.
    model->Stats[b].LikelihoodRatio = project->MissingValueCode;
    if (model->Terms[b].Variable)
    {
      char name[200];
      model->Terms[b].Variable->GetName(name, sizeof(name), false);
      project->SetActivityText("Calculating likelihood ratio for %s", name);
    }
    else
      project->SetActivityText("Calculating likelihood ratio for Constant");
    if (kept > 0)
    {
      // An exception costs only this variable its ratio; the loop goes on with the next block.
      try
      {
        NEWMAT::Matrix reduced(n, kept);
        for (int i = 1; i <= n; i++)
        {
          int c = 1;
          for (int j = 0; j < p; j++)
            if (j < b || j >= e)
              reduced(i, c++) = x(i, j + 1);
        }
        NEWMAT::RowVector beta(kept);
        double ll = 0;
        int code = 0;
        LogisticModel* refit =
            FitLogistic(project, &code, nullptr, kept, n, reduced, y, beta, nullptr, &ll,
                        project->LogisticIncludeConstant != 0, project->LogisticFirth, 0);
        // Only the status code and the log-likelihood are needed from the refit.
        delete refit;
        if (code == LogisticFitConverged && ll <= model->LogLikelihood)
          model->Stats[b].LikelihoodRatio = -2 * (ll - model->LogLikelihood);
      }
      catch (...)
      {
      }
    }
    b = e;
  }
}

// Measures how much the error grows when one variable's values are exchanged between rows, then
// scales the growth so that the largest is 1. Growths of 0.06 and 0.03 become 1 and 0.5.
void ComputeLogisticImportance(ProjectClass* project, LogisticModel* model, BitSet* rows)
{
  MersenneRandom random;
  random.Seed(43);
  random.Seed(project->SeedVariableImportance);
  project->SetActivityText("Calculating importance of variables");
  // Variables that are not measured, or not reached before a stop, therefore end with 0.
  for (VarClass* v = project->Variables; v; v = v->Next)
    v->Importance = 0;
  std::vector<int> list;
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
    list.push_back(r);
  const int n = static_cast<int>(list.size());
  if (n == 0)
    return;
  std::vector<int> shuffled(list);
  // Swapping keeps each row in the list exactly once. The same shuffle serves all variables, so
  // their errors are compared on equal terms.
  for (int i = 0; i < n; i++)
  {
    const int j = random.IntInRange(0, n - 1);
    std::swap(shuffled[i], shuffled[j]);
  }
  const double base = LogisticPermutedError(project, model, nullptr, n, list.data(), shuffled.data());
  int done = 0;
  const int usable = project->UsablePredictorCount > 0 ? project->UsablePredictorCount : 1;
  for (VarClass* v = project->Variables; v; v = v->Next)
  {
    if (v->IsPredictor() && v->CategoryCount >= 2)
    {
      const double percent = 100.0 * done / usable;
      char name[200];
      v->GetName(name, sizeof(name), false);
      project->SetActivityText("%3.0lf%%:  Computing importance of %s",
                               percent < 100 ? percent : 100, name);
      const double e =
          LogisticPermutedError(project, model, v, n, list.data(), shuffled.data());
      // An error that falls after shuffling counts as no importance: with a base of 0.20, 0.26
      // gives 0.06 and 0.18 gives 0.
      v->Importance = (e > base ? e : base) - base;
      done++;
    }
    if (project->CheckStop())
      break;
  }
  double largest = 0;
  for (VarClass* v = project->Variables; v; v = v->Next)
    if (v->Importance > largest)
      largest = v->Importance;
  // Avoids dividing by zero when no variable raised the error.
  if (largest <= 0)
    largest = 1;
  for (VarClass* v = project->Variables; v; v = v->Next)
    v->Importance /= largest;
}
