// Report sections that describe one decision tree: its regression
// statistics, the importance of the variables, the terminal groups and the
// report of every group.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/HeapSort.h"
#include "platform/MessagePump.h"
#include "foundation/NumberFormat.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeTraversal.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "models/trees/core/TreeReport.h"

namespace
{

// Characters of a variable name in the importance table.
const int ImportanceNameLength = 60;

// "Variable" or "Category" centred in a column of width: (width - 8) / 2
// blanks before it, blanks after it up to the width.
std::string CentredTitle(const char* title, int width)
{
  // The 8 is the length shared by both titles. For width 13 this gives 2 blanks, the title, then 3
  // blanks.
  int before = std::max(0, (width - 8) / 2);
  std::string text(before, ' ');
  text += title;
  if (static_cast<int>(text.size()) < width)
    text.append(width - text.size(), ' ');
  return text;
}

// The terminal groups of a tree in their left-to-right chain.
std::vector<GroupClass*> TerminalGroups(TreeClass* tree)
{
  std::vector<GroupClass*> groups;
  // LinkTerminalGroups threads the terminal groups through ListLink. The pointers are copied into
  // a vector so that callers can sort them without touching that chain; the groups still belong to
  // the tree. A null tree or root gives an empty vector.
  for (GroupClass* g = tree && tree->Root ? LinkTerminalGroups(tree->Root) : nullptr; g;
       g = g->ListLink)
    groups.push_back(g);
  return groups;
}

// Text of a group's assigned category (with labels).
std::string AssignedText(ProjectClass* project, const GroupClass* group)
{
  char text[CategoryTextLength + 2];
  project->GetTargetCategoryText(group->AssignedCategory, text, sizeof(text), true);
  return text;
}

// Terminal groups by category text, then misclassification ascending, then
// rows descending; groups that tie on all three by group number.
int CompareTerminalsByCategory(const void* a, const void* b, void* context, void*)
{
  // The sort passes the project as context because the category text, unlike the other keys, is
  // not stored in the group.
  ProjectClass* project = static_cast<ProjectClass*>(context);
  const GroupClass* x = static_cast<const GroupClass*>(a);
  const GroupClass* y = static_cast<const GroupClass*>(b);
  int order = CompareCategoryTexts(AssignedText(project, x).c_str(),
                                   AssignedText(project, y).c_str());
  if (order != 0)
    return order;
  if (x->MisclassifiedShare != y->MisclassifiedShare)
    return x->MisclassifiedShare < y->MisclassifiedShare ? -1 : 1;
  if (x->RowCount != y->RowCount)
    return x->RowCount > y->RowCount ? -1 : 1;
  // Heap sort does not keep the order of equal items, so this last key is what makes the order of
  // tied groups repeatable.
  return x->Number < y->Number ? -1 : (x->Number > y->Number ? 1 : 0);
}

// The values printed with one common format, each into its own text.
std::vector<std::string> CommonColumn(const std::vector<double>& values, int digits, int width)
{
  std::vector<std::string> texts;
  // With no values there is no range to choose a format from, so the result is empty, matching the
  // caller's empty group list.
  if (values.empty())
    return texts;
  char format[NUMBER_FORMAT_SIZE];
  // Choosing one format from all the values together, instead of formatting each alone, is what
  // keeps the column lined up.
  ChooseCommonNumberFormat(format, values.data(), static_cast<int>(values.size()), digits, true,
                           width, false);
  // The chosen format may pad to a column width, hence the extra room beyond a plain number text.
  char text[NUMBER_TEXT_SIZE + NUMBER_MAX_WIDTH];
  for (double x : values)
  {
    snprintf(text, sizeof(text), format, x);
    texts.push_back(text);
  }
  return texts;
}

} // namespace

// Gets all figures from one call of ComputeTreeErrorStatistics over the given rows, then writes
// each to the report as formatted text and to the XML as a plain %lf number.
void ProjectClass::WriteTreeRegressionStatistics(TreeClass* tree, BitSet* rows, double* predicted)
{
  if (!tree || !rows)
    return;
  double maxError = 0, mae = 0, mape = 0, cv = 0, nmse = 0, rmse = 0, correlation = 0;
  double variance = 0;
  int count = 0;
  double mse = ComputeTreeErrorStatistics(tree, *rows, predicted, &maxError, &mae, &mape, &cv,
                                          &nmse, &rmse, &correlation, &variance, &count);
  char text[NUMBER_TEXT_SIZE];
  // Each call overwrites the one shared buffer and returns it, so number may be used only once
  // within a single ReportPrintf call; two uses would print the same text twice.
  auto number = [&](double x) {
    FormatNumber(x, text, 8, 13, true);
    return text;
  };
  ReportPrintf(this, "Number of data rows = %d\n", count);
  XmlPrintf(this, "<rowcount>%d</rowcount>\n", count);
  ReportPrintf(this, "Variance in initial data sample = %s\n", number(variance));
  XmlPrintf(this, "<initialvariance>%lf</initialvariance>\n", variance);
  ReportPrintf(this, "Residual (unexplained) variance after tree fitting = %s\n", number(mse));
  XmlPrintf(this, "<residualvariance>%lf</residualvariance>\n", mse);
  double r2 = 0;
  // A target without variance leaves R^2 at 0 instead of dividing by zero. The result is held
  // between 0 and 1: variance 4 and mse 1 give 0.75, while mse 5 would give -0.25 and is shown as
  // 0.
  if (variance > 0)
    r2 = std::min(1.0, std::max(0.0, (variance - mse) / variance));
  ReportPrintf(this, "Proportion of variance explained (R^2) = %.5lf  (%.3lf%%)\n", r2, 100 * r2);
  XmlPrintf(this, "<rsquared>%lf</rsquared>\n", r2);
  ReportPrintf(this, "\n");
  WriteFitFigures(cv, nmse, correlation);
  ReportPrintf(this, "\nMaximum error = %s\n", number(maxError));
  XmlPrintf(this, "<maximumerror>%lf</maximumerror>\n", maxError);
  ReportPrintf(this, "RMSE (Root mean squared error) = %s\n", number(rmse));
  XmlPrintf(this, "<rmse>%lf</rmse>\n", rmse);
  ReportPrintf(this, "MSE (Mean Squared Error) = %s\n", number(mse));
  XmlPrintf(this, "<mse>%lf</mse>\n", mse);
  ReportPrintf(this, "MAE (Mean Absolute Error) = %s\n", number(mae));
  XmlPrintf(this, "<mae>%lf</mae>\n", mae);
  ReportPrintf(this, "MAPE (Mean Absolute Percentage Error) = %s\n", number(mape));
  XmlPrintf(this, "<mape>%lf</mape>\n", mape);
}

void ProjectClass::WriteTreeVariableImportance(TreeClass* tree)
{
  if (!tree)
    return;
  // The section below reads the Importance field of the project's variables and not the tree, so
  // the importances must be computed first.
  ComputeTreeImportance(tree, 1.0);
  WriteVariableImportanceSection(this);
}

void WriteVariableImportanceSection(ProjectClass* project)
{
  // Untyped pointers, because that is the array HeapSortPointers sorts; the loop below casts them
  // back.
  std::vector<void*> ranked;
  int width = 8;
  for (VarClass* v = project->Variables; v; v = v->Next)
  {
    if (v->Importance <= 1e-10)
      continue;
    ranked.push_back(v);
    // strnlen stops at the length to which the name is cut for printing, so one very long name
    // cannot widen the column past 60.
    width = std::max(width, static_cast<int>(strnlen(v->Name, ImportanceNameLength)));
  }
  // Returning before the title means that neither an empty table nor an empty XML element is
  // written.
  if (ranked.empty())
    return;
  HeapSortPointers(ranked.data(), static_cast<int>(ranked.size()), CompareVariablesByImportance,
                   nullptr, nullptr);
  ReportPrintf(project, "\n\n  %s\n\n", "============  Overall Importance of Variables  ============");
  XmlPrintf(project, "<variableimportance>\n");
  ReportPrintf(project, "%s    Importance\n", CentredTitle("Variable", width).c_str());
  ReportPrintf(project, "%s    ----------\n", std::string(width, '-').c_str());
  for (size_t i = 0; i < ranked.size(); i++)
  {
    const VarClass* v = static_cast<const VarClass*>(ranked[i]);
    // One more than the name limit, for the closing null, so the printed name fits the width
    // measured above.
    char name[ImportanceNameLength + 1];
    v->GetName(name, sizeof(name), false);
    // Importance is scaled to 1 for the top variable, so it appears as a percentage of that one:
    // 0.25 prints as 25.000.
    ReportPrintf(project, "%-*s    %10.3lf\n", width, name, 100 * v->Importance);
    XmlPrintf(project, "<variable>");
    XmlPrintf(project, "<name>%s</name>", name);
    // The rank is the position after sorting, counted from 1; variables of equal importance still
    // get different ranks.
    XmlPrintf(project, "<rank>%d</rank>", static_cast<int>(i) + 1);
    XmlPrintf(project, "<importance>%lf</importance>", 100 * v->Importance);
    XmlPrintf(project, "</variable>\n");
  }
  XmlPrintf(project, "</variableimportance>\n");
}

void ProjectClass::WriteTerminalNodesByCategory(TreeClass* tree)
{
  ReportPrintf(this, "\n\n  %s\n\n", "============  Terminal Nodes  ============");
  ReportPrintf(this, "Terminal (leaf) tree nodes sorted by target category\n\n");
  std::vector<GroupClass*> groups = TerminalGroups(tree);
  int width = 8;
  // The widest category text has to be known before the header is written, so the groups are
  // collected first.
  for (GroupClass* g : groups)
    width = std::max(width, static_cast<int>(AssignedText(this, g).size()));
  ReportPrintf(this, "%s   Node   Misclassification  Num. Rows     Weight\n",
               CentredTitle("Category", width).c_str());
  ReportPrintf(this, "%s  ------  -----------------  ---------  ------------\n",
               std::string(width, '-').c_str());
  // The sort must come before the weights are gathered: weightTexts is matched to groups by index,
  // and sorting later would put weights beside the wrong nodes.
  HeapSortPointers(reinterpret_cast<void**>(groups.data()), static_cast<int>(groups.size()),
                   CompareTerminalsByCategory, this, nullptr);
  std::vector<double> weights;
  for (GroupClass* g : groups)
    weights.push_back(g->Weight);
  std::vector<std::string> weightTexts = CommonColumn(weights, 7, 12);
  for (size_t i = 0; i < groups.size(); i++)
  {
    const GroupClass* g = groups[i];
    ReportPrintf(this, "%-*s  %6d       %6.2lf%%       %9d  %12s\n", width,
                 AssignedText(this, g).c_str(), g->Number, 100 * g->MisclassifiedShare,
                 g->RowCount, weightTexts[i].c_str());
  }
}

void ProjectClass::WriteTerminalNodesByTarget(TreeClass* tree)
{
  ReportPrintf(this, "\n\n  %s\n\n", "============  Terminal Nodes  ============");
  ReportPrintf(this, "Terminal (leaf) tree nodes sorted by %s\n\n",
               TargetVariable ? TargetVariable->Name : "");
  ReportPrintf(this, " Node   Target mean   Target std.dev.  Num. rows     Weight\n");
  ReportPrintf(this, " ----  -------------  ---------------  ---------  ------------\n");
  std::vector<GroupClass*> groups = TerminalGroups(tree);
  // As in the category table, sorting comes first, because the three columns built below are
  // matched to the groups by index.
  HeapSortPointers(reinterpret_cast<void**>(groups.data()), static_cast<int>(groups.size()),
                   CompareGroupsByTargetMean, nullptr, nullptr);
  std::vector<double> means, deviations, weights;
  for (GroupClass* g : groups)
  {
    means.push_back(g->TargetMean);
    // Same guard as in the group report: a variance that is not positive shows a deviation of 0
    // instead of NaN.
    deviations.push_back(g->Variance > 0 ? sqrt(g->Variance) : 0.0);
    weights.push_back(g->Weight);
  }
  std::vector<std::string> meanTexts = CommonColumn(means, 7, 13);
  std::vector<std::string> deviationTexts = CommonColumn(deviations, 8, 15);
  std::vector<std::string> weightTexts = CommonColumn(weights, 7, 12);
  for (size_t i = 0; i < groups.size(); i++)
    ReportPrintf(this, "%5d  %13s  %15s  %9d  %12s\n", groups[i]->Number, meanTexts[i].c_str(),
                 deviationTexts[i].c_str(), groups[i]->RowCount, weightTexts[i].c_str());
}

void ProjectClass::WriteNodeSplits(TreeClass* tree)
{
  ReportPrintf(this, "\n\n  %s\n", "============  Node Splits  ============");
  // The title is already out at this point, so a missing tree leaves a section with only its
  // heading.
  if (!tree || !tree->Root)
    return;
  // The count sizes the table and is also passed on as its capacity; listed is what was really
  // filled in, and only that part is sorted and printed.
  int n = CountTreeNodes(tree->Root);
  std::vector<GroupListEntry> table(n);
  int listed = ListGroupsPreorder(tree->Root, table.data(), 0, n);
  // The listing follows the tree from the root down; sorting by group number lets a reader find a
  // group by the number its parent's report names.
  HeapSortRecords(table.data(), sizeof(GroupListEntry), listed, CompareGroupNumbers, nullptr,
                  nullptr);
  for (int i = 0; i < listed; i++)
  {
    WriteGroupReport(table[i].Group);
    // Messages are handled between two groups, after one report is complete. The table holds plain
    // pointers into the tree, so the tree's groups must stay alive until the loop ends.
    PumpUiMessages();
  }
}
