// Root splits and surrogates against R's rpart (fixtures/README.md).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeGrowth.h"
#include "TreeTestCsv.h"

namespace
{

// One split or surrogate line of the reference text. hasCut decides which fields hold data: cut
// and lowLeft are set only when it is true, left and right are filled only when it is false.
struct ReferenceSplit
{
  bool surrogate;
  std::string variable;
  double improve;
  double adj;
  bool hasCut;
  double cut;
  bool lowLeft;
  std::set<int> left, right;
};

// Splits on commas and merges duplicates, so "1,3,3" gives {1, 3}; empty text gives an empty set.
std::set<int> ParseList(const std::string& text)
{
  std::set<int> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ','))
    out.insert(atoi(item.c_str()));
  return out;
}

// Returns the splits in file order, which the caller relies on. A file that can't be opened gives
// an empty list and leaves *rows as it was.
std::vector<ReferenceSplit> ReadReference(const std::string& path, int* rows)
{
  std::vector<ReferenceSplit> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
  {
    std::istringstream words(line);
    std::string kind, word;
    words >> kind;
    // A rows line sets the count here and is then skipped by the next test, as its kind is neither
    // split nor surrogate.
    if (kind == "rows")
      words >> *rows;
    if (kind != "split" && kind != "surrogate")
      continue;
    ReferenceSplit s;
    s.surrogate = kind == "surrogate";
    int count;
    // word swallows the label before each number; the last one read tells whether a cut or two
    // category lists follow. count is read only to step past it.
    words >> s.variable >> word >> count >> word >> s.improve >> word >> s.adj >> word;
    s.hasCut = word == "cut";
    if (s.hasCut)
    {
      words >> s.cut >> word;
      s.lowLeft = word == "lowleft";
    }
    else
    {
      // Fields are separated by blanks, so each list must be written without spaces and can't be
      // empty.
      std::string left, right;
      words >> left >> word >> right;
      s.left = ParseList(left);
      s.right = ParseList(right);
    }
    out.push_back(s);
  }
  return out;
}

// Starting at -1 lets the walk find bit 0; a negative result ends it.
std::set<int> SetOf(const BitSet& set)
{
  std::set<int> out;
  for (int i = set.NextSetBit(-1); i >= 0; i = set.NextSetBit(i))
    out.insert(i);
  return out;
}

// Rows where both variables are present.
int RowsWithBoth(const std::vector<TestColumn>& columns, const std::string& a, const std::string& b)
{
  // Both names must belong to a column, because the pointers are dereferenced below.
  const TestColumn* x = nullptr;
  const TestColumn* y = nullptr;
  for (const TestColumn& c : columns)
  {
    if (c.Name == a)
      x = &c;
    if (c.Name == b)
      y = &c;
  }
  int n = 0;
  for (size_t r = 0; r < x->Values.size(); r++)
    n += !std::isnan(x->Values[r]) && !std::isnan(y->Values[r]);
  return n;
}

// Returns void because the ASSERT macros leave the function with a plain return; a fatal failure
// therefore ends only this function, not the calling test.
void CompareRootWithRpart(const char* name, const char* categorical, int minSplit, int minBucket)
{
  std::vector<TestColumn> columns;
  ASSERT_TRUE(ReadTestCsv(std::string(KAVEX_FIXTURES) + "/" + name + ".csv", &columns));
  // The fixture's first column has to be the two-class target.
  columns[0].Role = ROLE_TARGET;
  columns[0].Categorical = true;
  for (TestColumn& c : columns)
    if (c.Name == categorical)
      c.Categorical = true;
  int rows = 0;
  std::vector<ReferenceSplit> reference =
      ReadReference(std::string(KAVEX_FIXTURES) + "/" + name + "_root.txt", &rows);
  ASSERT_FALSE(reference.empty());

  auto project = MakeTestProject(columns, 2, PRIORS_DATA);
  project->TreeMinNodeToSplit = minSplit;
  project->TreeMinRowsInNode = minBucket;
  project->SplitCriterion = 2;
  project->SurrogatesFromCompetitorsOnly = 0;
  project->AlwaysComputeSurrogates = 1;
  auto tree = MakeTestTree(project.get());
  ASSERT_EQ(0, GrowTree(tree.get(), GROW_MAIN_TREE, 2));
  GroupClass* root = tree->Root;
  ASSERT_NE(nullptr, root);
  ASSERT_EQ(rows, root->RowCount);
  const std::string primary = root->Splits[0]->Variable->Name;

  // Primary split and competitors: same order, improvement, cut or sets.
  // Surrogates: the same cut or sets and direction; the association equals
  // rpart's adjusted agreement for candidates without missing values. For a
  // candidate with missing values the association scores the minority share
  // over every row with the primary present (rpart: rows with both present)
  // and carries the missing-value penalty, so only its split is compared.
  int split = 0;
  std::vector<std::string> completeOrder;
  for (const ReferenceSplit& r : reference)
  {
    SCOPED_TRACE(r.variable);
    SplitRecord* ours = nullptr;
    if (!r.surrogate)
    {
      // Guards the index below: the primary split is Splits[0] and the competitors follow it in
      // the same array.
      ASSERT_LT(split, root->SplitCount);
      ours = root->Splits[split++];
      EXPECT_EQ(r.variable, ours->Variable->Name);
      // Improvement is per row while the reference holds a total, hence the factor rows. The
      // tolerance is relative: 1e-5 for an improvement of 10.
      EXPECT_NEAR(r.improve, ours->Improvement * rows, 1e-6 * r.improve);
    }
    else
    {
      // Looked up by name, since candidates with missing values may rank differently; the order of
      // the others is compared at the end.
      for (int i = 0; i < root->SurrogateCount; i++)
        if (r.variable == root->Surrogates[i]->Variable->Name)
          ours = root->Surrogates[i];
      ASSERT_NE(nullptr, ours);
      if (RowsWithBoth(columns, primary, r.variable) == rows)
      {
        EXPECT_NEAR(r.adj, ours->Association, 1e-9);
        completeOrder.push_back(r.variable);
      }
    }
    if (r.hasCut)
    {
      ASSERT_TRUE(ours->Continuous);
      EXPECT_NEAR(r.cut, ours->CutValue, 1e-9);
      if (r.surrogate)
      {
        // Direction is checked for surrogates only, as theirs is relative to the primary split.
        EXPECT_EQ(!r.lowLeft, ours->Reversed);
      }
    }
    else
    {
      ASSERT_FALSE(ours->Continuous);
      std::set<int> left = SetOf(ours->LeftCategories), right = SetOf(ours->RightCategories);
      if (r.surrogate)
      {
        // Swapping puts a reversed surrogate's sets on the sides they send rows to, which is how
        // the reference lists them.
        if (ours->Reversed)
          std::swap(left, right);
        EXPECT_EQ(r.left, left);
        EXPECT_EQ(r.right, right);
      }
      else
        EXPECT_TRUE((r.left == left && r.right == right) || (r.left == right && r.right == left));
    }
  }
  // Catches extra splits of ours that the reference doesn't list.
  EXPECT_EQ(split, root->SplitCount);
  // The same filter as for completeOrder, so a surrogate that is surplus or out of order among the
  // complete candidates fails here.
  std::vector<std::string> ourOrder;
  for (int i = 0; i < root->SurrogateCount; i++)
    if (RowsWithBoth(columns, primary, root->Surrogates[i]->Variable->Name) == rows)
      ourOrder.push_back(root->Surrogates[i]->Variable->Name);
  EXPECT_EQ(completeOrder, ourOrder);
}

} // namespace

TEST(RpartReference, StageCRootSplitsAndSurrogates)
{
  CompareRootWithRpart("stagec", "ploidy", 20, 7);
}

TEST(RpartReference, AirqualityRootSplitsAndSurrogates)
{
  CompareRootWithRpart("airquality", "Month", 10, 3);
}
