// C and C++ writers of the decision-tree models: a tree is written as
// straight-line code in "goto" form, one block labelled "Node_" and the
// group number per split group, whose tests jump to a split child's label
// or perform a terminal group's action inline. Tree ensembles put each tree
// into a routine of its own so large ensembles compile and spread over
// numbered source files.
//
// The ensemble writers take plain inputs (initial values and the first tree
// of each list), so the model objects of TreeBoost and forests only need a
// small glue that hands them over; a terminal group's TreeBoost value comes
// through TerminalValue.
#pragma once

#include <string>
#include <vector>

class SourceTranslator;
class TreeClass;
class GroupClass;
class SplitRecord;

// The tree model kinds.
enum TreeModelKind
{
  TREE_KIND_SINGLE = 1,   // single tree
  TREE_KIND_BOOST = 2,    // TreeBoost series
  TREE_KIND_FOREST = 3    // decision tree forest
};

// One TreeBoost series: its initial value and its first tree.
struct TreeSeriesInput
{
  double InitialValue;    // value the series starts from
  TreeClass* FirstTree;   // first tree of the series (borrowed)
};

class ProjectClass;

// Shared helpers of the goto and switch forms.
// i tab characters.
std::string Tabs(int i);
// The group and its unpruned descendants in preorder, sorted by group number.
std::vector<GroupClass*> SortedTreeGroups(GroupClass* root);
// Largest level of a terminal group (root level 1) and the terminal count;
// 0 and 0 for an empty tree.
void ComputeTreeDepthAndSize(const TreeClass* tree, int* depth, int* terminals);

// Registers the translators of the tree models (C/C++, switch form, SAS)
// in their types' registrations. The program calls it at start, with the
// other installs; calling it again changes nothing.
void InstallTreeTranslators();

// The C/C++ body writers of model types 1, 2 and 3 (for FindModelTranslator).
bool TranslateSingleTree(SourceTranslator& translator, char* message, int passThrough);
void WriteSingleTreeComment(SourceTranslator& translator);
// A forest tree's terminal group: its vote for the assigned category (by its
// group weight), or its mean added to the predicted value; `t` is the
// indentation, `P` the name prefix.
void WriteForestTerminalVote(SourceTranslator& T, const std::string& t, const char* P,
                             const GroupClass* group);

// The cost of predicting `predicted` when `actual` is true: the cost matrix
// in cost mode 2, else 0 on the diagonal and 1 elsewhere.
double CategoryCost(ProjectClass* project, int actual, int predicted);
// True when the probability threshold decides between two target categories.
bool ThresholdDecides(const ProjectClass* project);
// Trees in the list starting at first.
int CountTreeList(TreeClass* first);

// What the tree writers of every language share: the frame, the model kind
// and the names of the target's categories in generated code.
class TreeWriterBase
{
public:
  TreeWriterBase(SourceTranslator& translator, int kind);

  // Value of a terminal group in a TreeBoost tree (must be set for kind 2).
  double (*TerminalValue)(const GroupClass* group);

  SourceTranslator& T;                    // the frame and its streams
  int Kind;                               // TreeModelKind
  std::vector<std::string> ProbNames;     // probability variable per target category
  std::vector<std::string> CategoryIds;   // target category texts as identifiers (unique)
  std::vector<std::string> CategoryTexts; // target category texts

  // ---- Routing of a split group, shared by the writers of every language.
  // A split group's code is a chain: the primary split's test, then each
  // surrogate's, then the rule for a row that no split routes (the larger
  // child, or the group's own action). A test is guarded by what makes its
  // split usable: a present value (with the missing-value checks) and, for
  // a categorical split that leaves known categories of its variable out of
  // both of its sets (the group had no training rows of them), one of the
  // categories it takes. A row with such a category is routed as the
  // system's tree walk routes it: by the surrogates and the larger-child
  // rule, not into the second child.

  // How a split's test opens in the chain of its group.
  enum Opening
  {
    OPEN_NONE,     // no chain: the test alone
    OPEN_IF,       // the first test of the chain
    OPEN_ELSE_IF,  // a later guarded test
    OPEN_ELSE      // an unguarded test that ends the chain
  };
  // The categories a categorical split takes (left set, then right set,
  // ascending) when a known category of its variable is in neither set;
  // empty otherwise.
  std::vector<int> TakenCategoriesToTest(const SplitRecord* split) const;
  // True when the test of the split must be guarded.
  bool SplitNeedsGuard(const SplitRecord* split) const;
  // True when the group's code is a chain (its primary split needs a guard).
  bool GroupNeedsChain(GroupClass* group) const;
  // True when surrogates route rows of this model (as in the tree walk).
  bool SurrogatesRoute() const;
  // The guard of a split's test in C: "X != <P>Missing_Index" and/or the
  // taken categories "X == a || X == b" (joined by " && (...)"); empty when
  // the test needs none. `name` is the variable's generated name.
  std::string CSplitGuard(const SplitRecord* split, const char* name) const;

protected:
  // True when the target's categories are texts in generated code.
  bool TargetIsText() const;
};

class TreeSourceWriter : public TreeWriterBase
{
public:
  TreeSourceWriter(SourceTranslator& translator, int kind) : TreeWriterBase(translator, kind) {}

  // ---- Model writers; each returns true (false only when a numbered
  // source file cannot be opened).
  bool TranslateSingleTreeClassification(TreeClass* tree);
  bool TranslateSingleTreeRegression(TreeClass* tree);
  bool TranslateTreeBoostRegression(const TreeSeriesInput& series);
  bool TranslateTreeBoostBinary(const TreeSeriesInput& series);
  bool TranslateTreeBoostMulticlass(const std::vector<TreeSeriesInput>& series);
  bool TranslateForestRegression(TreeClass* firstTree);
  bool TranslateForestClassification(TreeClass* firstTree);

  // ---- Shared writers
  // Every split group of the tree in group-number order, each after its
  // label; a tree of one group gets its terminal action.
  void WriteTreeBody(TreeClass* tree, bool probabilities);
  void WriteSplitNode(GroupClass* group, int indent, bool probabilities);
  void WriteSplitTest(GroupClass* group, SplitRecord* split, int indent, Opening opening,
                      bool probabilities);
  void WriteTerminalAction(GroupClass* group, int indent, bool probabilities);
  // A "double" tree routine of a TreeBoost classification; characters written.
  long WriteValueTreeRoutine(TreeClass* tree, int number, const char* categoryIdentifier);
  // A "void" tree routine of a TreeBoost regression or forest; characters written.
  long WriteVoidTreeRoutine(TreeClass* tree, int number);
  void WriteTreeBoostClassRoutines(const TreeSeriesInput& series, int category);
  void WriteLeastCostChoice(int category, int count);

  // ---- Shared with the translators of the statistical classifiers
  // The assignment of category c to the predicted value ("strcpy(...);" or
  // "... = text;"), without tabs or line end.
  std::string CategoryAssignment(int c) const;
  // Output and probability declarations of the classification forms.
  void WriteOutputDeclaration(const char* title);
  void WriteProbabilityDeclarations(bool votes, bool internalCopy);
  void WriteScoringOpening(bool blankLine);

private:
  // Opens the next file when the routine about to be written would overflow.
  bool SplitBeforeRoutine(long lastSize);
};
