/*
 * Turns tree models into C-style source: a scoring routine and, for forests and boost series, one
 * function per tree. The TreeWriterBase constructor prepares identifiers, texts and probability
 * names that writers index by category number. A Translate method declares outputs, opens
 * ScoreRecord, converts categorical predictors, runs the trees and, for an ensemble, combines
 * their results before writing the tree functions. A tree body is a set of Node_ labels joined by
 * goto, and each terminal action ends in return. The rules on costs, thresholds, guards and
 * surrogates sit here too and are shared with the SAS writer.
 */
#include "deploy/translate/trees/TreeTranslation.h"

#include <algorithm>
#include <cstring>

#include "deploy/translate/frame/SourceText.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "deploy/translate/trees/TreeBoostTranslators.h"
#include "foundation/HeapSort.h"
#include "platform/MessagePump.h"
#include "foundation/NumberFormat.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeTraversal.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

std::string Tabs(int i)
{
  // A negative count would become a huge unsigned length in the string constructor, so it is
  // treated as zero.
  return std::string(i > 0 ? i : 0, '\t');
}

namespace
{

// Appends the group and its unpruned descendants in preorder.
void CollectPreorder(GroupClass* group, std::vector<GroupClass*>* out)
{
  if (!group)
    return;
  out->push_back(group);
  // Children are followed only while IsSplit() holds, so anything below a group that no longer
  // counts as split is left out of the translation.
  if (group->IsSplit())
  {
    CollectPreorder(group->Left, out);
    CollectPreorder(group->Right, out);
  }
}

// Counts the terminals and records the deepest level at which one is found. The caller starts the
// root at level 1, so a lone root gives depth 1 with 1 terminal, and a single split gives depth 2
// with 2 terminals.
void DepthAndSize(const GroupClass* group, int level, int* depth, int* terminals)
{
  if (!group)
    return;
  if (!group->IsSplit())
  {
    (*terminals)++;
    if (level > *depth)
      *depth = level;
    return;
  }
  DepthAndSize(group->Left, level + 1, depth, terminals);
  DepthAndSize(group->Right, level + 1, depth, terminals);
}

} // namespace

// Cost of predicting one category when another is true; note that the true one comes first. Only
// mode 2 reads the project's costs. In the other modes a wrong prediction costs 1 and a right one
// 0, so the cheapest category is also the most probable.
double CategoryCost(ProjectClass* project, int actual, int predicted)
{
  if (project->MisclassificationMode == 2)
    return project->GetMisclassificationCost(actual, predicted);
  return actual == predicted ? 0.0 : 1.0;
}

// Tells whether a probability threshold for category 0 replaces the cost comparison. It takes a
// two-category target and a mode from 3 to 6. These modes have unit costs, so for two
// probabilities that sum to 1 the plain comparison already acts as a threshold of 0.5. The writers
// then emit FirstCategoryThreshold, a different field from the one tested here.
bool ThresholdDecides(const ProjectClass* project)
{
  return project->TargetIsCategorical && project->MisclassificationMode >= 3 &&
         project->MisclassificationMode <= 6 && project->TargetCategoryCount == 2 &&
         project->ProbabilityThreshold != 0.5;
}

int CountTreeList(TreeClass* first)
{
  int n = 0;
  for (TreeClass* tree = first; tree; tree = tree->NextTree)
    n++;
  return n;
}

// Collects terminals as well as split groups and orders them by group number, so the labelled
// blocks come out in that order whatever the shape of the tree. Callers skip the terminals. A null
// root gives an empty list.
std::vector<GroupClass*> SortedTreeGroups(GroupClass* root)
{
  std::vector<GroupClass*> groups;
  CollectPreorder(root, &groups);
  HeapSortPointers(reinterpret_cast<void**>(groups.data()), static_cast<int>(groups.size()),
                   CompareGroupsByNumber, nullptr, nullptr);
  return groups;
}

// A null tree, or one without a root, leaves both results at 0. Callers use that to tell an empty
// tree from a lone root, whose depth is 1.
void ComputeTreeDepthAndSize(const TreeClass* tree, int* depth, int* terminals)
{
  *depth = *terminals = 0;
  if (tree)
    DepthAndSize(tree->Root, 1, depth, terminals);
}

// Writes a forest tree's contribution at a terminal group but no return, which the caller adds.
// Classification adds the group's weight to its category's vote count; regression adds the group
// mean to PredictedValue, and the scoring routine later divides by the number of trees.
void WriteForestTerminalVote(SourceTranslator& T, const std::string& t, const char* P,
                             const GroupClass* group)
{
  const ProjectClass* project = T.Project;
    if (project->TargetIsCategorical)
    {
      int c = group->AssignedCategory;
      // An assigned category outside the target's range writes no vote, which also keeps the
      // generated code from indexing past VoteCount.
      if (c >= 0 && c < project->TargetCategoryCount)
      {
        if (group->GroupWeight == 1.0)
          T.WriteSource("%s%sVoteCount[%d]++;\n", t.c_str(), P, c);
        else
          T.WriteSource("%s%sVoteCount[%d] += %s;\n", t.c_str(), P, c, CodeNumber(group->GroupWeight).c_str());
      }
    }
    else
      T.WriteSource("%s%sPredictedValue += %s;\n", t.c_str(), P, CodeNumber(group->TargetMean).c_str());
}

void WriteSingleTreeComment(SourceTranslator& t)
{
  int depth, terminals;
  ComputeTreeDepthAndSize(t.Project->SingleTree, &depth, &terminals);
  // Both figures are 0 without a tree, and then neither line is written.
  if (depth > 0)
    t.WriteSource(" *  Depth of tree: %d\n", depth);
  if (terminals > 0)
    t.WriteSource(" *  Number of terminal nodes: %d\n", terminals);
}

bool TranslateSingleTree(SourceTranslator& t, char* message, int)
{
  TreeClass* tree = t.Project->SingleTree;
  if (!tree || !tree->Root)
  {
    snprintf(message, TranslationMessageSize, "No model has been built for the project.");
    return false;
  }
  TreeSourceWriter writer(t, TREE_KIND_SINGLE);
  return t.Project->TargetIsCategorical ? writer.TranslateSingleTreeClassification(tree)
                                        : writer.TranslateSingleTreeRegression(tree);
}

// Fills three parallel lists indexed by category number: identifier, text and probability variable
// name. For a regression target they stay empty, so loops over ProbNames write nothing.
// TerminalValue starts null and has to be set before a boost model is written.
TreeWriterBase::TreeWriterBase(SourceTranslator& translator, int kind)
    : TerminalValue(nullptr), T(translator), Kind(kind)
{
  ProjectClass* project = T.Project;
  VarClass* target = project->TargetVariable;
  int n = project->TargetIsCategorical ? project->TargetCategoryCount : 0;
  char text[CategoryTextLength + 1];
  char id[CategoryTextLength + 1];
  for (int c = 0; c < n; c++)
  {
    // Cleared on each pass, so without a target variable the category text is empty and not left
    // over from the previous pass.
    text[0] = '\0';
    if (target)
      target->GetCategoryText(c, text, sizeof(text), false, false);
    MakeIdentifierText(text, id, sizeof(id));
    std::string identifier = id;
    // Two texts with the same identifier form keep apart by their index,
    // added until the identifier is free.
    while (std::find(CategoryIds.begin(), CategoryIds.end(), identifier) != CategoryIds.end())
      identifier += "_" + std::to_string(c);
    CategoryIds.push_back(identifier);
    CategoryTexts.push_back(text);
    ProbNames.push_back(std::string(T.Prefix) + "Prob_" + identifier);
  }
}

// Lists the categories a split can place, but only when at least one category is on neither side.
// With four categories, left {0, 2} and right {1}, category 3 is left out and the result is 0, 2,
// 1. If the right side also held 3, the list would be empty, meaning that no test is needed.
std::vector<int> TreeWriterBase::TakenCategoriesToTest(const SplitRecord* split) const
{
  std::vector<int> taken;
  const VarClass* variable = split ? split->Variable : nullptr;
  // Numeric, function and continuous splits do not route by category sets, so they get no category
  // test.
  if (!variable || !variable->IsCategorical || split->IsFunction() || split->Continuous)
    return taken;
  bool leftOut = false;
  for (int c = 0; c < variable->CategoryCount && !leftOut; c++)
    leftOut = !split->LeftCategories.TestBit(c) && !split->RightCategories.TestBit(c);
  if (!leftOut)
    return taken;
  for (const BitSet* set : {&split->LeftCategories, &split->RightCategories})
    for (int c = set->NextSetBit(-1); c >= 0; c = set->NextSetBit(c))
      taken.push_back(c);
  return taken;
}

// True exactly when CSplitGuard and SasSplitGuard return some text. The writers open "if (guard)"
// on the strength of this, so a new guard condition has to be added here and in both guard
// builders.
bool TreeWriterBase::SplitNeedsGuard(const SplitRecord* split) const
{
  return T.CheckMissing || !TakenCategoriesToTest(split).empty();
}

// Says whether a record may fail to be placed by the primary split, in which case surrogates and a
// fallback have to be written. Without a group or a primary split the answer is false.
bool TreeWriterBase::GroupNeedsChain(GroupClass* group) const
{
  SplitRecord* primary = group ? group->PrimarySplit() : nullptr;
  return primary && SplitNeedsGuard(primary);
}

// Forests have a missing-value setting of their own, and only its value 1 turns surrogates on; the
// other kinds follow the project's surrogate option.
bool TreeWriterBase::SurrogatesRoute() const
{
  const ProjectClass* project = T.Project;
  return Kind == TREE_KIND_FOREST ? project->ForestMissingValues == 1
                                  : project->UseSurrogateSplitters != 0;
}

// C form of the guard. With CheckMissing on, name X and taken categories 0 and 2, it reads X !=
// the prefixed Missing_Index && (X == 0 || X == 2). With CheckMissing off only the category list
// remains, and with neither part it is empty.
std::string TreeWriterBase::CSplitGuard(const SplitRecord* split, const char* name) const
{
  bool categorical = split->Variable && split->Variable->IsCategorical;
  std::string guard;
  if (T.CheckMissing)
    guard = std::string(name) + " != " + T.Prefix +
            (categorical ? "Missing_Index" : "Missing_Continuous");
  std::string list;
  for (int c : TakenCategoriesToTest(split))
    list += (list.empty() ? "" : " || ") + std::string(name) + " == " + std::to_string(c);
  if (list.empty())
    return guard;
  // The parentheses keep the missing-value test applied to the whole list, as && binds tighter
  // than || in C.
  return guard.empty() ? list : guard + " && (" + list + ")";
}

bool TreeWriterBase::TargetIsText() const
{
  const VarClass* target = T.Project->TargetVariable;
  return target && SourceTranslator::IsTextVariable(target);
}

// Gives the statement that stores a predicted category. A text target gets a strcpy of the escaped
// text; any other target gets the category text itself as the number in the assignment, or -1 if
// there is none. An index out of range counts as an empty text.
std::string TreeSourceWriter::CategoryAssignment(int c) const
{
  std::string text = c >= 0 && c < static_cast<int>(CategoryTexts.size()) ? CategoryTexts[c] : "";
  // Leaves room for four output characters per input character, plus the terminator.
  char escaped[CategoryTextLength * 4 + 1];
  if (TargetIsText())
    return "strcpy(" + std::string(T.Prefix) + "PredictedValue,\"" +
           EscapeStringLiteral(text.c_str(), escaped, sizeof(escaped)) + "\");";
  return std::string(T.Prefix) + "PredictedValue = " + (text.empty() ? "-1" : text) + ";";
}


// Writes the result of reaching this group and then a return, on which WriteSplitTest depends. The
// kind of return has to match the function around it: a classification boost tree returns its
// value from a double function, while the other cases change a variable and return nothing.
void TreeSourceWriter::WriteTerminalAction(GroupClass* group, int indent, bool probabilities)
{
  std::string t = Tabs(indent);
  const char* P = T.Prefix;
  ProjectClass* project = T.Project;
  switch (Kind)
  {
  case TREE_KIND_SINGLE:
    if (project->TargetIsCategorical)
    {
      T.WriteSource("%s%s\n", t.c_str(), CategoryAssignment(group->AssignedCategory).c_str());
      if (probabilities)
        for (size_t c = 0; c < ProbNames.size(); c++)
        {
          // Without stored probabilities each category is written as 0, so the variables do not
          // keep values from an earlier record.
          double p = group->ClassProbabilities ? group->ClassProbabilities[c] : 0.0;
          T.WriteSource("%s%s = %s;\n", t.c_str(), ProbNames[c].c_str(),
                        FormatCodeNumber(p, 12, 16).c_str());
        }
    }
    else
      T.WriteSource("%s%sPredictedValue = %s;\n", t.c_str(), P,
                    FormatCodeNumber(group->TargetMean, 15, 20).c_str());
    T.WriteSource("%sreturn;\n", t.c_str());
    break;
  case TREE_KIND_BOOST:
  {
    // With no TerminalValue callback the tree contributes 0.
    double v = TerminalValue ? TerminalValue(group) : 0.0;
    if (project->TargetIsCategorical)
      T.WriteSource("%sreturn(%s);\n", t.c_str(), CodeNumber(v).c_str());
    else
    {
      T.WriteSource("%s%sPredictedValue += %s;\n", t.c_str(), P, CodeNumber(v).c_str());
      T.WriteSource("%sreturn;\n", t.c_str());
    }
    break;
  }
  default:
    WriteForestTerminalVote(T, t, P, group);
    T.WriteSource("%sreturn;\n", t.c_str());
    break;
  }
}

// Writes one split as a test and two destinations. Openings other than OPEN_NONE start a block
// that stays open: the next link of the chain begins with its closing brace, and WriteSplitNode
// closes the last one.
void TreeSourceWriter::WriteSplitTest(GroupClass* group, SplitRecord* split, int indent,
                                      Opening opening, bool probabilities)
{
  char name[VariableNameLength + 80];
  bool categorical = split->Variable && split->Variable->IsCategorical;
  if (split->Variable)
    T.GetGlobalName(split->Variable, categorical, name, sizeof(name));
  else
    snprintf(name, sizeof(name), "%sMissing_Continuous", T.Prefix);
  std::string t = Tabs(indent);
  if (opening != OPEN_NONE)
  {
    if (opening == OPEN_ELSE)
      T.WriteSource("%s} else {\n", t.c_str());
    else
      T.WriteSource(opening == OPEN_IF ? "%sif (%s) {\n" : "%s} else if (%s) {\n", t.c_str(),
                    CSplitGuard(split, name).c_str());
    // The block adds one level, and both t and indent must move so that the test and the terminal
    // actions line up.
    t = Tabs(++indent);
  }
  // The generated test always describes the left side of the split. For a Reversed split that side
  // leads to the right child, so the destinations are swapped and the test stays as it is.
  GroupClass* first = split->Reversed ? group->Right : group->Left;
  GroupClass* second = split->Reversed ? group->Left : group->Right;
  if (!categorical)
  {
    // A strict comparison: with a cut of 2.5, a value of 2.4 takes the first destination and 2.5
    // itself the second.
    if (first->IsSplit())
      T.WriteSource("%sif (%s < %s) goto Node_%d;\n", t.c_str(), name, CodeNumber(split->CutValue).c_str(),
                    first->Number);
    else
    {
      T.WriteSource("%sif (%s < %s) {\n", t.c_str(), name, CodeNumber(split->CutValue).c_str());
      WriteTerminalAction(first, indent + 1, probabilities);
      T.WriteSource("%s}\n", t.c_str());
    }
  }
  else
  {
    T.WriteSource("%sif (", t.c_str());
    bool any = false;
    // The walk begins at -1 so that category 0 can be found, and stops at the first negative
    // result.
    for (int c = split->LeftCategories.NextSetBit(-1); c >= 0;
         c = split->LeftCategories.NextSetBit(c))
    {
      T.WriteSource(any ? " || %s == %d" : "%s == %d", name, c);
      any = true;
    }
    // An empty left side would leave "if ()", which does not compile. A constant 0 sends the
    // record to the second destination.
    if (!any)
      T.WriteSource("0");
    if (first->IsSplit())
      T.WriteSource(") goto Node_%d;\n", first->Number);
    else
    {
      T.WriteSource(") {\n");
      WriteTerminalAction(first, indent + 1, probabilities);
      T.WriteSource("%s}\n", t.c_str());
    }
  }
  // No else is written. This point is reached only when the test failed, because the first
  // destination was either a goto or an action that returned.
  if (second->IsSplit())
    T.WriteSource("%sgoto Node_%d;\n", t.c_str(), second->Number);
  else
    WriteTerminalAction(second, indent, probabilities);
}

// Writes the full routing of one split group as an if / else if / else chain: primary split,
// usable surrogates in stored order, then the fallback. A group marked as split but without a
// primary split is treated as terminal.
void TreeSourceWriter::WriteSplitNode(GroupClass* group, int indent, bool probabilities)
{
  SplitRecord* primary = group->PrimarySplit();
  if (!primary)
  {
    WriteTerminalAction(group, indent, probabilities);
    return;
  }
  // An unguarded primary split places each record, so nothing after it could run.
  if (!GroupNeedsChain(group))
  {
    WriteSplitTest(group, primary, indent, OPEN_NONE, probabilities);
    return;
  }
  WriteSplitTest(group, primary, indent, OPEN_IF, probabilities);
  std::string t = Tabs(indent);
  for (int i = 0; SurrogatesRoute() && i < group->SurrogateCount; i++)
  {
    SplitRecord* surrogate = group->Surrogates[i];
    // Empty surrogate slots and surrogates without a variable are passed over, and the chain
    // continues with the next one.
    if (!surrogate || !surrogate->Variable)
      continue;
    if (!SplitNeedsGuard(surrogate))
    {
      // Without the missing-value checks a surrogate that takes every value
      // ends the chain.
      WriteSplitTest(group, surrogate, indent, OPEN_ELSE, probabilities);
      T.WriteSource("%s}\n", t.c_str());
      return;
    }
    WriteSplitTest(group, surrogate, indent, OPEN_ELSE_IF, probabilities);
  }
  T.WriteSource("%s} else {\n", t.c_str());
  // Reached at run time when no guard in the chain held. The record goes to the child chosen by
  // LargerChildOf, or ends here with this group's own value. In the second case a split group
  // supplies the terminal result, so its mean, category or boost value has to be valid too.
  if (T.Project->MissingToMostProbableGroup)
  {
    GroupClass* child = LargerChildOf(T.Project->TargetIsCategorical, group);
    if (child->IsSplit())
      T.WriteSource("%s\tgoto Node_%d;\n", t.c_str(), child->Number);
    else
      WriteTerminalAction(child, indent + 1, probabilities);
  }
  else
    WriteTerminalAction(group, indent + 1, probabilities);
  T.WriteSource("%s}\n", t.c_str());
}

// Writes the statements of a tree inside a function that the caller opens and closes. A missing
// root writes nothing, which suits a void function only; WriteValueTreeRoutine handles that case
// itself.
void TreeSourceWriter::WriteTreeBody(TreeClass* tree, bool probabilities)
{
  PumpUiMessages();
  if (!tree || !tree->Root)
    return;
  if (!tree->Root->IsSplit())
  {
    WriteTerminalAction(tree->Root, 1, probabilities);
    return;
  }
  std::vector<GroupClass*> groups = SortedTreeGroups(tree->Root);
  // The root's code starts the body; every other split group follows under
  // its label, in group-number order.
  WriteSplitNode(tree->Root, 1, probabilities);
  for (GroupClass* group : groups)
  {
    if (group == tree->Root || !group->IsSplit())
      continue;
    // Labels are local to a C function, so the group number is enough here, whereas SAS labels
    // also carry the tree. The digits must match those in the goto statements of WriteSplitTest
    // and WriteSplitNode.
    T.WriteSource("\nNode_%ld:\n", static_cast<long>(group->Number));
    WriteSplitNode(group, 1, probabilities);
  }
}

// Declares PredictedValue as a double, a character array or a long, according to the target.
// CategoryAssignment picks between strcpy and a plain assignment with the same TargetIsText test,
// so the two must stay in step.
void TreeSourceWriter::WriteOutputDeclaration(const char* title)
{
  ProjectClass* project = T.Project;
  const char* P = T.Prefix;
  char target[VariableNameLength * 2 + 8] = "";
  if (project->TargetVariable)
    EscapeCommentText(project->TargetVariable->Name, target, sizeof(target));
  bool categorical = project->TargetIsCategorical;
  bool text = TargetIsText();
  // For language 2 the header holds the variable together with its initial value, and nothing goes
  // into the source.
  if (T.Language == 2)
  {
    T.WriteHeader("/*\n");
    T.WriteHeader(" *  Variable that will receive %s of %s.\n", title, target);
    T.WriteHeader(" */\n");
    if (!categorical)
      T.WriteHeader("\tdouble %sPredictedValue = 0.0;\t/* Gets computed predicted value */\n", P);
    else if (text)
      T.WriteHeader("\tchar %sPredictedValue[%d] = {0};\t/* Gets computed predicted category */\n",
                    P, GeneratedTextSize);
    else
      T.WriteHeader("\tlong %sPredictedValue = 0;\t/* Gets computed predicted category */\n", P);
    return;
  }
  T.WriteSource("/*\n");
  T.WriteSource(" *  Define variable that will receive %s of %s.\n", title, target);
  T.WriteSource(" */\n");
  if (!categorical)
    T.WriteSource("double %sPredictedValue = 0.0;\t/* Gets computed predicted value */\n", P);
  else if (text)
    T.WriteSource("char %sPredictedValue[%d] = {0};\t/* Gets computed predicted category */\n", P,
                  GeneratedTextSize);
  else
    T.WriteSource("long %sPredictedValue = 0;\t/* Gets computed predicted category */\n", P);
  // With several files, regression trees in the numbered files add to PredictedValue directly, so
  // the internal header has to declare it as well. Classification trees of an ensemble return a
  // value or add to VoteCount and do not need it.
  for (int copy = 0; copy < (T.MultipleFiles && !categorical ? 2 : 1); copy++)
  {
    auto stream = copy == 0 ? &SourceTranslator::WriteHeader : &SourceTranslator::WriteInternalHeader;
    (T.*stream)("/*\n");
    (T.*stream)(" *  Variable that will receive %s of %s.\n", title, target);
    (T.*stream)(" */\n");
    if (!categorical)
      (T.*stream)("%sdouble %sPredictedValue;\t/* Gets computed predicted value */\n",
                  T.StoragePrefix, P);
    else if (text)
      (T.*stream)("%schar %sPredictedValue[%d];\t/* Gets computed predicted category */\n",
                  T.StoragePrefix, P, GeneratedTextSize);
    else
      (T.*stream)("%slong %sPredictedValue;\t/* Gets computed predicted category */\n",
                  T.StoragePrefix, P);
  }
}

// Declares one double per category under the names in ProbNames. The votes flag changes only the
// wording of the written comments.
void TreeSourceWriter::WriteProbabilityDeclarations(bool votes, bool)
{
  ProjectClass* project = T.Project;
  char target[VariableNameLength * 2 + 8] = "";
  if (project->TargetVariable)
    EscapeCommentText(project->TargetVariable->Name, target, sizeof(target));
  const char* what = votes ? "vote proportion values" : "probability values";
  T.WriteHeader("/*\n");
  T.WriteHeader(" *  Variables that will receive %s for the categories of %s.\n", what, target);
  T.WriteHeader(" */\n");
  for (const std::string& name : ProbNames)
  {
    if (T.Language == 2)
      T.WriteHeader("\tdouble %s = 0.0;\n", name.c_str());
    else
      T.WriteHeader("%sdouble %s;\n", T.StoragePrefix, name.c_str());
  }
  // Language 2 has its initial values in the header already; the other languages need the
  // definitions below to back the header's declarations.
  if (T.Language == 2)
    return;
  T.WriteSource("/*\n");
  if (votes)
    T.WriteSource(" *  Define variables that will receive vote proportions for the categories of %s.\n",
                  target);
  else
    T.WriteSource(" *  Define variables that will receive probability values for the categories of %s.\n",
                  target);
  T.WriteSource(" */\n");
  for (const std::string& name : ProbNames)
    T.WriteSource("double %s = 0.0;\n", name.c_str());
}

// Writes the head of ScoreRecord and its prototype, and leaves the function's brace open. The
// caller writes the body and the closing brace, starting with any local variables, since older C
// accepts declarations only ahead of statements.
void TreeSourceWriter::WriteScoringOpening(bool blankLine)
{
  T.WriteNoCaseCompareHelper();
  T.WriteSource("\n");
  T.WriteSource("/*----------------------------------------------------------------\n");
  T.WriteSource(" *  Call this routine to compute the predicted value.\n");
  T.WriteSource(" */\n");
  T.WriteSource("void %s%sScoreRecord(void)\n", T.Qualifier, T.Prefix);
  T.WriteSource(blankLine ? "{\n\n" : "{\n");
  T.WriteHeader("/*\n");
  T.WriteHeader(" *  Function prototypes.\n");
  T.WriteHeader(" */\n");
  T.WriteHeader("void %sScoreRecord(void);\n", T.Prefix);
}

bool TreeSourceWriter::TranslateSingleTreeClassification(TreeClass* tree)
{
  WriteOutputDeclaration("predicted value");
  WriteProbabilityDeclarations(false, false);
  WriteScoringOpening(false);
  // The split tests compare categorical predictors with category numbers, so the conversion must
  // be written before the tree.
  T.WriteCategoryIndexConversion(false);
  T.WriteSource("\n");
  T.WriteSource("/*\n");
  T.WriteSource(" *  Evaluate the tree.\n");
  T.WriteSource(" */\n");
  // True makes each terminal group write its class probabilities next to the category. This is the
  // one place where that is asked for; ensembles compute theirs in ScoreRecord.
  WriteTreeBody(tree, true);
  T.WriteSource("}\n");
  return true;
}

bool TreeSourceWriter::TranslateSingleTreeRegression(TreeClass* tree)
{
  WriteOutputDeclaration("predicted value");
  WriteScoringOpening(false);
  T.WriteCategoryIndexConversion(false);
  // The closing brace follows directly because the paths through the tree end in a return.
  WriteTreeBody(tree, false);
  T.WriteSource("}\n");
  return true;
}

// ---- Ensembles

bool TreeSourceWriter::SplitBeforeRoutine(long lastSize)
{
  // Asked before each tree function, so a function is not divided between files. The previous
  // function's size serves as the estimate for the next, and FirstRoutineEstimate stands in until
  // one has been written. False means the caller should give up the translation.
  return T.SplitSourceFileIfFull(static_cast<int>(lastSize > 0 ? lastSize : FirstRoutineEstimate));
}

// Writes the tree prototypes of a list (void or double routines).
static void WriteTreePrototypes(SourceTranslator& t, TreeClass* first, const char* type,
                                const std::string& classId)
{
  // ScoreRecord calls the tree functions before they are defined, and they may be in another
  // numbered file, so the prototypes go into a header. The type must match the routine written
  // later: double for classification boost trees, void for the rest.
  auto stream = t.Language == 2 ? &SourceTranslator::WriteHeader
                                : &SourceTranslator::WriteInternalHeader;
  int k = 1;
  for (TreeClass* tree = first; tree; tree = tree->NextTree, k++)
  {
    if (classId.empty())
      (t.*stream)("%s %sEvaluateTree_%d(void);\n", type, t.Prefix, k);
    else
      (t.*stream)("%s %sEvaluateTree_%s_%d(void);\n", type, t.Prefix, classId.c_str(), k);
  }
}

static void WritePrototypeTitle(SourceTranslator& t)
{
  // Chooses the stream by the same rule as WriteTreePrototypes, so the title stands above the
  // prototypes it announces.
  auto stream = t.Language == 2 ? &SourceTranslator::WriteHeader
                                : &SourceTranslator::WriteInternalHeader;
  (t.*stream)("/*\n");
  (t.*stream)(" *  Local function prototypes.\n");
  (t.*stream)(" */\n");
}


// Writes a tree function that leaves its result in shared variables, as used for regression and
// forests, and returns the characters written. An empty tree gives an empty body, which a void
// function allows.
long TreeSourceWriter::WriteVoidTreeRoutine(TreeClass* tree, int number)
{
  long start = T.CharacterCount;
  int depth, terminals;
  ComputeTreeDepthAndSize(tree, &depth, &terminals);
  T.WriteSource("\n");
  T.WriteSource("/*----------------------------------------------------------\n");
  T.WriteSource(" *  Evaluate tree %ld\n", static_cast<long>(number));
  T.WriteSource(" *  Tree depth = %d,  Number of terminal nodes = %d\n", depth, terminals);
  T.WriteSource(" */\n");
  T.WriteSource("void %s%sEvaluateTree_%d(void)\n", T.Qualifier, T.Prefix, number);
  T.WriteSource("{\n");
  T.WriteSource("\n");
  WriteTreeBody(tree, false);
  T.WriteSource("}\n");
  return T.CharacterCount - start;
}

// Writes a tree function that returns its terminal value, as used for classification boost trees.
// With a category identifier the name includes it, which keeps tree 1 of one class apart from tree
// 1 of another.
long TreeSourceWriter::WriteValueTreeRoutine(TreeClass* tree, int number,
                                             const char* categoryIdentifier)
{
  long start = T.CharacterCount;
  int depth, terminals;
  ComputeTreeDepthAndSize(tree, &depth, &terminals);
  T.WriteSource("\n");
  T.WriteSource("/*----------------------------------------------------------\n");
  if (categoryIdentifier)
    T.WriteSource(" *  Evaluate tree %ld for class %s.\n", static_cast<long>(number),
                  categoryIdentifier);
  else
    T.WriteSource(" *  Evaluate tree %ld\n", static_cast<long>(number));
  T.WriteSource(" *  Tree depth = %d,  Number of terminal nodes = %d\n", depth, terminals);
  T.WriteSource(" */\n");
  if (categoryIdentifier)
    T.WriteSource("double %s%sEvaluateTree_%s_%d(void)\n", T.Qualifier, T.Prefix,
                  categoryIdentifier, number);
  else
    T.WriteSource("double %s%sEvaluateTree_%d(void)\n", T.Qualifier, T.Prefix, number);
  T.WriteSource("{\n");
  T.WriteSource("\n");
  // A double function has to return something in each case: a split tree returns from its
  // terminals, a lone root is written as one terminal, and a tree without a root returns 0.0,
  // which leaves the sum unchanged.
  if (depth > 1)
    WriteTreeBody(tree, false);
  else if (tree && tree->Root)
    WriteTerminalAction(tree->Root, 1, false);
  else
    T.WriteSource("\treturn(0.0);\n");
  T.WriteSource("}\n");
  return T.CharacterCount - start;
}

// Starts PredictedValue at the series' initial value and lets each tree function add its own term.
// An initial value of 10 with trees giving 1.5 and -0.5 predicts 11.
bool TreeSourceWriter::TranslateTreeBoostRegression(const TreeSeriesInput& series)
{
  WriteOutputDeclaration("predicted value");
  WritePrototypeTitle(T);
  WriteTreePrototypes(T, series.FirstTree, "void", "");
  WriteScoringOpening(true);
  T.WriteCategoryIndexConversion(false);
  T.WriteSource("/*\n");
  T.WriteSource(" *  Set the initial predicted value at the beginning of the TreeBoost series.\n");
  T.WriteSource(" */\n");
  // Written inside ScoreRecord so that each record starts afresh; the trees only add to the
  // variable.
  T.WriteSource("\t%sPredictedValue = %s;\n", T.Prefix,
                FormatCodeNumber(series.InitialValue, 15, 20).c_str());
  T.WriteSource("/*\n");
  T.WriteSource(" *  Evaluate each tree in the TreeBoost series.\n");
  T.WriteSource(" *  Each tree is in a separate function to avoid compiler overflow problems.\n");
  T.WriteSource(" */\n");
  int trees = CountTreeList(series.FirstTree);
  // The calls are numbered from 1 in list order, as are the prototypes and the functions written
  // below. All three have to agree or the generated program will not link.
  for (int k = 1; k <= trees; k++)
    T.WriteSource("\t%sEvaluateTree_%d();\n", T.Prefix, k);
  T.WriteSource("/*\n");
  T.WriteSource(" *  Finished calculation.  The final value is in %sPredictedValue.\n", T.Prefix);
  T.WriteSource(" */\n");
  T.WriteSource("\treturn;\n");
  T.WriteSource("}\n");
  long last = 0;
  int k = 1;
  for (TreeClass* tree = series.FirstTree; tree; tree = tree->NextTree, k++)
  {
    if (!SplitBeforeRoutine(last))
      return false;
    last = WriteVoidTreeRoutine(tree, k);
  }
  return true;
}

// Adds up the returned tree values in a local variable, has them turned into two probabilities,
// and picks the category by threshold or by cost.
bool TreeSourceWriter::TranslateTreeBoostBinary(const TreeSeriesInput& series)
{
  ProjectClass* project = T.Project;
  WriteOutputDeclaration("predicted value");
  WritePrototypeTitle(T);
  WriteTreePrototypes(T, series.FirstTree, "double", "");
  WriteProbabilityDeclarations(false, false);
  WriteScoringOpening(false);
  // Comes before the category conversion because the latter writes statements, and older C wants
  // declarations first.
  T.WriteSource("\tdouble AccumulatedValue;\n\n");
  T.WriteCategoryIndexConversion(false);
  T.WriteSource("/*\n");
  T.WriteSource(" *  Set the initial predicted value at the beginning of the TreeBoost series.\n");
  T.WriteSource(" */\n");
  T.WriteSource("\tAccumulatedValue = %s;\n",
                FormatCodeNumber(series.InitialValue, 15, 20).c_str());
  T.WriteSource("/*\n");
  T.WriteSource(" *  Evaluate each tree in the TreeBoost series.\n");
  T.WriteSource(" *  Each tree is in a separate function to avoid compiler overflow problems.\n");
  T.WriteSource(" */\n");
  int trees = CountTreeList(series.FirstTree);
  for (int k = 1; k <= trees; k++)
    T.WriteSource("\tAccumulatedValue += %sEvaluateTree_%d();\n", T.Prefix, k);
  const char* p0 = ProbNames.size() > 0 ? ProbNames[0].c_str() : "";
  const char* p1 = ProbNames.size() > 1 ? ProbNames[1].c_str() : "";
  WriteTwoCategoryBoostProbabilities(T, "AccumulatedValue", p0, p1);
  T.WriteSource("/*\n");
  T.WriteSource(" *  Use probability to select the most likely target category.\n");
  T.WriteSource(" */\n");
  // With a threshold of 0.3, a probability of 0.35 for category 0 is enough to predict it,
  // although category 1 is more likely.
  if (ThresholdDecides(project))
  {
    // The full threshold: six decimals would flip rows that lie near it.
    T.WriteSource("\tif (%s >= %s) {\n", p0, CodeNumber(project->FirstCategoryThreshold).c_str());
    T.WriteSource("\t\t%s\n", CategoryAssignment(0).c_str());
    T.WriteSource("\t} else {\n");
    T.WriteSource("\t\t%s\n", CategoryAssignment(1).c_str());
  }
  else
  {
    double c10 = CategoryCost(project, 1, 0);
    double c01 = CategoryCost(project, 0, 1);
    // c10 is the cost of predicting 0 when 1 is true, so it weighs p1. With c10 = 3, c01 = 1, p1 =
    // 0.3 and p0 = 0.7, 0.9 exceeds 0.7 and category 1 is predicted. Equal costs drop out, and a
    // tie goes to category 0.
    if (c10 == c01)
      T.WriteSource("\tif (%s > %s) {\n", p1, p0);
    else
      T.WriteSource("\tif (%s*%s > %s*%s) {\n", CodeNumber(c10).c_str(), p1, CodeNumber(c01).c_str(), p0);
    T.WriteSource("\t\t%s\n", CategoryAssignment(1).c_str());
    T.WriteSource("\t} else {\n");
    T.WriteSource("\t\t%s\n", CategoryAssignment(0).c_str());
  }
  T.WriteSource("\t}\n");
  T.WriteSource("/*\n");
  T.WriteSource(" *  Finished calculation.  The predicted category is in %sPredictedValue.\n",
                T.Prefix);
  T.WriteSource(" */\n");
  T.WriteSource("\treturn;\n");
  T.WriteSource("}\n");
  long last = 0;
  int k = 1;
  for (TreeClass* tree = series.FirstTree; tree; tree = tree->NextTree, k++)
  {
    if (!SplitBeforeRoutine(last))
      return false;
    last = WriteValueTreeRoutine(tree, k, nullptr);
  }
  return true;
}

// Writes the expected cost of one prediction and a comparison with the best so far. Say predicting
// 0 costs 4 when 1 is true and other errors cost 1: probabilities 0.6, 0.2 and 0.2 give sums 1.0,
// 0.8 and 0.8. Category 1 wins although 0 is the most probable, and category 2 does not replace it
// on a tie.
void TreeSourceWriter::WriteLeastCostChoice(int category, int count)
{
  ProjectClass* project = T.Project;
  if (category > 0)
    T.WriteSource("\n");
  bool first = true;
  for (int i = 0; i < count; i++)
  {
    double cost = CategoryCost(project, i, category);
    // Terms without cost are left out, and "first" stays true until a term is written, so the
    // first one assigns Sum and clears the value of the previous category.
    if (cost == 0.0)
      continue;
    if (cost == 1.0)
      T.WriteSource(first ? "\tSum = %s;\n" : "\tSum += %s;\n", ProbNames[i].c_str());
    else
      T.WriteSource(first ? "\tSum = %s * %s;\n" : "\tSum += %s * %s;\n", CodeNumber(cost).c_str(),
                    ProbNames[i].c_str());
    first = false;
  }
  // A category that costs nothing whatever is true has no term.
  if (first)
    T.WriteSource("\tSum = 0.0;\n");
  // Category 0 is taken without a comparison and gives BestCatCost its first value, so this method
  // has to be called for 0 before the others.
  if (category == 0)
  {
    T.WriteSource("\t%s\n", CategoryAssignment(0).c_str());
    T.WriteSource("\tBestCatCost = Sum;\n");
    return;
  }
  T.WriteSource("\tif (Sum < BestCatCost) {\n");
  T.WriteSource("\t\t%s\n", CategoryAssignment(category).c_str());
  if (category != count - 1)
    T.WriteSource("\t\tBestCatCost = Sum;\n");
  T.WriteSource("\t}\n");
}

// Writes only the ComputeProb_ function of one category, which adds the category's trees to its
// initial value. The tree functions it calls are written afterwards by
// TranslateTreeBoostMulticlass. The result is an unnormalised score, not yet a probability.
void TreeSourceWriter::WriteTreeBoostClassRoutines(const TreeSeriesInput& series, int category)
{
  char target[VariableNameLength * 2 + 8] = "";
  char text[CategoryTextLength * 2 + 8];
  if (T.Project->TargetVariable)
    EscapeCommentText(T.Project->TargetVariable->Name, target, sizeof(target));
  const char* id = CategoryIds[category].c_str();
  T.WriteSource("\n");
  T.WriteSource("/*----------------------------------------------------------------\n");
  T.WriteSource(" *  Compute relative probability for %s = \"%s\".\n", target,
                EscapeCommentText(CategoryTexts[category].c_str(), text, sizeof(text)));
  T.WriteSource(" */\n");
  T.WriteSource("double %s%sComputeProb_%s(void)\n", T.Qualifier, T.Prefix, id);
  T.WriteSource("{\n");
  T.WriteSource("\tdouble AccumulatedValue = %s;\n",
                FormatCodeNumber(series.InitialValue, 15, 20).c_str());
  T.WriteSource("/*\n");
  T.WriteSource(" *  Evaluate each tree in the TreeBoost series.\n");
  T.WriteSource(" *  Each tree is in a separate function to avoid compiler overflow problems.\n");
  T.WriteSource(" */\n");
  int trees = CountTreeList(series.FirstTree);
  for (int k = 1; k <= trees; k++)
    T.WriteSource("\tAccumulatedValue += %sEvaluateTree_%s_%d();\n", T.Prefix, id, k);
  T.WriteSource("/*\n");
  T.WriteSource(" *  Finished calculation.  Return relative probability for this class.\n");
  T.WriteSource(" */\n");
  T.WriteSource("\treturn(AccumulatedValue);\n");
  T.WriteSource("}\n");
}

// Gets one score per category from its ComputeProb_ function, normalises the scores through their
// exponentials, and chooses the category with the least expected cost.
bool TreeSourceWriter::TranslateTreeBoostMulticlass(const std::vector<TreeSeriesInput>& series)
{
  int n = static_cast<int>(series.size());
  // Series c belongs to category c, so the loops stop where either list ends and do not index past
  // it.
  if (n > static_cast<int>(ProbNames.size()))
    n = static_cast<int>(ProbNames.size());
  WriteOutputDeclaration("predicted category");
  WriteProbabilityDeclarations(false, false);
  WritePrototypeTitle(T);
  auto stream = T.Language == 2 ? &SourceTranslator::WriteHeader
                                : &SourceTranslator::WriteInternalHeader;
  for (int c = 0; c < n; c++)
  {
    (T.*stream)("double %sComputeProb_%s(void);\n", T.Prefix, CategoryIds[c].c_str());
    WriteTreePrototypes(T, series[c].FirstTree, "double", CategoryIds[c]);
  }
  WriteScoringOpening(false);
  T.WriteSource("\tdouble Sum, BestCatCost;\n\n");
  T.WriteCategoryIndexConversion(false);
  T.WriteSource("/*\n");
  T.WriteSource(" *  Compute relative probability for each category.\n");
  T.WriteSource(" */\n");
  for (int c = 0; c < n; c++)
    T.WriteSource("\t%s = %sComputeProb_%s();\n", ProbNames[c].c_str(), T.Prefix,
                  CategoryIds[c].c_str());
  T.WriteSource("/*\n");
  T.WriteSource(" *  Compute actual probability for each category.\n");
  T.WriteSource(" */\n");
  T.WriteSource("\t/* Get sum of exp of the relative probabilities */\n");
  // The sum has to be finished before the next loop replaces the scores in place. Scores whose
  // exponentials are 1, 2 and 1 add up to 4 and become 0.25, 0.5 and 0.25. Afterwards Sum is
  // reused by the cost comparison.
  T.WriteSource("\tSum = 0.0;\n");
  for (int c = 0; c < n; c++)
    T.WriteSource("\tSum += exp(%s);\n", ProbNames[c].c_str());
  T.WriteSource("\t/* Compute actual probability for each category */\n");
  for (int c = 0; c < n; c++)
    T.WriteSource("\t%s = exp(%s) / Sum;\n", ProbNames[c].c_str(), ProbNames[c].c_str());
  T.WriteSource("/*\n");
  T.WriteSource(" *  Use probabilities to decide which is the most likely target category.\n");
  T.WriteSource(" *  (The best category is the one that minimizes the misclassification cost.)\n");
  T.WriteSource(" */\n");
  for (int j = 0; j < n; j++)
    WriteLeastCostChoice(j, n);
  T.WriteSource("/*\n");
  T.WriteSource(" *  Finished calculation.\n");
  T.WriteSource(" */\n");
  T.WriteSource("\treturn;\n");
  T.WriteSource("}\n");
  // Kept across the categories, so the first tree of a later category is estimated from the last
  // tree of the one before.
  long last = 0;
  for (int c = 0; c < n; c++)
  {
    WriteTreeBoostClassRoutines(series[c], c);
    int k = 1;
    for (TreeClass* tree = series[c].FirstTree; tree; tree = tree->NextTree, k++)
    {
      if (!SplitBeforeRoutine(last))
        return false;
      last = WriteValueTreeRoutine(tree, k, CategoryIds[c].c_str());
    }
  }
  return true;
}

// The tree functions add their means to PredictedValue, and ScoreRecord divides the sum by the
// number of trees. Two trees with means 3 and 5 predict 4.
bool TreeSourceWriter::TranslateForestRegression(TreeClass* firstTree)
{
  WriteOutputDeclaration("predicted value");
  WritePrototypeTitle(T);
  WriteTreePrototypes(T, firstTree, "void", "");
  WriteScoringOpening(false);
  T.WriteSource("/*\n");
  T.WriteSource(" *  Set the initial predicted value.\n");
  T.WriteSource(" */\n");
  T.WriteSource("\t%sPredictedValue = 0.0;\n", T.Prefix);
  T.WriteCategoryIndexConversion(false);
  T.WriteSource("/*\n");
  T.WriteSource(" *  Add up the predicted values for each tree in the forest.\n");
  T.WriteSource(" *  Each tree is in a separate function to avoid compiler overflow problems.\n");
  T.WriteSource(" */\n");
  int trees = CountTreeList(firstTree);
  for (int k = 1; k <= trees; k++)
    T.WriteSource("\t%sEvaluateTree_%d();\n", T.Prefix, k);
  T.WriteSource("/*\n");
  T.WriteSource(" *  Compute the average predicted value for the %d trees.\n", trees);
  T.WriteSource(" */\n");
  // An empty forest divides by 1 and so predicts 0. The ".0" makes the divisor a double in the
  // generated code.
  T.WriteSource("\t%sPredictedValue /= %ld.0;\n", T.Prefix, static_cast<long>(trees > 0 ? trees : 1));
  T.WriteSource("/*\n");
  T.WriteSource(" *  Finished calculation.\n");
  T.WriteSource(" */\n");
  T.WriteSource("\treturn;\n");
  T.WriteSource("}\n");
  long last = 0;
  int k = 1;
  for (TreeClass* tree = firstTree; tree; tree = tree->NextTree, k++)
  {
    if (!SplitBeforeRoutine(last))
      return false;
    last = WriteVoidTreeRoutine(tree, k);
  }
  return true;
}

// The tree functions add votes to a file-level VoteCount array; ScoreRecord then picks a category
// and writes each category's share of the votes.
bool TreeSourceWriter::TranslateForestClassification(TreeClass* firstTree)
{
  ProjectClass* project = T.Project;
  const char* P = T.Prefix;
  int n = static_cast<int>(ProbNames.size());
  char target[VariableNameLength * 2 + 8] = "";
  if (project->TargetVariable)
    EscapeCommentText(project->TargetVariable->Name, target, sizeof(target));
  WriteOutputDeclaration("predicted value");
  WriteProbabilityDeclarations(true, false);
  T.WriteSource("/*\n");
  T.WriteSource(" *  Define an array that counts votes for each category of %s.\n", target);
  T.WriteSource(" */\n");
  // C does not allow an array of size zero, so at least one element is declared.
  T.WriteSource("double %sVoteCount[%d] = {0.0};\n", P, n > 0 ? n : 1);
  if (T.MultipleFiles)
  {
    // The numbered files refer to the one array of the first file.
    T.WriteInternalHeader("/*\n");
    T.WriteInternalHeader(" *  Reference an array that counts votes for each category of %s.\n",
                          target);
    T.WriteInternalHeader(" */\n");
    T.WriteInternalHeader("extern double %sVoteCount[%d];\n", P, n > 0 ? n : 1);
  }
  WritePrototypeTitle(T);
  WriteTreePrototypes(T, firstTree, "void", "");
  bool threshold = ThresholdDecides(project);
  WriteScoringOpening(false);
  T.WriteSource("\tlong ix;\n");
  T.WriteSource(threshold ? "\tdouble TotalVote;\n" : "\tdouble LargestVote,TotalVote;\n");
  T.WriteCategoryIndexConversion(false);
  T.WriteSource("/*\n");
  T.WriteSource(" *  Zero the vote counts.\n");
  T.WriteSource(" */\n");
  // VoteCount outlives the call, so without this loop the votes of earlier records would be
  // counted again.
  T.WriteSource("\tfor (ix=0; ix<%d; ix++) %sVoteCount[ix] = 0.0;\n", n, P);
  T.WriteSource("/*\n");
  T.WriteSource(" *  Evaluate each tree in the forest and tabulate votes for each category.\n");
  T.WriteSource(" *  Each tree is in a separate function to avoid compiler overflow problems.\n");
  T.WriteSource(" */\n");
  int trees = CountTreeList(firstTree);
  for (int k = 1; k <= trees; k++)
    T.WriteSource("\t%sEvaluateTree_%d();\n", P, k);
  if (threshold)
  {
    T.WriteSource("/*\n");
    T.WriteSource(" *  Use vote proportion with probability threshold to predict category.\n");
    T.WriteSource(" */\n");
    // The threshold rule applies to two categories only, so these two entries make up the total.
    // Votes of 4 and 6 with a threshold of 0.35 predict category 0, since its share is 0.4.
    T.WriteSource("\tTotalVote = %sVoteCount[0] + %sVoteCount[1];\n", P, P);
    T.WriteSource("\tif (TotalVote <= 0.0) TotalVote = 1.0;\n");
    T.WriteSource("\tif (%sVoteCount[0]/TotalVote >= %s) {\n", P, CodeNumber(project->FirstCategoryThreshold).c_str());
    T.WriteSource("\t\t%s\n", CategoryAssignment(0).c_str());
    T.WriteSource("\t} else {\n");
    T.WriteSource("\t\t%s\n", CategoryAssignment(1).c_str());
    T.WriteSource("\t}\n");
  }
  else
  {
    T.WriteSource("/*\n");
    T.WriteSource(" *  Determine which category got the most votes.\n");
    T.WriteSource(" */\n");
    T.WriteSource("\tLargestVote = %sVoteCount[0];\n", P);
    T.WriteSource("\tTotalVote = %sVoteCount[0];\n", P);
    T.WriteSource("\t%s\n", CategoryAssignment(0).c_str());
    // Starts from category 0 and replaces it only on strictly more votes, so equal counts keep the
    // lower number. The same loop builds the total that the proportions need.
    for (int i = 1; i < n; i++)
    {
      T.WriteSource("\tTotalVote += %sVoteCount[%d];\n", P, i);
      T.WriteSource("\tif (%sVoteCount[%d] > LargestVote) {\n", P, i);
      T.WriteSource("\t\t%s\n", CategoryAssignment(i).c_str());
      T.WriteSource("\t\tLargestVote = %sVoteCount[%d];\n", P, i);
      T.WriteSource("\t}\n");
    }
  }
  T.WriteSource("/*\n");
  T.WriteSource(" *  Compute proportion of votes for each category.\n");
  T.WriteSource(" */\n");
  // If no tree cast a vote, the total becomes 1 and the proportions come out as 0, with no
  // division by zero.
  T.WriteSource("\tif (TotalVote <= 0.0) TotalVote = 1.0;\n");
  for (int i = 0; i < n; i++)
    T.WriteSource("\t%s = %sVoteCount[%d] / TotalVote;\n", ProbNames[i].c_str(), P, i);
  T.WriteSource("/*\n");
  T.WriteSource(" *  Finished calculation.\n");
  T.WriteSource(" */\n");
  T.WriteSource("\treturn;\n");
  T.WriteSource("}\n");
  long last = 0;
  int k = 1;
  for (TreeClass* tree = firstTree; tree; tree = tree->NextTree, k++)
  {
    if (!SplitBeforeRoutine(last))
      return false;
    last = WriteVoidTreeRoutine(tree, k);
  }
  return true;
}
