// The prediction of a decision tree forest for one row given as values by
// data column: the vote-weighted mean of the trees' terminal means for a
// continuous target, the category with the most votes (or by the
// probability threshold) for a categorical one.
#pragma once

#include <cstddef>
#include <vector>

class ProjectClass;
class ForestClass;
class GroupClass;
class TreeClass;

// The weighted mean of the target means of the groups the row reaches;
// the forest's median target when no tree gives a value.
double PredictForestValue(ProjectClass* project, ForestClass* forest, const double* values);
// The predicted category; probabilities (one per target category, may be
// null) get the vote shares, or the missing code when no tree voted. work
// (one double per category) may be null.
double PredictForestCategory(ProjectClass* project, ForestClass* forest, const double* values,
                             double* work, double* probabilities);
// The row predictor of the forest's registration.
double PredictForestRow(ProjectClass* project, void* model, double* values, double* probabilities);

// The trees of a forest as one array of nodes, made once to predict many
// rows: a row passes an ordered split on a value it has by one comparison,
// and only a row that is missing the value, or meets another kind of split,
// asks the group itself (primary split, surrogates, larger child) as
// PredictForestRow does, so the predictions are the same. Rows are walked
// tree by tree, so a tree's nodes stay in the processor's cache for a whole
// run of rows, and each row adds its trees' votes in the forest's order.
// The table borrows the forest's trees, which must not change while it is
// used. Prediction only reads the table, so several threads may predict at
// once; the one exception is a group whose surrogate splits would first
// have to be searched, which only the thread that made the table may do.
class ForestNodeTable
{
public:
  // Makes the table of the forest's trees for the project; false when
  // there is no forest or memory runs out.
  bool Build(ProjectClass* project, ForestClass* forest);

  // Predicts count rows, row i from values + i * stride (one double per
  // data column), as PredictForestRow does: predictions[i], and for a
  // categorical target the vote shares into probabilities + i * shareStride
  // (when probabilities is not null). work holds WorkSize(count) doubles.
  // done[i] is set when row i was predicted: a row that needs a surrogate
  // search is left undone unless mayEvaluate is set, to be predicted again
  // on the thread that made the table.
  void PredictRows(const double* values, size_t stride, int count, double* work,
                   double* probabilities, size_t shareStride, double* predictions, char* done,
                   bool mayEvaluate) const;

  // Doubles of work a call for count rows needs.
  size_t WorkSize(int count) const { return (size_t)count * (Categories + 2); }

private:
  // One group of a tree. Nodes are in preorder, so a split node's left
  // child is the node after it.
  struct Node
  {
    double Number; // split routed by the table: its cut value; end node: the target mean
    int Column;    // a value column (a split the table routes), or a kind below
    int Right;     // split: node of the right child (-1 for none); end node: the assigned category
  };
  // Node kinds besides a value column; a column c of a group that may
  // search its surrogates is stored as SearchFirst - 1 - c.
  enum
  {
    EndNode = -1,      // a terminal group of group weight 1
    WeightedEnd = -2,  // a terminal group of another group weight
    GroupRouted = -3,  // the group routes every row
    SearchFirst = -4   // the group routes every row, but may first search its surrogates
  };

  // Appends the nodes of the tree's groups, root first.
  void AddTree(TreeClass* tree);
  // The node where the row's walk down tree t from node index (-1 when the
  // tree has no root) stops; -1 without a root, or (*deferred set) when the
  // walk needs a surrogate search and mayEvaluate is false.
  int Walk(int t, int index, const double* values, bool mayEvaluate, bool* deferred) const;
  ProjectClass* Project = nullptr;
  ForestClass* Forest = nullptr;
  int Categories = 0;                // target categories (categorical target), else 0
  std::vector<Node> Nodes;           // every tree's nodes
  std::vector<GroupClass*> Groups;   // the group of each node (borrowed)
  std::vector<double> Votes;         // the group weight of each node
  std::vector<int> Roots;            // first node of each tree, in list order; -1 for no root
  std::vector<TreeClass*> Trees;     // the trees, in list order
};
