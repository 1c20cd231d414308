/*
 * Turns the text of model statements into variable roles, category flags, cost matrices and named
 * settings of a project. Parsing moves one pointer p through the text: the reading steps take it
 * by reference and leave it behind what they read, so their calls must follow the order of the
 * text. Numeric settings go through Set, which logs a refused value and raises SetFailed.
 * ReadOptionList clears and tests that flag for the tree, boost and forest lists, whose lambdas
 * only report whether they know a keyword. Statements about target categories first run
 * PrepareCategoricalTarget, which may load data and change TargetVariable.
 */
#include "app/batch/ModelStatements.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <strings.h>

#include "app/batch/BatchRunner.h"
#include "foundation/TextFunctions.h"
#include "project/ModelSettings.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/ValidationMethods.h"
#include "project/VarClass.h"

namespace
{
// The sizes include the terminating zero, so a name keeps at most 59 characters, a word 149, a
// keyword 49 and a pruning value 19.
const int NameSize = 60;     // bytes of a variable name
const int WordSize = 150;    // bytes of a word
const int KeywordSize = 50;  // bytes of an option keyword
const int EntryValueSize = 20; // bytes of a pruning entry's value

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsNameChar(char c)
{
  // The cast keeps characters above 127 from reaching isalnum as negative numbers, for which its
  // behavior is undefined.
  return isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}
bool IsWordChar(char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Compares the whole word without regard to case against up to four spellings; the ones left out
// are null and are skipped.
bool Is(const char* word, const char* a, const char* b = nullptr, const char* c = nullptr,
        const char* d = nullptr)
{
  return strcasecmp(word, a) == 0 || (b && strcasecmp(word, b) == 0) ||
         (c && strcasecmp(word, c) == 0) || (d && strcasecmp(word, d) == 0);
}

// Needs only the prefix to match, so "CROSS" also accepts "CROSSVALIDATE".
bool StartsWith(const char* text, const char* prefix)
{
  return strncasecmp(text, prefix, strlen(prefix)) == 0;
}

// True when `name` is one of the blank-separated names of `list`.
bool InList(const char* name, const char* list)
{
  // Comparing lengths before characters keeps "PP" from matching the start of "PPARCOOR". The
  // names must be separated by exactly one blank, since two blanks would form an empty entry that
  // an empty name matches.
  size_t length = strlen(name);
  for (const char* p = list; *p;)
  {
    const char* end = strchr(p, ' ');
    size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
    if (n == length && strncasecmp(p, name, n) == 0)
      return true;
    if (!end)
      break;
    p = end + 1;
  }
  return false;
}

// The position in the project's linked list, from 0, or -1 when the variable is not in it.
// ReadVariableList uses it to check the direction of a range.
int IndexOfVariable(ProjectClass* project, const VarClass* variable)
{
  int index = 0;
  for (VarClass* v = project->Variables; v; v = v->Next, index++)
    if (v == variable)
      return index;
  return -1;
}
} // namespace

// Both pointers are borrowed: the class has no destructor and releases neither, so the runner and
// the project must outlive the statements run on them.
ModelStatementParser::ModelStatementParser(BatchRunner* runner, ProjectClass* project)
    : Runner(runner), Project(project), SetFailed(false)
{
}

int ModelStatementParser::LevelsForNodes(int nodes)
{
  int levels = 2;
  // For 10 nodes, levels 2, 3 and 4 give 2, 4 and 8, all below 10, and level 5 gives 16, so the
  // result is 5. Two nodes or fewer, negative counts included, give 2. Working in double keeps
  // powers up to 2^49 clear of int overflow.
  while (levels < 50 && std::ldexp(1.0, levels - 1) < nodes)
    levels++;
  return levels;
}

// ---- Reading steps

void ModelStatementParser::SkipBlanks(const char*& p)
{
  while (IsBlank(*p))
    p++;
}

bool ModelStatementParser::ReadVariableName(const char*& p, char* name)
{
  SkipBlanks(p);
  // The name is emptied first, so a caller gets a valid string even when nothing can be read.
  name[0] = '\0';
  if (!*p)
  {
    Runner->LogError("Invalid syntax: variable name expected\n");
    return false;
  }
  int n = 0;
  if (*p == '"')
  {
    const char* start = p;
    // Between quotes any character is taken, blanks and "-" included. Characters past the buffer
    // are dropped without a message, but p still moves over them, so the rest of a long name is
    // not read as the next item.
    for (p++; *p && *p != '"'; p++)
      if (n < NameSize - 1)
        name[n++] = *p;
    name[n] = '\0';
    if (*p != '"')
    {
      Runner->LogError("Missing quote at end of variable name: %s\n", start);
      return false;
    }
    p++;
    return true;
  }
  // Without this check a character such as "=" would give an empty name and leave p where it was.
  if (!IsNameChar(*p))
  {
    Runner->LogError("Invalid variable name: %s\n", p);
    return false;
  }
  for (; IsNameChar(*p); p++)
    if (n < NameSize - 1)
      name[n++] = *p;
  name[n] = '\0';
  return true;
}

VarClass* ModelStatementParser::FindVariable(const char* name)
{
  return Project->FindVariableByName(name);
}

VarClass* ModelStatementParser::FindVariableChecked(const char* name)
{
  VarClass* variable = FindVariable(name);
  if (!variable)
    Runner->LogError("Unrecognized variable name: %s\n", name);
  return variable;
}

// An unquoted word may come back empty with a result of true: when p stands on a character that
// cannot belong to a word, nothing is read and p does not move past it. Callers that need a word
// must test word[0].
bool ModelStatementParser::ReadWord(const char*& p, char* word)
{
  SkipBlanks(p);
  const char* start = p;
  int n = 0;
  bool tooLong = false;
  if (*p == '"')
  {
    for (p++; *p && *p != '"'; p++)
      if (n < WordSize - 1)
        word[n++] = *p;
      else
        tooLong = true;
    word[n] = '\0';
    if (*p != '"')
    {
      Runner->LogError("Missing end quote mark: %s\n", start);
      return false;
    }
    p++;
  }
  else
  {
    for (; IsWordChar(*p); p++)
      if (n < WordSize - 1)
        word[n++] = *p;
      else
        tooLong = true;
    word[n] = '\0';
  }
  // A word that is too long is reported but not refused: the caller goes on with its first 149
  // characters.
  if (tooLong)
    Runner->LogError("Word or string is too long: %s\n", start);
  return true;
}

void ModelStatementParser::SkipEquals(const char*& p)
{
  SkipBlanks(p);
  if (*p == '=')
    p++;
  SkipBlanks(p);
}

// Returns 0 when no number stands at p. For "= 12 , DEPTH = 4" it returns 12 and leaves p on the
// comma.
int ModelStatementParser::ReadInteger(const char*& p)
{
  SkipEquals(p);
  int value = atoi(p);
  if (*p == '-' || *p == '+')
    p++;
  // atoi does not tell how far it read, so the sign and digits are stepped over by hand, together
  // with the blanks behind them.
  while (isdigit(static_cast<unsigned char>(*p)) || IsBlank(*p))
    p++;
  return value;
}

double ModelStatementParser::ReadReal(const char*& p)
{
  SkipEquals(p);
  double value = atof(p);
  // Steps over the characters a decimal number can contain, such as "1.5E3". strchr also finds the
  // terminating zero of its set, so the test holds at the end of the text too, and the check
  // inside the loop is what stops p from running past it.
  while (isdigit(static_cast<unsigned char>(*p)) || strchr("+-.Ee", *p) != nullptr || IsBlank(*p))
  {
    if (!*p)
      break;
    p++;
  }
  return value;
}

// The value is recognized by its first letters, in any case. Anything else is logged, counts as NO
// and is skipped up to a blank or comma; SetFailed is not touched.
bool ModelStatementParser::ReadYesNo(const char*& p)
{
  SkipEquals(p);
  if (StartsWith(p, "YES"))
  {
    p += 3;
    return true;
  }
  if (StartsWith(p, "NO"))
  {
    p += 2;
    return false;
  }
  Runner->LogError("Option value must be YES or NO: %s\n", p);
  while (*p && !IsBlank(*p) && *p != ',')
    p++;
  return false;
}

// Reads names and ranges separated by commas, as in "A, X1-X3, B". A range stands for all
// variables from its first to its last in project order. Reading stops at the end, at ")" or at
// the first character that is not a comma, so an empty text gives an empty list and true, and a
// trailing comma is accepted.
bool ModelStatementParser::ReadVariableList(const char*& p, std::vector<VarClass*>* list)
{
  list->clear();
  char name[NameSize];
  char last[NameSize];
  for (;;)
  {
    SkipBlanks(p);
    if (!*p || *p == ')')
      return true;
    if (!ReadVariableName(p, name))
      break;
    VarClass* first = FindVariable(name);
    if (!first)
    {
      Runner->LogError("Undefined variable name: %s\n", name);
      break;
    }
    SkipBlanks(p);
    // "-" is not a name character, so an unquoted "X1-X3" is split here without needing blanks
    // around the sign.
    if (*p == '-')
    {
      p++;
      if (!ReadVariableName(p, last))
        break;
      VarClass* end = FindVariable(last);
      if (!end)
      {
        Runner->LogError("Undefined variable name: %s\n", last);
        break;
      }
      // The walk below only goes forward and ends at the last variable; with the two in reverse
      // order it would run off the end of the list. Equal ends are allowed and give one variable.
      if (IndexOfVariable(Project, end) < IndexOfVariable(Project, first))
      {
        Runner->LogError("Variables are not in the right order: %s - %s\n", name, last);
        break;
      }
      for (VarClass* v = first;; v = v->Next)
      {
        list->push_back(v);
        if (v == end)
          break;
      }
    }
    else
      list->push_back(first);
    SkipBlanks(p);
    if (*p != ',')
      return true;
    p++;
  }
  // All failures arrive here by break, so a caller never sees the part of a list that was read
  // before an error.
  list->clear();
  return false;
}

// The keyword may be empty when p stands on a character that is neither letter nor digit; p then
// stays in place.
void ModelStatementParser::ReadOptionKeyword(const char*& p, char* keyword)
{
  int n = 0;
  for (; isalnum(static_cast<unsigned char>(*p)); p++)
    if (n < KeywordSize - 1)
      keyword[n++] = *p;
  keyword[n] = '\0';
}

// Returns true even for an empty keyword, with p still at the entry. Each loop built on this must
// then either stop or move p itself, or it would read the same entry forever.
bool ModelStatementParser::NextEntry(const char*& p, char* keyword, const char** start)
{
  while (IsBlank(*p) || *p == ',')
    p++;
  if (!*p)
    return false;
  *start = p;
  ReadOptionKeyword(p, keyword);
  return true;
}

void ModelStatementParser::SkipToComma(const char*& p)
{
  while (*p && *p != ',')
    p++;
}

bool ModelStatementParser::ReadIgnoredOption(const char*& p, const char* keyword,
                                             const char* accepted)
{
  if (!InList(keyword, accepted))
    return false;
  // These three carry no value, so nothing after the keyword is consumed.
  if (Is(keyword, "GO", "APPLY", "UPDATE"))
    return true;
  if (InList(keyword, "ST SC LOOK SCALE BOOTSTRAP MITERATIONS PPARCOOR LITER SITER SEED"))
    ReadReal(p);
  else if (Is(keyword, "FULLREPORT", "PROB"))
    ReadYesNo(p);
  else if (Is(keyword, "PP", "MV", "MP", "PLOTS"))
  {
    bool plots = Is(keyword, "PLOTS");
    // These options take up to four values separated by commas, which must be read here because
    // NextEntry would otherwise take the second value for a new keyword.
    for (int i = 0; i < 4; i++)
    {
      if (i > 0)
      {
        SkipBlanks(p);
        if (*p != ',')
          break;
        p++;
      }
      if (plots)
        ReadYesNo(p);
      else
        ReadReal(p);
    }
  }
  else
    SkipToComma(p); // PROXIMAL, MISSING, OUTLIERS, PF, FP, FPN
  return true;
}

// ---- Settings

bool ModelStatementParser::Set(const char* name, double value)
{
  // A name that the settings table does not know ends in the same message and the same failure as
  // a value out of range.
  const SettingRow* row = FindSettingByName(name);
  if (row && SetSettingNumber(Project, row, value))
    return true;
  Runner->LogError("Value out of range for %s: %g\n", name, value);
  // The flag stays raised until ReadOptionList clears it, which lets option lambdas ignore the
  // result of Set.
  SetFailed = true;
  return false;
}

bool ModelStatementParser::SetValidationMethods(int method)
{
  bool ok = Set("TreeValidationMethod", method);
  // Set stands to the left of "&& ok" so that it is still called after an earlier failure; the
  // other way round, the first refused value would keep the later settings from being stored.
  ok = Set("ForestValidationMethod", method) && ok;
  return Set("BoostValidationMethod", method) && ok;
}

// The proportion is a fraction of 1: 0.257 gives 25.7, which is cut to 25 percent. The method
// changes for all three model kinds in either case; withForest decides only whether the forest
// percent follows.
bool ModelStatementParser::SetValidationProportion(double p, bool withForest)
{
  bool ok = SetValidationMethods(VALIDATION_RANDOM_PERCENT);
  double percent = std::trunc(p * 100);
  ok = Set("TreeValidationPercent", percent) && ok;
  if (withForest)
    ok = Set("ForestValidationPercent", percent) && ok;
  return Set("BoostValidationPercent", percent) && ok;
}

bool ModelStatementParser::NeedVariables(const char* statement)
{
  if (Project->Variables)
    return true;
  Runner->LogError("You must specify a USE command before the %s command.\n", statement);
  return false;
}

// Callers must fetch Project->TargetVariable after this call, not before, because loading data may
// replace the variable objects. On success that pointer is not null. The costs flag selects the
// wording of a load failure and whether the cost matrix is set up.
bool ModelStatementParser::PrepareCategoricalTarget(bool costs)
{
  VarClass* target = Project->TargetVariable;
  if (!target)
  {
    Runner->LogError("No target variable has been specified yet.\n");
    return false;
  }
  // Changing the target's type resets the project's data before the load check below, so that
  // check sees the state after the change.
  if (!target->IsCategorical)
  {
    target->IsCategorical = true;
    target->IsCharacter = true;
    Project->TargetIsCategorical = true;
    Project->ResetData(true, true);
  }
  if (!Project->DataRead)
  {
    int result = Project->LoadData(false);
    if (result != RESULT_SUCCESS)
    {
      if (costs)
        Runner->LogError("Cannot read data file.\n");
      else
        Runner->LogError("%s\n", ResultCodeText(result));
      return false;
    }
  }
  // A data read may have replaced the variables: find the target again.
  target = nullptr;
  for (VarClass* v = Project->Variables; v; v = v->Next)
    if (v->Role == ROLE_TARGET)
      target = v;
  Project->TargetVariable = target;
  int result = Project->EnsureCategories(false);
  // Categories may be set up without error while no variable has the target role; the message then
  // uses RESULT_NO_TARGET in place of a success code.
  if (result != RESULT_SUCCESS || !target)
  {
    Runner->LogError("%s\n", ResultCodeText(result != RESULT_SUCCESS ? result : RESULT_NO_TARGET));
    return false;
  }
  Project->TargetCategoryCount = target->CategoryCount;
  if (costs)
    Project->SetupCostMatrix(target);
  return true;
}

// Leaves p behind the name, so that TargetStatement can go on with an "=" and a list. The role is
// only a word for the message.
VarClass* ModelStatementParser::ReadRoleVariable(const char*& p, const char* text,
                                                const char* role)
{
  SkipBlanks(p);
  if (!*p)
  {
    Runner->LogError("Invalid syntax, missing variable name: %s\n", text);
    return nullptr;
  }
  char name[NameSize];
  if (!ReadVariableName(p, name))
    return nullptr;
  VarClass* variable = FindVariable(name);
  if (!variable)
    Runner->LogError("Undefined %s variable name: %s\n", role, name);
  return variable;
}

// ---- Variable statements

bool ModelStatementParser::TargetStatement(const char* text)
{
  const char* p = text;
  VarClass* target = ReadRoleVariable(p, text, "target");
  if (!target)
    return false;
  SkipBlanks(p);
  bool withList = false;
  std::vector<VarClass*> predictors;
  if (*p == '=')
  {
    p++;
    withList = true;
    // The list is read completely before any role changes, so a bad name in it leaves the old
    // target and predictors as they were.
    if (!ReadVariableList(p, &predictors))
      return false;
  }
  else if (*p)
  {
    Runner->LogError("Syntax error after target variable name: %s\n", p);
    return false;
  }

  // The old target's role is taken away first, so that one variable at most holds ROLE_TARGET;
  // PrepareCategoricalTarget finds the target again by that role.
  for (VarClass* v = Project->Variables; v; v = v->Next)
    if (v->Role == ROLE_TARGET)
      v->Role = ROLE_UNUSED;
  target->Role = ROLE_TARGET;
  Project->TargetVariable = target;
  Project->TargetColumn = target->Column;
  Project->TargetIsCategorical = target->IsCategorical;
  Project->TargetCategoryCount = target->CategoryCount;
  // Focus categories are indexes into the categories of the old target and mean nothing for the
  // new one, so both go back to -1.
  Project->ChartFocusCategory = -1;
  Project->FocusCategory = -1;
  if (withList)
  {
    // A list replaces the earlier predictors completely. The new target already has its own role
    // here and is not affected by this loop.
    for (VarClass* v = Project->Variables; v; v = v->Next)
      if (v->Role == ROLE_PREDICTOR)
        v->Role = ROLE_UNUSED;
    for (VarClass* v : predictors)
    {
      // Naming the target among the predictors is logged but does not fail the statement: the
      // variable stays the target and the others are still taken.
      if (v == target)
        Runner->LogError("Target variable specified in list of predictor variables: %s\n",
                         v->Name);
      else
        v->Role = ROLE_PREDICTOR;
    }
  }
  return true;
}

bool ModelStatementParser::CategoryStatement(const char* text)
{
  if (!NeedVariables("CATEGORY"))
    return false;
  const char* p = text;
  SkipBlanks(p);
  if (!*p)
  {
    // Without a list, the categorical marks are removed from the variables that have no text
    // values; those with text values keep theirs.
    for (VarClass* v = Project->Variables; v; v = v->Next)
      if (!v->HasTextValues)
      {
        v->IsCategorical = v->IsCharacter = false;
        if (v == Project->TargetVariable)
          Project->TargetIsCategorical = false;
      }
    return true;
  }
  std::vector<VarClass*> list;
  if (!ReadVariableList(p, &list))
    return false;
  for (VarClass* v : list)
  {
    v->IsCategorical = v->IsCharacter = true;
    // The project keeps its own copy of the target's type, which has to change together with the
    // variable's flag.
    if (v == Project->TargetVariable)
      Project->TargetIsCategorical = true;
  }
  return true;
}

bool ModelStatementParser::ExcludeStatement(const char* text)
{
  if (!NeedVariables("EXCLUDE"))
    return false;
  const char* p = text;
  std::vector<VarClass*> list;
  if (!ReadVariableList(p, &list))
    return false;
  for (VarClass* v : list)
    v->Role = ROLE_UNUSED;
  return true;
}

// Without a list, unused variables become predictors and other roles stay. With a list, the named
// variables replace the present predictors, and the list is read first so that an error changes no
// role.
bool ModelStatementParser::KeepStatement(const char* text)
{
  if (!NeedVariables("KEEP"))
    return false;
  const char* p = text;
  SkipBlanks(p);
  if (!*p)
  {
    for (VarClass* v = Project->Variables; v; v = v->Next)
      if (v->Role == ROLE_UNUSED)
        v->Role = ROLE_PREDICTOR;
    return true;
  }
  std::vector<VarClass*> list;
  if (!ReadVariableList(p, &list))
    return false;
  for (VarClass* v = Project->Variables; v; v = v->Next)
    if (v->Role == ROLE_PREDICTOR)
      v->Role = ROLE_UNUSED;
  for (VarClass* v : list)
    v->Role = ROLE_PREDICTOR;
  return true;
}

bool ModelStatementParser::ClassStatement(const char* text)
{
  if (!NeedVariables("CLASS"))
    return false;
  const char* p = text;
  SkipBlanks(p);
  if (!*p)
  {
    // CLASS alone drops the labels of all variables and leaves their categorical flags as they
    // are.
    for (VarClass* v = Project->Variables; v; v = v->Next)
      v->FreeCategoryLabels();
    return true;
  }
  char name[NameSize];
  if (!ReadVariableName(p, name))
    return false;
  VarClass* variable = FindVariableChecked(name);
  if (!variable)
    return false;
  // New labels replace the old ones rather than adding to them. Pairs are stored as they are read,
  // so those in front of a syntax error remain.
  variable->FreeCategoryLabels();
  variable->IsCategorical = variable->IsCharacter = true;
  char value[WordSize];
  char label[WordSize];
  // Reads pairs such as "1 = Low, 2 = High" until the text ends; the comma between pairs is
  // optional.
  for (;;)
  {
    SkipBlanks(p);
    if (!*p)
      return true;
    if (!ReadWord(p, value))
      return false;
    // An empty word means that p did not move past an unexpected character, or that empty quotes
    // were given. Neither can name a category value.
    if (!value[0])
    {
      Runner->LogError("Sytax error: %s\n", p);
      return false;
    }
    SkipBlanks(p);
    if (*p != '=')
    {
      Runner->LogError("Missing equal sign: %s\n", p);
      return false;
    }
    p++;
    if (!ReadWord(p, label))
      return false;
    if (!label[0])
    {
      Runner->LogError("Syntax error: Missing class label: %s\n", p);
      return false;
    }
    if (!variable->AddCategoryLabel(value, label))
    {
      Runner->LogError("%s\n", ResultCodeText(RESULT_OUT_OF_MEMORY));
      return false;
    }
    SkipBlanks(p);
    if (*p == ',')
      p++;
  }
}

bool ModelStatementParser::WeightStatement(const char* text)
{
  const char* p = text;
  VarClass* weight = ReadRoleVariable(p, text, "weight");
  if (!weight)
    return false;
  // Only one variable may hold the weight role, so an earlier one becomes unused.
  for (VarClass* v = Project->Variables; v; v = v->Next)
    if (v->Role == ROLE_WEIGHT)
      v->Role = ROLE_UNUSED;
  weight->Role = ROLE_WEIGHT;
  if (weight->HasTextValues)
  {
    Runner->LogError("The data for this variable contains non-numeric values, so this variable "
                     "cannot be used as the weight variable.");
    return false;
  }
  weight->IsCategorical = weight->IsCharacter = false;
  weight->ForcedInitialSplit = weight->PreferredSplitter = false;
  // Clearing these three flags marks the loaded data and categories as no longer valid for the new
  // weight.
  Project->DataRead = false;
  Project->CategoriesReady = false;
  Project->DataCurrent = false;
  Project->ClearSurrogates();
  return true;
}

bool ModelStatementParser::FocusCategoryStatement(const char* text)
{
  if (!NeedVariables("FOCUSCATEGORY"))
    return false;
  const char* p = text;
  SkipEquals(p);
  char word[WordSize];
  // The category is read before the target is prepared, so a missing quote is reported without
  // loading any data.
  if (!ReadWord(p, word))
    return false;
  if (!PrepareCategoricalTarget(false))
    return false;
  int category = Project->TargetVariable->FindCategory(word);
  if (category < 0)
  {
    Runner->LogError("Target variable does not have this category: %s\n", word);
    return false;
  }
  Project->ChartFocusCategory = category;
  return true;
}

// ---- Model statements

bool ModelStatementParser::ValidationStatement(const char* text)
{
  const char* p = text;
  char word[WordSize];
  if (!ReadWord(p, word))
    return false;
  SkipBlanks(p);
  if (Is(word, "CROSS", "CROSSVALIDATE", "VFOLD"))
  {
    // ReadWord stops in front of "=", which is only checked here; ReadInteger and ReadReal skip it
    // themselves.
    if (*p != '=')
    {
      Runner->LogError("V-fold cross validation count missing: %s\n", text);
      return false;
    }
    int folds = ReadInteger(p);
    bool ok = SetValidationMethods(VALIDATION_CROSS_VALIDATION);
    ok = Set("TreeCvFolds", folds) && ok;
    return Set("BoostCvFolds", folds) && ok;
  }
  if (Is(word, "EXPLORATORY", "EXPLORE", "NONE"))
    return SetValidationMethods(VALIDATION_NONE);
  if (Is(word, "PROPORTION", "PROP", "SAMPLE"))
  {
    if (*p != '=')
    {
      Runner->LogError("PROPORTION value missing: %s\n", text);
      return false;
    }
    double proportion = ReadReal(p);
    // Written as a negated range so that a NaN, which atof can return for the text "nan", is
    // refused as well.
    if (!(proportion > 0 && proportion < 100))
    {
      Runner->LogError("Invalid proportion value: %s\n", text);
      return false;
    }
    return SetValidationProportion(proportion, true);
  }
  Runner->LogError("Unrecognized validation type: %s\n", text);
  return false;
}

// One row or depth entry is stored for several model kinds at once, so the limits hold whichever
// kind is built later. Entries stored before an unknown keyword stay in effect.
bool ModelStatementParser::LimitsStatement(const char* text)
{
  const char* p = text;
  char keyword[KeywordSize];
  int value = 0;
  bool ok = true;
  const char* entry = nullptr;
  while (NextEntry(p, keyword, &entry))
  {
    SkipBlanks(p);
    if (*p == '=')
      value = ReadInteger(p);
    if (Is(keyword, "ATOM", "MINROWS"))
    {
      ok = Set("TreeMinNodeToSplit", value) && ok;
      ok = Set("FunTreeMinNodeToSplit", value) && ok;
      ok = Set("BoostMinNodeToSplit", value) && ok;
      ok = Set("ForestMinNodeToSplit", value) && ok;
    }
    else if (Is(keyword, "DEPTH"))
    {
      ok = Set("TreeMaxLevels", value) && ok;
      ok = Set("BoostTreeDepth", value) && ok;
      ok = Set("ForestMaxLevels", value) && ok;
    }
    else
    {
      Runner->LogError("Unrecognized entry: %s\n", entry);
      return false;
    }
  }
  return ok;
}

// Each criterion keyword overwrites the same setting, so the last one in the text wins.
bool ModelStatementParser::SplitCriterionStatement(const char* text)
{
  const char* p = text;
  char keyword[KeywordSize];
  bool ok = true;
  const char* entry = nullptr;
  while (NextEntry(p, keyword, &entry))
  {
    if (Is(keyword, "GINI"))
      ok = Set("SplitCriterion", 2) && ok;
    else if (Is(keyword, "ENTROPY"))
      ok = Set("SplitCriterion", 3) && ok;
    else if (Is(keyword, "TWOING"))
      ok = Set("SplitCriterion", 4) && ok;
    else if (Is(keyword, "COST"))
      ok = Set("SplitCriterion", 5) && ok;
    else if (Is(keyword, "POWER"))
    {
      SkipBlanks(p);
      // The value may follow with or without "=", as in "POWER = 1.5" or "POWER 1.5". Looking at
      // the next character first leaves a following keyword alone when no value is given.
      if (*p == '=' || isdigit(static_cast<unsigned char>(*p)) || *p == '.')
        ReadReal(p); // read, without effect
    }
    else
    {
      Runner->LogError("Unrecognized entry: %s\n", entry);
      return false;
    }
  }
  return ok;
}

bool ModelStatementParser::PriorsStatement(const char* text)
{
  const char* p = text;
  char word[WordSize];
  if (!ReadWord(p, word))
    return false;
  int method = 0;
  // The keyword is first mapped to a method number, and an unknown or unsupported type returns
  // before any of the four prior settings is touched.
  if (Is(word, "DATA", "LEARN", "TEST"))
    method = 2;
  else if (Is(word, "EQUAL", "BALANCED"))
    method = 1;
  else if (Is(word, "MIX"))
    method = 4;
  else if (Is(word, "SPECIFY"))
  {
    Runner->LogError("Specified priors are not yet supported in the command language.");
    return false;
  }
  else
  {
    Runner->LogError("Invalid priors type: %s\n", text);
    return false;
  }
  bool ok = Set("TreePriorMethod", method);
  ok = Set("PriorMethodCopyA", method) && ok;
  ok = Set("PriorMethodCopyB", method) && ok;
  return Set("PriorMethod", method) && ok;
}

bool ModelStatementParser::CostsStatement(const char* text)
{
  const char* p = text;
  SkipEquals(p);
  if (!PrepareCategoricalTarget(true))
    return false;
  VarClass* target = Project->TargetVariable;
  // Taken after the target is prepared, because that step sets up the cost matrix. Both matrices
  // hold one row per actual and one column per predicted category.
  const int n = Project->CostMatrixSize;
  char word[WordSize];
  if (!ReadWord(p, word))
    return false;
  if (Is(word, "UNIT"))
  {
    Project->UseCostMatrix = 0;
    Set("MisclassificationMode", 1);
    // Unit costs are 0 on the diagonal and 1 elsewhere. The user's matrix is released as well, so
    // costs given earlier do not come back with the next COST statement.
    for (int a = 0; a < n; a++)
      for (int b = 0; b < n; b++)
        Project->CostMatrix[a * n + b] = a == b ? 0.0 : 1.0;
    free(Project->UserCostMatrix);
    Project->UserCostMatrix = nullptr;
    Project->UserCostMatrixSize = 0;
    return true;
  }
  if (!Is(word, "COST"))
  {
    Runner->LogError("Syntax error: %s\n", text);
    return false;
  }
  double cost = ReadReal(p);
  if (!ReadWord(p, word))
    return false;
  if (!Is(word, "CLASSIFY"))
  {
    Runner->LogError("Syntax error: %s\n", text);
    return false;
  }
  char actualText[WordSize];
  char predictedText[WordSize];
  if (!ReadWord(p, actualText) || !ReadWord(p, word))
    return false;
  if (!Is(word, "AS"))
  {
    Runner->LogError("Invalid syntax, missing \"AS\": %s\n", text);
    return false;
  }
  if (!ReadWord(p, predictedText))
    return false;
  int actual = target->FindCategory(actualText);
  int predicted = target->FindCategory(predictedText);
  // The upper bound matters as well as the negative result: an index of n or more would write
  // outside the n by n matrix.
  if (actual < 0 || predicted < 0 || actual >= n || predicted >= n)
  {
    Runner->LogError("Target variable does not have this category: %s\n",
                     actual < 0 || actual >= n ? actualText : predictedText);
    return false;
  }
  // An existing user matrix that is large enough is kept, so several COST statements add up. A new
  // one starts with unit costs, which leaves the pairs never named at 1. It comes from malloc and
  // must be released with free.
  if (!Project->UserCostMatrix || Project->UserCostMatrixSize < n)
  {
    free(Project->UserCostMatrix);
    Project->UserCostMatrix =
        static_cast<double*>(malloc(static_cast<size_t>(n) * n * sizeof(double)));
    // A failed allocation leaves a null pointer with size 0, so the next statement tries again.
    Project->UserCostMatrixSize = Project->UserCostMatrix ? n : 0;
    if (!Project->UserCostMatrix)
    {
      Runner->LogError("%s\n", ResultCodeText(RESULT_OUT_OF_MEMORY));
      return false;
    }
    for (int a = 0; a < n; a++)
      for (int b = 0; b < n; b++)
        Project->UserCostMatrix[a * n + b] = a == b ? 0.0 : 1.0;
  }
  // The user matrix may be larger than n, so each matrix is indexed with its own row length. With
  // n = 3 and a user size of 4, actual 1 and predicted 2 are cell 5 in the first and cell 6 in the
  // second.
  const int size = Project->UserCostMatrixSize;
  Project->CostMatrix[actual * n + predicted] = cost;
  Project->UserCostMatrix[actual * size + predicted] = cost;
  Set("MisclassificationMode", 2);
  Project->UseCostMatrix = 1;
  return true;
}

bool ModelStatementParser::PruningStatement(const char* text)
{
  const char* p = text;
  char keyword[KeywordSize];
  bool ok = true;
  const char* entry = nullptr;
  while (NextEntry(p, keyword, &entry))
  {
    // The value is kept as text because some keywords need an integer and others a real. It starts
    // empty for each entry, so that a value never carries over to the next keyword.
    char value[EntryValueSize] = "";
    SkipBlanks(p);
    if (*p == '=')
    {
      p++;
      SkipBlanks(p);
      int n = 0;
      for (; isalnum(static_cast<unsigned char>(*p)) || *p == '.'; p++)
        if (n < EntryValueSize - 1)
          value[n++] = *p;
      value[n] = '\0';
    }
    if (p == entry)
      p++; // a character that starts no entry
    if (Is(keyword, "PROPORTION", "PROP"))
      ok = SetValidationProportion(atof(value), false) && ok;
    else if (StartsWith(keyword, "CROSS"))
    {
      ok = SetValidationMethods(VALIDATION_CROSS_VALIDATION) && ok;
      // CROSS without a number switches the method and keeps the fold counts already set.
      if (value[0])
      {
        ok = Set("TreeCvFolds", atoi(value)) && ok;
        ok = Set("BoostCvFolds", atoi(value)) && ok;
      }
    }
    else if (Is(keyword, "EXPLORE", "NOPRUNE"))
    {
      // EXPLORE does what NOPRUNE does and also turns validation off.
      if (Is(keyword, "EXPLORE"))
        ok = SetValidationMethods(VALIDATION_NONE) && ok;
      ok = Set("TreePruneMethod", 4) && ok;
      ok = Set("BoostPruneSeries", 4) && ok;
    }
    else if (Is(keyword, "PRUNETOLERANCE"))
    {
      ok = Set("BoostPruneSeries", 1) && ok;
      ok = Set("BoostUsePruneTolerance", 1) && ok;
      // The tolerance is given in percent and stored as a fraction: 5 becomes 0.05.
      ok = Set("BoostPruneTolerance", atof(value) / 100) && ok;
    }
    else if (Is(keyword, "MINTREES"))
    {
      ok = Set("BoostMinTrees", atoi(value)) && ok;
      ok = Set("BoostUseMinTrees", 1) && ok;
    }
  }
  return ok;
}

bool ModelStatementParser::HoldbackFileStatement(const char* text)
{
  char name[BatchPathSize];
  BatchRunner::ReadArgument(text, name, sizeof(name));
  const SettingRow* row = FindSettingByName("HoldbackFileName");
  if (!row || !SetSettingText(Project, row, name))
    return false;
  // An empty name also turns off writing of the validation-row file.
  return Set("WriteHoldbackFile", name[0] ? 1 : 0);
}

// Although const, this has external linkage because the header declares it extern.
const char* const LegacyProjectExtension = ".kavx";

bool ModelStatementParser::ProjectVariantStatement(const char* text)
{
  char path[BatchPathSize];
  if (!BatchRunner::ReadArgument(text, path, sizeof(path)))
  {
    while (*text == ' ' || *text == '\t')
      text++;
    Runner->LogError("The file name is too long: %s\n", text);
    return false;
  }
  // Every legacy extension in the name becomes ".kvx" (the name only
  // shortens, so it still fits).
  const size_t legacy = strlen(LegacyProjectExtension);
  // "a.kavx" becomes "a.kvx": four characters are written over the match and the tail moves down
  // by one. The count of strlen + 1 takes the terminating zero along, and memmove is needed
  // because the two ranges overlap. The search resumes behind the replacement and ends when no
  // match is left.
  for (char* at = path; (at = FindSubstringNoCase(at, LegacyProjectExtension)) != nullptr;)
  {
    memcpy(at, ".kvx", 4);
    memmove(at + 4, at + legacy, strlen(at + legacy) + 1);
    at += 4;
  }
  ProjectClass* project = CurrentProject;
  CopyStringBounded(project->ProjectFileName, path, sizeof(project->ProjectFileName));
  if (!project->ProjectFileName[0])
  {
    Runner->LogError("You must specify the name of the project file.");
    return false;
  }
  const bool opened = Runner->OpenBatchProject(path);
  // Opening may put another object in CurrentProject, so the pointer is taken again even when the
  // call fails; the old one must not be used after it.
  Project = CurrentProject;
  return opened;
}

// ---- Tree-kind statements

bool ModelStatementParser::ReadCommonTreeOption(const char*& p, const char* keyword)
{
  if (Is(keyword, "PROPORTION", "PROP"))
    SetValidationProportion(ReadReal(p), false);
  else if (StartsWith(keyword, "CROSS"))
  {
    int folds = ReadInteger(p);
    SetValidationMethods(VALIDATION_CROSS_VALIDATION);
    Set("TreeCvFolds", folds);
    Set("BoostCvFolds", folds);
  }
  else if (Is(keyword, "EXPLORE"))
    SetValidationMethods(VALIDATION_NONE);
  else if (Is(keyword, "NOPRUNE"))
  {
    Set("TreePruneMethod", 4);
    Set("BoostPruneSeries", 4);
  }
  else
    return false;
  return true;
}

namespace
{
// The options the single-tree and TreeBoost statements read without effect.
const char* const TreeIgnoredOptions = "GO ST SC FULLREPORT PROB PP PLOTS MV MP PF APPLY UPDATE "
                                       "MISSING MITERATIONS PPARCOOR LITER SITER OUTLIERS SEED FP FPN";
// Those of the forest statement.
const char* const ForestIgnoredOptions = "GO LOOK SCALE PROXIMAL BOOTSTRAP APPLY UPDATE MISSING "
                                         "MITERATIONS PPARCOOR LITER SITER OUTLIERS SEED FP FPN";
} // namespace

bool ModelStatementParser::ReadOptionList(
    const char* text, const std::function<bool(const char*& p, const char* keyword)>& option)
{
  // Cleared at the start so that a value refused by an earlier statement does not fail this one.
  SetFailed = false;
  bool ok = true;
  char keyword[KeywordSize];
  const char* p = text;
  const char* item = nullptr;
  while (NextEntry(p, keyword, &item))
  {
    // An unknown keyword does not end the list: later options are still read and stored, and the
    // statement as a whole returns false.
    if (!option(p, keyword))
    {
      // With an empty keyword the message shows the text from the entry on, so the character that
      // caused it can be seen.
      Runner->LogError("Unrecognized option keyword: %s\n", keyword[0] ? keyword : item);
      SkipToComma(p);
      if (p == item)
        p++;
      ok = false;
    }
  }
  return ok && !SetFailed;
}

bool ModelStatementParser::SingleTreeStatement(const char* text)
{
  Set("ModelType", MODEL_SINGLE_TREE);
  return ReadOptionList(text, [&](const char*& p, const char* keyword) {
    if (Is(keyword, "NODES"))
    {
      // A node count is stored as the depth that can hold it: NODES = 10 gives 5 levels.
      Set("TreeMaxLevels", LevelsForNodes(ReadInteger(p)));
      return true;
    }
    if (Is(keyword, "LEVELS", "MAXLEVELS", "DEPTH", "MAXDEPTH"))
    {
      Set("TreeMaxLevels", ReadInteger(p));
      return true;
    }
    if (Is(keyword, "ATOM", "MINROWS"))
    {
      int rows = ReadInteger(p);
      Set("TreeMinNodeToSplit", rows);
      Set("FunTreeMinNodeToSplit", rows);
      return true;
    }
    if (Is(keyword, "TEST"))
    {
      // TEST = YES holds out 20 percent of the rows, and NO turns validation off. It changes only
      // the single-tree settings, while the shared PROPORTION and CROSS options also switch the
      // other model kinds.
      if (ReadYesNo(p))
      {
        Set("TreeValidationMethod", VALIDATION_RANDOM_PERCENT);
        Set("TreeValidationPercent", 20);
      }
      else
        Set("TreeValidationMethod", VALIDATION_NONE);
      return true;
    }
    if (Is(keyword, "GB"))
    {
      Set("LiftGainChartBins", ReadInteger(p));
      return true;
    }
    return ReadCommonTreeOption(p, keyword) || ReadIgnoredOption(p, keyword, TreeIgnoredOptions);
  });
}

bool ModelStatementParser::TreeBoostStatement(const char* text)
{
  Set("ModelType", MODEL_TREEBOOST);
  // A node limit left by an earlier statement is switched off first; only a NODES option in this
  // list turns it on again.
  Set("BoostLimitNodes", 0);
  return ReadOptionList(text, [&](const char*& p, const char* keyword) {
    if (Is(keyword, "TREES", "MAXTREES"))
      Set("BoostMaxTrees", ReadInteger(p));
    else if (Is(keyword, "MINTREES"))
    {
      Set("BoostMinTrees", ReadInteger(p));
      Set("BoostUseMinTrees", 1);
    }
    else if (Is(keyword, "NODES"))
    {
      Set("BoostLimitNodes", 1);
      Set("BoostMaxNodes", ReadInteger(p));
    }
    else if (Is(keyword, "LEVELS", "MAXLEVELS", "DEPTH", "MAXDEPTH"))
      Set("BoostTreeDepth", ReadInteger(p));
    else if (Is(keyword, "ATOM", "MINROWS"))
      Set("BoostMinNodeToSplit", ReadInteger(p));
    else if (Is(keyword, "LEARNRATE", "SHRINKAGE", "SHRINKAGEFACTOR", "SHRINKFACTOR"))
    {
      // The "=" is skipped here because the value may be the word AUTO, which has to be tested
      // before a number is read. A number turns automatic shrinkage off, so the given factor is
      // the one in force.
      SkipEquals(p);
      if (StartsWith(p, "AUTO"))
      {
        p += 4;
        Set("BoostAutoShrink", 1);
      }
      else
      {
        Set("BoostAutoShrink", 0);
        Set("BoostShrinkFactor", ReadReal(p));
      }
    }
    else if (Is(keyword, "SUBSAMPLE"))
      Set("BoostRowProportion", ReadReal(p));
    else if (Is(keyword, "INFLUENCE"))
      Set("BoostInfluenceTrimming", ReadReal(p));
    else if (Is(keyword, "BREAKDOWN"))
      Set("BoostHuberQuantile", ReadReal(p));
    else if (Is(keyword, "TEST"))
    {
      if (ReadYesNo(p))
      {
        Set("BoostValidationMethod", VALIDATION_RANDOM_PERCENT);
        Set("BoostValidationPercent", 20);
      }
      else
        Set("BoostValidationMethod", VALIDATION_NONE);
    }
    else if (Is(keyword, "PRUNETOLERANCE"))
    {
      double tolerance = ReadReal(p);
      Set("BoostPruneSeries", 1);
      Set("BoostUsePruneTolerance", 1);
      Set("BoostPruneTolerance", tolerance / 100);
    }
    else if (Is(keyword, "GB"))
      Set("LiftGainChartBins", ReadInteger(p));
    else
      return ReadCommonTreeOption(p, keyword) ||
             ReadIgnoredOption(p, keyword, TreeIgnoredOptions);
    return true;
  });
}

bool ModelStatementParser::ForestStatement(const char* text)
{
  Set("ModelType", MODEL_FOREST);
  // The shared tree options are not tried here, so CROSS, PROPORTION, EXPLORE and NOPRUNE are
  // reported as unknown in a forest list.
  return ReadOptionList(text, [&](const char*& p, const char* keyword) {
    if (Is(keyword, "TREES"))
      Set("ForestTreeCount", ReadInteger(p));
    else if (Is(keyword, "PREDS"))
    {
      SkipEquals(p);
      if (StartsWith(p, "SQR"))
      {
        Set("ForestPredictorControl", 2);
        // The rest of the word is skipped, so that with "SQRT" the final letter is not taken for
        // the next keyword.
        while (isalnum(static_cast<unsigned char>(*p)))
          p++;
      }
      else if (isdigit(static_cast<unsigned char>(*p)))
        Set("ForestFixedPredictors", ReadInteger(p));
      else
      {
        Runner->LogError("Invalid value with PRED option: %s\n", p);
        SkipToComma(p);
        // No call of Set reports this failure, so the flag is raised by hand. The lambda still
        // returns true, which avoids a second message calling the keyword itself unrecognized.
        SetFailed = true;
      }
    }
    else if (Is(keyword, "NODES"))
      Set("ForestMaxLevels", LevelsForNodes(ReadInteger(p)));
    else if (Is(keyword, "LEVELS", "MAXLEVELS", "DEPTH", "MAXDEPTH"))
      Set("ForestMaxLevels", ReadInteger(p));
    else if (Is(keyword, "ATOM", "MINROWS"))
      Set("ForestMinNodeToSplit", ReadInteger(p));
    else
      return ReadIgnoredOption(p, keyword, ForestIgnoredOptions);
    return true;
  });
}
