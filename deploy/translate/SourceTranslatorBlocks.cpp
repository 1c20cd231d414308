// The top blocks of the generated files: source-file comment and includes,
// scoring header, C declarations, C++ class definition and internal header.
#include "deploy/translate/SourceText.h"
#include "deploy/translate/SourceTranslator.h"

#include "deploy/translate/GeneratedNames.h"

#include <cstring>

#include "foundation/NumberFormat.h"
#include "foundation/PathFunctions.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{

// Shared by the source files and both headers, so the generated files of one translation all show
// the same version line.
const char* const VersionText = "KAVEX version 10.10.0";

// The MODELTYPE define of a model type, or null.
const char* ModelTypeDefine(int type, bool categorical)
{
  // The case numbers are the project's model type numbers. Type 10 covers two networks and is told
  // apart by its target: a categorical one gives PNN, a continuous one GRNN. Type 6 and those
  // above 16 have no define, and the caller then writes nothing.
  switch (type)
  {
  case 1: return "#define MODELTYPE_SINGLETREE\n";
  case 2: return "#define MODELTYPE_TREEBOOST\n";
  case 3: return "#define MODELTYPE_FOREST\n";
  case 4: return "#define MODELTYPE_LOGISTIC\n";
  case 5: return "#define MODELTYPE_SVM\n";
  case 7: return "#define MODELTYPE_LDA\n";
  case 8: return "#define MODELTYPE_FUNCTIONTREE\n";
  case 9: return "#define MODELTYPE_MLP\n";
  case 10: return categorical ? "#define MODELTYPE_PNN\n" : "#define MODELTYPE_GRNN\n";
  case 11: return "#define MODELTYPE_RBF\n";
  case 12: return "#define MODELTYPE_CASCADE\n";
  case 13: return "#define MODELTYPE_GEP\n";
  case 14: return "#define MODELTYPE_LINEAR\n";
  case 15: return "#define MODELTYPE_KMEANS\n";
  case 16: return "#define MODELTYPE_GMDH\n";
  default: return nullptr;
  }
}

// The model line of the source-file comment, or null.
const char* ModelTypeLine(int type, bool categorical)
{
  // Handles the same type numbers as ModelTypeDefine, so a new model type needs a case in both.
  // The text is a line within an open comment and must keep its leading star and newline.
  switch (type)
  {
  case 1: return " *  Model type: Single-tree\n";
  case 2: return " *  Model type: TreeBoost\n";
  case 3: return " *  Model type: Decision tree forest\n";
  case 4: return " *  Model type: Logistic regression\n";
  case 5: return " *  Model type: Support vector machine (SVM)\n";
  case 7: return " *  Model type: Linear discrimant analysis\n";
  case 8: return " *  Model type: Function tree\n";
  case 9: return " *  Model type: Multilayer Perceptron Neural Network\n";
  case 10:
    return categorical ? " *  Model type: Probabilistic Neural Network\n"
                       : " *  Model type: General Regression Neural Network\n";
  case 11: return " *  Model type: RBF neural network\n";
  case 12: return " *  Model type: Cascade correlation neural network\n";
  case 13: return " *  Model type: Gene Expression Programming (GEP)\n";
  case 14: return " *  Model type: Linear Regression\n";
  case 15: return " *  Model type: K-means clustering\n";
  case 16: return " *  Model type: GMDH polynomial network\n";
  default: return nullptr;
  }
}

// Model types whose generated code keeps no category index variables.
bool SkipsIndexVariables(int type)
{
  // These are the multilayer perceptron and the cascade network. The definitions in the C source
  // and the declarations in the headers all ask this function, which keeps them in step: an index
  // variable declared but not defined would fail to link once used.
  return type == 9 || type == 12;
}

} // namespace

// Decides how a variable is stored in the generated code: true makes it a character array, false
// lets a categorical one be a long. Every place that declares or assigns such a variable must use
// this same test.
bool SourceTranslator::IsTextVariable(const VarClass* variable)
{
  return variable->IsCharacter || variable->HasTextValues;
}

bool SourceTranslator::IsDeclaredVariable(const VarClass* variable, bool internal) const
{
  // The target is turned away first, whatever its role, because it is an output and gets its own
  // predicted value variable.
  if (variable == Project->TargetVariable)
    return false;
  if (variable->IsPredictor())
    return true;
  // Unused variables can be kept as placeholders so that an application may still set them. They
  // appear only in the public declarations, as the scoring code never reads them, and so are left
  // out of the internal header.
  return !internal && Project->TranslationPlaceholders && variable->Role == ROLE_UNUSED;
}

void SourceTranslator::GetGlobalName(const VarClass* variable, bool index, char* out,
                                     int size) const
{
  // The names are made on the first request and kept. Prefix, Language and ClassName must
  // therefore be set before any name is asked for, since a later change would not reach the names
  // already stored.
  if (Identifiers.empty())
    Identifiers = MakeVariableIdentifiers(Project, Prefix, Language, ClassName);
  auto found = Identifiers.find(variable);
  // With prefix "m_" and identifier "Age" the result is "m_Age", or "m_Age_Index" when the index
  // is wanted. The text is cut to fit size, so callers give room for the prefix and suffix beyond
  // the longest name.
  if (found != Identifiers.end())
  {
    snprintf(out, size, "%s%s%s", Prefix, found->second.c_str(), index ? "_Index" : "");
    return;
  }
  // A variable that is not in the map still gets a name, derived from the variable alone.
  char name[VariableNameLength + 1];
  variable->GetIdentifierName(name, sizeof(name));
  snprintf(out, size, "%s%s%s", Prefix, name, index ? "_Index" : "");
}

// The stream is a pointer to one of the translator's write methods, which lets the same text go to
// whichever generated file the caller chooses.
void SourceTranslator::WriteNameMap(void (SourceTranslator::*stream)(const char*, ...))
{
  bool any = false;
  char name[VariableNameLength + 80];
  char text[VariableNameLength * 2 + 8];
  for (VarClass* v = Project->Variables; v; v = v->Next)
  {
    if (!IsDeclaredVariable(v, false))
      continue;
    GetGlobalName(v, false, name, sizeof(name));
    // GetGlobalName puts the prefix first, so skipping its length leaves the bare identifier to
    // compare. A variable Age written as "m_Age" counts as unchanged and is not listed, while
    // "Body Mass" written as "m_Body_Mass" is.
    if (strcmp(name + strlen(Prefix), v->Name) == 0)
      continue;
    // The comment is opened at the first differing name and closed only if one was found, so a
    // project whose names all fit gets no empty block.
    if (!any)
    {
      (this->*stream)("/*\n");
      (this->*stream)(" *  Variables whose names in this code differ from their own names.\n");
    }
    any = true;
    (this->*stream)(" *    %s = %s\n", name, EscapeCommentText(v->Name, text, sizeof(text)));
  }
  if (any)
    (this->*stream)(" */\n");
}

// Writes lines in the middle of a comment: the caller must have opened it and must close it
// afterwards.
void SourceTranslator::WriteCommentIdentity(void (SourceTranslator::*stream)(const char*, ...))
{
  char date[64];
  char text[700];
  // Uses the stored creation time and not the current one, so all files of a translation carry the
  // same date however long the writing takes.
  FormatDateTime(date, "%Z", CreationTime);
  (this->*stream)(" *  Creation date: %s\n", date);
  (this->*stream)(" *  Project file: %s\n",
                  EscapeCommentText(Project->ProjectFileName, text, sizeof(text)));
  // The one text buffer serves both file name and title, which works because each line is written
  // out before the buffer is filled again.
  if (Project->ProjectTitle[0])
    (this->*stream)(" *  Project title: %s\n",
                    EscapeCommentText(Project->ProjectTitle, text, sizeof(text)));
}

// Every numbered source file gets the comment, the includes and the macros; the definitions of the
// global variables follow only in the first file of a C translation.
void SourceTranslator::WriteSourceFileHeader(int fileNumber)
{
  bool categorical = Project->TargetIsCategorical;
  WriteSource("/*---------------------------------------------------------------\n");
  WriteSource(" *  Scoring source file generated by KAVEX\n");
  WriteSource(" *  %s\n", VersionText);
  if (MultipleFiles)
    WriteSource(" *  Source file # %d.\n", fileNumber);
  char date[64];
  char text[700];
  FormatDateTime(date, "%Z", CreationTime);
  WriteSource(" *  Creation date: %s\n", date);
  WriteSource(" *  Project file: %s\n",
              EscapeCommentText(Project->ProjectFileName, text, sizeof(text)));
  if (Project->ProjectTitle[0])
    WriteSource(" *  Project title: %s\n",
                EscapeCommentText(Project->ProjectTitle, text, sizeof(text)));
  const char* modelLine = ModelTypeLine(Project->ModelType, categorical);
  if (modelLine)
    WriteSource("%s", modelLine);
  // The model's own writer runs while this comment is still open, so it must write comment lines
  // and must not close the comment. Types without one are passed over.
  if (Writers.WriteComment)
    Writers.WriteComment(*this);
  // Starts out empty so that a project without a target still gets a complete line.
  char target[VariableNameLength * 2 + 8] = "";
  if (Project->TargetVariable)
    EscapeCommentText(Project->TargetVariable->Name, target, sizeof(target));
  WriteSource(" *  Target variable: %s\n", target);
  if (categorical)
    WriteSource(" *  Type of analysis: Classification with %d target classes\n",
                Project->TargetCategoryCount);
  else
    WriteSource(" *  Type of analysis: Regression\n");
  WriteSource(" *\n");
  WriteSource(" *  How to call this routine:\n");
  WriteSource(" *    1. Store predictor values into the global variables.\n");
  WriteSource(" *    2. Call the %sScoreRecord() routine to make the prediction.\n", Prefix);
  WriteSource(" *    3. Get the predicted value out of the %sPredictedValue global variable.\n",
              Prefix);
  WriteSource(" */\n\n");

  // This has to be the first include: with precompiled headers the Microsoft compiler ignores
  // whatever stands before it.
  if (Project->TranslationStdafxInclude)
    WriteSource("#include \"stdafx.h\"\n");
  WriteSource("#include <stdlib.h>\n");
  WriteSource("#include <string.h>\n");
  WriteSource("#include <math.h>\n");
  // The user's extra line goes in unchanged after the standard headers, so it may rely on them.
  if (Project->TranslationExtraLine[0])
    WriteSource("%s\n", Project->TranslationExtraLine);
  // Include names take no escapes: the file names go in as they are.
  if (Language == 2)
    WriteSource("#include \"%s\"\n", FindFileName(HeaderPath));
  if (MultipleFiles)
    WriteSource("#include \"%s\"\n", InternalHeaderPath);
  WriteSource("\n");
  // Only SVM classification gets these macros. The guards keep a definition that came from an
  // include or from the user's extra line.
  if (Project->ModelType == 5 && categorical)
  {
    WriteSource("#ifndef MAX\n");
    WriteSource("#define MAX(a,b) ((a) > (b) ? (a) : (b))\n");
    WriteSource("#endif\n");
    WriteSource("#ifndef MIN\n");
    WriteSource("#define MIN(a,b) ((a) < (b) ? (a) : (b))\n");
    WriteSource("#endif\n\n");
  }
  // In C++ the variables are members initialised in the class definition, so no source file
  // defines them. In C just one file may, as a second definition of the same global would fail to
  // link; the other files see them through the internal header.
  if (fileNumber != 1 || Language == 2)
    return;

  if (CheckMissing)
  {
    WriteSource("/*\n");
    WriteSource(" *  Values used to represent missing values.\n");
    WriteSource(" */\n");
    WriteSource("double %sMissing_Continuous = %.15lg;\t/* Continuous value for missing values */\n",
                Prefix, Project->MissingValueCode);
    WriteSource("char *%sMissing_Category = \"?\";\t\t/* Categorical value for missing values */\n",
                Prefix);
    WriteSource("long %sMissing_Index = -1;\t\t/* Category index for missing values */\n", Prefix);
  }
  WriteSource("/*\n");
  WriteSource(" *  Global definitions of predictor variables.\n");
  WriteSource(" */\n");
  char name[VariableNameLength + 80];
  // Tracks whether the group's heading has been written, so a project with no variable of that
  // kind gets no heading. It is reset before each group.
  bool any = false;
  for (VarClass* v = Project->Variables; v; v = v->Next)
    if (IsDeclaredVariable(v, false) && !v->IsCategorical)
    {
      if (!any)
        WriteSource("/* Continuous variables */\n");
      any = true;
      GetGlobalName(v, false, name, sizeof(name));
      // A continuous variable starts out as the missing value code, so one that the application
      // never sets is taken as missing and not as zero.
      WriteSource("double %s = %.15lg;\n", name, Project->MissingValueCode);
    }
  any = false;
  for (VarClass* v = Project->Variables; v; v = v->Next)
    if (IsDeclaredVariable(v, false) && v->IsCategorical)
    {
      if (!any)
        WriteSource("/* Categorical variables */\n");
      any = true;
      GetGlobalName(v, false, name, sizeof(name));
      // A text variable starts as an empty string. The size is the same constant the headers use,
      // so definition and declaration agree.
      if (IsTextVariable(v))
        WriteSource("char %s[%d] = {0};\n", name, GeneratedTextSize);
      else
        WriteSource("long %s = 0;\n", name);
    }
  if (!SkipsIndexVariables(Project->ModelType))
  {
    any = false;
    // Tests for a predictor rather than a declared variable: an unused placeholder has no index,
    // because no scoring code looks up its category. The index starts at -1, the same value as the
    // missing index.
    for (VarClass* v = Project->Variables; v; v = v->Next)
      if (v->IsPredictor() && v->IsCategorical && v != Project->TargetVariable)
      {
        if (!any)
          WriteSource("/* Categorical variable index values */\n");
        any = true;
        GetGlobalName(v, true, name, sizeof(name));
        WriteSource("long %s = -1;\n", name);
      }
  }
}

// Opens the include guard without closing it. The matching #endif has to be written after the rest
// of the header's content, since the translators still add declarations and prototypes.
void SourceTranslator::WriteScoringHeaderStart()
{
  char guard[320];
  MakeFileNameIdentifier(HeaderPath, guard, sizeof(guard));
  WriteHeader("#ifndef %s\n", guard);
  WriteHeader("#define %s\n", guard);
  WriteHeader("\n");
  WriteHeader("/*---------------------------------------------------------------\n");
  WriteHeader(" *  Scoring header file generated by KAVEX\n");
  WriteHeader(" *  This header file should be included in applications calling the generated code.\n");
  WriteHeader(" *  %s\n", VersionText);
  WriteCommentIdentity(&SourceTranslator::WriteHeader);
  WriteHeader(" */\n\n");
  WriteHeader("/*\n");
  WriteHeader(" *  Type of model.\n");
  WriteHeader(" */\n");
  // Lets an application test at compile time which kind of model it includes. A type without a
  // define leaves the heading comment with nothing below it.
  const char* define = ModelTypeDefine(Project->ModelType, Project->TargetIsCategorical);
  if (define)
    WriteHeader("%s", define);
  WriteNameMap(&SourceTranslator::WriteHeader);
  // The class definition carries initial values, while the C declarations carry none, because
  // there the first source file defines the variables.
  if (Language == 2)
    WriteHeaderClassDefinition();
  else
    WriteHeaderDeclarations();
}

void SourceTranslator::WriteDeclarations(void (SourceTranslator::*stream)(const char*, ...),
                                         bool internal)
{
  // In C++ these values are members of the class that every numbered file
  // sees through the scoring header; declaring them again at file scope
  // would define them once per file.
  if (internal && Language == 2)
    return;
  if (CheckMissing)
  {
    (this->*stream)("/*\n");
    (this->*stream)(" *  Values used to represent missing values.\n");
    (this->*stream)(" */\n");
    (this->*stream)("%sdouble %sMissing_Continuous;\t/* Continuous variables */\n", StoragePrefix,
                    Prefix);
    (this->*stream)("%schar *%sMissing_Category;\t\t/* Categorical variables */\n", StoragePrefix,
                    Prefix);
    // The scoring header always declares the missing index, but the internal header omits it for
    // the types that keep no index variables.
    if (!internal || !SkipsIndexVariables(Project->ModelType))
      (this->*stream)("%slong %sMissing_Index;\t\t/* Category index */\n", StoragePrefix, Prefix);
  }
  (this->*stream)("/*\n");
  (this->*stream)(" *  Predictor variables.\n");
  (this->*stream)(" */\n");
  char name[VariableNameLength + 80];
  bool any = false;
  // Goes through the variables in the same order as the definitions in the first source file and
  // skips the same ones, apart from the placeholders that an internal header leaves out.
  for (VarClass* v = Project->Variables; v; v = v->Next)
    if (IsDeclaredVariable(v, internal) && !v->IsCategorical)
    {
      if (!any)
        (this->*stream)("/* Continuous variables */\n");
      any = true;
      GetGlobalName(v, false, name, sizeof(name));
      (this->*stream)("%sdouble %s;\n", StoragePrefix, name);
    }
  any = false;
  for (VarClass* v = Project->Variables; v; v = v->Next)
    if (IsDeclaredVariable(v, internal) && v->IsCategorical)
    {
      if (!any)
        (this->*stream)("/* Categorical variables */\n");
      any = true;
      GetGlobalName(v, false, name, sizeof(name));
      if (IsTextVariable(v))
        (this->*stream)("%schar %s[%d];\n", StoragePrefix, name, GeneratedTextSize);
      else
        (this->*stream)("%slong %s;\n", StoragePrefix, name);
    }
  // Here any still tells whether the loop above found a categorical variable. Every categorical
  // predictor other than the target passes that loop too, so no index variable is missed by this
  // test.
  if (any && !SkipsIndexVariables(Project->ModelType))
  {
    (this->*stream)("/* Categorical variable index values */\n");
    for (VarClass* v = Project->Variables; v; v = v->Next)
      if (v->IsPredictor() && v->IsCategorical && v != Project->TargetVariable)
      {
        GetGlobalName(v, true, name, sizeof(name));
        (this->*stream)("%slong %s;\n", StoragePrefix, name);
      }
  }
}

void SourceTranslator::WriteHeaderDeclarations()
{
  WriteDeclarations(&SourceTranslator::WriteHeader, false);
}

void SourceTranslator::WriteHeaderClassDefinition()
{
  // Stands ahead of the class so that its members can use these types. The test looks at the model
  // type alone, so SVM regression gets them as well as classification.
  if (Project->ModelType == 5)
  {
    WriteHeader("/*\n");
    WriteHeader(" *  SVM node definition.\n");
    WriteHeader(" */\n");
    WriteHeader("typedef struct svm_node {\n");
    WriteHeader("\tlong index;\n");
    WriteHeader("\tdouble value;\n");
    WriteHeader("} SVMNODE;\n");
    WriteHeader("/*\n");
    WriteHeader(" *  SVM parameter definition.\n");
    WriteHeader(" */\n");
    WriteHeader("enum { C_SVC, NU_SVC, ONE_CLASS, EPSILON_SVR, NU_SVR };\n");
    WriteHeader("enum { LINEAR, POLY, RBF, SIGMOID };\n");
    WriteHeader("typedef struct svm_parameter {\n");
    WriteHeader("\tint svm_type;\n");
    WriteHeader("\tint kernel_type;\n");
    WriteHeader("\tdouble degree;\n");
    WriteHeader("\tdouble gamma;\n");
    WriteHeader("\tdouble coef0;\n");
    WriteHeader("} SVMPARAMETER;\n");
    WriteHeader("/*\n");
    WriteHeader(" *  SVM model definition.\n");
    WriteHeader(" */\n");
    WriteHeader("typedef struct svm_model {\n");
    WriteHeader("\tSVMPARAMETER param;\n");
    WriteHeader("\tlong nr_class;\n");
    WriteHeader("\tlong l;\n");
    WriteHeader("\tSVMNODE **SV;\n");
    WriteHeader("\tdouble **sv_coef;\n");
    WriteHeader("\tdouble *rho;\n");
    WriteHeader("\tdouble *probA;\n");
    WriteHeader("\tdouble *probB;\n");
    WriteHeader("\tlong *label;\n");
    WriteHeader("\tlong *nSV;\n");
    WriteHeader("} SVMMODEL;\n");
  }
  WriteHeader("\n/*------------------------------------------------------------------------------------------\n");
  WriteHeader(" *  Class definition for %s\n", ClassName);
  WriteHeader(" */\n");
  // The class is left open in its public section. What the translators later send to the header,
  // such as the ScoreRecord prototype and the predicted value, thereby becomes members, and the
  // closing brace must come after them.
  WriteHeader("class %s {\n", ClassName);
  WriteHeader("public: \n");
  // The members carry their initial values, as the C globals do.
  if (CheckMissing)
  {
    WriteHeader("/*\n");
    WriteHeader(" *  Values used to represent missing values.\n");
    WriteHeader(" */\n");
    WriteHeader("\tdouble %sMissing_Continuous = %.15lg;\t/* Continuous variables */\n", Prefix,
                Project->MissingValueCode);
    // An array member owns its copy of the text. A plain char pointer, as in the C source, could
    // not take a string literal in standard C++.
    WriteHeader("\tchar %sMissing_Category[%d] = \"?\";\t\t/* Categorical variables */\n", Prefix,
                GeneratedTextSize);
    WriteHeader("\tlong %sMissing_Index = -1;\t\t/* Category index */\n", Prefix);
  }
  WriteHeader("/*\n");
  WriteHeader(" *  Predictor variables.\n");
  WriteHeader(" */\n");
  char name[VariableNameLength + 80];
  bool any = false;
  for (VarClass* v = Project->Variables; v; v = v->Next)
    if (IsDeclaredVariable(v, false) && !v->IsCategorical)
    {
      if (!any)
        WriteHeader("/* Continuous variables */\n");
      any = true;
      GetGlobalName(v, false, name, sizeof(name));
      // Each new object starts with its inputs missing, and the initialisers within the class
      // require C++11 or later from the compiler that builds the generated code.
      WriteHeader("\tdouble %s = %.15lg;\n", name, Project->MissingValueCode);
    }
  any = false;
  for (VarClass* v = Project->Variables; v; v = v->Next)
    if (IsDeclaredVariable(v, false) && v->IsCategorical)
    {
      if (!any)
        WriteHeader("/* Categorical variables */\n");
      any = true;
      GetGlobalName(v, false, name, sizeof(name));
      // Each of the three forms must match what the scoring code expects: an array for strcpy and
      // string comparison, a long for a numeric category.
      if (IsTextVariable(v))
        WriteHeader("\tchar %s[%d] = {0};\n", name, GeneratedTextSize);
      else
        WriteHeader("\tlong %s = 0;\n", name);
    }
  // Follows the same rule as WriteDeclarations: only predictors get an index, starting at -1 until
  // the scoring code has looked the category up.
  if (any && !SkipsIndexVariables(Project->ModelType))
  {
    WriteHeader("/* Categorical variable index values */\n");
    for (VarClass* v = Project->Variables; v; v = v->Next)
      if (v->IsPredictor() && v->IsCategorical && v != Project->TargetVariable)
      {
        GetGlobalName(v, true, name, sizeof(name));
        WriteHeader("\tlong %s = -1;\n", name);
      }
  }
}

void SourceTranslator::WriteInternalHeaderStart()
{
  char guard[320];
  // The guard comes from the internal header's own file name and so differs from the scoring
  // header's, as long as the two names differ; with equal guards, the second one included would be
  // skipped.
  MakeFileNameIdentifier(InternalHeaderPath, guard, sizeof(guard));
  WriteInternalHeader("#ifndef %s\n", guard);
  WriteInternalHeader("#define %s\n", guard);
  WriteInternalHeader("\n");
  WriteInternalHeader("/*----------------------------------------------------------------\n");
  WriteInternalHeader(" *  Internal header file generated by KAVEX\n");
  WriteInternalHeader(" *  This header file is used within the source files generated by KAVEX.\n");
  WriteInternalHeader(" *  You do not need to include it in the application program.\n");
  WriteInternalHeader(" *  %s\n", VersionText);
  WriteCommentIdentity(&SourceTranslator::WriteInternalHeader);
  WriteInternalHeader(" */\n\n");
  // Writes nothing in C++, where the class already supplies the variables, so the header then
  // begins with just its guard and comment. The #endif is left for the end of the file, as in the
  // scoring header.
  WriteDeclarations(&SourceTranslator::WriteInternalHeader, true);
}
