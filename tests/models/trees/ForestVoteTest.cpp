// The vote of a forest built by hand, where every tree is one terminal
// group: the category with the most (group-weighted) votes, the lower
// category index on a tie, and the vote shares as probabilities, the same
// through the row predictor and through the node table that scoring uses.
#include <gtest/gtest.h>

#include <vector>

#include "deploy/InstallModelTypes.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/forest/ForestClass.h"
#include "models/trees/forest/ForestPrediction.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{
struct Vote
{
  int Category;  // the category the tree's only group assigns
  double Weight; // the group's vote
};

struct VoteCase
{
  const char* What;
  std::vector<Vote> Trees;     // in the forest's order
  int Category;                // the predicted category (by hand)
  std::vector<double> Shares;  // the vote shares (by hand)
};

// A project with one predictor and a three-category target a, b, c.
void MakeProject(ProjectClass& project)
{
  VarClass* x = new VarClass(&project);
  snprintf(x->Name, sizeof(x->Name), "x");
  x->Role = ROLE_PREDICTOR;
  x->Column = 0;
  VarClass* y = new VarClass(&project);
  snprintf(y->Name, sizeof(y->Name), "y");
  y->Role = ROLE_TARGET;
  y->IsCategorical = true;
  y->IsCharacter = true;
  y->Column = 1;
  for (const char* text : {"a", "b", "c"})
    y->AddCategory(-1, text, 0);
  x->Next = y;
  project.Variables = x;
  project.ColumnCount = 2;
  project.TargetVariable = y;
  project.TargetColumn = 1;
  project.TargetIsCategorical = true;
  project.TargetCategoryCount = 3;
  project.ModelType = MODEL_FOREST;
  project.MisclassificationMode = 1; // the most votes, no probability threshold
}

// The forest of the case's trees, the first tree first.
ForestClass* MakeForest(ProjectClass& project, const std::vector<Vote>& votes)
{
  ForestClass* forest = new ForestClass();
  TreeClass** link = &forest->FirstTree;
  for (const Vote& vote : votes)
  {
    TreeClass* tree = new TreeClass(&project, nullptr);
    GroupClass* group = new GroupClass();
    group->Number = 1;
    group->AssignedCategory = vote.Category;
    group->GroupWeight = vote.Weight;
    group->SurrogatesEvaluated = true;
    tree->Root = group;
    *link = tree;
    link = &tree->NextTree;
    forest->TreeCount++;
  }
  forest->TreesExpanded.store(true);
  return forest;
}
} // namespace

TEST(ForestVote, TiedVotesGoToTheLowerCategoryAndSharesAreTheVoteShares)
{
  const std::vector<VoteCase> cases = {
      {"b and c tie", {{1, 1}, {2, 1}}, 1, {0, 0.5, 0.5}},
      {"b and c tie, c first", {{2, 1}, {1, 1}}, 1, {0, 0.5, 0.5}},
      {"a and c tie", {{2, 1}, {0, 1}}, 0, {0.5, 0, 0.5}},
      {"three-way tie", {{2, 1}, {1, 1}, {0, 1}}, 0, {1.0 / 3, 1.0 / 3, 1.0 / 3}},
      {"c wins outright", {{0, 1}, {2, 1}, {1, 1}, {2, 1}}, 2, {0.25, 0.25, 0.5}},
      {"weights break the count", {{0, 1}, {0, 1}, {2, 3}}, 2, {0.4, 0, 0.6}},
      {"weighted tie", {{2, 1.5}, {0, 1}, {1, 1.5}}, 1, {0.25, 0.375, 0.375}},
  };
  InstallAllModelTypes();
  for (const VoteCase& c : cases)
  {
    SCOPED_TRACE(c.What);
    ProjectClass project;
    MakeProject(project);
    ForestClass* forest = MakeForest(project, c.Trees);
    project.Forest = forest;
    std::vector<double> values = {1.0, project.MissingValueCode};

    std::vector<double> shares(3, -1);
    EXPECT_EQ(PredictForestCategory(&project, forest, values.data(), nullptr, shares.data()),
              c.Category);
    for (int k = 0; k < 3; k++)
      EXPECT_DOUBLE_EQ(shares[k], c.Shares[k]) << "category " << k;

    ForestNodeTable table;
    ASSERT_TRUE(table.Build(&project, forest));
    std::vector<double> work(table.WorkSize(1));
    std::vector<double> tableShares(3, -1);
    double prediction = -1;
    char done = 0;
    table.PredictRows(values.data(), values.size(), 1, work.data(), tableShares.data(), 3,
                      &prediction, &done, true);
    EXPECT_TRUE(done);
    EXPECT_EQ(prediction, c.Category);
    for (int k = 0; k < 3; k++)
      EXPECT_DOUBLE_EQ(tableShares[k], c.Shares[k]) << "table, category " << k;
  }
}
