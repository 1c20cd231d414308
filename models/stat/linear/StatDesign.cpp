// Shared design steps of the logistic and discriminant set-ups.
#include "models/stat/linear/StatDesign.h"

#include <cmath>
#include <cstdlib>

#include "foundation/BitSet.h"
#include "platform/MessagePump.h"
#include "models/stat/linear/LinearModel.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

// Turns the project's variables and a set of rows into the terms, row list and cell values of a
// design. ExcludeUnusableRows clears rows first, so that BuildModelTerms judges variation over the
// rows that remain; ListDesignRows then needs those terms to find rows without any predictor
// value, and DesignTermValue fills one cell. The passes share the caller's BitSet, which they
// shrink in place, and a RowExclusions that they add to and ReportRowExclusions prints.
// FindAliasedTerms stands apart: it sees nothing but the cross products of a finished design.
bool IsDesignVariable(const VarClass* v)
{
  return v->IsPredictor() && v->CategoryCount > 1;
}

void ExcludeUnusableRows(ProjectClass* project, BitSet* rows, int missingMethod, double minWeight,
                         bool weightAboveZero, RowExclusions* counts)
{
  const double missing = project->MissingValueCode;
  int seen = 0;
  // Clearing the current row inside the loop does not disturb the walk, because the next search
  // starts from the row number r and not from stored state.
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
  {
    if (++seen % 100 == 0)
      PumpUiMessages();
    const double w = project->GetCategoryRowWeight(r);
    // With minWeight 0.5 a weight of 0.3 is too low, but with weightAboveZero it passes and 0 is
    // the first value to fail.
    const bool lowWeight = weightAboveZero ? w <= 0 : w < minWeight;
    // The tests form one chain, so a row is counted under the first reason that applies and the
    // three counts never overlap.
    if (project->GetTargetValue(r) == missing)
    {
      rows->ClearRange(r, r);
      counts->MissingTarget++;
    }
    else if (w == missing || (lowWeight && !project->TimeSeriesMode))
    {
      // A time series keeps a light row, but a missing weight drops the row there too.
      rows->ClearRange(r, r);
      counts->MissingWeight++;
    }
    else if (missingMethod == 0)
    {
      for (VarClass* v = project->Variables; v; v = v->Next)
        if (IsDesignVariable(v) && project->GetDataValue(r, v->Column) == missing)
        {
          rows->ClearRange(r, r);
          counts->MissingPredictor++;
          // One missing predictor is enough; going on would count the same row again for the next
          // one.
          break;
        }
    }
  }
}

ModelInput* BuildModelTerms(ProjectClass* project, BitSet* rows, int missingMethod,
                            bool includeConstant, int* termCount, int* usedVariables)
{
  *termCount = 0;
  *usedVariables = 0;
  // An upper bound taken before the variation tests: with the constant, one continuous variable
  // and one of 4 categories it is 1 + 1 + 4 = 6, though fewer terms may be filled.
  int capacity = includeConstant ? 1 : 0;
  for (VarClass* v = project->Variables; v; v = v->Next)
    if (IsDesignVariable(v))
      capacity += v->IsCategorical ? v->CategoryCount : 1;
  ModelInput* terms =
      static_cast<ModelInput*>(calloc(capacity > 0 ? capacity : 1, sizeof(ModelInput)));
  if (!terms)
    return nullptr;
  int t = 0;
  for (VarClass* v = project->Variables; v; v = v->Next)
  {
    if (!IsDesignVariable(v) || !VariableVariesInRows(project, v, rows))
      continue;
    if (!v->IsCategorical)
    {
      ModelInput& term = terms[t++];
      term.Column = v->Column;
      term.Variable = v;
      // A negative code marks a term whose value enters the design as it is; DesignTermValue tests
      // for it.
      term.CategoryCode = -1;
      term.CategoryCount = 1;
      term.RangeLow = v->RangeLow;
      term.RangeHigh = v->RangeHigh;
      (*usedVariables)++;
      continue;
    }
    int* present = nullptr;
    const int n = ListCategoriesPresent(project, v, rows, &present, missingMethod);
    // A variable with a single category left in these rows would give a constant column, so it
    // adds no term and is not counted as used.
    if (n >= 2)
    {
      int* selected = nullptr;
      const int k = project->SelectIndicatorCategories(v, &selected, n, present);
      // No selection ends the whole build: both arrays are released here, and termCount still
      // holds the 0 stored at the start.
      if (!selected)
      {
        free(present);
        free(terms);
        return nullptr;
      }
      for (int j = 0; j < k; j++)
      {
        ModelInput& term = terms[t++];
        term.Column = v->Column;
        term.Variable = v;
        term.CategoryCode = selected[j];
        // The number of indicator terms made for the variable, which need not equal its number of
        // categories.
        term.CategoryCount = k;
        term.RangeLow = 0;
        term.RangeHigh = 1;
      }
      free(selected);
      (*usedVariables)++;
    }
    free(present);
  }
  if (includeConstant)
  {
    // The null Variable is what the other functions recognise the constant by. Its place at the
    // end matches the constantLast order of FindAliasedTerms.
    ModelInput& term = terms[t++];
    term.Column = -1;
    term.Variable = nullptr;
    term.CategoryCode = -1;
    term.CategoryCount = 1;
  }
  *termCount = t;
  return terms;
}

void CountMissingTermValues(ProjectClass* project, const ModelInput* terms, int termCount, int row,
                            bool* allMissing, bool* anyMissing)
{
  int used = 0, missing = 0;
  for (int t = 0; t < termCount; t++)
  {
    // The indicator terms of one variable stand next to each other, so comparing with the previous
    // term counts the variable once. Terms in another order would break this.
    if (!terms[t].Variable || (t > 0 && terms[t - 1].Variable == terms[t].Variable))
      continue;
    used++;
    if (project->GetDataValue(row, terms[t].Column) == project->MissingValueCode)
      missing++;
  }
  *allMissing = used > 0 && missing == used;
  *anyMissing = missing > 0;
}

// Copies of a row in the design; 0 for a weight that keeps it out.
static int RowCopies(ProjectClass* project, int row)
{
  const double w = project->GetCategoryRowWeight(row);
  if (w == project->MissingValueCode || (w < 0.5 && !project->TimeSeriesMode))
    return 0;
  // Rounds to the nearest whole count: 2.5 gives 3 and 1.4 gives 1. A time series weight of 0.2
  // rounds to 0 and is raised to one copy.
  const int copies = static_cast<int>(w + 0.5);
  return copies > 0 ? copies : 1;
}

void ListDesignRows(ProjectClass* project, BitSet* rows, const ModelInput* terms, int termCount,
                    int missingMethod, bool byWeight, RowExclusions* counts,
                    std::vector<int>* list)
{
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
  {
    bool all = false, any = false;
    CountMissingTermValues(project, terms, termCount, r, &all, &any);
    // A design with no variables at all never gets here, since allMissing needs at least one used
    // variable.
    if (all)
    {
      rows->ClearRange(r, r);
      counts->MissingPredictor++;
      continue;
    }
    if (!any || missingMethod != 0)
      for (int c = byWeight ? RowCopies(project, r) : 1; c > 0; c--)
        list->push_back(r);
    PumpUiMessages();
  }
}

double DesignTermValue(ProjectClass* project, const ModelInput& term, int row, int missingMethod,
                       bool surrogateOtherwise)
{
  if (!term.Variable)
    return 1.0;
  double x = project->GetDataValue(row, term.Column);
  if (x == project->MissingValueCode)
  {
    // When neither replacement applies, the missing value code itself stays in x.
    if (missingMethod == 1)
      x = term.Variable->DefaultValue;
    else if (missingMethod == 2 || surrogateOtherwise)
      x = project->GetSurrogateValue(row, term.Variable, true);
  }
  if (term.CategoryCode < 0)
    return x;
  // The data value is cut to an integer before the comparison, so category codes have to be whole
  // numbers.
  return static_cast<int>(x) == term.CategoryCode ? 1.0 : 0.0;
}

void ReportRowExclusions(ProjectClass* project, const RowExclusions& counts)
{
  if (counts.MissingTarget)
    ReportPrintf(project, "Number of rows excluded because of missing target value = %d\n",
                 counts.MissingTarget);
  if (counts.MissingWeight)
    ReportPrintf(project, "Number of rows excluded because of missing weight value = %d\n",
                 counts.MissingWeight);
  if (counts.MissingPredictor)
    ReportPrintf(project, "Number of rows excluded because of missing predictor values = %d\n",
                 counts.MissingPredictor);
}

bool CheckLdaRows(ProjectClass* project, BitSet* rows, const double* targets, int count)
{
  // The size test counts rows in the set, while the test below looks at the entries of the target
  // array.
  const int n = rows->CountSetBits(0, -1);
  if (n < 4)
  {
    ReportPrintf(project,
                 "\nError: There are only %d data rows available. That is not enough to perform a "
                 "LDA analysis.\n",
                 n);
    return false;
  }
  // One differing target settles it. A count of 0 or 1 finds none and ends in the message below.
  for (int i = 1; i < count; i++)
    if (targets[i] != targets[0])
      return true;
  ReportPrintf(project, "\nError: All of the target values are the same.\n");
  if (project->LdaMissingValues == 0)
  {
    ReportPrintf(project, "If many records were removed due to missing values, you may be able\n");
    ReportPrintf(project, "to solve the problem by using the option to replace missing values with medians\n");
    ReportPrintf(project, "or you can use surrogate variables for missing values.\n");
  }
  return false;
}

std::vector<char> FindAliasedTerms(const double* xtx, int p, bool constantLast)
{
  // A term whose part outside the span of the terms before it keeps at
  // most this share of its sum of squares counts as their combination
  // (rounding leaves about 1e-15 of an exact one).
  const double tolerance = 1e-10;
  // Maps factor positions to terms: with p = 3 and the constant last it is 2, 0, 1.
  std::vector<int> order;
  if (constantLast && p > 0)
    order.push_back(p - 1);
  for (int j = 0; j < (constantLast ? p - 1 : p); j++)
    order.push_back(j);
  std::vector<char> aliased(p > 0 ? p : 0, 0);
  // Row k of the factor holds, in `order` positions, the terms' components
  // along the k-th identified term; an aliased term's row stays 0.
  std::vector<double> factor(static_cast<size_t>(p > 0 ? p : 0) * (p > 0 ? p : 0), 0.0);
  // The two helpers use different indices: `at` takes positions in the order, `cross` takes the
  // terms' own numbers.
  auto at = [&](int row, int column) -> double& { return factor[static_cast<size_t>(row) * p + column]; };
  auto cross = [&](int a, int b) { return xtx[static_cast<size_t>(a) * p + b]; };
  for (int k = 0; k < p; k++)
  {
    const int j = order[k];
    // What remains of the term's sum of squares after its components along the earlier terms are
    // taken off. For four rows of 1 and a column of four 2s, the component is 8 / 2 = 4 and the
    // rest is 16 - 16 = 0, so the column is aliased.
    double d = cross(j, j);
    for (int m = 0; m < k; m++)
      d -= at(m, k) * at(m, k);
    // Written as a negation so that a NaN also counts as aliased, as does a column of zeros, where
    // 0 > 0 fails. Past this test d is positive and its root can be divided by.
    if (!(d > tolerance * cross(j, j)))
    {
      aliased[j] = 1;
      continue;
    }
    const double root = sqrt(d);
    at(k, k) = root;
    // Fills the row for the later terms at once; their own turn subtracts these components. An
    // aliased term skips this, and its zero row takes nothing from them.
    for (int i = k + 1; i < p; i++)
    {
      double t = cross(order[i], j);
      for (int m = 0; m < k; m++)
        t -= at(m, i) * at(m, k);
      at(k, i) = t / root;
    }
  }
  return aliased;
}

void WriteAliasedTermNote(ProjectClass* project, const std::string& termName)
{
  ReportPrintf(project,
               "\nNote: %s is an exact linear combination of other terms, so the data cannot "
               "identify it:\n      it has no estimate and is left out of the parameter count "
               "and the tests.\n",
               termName.c_str());
}
