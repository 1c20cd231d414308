/*
 * Writes tree models as SAS statements that score one record, each line going through Source,
 * Header or the translator's own writers. The scoring routine comes first; for an ensemble it
 * LINKs to one routine per tree, and those routines follow it in list order. Inside a tree, split
 * nodes become blocks joined by goto, and a terminal node updates the prediction, the accumulated
 * value or the vote array and then returns. Category numbers of the predictors have to be set
 * before the trees run, because the split tests compare those numbers. A boost writer needs
 * TerminalValue set beforehand, or its terminals contribute zero.
 */
#include "deploy/translate/trees/TreeSasTranslation.h"

#include <cstdarg>
#include <cstring>

#include "deploy/translate/frame/SasFrame.h"
#include "deploy/translate/frame/SourceText.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "deploy/translate/trees/TreeBoostTranslators.h"
#include "platform/MessagePump.h"
#include "foundation/NumberFormat.h"
#include "foundation/PathFunctions.h"
#include "project/AnalysisRun.h"
#include "foundation/TextFunctions.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeTraversal.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{

// The text of a printf-style format and its arguments.
std::string FormatText(const char* format, va_list args)
{
  va_list copy;
  // The first vsnprintf uses up the list it is given, so it works on a copy and args stays fresh
  // for the second pass.
  va_copy(copy, args);
  char small[512];
  int n = vsnprintf(small, sizeof(small), format, copy);
  va_end(copy);
  // A formatting error gives an empty line rather than a partly filled buffer.
  if (n < 0)
    return std::string();
  // vsnprintf returns the full length without the terminator. A text of 511 characters fits the
  // 512-byte buffer; one of 512 was cut and has to be formatted again below.
  if (n < static_cast<int>(sizeof(small)))
    return std::string(small, n);
  // One extra character leaves room for the terminator that vsnprintf writes; the resize then
  // drops it, so the string's length is the text's length.
  std::string text(n + 1, '\0');
  vsnprintf(&text[0], n + 1, format, args);
  text.resize(n);
  return text;
}

// A user text inside a /* */ comment.
std::string CommentText(const char* text)
{
  return SasCommentText(text);
}

} // namespace

// Builds the writer only after the tree and its root are known to exist, so WriteSingleTree can
// rely on both.
bool TranslateSingleTreeSas(SourceTranslator& translator, char* message, int passThrough)
{
  TreeClass* tree = translator.Project->SingleTree;
  if (!tree || !tree->Root)
    return false;
  SasTreeWriter writer(translator, TREE_KIND_SINGLE);
  return writer.WriteSingleTree(tree);
}

void SasTreeWriter::Source(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  std::string text = FormatText(format, args);
  va_end(args);
  // The finished text goes in as an argument and not as the format, so a percent sign inside a
  // variable name or category text is not read as a conversion.
  T.WriteSource("%s\n", text.c_str());
}

void SasTreeWriter::Header(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  std::string text = FormatText(format, args);
  va_end(args);
  T.WriteHeader("%s\n", text.c_str());
}

std::string SasTreeWriter::CategoryAssignment(int c) const
{
  return SasCategoryAssignment(T, c);
}

void SasTreeWriter::WriteEndMarker()
{
  WriteSasEndMarker(T);
}

void SasTreeWriter::WriteInitialPrediction(bool header)
{
  WriteSasInitialPrediction(T, header);
}

void SasTreeWriter::WriteEntryPoint()
{
  WriteSasEntryPoint(T);
}

void SasTreeWriter::WriteHeaderBody()
{
  WriteSasHeaderBody(T);
}

void SasTreeWriter::WriteCategoryIndexes(bool substitute)
{
  WriteSasCategoryIndexes(T, substitute);
}

// Writes what happens when a record ends at this node, then a return. WriteSplit counts on that
// return: it puts the second child's code straight after the first child's block, with no else.
// WriteNodeSplits also calls this for a split node whose record could not be routed, so the node
// need not be a leaf.
void SasTreeWriter::WriteTerminalNode(GroupClass* node, int indent)
{
  ProjectClass* project = T.Project;
  const char* P = T.Prefix;
  std::string t = Tabs(indent);
  switch (Kind)
  {
  case TREE_KIND_SINGLE:
    Source("%s%s_Node_ = %d;", t.c_str(), P, node->Number);
    if (project->TargetIsCategorical)
      Source("%s%s", t.c_str(), CategoryAssignment(node->AssignedCategory).c_str());
    else
      Source("%s%s_PredictedValue_ = %s;", t.c_str(), P,
             FormatCodeNumber(node->TargetMean, 15, 20).c_str());
    break;
  case TREE_KIND_BOOST:
  {
    // Without a TerminalValue callback the node counts as zero.
    double v = TerminalValue ? TerminalValue(node) : 0.0;
    if (project->TargetIsCategorical)
    {
      // The sign goes into the operator and the number is written as a magnitude, so -0.25 becomes
      // a subtraction of 0.25. Unlike the regression branches below, a zero value still writes a
      // line here.
      Source(v >= 0 ? "%s_AccumulatedValue_ = _AccumulatedValue_ + %s;"
                    : "%s_AccumulatedValue_ = _AccumulatedValue_ - %s;",
             t.c_str(), FormatCodeNumber(v >= 0 ? v : -v, 15, 20).c_str());
    }
    else if (v > 0)
      Source("%s%s_PredictedValue_ = %s_PredictedValue_ + %s;", t.c_str(), P, P, CodeNumber(v).c_str());
    else if (v < 0)
      Source("%s%s_PredictedValue_ = %s_PredictedValue_ - %s;", t.c_str(), P, P, CodeNumber(-v).c_str());
    break;
  }
  default:
    if (project->TargetIsCategorical)
    {
      int c = node->AssignedCategory;
      // A node whose assigned category lies outside the target's range casts no vote. That is one
      // way the vote total can reach zero, which the scoring routine allows for before it divides.
      if (c >= 0 && c < project->TargetCategoryCount)
      {
        // GroupWeight is the size of the vote: 1.0 adds a plain 1, while 0.5 adds half a vote to
        // the category.
        if (node->GroupWeight == 1.0)
          Source("%s_VoteCount_(%d) = _VoteCount_(%d) + 1;", t.c_str(), c, c);
        else
          Source("%s_VoteCount_(%d) = _VoteCount_(%d) + %s;", t.c_str(), c, c,
                 CodeNumber(node->GroupWeight).c_str());
      }
    }
    else if (node->TargetMean > 0)
      Source("%s%s_PredictedValue_ = %s_PredictedValue_ + %s;", t.c_str(), P, P,
             CodeNumber(node->TargetMean).c_str());
    else if (node->TargetMean < 0)
      Source("%s%s_PredictedValue_ = %s_PredictedValue_ - %s;", t.c_str(), P, P,
             CodeNumber(-node->TargetMean).c_str());
    break;
  }
  // In a tree routine this returns to the statement after its LINK, so the next tree runs. In a
  // single tree, whose nodes are written inside the scoring routine itself, it ends the scoring.
  Source("%sreturn;", t.c_str());
}

// Joins the missing-value test and the list of categories the split takes. With CheckMissing on,
// name X and taken categories 0 and 2, the result is "X ne -1 and (X = 0 or X = 2)". It is empty
// exactly when SplitNeedsGuard is false, so callers must not open an if with it in that case.
std::string SasTreeWriter::SasSplitGuard(const SplitRecord* split, const char* name) const
{
  bool categorical = split->Variable->IsCategorical;
  std::string guard;
  // A category number of -1 marks a missing categorical value, and a dot a missing numeric one.
  // SAS orders a missing number below every other number, so without this test "X < cut" would be
  // true for a missing X.
  if (T.CheckMissing)
    guard = std::string(name) + (categorical ? " ne -1" : " ne .");
  std::string list;
  for (int c : TakenCategoriesToTest(split))
    list += (list.empty() ? "" : " or ") + std::string(name) + " = " + std::to_string(c);
  if (list.empty())
    return guard;
  // The parentheses matter because "and" binds tighter than "or" in SAS.
  return guard.empty() ? list : guard + " and (" + list + ")";
}

// Writes one split as a test that sends the record to a child. With OPEN_IF, OPEN_ELSE_IF or
// OPEN_ELSE it opens a do block and leaves it open; the next opening starts with the matching
// "end;", or the caller closes the last one. The split must have a Variable, because it is read
// without a check.
void SasTreeWriter::WriteSplit(const std::string& label, GroupClass* node, SplitRecord* split,
                               int indent, Opening opening)
{
  bool categorical = split->Variable->IsCategorical;
  char name[VariableNameLength + 80];
  T.GetGlobalName(split->Variable, categorical, name, sizeof(name));
  if (opening != OPEN_NONE)
  {
    std::string t = Tabs(indent);
    if (opening == OPEN_ELSE)
      Source("%send; else do;", t.c_str());
    else
      Source(opening == OPEN_IF ? "%sif %s then do;" : "%send; else if %s then do;", t.c_str(),
             SasSplitGuard(split, name).c_str());
    indent++;
  }
  std::string t = Tabs(indent);
  // The written test is always the split's left side. A Reversed split sends its left side to the
  // node's right child: with a cut of 3, a value of 2 goes to node->Right.
  GroupClass* first = split->Reversed ? node->Right : node->Left;
  GroupClass* second = split->Reversed ? node->Left : node->Right;
  std::string test;
  if (!categorical)
  {
    char cut[NUMBER_TEXT_SIZE];
    snprintf(cut, sizeof(cut), "%s", CodeNumber(split->CutValue).c_str());
    // The comparison is strict, so a value equal to the cut goes to the second child.
    test = t + "if " + name + " < " + cut;
  }
  else
  {
    test = t + "if ";
    bool any = false;
    // Starting at -1 lets the walk include category 0; a negative result ends it.
    for (int c = split->LeftCategories.NextSetBit(-1); c >= 0;
         c = split->LeftCategories.NextSetBit(c))
    {
      test += (any ? " or " : "") + std::string(name) + " = " + std::to_string(c);
      any = true;
    }
    // With no left categories the condition would be empty and the SAS statement invalid. "if 0"
    // is false for each record, so they go on to the second child.
    if (!any)
      test += "0";
  }
  // A child that is split again is reached by goto under its own label; a terminal child is
  // written in place. The label text must match the one WriteTreeNodes writes.
  if (first->IsSplit())
    Source("%s then goto %sTree_%s_Node_%d;", test.c_str(), T.Prefix, label.c_str(),
           first->Number);
  else
  {
    Source("%s then do;", test.c_str());
    WriteTerminalNode(first, indent + 1);
    Source("%send;", t.c_str());
  }
  // Reached only when the test above failed, since the first child either jumped away or returned.
  if (second->IsSplit())
    Source("%sgoto %sTree_%s_Node_%d;", t.c_str(), T.Prefix, label.c_str(), second->Number);
  else
    WriteTerminalNode(second, indent);
}

// Writes the routing of one split node: the primary split, then the surrogates in stored order,
// then a fallback for records none of them could place. The caller must have checked that the node
// has a primary split, as the unguarded path uses it directly.
void SasTreeWriter::WriteNodeSplits(const std::string& label, GroupClass* node, int indent)
{
  // A primary split that needs no guard places each record itself, so surrogates and fallback
  // would be unreachable and are left out.
  if (!GroupNeedsChain(node))
  {
    WriteSplit(label, node, node->PrimarySplit(), indent, OPEN_NONE);
    return;
  }
  WriteSplit(label, node, node->PrimarySplit(), indent, OPEN_IF);
  std::string t = Tabs(indent);
  // When SurrogatesRoute is false the loop ends at once and the chain goes directly from the
  // primary split to the fallback.
  for (int i = 0; SurrogatesRoute() && i < node->SurrogateCount; i++)
  {
    SplitRecord* surrogate = node->Surrogates[i];
    if (!surrogate || !surrogate->Variable)
      continue;
    if (!SplitNeedsGuard(surrogate))
    {
      // Without the missing-value checks a surrogate that takes every value
      // ends the chain.
      WriteSplit(label, node, surrogate, indent, OPEN_ELSE);
      Source("%send;", t.c_str());
      return;
    }
    WriteSplit(label, node, surrogate, indent, OPEN_ELSE_IF);
  }
  Source("%send; else do;", t.c_str());
  // A record that no split could place either moves on to the child picked by LargerChildOf, and
  // may be split further there, or stops here and takes this node's own value as if it were
  // terminal.
  if (T.Project->MissingToMostProbableGroup)
  {
    GroupClass* child = LargerChildOf(T.Project->TargetIsCategorical, node);
    if (child->IsSplit())
      Source("%s\tgoto %sTree_%s_Node_%d;", t.c_str(), T.Prefix, label.c_str(), child->Number);
    else
      WriteTerminalNode(child, indent + 1);
  }
  else
    WriteTerminalNode(node, indent + 1);
  Source("%send;", t.c_str());
}

// Writes the tree's nodes so that control enters at the root. The blocks after it are reached by
// goto only, because each block ends in a goto or a return on its paths.
void SasTreeWriter::WriteTreeNodes(const std::string& label, TreeClass* tree)
{
  PumpUiMessages();
  if (!tree || !tree->Root)
    return;
  if (!tree->Root->IsSplit() || !tree->Root->PrimarySplit())
  {
    WriteTerminalNode(tree->Root, 1);
    return;
  }
  // The root's code follows the routine's label; every other split node
  // comes under its own label, in node-number order.
  WriteNodeSplits(label, tree->Root, 1);
  // The list holds terminal nodes too. They are skipped because their code was already written
  // inside the parent's test.
  for (GroupClass* node : SortedTreeGroups(tree->Root))
  {
    if (node == tree->Root || !node->IsSplit() || !node->PrimarySplit())
      continue;
    T.WriteSource("\n");
    Source("%sTree_%s_Node_%ld:", T.Prefix, label.c_str(), static_cast<long>(node->Number));
    WriteNodeSplits(label, node, 1);
  }
}

// Writes the heading, label and nodes of one tree and returns how many characters were added.
// WriteTreeRoutines uses that size to decide whether the next tree still fits the current source
// file.
long SasTreeWriter::WriteTreeRoutine(TreeClass* tree, int number, const char* classId)
{
  PumpUiMessages();
  long start = T.CharacterCount;
  int depth, terminals;
  ComputeTreeDepthAndSize(tree, &depth, &terminals);
  T.WriteSource("\n");
  Source("/*----------------------------------------------------------");
  if (classId)
    Source(" *  Evaluate tree %ld for class %s.", static_cast<long>(number), classId);
  else
    Source(" *  Evaluate tree %ld", static_cast<long>(number));
  Source(" *  Tree depth = %d,  Number of terminal nodes = %d", depth, terminals);
  Source(" */");
  // This label must be spelled as in WriteLinks, with the same number and class, or the LINK has
  // no target.
  if (classId)
    Source("%sEvaluateTree_%s_%d:", T.Prefix, classId, number);
  else
    Source("%sEvaluateTree_%d:", T.Prefix, number);
  // Trees of different classes keep their node labels apart by the class.
  std::string label = classId ? std::string(classId) + "_" + std::to_string(number)
                              : std::to_string(number);
  // The root counts as level 1, so a depth above 1 means at least one split. A lone root is
  // written as a terminal, and a tree without a root just returns and adds nothing.
  if (depth > 1)
    WriteTreeNodes(label, tree);
  else if (tree && tree->Root)
    WriteTerminalNode(tree->Root, 1);
  else
    Source("\treturn;");
  return T.CharacterCount - start;
}

// Writes the whole tree inside the scoring routine, with no LINK. No closing return is needed
// after the nodes, since their paths already end in one.
bool SasTreeWriter::WriteSingleTree(TreeClass* tree)
{
  WriteEntryPoint();
  Source("/*");
  Source(" *  Initialize variables.");
  Source(" */");
  WriteInitialPrediction(false);
  Source("\t%s_Node_ = 0;\t\t/* Gets terminal node number */", T.Prefix);
  WriteCategoryIndexes(false);
  if (T.Project->TargetIsCategorical)
  {
    T.WriteSource("\n");
    Source("/*");
    Source(" *  Evaluate the tree.");
    Source(" */");
  }
  // The fixed label "1" gives the nodes the same label form that ensemble trees use.
  WriteTreeNodes("1", tree);
  WriteEndMarker();
  return true;
}

// ---- Ensembles

void SasTreeWriter::WriteLinks(TreeClass* first, const char* classId)
{
  // Numbers the calls from 1 in list order. WriteTreeRoutines numbers the routines the same way
  // from the same list, so both must walk it alike. An empty list writes no LINK.
  int trees = CountTreeList(first);
  for (int k = 1; k <= trees; k++)
  {
    if (classId)
      Source("\tLink %sEvaluateTree_%s_%d;", T.Prefix, classId, k);
    else
      Source("\tLink %sEvaluateTree_%d;", T.Prefix, k);
  }
}

bool SasTreeWriter::WriteTreeRoutines(TreeClass* first, const char* classId, long* lastSize)
{
  int k = 1;
  for (TreeClass* tree = first; tree; tree = tree->NextTree, k++)
  {
    // Checked between routines only, so a tree is not cut across two files. The size of the
    // previous tree stands for the next one; before the first tree FirstRoutineEstimate is used.
    // The caller keeps lastSize, so the estimate can carry over from one class to the next.
    if (!T.SplitSourceFileIfFull(static_cast<int>(*lastSize > 0 ? *lastSize : FirstRoutineEstimate)))
      return false;
    *lastSize = WriteTreeRoutine(tree, k, classId);
  }
  return true;
}

// Each linked tree adds its node mean to _PredictedValue_, and the sum is then divided by the tree
// count. Three trees giving 2, 4 and 6 sum to 12 and predict 4.
bool SasTreeWriter::WriteForestRegression(TreeClass* firstTree)
{
  const char* P = T.Prefix;
  WriteEntryPoint();
  WriteCategoryIndexes(false);
  Source("/*");
  Source(" *  Initialize the predicted value.");
  Source(" */");
  Source("\t%s_PredictedValue_ = 0.0;", P);
  Source("/*");
  Source(" *  Add the predicted values for each tree in the forest.");
  Source(" */");
  WriteLinks(firstTree, nullptr);
  int trees = CountTreeList(firstTree);
  Source("/*");
  Source(" *  Compute the average predicted value for the %d trees.", trees);
  Source(" */");
  // An empty list divides by 1 and not by 0. The ".0" writes the count as a decimal number.
  Source("\t%s_PredictedValue_ = %s_PredictedValue_ / %ld.0;", P, P,
         static_cast<long>(trees > 0 ? trees : 1));
  Source("/*");
  Source(" *  Finished calculation.");
  Source(" */");
  // Ends scoring here; without it control would run on into the first tree's routine below.
  Source("\treturn;");
  WriteEndMarker();
  long last = 0;
  return WriteTreeRoutines(firstTree, nullptr, &last);
}

// Lets the trees vote into _VoteCount_, picks a category, then turns the votes into proportions.
// The array is zeroed before the LINKs because the terminal nodes only add to it.
bool SasTreeWriter::WriteForestClassification(TreeClass* firstTree)
{
  ProjectClass* project = T.Project;
  int n = static_cast<int>(ProbNames.size());
  bool threshold = ThresholdDecides(project);
  std::string target = project->TargetVariable ? CommentText(project->TargetVariable->Name) : "";
  WriteEntryPoint();
  Source("\t_ix_ = 0;");
  if (threshold)
    Source("\t_TotalVote_ = 0;");
  else
  {
    Source("\t_LargestVote_ = 0;");
    Source("\t_TotalVote_ = 0;");
  }
  Source("\tArray _VoteCount_(0:%d);", n);
  Header("/*");
  Header(" *  Define variables that will receive vote proportions for the categories of %s.",
         target.c_str());
  Header(" */");
  for (const std::string& name : ProbNames)
    Header("\t%s = 0.0;", name.c_str());
  WriteCategoryIndexes(false);
  Source("/*");
  Source(" *  Zero the vote counts.");
  Source(" */");
  Source("\tdo _ix_=0 to %d;", n);
  Source("\t\t_VoteCount_(_ix_) = 0.0;");
  Source("\tend;");
  Source("/*");
  Source(" *  Evaluate each tree in the forest and tabulate votes for each category.");
  Source(" */");
  WriteLinks(firstTree, nullptr);
  if (threshold)
  {
    Source("/*");
    Source(" *  Use vote proportion with probability threshold to predict category.");
    Source(" */");
    // ThresholdDecides holds only for two categories, so entries 0 and 1 are the full vote. With
    // votes of 3 and 7 and a threshold of 0.25, the share 0.3 reaches the threshold and category 0
    // wins despite having fewer votes.
    Source("\t_TotalVote_ = _VoteCount_(0) + _VoteCount_(1);");
    Source("\tif (_TotalVote_ le 0.0) then _TotalVote_ = 1.0;");
    Source("\tif (_VoteCount_(0)/_TotalVote_ ge %s) then", CodeNumber(project->FirstCategoryThreshold).c_str());
    Source("\t\t%s", CategoryAssignment(0).c_str());
    Source("\telse");
    Source("\t\t%s", CategoryAssignment(1).c_str());
  }
  else
  {
    Source("/*");
    Source(" *  Determine which category got the most votes.");
    Source(" */");
    Source("\t_LargestVote_ = _VoteCount_(0);");
    Source("\t_TotalVote_ = _VoteCount_(0);");
    // Category 0 is the starting choice and a later one must have strictly more votes, so a tie
    // keeps the lower category number.
    Source("\t%s", CategoryAssignment(0).c_str());
    for (int i = 1; i < n; i++)
    {
      Source("\t_TotalVote_ = _TotalVote_ + _VoteCount_(%d);", i);
      Source("\tif (_VoteCount_(%d) > _LargestVote_) then do;", i);
      Source("\t\t%s", CategoryAssignment(i).c_str());
      Source("\t\t_LargestVote_ = _VoteCount_(%d);", i);
      Source("\tend;");
    }
  }
  Source("/*");
  Source(" *  Compute proportion of votes for each category.");
  Source(" */");
  // With no votes at all, dividing by 1 makes each proportion 0 and avoids a division by zero. The
  // threshold branch has already done this, but the other branch has not.
  Source("\tif (_TotalVote_ le 0.0) then _TotalVote_ = 1.0;");
  for (int i = 0; i < n; i++)
    Source("\t%s = _VoteCount_(%d) / _TotalVote_;", ProbNames[i].c_str(), i);
  Source("/*");
  Source(" *  Finished calculation.");
  Source(" */");
  Source("\treturn;");
  WriteEndMarker();
  long last = 0;
  return WriteTreeRoutines(firstTree, nullptr, &last);
}

bool SasTreeWriter::WriteTreeBoostRegression(const TreeSeriesInput& series)
{
  const char* P = T.Prefix;
  WriteEntryPoint();
  WriteCategoryIndexes(false);
  Source("/*");
  Source(" *  Set the initial predicted value at the beginning of the TreeBoost series.");
  Source(" */");
  // Must be written before the LINKs: the trees only add to or subtract from this value. A start
  // of 10 with trees giving 1.5 and -0.5 ends at 11.
  Source("\t%s_PredictedValue_ = %s;", P,
         FormatCodeNumber(series.InitialValue, 15, 20).c_str());
  Source("/*");
  Source(" *  Evaluate each tree in the TreeBoost series.");
  Source(" */");
  WriteLinks(series.FirstTree, nullptr);
  Source("/*");
  Source(" *  Finished calculation.  The final value is in _PredictedValue_.");
  Source(" */");
  Source("\treturn;");
  WriteEndMarker();
  long last = 0;
  return WriteTreeRoutines(series.FirstTree, nullptr, &last);
}

// Sums the single series into _AccumulatedValue_, has that turned into two probabilities, and then
// chooses by threshold or by cost.
bool SasTreeWriter::WriteTreeBoostBinary(const TreeSeriesInput& series)
{
  ProjectClass* project = T.Project;
  const char* p0 = ProbNames.size() > 0 ? ProbNames[0].c_str() : "";
  const char* p1 = ProbNames.size() > 1 ? ProbNames[1].c_str() : "";
  WriteEntryPoint();
  for (size_t c = 0; c < ProbNames.size(); c++)
    Header("\t%s = 0.0;\t\t/* Gets probability that category = %s */", ProbNames[c].c_str(),
           CategoryIds[c].c_str());
  Source("/*");
  Source(" *  Initialize variables.");
  Source(" */");
  WriteInitialPrediction(false);
  WriteCategoryIndexes(false);
  Source("/*");
  Source(" *  Set the initial predicted value at the beginning of the TreeBoost series.");
  Source(" */");
  Source("\t_AccumulatedValue_ = %s;",
         FormatCodeNumber(series.InitialValue, 15, 20).c_str());
  Source("/*");
  Source(" *  Evaluate each tree in the TreeBoost series.");
  Source(" */");
  WriteLinks(series.FirstTree, nullptr);
  WriteTwoCategoryBoostProbabilitiesSas(T, p0, p1);
  Source("/*");
  Source(" *  Use probability to select the most likely target category.");
  Source(" */");
  if (ThresholdDecides(project))
  {
    Source("\tif (%s ge %s) then", p0, CodeNumber(project->FirstCategoryThreshold).c_str());
    Source("\t\t%s", CategoryAssignment(0).c_str());
    Source("\telse");
    Source("\t\t%s", CategoryAssignment(1).c_str());
  }
  else
  {
    double c10 = CategoryCost(project, 1, 0);
    double c01 = CategoryCost(project, 0, 1);
    // Predicting 1 is better when cost(1,0)*p1 exceeds cost(0,1)*p0; equal costs cancel out. With
    // costs 5 and 1 and probabilities p1 = 0.2 and p0 = 0.8, 1.0 beats 0.8 and category 1 is
    // chosen. A tie goes to category 0.
    if (c10 == c01)
      Source("\tif (%s > %s) then", p1, p0);
    else
      Source("\tif (%s*%s > %s*%s) then", CodeNumber(c10).c_str(), p1, CodeNumber(c01).c_str(), p0);
    Source("\t\t%s", CategoryAssignment(1).c_str());
    Source("\telse");
    Source("\t\t%s", CategoryAssignment(0).c_str());
  }
  Source("/*");
  Source(" *  Finished calculation.  The predicted category is in _PredictedValue_.");
  Source(" */");
  Source("\treturn;");
  WriteEndMarker();
  long last = 0;
  return WriteTreeRoutines(series.FirstTree, nullptr, &last);
}

// Writes the expected cost of predicting this category, the sum over i of cost(i, category) times
// probability i, and keeps the category if it is the cheapest so far. Calls must run from 0
// upwards, since category 0 sets _BestCatCost_ without comparing. With unit costs and
// probabilities 0.2, 0.5 and 0.3 the sums are 0.8, 0.5 and 0.7, so category 1 wins.
void SasTreeWriter::WriteBestCategoryByCost(int category, int count)
{
  ProjectClass* project = T.Project;
  if (category > 0)
    T.WriteSource("\n");
  bool first = true;
  for (int i = 0; i < count; i++)
  {
    double cost = CategoryCost(project, i, category);
    if (cost == 0.0)
      continue;
    if (cost == 1.0)
      Source(first ? "\t_Sum_ = %s;" : "\t_Sum_ = _Sum_ + %s;", ProbNames[i].c_str());
    else
      Source(first ? "\t_Sum_ = %s * %s;" : "\t_Sum_ = _Sum_ + %s * %s;", CodeNumber(cost).c_str(),
             ProbNames[i].c_str());
    first = false;
  }
  // A category that costs nothing whatever is true has no term.
  if (first)
    Source("\t_Sum_ = 0.0;");
  if (category == 0)
  {
    Source("\t%s", CategoryAssignment(0).c_str());
    Source("\t_BestCatCost_ = _Sum_;");
    return;
  }
  Source("\tif (_Sum_ < _BestCatCost_) then do;");
  Source("\t\t%s", CategoryAssignment(category).c_str());
  // Nothing reads the best cost after the last category, so that update is left out.
  if (category != count - 1)
    Source("\t\t_BestCatCost_ = _Sum_;");
  Source("\tend;");
}

// Links one ComputeProb_ routine per category, normalises the scores and picks the cheapest
// category. Calls nest two deep here: the scoring routine links a category, which links its trees.
bool SasTreeWriter::WriteTreeBoostMulticlass(const std::vector<TreeSeriesInput>& series)
{
  ProjectClass* project = T.Project;
  const char* P = T.Prefix;
  int n = static_cast<int>(series.size());
  // Series and category names are paired by index, so only the range that both cover is written.
  if (n > static_cast<int>(ProbNames.size()))
    n = static_cast<int>(ProbNames.size());
  std::string target = project->TargetVariable ? CommentText(project->TargetVariable->Name) : "";
  WriteEntryPoint();
  Header("/*");
  Header(" *  Define variables that will receive probability values for the categories of %s.",
         target.c_str());
  Header(" */");
  for (int c = 0; c < n; c++)
    Header("\t%s = 0.0;", ProbNames[c].c_str());
  WriteCategoryIndexes(false);
  Source("/*");
  Source(" *  Initialize variables.");
  Source(" */");
  WriteInitialPrediction(false);
  Source("\t_Sum_ = 0.0;");
  Source("\t_BestCatCost_ = 0.0;");
  for (int c = 0; c < n; c++)
    Source("\t%s = 0.0;", ProbNames[c].c_str());
  Source("/*");
  Source(" *  Compute relative probability for each category.");
  Source(" */");
  for (int c = 0; c < n; c++)
    Source("\tLink %sComputeProb_%s;", P, CategoryIds[c].c_str());
  Source("/*");
  Source(" *  Compute actual probability for each category.");
  Source(" */");
  Source("\t/* Get sum of exp of the relative probabilities */");
  // Until here the probability variables hold raw scores. The sum must be complete before the next
  // loop overwrites them; scores whose exponentials are 1, 2 and 1 give 0.25, 0.5 and 0.25. _Sum_
  // is then free to be reused for the costs.
  Source("\t_Sum_ = 0.0;");
  for (int c = 0; c < n; c++)
    Source("\t_Sum_ = _Sum_ + exp(%s);", ProbNames[c].c_str());
  Source("\t/* Compute actual probability for each category */");
  for (int c = 0; c < n; c++)
    Source("\t%s = exp(%s) / _Sum_;", ProbNames[c].c_str(), ProbNames[c].c_str());
  Source("/*");
  Source(" *  Use probabilities to decide which is the most likely target category.");
  Source(" *  (The best category is the one that minimizes the misclassification cost.)");
  Source(" */");
  for (int j = 0; j < n; j++)
    WriteBestCategoryByCost(j, n);
  Source("/*");
  Source(" *  Finished calculation.");
  Source(" */");
  Source("\treturn;");
  WriteEndMarker();
  long last = 0;
  for (int c = 0; c < n; c++)
  {
    const char* id = CategoryIds[c].c_str();
    T.WriteSource("\n");
    Source("/*----------------------------------------------------------------");
    Source(" *  Compute relative probability for %s = '%s'.", target.c_str(),
           CommentText(CategoryTexts[c].c_str()).c_str());
    Source(" */");
    Source("%sComputeProb_%s:", P, id);
    // The categories share _AccumulatedValue_, so each routine sets it anew and copies it into its
    // own variable before returning.
    Source("\t_AccumulatedValue_ = %s;",
           FormatCodeNumber(series[c].InitialValue, 15, 20).c_str());
    Source("/*");
    Source(" *  Evaluate each tree in the TreeBoost series.");
    Source(" */");
    WriteLinks(series[c].FirstTree, id);
    Source("/*");
    Source(" *  Finished calculation.  Return relative probability for this class.");
    Source(" */");
    Source("\t%s = _AccumulatedValue_;", ProbNames[c].c_str());
    Source("\treturn;");
    WriteEndMarker();
    if (!WriteTreeRoutines(series[c].FirstTree, id, &last))
      return false;
  }
  return true;
}
