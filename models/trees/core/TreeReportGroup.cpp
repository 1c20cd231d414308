// The report of one tree group: its rows, statistics and target
// distribution, how it was split, and its competitor and surrogate splits.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/HeapSort.h"
#include "foundation/NumberFormat.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeReport.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

namespace
{

// Room for one split condition text.
const int ConditionSize = 1024;
// Characters of a variable name in the split tables.
const int SplitNameLength = 60;

// Collects the rows of a group: its own while it has them, else those of
// the groups below it.
void CollectGroupRows(const GroupClass* group, BitSet* rows)
{
  // A released group may have only one child, as WriteGroupReport allows for a null Right, so a
  // missing side ends the recursion and adds no rows.
  if (!group)
    return;
  if (!group->RowsReleased())
  {
    // The descent stops at the first group on each path that still has its rows. The same bit set
    // is handed through the whole recursion, so the rows of several lower groups gather in it.
    group->Rows.AddTo(rows);
    return;
  }
  CollectGroupRows(group->Left, rows);
  CollectGroupRows(group->Right, rows);
}

// Adapter with the signature HeapSortRecords expects; its last two parameters are unused, and
// GetCategoryDistribution passes null for both. The order is by text, so the table need not follow
// the category indexes.
int CompareDistributionEntries(const void* a, const void* b, void*, void*)
{
  return CompareCategoryTexts(static_cast<const CategoryDistributionEntry*>(a)->Text,
                              static_cast<const CategoryDistributionEntry*>(b)->Text);
}

// Counts the places in the formatted text rather than working on the double itself, since a binary
// fraction has no exact count of decimal places.
int DecimalsOf(double value)
{
  char text[NUMBER_TEXT_SIZE];
  FormatNumber(value, text, 0, 0, true);
  return CountDecimalPlaces(text);
}

// The variable name as the split tables show it.
std::string SplitVariableName(const SplitRecord* split)
{
  // A null record or one without a variable gives an empty name, so the callers need no check of
  // their own.
  std::string name = split && split->Variable ? split->Variable->Name : "";
  // Both the column width and the printed lines use this cut name, so a name longer than the limit
  // cannot push a table row out of line.
  if (name.size() > static_cast<size_t>(SplitNameLength))
    name.resize(SplitNameLength);
  return name;
}

// "Order  ", "Variable" centred in width, then the rest of the header.
void WriteSplitTableHeader(ProjectClass* project, int width, const char* rest,
                           const char* underline)
{
  // The 8 is the length of "Variable", so width must be at least 8, which SplitNameWidth ensures.
  // With width 13, before is 2: two blanks, then the title left-justified in the remaining 11.
  int before = (width - 8) / 2;
  ReportPrintf(project, "Order  %*s%-*s%s", before, "", width - before, "Variable", rest);
  std::string dashes(width, '-');
  ReportPrintf(project, "-----  %s%s", dashes.c_str(), underline);
}

// The widest name of the split records, at least 8.
int SplitNameWidth(SplitRecord* const* splits, int first, int count)
{
  // The floor keeps the centring in WriteSplitTableHeader from going negative. Note that count is
  // the end index and not the number of records looked at: first = 1 and count = 4 measures
  // records 1 to 3.
  int width = 8;
  for (int i = first; i < count; i++)
    width = std::max(width, static_cast<int>(SplitVariableName(splits[i]).size()));
  return width;
}

// Prints one line per category that GetCategoryDistribution returns, and owns the array it
// receives. A group without such categories still gets the table header.
void WriteDistributionTable(ProjectClass* project, GroupClass* group)
{
  CategoryDistributionEntry* entries = nullptr;
  int count = 0, valueDecimals = 0, weightDecimals = 0;
  // False means that memory ran out; entries is still null then, so there is nothing to free and
  // the table is simply left out.
  if (!GetCategoryDistribution(project, group, &entries, &count, &valueDecimals, &weightDecimals))
    return;
  int width = 8;
  for (int i = 0; i < count; i++)
    width = std::max(width, static_cast<int>(strlen(entries[i].Text)));
  int before = (width - 8) / 2;
  ReportPrintf(project, "  %*s%-*s   Num. Rows   Total Weight   Percent   Category Wt.\n", before,
               "", width - before, "Category");
  std::string dashes(width, '-');
  ReportPrintf(project, "  %s   ---------   ------------   -------   ------------\n",
               dashes.c_str());
  // A group of zero weight divides by 1 instead of 0. Otherwise the percentage is the share of the
  // group's weight: 30 out of 120 prints as 25.000.
  double total = group->Weight != 0 ? group->Weight : 1.0;
  for (int i = 0; i < count; i++)
  {
    const CategoryDistributionEntry& e = entries[i];
    // The prior array can be absent or shorter than the category list; such a category shows 0
    // instead of reading past the end.
    double prior = project->Priors && e.Category < project->PriorArrayLength
                       ? project->Priors[e.Category]
                       : 0.0;
    // The star marks the category assigned to the group. All weights are printed with the same
    // number of decimals, the most that any of them needs, so the column lines up.
    ReportPrintf(project, "  %*s %c%10d%15.*lf%10.3lf%15.4lf\n", width, e.Text,
                 e.Category == group->AssignedCategory ? '*' : ' ', e.Rows, weightDecimals,
                 e.Weight, e.Weight * 100 / total, prior);
  }
  // The pointer is null when no category qualified, which free accepts.
  free(entries);
}

// The lines that say where the rows of one child go.
void WriteChildSide(ProjectClass* project, GroupClass* child, SplitRecord* split, bool left,
                    bool only)
{
  char condition[ConditionSize];
  // A sole child is announced without a side, though its condition below is still worded for the
  // side given by left.
  if (only)
    ReportPrintf(project, "\nChild group = %d.  Number of rows = %d\n", child->Number,
                 child->RowCount);
  else
    ReportPrintf(project, "\n%s child group = %d.  Number of rows = %d\n", left ? "Left" : "Right",
                 child->Number, child->RowCount);
  const char* side = left ? "left" : "right";
  // This test comes first because FormatSplitCondition also checks for a function before anything
  // else; it then writes the formula and ignores both the side and the name flag. FunctionFit must
  // be set for such a split, as it is used here unchecked.
  if (split->IsFunction())
  {
    project->FormatSplitCondition(split, condition, sizeof(condition), left, true);
    ReportPrintf(project, "  %s function: %s\n", split->FunctionFit->FunctionName(), condition);
  }
  else if (!split->Continuous)
  {
    // The name is already in the printed line, so the condition is asked for without it and holds
    // just the category list, such as {a, b}.
    project->FormatSplitCondition(split, condition, sizeof(condition), left, false);
    ReportPrintf(project, "  Categories of %s going %s: %s\n", SplitVariableName(split).c_str(),
                 side, condition);
  }
  else
  {
    // Here the condition carries the name and the relation itself: for a cut at 2.5 on x, the left
    // side reads "x <= 2.5" and the right side "x > 2.5".
    project->FormatSplitCondition(split, condition, sizeof(condition), left, true);
    ReportPrintf(project, "  A case goes %s if %s\n", side, condition);
  }
}

void WriteCompetitorSplits(ProjectClass* project, GroupClass* group)
{
  // Entry 0 of Splits is not listed as a competitor, so a group with a single split record gets no
  // section at all.
  if (group->SplitCount <= 1)
    return;
  ReportPrintf(project, "\n--  Competitor Splits  --\n\n");
  int width = SplitNameWidth(group->Splits, 1, group->SplitCount);
  WriteSplitTableHeader(project, width, "   Improvement   Left Categories\n",
                        "  -------------  ---------------\n");
  char condition[ConditionSize];
  // Starting at 1 makes j both the index into Splits and the order number printed.
  for (int j = 1; j < group->SplitCount; j++)
  {
    SplitRecord* split = group->Splits[j];
    // The left side is asked for without the name, which has its own column. For a continuous
    // variable the "Left Categories" column therefore shows a relation such as "<= 2.5".
    project->FormatSplitCondition(split, condition, sizeof(condition), true, false);
    ReportPrintf(project, "%3d    %-*s  %13.3lf  %s\n", j, width,
                 SplitVariableName(split).c_str(), split->Improvement, condition);
  }
}

void WriteSurrogateSplits(ProjectClass* project, GroupClass* group)
{
  // Unlike Splits, the Surrogates array has no leading entry to skip: the width and the loop start
  // at 0 and the printed order is j + 1.
  if (group->SurrogateCount <= 0)
    return;
  ReportPrintf(project, "\n--  Surrogate Splits  --\n\n");
  int width = SplitNameWidth(group->Surrogates, 0, group->SurrogateCount);
  WriteSplitTableHeader(project, width, "  Assoc  Dir   Improvement   Left Categories\n",
                        "  -----  ---  -------------  ---------------\n");
  char condition[ConditionSize];
  for (int j = 0; j < group->SurrogateCount; j++)
  {
    SplitRecord* split = group->Surrogates[j];
    project->FormatSplitCondition(split, condition, sizeof(condition), true, false);
    // The Dir column shows "-" for a split record flagged as Reversed and "+" for the others.
    ReportPrintf(project, "%3d    %-*s%7.3lf   %s   %13.3lf  %s\n", j + 1, width,
                 SplitVariableName(split).c_str(), split->Association,
                 split->Reversed ? "-" : "+", split->Improvement, condition);
  }
}

} // namespace

// Tallies rows and weights per category in one pass over the rows, then packs the categories that
// qualify into the result. The outputs are cleared before anything can fail. An empty result is
// true with a null array; false is kept for failed allocations, and then too the caller has
// nothing to free.
bool GetCategoryDistribution(ProjectClass* project, GroupClass* group,
                             CategoryDistributionEntry** entries, int* count, int* valueDecimals,
                             int* weightDecimals)
{
  *entries = nullptr;
  *count = *valueDecimals = *weightDecimals = 0;
  const int n = project->TargetCategoryCount;
  VarClass* target = project->TargetVariable;
  if (!group || n <= 0 || !target)
    return true;
  BitSet rows;
  // The set needs room for every project row before the groups add theirs, because row numbers are
  // project-wide. A project without rows skips the sizing and leaves the set empty.
  if (project->RowCount > 0 && !rows.Resize(project->RowCount))
    return false;
  CollectGroupRows(group, &rows);
  // The tallies must start at zero, hence calloc. The list is sized for the case that all n
  // categories are present.
  int* counts = static_cast<int*>(calloc(n, sizeof(int)));
  double* weights = static_cast<double*>(calloc(n, sizeof(double)));
  CategoryDistributionEntry* list =
      static_cast<CategoryDistributionEntry*>(malloc(sizeof(CategoryDistributionEntry) * n));
  // free accepts null, so whichever of the three allocations failed, the other two are released
  // here.
  if (!counts || !weights || !list)
  {
    free(counts);
    free(weights);
    free(list);
    return false;
  }
  // NextSetBit returns the next row after the one given, so -1 starts the walk and a negative
  // result ends it.
  for (int row = rows.NextSetBit(-1); row >= 0; row = rows.NextSetBit(row))
  {
    int k = -1;
    // The stored category of the row is used where the array covers it. Otherwise the target value
    // itself serves as the category index: with n = 3, a value of 2 gives category 2, while 3 or
    // the missing value code leaves k at -1.
    if (project->RowTargetCategories && row < project->RowTargetCategoryCount)
      k = project->RowTargetCategories[row];
    else
    {
      double value = project->GetTargetValue(row);
      if (value != project->MissingValueCode && value >= 0 && value < n)
        k = static_cast<int>(value);
    }
    // The stored categories have not been range-checked yet, and k is about to index both tallies,
    // so rows outside 0 to n - 1 are skipped.
    if (k < 0 || k >= n)
      continue;
    counts[k]++;
    weights[k] += project->GetCategoryRowWeight(row);
  }
  int used = 0;
  for (int k = 0; k < n; k++)
  {
    // Rows whose weights add up to nothing do not bring a category into the list, so the listed
    // row counts can add up to less than the group's rows.
    if (counts[k] <= 0 || weights[k] <= 0)
      continue;
    CategoryDistributionEntry& e = list[used++];
    e.Category = k;
    e.Rows = counts[k];
    e.Weight = weights[k];
    target->GetCategoryText(k, e.Text, sizeof(e.Text), true, false);
    // A category without an entry still stays in the list; it just has no value to count towards
    // valueDecimals.
    const CategoryEntry* entry = target->GetCategoryEntry(k);
    if (entry)
      *valueDecimals = std::max(*valueDecimals, DecimalsOf(entry->Value));
    *weightDecimals = std::max(*weightDecimals, DecimalsOf(e.Weight));
  }
  free(counts);
  free(weights);
  if (used == 0)
  {
    // *entries is still null, so the caller could not free the list; it has to go here.
    free(list);
    return true;
  }
  // Until now the list is in category index order. It is handed to the caller, who then owns it,
  // only once sorted.
  HeapSortRecords(list, sizeof(CategoryDistributionEntry), used, CompareDistributionEntries,
                  nullptr, nullptr);
  *entries = list;
  *count = used;
  return true;
}

void ProjectClass::WriteGroupReport(GroupClass* group)
{
  if (!group)
    return;
  const bool split = group->IsSplit();
  ReportPrintf(this, "\n\n =======================   Group %d   =======================\n",
               group->Number);
  if (!split)
    ReportPrintf(this, "This is a terminal (leaf) node.\n");
  char number[NUMBER_TEXT_SIZE];
  FormatNumber(group->Weight, number, 8, 13, true);
  ReportPrintf(this, "Number of rows in group: %d\n", group->RowCount);
  ReportPrintf(this, "Sum of weights for all rows: %s\n", number);
  if (split)
  {
    ReportPrintf(this, "Rows with missing values on the splitting variable: %d\n",
                 group->MissingCount);
    // The breakdown of how these rows were placed is printed only when there are some.
    if (group->MissingCount > 0)
    {
      ReportPrintf(this, "Rows with missing values classified using surrogates: %d\n",
                   group->MissingToSurrogates);
      ReportPrintf(this, "Rows with missing values classified using target values: %d\n",
                   group->MissingByTargetValues);
      ReportPrintf(this, "Rows with missing values classified into most probable group: %d\n",
                   group->MissingToMostProbable);
      ReportPrintf(this, "Rows with missing values that stop in this node: %d\n",
                   group->MissingStopped);
    }
    // The same Improvement field is printed for both kinds of target; the target type decides only
    // the label it gets.
    if (TargetIsCategorical)
      ReportPrintf(this, "Improvement in misclassification from split: %.6lf\n",
                   group->Improvement);
    else
      ReportPrintf(this, "Reduction in variance from split: %.6lf\n", group->Improvement);
    ReportPrintf(this, "Complexity: %.6lf\n", group->ReportedComplexity);
  }
  const char* targetName = TargetVariable ? TargetVariable->Name : "";
  if (TargetIsCategorical)
  {
    char category[CategoryTextLength + 2];
    GetTargetCategoryText(group->AssignedCategory, category, sizeof(category), true);
    ReportPrintf(this, "Category of %s assigned to group: %s\n", targetName, category);
    // The share is a fraction: 0.125 prints as 12.50%.
    ReportPrintf(this, "Misclassified rows = %.2lf%%\n", group->MisclassifiedShare * 100);
    ReportPrintf(this, "Misclassification cost = %.4lf\n", group->MisclassificationCost);
    ReportPrintf(this, "Impurity of group = %.4lf\n", group->Impurity);
    ReportPrintf(this, "\n  -- Distribution of categories of target variable in group --\n\n");
    WriteDistributionTable(this, group);
  }
  else
  {
    // Residuals serves only as a flag here: a group that has them gets the residual wording, while
    // the figures come from the same fields either way.
    const bool residuals = group->Residuals != nullptr;
    // A variance of zero or below prints as 0, since sqrt of a negative number would give NaN.
    double deviation = group->Variance > 0 ? sqrt(group->Variance) : 0.0;
    if (residuals)
    {
      ReportPrintf(this, "Mean value of %s target variable residuals in group: %lf\n", targetName,
                   group->TargetMean);
      ReportPrintf(this, "Standard deviation of residuals for target variable: %lf\n", deviation);
    }
    else
    {
      ReportPrintf(this, "Mean value of %s target variable in group: %lf\n", targetName,
                   group->TargetMean);
      ReportPrintf(this, "Standard deviation of target variable: %lf\n", deviation);
    }
    ReportPrintf(this, "Sum of squares (residuals): %.4lf\n", group->SumOfSquares);
  }
  SplitRecord* primary = group->PrimarySplit();
  // Everything below reads the primary split record, so a terminal group, or one without that
  // record, ends here.
  if (!split || !primary)
    return;
  if (primary->IsFunction())
    ReportPrintf(this, "\n--  Group %d was improved using a function of %s  --\n", group->Number,
                 SplitVariableName(primary).c_str());
  else
    ReportPrintf(this, "\n--  Group %d was split on %s  --\n", group->Number,
                 SplitVariableName(primary).c_str());
  // A split group must have a left child, as Left is used unchecked. Right may be null, and Left
  // is then described as the only child.
  WriteChildSide(this, group->Left, primary, true, group->Right == nullptr);
  if (group->Right)
    WriteChildSide(this, group->Right, primary, false, false);
  WriteCompetitorSplits(this, group);
  WriteSurrogateSplits(this, group);
}
