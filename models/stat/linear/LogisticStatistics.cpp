// The statistics around a logistic fit: the complete-separation test of
// each term, the likelihood-ratio chi-square of each variable by refitting
// without it, permutation importance of the predictors, and the
// profile-likelihood bounds of the coefficients.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/Distributions.h"
#include "foundation/HeapSort.h"
#include "platform/MessagePump.h"
#include "models/stat/linear/LogisticModel.h"
#include "models/common/StatImportance.h"
#include <newmat/newmat.h>
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

namespace
{

struct ValueTargetPair
{
  double Value;   // the term's design value
  double Target;  // the row's 0/1 target
};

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
    // A name longer than the caller's buffer is cut at its end, as every
    // term name in the reports is.
    const std::string text = std::string(name) + "[" + label + "]";
    snprintf(out, size, "%s", text.c_str());
  }
  else
    snprintf(out, size, "%s", name);
}

// The weighted error of the model over the listed rows with one variable's
// values taken from the shuffled rows: the misclassification rate (or
// cost) of a categorical target, else the mean squared error of p.
double LogisticPermutedError(ProjectClass* project, void* data, VarClass* permuted, int n,
                             const int* list, const int* shuffled)
{
  LogisticModel* model = static_cast<LogisticModel*>(data);
  std::vector<double> values(project->ColumnCount > 0 ? project->ColumnCount : 1,
                             project->MissingValueCode);
  const bool categorical = project->TargetIsCategorical;
  double error = 0, total = 0;
  for (int i = 0; i < n; i++)
  {
    const int r = list[i];
    if (!PermutedRowValues(project, permuted, r, shuffled[i], project->LogisticMissingValues,
                           values.data()))
      continue;
    const double w = project->GetCategoryRowWeight(r);
    const double actual = project->GetTargetValue(r);
    const double p = categorical
                         ? PredictLogisticCategory(project, model, values.data(), nullptr, nullptr)
                         : PredictLogisticProbability(project, model, values.data(), nullptr, nullptr);
    if (p == project->MissingValueCode)
      continue;
    if (categorical)
      AddClassificationError(project, static_cast<int>(actual), static_cast<int>(p), w, &error,
                             &total);
    else
    {
      error += w * (actual - p) * (actual - p);
      total += w;
    }
  }
  return error / (total > 0 ? total : 1);
}

// Whether the rows of the design's column j, sorted by value and then by
// target, hold every row of the first row's target before every other row.
bool SortedPairsSeparate(int n, int j, const LogisticDesignRows& x, const NEWMAT::ColumnVector& y,
                         std::vector<ValueTargetPair>& pairs)
{
  if (x.Stored)
    for (int i = 0; i < n; i++)
      pairs[i] = {x.Stored[static_cast<size_t>(i) * x.Columns + j], y(i + 1)};
  else
  {
    // The one column, filled part by part.
    LogisticDesignRows column = x;
    const int term = x.Kept ? x.Kept[j] : j;
    column.Kept = &term;
    column.Columns = 1;
    std::vector<double> values(std::min(n, LogisticPassRows));
    for (int first = 0; first < n; first += LogisticPassRows)
    {
      const int count = std::min(LogisticPassRows, n - first);
      column.Fill(first, count, values.data());
      for (int i = 0; i < count; i++)
        pairs[first + i] = {values[i], y(first + i + 1)};
    }
  }
  HeapSortRecords(pairs.data(), sizeof(ValueTargetPair), n, CompareValueTargetPairs, nullptr,
                  nullptr);
  const double v = pairs[0].Target;
  int i = 0;
  while (i < n && pairs[i].Target == v)
    i++;
  for (; i < n; i++)
    if (pairs[i].Target == v)
      return false;
  return true;
}

// The lowest and highest value of one design column among the rows of each
// target (0 and 1).
struct TargetValueRange
{
  double Low[2];  // lowest value of the rows of target 0 and of target 1
  double High[2]; // highest value of each
  bool Seen[2];   // some row has target 0, target 1
};

// The verdicts of SortedPairsSeparate for every column from one pass over
// the rows, without sorting: with targets 0 and 1 only, the sorted pairs
// start with a 0 when the lowest value of the 0 rows is at most that of the
// 1 rows (an equal value sorts the 0 first); then the 0 rows all come first
// when their highest value is at most the 1 rows' lowest. Starting with a
// 1, the 1 rows all come first when their highest value is below the 0
// rows' lowest. No rows, or rows of one target only, separate (as sorted).
// False (nothing decided) when a target is other than 0 or 1 or a value is
// NaN, whose place the sort decides.
bool SeparationByRanges(int n, int p, const LogisticDesignRows& x, const NEWMAT::ColumnVector& y,
                        std::vector<unsigned char>& separates)
{
  std::vector<TargetValueRange> ranges(p, TargetValueRange{{0, 0}, {0, 0}, {false, false}});
  const int columns = x.Columns;
  std::vector<double> buffer;
  if (!x.Stored)
    buffer.resize(static_cast<size_t>(std::min(n, LogisticPassRows)) * columns);
  const double* part = nullptr;
  for (int i = 0; i < n; i++)
  {
    if (i % LogisticPassRows == 0)
      part = x.Rows(i, std::min(LogisticPassRows, n - i), buffer.data());
    const double target = y(i + 1);
    if (target != 0.0 && target != 1.0)
      return false;
    const int t = target == 1.0 ? 1 : 0;
    const double* row = part + static_cast<size_t>(i % LogisticPassRows) * columns;
    for (int j = 0; j < p; j++)
    {
      const double v = row[j];
      if (std::isnan(v))
        return false;
      TargetValueRange& r = ranges[j];
      if (!r.Seen[t])
      {
        r.Low[t] = r.High[t] = v;
        r.Seen[t] = true;
      }
      else if (v < r.Low[t])
        r.Low[t] = v;
      else if (v > r.High[t])
        r.High[t] = v;
    }
  }
  separates.assign(p, 1);
  for (int j = 0; j < p; j++)
  {
    const TargetValueRange& r = ranges[j];
    if (!r.Seen[0] || !r.Seen[1])
      continue;
    if (r.Low[0] <= r.Low[1])
      separates[j] = r.High[0] <= r.Low[1];
    else
      separates[j] = r.High[1] < r.Low[0];
  }
  return true;
}

} // namespace

bool TestSeparation(ProjectClass* project, int n, int p, const NEWMAT::Matrix& x,
                    const NEWMAT::ColumnVector& y, const ModelInput* terms)
{
  LogisticDesignRows rows;
  rows.Stored = x.Store();
  rows.Columns = x.Ncols();
  return TestSeparation(project, n, p, rows, y, terms);
}

bool TestSeparation(ProjectClass* project, int n, int p, const LogisticDesignRows& x,
                    const NEWMAT::ColumnVector& y, const ModelInput* terms)
{
  std::vector<unsigned char> verdicts;
  const bool ranged = p > 0 && SeparationByRanges(n, p, x, y, verdicts);
  std::vector<ValueTargetPair> pairs(ranged ? 1 : (n > 0 ? n : 1));
  bool found = false;
  for (int j = 0; j < p && !project->CheckStop(); j++)
  {
    if (!terms[j].Variable)
      continue;
    project->SetActivityText("Testing for separation of values (%.0lf%%)", j * 100.0 / p);
    const bool separates = ranged ? verdicts[j] != 0 : SortedPairsSeparate(n, j, x, y, pairs);
    if (!separates)
      continue;
    if (!found)
      ReportPrintf(project, "\n------  Report On Separation of Variables  ------\n\n");
    found = true;
    char name[420];
    TermDisplayName(terms[j], name, sizeof(name));
    ReportPrintf(project, "Warning: Complete separation of target values occurs on %s\n", name);
  }
  if (found)
    ReportPrintf(project, "\n");
  return found;
}

void ComputeLikelihoodRatios(ProjectClass* project, LogisticModel* model, int n,
                             const LogisticDesignRows& x, const NEWMAT::ColumnVector& y)
{
  const int p = model->TermCount;
  // The refits leave out the aliased terms as well: with one of them in,
  // dropping a term it stands in for would change nothing.
  auto keep = [&](int j, int b, int e) { return (j < b || j >= e) && !model->Stats[j].Aliased; };
  for (int b = 0; b < p;)
  {
    int e = b + 1;
    while (e < p && model->Terms[b].Variable && model->Terms[e].Variable == model->Terms[b].Variable)
      e++;
    int kept = 0, identified = 0;
    for (int j = 0; j < p; j++)
    {
      kept += keep(j, b, e) ? 1 : 0;
      identified += j >= b && j < e && !model->Stats[j].Aliased ? 1 : 0;
    }
    model->Stats[b].LikelihoodRatio = project->MissingValueCode;
    if (identified == 0)
    {
      // Nothing of the variable is identified: no test.
      b = e;
      continue;
    }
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
      try
      {
        // The design without the variable's terms: stored, or its rows
        // filled on demand without them.
        NEWMAT::Matrix reduced;
        std::vector<int> keptTerms;
        LogisticDesignRows rows = x;
        rows.Columns = kept;
        if (x.Stored)
        {
          reduced.ReSize(n, kept);
          for (int i = 1; i <= n; i++)
          {
            int c = 1;
            for (int j = 0; j < p; j++)
              if (keep(j, b, e))
                reduced(i, c++) = x.Stored[static_cast<size_t>(i - 1) * x.Columns + j];
          }
          rows.Stored = reduced.Store();
        }
        else
        {
          for (int j = 0; j < p; j++)
            if (keep(j, b, e))
              keptTerms.push_back(x.Kept ? x.Kept[j] : j);
          rows.Kept = keptTerms.data();
        }
        NEWMAT::RowVector beta(kept);
        double ll = 0;
        int code = 0;
        LogisticModel* refit =
            FitLogisticDesign(project, &code, nullptr, kept, n, rows, y, beta, nullptr, &ll,
                              project->LogisticIncludeConstant != 0, project->LogisticFirth, 0);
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

void ComputeLogisticImportance(ProjectClass* project, LogisticModel* model, BitSet* rows)
{
  ComputePermutationImportance(project, model, rows, LogisticPermutedError);
}

namespace
{

// The log-likelihood of the fit with coefficient j held at beta(j + 1); the
// other coefficients start from beta and come back refitted. False when the
// refit ended with a result code other than 0.
bool ProfileLogLikelihood(ProjectClass* project, int j, int n, const LogisticDesignRows& x,
                          const NEWMAT::ColumnVector& y, int p, NEWMAT::RowVector& beta,
                          double* ll)
{
  int code = 0;
  LogisticModel* refit =
      FitLogisticDesign(project, &code, nullptr, p, n, x, y, beta, nullptr, ll,
                        project->LogisticIncludeConstant != 0, project->LogisticFirth, j + 1);
  delete refit;
  return code == LogisticFitConverged;
}

// One bound of term j: steps of the standard error away from the fitted
// coefficient (direction -1 or +1) until the profile falls below target,
// then halving of the last step. False when a refit failed.
bool SearchProfileBound(ProjectClass* project, LogisticModel* model, int j, int n,
                        const LogisticDesignRows& x, const NEWMAT::ColumnVector& y,
                        double target, int direction, double* bound)
{
  const int p = model->TermCount;
  NEWMAT::RowVector beta(p);
  for (int t = 0; t < p; t++)
    beta(t + 1) = model->Stats[t].Coefficient;
  const double step = direction * model->Stats[j].StdError;
  double inside = model->Stats[j].Coefficient;  // L at or above the target
  double outside = inside;                     // the last point tried
  double ll = 0;
  for (int k = 0; k < 10; k++)
  {
    outside = inside + step;
    beta(j + 1) = outside;
    if (!ProfileLogLikelihood(project, j, n, x, y, p, beta, &ll))
      return false;
    if (ll < target)
      break;
    if (k < 9)
      inside = outside;
  }
  while (fabs(outside - inside) > 0.0001)
  {
    const double middle = 0.5 * (inside + outside);
    beta(j + 1) = middle;
    if (!ProfileLogLikelihood(project, j, n, x, y, p, beta, &ll))
      return false;
    (ll >= target ? inside : outside) = middle;
  }
  *bound = 0.5 * (inside + outside);
  return true;
}

} // namespace

void SearchProfileBounds(ProjectClass* project, LogisticModel* model, int j, int n,
                         const LogisticDesignRows& x, const NEWMAT::ColumnVector& y)
{
  const ModelInput& term = model->Terms[j];
  if (!term.Variable)
    project->SetActivityText("Computing profile likelihood confidence for Constant");
  else
  {
    char name[300];
    TermDisplayName(term, name, sizeof(name));
    project->SetActivityText("Computing profile likelihood confidence for %s", name);
  }
  // The profile log-likelihood at a bound lies half the chi-square critical
  // value (one degree of freedom) below the fit's: (z^2) / 2.
  const double z = NormalCriticalValue(project->LogisticConfidenceLevel);
  const double target = model->LogLikelihood - 0.5 * z * z;
  try
  {
    if (!SearchProfileBound(project, model, j, n, x, y, target, -1, &model->Stats[j].ProfileLower))
      return;
    SearchProfileBound(project, model, j, n, x, y, target, 1, &model->Stats[j].ProfileUpper);
  }
  catch (...)
  {
  }
}

void ComputeProfileBounds(ProjectClass* project, LogisticModel* model, int n,
                          const LogisticDesignRows& x, const NEWMAT::ColumnVector& y)
{
  for (int t = 0; t < model->TermCount; t++)
    model->Stats[t].ProfileLower = model->Stats[t].ProfileUpper = project->MissingValueCode;
  for (int t = 0; t < model->TermCount; t++)
  {
    // A term the data cannot identify has no likelihood profile: its bounds stay missing.
    if (model->Stats[t].Aliased)
      continue;
    SearchProfileBounds(project, model, t, n, x, y);
    if (project->CheckStop())
      break;
  }
}
