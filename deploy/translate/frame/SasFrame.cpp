/*
 * Writes a project's model as SAS scoring code: a source file whose routine is reached with a LINK
 * statement, and a header with the data dictionary and the initial values. TranslateModelSas
 * checks the project and looks up the writer for its model type; TranslateModelSasWith sets up a
 * SourceTranslator, opens the files, runs that writer and closes them. The translator carries the
 * state shared by all the functions: the prefix, the creation time and both output streams.
 * WriteSasEntryPoint also fills the header, so the header's end marker can only be added once the
 * model writer has returned. The remaining functions produce pieces of SAS text such as quoted
 * strings, category look-ups and assignments of the prediction.
 */
#include "deploy/translate/frame/SasFrame.h"

#include <cstring>
#include <vector>

#include "deploy/translate/frame/SourceText.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "foundation/PathFunctions.h"
#include "foundation/TextFunctions.h"
#include "project/AnalysisRun.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{

// The target's name for the comments.
std::string TargetName(const ProjectClass* project)
{
  return project->TargetVariable ? SasCommentText(project->TargetVariable->Name) : "";
}

// The "On return" lines of the entry point and the header file.
void WriteReturnLines(SourceTranslator& t, void (SourceTranslator::*stream)(const char*, ...))
{
  // The member pointer selects WriteSource or WriteHeader, so the entry point and the header
  // describe the returned variables in the same words.
  ProjectClass* project = t.Project;
  const char* P = t.Prefix;
  (t.*stream)(" *  On return, the predicted value for '%s' will be in '%s_PredictedValue_'.\n",
              TargetName(project).c_str(), P);
  (t.*stream)(SasTargetIsText(project) ? " *  The predicted value is returned as a character string.\n"
                                       : " *  The predicted value is returned as a numeric value.\n");
  if (project->ModelType == MODEL_SINGLE_TREE)
    (t.*stream)(" *  The terminal nodel number is returned in '%s_Node_'.\n", P);
}

// Version, creation date, project file and title lines of both comment
// blocks.
void WriteIdentityLines(SourceTranslator& t, void (SourceTranslator::*stream)(const char*, ...),
                        int fileNumber)
{
  ProjectClass* project = t.Project;
  char date[64];
  // The time was taken once, before the files were opened, so the source and header files of one
  // translation show the same date.
  FormatDateTime(date, "%Z", t.CreationTime);
  (t.*stream)(" *  %s\n", ProgramVersionText);
  if (fileNumber > 0 && t.MultipleFiles)
    (t.*stream)(" *  Source file # %d.\n", fileNumber);
  (t.*stream)(" *  Creation date: %s\n", date);
  (t.*stream)(" *  Project file: %s\n", SasCommentText(project->ProjectFileName).c_str());
  if (project->ProjectTitle[0])
    (t.*stream)(" *  Project title: %s\n", SasCommentText(project->ProjectTitle).c_str());
}

} // namespace

std::string UpperCaseAscii(const char* text)
{
  // Only the letters a to z are changed, independent of the locale; bytes above 127 pass through
  // as they are.
  std::string out = text;
  for (char& c : out)
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string SasQuoted(const char* text)
{
  // The caller adds the enclosing quotes. An apostrophe is doubled, so O'Brien becomes O''Brien,
  // and control characters turn into blanks so that a line break cannot split the literal. The
  // cast to unsigned keeps bytes above 127 from comparing as negative and being blanked.
  std::string out;
  for (const char* c = text; *c; c++)
  {
    if (*c == '\'')
      out += "''";
    else if (static_cast<unsigned char>(*c) < 32)
      out += ' ';
    else
      out += *c;
  }
  return out;
}

std::string SasCommentText(const char* text)
{
  // The buffer allows two characters for each one of the text. The returned std::string is built
  // from it before the vector is destroyed.
  std::vector<char> out(strlen(text) * 2 + 8);
  return EscapeCommentText(text, out.data(), static_cast<int>(out.size()));
}

bool SasTargetIsText(const ProjectClass* project)
{
  const VarClass* target = project->TargetVariable;
  return target && SourceTranslator::IsTextVariable(target);
}

ModelBodyWriter FindSasWriter(int modelType)
{
  // The function tree is turned down before the registration is looked at. The null result goes on
  // to HasTranslatorFor, which decides whether the translation continues.
  if (modelType == MODEL_FUNCTION_TREE)
    return nullptr;
  return GetModelRegistration(modelType).TranslateSas;
}

bool SetSasOutputPaths(SourceTranslator& t, const char* outputPath)
{
  CopyStringBounded(t.SourcePath, outputPath ? outputPath : "", sizeof(t.SourcePath));
  NormalizeStoredPath(t.SourcePath);
  bool named = SetOutputExtension(t.SourcePath, sizeof(t.SourcePath), ".sas");
  // The header path is derived from the finished source path, so it must be copied after the
  // extension is set: score.sas gives score_Header.sas.
  CopyStringBounded(t.HeaderPath, t.SourcePath, sizeof(t.HeaderPath));
  return named && ReplaceExtension(t.HeaderPath, sizeof(t.HeaderPath), "_Header.sas");
}

bool TranslateModelSas(ProjectClass* project, const char* outputPath, char* message,
                       int passThrough)
{
  if (!HasModelToTranslate(project, message))
    return false;
  return TranslateModelSasWith(project, outputPath, message, passThrough,
                               FindSasWriter(project->ModelType));
}

bool TranslateModelSasWith(ProjectClass* project, const char* outputPath, char* message,
                           int passThrough, ModelBodyWriter body)
{
  if (!HasTranslatorFor(body, "SAS", message))
    return false;
  // Language 3 is SAS, the same number that MakeVariableIdentifiers uses.
  SourceTranslator t(project, 3);
  t.CreationTime = GetLocalDateTime();
  t.StoragePrefix = "";
  if (!SetSasOutputPaths(t, outputPath))
  {
    snprintf(message, TranslationMessageSize, "Output path too long: %s", outputPath);
    return false;
  }
  t.SourceSuffix = "sas";
  // The callback is installed before the files are opened, so it is in place as soon as there is a
  // source file to head.
  t.FileHeaderWriter = WriteSasSourceFileHeader;
  if (!t.OpenFilesSourceFirst(false, message))
    return false;

  bool result = body(t, message, passThrough);
  // A numbered source file that could not be opened part way ends the
  // translation; only the files created are in the generated list.
  if (!t.SourceFile)
  {
    t.SayCreateFailure(message, t.CurrentSourcePath);
    result = false;
  }

  // The end marker is written even when the model writer failed. CloseFiles receives the result so
  // far and has the last word on success.
  t.WriteHeader("/*\n");
  t.WriteHeader(" *  ---  End of scoring header  ---\n");
  t.WriteHeader(" */\n");
  return t.CloseFiles(result, message);
}

void WriteSasSourceFileHeader(SourceTranslator& t, int fileNumber)
{
  // Names, paths and titles pass through SasCommentText because they stand inside a SAS comment.
  // The user's extra line is passed as an argument to "%s", so the percent sign of a macro call is
  // not read as a format directive.
  ProjectClass* project = t.Project;
  t.WriteSource("/*---------------------------------------------------------------\n");
  t.WriteSource(" *  Scoring SAS source file generated by KAVEX\n");
  WriteIdentityLines(t, &SourceTranslator::WriteSource, fileNumber);
  const char* modelName = GetModelTypeTexts(project->ModelType, project->TargetIsCategorical).Sas;
  if (modelName)
    t.WriteSource(" *  Model type: %s\n", modelName);
  // The model's size lines are those of the C file comment.
  if (t.Writers.WriteComment)
    t.Writers.WriteComment(t);
  t.WriteAnalysisLines();
  t.WriteSource(" */\n");
  t.WriteSource("\n");
  // The extra line is the user's own SAS text (an option or %include).
  if (project->TranslationExtraLine[0])
    t.WriteSource("%s\n", project->TranslationExtraLine);
}

void WriteSasEntryPoint(SourceTranslator& t)
{
  const char* P = t.Prefix;
  t.WriteSource("/*------------------------------------------------------------------------\n");
  t.WriteSource(" *  Entry point for evaluating the model.\n");
  t.WriteSource(" *  To call, use the statement: LINK %sScoreRecord;\n", P);
  WriteReturnLines(t, &SourceTranslator::WriteSource);
  t.WriteSource(" */\n");
  // This label is the target of the LINK statement shown in both comments, so all three must use
  // the same prefix and name.
  t.WriteSource("%sScoreRecord:\n", P);
  WriteSasHeaderBody(t);
}

void WriteSasHeaderBody(SourceTranslator& t)
{
  ProjectClass* project = t.Project;
  const char* P = t.Prefix;
  t.WriteHeader("/*---------------------------------------------------------------\n");
  t.WriteHeader(" *  Scoring header file generated by KAVEX\n");
  t.WriteHeader(" *  This header file should be included in applications calling the generated code.\n");
  WriteIdentityLines(t, &SourceTranslator::WriteHeader, 0);
  t.WriteHeader(" *\n");
  t.WriteHeader(" *  To score a record use the statement: LINK %sScoreRecord;\n", P);
  t.WriteHeader(" *\n");
  WriteReturnLines(t, &SourceTranslator::WriteHeader);

  // The count is printed above the names, which takes a pass of its own. Both passes use the same
  // IsDeclaredVariable test, so the number matches the list.
  int count = 0;
  for (VarClass* v = project->Variables; v; v = v->Next)
    if (t.IsDeclaredVariable(v, false))
      count++;
  t.WriteHeader(" *\n");
  t.WriteHeader(" *  Data dictionary.  Number of input variables = %d\n", count);
  t.WriteHeader(" *\n");
  char name[VariableNameLength + 80];
  for (VarClass* v = project->Variables; v; v = v->Next)
  {
    if (!t.IsDeclaredVariable(v, false))
      continue;
    t.GetGlobalName(v, false, name, sizeof(name));
    const char* type = !v->IsCategorical                     ? "continuous, numeric"
                       : SourceTranslator::IsTextVariable(v) ? "categorical, character"
                                                             : "categorical, numeric";
    t.WriteHeader(" *    Name = %s, Type = %s\n", name, type);
  }
  t.WriteHeader(" */\n");
  t.WriteHeader("\n");
  t.WriteHeader("/*\n");
  t.WriteHeader(" *  Declare variables.\n");
  t.WriteHeader(" */\n");
  const char* comment =
      GetModelTypeTexts(project->ModelType, project->TargetIsCategorical).SasComment;
  if (comment)
    t.WriteHeader("\t_ModelType_ = %d;\t/* %s */\n", project->ModelType, comment);
  if (project->TargetIsCategorical && SasTargetIsText(project))
  {
    // The length comes from the plain category texts, since doubled apostrophes are not part of
    // the stored value. Categories Yes and Maybe give $5.
    int longest = 0;
    char text[CategoryTextLength + 1];
    for (int c = 0; c < project->TargetCategoryCount; c++)
    {
      project->TargetVariable->GetCategoryText(c, text, sizeof(text), false, false);
      if (static_cast<int>(strlen(text)) > longest)
        longest = static_cast<int>(strlen(text));
    }
    // A length of 0 is no SAS length; an empty category list keeps one.
    if (longest == 0)
      longest = 1;
    if (longest == 1)
      t.WriteHeader("\tlength %s_PredictedValue_ $%d;\t\t/* Character string with maximum length "
                    "of 1 character */\n",
                    P, longest);
    else
      t.WriteHeader("\tlength %s_PredictedValue_ $%d;\t\t/* Character string with maximum length "
                    "of %d characters */\n",
                    P, longest, longest);
  }
  // The initial value must follow the length statement. SAS fixes a character variable's length
  // where it first meets it, so a one-character start value ahead of it would cut every prediction
  // to one character.
  WriteSasInitialPrediction(t, true);
  if (project->ModelType == MODEL_SINGLE_TREE)
    t.WriteHeader("\t%s_Node_ = 0;\t\t/* Gets terminal node number */\n", P);
}

void WriteSasCategoryIndexes(SourceTranslator& t, bool substitute)
{
  ProjectClass* project = t.Project;
  bool first = true;
  char name[VariableNameLength + 80];
  char indexName[VariableNameLength + 80];
  char text[CategoryTextLength + 1];
  for (VarClass* v = project->Variables; v; v = v->Next)
  {
    if (!v->IsPredictor() || !v->IsCategorical || v == project->TargetVariable)
      continue;
    if (first)
    {
      t.WriteSource("/*\n");
      t.WriteSource(" *  Convert predictor category values to index numbers.\n");
      t.WriteSource(" */\n");
    }
    else
      t.WriteSource("\n");
    first = false;
    t.GetGlobalName(v, false, name, sizeof(name));
    t.GetGlobalName(v, true, indexName, sizeof(indexName));
    // While catchAll is -1 no category is skipped in the loop below, because i starts at 0.
    int catchAll = -1;
    if (project->MissingAsCategory && project->MissingCategoryName[0])
      catchAll = v->FindCategory(project->MissingCategoryName);
    // Category texts match without regard to case, as the system's own
    // look-up does: the value and the texts are compared in upper case.
    bool isText = SourceTranslator::IsTextVariable(v);
    if (isText)
      t.WriteSource("\tselect (upcase(%s));\n", name);
    else
      t.WriteSource("\tselect (%s);\n", name);
    for (int i = 0; i < v->CategoryCount; i++)
    {
      // The catch-all category needs no branch of its own: its text falls through to otherwise and
      // gets the same index there as an unknown value.
      if (i == catchAll)
        continue;
      // An empty text of a numeric variable is written as a period, the SAS missing value, since
      // an empty pair of brackets would not compile.
      v->GetCategoryText(i, text, sizeof(text), false, false);
      if (isText)
        t.WriteSource("\t\twhen ('%s') %s = %d;\n", SasQuoted(UpperCaseAscii(text).c_str()).c_str(),
                      indexName, i);
      else
        t.WriteSource("\t\twhen (%s) %s = %d;\n", text[0] ? text : ".", indexName, i);
    }
    // The first case that applies wins: the missing category, then the most common category if
    // substitution is wanted, then -1. With a DefaultValue of 2, a value that no branch matches
    // gets index 2 in the second case.
    if (catchAll >= 0)
      t.WriteSource("\t\totherwise %s = %d;\n", indexName, catchAll);
    else if (t.CheckMissing && substitute)
      t.WriteSource("\t\totherwise %s = %d;\n", indexName, static_cast<int>(v->DefaultValue));
    else
      // A select without a matching branch stops the DATA step, so an
      // unknown value always gets the index of no category.
      t.WriteSource("\t\totherwise %s = -1;\n", indexName);
    t.WriteSource("\tend;\n");
  }
}

void WriteSasInitialPrediction(SourceTranslator& t, bool header)
{
  ProjectClass* project = t.Project;
  void (SourceTranslator::*stream)(const char*, ...) =
      header ? &SourceTranslator::WriteHeader : &SourceTranslator::WriteSource;
  if (project->TargetIsCategorical && SasTargetIsText(project))
  {
    // The character is written between apostrophes, so an apostrophe would end the literal early
    // and a control character could break the line. Both are replaced by a question mark.
    char missing = project->UseCustomMissingChar ? project->CustomMissingChar : '?';
    if (missing == '\'' || static_cast<unsigned char>(missing) < 32)
      missing = '?';
    (t.*stream)("\t%s_PredictedValue_ = '%c';\t\t/* Gets computed predicted value */\n", t.Prefix,
                missing);
  }
  else
    (t.*stream)("\t%s_PredictedValue_ = .;\t\t/* Gets computed predicted value */\n", t.Prefix);
}

void WriteSasEndMarker(SourceTranslator& t)
{
  t.WriteSource("/*\n");
  t.WriteSource(" *  ---  End of KAVEX scoring code  ---\n");
  t.WriteSource(" */\n");
}

std::string SasCategoryAssignment(SourceTranslator& t, int category)
{
  ProjectClass* project = t.Project;
  // The text stays empty for a category outside the list or without a target variable, which gives
  // '' for a text target and a period for a numeric one. With an empty prefix, the text category
  // O'Brien gives _PredictedValue_ = 'O''Brien'; with no indent or line end, which are left to the
  // caller.
  char text[CategoryTextLength + 1] = "";
  if (project->TargetVariable && category >= 0 && category < project->TargetCategoryCount)
    project->TargetVariable->GetCategoryText(category, text, sizeof(text), false, false);
  std::string name = std::string(t.Prefix) + "_PredictedValue_ = ";
  if (SasTargetIsText(project))
    return name + "'" + SasQuoted(text) + "';";
  return name + (text[0] ? text : ".") + ";";
}
