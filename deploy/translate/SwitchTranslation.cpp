/*
 * Writes a single decision tree out as C scoring code: a source file, a header and, with
 * MultipleFiles, an internal header. TranslateModelPhp settles the paths, opens the files, starts
 * the headers, and has SwitchWriter emit the scoring function before it closes the include guards.
 * All text goes through one SourceTranslator, whose streams, prefix and options the functions here
 * share, so the order of calls is the order of the generated text. The generated function first
 * turns category texts into index numbers, then runs a loop around a switch in which CurrentNode
 * names the tree node to visit next.
 */
#include "deploy/translate/SwitchTranslation.h"

#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "deploy/translate/SourceText.h"
#include "deploy/translate/SourceTranslator.h"
#include "deploy/translate/TreeTranslation.h"
#include "foundation/HeapSort.h"
#include "foundation/MessagePump.h"
#include "foundation/NumberFormat.h"
#include "foundation/PathFunctions.h"
#include "foundation/TextFunctions.h"
#include "models/trees/GroupClass.h"
#include "models/trees/SplitRecord.h"
#include "models/trees/TreeClass.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{

// The switch-form writer of one translation (single tree).
class SwitchWriter
{
public:
  // Keeps a reference and no copy, so the translator must outlive the writer.
  explicit SwitchWriter(SourceTranslator& t) : T(t) {}

  // One line into the source (the text is a printf format of one line).
  void Line(const char* text) { T.WriteSource("%s\n", text); }

  // Emits one if/else chain per categorical predictor that sets its index variable from its text.
  // It has to come before the state machine in the generated function, because the splits there
  // test the index and not the text.
  void WriteCategoryIndexes()
  {
    bool first = true;
    char name[VariableNameLength + 80];
    char indexName[VariableNameLength + 80];
    char text[CategoryTextLength + 1];
    // Leaves room for four output characters per input character, plus the terminator.
    char escaped[CategoryTextLength * 4 + 1];
    for (VarClass* v = T.Project->Variables; v; v = v->Next)
    {
      if (!v->IsPredictor() || !v->IsCategorical || v == T.Project->TargetVariable)
        continue;
      // The heading comment is written once, ahead of the first categorical predictor; later ones
      // are set apart by a blank line. A model with no such predictor gets neither.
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
      // The index is the category's position in the variable's list, the same number WriteSplit
      // tests. With categories "Red" and "7", the chain compares with "Red" to set 0, then with
      // "7" to set 1.
      for (int j = 0; j < v->CategoryCount; j++)
      {
        v->GetCategoryText(j, text, sizeof(text), false, false);
        EscapeStringLiteral(text, escaped, sizeof(escaped));
        T.WriteSource(j == 0 ? "\tif (" : "\t} else if (");
        // Only texts that contain a letter need the comparison that ignores case; for digits and
        // punctuation a plain strcmp gives the same answer.
        if (TextHasLetter(text))
          T.WriteSource("%sCompareNoCase(%s,\"%s\") == 0) {\n", T.Prefix, name, escaped);
        else
          T.WriteSource("strcmp(%s,\"%s\") == 0) {\n", name, escaped);
        T.WriteSource("\t\t%s = %d;\n", indexName, j);
      }
      // With no categories, no if was opened, so there is no chain to close.
      if (v->CategoryCount > 0)
      {
        T.WriteSource("\t} else {\n");
        // A text that matches no category is treated as missing. Missing_Index is itself defined
        // as -1, so both forms store the same value, but only with CheckMissing do the splits test
        // for it.
        if (T.CheckMissing)
          T.WriteSource("\t\t%s = %sMissing_Index;\n", indexName, T.Prefix);
        else
          T.WriteSource("\t\t%s = -1;\n", indexName);
        T.WriteSource("\t}\n");
      }
    }
  }

  // Emits the node's prediction and ends the generated loop. A categorical target copies the text
  // of the assigned category, while a numeric one stores the node's mean. WriteNodeSplits also
  // calls this for a split node, when scoring has to stop there because the split values are
  // missing.
  void WriteTerminalNode(GroupClass* node, int indent)
  {
    std::string t = Tabs(indent);
    ProjectClass* project = T.Project;
    char number[NUMBER_TEXT_SIZE];
    if (project->TargetIsCategorical)
    {
      // Starts empty, so without a target variable the generated code copies an empty string.
      char text[CategoryTextLength + 1] = "";
      char escaped[CategoryTextLength * 4 + 1];
      if (project->TargetVariable)
        project->TargetVariable->GetCategoryText(node->AssignedCategory, text, sizeof(text), false,
                                                 false);
      T.WriteSource("%sstrcpy(%sPredictedValue,\"%s\");\n", t.c_str(), T.Prefix,
                    EscapeStringLiteral(text, escaped, sizeof(escaped)));
    }
    else
      T.WriteSource("%s%sPredictedValue = %s;\n", t.c_str(), T.Prefix,
                    (FormatNumber(node->TargetMean, number, 15, 20, false), number));
    T.WriteSource("%sFinishedTree = 1;\n", t.c_str());
  }

  // Emits the test of one split, which picks the next CurrentNode. With CheckMissing the test sits
  // inside a block entered only when the variable has a value. That block is left open on purpose:
  // the next surrogate's "} else if" or the final else in WriteNodeSplits closes it.
  void WriteSplit(GroupClass* node, SplitRecord* split, int indent, bool isElse)
  {
    std::string t = Tabs(indent);
    bool categorical = split->Variable->IsCategorical;
    char name[VariableNameLength + 80];
    T.GetGlobalName(split->Variable, categorical, name, sizeof(name));
    if (T.CheckMissing)
    {
      T.WriteSource(isElse ? "%s} else if (%s != " : "%sif (%s != ", t.c_str(), name);
      T.WriteSource(categorical ? "%sMissing_Index) {\n" : "%sMissing_Continuous) {\n", T.Prefix);
    }
    // Reversed swaps the children and leaves the condition alone. For a cut of 5 with Left 2 and
    // Right 3, the value 4 goes to node 2 normally and to node 3 when reversed.
    GroupClass* first = split->Reversed ? node->Right : node->Left;
    GroupClass* second = split->Reversed ? node->Left : node->Right;
    if (!categorical)
    {
      // The comparison is strict, so a value equal to the cut goes to the second node.
      T.WriteSource("%s\tif (%s < %.15lg) CurrentNode = %d;\n", t.c_str(), name, split->CutValue,
                    first->Number);
      T.WriteSource("%s\telse CurrentNode = %d;\n", t.c_str(), second->Number);
      return;
    }
    T.WriteSource("\t%sif (", t.c_str());
    bool any = false;
    // Joins the categories of the left set with "||". The set {0, 2} gives "X == 0 || X == 2"; any
    // other index, including the -1 of an unknown text, takes the else branch.
    for (int c = split->LeftCategories.NextSetBit(-1); c >= 0;
         c = split->LeftCategories.NextSetBit(c))
    {
      T.WriteSource(any ? " || %s == %d" : "%s == %d", name, c);
      any = true;
    }
    // An empty set would leave "if ()", which is not valid C. The constant 0 keeps the statement
    // valid and sends each record to the second node.
    if (!any)
      T.WriteSource("0");
    T.WriteSource(") CurrentNode = %d;\n", first->Number);
    T.WriteSource("\t%selse CurrentNode = %d;\n", t.c_str(), second->Number);
  }

  // Emits the whole decision of a split node. Without CheckMissing that is the primary split
  // alone. With it, the primary split and the surrogates form one chain in their stored order, and
  // the first variable that has a value decides.
  void WriteNodeSplits(GroupClass* node, int indent)
  {
    WriteSplit(node, node->PrimarySplit(), indent, false);
    if (!T.CheckMissing)
      return;
    // Empty slots and surrogates without a variable are skipped; the chain stays well formed
    // because the primary split has already opened it.
    for (int i = 0; i < node->SurrogateCount; i++)
      if (node->Surrogates[i] && node->Surrogates[i]->Variable)
        WriteSplit(node, node->Surrogates[i], indent, true);
    std::string t = Tabs(indent);
    T.WriteSource("%s} else {\n", t.c_str());
    // Reached in the generated code when the primary variable and all the usable surrogates are
    // missing. The record either moves on to the larger child or stops here with this node's own
    // prediction.
    if (T.Project->MissingToMostProbableGroup)
      T.WriteSource("%s\tCurrentNode = %d;\n", t.c_str(), LargerChildOf(T.Project, node)->Number);
    else
      WriteTerminalNode(node, indent + 1);
    T.WriteSource("%s}\n", t.c_str());
  }

  // Turns the tree into a flat loop: each node becomes a case that either sets CurrentNode to a
  // child or sets FinishedTree. The generated switch has no default, so every number put in
  // CurrentNode needs its own case, or the loop would not end.
  void WriteStateMachine(TreeClass* tree)
  {
    PumpUiMessages();
    T.WriteSource("\tCurrentNode = %d;\n", tree->Root->Number);
    Line("\tFinishedTree = 0;");
    Line("\twhile (!FinishedTree) switch(CurrentNode) {");
    std::vector<GroupClass*> nodes = SortedTreeGroups(tree->Root);
    for (GroupClass* node : nodes)
    {
      T.WriteSource("\n%scase %ld:\n", "\t\t", static_cast<long>(node->Number));
      // A node marked as split but lacking a primary split is written as a terminal node, since
      // WriteNodeSplits uses that split unchecked. The indent is 3 or 2 because WriteSplit adds
      // one tab for its tests, which without the missing-value block would otherwise sit one level
      // too deep.
      if (!node->IsSplit() || !node->PrimarySplit())
        WriteTerminalNode(node, 3);
      else
        WriteNodeSplits(node, T.CheckMissing ? 3 : 2);
      // This break leaves only the switch; the while condition then decides whether another node
      // is visited.
      T.WriteSource("%s\tbreak;\n", "\t\t");
    }
    Line("\t}");
  }

  // Emits everything specific to the tree, from the result variable to the end of the scoring
  // function. Its header lines land after the predictor declarations, as WriteSwitchHeader has
  // already run, and before the closing #endif lines.
  bool WriteSingleTree(TreeClass* tree)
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
    // The source holds the definition and the headers repeat it as a declaration with
    // StoragePrefix. Pass 0 writes the scoring header, pass 1 the internal one.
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
    // With a categorical target the function returns nothing and the caller reads the
    // PredictedValue buffer; with a numeric one the value is both stored and returned. The
    // prototype below must follow the same choice.
    T.WriteSource(categorical ? "void %sScoreRecord(void)\n" : "double %sScoreRecord(void)\n",
                  T.Prefix);
    Line("{");
    Line("\tlong CurrentNode, FinishedTree;");
    if (categorical)
      Line("");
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

  SourceTranslator& T;   // the frame and its streams
};

} // namespace

// Writes the opening comment and the includes of one source file, and in file 1 also the global
// definitions. It is installed as FileHeaderWriter and not called directly here. The text buffer
// is reused for path and title, so each must be written before the next is escaped.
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
  if (project->ModelType == 1)
  {
    t.WriteSource(" *  Model type: Single-tree\n");
    int depth, terminals;
    ComputeTreeDepthAndSize(project->SingleTree, &depth, &terminals);
    if (depth > 0)
      t.WriteSource(" *  Depth of tree: %d\n", depth);
    if (terminals > 0)
      t.WriteSource(" *  Number of terminal nodes: %d\n", terminals);
  }
  char target[VariableNameLength * 2 + 8] = "";
  if (project->TargetVariable)
    EscapeCommentText(project->TargetVariable->Name, target, sizeof(target));
  t.WriteSource(" *  Target variable: %s\n", target);
  if (project->TargetIsCategorical)
    t.WriteSource(" *  Type of analysis: Classification with %d target classes\n",
                  project->TargetCategoryCount);
  else
    t.WriteSource(" *  Type of analysis: Regression\n");
  t.WriteSource(" */\n\n");
  t.WriteSource("#include <string.h>\n");
  t.WriteSource("#include <math.h>\n");
  if (t.MultipleFiles)
    t.WriteSource("#include \"%s\"\n", t.InternalHeaderPath);
  t.WriteSource("\n");
  // Globals are defined in file 1 only; a second definition in another file would clash when the
  // generated program is linked.
  if (fileNumber != 1)
    return;
  if (t.CheckMissing)
  {
    t.WriteSource("/*\n");
    t.WriteSource(" *  Values used to represent missing values.\n");
    t.WriteSource(" */\n");
    t.WriteSource("double %sMissing_Continuous = %.15lg;\t/* Continuous variables */\n", t.Prefix,
                  project->MissingValueCode);
    t.WriteSource("char *%sMissing_Category = \"?\";\t\t/* Categorical variables */\n", t.Prefix);
    t.WriteSource("long %sMissing_Index = -1;\t\t/* Category index */\n", t.Prefix);
  }
  t.WriteSource("/*\n");
  t.WriteSource(" *  Global definitions of predictor variables.\n");
  t.WriteSource(" */\n");
  char name[VariableNameLength + 80];
  bool any = false;
  for (VarClass* v = project->Variables; v; v = v->Next)
    if (t.IsDeclaredVariable(v, false) && !v->IsCategorical)
    {
      if (!any)
        t.WriteSource("/* Continuous variables */\n");
      any = true;
      t.GetGlobalName(v, false, name, sizeof(name));
      // Until the caller sets it, a predictor holds the missing value code. The format is the same
      // as for Missing_Continuous, so both literals match exactly and the generated != test sees
      // an unset predictor as missing.
      t.WriteSource("double %s = %.15lg;\n", name, project->MissingValueCode);
    }
  // Reset so that, after the next loop, it tells whether a categorical variable was written; that
  // decides whether index variables follow.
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
    // Uses the same filter as WriteCategoryIndexes, which assigns these variables.
    for (VarClass* v = project->Variables; v; v = v->Next)
      if (v->IsPredictor() && v->IsCategorical && v != project->TargetVariable)
      {
        t.GetGlobalName(v, true, name, sizeof(name));
        t.WriteSource("long %s = -1;\n", name);
      }
  }
}

// The start of the scoring header (or, internal, of the internal header).
static void WriteSwitchHeader(SourceTranslator& t, bool internal)
{
  auto stream = internal ? &SourceTranslator::WriteInternalHeader : &SourceTranslator::WriteHeader;
  ProjectClass* project = t.Project;
  char guard[320];
  char date[64];
  char text[700];
  // The guard comes from the file's own path, so the two headers are named separately. The #ifndef
  // opened here stays open until the end of TranslateModelPhp, letting WriteSingleTree add its
  // declarations inside it.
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
  if (!internal)
  {
    (t.*stream)("/*\n");
    (t.*stream)(" *  Type of model.\n");
    (t.*stream)(" */\n");
    (t.*stream)("#define MODELTYPE_SINGLETREE\n");
  }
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

// Runs the whole translation and returns what CloseFiles reports. The text written is C, under a
// .php source name with .h headers beside it. The last parameter is not used.
bool TranslateModelPhp(ProjectClass* project, const char* outputPath, char* message, int)
{
  SourceTranslator t(project, 1);
  // Taken once, so the source and the headers all show the same creation date.
  t.CreationTime = GetLocalDateTime();
  CopyStringBounded(t.SourcePath, outputPath ? outputPath : "", sizeof(t.SourcePath));
  NormalizeStoredPath(t.SourcePath);
  bool named = true;
  // A path without a file name gets "Source.php": 10 characters plus the terminator, hence the 11.
  // strcat returns its first argument, so the comparison with nullptr is always true and only
  // places the append inside the condition. A name with another extension has it replaced, so
  // "out/model.c" becomes "out/model.php"; the case of an existing .php does not matter.
  if (!FindFileName(t.SourcePath)[0])
    named = strlen(t.SourcePath) + 11 < sizeof(t.SourcePath) &&
            strcat(t.SourcePath, "Source.php") != nullptr;
  else if (strcasecmp(FindExtension(t.SourcePath), ".php") != 0)
    named = ReplaceExtension(t.SourcePath, sizeof(t.SourcePath), ".php");
  CopyStringBounded(t.HeaderPath, t.SourcePath, sizeof(t.HeaderPath));
  // Once named is false, the later replacements are skipped and it stays false, so a single check
  // after all the paths is enough.
  named = named && ReplaceExtension(t.HeaderPath, sizeof(t.HeaderPath), ".h");
  if (t.MultipleFiles)
  {
    CopyStringBounded(t.InternalHeaderPath, t.HeaderPath, sizeof(t.InternalHeaderPath));
    named = named && ReplaceExtension(t.InternalHeaderPath, sizeof(t.InternalHeaderPath), "_Internal.h");
  }
  // Checked before any file is opened, so a path that does not fit leaves no output behind.
  if (!named)
  {
    snprintf(message, TranslationMessageSize, "Output path too long: %s", outputPath);
    return false;
  }
  t.SourceSuffix = "php";
  // Set before the files are opened, since nothing further down passes this function to the
  // translator.
  t.FileHeaderWriter = WriteSwitchSourceFileHeader;
  if (!t.OpenFilesSourceFirst(t.MultipleFiles, message))
    return false;
  WriteSwitchHeader(t, false);
  if (t.MultipleFiles)
    WriteSwitchHeader(t, true);
  // Stays false unless a type 1 model with a rooted tree is written. The headers are still
  // completed in that case, and CloseFiles receives the false result.
  bool result = false;
  if (project->ModelType == 1 && project->SingleTree && project->SingleTree->Root)
  {
    SwitchWriter writer(t);
    result = writer.WriteSingleTree(project->SingleTree);
  }
  // Closes the guard in each header that WriteSwitchHeader started, whatever the result. It must
  // come after WriteSingleTree, whose declarations belong inside the guard.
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
