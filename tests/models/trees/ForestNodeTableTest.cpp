// The forest's node table routes every row by itself, from a tree's groups
// or from its compact block, as the row predictor's walk down the groups
// does (ChildForSource): an ordered or a category split, a category in
// neither set or a missing value going by the first surrogate that takes
// the row (ordered, reversed, category), then by the larger child (weights,
// or routing probabilities when both children have one) or stopping at the
// split group, which then votes; a pruned group, a group with a left child
// only, a split on a variable outside the data, weighted votes. Hand-made
// trees, every row of a grid of values, both missing-value rules and both
// kinds of target: the predictions and shares are the same bits, and the
// table of one tree alone stops each row at the group the walk reaches. The same
// trees check a tree's record written from its compact block against the
// one its groups give.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "deploy/InstallModelTypes.h"
#include "models/trees/core/CompactTree.h"
#include "models/trees/core/CompactTreeRecord.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeRecords.h"
#include "models/trees/forest/ForestClass.h"
#include "models/trees/forest/ForestImportance.h"
#include "models/trees/forest/ForestPrediction.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"
#include "projectfile/TioItemList.h"

namespace
{

// Columns: x (continuous), c (five categories), z (continuous), then the
// target; w is a predictor whose column lies outside the data.
struct Variables
{
  VarClass* X;
  VarClass* C;
  VarClass* Z;
  VarClass* W;
};

VarClass* AddVariable(ProjectClass& project, VarClass*** link, const char* name, int column)
{
  VarClass* v = new VarClass(&project);
  snprintf(v->Name, sizeof(v->Name), "%s", name);
  v->Role = ROLE_PREDICTOR;
  v->Column = column;
  **link = v;
  *link = &v->Next;
  return v;
}

Variables MakeProject(ProjectClass& project, bool categorical)
{
  VarClass** link = &project.Variables;
  Variables vars;
  vars.X = AddVariable(project, &link, "x", 0);
  vars.C = AddVariable(project, &link, "c", 1);
  vars.C->IsCategorical = true;
  vars.C->IsCharacter = true;
  for (const char* text : {"k0", "k1", "k2", "k3", "k4"})
    vars.C->AddCategory(-1, text, 0);
  vars.Z = AddVariable(project, &link, "z", 2);
  VarClass* y = AddVariable(project, &link, "y", 3);
  y->Role = ROLE_TARGET;
  vars.W = AddVariable(project, &link, "w", 9);
  project.ColumnCount = 4;
  project.TargetVariable = y;
  project.TargetColumn = 3;
  project.ModelType = MODEL_FOREST;
  project.MisclassificationMode = 1;
  if (categorical)
  {
    y->IsCategorical = true;
    y->IsCharacter = true;
    for (const char* text : {"a", "b", "c"})
      y->AddCategory(-1, text, 0);
    project.TargetIsCategorical = true;
    project.TargetCategoryCount = 3;
  }
  return vars;
}

SplitRecord* Ordered(VarClass* v, double cut, bool reversed = false)
{
  SplitRecord* split = new SplitRecord();
  split->Variable = v;
  split->Continuous = true;
  split->CutValue = cut;
  split->Reversed = reversed;
  return split;
}

SplitRecord* Category(VarClass* v, std::vector<int> left, std::vector<int> right, bool reversed = false,
                      int categories = 5)
{
  SplitRecord* split = new SplitRecord();
  split->Variable = v;
  split->Continuous = false;
  split->Reversed = reversed;
  EXPECT_TRUE(split->LeftCategories.Resize(categories));
  EXPECT_TRUE(split->RightCategories.Resize(categories));
  for (int k : left)
    split->LeftCategories.SetRange(k, k);
  for (int k : right)
    split->RightCategories.SetRange(k, k);
  return split;
}

// A group that votes category (categorical target) or mean, with its
// weight and routing probability for the larger-child rule.
GroupClass* Group(int category, double mean, double weight, double vote = 1.0)
{
  GroupClass* group = new GroupClass();
  group->AssignedCategory = category;
  group->TargetMean = mean;
  group->Weight = weight;
  group->GroupWeight = vote;
  group->SurrogatesEvaluated = true;
  return group;
}

GroupClass* Split(GroupClass* group, SplitRecord* primary, GroupClass* left, GroupClass* right,
                  std::vector<SplitRecord*> surrogates = {})
{
  group->Splits[0] = primary;
  group->SplitCount = 1;
  for (SplitRecord* s : surrogates)
    group->Surrogates[group->SurrogateCount++] = s;
  group->Left = left;
  group->Right = right;
  if (left)
    left->Parent = group;
  if (right)
    right->Parent = group;
  return group;
}

void Route(GroupClass* group, double probability)
{
  group->RoutingProbability = probability;
  group->RoutingProbabilitySet = true;
}

// The forest of the trees with these roots, each tree's groups numbered in
// preorder on from the last tree's.
ForestClass* ForestOfRoots(ProjectClass& project, const std::vector<GroupClass*>& roots)
{
  ForestClass* forest = new ForestClass();
  TreeClass** link = &forest->FirstTree;
  int number = 1;
  for (GroupClass* root : roots)
  {
    TreeClass* tree = new TreeClass(&project, nullptr);
    tree->Categorical = project.TargetIsCategorical;
    tree->Root = root;
    GroupClass* last = nullptr;
    project.LinkGroupsPreorder(root, &last);
    for (GroupClass* g = root; g; g = g->ListLink)
      g->Number = number++;
    *link = tree;
    link = &tree->NextTree;
    forest->TreeCount++;
  }
  return forest;
}

// Four trees that between them take every way a row can go.
ForestClass* MakeForest(ProjectClass& project, const Variables& v)
{
  std::vector<GroupClass*> roots;
  // A category split whose surrogates are a reversed ordered split and an
  // ordered one; below it an ordered split with weighted votes and routing
  // probabilities that favour the lighter child, and an ordered split on z
  // whose surrogate is a category split, with a pruned child.
  {
    GroupClass* a = Group(0, 1.0, 30);
    GroupClass* b = Group(1, 2.0, 50, 2.5);
    Route(a, 0.7);
    Route(b, 0.3);
    GroupClass* left = Split(Group(0, 1.5, 80), Ordered(v.X, 2.0), a, b);
    GroupClass* pruned = Split(Group(0, 4.0, 45, 0.5), Ordered(v.X, 0.0), Group(1, 5.0, 20),
                               Group(2, 6.0, 25));
    pruned->Pruned = true;
    GroupClass* right = Split(Group(2, 3.5, 90), Ordered(v.Z, 0.0), Group(2, 3.0, 45), pruned,
                              {Category(v.C, {2}, {3})});
    roots.push_back(Split(Group(1, 2.5, 170), Category(v.C, {0, 1}, {2, 3}), left, right,
                          {Ordered(v.Z, 0.5, true), Ordered(v.X, 1.0)}));
  }
  // A split on a variable outside the data (every row is missing it) with a
  // reversed category surrogate; its children a group with a left child
  // only and a terminal group.
  {
    GroupClass* only = Group(0, 7.0, 10);
    only->Left = Group(1, 8.0, 10);
    only->Left->Parent = only;
    roots.push_back(Split(Group(2, 6.5, 40), Ordered(v.W, 0.0), only, Group(2, 9.0, 30),
                          {Category(v.C, {0, 4}, {1}, true)}));
  }
  // A split with no surrogates: a row without its value goes to the larger
  // child, or stops here and votes.
  roots.push_back(Split(Group(0, 10.0, 60, 1.5), Ordered(v.Z, 0.25), Group(1, 11.0, 20),
                        Group(2, 12.0, 40)));
  // One terminal group.
  roots.push_back(Group(2, 13.0, 5, 0.25));
  return ForestOfRoots(project, roots);
}

// The forest, with every tree kept in its compact block alone, as the
// project's forest; null when a tree could not be kept so.
ForestClass* KeepCompact(ProjectClass& project, ForestClass* forest)
{
  project.Forest = forest;
  for (TreeClass* tree = forest->FirstTree; tree; tree = tree->NextTree)
  {
    if (!CompactTreeGroups(tree))
      return nullptr;
    DropCompactedGroups(tree);
  }
  return forest;
}

// The forest of MakeForest kept compact.
ForestClass* MakeCompactForest(ProjectClass& project, const Variables& v)
{
  return KeepCompact(project, MakeForest(project, v));
}

// Every row of the grid of values, missing ones and categories in neither
// set or outside the variable included.
std::vector<std::vector<double>> GridRows(double missing)
{
  std::vector<std::vector<double>> rows;
  for (double x : {missing, -1.0, 0.5, 1.0, 2.0, 3.0})
    for (double c : {missing, 0.0, 1.0, 2.0, 3.0, 4.0, 7.0, -1.0})
      for (double z : {missing, -0.5, 0.0, 0.25, 0.5, 1.0})
        rows.push_back({x, c, z, 0.0});
  return rows;
}

bool SameBits(double a, double b) { return memcmp(&a, &b, sizeof(a)) == 0; }

// The walk down the groups, row by row: what the table must match.
double PredictByGroups(ProjectClass* project, ForestClass* forest, double* values, double* shares)
{
  if (project->TargetIsCategorical)
    return PredictForestCategory(project, forest, values, nullptr, shares);
  return PredictForestValue(project, forest, values);
}

// A table made from the forest's groups and one made from the compact
// forest's blocks route every row of values (the project's columns, one row
// after another) as the walk down the groups does: the same predictions
// and shares, to the bit.
void ExpectTablesRouteAsTheGroups(ProjectClass& project, ForestClass* groups, ProjectClass& other,
                                  ForestClass* compact, const std::vector<std::vector<double>>& rows)
{
  const bool categorical = project.TargetIsCategorical;
  const int columns = project.ColumnCount;
  ForestNodeTable fromGroups, fromBlocks;
  ASSERT_TRUE(fromGroups.Build(&project, groups));
  ASSERT_TRUE(fromBlocks.Build(&other, compact));
  for (TreeClass* tree = compact->FirstTree; tree; tree = tree->NextTree)
    EXPECT_EQ(tree->Root, nullptr);
  const int K = categorical ? 3 : 0;
  std::vector<double> values;
  for (const std::vector<double>& row : rows)
    values.insert(values.end(), row.begin(), row.end());
  const int n = static_cast<int>(rows.size());
  for (const ForestNodeTable* table : {&fromGroups, &fromBlocks})
  {
    std::vector<double> work(table->WorkSize(n)), shares((size_t)n * 3, -1), predictions(n);
    std::vector<char> done(n, 0);
    table->PredictRows(values.data(), columns, n, work.data(), categorical ? shares.data() : nullptr, 3,
                       predictions.data(), done.data(), false);
    for (int i = 0; i < n; i++)
    {
      SCOPED_TRACE(testing::Message() << "row " << i << (table == &fromGroups ? " from groups" : " from blocks"));
      std::vector<double> row = rows[i], expected(3, -1);
      const double prediction = PredictByGroups(&project, groups, row.data(), expected.data());
      EXPECT_TRUE(done[i]);
      EXPECT_TRUE(SameBits(predictions[i], prediction)) << predictions[i] << " against " << prediction;
      for (int k = 0; k < K; k++)
        EXPECT_TRUE(SameBits(shares[(size_t)i * 3 + k], expected[k]))
            << "category " << k << ": " << shares[(size_t)i * 3 + k] << " against " << expected[k];
    }
  }
}

TEST(ForestNodeTable, RoutesEveryRowAsTheGroupsDoFromGroupsAndFromCompactBlocks)
{
  InstallAllModelTypes();
  for (bool categorical : {true, false})
    for (bool toLarger : {true, false})
      for (int missingValues : {1, 2})
      {
        SCOPED_TRACE(testing::Message() << (categorical ? "categorical" : "continuous")
                                        << (toLarger ? ", larger child" : ", stop")
                                        << ", missing-value rule " << missingValues);
        ProjectClass project;
        Variables v = MakeProject(project, categorical);
        project.MissingToMostProbableGroup = toLarger;
        project.ForestMissingValues = missingValues;
        // The reference forest keeps its groups; the other is kept compact.
        ForestClass* groups = MakeForest(project, v);
        groups->TreesExpanded.store(true);
        project.Forest = groups;
        ProjectClass other;
        Variables w = MakeProject(other, categorical);
        other.MissingToMostProbableGroup = toLarger;
        other.ForestMissingValues = missingValues;
        ForestClass* compact = MakeCompactForest(other, w);
        ASSERT_NE(compact, nullptr);

        const std::vector<std::vector<double>> rows = GridRows(project.MissingValueCode);
        ExpectTablesRouteAsTheGroups(project, groups, other, compact, rows);
        // The table of each tree alone, made from its compact block as the
        // forest's build makes it for the rows the tree left out of its bag,
        // stops every row where the walk down the tree's groups stops, with
        // that group's vote weight, target mean and assigned category.
        int t = 0;
        for (TreeClass *byGroups = groups->FirstTree, *tree = compact->FirstTree; tree;
             byGroups = byGroups->NextTree, tree = tree->NextTree, t++)
        {
          SCOPED_TRACE(testing::Message() << "tree " << t << " alone");
          ForestNodeTable table;
          ASSERT_TRUE(table.BuildTree(&other, tree));
          for (std::vector<double> row : rows)
          {
            const GroupClass* group = project.FindTerminalGroupForValues(byGroups, row.data());
            ASSERT_NE(group, nullptr);
            const int end = table.FindEnd(0, row.data());
            ASSERT_GE(end, 0);
            double vote = -1, mean = -1;
            int category = -2;
            table.EndVote(end, &vote, &mean, &category);
            EXPECT_TRUE(SameBits(vote, group->GroupWeight)) << vote << " against " << group->GroupWeight;
            EXPECT_TRUE(SameBits(mean, group->TargetMean)) << mean << " against " << group->TargetMean;
            EXPECT_EQ(category, group->AssignedCategory);
          }
        }
        // A tree without groups stops no row.
        TreeClass empty(&other, nullptr);
        ForestNodeTable none;
        ASSERT_TRUE(none.BuildTree(&other, &empty));
        EXPECT_EQ(none.FindEnd(0, rows[0].data()), -1);
      }
}

// The row predictor walks a compact forest through its node table without
// giving a tree its groups, to the bits of the walk down the groups; the
// table it keeps follows a changed missing-value setting, and a tree added
// to the forest (with the table dropped, as the build does) takes part.
TEST(ForestNodeTable, RowPredictorWalksTheCompactTreesAsTheGroups)
{
  InstallAllModelTypes();
  for (bool categorical : {true, false})
  {
    SCOPED_TRACE(categorical ? "categorical" : "continuous");
    ProjectClass project, other;
    Variables v = MakeProject(project, categorical);
    Variables w = MakeProject(other, categorical);
    ForestClass* groups = MakeForest(project, v);
    groups->TreesExpanded.store(true);
    project.Forest = groups;
    ForestClass* compact = MakeCompactForest(other, w);
    ASSERT_NE(compact, nullptr);
    const int K = categorical ? 3 : 0;
    auto compare = [&](const char* step) {
      SCOPED_TRACE(step);
      for (std::vector<double> row : GridRows(project.MissingValueCode))
      {
        std::vector<double> expected(3, -1), shares(3, -1);
        const double want = PredictByGroups(&project, groups, row.data(), expected.data());
        const double got = PredictForestRow(&other, compact, row.data(), shares.data());
        EXPECT_TRUE(SameBits(got, want)) << got << " against " << want;
        for (int k = 0; k < K; k++)
          EXPECT_TRUE(SameBits(shares[k], expected[k])) << "category " << k;
      }
      for (TreeClass* tree = compact->FirstTree; tree; tree = tree->NextTree)
        EXPECT_EQ(tree->Root, nullptr);
    };
    compare("as built");
    for (ProjectClass* p : {&project, &other})
    {
      p->MissingToMostProbableGroup = !p->MissingToMostProbableGroup;
      p->ForestMissingValues = 2;
    }
    compare("settings changed");
    // A one-group tree that votes for the last category with weight 4 (a
    // mean of 20), at the front of both forests.
    for (ProjectClass* p : {&project, &other})
    {
      TreeClass* tree = new TreeClass(p, nullptr);
      tree->Categorical = categorical;
      tree->Root = Group(2, 20.0, 10, 4.0);
      tree->Root->Number = 100;
      if (p == &other)
      {
        ASSERT_TRUE(CompactTreeGroups(tree));
        DropCompactedGroups(tree);
      }
      tree->NextTree = p->Forest->FirstTree;
      p->Forest->FirstTree = tree;
      p->Forest->TreeCount++;
      DropForestRowTable(p->Forest);
    }
    compare("a tree added");
  }
}

// A tree's record body written straight from its compact block is the
// bytes its groups give (AddTreeItems in the forest's form, serialised):
// the hand-made trees hold a pruned group with the subtree below it (not
// listed), a group with a left child only, surrogates of every kind,
// routing probabilities, weighted votes, levels, a weight of -0.0, class
// probabilities (categorical target), and one tree's group numbers are not
// consecutive, so its block keeps each number.
TEST(ForestNodeTable, RecordFromTheCompactBlockIsTheGroupsBytes)
{
  InstallAllModelTypes();
  for (bool categorical : {true, false})
  {
    SCOPED_TRACE(categorical ? "categorical" : "continuous");
    ProjectClass project;
    Variables v = MakeProject(project, categorical);
    ForestClass* forest = MakeForest(project, v);
    project.Forest = forest;
    int t = 0;
    for (TreeClass* tree = forest->FirstTree; tree; tree = tree->NextTree, t++)
    {
      SCOPED_TRACE(testing::Message() << "tree " << t);
      std::function<void(GroupClass*, int)> visit = [&](GroupClass* group, int level) {
        if (!group)
          return;
        group->Level = level;
        if (t == 0)
          group->Number *= 3;
        if (categorical)
        {
          group->ClassProbabilities = static_cast<double*>(malloc(3 * sizeof(double)));
          for (int k = 0; k < 3; k++)
            group->ClassProbabilities[k] = (k + 1) / (6.0 + group->Number);
        }
        visit(group->Left, level + 1);
        visit(group->Right, level + 1);
      };
      visit(tree->Root, 0);
      if (t == 2)
        tree->Root->Weight = -0.0;
      tree->RowCount = 100 + t;
      tree->TotalWeight = 12.5 * t;
      ASSERT_TRUE(CompactTreeGroups(tree));
      std::vector<unsigned char> direct;
      // A tree that has its groups is theirs to write.
      EXPECT_FALSE(SerialiseCompactForestTree(&project, tree, &direct));
      DropCompactedGroups(tree);
      ASSERT_TRUE(SerialiseCompactForestTree(&project, tree, &direct));
      ASSERT_TRUE(ExpandTreeGroups(tree));
      TioItemList items;
      size_t length = 0;
      ASSERT_TRUE(AddTreeItems(&project, tree, &items, TreeListForm::Forest));
      unsigned char* bytes = items.Serialise(&length);
      ASSERT_NE(bytes, nullptr);
      EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + length), direct);
      free(bytes);
    }
  }
}

// A predictor of many categories after the project's columns (column 4),
// as a data set with many categories (a postcode, a product) gives one.
VarClass* AddWideCategorical(ProjectClass& project, int count)
{
  VarClass** link = &project.Variables;
  while (*link)
    link = &(*link)->Next;
  VarClass* b = AddVariable(project, &link, "b", 4);
  b->IsCategorical = true;
  b->IsCharacter = true;
  for (int k = 0; k < count; k++)
    b->AddCategory(-1, ("m" + std::to_string(k)).c_str(), 0);
  project.ColumnCount = 5;
  return b;
}

SplitRecord* Wide(VarClass* b, std::vector<int> left, std::vector<int> right)
{
  return Category(b, left, right, false, b->CategoryCount);
}

// Four trees whose splits on the 70-category predictor hold sets of two
// words each (categories 0 to 63 and 64 to 69), as primary splits and as
// surrogates, in the first tree and in the later ones, so each later
// tree's sets lie past the earlier trees' in the forest's table.
ForestClass* MakeWideForest(ProjectClass& project, const Variables& v, VarClass* b)
{
  std::vector<int> low;
  for (int k = 0; k <= 32; k++)
    low.push_back(k);
  std::vector<GroupClass*> roots;
  roots.push_back(Split(Group(0, 1.0, 100), Wide(b, {0, 5, 40, 63, 64, 69}, {1, 2, 33, 65, 68}),
                        Group(1, 2.0, 60),
                        Split(Group(2, 3.0, 40), Ordered(v.X, 1.0), Group(0, 4.0, 25), Group(2, 5.0, 15),
                              {Wide(b, {66, 67}, {3, 4, 32, 34})})));
  roots.push_back(Split(Group(1, 6.0, 90), Ordered(v.Z, 0.25),
                        Split(Group(0, 7.0, 50), Wide(b, {33, 34, 35, 64, 65, 66, 67, 68, 69}, low),
                              Group(2, 8.0, 20), Group(1, 9.0, 30)),
                        Group(2, 10.0, 40), {Wide(b, {10, 68}, {11, 31, 64})}));
  roots.push_back(Split(Group(0, 11.0, 80), Category(v.C, {0, 1}, {2, 3}),
                        Split(Group(1, 12.0, 30), Wide(b, {69}, {35, 36, 37}), Group(0, 13.0, 10),
                              Group(2, 14.0, 20)),
                        Group(1, 15.0, 50)));
  roots.push_back(Split(Group(2, 16.0, 70), Wide(b, {31, 32}, {0, 63, 64}), Group(0, 17.0, 30),
                        Group(1, 18.0, 40)));
  return ForestOfRoots(project, roots);
}

// Three trees whose splits on a predictor of 48 categories hold sets of
// one 64-bit word but more than 32 bits, with categories from 32 up in
// primary splits and surrogates: a table taking 32-bit masks would lose
// them.
ForestClass* MakeMidForest(ProjectClass& project, const Variables& v, VarClass* b)
{
  std::vector<GroupClass*> roots;
  roots.push_back(Split(Group(0, 1.0, 100), Wide(b, {0, 5, 32, 40, 47}, {1, 2, 33, 45}),
                        Group(1, 2.0, 60),
                        Split(Group(2, 3.0, 40), Ordered(v.X, 1.0), Group(0, 4.0, 25), Group(2, 5.0, 15),
                              {Wide(b, {34, 46}, {3, 4, 31, 35})})));
  roots.push_back(Split(Group(1, 6.0, 90), Ordered(v.Z, 0.25),
                        Split(Group(0, 7.0, 50), Wide(b, {33, 34, 35, 36, 44}, {0, 1, 31, 32}),
                              Group(2, 8.0, 20), Group(1, 9.0, 30)),
                        Group(2, 10.0, 40), {Wide(b, {10, 47}, {11, 31, 38})}));
  roots.push_back(Split(Group(2, 16.0, 70), Wide(b, {31, 32}, {0, 39, 41, 47}), Group(0, 17.0, 30),
                        Group(1, 18.0, 40)));
  return ForestOfRoots(project, roots);
}

// A forest whose trees split a predictor of more than 32 categories (70:
// the node table's sets of several words, placed after the earlier
// trees'; 48: sets of one word past 32 bits):
// every row is routed as the walk down the groups routes it, from the
// groups and from the compact blocks, for every category, one past the
// last, a value far outside and a missing one, under each rule for missing
// values and both kinds of target.
TEST(ForestNodeTable, TreesSplittingManyCategoriesRouteEveryRowAsTheGroups)
{
  InstallAllModelTypes();
  for (int count : {70, 48})
  for (bool categorical : {true, false})
    for (bool toLarger : {true, false})
      for (int missingValues : {1, 2})
      {
        SCOPED_TRACE(testing::Message() << count << " categories, "
                                        << (categorical ? "categorical" : "continuous")
                                        << (toLarger ? ", larger child" : ", stop")
                                        << ", missing-value rule " << missingValues);
        ProjectClass project, other;
        Variables v = MakeProject(project, categorical);
        Variables w = MakeProject(other, categorical);
        VarClass* b = AddWideCategorical(project, count);
        VarClass* bOther = AddWideCategorical(other, count);
        auto make = count > 64 ? MakeWideForest : MakeMidForest;
        for (ProjectClass* p : {&project, &other})
        {
          p->MissingToMostProbableGroup = toLarger;
          p->ForestMissingValues = missingValues;
        }
        ForestClass* groups = make(project, v, b);
        groups->TreesExpanded.store(true);
        project.Forest = groups;
        ForestClass* compact = KeepCompact(other, make(other, w, bOther));
        ASSERT_NE(compact, nullptr);
        const double missing = project.MissingValueCode;
        std::vector<std::vector<double>> rows;
        std::vector<double> categories = {missing, static_cast<double>(count), 100.0, -1.0};
        for (int k = 0; k < count; k++)
          categories.push_back(k);
        for (double x : {missing, 0.5, 2.0})
          for (double c : {missing, 0.0, 2.0, 4.0})
            for (double z : {missing, 0.0, 0.5})
              for (double category : categories)
                rows.push_back({x, c, z, 0.0, category});
        ExpectTablesRouteAsTheGroups(project, groups, other, compact, rows);
      }
}

// Split importance read from compact trees, whose first tree holds a
// pruned group with a split group below it, is what the walk down the
// groups adds: the primary split's improvement and half of each
// surrogate's, over the split groups that are not pruned, summed over the
// trees and divided by their count (4). The improvements set here, by
// hand:
//   tree 1: root c 1, surrogates z 10 and x 11 (halves 5, 5.5); its left
//     group x 2; its right group z 5, surrogate c 50 (half 25); the pruned
//     group x 7 and the split below it z 8 add nothing.
//   tree 2: root w 10 (a variable outside the data still counts),
//     surrogate c 100 (half 50); the group with a left child only has no
//     split.
//   tree 3: root z 14.  tree 4: no split.
//   x: 5.5 + 2 = 7.5 -> 1.875; c: 1 + 25 + 50 = 76 -> 19;
//   z: 5 + 5 + 14 = 24 -> 6; w: 10 -> 2.5; y: 0.
TEST(ForestNodeTable, SplitImportanceOfCompactTreesPassesOverPrunedGroups)
{
  InstallAllModelTypes();
  for (bool compact : {false, true})
  {
    SCOPED_TRACE(compact ? "compact blocks" : "groups");
    ProjectClass project;
    Variables v = MakeProject(project, true);
    ForestClass* forest = MakeForest(project, v);
    project.Forest = forest;
    TreeClass* first = forest->FirstTree;
    GroupClass* root = first->Root;
    GroupClass* pruned = root->Right->Right;
    ASSERT_TRUE(pruned->Pruned);
    // A split group below the pruned one, which a walk never enters.
    Split(pruned->Left, Ordered(v.Z, 0.3), Group(0, 5.5, 10), Group(1, 5.6, 10));
    GroupClass* last = nullptr;
    project.LinkGroupsPreorder(root, &last);
    int number = 1;
    for (GroupClass* g = root; g; g = g->ListLink)
      g->Number = number++;
    root->Splits[0]->Improvement = 1;
    root->Surrogates[0]->Improvement = 10;
    root->Surrogates[1]->Improvement = 11;
    root->Left->Splits[0]->Improvement = 2;
    root->Right->Splits[0]->Improvement = 5;
    root->Right->Surrogates[0]->Improvement = 50;
    pruned->Splits[0]->Improvement = 7;
    pruned->Left->Splits[0]->Improvement = 8;
    GroupClass* second = first->NextTree->Root;
    second->Splits[0]->Improvement = 10;
    second->Surrogates[0]->Improvement = 100;
    first->NextTree->NextTree->Root->Splits[0]->Improvement = 14;
    if (compact)
    {
      ASSERT_NE(KeepCompact(project, forest), nullptr);
      ASSERT_EQ(first->Root, nullptr);
    }
    ASSERT_TRUE(ComputeSplitImportance(&project, forest));
    const std::vector<std::pair<const char*, double>> expected = {
        {"x", 1.875}, {"c", 19.0}, {"z", 6.0}, {"y", 0.0}, {"w", 2.5}};
    VarClass* variable = project.Variables;
    for (const auto& e : expected)
    {
      ASSERT_NE(variable, nullptr);
      EXPECT_STREQ(variable->Name, e.first);
      EXPECT_EQ(variable->Importance, e.second) << e.first;
      variable = variable->Next;
    }
  }
}

} // namespace
