// The conversion of categorical predictor values to category index numbers
// at the top of a tree scoring routine, and the case-blind text comparison
// it calls.
#include "deploy/translate/frame/SourceText.h"
#include "deploy/translate/frame/SourceTranslator.h"

#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{

// True when the variable's conversion compares a text without regard to
// case: a text variable with a category that holds a letter.
bool NeedsNoCaseCompare(const VarClass* v)
{
  // Numeric categories are compared with == in the generated code, so only text variables can need
  // the helper.
  if (!v->IsCategorical || !SourceTranslator::IsTextVariable(v))
    return false;
  char text[CategoryTextLength + 1];
  for (int i = 0; i < v->CategoryCount; i++)
  {
    // The texts are fetched with the same arguments as in WriteCategoryIndexConversion. Both must
    // judge the same text, or a call could be written to a helper that was never defined.
    v->GetCategoryText(i, text, sizeof(text), false, false);
    if (TextHasLetter(text))
      return true;
  }
  return false;
}

} // namespace

// Has to run before the scoring routine is written, since the helper is a static function that
// must be defined ahead of its first call.
void SourceTranslator::WriteNoCaseCompareHelper()
{
  // A second definition in the same source would not compile, so the flag is kept for the
  // translator's whole run.
  if (HelperWritten)
    return;
  bool needed = false;
  for (VarClass* v = Project->Variables; v && !needed; v = v->Next)
    needed = v->IsPredictor() && v != Project->TargetVariable && NeedsNoCaseCompare(v);
  if (!needed)
    return;
  HelperWritten = true;
  WriteSource("\n");
  WriteSource("/*\n");
  WriteSource(" *  Compare two texts without regard to case.\n");
  WriteSource(" */\n");
  WriteSource("static int %sCompareNoCase(const char *a, const char *b)\n", Prefix);
  WriteSource("{\n");
  WriteSource("\tint ca, cb;\n");
  WriteSource("\tdo {\n");
  // The unsigned char step keeps bytes above 127 positive. "Ab" against "aB" folds to a=a, b=b,
  // then both end at 0, giving 0; "a" against "ab" stops at 0 against b and gives a negative
  // number.
  WriteSource("\t\tca = (unsigned char)*a++;\n");
  WriteSource("\t\tcb = (unsigned char)*b++;\n");
  WriteSource("\t\tif (ca >= 'A' && ca <= 'Z') ca += 'a' - 'A';\n");
  WriteSource("\t\tif (cb >= 'A' && cb <= 'Z') cb += 'a' - 'A';\n");
  WriteSource("\t} while (ca != 0 && ca == cb);\n");
  WriteSource("\treturn ca - cb;\n");
  WriteSource("}\n");
}

// Writes one if/else chain per categorical predictor, which sets the index variable the tree tests
// read. The last branch decides what a value outside the known categories becomes.
void SourceTranslator::WriteCategoryIndexConversion(bool substituteMode)
{
  bool first = true;
  char name[VariableNameLength + 80];
  char indexName[VariableNameLength + 80];
  char text[CategoryTextLength + 1];
  char escaped[CategoryTextLength * 4 + 1];
  for (VarClass* v = Project->Variables; v; v = v->Next)
  {
    if (!v->IsPredictor() || !v->IsCategorical || v == Project->TargetVariable)
      continue;
    if (first)
    {
      WriteSource("/*\n");
      WriteSource(" *  Convert predictor category values to index numbers.\n");
      WriteSource(" */\n");
    }
    else
      WriteSource("\n");
    first = false;
    GetGlobalName(v, false, name, sizeof(name));
    GetGlobalName(v, true, indexName, sizeof(indexName));
    // The category that stands for missing values gets no comparison of its own. It is kept for
    // the closing else, so an unknown value lands in it as well.
    int missingCategory = -1;
    if (Project->MissingAsCategory && Project->MissingCategoryName[0])
      missingCategory = v->FindCategory(Project->MissingCategoryName);
    // Tells whether the chain has a branch yet. If the missing category is the only one, none is
    // opened and the assignment goes into a bare block.
    bool opened = false;
    for (int i = 0; i < v->CategoryCount; i++)
    {
      if (i == missingCategory)
        continue;
      v->GetCategoryText(i, text, sizeof(text), false, false);
      WriteSource(opened ? "\t} else if (" : "\tif (");
      opened = true;
      EscapeStringLiteral(text, escaped, sizeof(escaped));
      if (IsTextVariable(v))
      {
        if (TextHasLetter(text))
          WriteSource("%sCompareNoCase(%s,\"%s\") == 0) {\n", Prefix, name, escaped);
        else
          WriteSource("strcmp(%s,\"%s\") == 0) {\n", name, escaped);
      }
      else
        WriteSource("%s == %s) {\n", name, text);
      WriteSource("\t\t%s = %d;\n", indexName, i);
    }
    if (missingCategory >= 0)
    {
      v->GetCategoryText(missingCategory, text, sizeof(text), false, false);
      EscapeCommentText(text, escaped, sizeof(escaped));
      WriteSource(opened ? "\t} else {\n" : "\t{\n");
      WriteSource("\t\t%s = %d;\t/* Convert missing value to unique category \"%s\" */\n",
                  indexName, missingCategory, escaped);
      opened = true;
    }
    else if (CheckMissing)
    {
      WriteSource(opened ? "\t} else {\n" : "\t{\n");
      opened = true;
      if (substituteMode)
      {
        char varName[VariableNameLength * 2 + 8];
        EscapeCommentText(v->Name, varName, sizeof(varName));
        // DefaultValue serves as a category number here, hence the cast to int.
        WriteSource("\t\t%s = %d;\t/* Use most common category of %s for missing value */\n",
                    indexName, static_cast<int>(v->DefaultValue), varName);
      }
      else
        WriteSource("\t\t%s = %sMissing_Index;\n", indexName, Prefix);
    }
    else if (opened)
    {
      // No value of an earlier record may stay behind in the index.
      WriteSource("\t} else {\n");
      WriteSource("\t\t%s = -1;\n", indexName);
    }
    if (opened)
      WriteSource("\t}\n");
  }
}
