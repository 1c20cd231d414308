/*
 * Writes tree models as C source in which each tree is a loop around a switch, with one case per
 * node. A frame function names and opens the files, writes their top blocks and hands a
 * SourceTranslator to a body, which uses SwitchTreeWriter to write the model; the frame then ends
 * the headers and closes the files. A single tree is evaluated inside ScoreRecord itself, while
 * forests and boosted series get one function per tree, called from ScoreRecord. Category
 * predictors are turned into index numbers first, because the node tests read those numbers.
 */
#include "deploy/translate/trees/SwitchTranslation.h"

#include <cstring>
#include <functional>
#include <strings.h>
#include <string>
#include <vector>

#include "deploy/translate/frame/SourceText.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "deploy/translate/trees/TreeBoostTranslators.h"
#include "deploy/translate/trees/TreeTranslation.h"
#include "foundation/HeapSort.h"
#include "platform/MessagePump.h"
#include "foundation/NumberFormat.h"
#include "foundation/PathFunctions.h"
#include "foundation/TextFunctions.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeTraversal.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

// One line into the source (the text is a printf format of one line).
void SwitchTreeWriter::Line(const char* text)
{
  // The text goes in as an argument, not as the format, so a percent sign in it comes out
  // unchanged and needs no doubling.
  T.WriteSource("%s\n", text);
}

// Sets the index variables that WriteSplit compares with category numbers, so its output has to
// stand before any tree is evaluated. In this form every categorical predictor is declared as a
// char array, which is why all comparisons are between texts, even for categories that look like
// numbers.
void SwitchTreeWriter::WriteCategoryIndexes()
{
  bool first = true;
  char name[VariableNameLength + 80];
  char indexName[VariableNameLength + 80];
  char text[CategoryTextLength + 1];
  char escaped[CategoryTextLength * 4 + 1];
  for (VarClass* v = T.Project->Variables; v; v = v->Next)
  {
    if (!v->IsPredictor() || !v->IsCategorical || v == T.Project->TargetVariable)
      continue;
    if (first)
    {
      Line("/*");
      Line(" *  Convert predictor category values to index numbers.");
      Line(" */");
    }
    else
      Line("");
    first = false;
    T.GetGlobalName(v, false, name, sizeof(name));
    T.GetGlobalName(v, true, indexName, sizeof(indexName));
    for (int j = 0; j < v->CategoryCount; j++)
    {
      v->GetCategoryText(j, text, sizeof(text), false, false);
      EscapeStringLiteral(text, escaped, sizeof(escaped));
      // The first category opens the chain and each later one closes the branch before it. The
      // index written is the category's position j, the same number WriteSplit takes from
      // LeftCategories.
      T.WriteSource(j == 0 ? "\tif (" : "\t} else if (");
      if (TextHasLetter(text))
        T.WriteSource("%sCompareNoCase(%s,\"%s\") == 0) {\n", T.Prefix, name, escaped);
      else
        T.WriteSource("strcmp(%s,\"%s\") == 0) {\n", name, escaped);
      T.WriteSource("\t\t%s = %d;\n", indexName, j);
    }
    // Without categories no if was opened, so there is nothing to close. Otherwise the else
    // overwrites whatever index the previous record left. Both forms give -1 unless the
    // application changes Missing_Index, as the source header defines that variable as -1.
    if (v->CategoryCount > 0)
    {
      T.WriteSource("\t} else {\n");
      if (T.CheckMissing)
        T.WriteSource("\t\t%s = %sMissing_Index;\n", indexName, T.Prefix);
      else
        T.WriteSource("\t\t%s = -1;\n", indexName);
      T.WriteSource("\t}\n");
    }
  }
}

// Returns the C statement that stores a category's text as the prediction. A number outside
// CategoryTexts, such as -1, yields a copy of an empty text instead of an access beyond the
// vector. Callers pass the result as a "%s" argument, so percent signs in a category name do no
// harm.
std::string SwitchTreeWriter::CategoryCopy(int c) const
{
  std::string text = c >= 0 && c < static_cast<int>(CategoryTexts.size()) ? CategoryTexts[c] : "";
  // Room for four output characters per input character, plus the terminator.
  std::vector<char> escaped(text.size() * 4 + 8);
  EscapeStringLiteral(text.c_str(), escaped.data(), static_cast<int>(escaped.size()));
  return "strcpy(" + std::string(T.Prefix) + "PredictedValue,\"" + escaped.data() + "\");";
}

// Writes what happens when evaluation stops at a node, ending with FinishedTree = 1, which is what
// lets the generated loop end. WriteNodeSplits also calls it for a node that has children, when a
// record can't be routed further, so it must not assume a leaf.
void SwitchTreeWriter::WriteTerminalNode(GroupClass* node, int indent)
{
  std::string t = Tabs(indent);
  ProjectClass* project = T.Project;
  const char* P = T.Prefix;
  switch (Kind)
  {
  case TREE_KIND_SINGLE:
    if (project->TargetIsCategorical)
      T.WriteSource("%s%s\n", t.c_str(), CategoryCopy(node->AssignedCategory).c_str());
    else
      T.WriteSource("%s%sPredictedValue = %s;\n", t.c_str(), P,
                    FormatCodeNumber(node->TargetMean, 15, 20).c_str());
    break;
  case TREE_KIND_BOOST:
  {
    // A leaf that adds nothing gets no addition, only the end of the loop. Without a TerminalValue
    // function every leaf counts as zero.
    double v = TerminalValue ? TerminalValue(node) : 0.0;
    if (v != 0.0)
    {
      // With a categorical target the sum is a local of the tree function, which WriteTreeFunction
      // declares only when its value argument is true. With a continuous target the leaf adds
      // straight to the global prediction. The callers' choice of value has to match this test.
      if (project->TargetIsCategorical)
        T.WriteSource("%sAccumulatedValue += %s;\n", t.c_str(), CodeNumber(v).c_str());
      else
        T.WriteSource("%s%sPredictedValue += %s;\n", t.c_str(), P, CodeNumber(v).c_str());
    }
    break;
  }
  default:
    WriteForestTerminalVote(T, t, P, node);
    break;
  }
  T.WriteSource("%sFinishedTree = 1;\n", t.c_str());
}

// Writes the test of one split, with the guard in front that the opening asks for. It leaves the
// guard's brace open: the next opening in the chain closes it, and WriteNodeSplits closes the last
// one.
void SwitchTreeWriter::WriteSplit(GroupClass* node, SplitRecord* split, int indent,
                                  Opening opening)
{
  std::string t = Tabs(indent);
  bool categorical = split->Variable->IsCategorical;
  char name[VariableNameLength + 80];
  T.GetGlobalName(split->Variable, categorical, name, sizeof(name));
  if (opening == OPEN_ELSE)
    T.WriteSource("%s} else {\n", t.c_str());
  else if (opening != OPEN_NONE)
    T.WriteSource(opening == OPEN_IF ? "%sif (%s) {\n" : "%s} else if (%s) {\n", t.c_str(),
                  CSplitGuard(split, name).c_str());
  // A reversed split sends the values below the cut, or in LeftCategories, to the right child.
  // With cut 5, left node 2 and right node 3, a normal split gives "if (X < 5) CurrentNode = 2;
  // else CurrentNode = 3;" and a reversed one swaps 2 and 3.
  GroupClass* first = split->Reversed ? node->Right : node->Left;
  GroupClass* second = split->Reversed ? node->Left : node->Right;
  if (!categorical)
  {
    T.WriteSource("%s\tif (%s < %s) CurrentNode = %d;\n", t.c_str(), name, CodeNumber(split->CutValue).c_str(),
                  first->Number);
    T.WriteSource("%s\telse CurrentNode = %d;\n", t.c_str(), second->Number);
    return;
  }
  T.WriteSource("\t%sif (", t.c_str());
  bool any = false;
  // The search starts at -1 so that category 0 is found, and a negative result ends it. Categories
  // 0 and 3 become "X == 0 || X == 3". An index of -1 equals none of them and takes the else
  // branch.
  for (int c = split->LeftCategories.NextSetBit(-1); c >= 0;
       c = split->LeftCategories.NextSetBit(c))
  {
    T.WriteSource(any ? " || %s == %d" : "%s == %d", name, c);
    any = true;
  }
  // With no category in the set the condition would be empty and the source would not compile. The
  // constant 0 sends every value to the second child.
  if (!any)
    T.WriteSource("0");
  T.WriteSource(") CurrentNode = %d;\n", first->Number);
  T.WriteSource("\t%selse CurrentNode = %d;\n", t.c_str(), second->Number);
}

// Writes the routing of a split node: the primary split, then the surrogates in their stored
// order, then a last resort. For a primary on A and one surrogate on B the result reads "if (A
// known) {...} else if (B known) {...} else {...}", so the first variable with a usable value
// decides.
void SwitchTreeWriter::WriteNodeSplits(GroupClass* node, int indent)
{
  if (!GroupNeedsChain(node))
  {
    WriteSplit(node, node->PrimarySplit(), indent, OPEN_NONE);
    return;
  }
  WriteSplit(node, node->PrimarySplit(), indent, OPEN_IF);
  std::string t = Tabs(indent);
  // SurrogatesRoute stands in the loop condition, so when it is false the chain goes straight from
  // the primary split to the last resort.
  for (int i = 0; SurrogatesRoute() && i < node->SurrogateCount; i++)
  {
    SplitRecord* surrogate = node->Surrogates[i];
    if (!surrogate || !surrogate->Variable)
      continue;
    if (!SplitNeedsGuard(surrogate))
    {
      // Without the missing-value checks a surrogate that takes every value
      // ends the chain.
      WriteSplit(node, surrogate, indent, OPEN_ELSE);
      T.WriteSource("%s}\n", t.c_str());
      return;
    }
    WriteSplit(node, surrogate, indent, OPEN_ELSE_IF);
  }
  T.WriteSource("%s} else {\n", t.c_str());
  // Reached when no split of the chain could be used. The record either moves on to the larger
  // child or stops here and takes this node's own result, as if the node were a leaf.
  if (T.Project->MissingToMostProbableGroup)
    T.WriteSource("%s\tCurrentNode = %d;\n", t.c_str(), LargerChildOf(T.Project->TargetIsCategorical, node)->Number);
  else
    WriteTerminalNode(node, indent + 1);
  T.WriteSource("%s}\n", t.c_str());
}

// Writes the evaluation loop of one tree. The enclosing routine must already have declared
// CurrentNode and FinishedTree, and AccumulatedValue where the leaves add to it.
void SwitchTreeWriter::WriteStateMachine(TreeClass* tree)
{
  // Lets the user interface handle its messages once per tree, since a large ensemble can take a
  // while to write.
  PumpUiMessages();
  T.WriteSource("\tCurrentNode = %d;\n", tree->Root->Number);
  Line("\tFinishedTree = 0;");
  // A break in a case leaves only the switch, and the while then enters it again with the new
  // CurrentNode. Every child number a split assigns therefore needs a case of its own, or the
  // generated loop would never end. Numbers must also be unique within the tree, as C rejects
  // duplicate case labels.
  Line("\twhile (!FinishedTree) switch(CurrentNode) {");
  std::vector<GroupClass*> nodes = SortedTreeGroups(tree->Root);
  for (GroupClass* node : nodes)
  {
    T.WriteSource("\n%scase %ld:\n", "\t\t", static_cast<long>(node->Number));
    // A node marked as split but without a primary split can't route anything, so it is written as
    // a leaf.
    if (!node->IsSplit() || !node->PrimarySplit())
      WriteTerminalNode(node, 3);
    else
      WriteNodeSplits(node, GroupNeedsChain(node) ? 3 : 2);
    T.WriteSource("%s\tbreak;\n", "\t\t");
  }
  Line("\t}");
}

// Writes the whole model into the source: the output variable, the case-blind helper, then
// ScoreRecord with the conversion and the state machine inline. The leaves assign the prediction
// instead of adding to it, so nothing has to be reset between records.
bool SwitchTreeWriter::WriteSingleTree(TreeClass* tree)
{
  ProjectClass* project = T.Project;
  char target[VariableNameLength * 2 + 8] = "";
  if (project->TargetVariable)
    EscapeCommentText(project->TargetVariable->Name, target, sizeof(target));
  bool categorical = project->TargetIsCategorical;
  Line("/*");
  T.WriteSource(" *  Define variable that will receive predicted value of %s.\n", target);
  Line(" */");
  if (categorical)
    T.WriteSource("char %sPredictedValue[%d] = {0};\t/* Gets computed predicted category */\n",
                  T.Prefix, GeneratedTextSize);
  else
    T.WriteSource("double %sPredictedValue = 0.0;\t/* Gets computed predicted value */\n",
                  T.Prefix);
  // The first pass writes the declaration to the public header, the second to the internal one,
  // which is used only when the source is split over several files.
  for (int copy = 0; copy < (T.MultipleFiles ? 2 : 1); copy++)
  {
    auto stream = copy == 0 ? &SourceTranslator::WriteHeader : &SourceTranslator::WriteInternalHeader;
    (T.*stream)("/*\n");
    (T.*stream)(" *  Variable that will receive predicted value of %s.\n", target);
    (T.*stream)(" */\n");
    if (categorical)
      (T.*stream)("%schar %sPredictedValue[%d];\t/* Gets computed predicted category */\n",
                  T.StoragePrefix, T.Prefix, GeneratedTextSize);
    else
      (T.*stream)("%sdouble %sPredictedValue;\t/* Gets computed predicted value */\n",
                  T.StoragePrefix, T.Prefix);
  }
  T.WriteNoCaseCompareHelper();
  Line("");
  Line("/*----------------------------------------------------------------");
  Line(" *  Call this routine to compute the predicted value.");
  Line(" */");
  T.WriteSource(categorical ? "void %sScoreRecord(void)\n" : "double %sScoreRecord(void)\n",
                T.Prefix);
  Line("{");
  Line("\tlong CurrentNode, FinishedTree;");
  if (categorical)
    Line("");
  // The prototype goes to the header while the function body is half written in the source. The
  // two outputs are independent, so only the order within each of them counts.
  T.WriteHeader("/*\n");
  T.WriteHeader(" *  Function prototypes.\n");
  T.WriteHeader(" */\n");
  T.WriteHeader(categorical ? "void %sScoreRecord(void);\n" : "double %sScoreRecord(void);\n",
                T.Prefix);
  WriteCategoryIndexes();
  if (categorical)
  {
    Line("");
    Line("/*");
    Line(" *  Evaluate the tree.");
    Line(" */");
  }
  WriteStateMachine(tree);
  Line("/*");
  Line(" *  Finished calculation.");
  Line(" */");
  if (categorical)
    Line("\treturn;");
  else
    T.WriteSource("\treturn(%sPredictedValue);\n", T.Prefix);
  Line("}");
  return true;
}

// ---- Ensembles

long SwitchTreeWriter::WriteTreeFunction(TreeClass* tree, int number, const char* classId,
                                         bool value)
{
  PumpUiMessages();
  long start = T.CharacterCount;
  int depth, terminals;
  ComputeTreeDepthAndSize(tree, &depth, &terminals);
  const char* P = T.Prefix;
  Line("");
  Line("/*----------------------------------------------------------");
  if (classId)
    T.WriteSource(" *  Evaluate tree %ld for class %s.\n", static_cast<long>(number), classId);
  else
    T.WriteSource(" *  Evaluate tree %ld\n", static_cast<long>(number));
  T.WriteSource(" *  Tree depth = %d,  Number of terminal nodes = %d\n", depth, terminals);
  Line(" */");
  const char* type = value ? "double" : "void";
  if (classId)
    T.WriteSource("%s %sEvaluateTree_%s_%d(void)\n", type, P, classId, number);
  else
    T.WriteSource("%s %sEvaluateTree_%d(void)\n", type, P, number);
  Line("{");
  Line("\tlong CurrentNode, FinishedTree;");
  if (value)
    Line("\tdouble AccumulatedValue = 0.0;");
  Line("");
  WriteStateMachine(tree);
  Line("/*");
  T.WriteSource(" *  Finished evaluation of tree %d.\n", number);
  Line(" */");
  Line(value ? "\treturn(AccumulatedValue);" : "\treturn;");
  Line("}");
  return T.CharacterCount - start;
}

// Writes the functions of a tree list, numbered from 1 like the prototypes and the calls. It
// returns false as soon as a new source file can't be started.
bool SwitchTreeWriter::WriteTreeFunctions(TreeClass* first, const char* classId, bool value,
                                          long* lastSize)
{
  int k = 1;
  for (TreeClass* tree = first; tree; tree = tree->NextTree, k++)
  {
    // The size of the previous function serves as the estimate for the next, and a fixed estimate
    // stands in before any has been written. Checking before each function means that a file
    // changes only between functions, never inside one.
    if (!T.SplitSourceFileIfFull(static_cast<int>(*lastSize > 0 ? *lastSize : FirstRoutineEstimate)))
      return false;
    *lastSize = WriteTreeFunction(tree, k, classId, value);
  }
  return true;
}

// Names and return types have to match WriteTreeFunction exactly. Class id 2 and the third tree
// give EvaluateTree_2_3 in both, after the prefix.
void SwitchTreeWriter::WritePrototypes(TreeClass* first, const char* classId, bool value)
{
  int trees = CountTreeList(first);
  for (int k = 1; k <= trees; k++)
  {
    if (classId)
      T.WriteInternalHeader("%s %sEvaluateTree_%s_%d(void);\n", value ? "double" : "void", T.Prefix,
                            classId, k);
    else
      T.WriteInternalHeader("%s %sEvaluateTree_%d(void);\n", value ? "double" : "void", T.Prefix, k);
  }
}

// Defines the prediction variable once in the source and declares it in the headers.
void SwitchTreeWriter::WriteOutputDefinition(const char* title)
{
  ProjectClass* project = T.Project;
  const char* P = T.Prefix;
  std::vector<char> target(2 * VariableNameLength + 8, '\0');
  if (project->TargetVariable)
    EscapeCommentText(project->TargetVariable->Name, target.data(), static_cast<int>(target.size()));
  bool categorical = project->TargetIsCategorical;
  Line("/*");
  T.WriteSource(" *  Define variable that will receive %s of %s.\n", title, target.data());
  Line(" */");
  if (categorical)
    T.WriteSource("char %sPredictedValue[%d] = {0};\t/* Gets computed predicted category */\n", P,
                  GeneratedTextSize);
  else
    T.WriteSource("double %sPredictedValue = 0.0;\t/* Gets computed predicted value */\n", P);
  // The tree functions of other files add to a continuous prediction, so
  // the internal header declares it too.
  for (int copy = 0; copy < (T.MultipleFiles && !categorical ? 2 : 1); copy++)
  {
    auto stream = copy == 0 ? &SourceTranslator::WriteHeader : &SourceTranslator::WriteInternalHeader;
    (T.*stream)("/*\n");
    (T.*stream)(" *  Variable that will receive %s of %s.\n", title, target.data());
    (T.*stream)(" */\n");
    if (categorical)
      (T.*stream)("%schar %sPredictedValue[%d];\t/* Gets computed predicted category */\n",
                  T.StoragePrefix, P, GeneratedTextSize);
    else
      (T.*stream)("%sdouble %sPredictedValue;\t/* Gets computed predicted value */\n",
                  T.StoragePrefix, P);
  }
}

// Defines one global per name in ProbNames, which an application can read after scoring.
// Definitions and declarations come from the same list, so they stay in step.
void SwitchTreeWriter::WriteProbabilityDefinitions()
{
  ProjectClass* project = T.Project;
  std::vector<char> target(2 * VariableNameLength + 8, '\0');
  if (project->TargetVariable)
    EscapeCommentText(project->TargetVariable->Name, target.data(), static_cast<int>(target.size()));
  Line("/*");
  T.WriteSource(" *  Define variables that will receive probability values for the categories of %s.\n",
                target.data());
  Line(" */");
  for (const std::string& name : ProbNames)
    T.WriteSource("double %s = 0.0;\n", name.c_str());
  T.WriteHeader("/*\n");
  T.WriteHeader(" *  Variables that will receive probability values for the categories of %s.\n",
                target.data());
  T.WriteHeader(" */\n");
  for (const std::string& name : ProbNames)
    T.WriteHeader("%sdouble %s;\n", T.StoragePrefix, name.c_str());
}

// Starts ScoreRecord and leaves its brace open. The caller adds its local variables right after
// this, before WriteCategoryIndexes writes the first statements, and must write the closing brace
// itself. The helper comes first because the conversion inside the routine calls it.
void SwitchTreeWriter::WriteScoringOpening()
{
  T.WriteNoCaseCompareHelper();
  Line("");
  Line("/*----------------------------------------------------------------");
  Line(" *  Call this routine to compute the predicted value.");
  Line(" */");
  T.WriteSource("void %sScoreRecord(void)\n", T.Prefix);
  Line("{");
}

void SwitchTreeWriter::WriteScoringPrototype()
{
  T.WriteHeader("/*\n");
  T.WriteHeader(" *  Function prototypes.\n");
  T.WriteHeader(" */\n");
  T.WriteHeader("void %sScoreRecord(void);\n", T.Prefix);
}

void SwitchTreeWriter::WritePrototypeTitle()
{
  T.WriteInternalHeader("/*\n");
  T.WriteInternalHeader(" *  Local function prototypes.\n");
  T.WriteInternalHeader(" */\n");
}

// Writes ScoreRecord as a sum over the tree functions divided by their number. The prototypes, the
// calls and the functions are all numbered 1 to n from the same list.
bool SwitchTreeWriter::WriteForestRegression(TreeClass* firstTree)
{
  const char* P = T.Prefix;
  WriteOutputDefinition("predicted value");
  WritePrototypeTitle();
  WritePrototypes(firstTree, nullptr, false);
  WriteScoringOpening();
  WriteScoringPrototype();
  Line("/*");
  Line(" *  Set the initial predicted value.");
  Line(" */");
  // The prediction is a global that the tree functions change. Without this reset a second record
  // would start from the average of the first.
  T.WriteSource("\t%sPredictedValue = 0.0;\n", P);
  WriteCategoryIndexes();
  Line("/*");
  Line(" *  Add up the predicted values for each tree in the forest.");
  Line(" *  Each tree is in a separate function to avoid compiler overflow problems.");
  Line(" */");
  int trees = CountTreeList(firstTree);
  for (int k = 1; k <= trees; k++)
    T.WriteSource("\t%sEvaluateTree_%d();\n", P, k);
  Line("/*");
  T.WriteSource(" *  Compute the average predicted value for the %d trees.\n", trees);
  Line(" */");
  // An empty list divides by 1 instead of 0. With 200 trees the line ends in "/= 200.0", and three
  // trees that add 4, 5 and 9 give 18 / 3.0 = 6.
  T.WriteSource("\t%sPredictedValue /= %ld.0;\n", P, static_cast<long>(trees > 0 ? trees : 1));
  Line("/*");
  Line(" *  Finished calculation.");
  Line(" */");
  Line("\treturn;");
  Line("}");
  long last = 0;
  return WriteTreeFunctions(firstTree, nullptr, false, &last);
}

// Writes ScoreRecord as a vote: clear the counters, call every tree function, then pick a category
// from the counts. The counters are global because the votes are cast inside the tree functions.
bool SwitchTreeWriter::WriteForestClassification(TreeClass* firstTree)
{
  ProjectClass* project = T.Project;
  const char* P = T.Prefix;
  int n = static_cast<int>(CategoryTexts.size());
  std::vector<char> target(2 * VariableNameLength + 8, '\0');
  if (project->TargetVariable)
    EscapeCommentText(project->TargetVariable->Name, target.data(), static_cast<int>(target.size()));
  WriteOutputDefinition("predicted value");
  Line("/*");
  T.WriteSource(" *  Define an array that counts votes for each category of %s.\n", target.data());
  Line(" */");
  // C has no arrays of length zero, so at least one element is declared even without categories.
  T.WriteSource("double %sVoteCount[%d] = {0.0};\n", P, n > 0 ? n : 1);
  if (T.MultipleFiles)
  {
    // The tree functions of the other files count into the same array.
    T.WriteInternalHeader("/*\n");
    T.WriteInternalHeader(" *  Reference an array that counts votes for each category of %s.\n",
                          target.data());
    T.WriteInternalHeader(" */\n");
    T.WriteInternalHeader("extern double %sVoteCount[%d];\n", P, n > 0 ? n : 1);
  }
  WritePrototypeTitle();
  WritePrototypes(firstTree, nullptr, false);
  // Under a probability threshold the vote share of the first category
  // decides, as the system's predictor does; the form then needs the total.
  const bool threshold = ThresholdDecides(project);
  WriteScoringOpening();
  // These locals must match the branch written further down: TotalVote is used only with a
  // threshold, LargestVote only without one.
  Line("\tlong ix;");
  Line(threshold ? "\tdouble TotalVote;" : "\tdouble LargestVote;");
  WriteScoringPrototype();
  WriteCategoryIndexes();
  Line("/*");
  Line(" *  Zero the vote counts.");
  Line(" */");
  T.WriteSource("\tfor (ix=0; ix<%d; ix++) %sVoteCount[ix] = 0.0;\n", n, P);
  Line("/*");
  Line(" *  Evaluate each tree in the forest and tabulate votes for each category.");
  Line(" *  Each tree is in a separate function to avoid compiler overflow problems.");
  Line(" */");
  int trees = CountTreeList(firstTree);
  for (int k = 1; k <= trees; k++)
    T.WriteSource("\t%sEvaluateTree_%d();\n", P, k);
  // The threshold form knows just two categories, 0 and 1. With 30 and 70 votes and a threshold of
  // 0.25, the share 0.3 is enough and category 0 is predicted, although it has fewer votes.
  if (threshold)
  {
    Line("/*");
    Line(" *  Use vote proportion with probability threshold to predict category.");
    Line(" */");
    T.WriteSource("\tTotalVote = %sVoteCount[0] + %sVoteCount[1];\n", P, P);
    // Avoids a division by zero when no votes were counted.
    Line("\tif (TotalVote <= 0.0) TotalVote = 1.0;");
    T.WriteSource("\tif (%sVoteCount[0]/TotalVote >= %s) {\n", P, CodeNumber(project->FirstCategoryThreshold).c_str());
    T.WriteSource("\t\t%s\n", CategoryCopy(0).c_str());
    Line("\t} else {");
    T.WriteSource("\t\t%s\n", CategoryCopy(1).c_str());
    Line("\t}");
  }
  else
  {
    Line("/*");
    Line(" *  Determine which category got the most votes.");
    Line(" */");
    // Category 0 is the starting candidate and a later one replaces it only with strictly more
    // votes, so a tie goes to the lower number. Counts of 10, 40 and 40 give category 1.
    T.WriteSource("\tLargestVote = %sVoteCount[0];\n", P);
    T.WriteSource("\t%s\n", CategoryCopy(0).c_str());
    for (int i = 1; i < n; i++)
    {
      T.WriteSource("\tif (%sVoteCount[%d] > LargestVote) {\n", P, i);
      T.WriteSource("\t\t%s\n", CategoryCopy(i).c_str());
      T.WriteSource("\t\tLargestVote = %sVoteCount[%d];\n", P, i);
      Line("\t}");
    }
  }
  Line("/*");
  Line(" *  Finished calculation.");
  Line(" */");
  Line("\treturn;");
  Line("}");
  long last = 0;
  return WriteTreeFunctions(firstTree, nullptr, false, &last);
}

// Writes ScoreRecord as the initial value plus the contributions of all trees. The tree functions
// return nothing, since with a continuous target WriteTerminalNode adds directly to
// PredictedValue.
bool SwitchTreeWriter::WriteTreeBoostRegression(const TreeSeriesInput& series)
{
  const char* P = T.Prefix;
  WriteOutputDefinition("predicted value");
  WritePrototypeTitle();
  WritePrototypes(series.FirstTree, nullptr, false);
  WriteScoringOpening();
  Line("");
  WriteScoringPrototype();
  WriteCategoryIndexes();
  Line("/*");
  Line(" *  Set the initial predicted value at the beginning of the TreeBoost series.");
  Line(" */");
  // Assigning the start value also discards the previous record's result, so it has to come before
  // the first tree call.
  T.WriteSource("\t%sPredictedValue = %s;\n", P,
                FormatCodeNumber(series.InitialValue, 15, 20).c_str());
  Line("/*");
  Line(" *  Evaluate each tree in the TreeBoost series.");
  Line(" *  Each tree is in a separate function to avoid compiler overflow problems.");
  Line(" */");
  int trees = CountTreeList(series.FirstTree);
  for (int k = 1; k <= trees; k++)
    T.WriteSource("\t%sEvaluateTree_%d();\n", P, k);
  Line("/*");
  Line(" *  Finished calculation.  The final value is in PredictedValue.");
  Line(" */");
  Line("\treturn;");
  Line("}");
  long last = 0;
  return WriteTreeFunctions(series.FirstTree, nullptr, false, &last);
}

// Writes a two-category series. The trees return their contributions, ScoreRecord adds them to the
// initial value, and the sum becomes two probabilities from which the category is chosen. A larger
// sum favours category 1: before any calibration, 0.5 gives p0 = 1 / (1 + e), about 0.27, and p1
// about 0.73.
bool SwitchTreeWriter::WriteTreeBoostBinary(const TreeSeriesInput& series)
{
  ProjectClass* project = T.Project;
  const char* P = T.Prefix;
  const char* p0 = ProbNames.size() > 0 ? ProbNames[0].c_str() : "";
  const char* p1 = ProbNames.size() > 1 ? ProbNames[1].c_str() : "";
  WriteOutputDefinition("predicted value");
  WriteProbabilityDefinitions();
  WritePrototypeTitle();
  WritePrototypes(series.FirstTree, nullptr, true);
  WriteScoringOpening();
  Line("\tdouble AccumulatedValue;");
  Line("");
  WriteScoringPrototype();
  WriteCategoryIndexes();
  Line("/*");
  Line(" *  Set the initial predicted value at the beginning of the TreeBoost series.");
  Line(" */");
  T.WriteSource("\tAccumulatedValue = %s;\n",
                FormatCodeNumber(series.InitialValue, 15, 20).c_str());
  Line("/*");
  Line(" *  Evaluate each tree in the TreeBoost series.");
  Line(" *  Each tree is in a separate function to avoid compiler overflow problems.");
  Line(" */");
  int trees = CountTreeList(series.FirstTree);
  for (int k = 1; k <= trees; k++)
    T.WriteSource("\tAccumulatedValue += %sEvaluateTree_%d();\n", P, k);
  // Has to follow the last tree call, as it reads the finished sum, and come before the decision,
  // which reads the probabilities after calibration.
  WriteTwoCategoryBoostProbabilities(T, "AccumulatedValue", p0, p1);
  Line("/*");
  Line(" *  Use probability to select the most likely target category.");
  Line(" */");
  // A threshold takes precedence, and the misclassification costs are then not looked at.
  if (ThresholdDecides(project))
  {
    T.WriteSource("\tif (%s >= %s) {\n", p0, CodeNumber(project->FirstCategoryThreshold).c_str());
    T.WriteSource("\t\t%s\n", CategoryCopy(0).c_str());
    Line("\t} else {");
    T.WriteSource("\t\t%s\n", CategoryCopy(1).c_str());
  }
  else
  {
    // c10 is the cost of choosing 0 when 1 is true, c01 that of the opposite error. With c10 = 1,
    // c01 = 5, p1 = 0.7 and p0 = 0.3 the test is 0.7 > 1.5, so category 0 wins despite its lower
    // probability. Equal costs cancel out and are left out of the code. A tie goes to category 0.
    double c10 = CategoryCost(project, 1, 0);
    double c01 = CategoryCost(project, 0, 1);
    if (c10 == c01)
      T.WriteSource("\tif (%s > %s) {\n", p1, p0);
    else
      T.WriteSource("\tif (%s*%s > %s*%s) {\n", CodeNumber(c10).c_str(), p1, CodeNumber(c01).c_str(), p0);
    T.WriteSource("\t\t%s\n", CategoryCopy(1).c_str());
    Line("\t} else {");
    T.WriteSource("\t\t%s\n", CategoryCopy(0).c_str());
  }
  Line("\t}");
  Line("/*");
  Line(" *  Finished calculation.  The predicted category is in PredictedValue.");
  Line(" */");
  Line("\treturn;");
  Line("}");
  long last = 0;
  return WriteTreeFunctions(series.FirstTree, nullptr, true, &last);
}

// Writes the expected cost of predicting one category and the comparison with the best so far.
// Must be called for 0, 1, 2 and so on in order, as category 0 sets BestCatCost and the others
// compare with it. At unit costs, probabilities of 0.5, 0.3 and 0.2 give sums of 0.5, 0.7 and 0.8,
// so category 0 stays.
void SwitchTreeWriter::WriteBestCategoryByCost(int category, int count)
{
  ProjectClass* project = T.Project;
  if (category > 0)
    Line("");
  // The first term assigns Sum and later ones add to it. Skipped zero costs must not clear the
  // flag, or the sum would start from the value left by the step before.
  bool first = true;
  for (int i = 0; i < count; i++)
  {
    double cost = CategoryCost(project, i, category);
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
    Line("\tSum = 0.0;");
  if (category == 0)
  {
    T.WriteSource("\t%s\n", CategoryCopy(0).c_str());
    Line("\tBestCatCost = Sum;");
    return;
  }
  // The strict comparison leaves a tie with the lower category number.
  Line("\tif (Sum < BestCatCost) {");
  T.WriteSource("\t\t%s\n", CategoryCopy(category).c_str());
  // Nothing reads BestCatCost after the last category, so the update is left out there.
  if (category != count - 1)
    Line("\t\tBestCatCost = Sum;");
  Line("\t}");
}

// Writes one series per category. Each gets a ComputeProb function that adds up its own trees, and
// ScoreRecord turns the results into probabilities and picks the category with the lowest expected
// cost.
bool SwitchTreeWriter::WriteTreeBoostMulticlass(const std::vector<TreeSeriesInput>& series)
{
  ProjectClass* project = T.Project;
  const char* P = T.Prefix;
  int n = static_cast<int>(series.size());
  // Each series needs a probability variable to store its result in, so the shorter of the two
  // lists sets the count.
  if (n > static_cast<int>(ProbNames.size()))
    n = static_cast<int>(ProbNames.size());
  std::vector<char> target(2 * VariableNameLength + 8, '\0');
  if (project->TargetVariable)
    EscapeCommentText(project->TargetVariable->Name, target.data(), static_cast<int>(target.size()));
  WriteOutputDefinition("predicted category");
  WriteProbabilityDefinitions();
  WritePrototypeTitle();
  for (int c = 0; c < n; c++)
  {
    T.WriteInternalHeader("double %sComputeProb_%s(void);\n", P, CategoryIds[c].c_str());
    WritePrototypes(series[c].FirstTree, CategoryIds[c].c_str(), true);
  }
  WriteScoringOpening();
  Line("\tdouble Sum, BestCatCost;");
  Line("");
  WriteScoringPrototype();
  // The trees test the category numbers, so they are set here as in every
  // other form.
  WriteCategoryIndexes();
  Line("/*");
  Line(" *  Compute relative probability for each category.");
  Line(" */");
  // At this point the probability variables hold raw scores. They are converted in place below.
  for (int c = 0; c < n; c++)
    T.WriteSource("\t%s = %sComputeProb_%s();\n", ProbNames[c].c_str(), P, CategoryIds[c].c_str());
  Line("/*");
  Line(" *  Compute actual probability for each category.");
  Line(" */");
  Line("\t/* Get sum of exp of the relative probabilities */");
  Line("\tSum = 0.0;");
  // The sum must be complete before the first variable is overwritten, which is why there are two
  // loops. Scores of 1, 0 and 0 give a sum of about 4.718 and probabilities of about 0.576, 0.212
  // and 0.212.
  for (int c = 0; c < n; c++)
    T.WriteSource("\tSum += exp(%s);\n", ProbNames[c].c_str());
  Line("\t/* Compute actual probability for each category */");
  for (int c = 0; c < n; c++)
    T.WriteSource("\t%s = exp(%s) / Sum;\n", ProbNames[c].c_str(), ProbNames[c].c_str());
  Line("/*");
  Line(" *  Use probabilities to decide which is the most likely target category.");
  Line(" *  (The best category is the one that minimizes the misclassification cost.)");
  Line(" */");
  for (int j = 0; j < n; j++)
    WriteBestCategoryByCost(j, n);
  Line("/*");
  Line(" *  Finished calculation.");
  Line(" */");
  Line("\treturn;");
  Line("}");
  // Shared by all categories, so the first tree of a series is estimated from the last tree of the
  // one before.
  long last = 0;
  for (int c = 0; c < n; c++)
  {
    const char* id = CategoryIds[c].c_str();
    // Allows two output characters for each character of the category text.
    std::vector<char> text(CategoryTexts[c].size() * 2 + 8);
    EscapeCommentText(CategoryTexts[c].c_str(), text.data(), static_cast<int>(text.size()));
    Line("");
    Line("/*----------------------------------------------------------------");
    T.WriteSource(" *  Compute relative probability for %s = \"%s\".\n", target.data(), text.data());
    Line(" */");
    T.WriteSource("double %sComputeProb_%s(void)\n", P, id);
    Line("{");
    T.WriteSource("\tdouble AccumulatedValue = %s;\n",
                  FormatCodeNumber(series[c].InitialValue, 15, 20).c_str());
    Line("/*");
    Line(" *  Evaluate each tree in the TreeBoost series.");
    Line(" *  Each tree is in a separate function to avoid compiler overflow problems.");
    Line(" */");
    int trees = CountTreeList(series[c].FirstTree);
    for (int k = 1; k <= trees; k++)
      T.WriteSource("\tAccumulatedValue += %sEvaluateTree_%s_%d();\n", P, id, k);
    Line("/*");
    Line(" *  Finished calculation.  Return relative probability for this class.");
    Line(" */");
    Line("\treturn(AccumulatedValue);");
    Line("}");
    if (!WriteTreeFunctions(series[c].FirstTree, id, true, &last))
      return false;
  }
  return true;
}

// Writes the top of a source file. It is handed to the translator as FileHeaderWriter, with the
// file's number, so it also serves the files begun later when a source is split. The model lines
// only describe the settings and have no effect on scoring.
static void WriteSwitchSourceFileHeader(SourceTranslator& t, int fileNumber)
{
  ProjectClass* project = t.Project;
  char date[64];
  char text[700];
  FormatDateTime(date, "%Z", t.CreationTime);
  t.WriteSource("/*---------------------------------------------------------------\n");
  t.WriteSource(" *  Scoring source file generated by KAVEX\n");
  t.WriteSource(" *  KAVEX version 10.10.0\n");
  if (t.MultipleFiles)
    t.WriteSource(" *  Source file # %d.\n", fileNumber);
  t.WriteSource(" *  Creation date: %s\n", date);
  t.WriteSource(" *  Project file: %s\n", EscapeCommentText(project->ProjectFileName, text, sizeof(text)));
  if (project->ProjectTitle[0])
    t.WriteSource(" *  Project title: %s\n", EscapeCommentText(project->ProjectTitle, text, sizeof(text)));
  if (project->ModelType == MODEL_SINGLE_TREE)
  {
    t.WriteSource(" *  Model type: Single-tree\n");
    int depth, terminals;
    ComputeTreeDepthAndSize(project->SingleTree, &depth, &terminals);
    if (depth > 0)
      t.WriteSource(" *  Depth of tree: %d\n", depth);
    if (terminals > 0)
      t.WriteSource(" *  Number of terminal nodes: %d\n", terminals);
  }
  else if (project->ModelType == MODEL_TREEBOOST)
  {
    t.WriteSource(" *  Model type: TreeBoost\n");
    t.WriteSource(" *  Maximum tree depth: %d\n", project->BoostTreeDepth);
    if (project->BoostLimitNodes)
      t.WriteSource(" *  Maximum number of terminal nodes: %d\n", project->BoostMaxNodes);
  }
  else if (project->ModelType == MODEL_FOREST)
  {
    t.WriteSource(" *  Model type: Decision tree forest\n");
    t.WriteSource(" *  Maximum tree depth: %d\n", project->ForestMaxLevels);
  }
  t.WriteAnalysisLines();
  t.WriteSource(" */\n\n");
  t.WriteSource("#include <string.h>\n");
  t.WriteSource("#include <math.h>\n");
  // The files after the first define no variables themselves and get the declarations from the
  // internal header.
  if (t.MultipleFiles)
    t.WriteSource("#include \"%s\"\n", t.InternalHeaderPath);
  t.WriteSource("\n");
  // The global variables may be defined in one file only, otherwise linking the files together
  // would fail with duplicate symbols.
  if (fileNumber != 1)
    return;
  if (t.CheckMissing)
  {
    t.WriteSource("/*\n");
    t.WriteSource(" *  Values used to represent missing values.\n");
    t.WriteSource(" */\n");
    t.WriteSource("double %sMissing_Continuous = %s;\t/* Continuous variables */\n", t.Prefix,
                  CodeNumber(project->MissingValueCode).c_str());
    t.WriteSource("char *%sMissing_Category = \"?\";\t\t/* Categorical variables */\n", t.Prefix);
    t.WriteSource("long %sMissing_Index = -1;\t\t/* Category index */\n", t.Prefix);
  }
  t.WriteSource("/*\n");
  t.WriteSource(" *  Global definitions of predictor variables.\n");
  t.WriteSource(" */\n");
  char name[VariableNameLength + 80];
  // Two passes over the variables group the continuous ones ahead of the categorical ones.
  bool any = false;
  for (VarClass* v = project->Variables; v; v = v->Next)
    if (t.IsDeclaredVariable(v, false) && !v->IsCategorical)
    {
      if (!any)
        t.WriteSource("/* Continuous variables */\n");
      any = true;
      t.GetGlobalName(v, false, name, sizeof(name));
      // A predictor that the application never sets thus holds the missing-value code.
      t.WriteSource("double %s = %s;\n", name, CodeNumber(project->MissingValueCode).c_str());
    }
  any = false;
  for (VarClass* v = project->Variables; v; v = v->Next)
    if (t.IsDeclaredVariable(v, false) && v->IsCategorical)
    {
      if (!any)
        t.WriteSource("/* Categorical variables */\n");
      any = true;
      t.GetGlobalName(v, false, name, sizeof(name));
      t.WriteSource("char %s[%d] = {0};\n", name, GeneratedTextSize);
    }
  if (any)
  {
    t.WriteSource("/* Categorical variable index values */\n");
    for (VarClass* v = project->Variables; v; v = v->Next)
      if (v->IsPredictor() && v->IsCategorical && v != project->TargetVariable)
      {
        t.GetGlobalName(v, true, name, sizeof(name));
        // Starts as "no category"; WriteCategoryIndexes assigns it again for each record.
        t.WriteSource("long %s = -1;\n", name);
      }
  }
}

// The start of the scoring header (or, internal, of the internal header).
static void WriteSwitchHeader(SourceTranslator& t, bool internal)
{
  // Both headers share most of their text, so one member pointer chooses where it goes.
  auto stream = internal ? &SourceTranslator::WriteInternalHeader : &SourceTranslator::WriteHeader;
  ProjectClass* project = t.Project;
  char guard[320];
  char date[64];
  char text[700];
  // The include guard is derived from the file's own name. The two headers need different guards,
  // or including one would blank out the other.
  MakeFileNameIdentifier(internal ? t.InternalHeaderPath : t.HeaderPath, guard, sizeof(guard));
  FormatDateTime(date, "%Z", t.CreationTime);
  (t.*stream)("#ifndef %s\n", guard);
  (t.*stream)("#define %s\n", guard);
  (t.*stream)("\n");
  (t.*stream)("/*---------------------------------------------------------------\n");
  if (internal)
  {
    (t.*stream)(" *  Internal header file generated by KAVEX\n");
    (t.*stream)(" *  This header file is used within the source files generated by KAVEX.\n");
    (t.*stream)(" *  You do not need to include it in the application program.\n");
  }
  else
  {
    (t.*stream)(" *  Scoring header file generated by KAVEX\n");
    (t.*stream)(" *  This header file should be included in applications calling the generated code.\n");
  }
  (t.*stream)(" *  KAVEX version 10.10.0\n");
  (t.*stream)(" *  Creation date: %s\n", date);
  (t.*stream)(" *  Project file: %s\n", EscapeCommentText(project->ProjectFileName, text, sizeof(text)));
  if (project->ProjectTitle[0])
    (t.*stream)(" *  Project title: %s\n", EscapeCommentText(project->ProjectTitle, text, sizeof(text)));
  (t.*stream)(" */\n");
  (t.*stream)("\n");
  // The model type and the name map are written only to the header that applications include.
  if (!internal)
  {
    (t.*stream)("/*\n");
    (t.*stream)(" *  Type of model.\n");
    (t.*stream)(" */\n");
    (t.*stream)(project->ModelType == MODEL_TREEBOOST ? "#define MODELTYPE_TREEBOOST\n"
                : project->ModelType == MODEL_FOREST  ? "#define MODELTYPE_FOREST\n"
                                                      : "#define MODELTYPE_SINGLETREE\n");
    t.WriteNameMap(stream);
  }
  // These declarations have to agree in type with the definitions in WriteSwitchSourceFileHeader.
  if (t.CheckMissing)
  {
    (t.*stream)("/*\n");
    (t.*stream)(" *  Values used to represent missing values.\n");
    (t.*stream)(" */\n");
    (t.*stream)("%sdouble %sMissing_Continuous;\t/* Continuous variables */\n", t.StoragePrefix, t.Prefix);
    (t.*stream)("%schar *%sMissing_Category;\t\t/* Categorical variables */\n", t.StoragePrefix, t.Prefix);
    (t.*stream)("%slong %sMissing_Index;\t\t/* Category index */\n", t.StoragePrefix, t.Prefix);
  }
  (t.*stream)("/*\n");
  (t.*stream)(" *  Predictor variables.\n");
  (t.*stream)(" */\n");
  char name[VariableNameLength + 80];
  bool any = false;
  // The internal flag is passed on to IsDeclaredVariable, so the two headers need not list the
  // same variables.
  for (VarClass* v = project->Variables; v; v = v->Next)
    if (t.IsDeclaredVariable(v, internal) && !v->IsCategorical)
    {
      if (!any)
        (t.*stream)("/* Continuous variables */\n");
      any = true;
      t.GetGlobalName(v, false, name, sizeof(name));
      (t.*stream)("%sdouble %s;\n", t.StoragePrefix, name);
    }
  any = false;
  for (VarClass* v = project->Variables; v; v = v->Next)
    if (t.IsDeclaredVariable(v, internal) && v->IsCategorical)
    {
      if (!any)
        (t.*stream)("/* Categorical variables */\n");
      any = true;
      t.GetGlobalName(v, false, name, sizeof(name));
      (t.*stream)("%schar %s[%d];\n", t.StoragePrefix, name, GeneratedTextSize);
    }
  if (any)
  {
    (t.*stream)("/* Categorical variable index values */\n");
    for (VarClass* v = project->Variables; v; v = v->Next)
      if (v->IsPredictor() && v->IsCategorical && v != project->TargetVariable)
      {
        t.GetGlobalName(v, true, name, sizeof(name));
        (t.*stream)("%slong %s;\n", t.StoragePrefix, name);
      }
  }
}

namespace
{

// The tree kind a model type is written as; 0 for a type that is no tree
// model of the switch form.
int TreeKindOfModelType(int type)
{
  // The callers take 0 as "no tree model", so none of the kinds may have that value.
  switch (type)
  {
  case MODEL_SINGLE_TREE: return TREE_KIND_SINGLE;
  case MODEL_TREEBOOST: return TREE_KIND_BOOST;
  case MODEL_FOREST: return TREE_KIND_FOREST;
  default: return 0;
  }
}

// The switch-form frame: names and opens the files, writes their top
// blocks, lets `body` write the model (no body: the result is false) and
// ends and closes the files.
bool TranslateInSwitchFrame(ProjectClass* project, const char* outputPath, char* message,
                            const std::function<bool(SourceTranslator&)>& body)
{
  SourceTranslator t(project, 1);
  t.CreationTime = GetLocalDateTime();
  CopyStringBounded(t.SourcePath, outputPath ? outputPath : "", sizeof(t.SourcePath));
  NormalizeStoredPath(t.SourcePath);
  bool named = true;
  // A path without a file name, such as "out/", becomes "out/Source.php"; the 11 covers those ten
  // characters and the terminator. The comparison with nullptr only lets strcat take part in the
  // condition. Another extension is replaced, so "out/model.txt" becomes "out/model.php".
  if (!FindFileName(t.SourcePath)[0])
    named = strlen(t.SourcePath) + 11 < sizeof(t.SourcePath) &&
            strcat(t.SourcePath, "Source.php") != nullptr;
  else if (strcasecmp(FindExtension(t.SourcePath), ".php") != 0)
    named = ReplaceExtension(t.SourcePath, sizeof(t.SourcePath), ".php");
  // The header names are derived from the finished source name, so this has to come after the
  // extension is settled.
  CopyStringBounded(t.HeaderPath, t.SourcePath, sizeof(t.HeaderPath));
  named = named && ReplaceExtension(t.HeaderPath, sizeof(t.HeaderPath), ".h");
  if (t.MultipleFiles)
  {
    CopyStringBounded(t.InternalHeaderPath, t.HeaderPath, sizeof(t.InternalHeaderPath));
    named = named && ReplaceExtension(t.InternalHeaderPath, sizeof(t.InternalHeaderPath), "_Internal.h");
  }
  if (!named)
  {
    snprintf(message, TranslationMessageSize, "Output path too long: %s", outputPath);
    return false;
  }
  t.SourceSuffix = "php";
  // Set before the files are opened, so that the first source file can get its top block too.
  t.FileHeaderWriter = WriteSwitchSourceFileHeader;
  if (!t.OpenFilesSourceFirst(t.MultipleFiles, message))
    return false;
  // The headers are begun before the body runs because the body adds its own declarations to them.
  WriteSwitchHeader(t, false);
  if (t.MultipleFiles)
    WriteSwitchHeader(t, true);
  bool result = false;
  if (body)
  {
    result = body(t);
    // A missing source file after the body means that the next one could not be created while the
    // source was being split. The message then names that file, and the result is a failure
    // whatever the body returned.
    if (!t.SourceFile)
    {
      t.SayCreateFailure(message, t.CurrentSourcePath);
      result = false;
    }
  }
  // Closes the include guards. This must wait until the body is done, since anything it added
  // later would fall outside the guard.
  for (int internal = 0; internal < (t.MultipleFiles ? 2 : 1); internal++)
  {
    auto stream = internal ? &SourceTranslator::WriteInternalHeader : &SourceTranslator::WriteHeader;
    (t.*stream)("\n");
    (t.*stream)("/*\n");
    (t.*stream)(" *  End of header.\n");
    (t.*stream)(" */\n");
    (t.*stream)("#endif\n");
  }
  return t.CloseFiles(result, message);
}

} // namespace

// The body for a single tree. It returns false without setting a message when the project has no
// tree or the tree has no root.
bool TranslateSingleTreeSwitch(SourceTranslator& translator, char* message, int passThrough)
{
  TreeClass* tree = translator.Project->SingleTree;
  if (!tree || !tree->Root)
    return false;
  SwitchTreeWriter writer(translator, TREE_KIND_SINGLE);
  return writer.WriteSingleTree(tree);
}

// Picks the body from the registration of the project's model type and runs it in the frame. A
// type without a switch form still goes through the frame, so its files are begun and ended but
// the result is false.
bool TranslateModelPhp(ProjectClass* project, const char* outputPath, char* message,
                       int passThrough)
{
  if (!HasModelToTranslate(project, message))
    return false;
  ModelBodyWriter body = GetModelRegistration(project->ModelType).TranslateSwitch;
  if (!body)
    return TranslateInSwitchFrame(project, outputPath, message, nullptr);
  // Capturing by reference is fine here because the frame calls the body before it returns and
  // doesn't keep it.
  return TranslateInSwitchFrame(project, outputPath, message, [&](SourceTranslator& t) {
    return body(t, message, passThrough);
  });
}

// The same frame for a caller that brings its own body and works on a SwitchTreeWriter directly.
// It makes no HasModelToTranslate check, so the caller has to know that a model exists.
bool TranslateTreesInSwitchForm(ProjectClass* project, const char* outputPath, char* message,
                                SwitchBodyWriter body)
{
  int kind = TreeKindOfModelType(project->ModelType);
  if (!kind)
    return TranslateInSwitchFrame(project, outputPath, message, nullptr);
  return TranslateInSwitchFrame(project, outputPath, message, [&](SourceTranslator& t) {
    // The writer is made inside the frame because it needs the translator created there, and it
    // lives only as long as the body runs.
    SwitchTreeWriter writer(t, kind);
    return body(writer);
  });
}
