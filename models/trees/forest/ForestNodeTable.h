// The trees of a forest as one flat table of nodes, made once to predict
// many rows: a row's walk down a tree reads only the table, whether the
// forest keeps its trees as compact blocks or as groups, so scoring never
// turns a kept-compact forest into group objects. The table routes every
// row as ChildForSource routes it: the primary split (a cut value, or the
// category sets), then the first surrogate split that takes the row's
// value, then the larger child or a stop; and each row adds its trees'
// votes in the forest's order, so the predictions are PredictForestRow's
// to the bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ProjectClass;
class ForestClass;
class TreeClass;
struct CompactGroupView;

class ForestNodeTable
{
public:
  // Makes the table of the forest's trees for the project; false when
  // there is no forest, memory runs out, or a tree could still search its
  // surrogate splits while routing (a tree whose growth work is kept).
  bool Build(ProjectClass* project, ForestClass* forest);

  // Predicts count rows, row i from values + i * stride (one double per
  // data column), as PredictForestRow does: predictions[i], and for a
  // categorical target the vote shares into probabilities + i * shareStride
  // (when probabilities is not null). work holds WorkSize(count) doubles.
  // done[i] is set for every row: the table routes every row itself, on
  // any thread (mayEvaluate is kept for the callers and changes nothing).
  void PredictRows(const double* values, size_t stride, int count, double* work,
                   double* probabilities, size_t shareStride, double* predictions, char* done,
                   bool mayEvaluate) const;

  // Makes the table of one tree alone, to route the rows the tree left out
  // of its bag on the thread where it grew: from its compact block when it
  // has one (the bytes just written, where its groups lie all over the
  // heap), else from its groups; false as Build.
  bool BuildTree(ProjectClass* project, TreeClass* tree);

  // The node where a row's walk down tree t of the table stops (values:
  // one double per data column), -1 when the tree has no root; the walk
  // ChildForSource makes down the tree's groups, from its root.
  int FindEnd(int t, const double* values) const { return Walk(Roots[t], values); }

  // What a row whose walk stopped at node index takes from it: the group's
  // vote weight, target mean and assigned category.
  void EndVote(int index, double* vote, double* mean, int* category) const;

  // Doubles of work a call for count rows needs.
  size_t WorkSize(int count) const { return (size_t)count * (Categories + 2); }

  // Bytes the table holds.
  size_t Bytes() const;

  // Whether the project still routes and votes as when the table was made
  // (a setting changed since then calls for a new table).
  bool Fits(const ProjectClass* project) const;

private:
  // The three records leave their fields unset when made (every writer
  // sets them all), so a table sized for its trees' parts is not first
  // cleared on one thread and then written again on several.

  // One group of a tree, as the walks read it. Nodes are in preorder, so a
  // split node's left child is the node after it.
  struct Node
  {
    Node() {}
    union
    {
      double Number;     // ordered split: its cut value; end node: the target mean
      struct
      {
        int32_t First;   // category split: its left set's first word in SetWords
        int32_t Words;   // words of each set (the right set follows the left)
      } Sets;
      struct
      {
        uint32_t Left;   // category split of sets within 32 categories: the left set
        uint32_t Right;  // and the right set, category k at bit k
      } Masks;
    };
    int32_t Column;      // an ordered split's value column, a category split's code, or a kind below
    int32_t Right;       // split: node of the right child (-1 for none); end node: the assigned category
  };
  // Node kinds besides an ordered split's column; a category split on
  // column c is stored as CategoryFirst - c, or as MaskFirst - c when both
  // its sets fit the node's masks (no look-up in SetWords on the walk).
  enum : int32_t
  {
    EndNode = -1,        // a terminal group of vote weight 1
    WeightedEnd = -2,    // a terminal group of another vote weight (in its detail)
    Routed = -3,         // a split the detail routes (no primary value, a function split, one child)
    CategoryFirst = -4,
    MaskFirst = -(1 << 30)
  };
  // What a split node needs when its primary split does not route the row
  // (and what a walk that stops there votes); the vote of a weighted end.
  struct Detail
  {
    Detail() {}
    double Vote;         // the group's vote weight
    double Mean;         // the group's target mean
    int32_t Category;    // the group's assigned category
    int32_t Column;      // the primary split's column (function split), -1 for none
    int32_t FirstRule;   // the group's first surrogate in Rules
    uint8_t RuleCount;   // surrogates to try, in order
    int8_t Primary;      // a function split's direction for a row with its value; 0 none
    int8_t Otherwise;    // where a row nothing routes goes: 1 left, -1 right, 0 stops here
    bool LeftOnly;       // a split with a left child only: every row goes left
  };
  // A surrogate split a row with its value may go by.
  struct Rule
  {
    Rule() {}
    double Cut;          // an ordered split's cut value
    int32_t Column;      // the split variable's value column
    int32_t First;       // a category split: its left set's first word in SetWords, else -1
    int32_t Words;       // words of each set
    int8_t Sign;         // -1 for a reversed split, else 1
    bool Function;       // a function split: every value goes the split's way
  };

  // Makes the table of the forest's trees, or of the one tree when only is
  // set (forest null).
  bool Make(ProjectClass* project, ForestClass* forest, TreeClass* only);
  // Appends the nodes of a tree from its groups or its compact block (the
  // groups when it has both, unless fromBlock).
  bool AddTree(TreeClass* tree, bool fromBlock);
  // Where a table made of some trees goes in a larger one: its first node,
  // detail, rule, set word and root.
  struct TablePlace
  {
    int32_t Node, Detail, Rule, Word, Root;
  };
  // Copies another table's trees into this table's entries from at on (the
  // entries already there), its indices moved along.
  void PlaceTable(const ForestNodeTable& part, const TablePlace& at);
  // Appends the node of one group (its subtrees follow in preorder); the
  // larger-child rule of a split node is filled in by AddTree once its
  // children are in.
  void AddNode(const CompactGroupView& group);
  // Appends the left and right category sets (bytes as the block holds
  // them) to SetWords; the first word and the words of each.
  void AddSets(const unsigned char* left, int leftCount, const unsigned char* right,
               int rightCount, int32_t* first, int32_t* words);
  // The node where the row's walk from node index stops; -1 when index is.
  int Walk(int index, const double* values) const;
  // The child (1 left, -1 right) a split node's detail sends a row to, or 0.
  int DetailDirection(const Detail& detail, const double* values) const;

  ProjectClass* Project = nullptr;
  ForestClass* Forest = nullptr;
  int Categories = 0;                // target categories (categorical target), else 0
  int ColumnCount = 0;               // the project's data columns
  double Missing = 0;                // the missing-value code
  bool Surrogates = false;           // forest trees route missing values by their surrogates
  bool ToLarger = false;             // a row nothing routes goes to the larger child
  bool TargetCategorical = false;    // the project's target was categorical
  int ForestMissing = 0;             // the project's forest missing-value setting
  int TreeSurrogates = 0;            // the project's surrogate setting of other trees
  std::vector<Node> Nodes;           // every tree's nodes
  std::vector<int32_t> DetailOf;     // per node: its entry in Details, or -1
  std::vector<Detail> Details;       // split nodes and weighted ends
  std::vector<Rule> Rules;           // the surrogate splits of the split nodes
  std::vector<uint64_t> SetWords;    // the category sets of the category splits
  std::vector<int> Roots;            // first node of each tree, in list order; -1 for no root
  // Per node of the tree being added: what the larger-child rule compares.
  std::vector<double> ChildWeight, ChildRouting;
  std::vector<char> ChildRoutingSet;
};
