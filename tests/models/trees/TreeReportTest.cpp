/*
 * Sets up split records by hand or grows small trees on fixed projects, and compares the resulting
 * report wording with exact strings, fragments or golden files. Condition passes one split through
 * FormatSplitCondition with a chosen buffer size, and SetSides fills in the category splits for
 * it. Tests of whole sections build a project, grow a tree, call a writer and then take the text.
 * Taking the text also empties the report, so a later check sees just what was written since.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeReport.h"
#include "models/trees/core/TreeTraversal.h"
#include "project/ReportWriter.h"
#include "project/ResultTables.h"
#include "TreeReportSupport.h"

namespace
{

// A function split whose formula is fixed.
class FixedFunction : public SplitFunction
{
public:
  // Yields 0 whatever its argument; the test that uses this class looks at the formula text alone.
  bool Evaluate(int, double* value) override
  {
    *value = 0;
    return true;
  }
  // At most size bytes are written, the terminator included, so a short buffer gets a cut formula.
  void WriteFormula(char* out, int size) override { snprintf(out, size, "%s", "1.5 + 2*x"); }
  const char* FunctionName() const override { return "Linear"; }
};

std::string Condition(ProjectClass* project, SplitRecord* split, bool left, bool withName,
                      int size = 200)
{
  std::vector<char> out(size);
  project->FormatSplitCondition(split, out.data(), size, left, withName);
  return out.data();
}

// A category split of the variable with the given categories on each side.
void SetSides(SplitRecord* split, VarClass* variable, std::vector<int> left, std::vector<int> right)
{
  split->Variable = variable;
  split->Continuous = false;
  // Both sets are sized to the variable's categories before bits are set. For left {2, 0} and
  // right {1}, bits 0 and 2 go left and bit 1 goes right.
  split->LeftCategories.Resize(variable->CategoryCount);
  split->RightCategories.Resize(variable->CategoryCount);
  for (int c : left)
    split->LeftCategories.SetBitGrowing(c, 0);
  for (int c : right)
    split->RightCategories.SetBitGrowing(c, 0);
}

} // namespace

TEST(TreeReport, SplitConditionTexts)
{
  auto project = MakeKindProject();
  VarClass* length = FindTestVariable(project.get(), "length");
  VarClass* colour = FindTestVariable(project.get(), "colour");

  // Ordered split between values 3 and 4 (position 3), and a cut set directly.
  SplitRecord ordered;
  ordered.Variable = length;
  ordered.Continuous = true;
  // Without ExplicitCut the cut comes from the sorted values: position 3 lies between 3 and 4, so
  // it is (3 + 4) / 2 = 3.5, and the 99 in CutValue must not show.
  ordered.SortedIndex = 3;
  ordered.CutValue = 99;
  EXPECT_EQ("length <= 3.5", Condition(project.get(), &ordered, true, true));
  EXPECT_EQ("length > 3.5", Condition(project.get(), &ordered, false, true));
  EXPECT_EQ("<= 3.5", Condition(project.get(), &ordered, true, false));
  EXPECT_EQ("> 3.5", Condition(project.get(), &ordered, false, false));
  // Now CutValue counts instead of the position, printed with eight significant digits:
  // 1234567.891 becomes 1234567.9.
  ordered.ExplicitCut = true;
  ordered.CutValue = 1234567.891;
  EXPECT_EQ("length <= 1234567.9", Condition(project.get(), &ordered, true, true));

  // Category sides: several (sorted, braces), one (no braces), none.
  SplitRecord category;
  // The names come out by text, blue before red; index order would put red first.
  SetSides(&category, colour, {2, 0}, {1});
  EXPECT_EQ("colour = {blue, red}", Condition(project.get(), &category, true, true));
  EXPECT_EQ("{blue, red}", Condition(project.get(), &category, true, false));
  EXPECT_EQ("colour = green", Condition(project.get(), &category, false, true));
  EXPECT_EQ("green", Condition(project.get(), &category, false, false));
  SplitRecord empty;
  // With all colours on the left, the right side has nothing to list and gets no braces. The full
  // left side serves the short buffers below.
  SetSides(&empty, colour, {0, 1, 2}, {});
  EXPECT_EQ("colour = ", Condition(project.get(), &empty, false, true));
  EXPECT_EQ("", Condition(project.get(), &empty, false, false));

  // A list that does not fit ends with "..." and still closes its brace.
  EXPECT_EQ("colour = {blue, ...}", Condition(project.get(), &empty, true, true, 24));
  // The full list takes 27 characters and a terminator. In 24 bytes, blue and the dots fit as 20
  // characters; in 16 bytes even blue is dropped, leaving 14.
  EXPECT_EQ("colour = {...}", Condition(project.get(), &empty, true, true, 16));
  // Tiny buffers are cut, never overrun.
  EXPECT_EQ("col", Condition(project.get(), &empty, true, true, 4));
  EXPECT_EQ("<", Condition(project.get(), &ordered, true, false, 2));

  SplitRecord function;
  function.Variable = length;
  // A function split shows its formula alone; the variable name is left out even though it is
  // asked for.
  function.FunctionFit = new FixedFunction();
  EXPECT_EQ("1.5 + 2*x", Condition(project.get(), &function, true, true));
}

// Numeric category texts sort by value, other texts without regard to case.
TEST(TreeReport, SplitConditionSortsCategoryTexts)
{
  auto project = MakeKindProject();
  VarClass* colour = FindTestVariable(project.get(), "colour");
  SplitRecord split;
  SetSides(&split, colour, {0, 1, 2}, {});
  // Compared as plain text these would come out as 10, 2, 9.
  NameCategories(colour, {"10", "9", "2"});
  EXPECT_EQ("{2, 9, 10}", Condition(project.get(), &split, true, false));
  NameCategories(colour, {"beta", "Alpha", "10"});
  EXPECT_EQ("{10, Alpha, beta}", Condition(project.get(), &split, true, false));
  // Labels replace the texts they belong to.
  ASSERT_TRUE(colour->AddCategoryLabel("beta", "Zeta"));
  EXPECT_EQ("{10, Alpha, Zeta}", Condition(project.get(), &split, true, false));
}

TEST(TreeReport, NodeSplitsOfAClassificationTree)
{
  auto project = MakeKindProject();
  TreeClass* tree = GrowSingleTree(project.get(), 3);
  // More than one split is needed for the golden text to cover a split below the root.
  ASSERT_GT(tree->SplitsMade, 1);
  project->WriteNodeSplits(tree);
  ExpectGoldenReport(TakeReport(project.get()), "kind_node_splits.txt");
  project->WriteTerminalNodesByCategory(tree);
  ExpectGoldenReport(TakeReport(project.get()), "kind_terminal_nodes.txt");
}

// A pruned group reads as terminal: no split lines, no children listed,
// and its distribution gathers the rows of the groups below it.
TEST(TreeReport, PrunedGroupReportsAsTerminal)
{
  auto project = MakeKindProject();
  TreeClass* tree = GrowSingleTree(project.get(), 3);
  GroupClass* root = tree->Root;
  ASSERT_TRUE(root->IsSplit());
  // Just the flag is set and the groups below stay in the tree, so the writer itself has to heed
  // it.
  root->Pruned = true;
  project->WriteGroupReport(root);
  std::string text = TakeReport(project.get());
  EXPECT_NE(std::string::npos, text.find("This is a terminal (leaf) node.\n"));
  EXPECT_EQ(std::string::npos, text.find("Improvement in misclassification"));
  EXPECT_EQ(std::string::npos, text.find("was split on"));
  EXPECT_EQ(std::string::npos, text.find("Competitor Splits"));
  // The project has 8 rows of each kind, so the whole root is a tie, with the star beside no.
  EXPECT_NE(std::string::npos, text.find("        no *         8"));
  EXPECT_NE(std::string::npos, text.find("       yes           8         "));
}

// Weights 1.5 and 2 print with one decimal; categories without rows are
// left out.
TEST(TreeReport, CategoryDistributionDecimals)
{
  auto project = MakeKindProject();
  project->RowWeights = static_cast<double*>(malloc(sizeof(double) * project->RowCount));
  for (int row = 0; row < project->RowCount; row++)
    project->RowWeights[row] = row == 0 ? 1.5 : 2.0;
  // Rows 0 and 1 are both no, so yes is left out and one entry remains, with 2 rows and a weight
  // of 1.5 + 2.0 = 3.5.
  GroupClass group;
  group.Rows.Add(0);
  group.Rows.Add(1);
  CategoryDistributionEntry* entries = nullptr;
  // Starting at -1 shows that the 0 expected for the value decimals was really written by the
  // call.
  int count = 0, valueDecimals = -1, weightDecimals = -1;
  ASSERT_TRUE(GetCategoryDistribution(project.get(), &group, &entries, &count, &valueDecimals,
                                      &weightDecimals));
  ASSERT_EQ(1, count);
  EXPECT_STREQ("no", entries[0].Text);
  EXPECT_EQ(2, entries[0].Rows);
  EXPECT_DOUBLE_EQ(3.5, entries[0].Weight);
  EXPECT_EQ(1, weightDecimals);
  EXPECT_EQ(0, valueDecimals);
  // The call allocates the entries and the caller has to free them.
  free(entries);
}

TEST(TreeReport, RegressionTreeSections)
{
  auto project = MakePriceProject();
  TreeClass* tree = GrowSingleTree(project.get(), 3);
  project->WriteNodeSplits(tree);
  project->WriteTerminalNodesByTarget(tree);
  project->WriteTreeRegressionStatistics(tree, &project->RunRows, nullptr);
  ExpectGoldenReport(TakeReport(project.get()), "price_tree_sections.txt");
  ExpectGoldenReport(TakeXml(project.get()), "price_statistics.xml");
}

// Without any explained variance R^2 is 0; with no split no variable has
// importance and the importance section is left out.
TEST(TreeReport, ConstantTargetReportsNoVarianceAndNoImportance)
{
  auto project = MakePriceProject();
  // The data lie row by row in three columns with the target first, so row * 3 is the row's price.
  // This must come before the tree is grown, or it would split on the old prices.
  for (int row = 0; row < project->RowCount; row++)
    project->DataMatrix[row * 3] = 5.0;
  TreeClass* tree = GrowSingleTree(project.get(), 3);
  project->WriteTreeRegressionStatistics(tree, &project->RunRows, nullptr);
  std::string text = TakeReport(project.get());
  EXPECT_NE(std::string::npos,
            text.find("Proportion of variance explained (R^2) = 0.00000  (0.000%)\n"));
  EXPECT_EQ(std::string::npos, text.find("Normalized mean square error"));
  EXPECT_EQ(std::string::npos, TakeXml(project.get()).find("<nmse>"));
  // Both buffers were emptied above, so empty texts here mean that the importance writer added
  // nothing, not even a title.
  project->WriteTreeVariableImportance(tree);
  EXPECT_EQ("", TakeReport(project.get()));
  EXPECT_EQ("", TakeXml(project.get()));
}

TEST(TreeReport, VariableImportanceTable)
{
  auto project = MakeKindProject();
  TreeClass* tree = GrowSingleTree(project.get(), 3);
  project->WriteTreeVariableImportance(tree);
  ExpectGoldenReport(TakeReport(project.get()), "kind_importance.txt");
  // The variable length has to rank first although it lacks a value in row 6 and width runs almost
  // the same.
  std::string xml = TakeXml(project.get());
  EXPECT_NE(std::string::npos,
            xml.find("<variable><name>length</name><rank>1</rank><importance>100.000000"
                     "</importance></variable>\n"));
}
