// Statements that set up a model directly in a project: target and
// predictors, categorical variables and class labels, the weight variable,
// the focus category, priors, costs, validation, pruning, size limits, the
// split criterion, and the options of single trees, TreeBoost series and
// forests.
//
// The command-file interpreter does not route any statement here (a
// command file that uses them gets "Unrecognized command"); the parsers
// keep the statement forms ready. Each takes the statement's text after
// its keyword, writes its messages into the batch log of its runner
// (LogError) and returns true on success. Numeric settings are stored
// through the project settings table, so a value outside a setting's
// bounds is refused with a message and changes nothing.
#pragma once

#include <functional>
#include <vector>

class BatchRunner;
class ProjectClass;
class VarClass;

// The four-letter project extension of the older builds, which the project
// statement's variant reads as ".kvx".
extern const char* const LegacyProjectExtension;

class ModelStatementParser
{
public:
  ModelStatementParser(BatchRunner* runner, ProjectClass* project);

  // ---- Variable statements
  // name [= list]: the target and, with a list, the predictors.
  bool TargetStatement(const char* text);
  // CATEGORY [list]
  bool CategoryStatement(const char* text);
  // EXCLUDE list
  bool ExcludeStatement(const char* text);
  // KEEP [list]
  bool KeepStatement(const char* text);
  // CLASS [name value = label, ...]
  bool ClassStatement(const char* text);
  // name: the weight variable.
  bool WeightStatement(const char* text);
  // FOCUSCATEGORY [=] category
  bool FocusCategoryStatement(const char* text);

  // ---- Model statements
  // CROSS = n, EXPLORE, PROPORTION = p and their other spellings.
  bool ValidationStatement(const char* text);
  // ATOM = n, DEPTH = n
  bool LimitsStatement(const char* text);
  // GINI, ENTROPY, TWOING, COST, POWER [value]
  bool SplitCriterionStatement(const char* text);
  // DATA, EQUAL, MIX, SPECIFY and their other spellings.
  bool PriorsStatement(const char* text);
  // [=] UNIT, or COST x CLASSIFY a AS b
  bool CostsStatement(const char* text);
  // PROPORTION, CROSS..., EXPLORE, NOPRUNE, PRUNETOLERANCE, MINTREES
  bool PruningStatement(const char* text);
  // A file name: the validation-row file.
  bool HoldbackFileStatement(const char* text);
  // A file name: the project template, as PROJECT loads it, but with the
  // legacy project extension (LegacyProjectExtension, anywhere in the name,
  // in any case) read as ".kvx" and no FOLDER put in front. The statements
  // then set up the project loaded.
  bool ProjectVariantStatement(const char* text);

  // ---- Tree-kind statements (option lists)
  bool SingleTreeStatement(const char* text);
  bool TreeBoostStatement(const char* text);
  bool ForestStatement(const char* text);

  // The smallest level count L >= 2 with 2^(L-1) >= nodes, at most 50.
  static int LevelsForNodes(int nodes);

private:
  // ---- Reading steps; each moves `p` past what it read.
  static void SkipBlanks(const char*& p);
  // A variable name (quoted or a run of letters, digits, "_" and "$") into
  // name (60 bytes); false after its message.
  bool ReadVariableName(const char*& p, char* name);
  // The project's variable of that name without regard to case; the checked
  // form logs "Unrecognized variable name".
  VarClass* FindVariable(const char* name);
  VarClass* FindVariableChecked(const char* name);
  // The variable a target or weight statement names: null after "Invalid
  // syntax, missing variable name" or "Undefined <role> variable name".
  VarClass* ReadRoleVariable(const char*& p, const char* text, const char* role);
  // A word (quoted, or letters, digits and "_") into word (WordSize bytes);
  // false after its message when a quote is not closed.
  bool ReadWord(const char*& p, char* word);
  // Skips blanks, an optional "=" and blanks.
  static void SkipEquals(const char*& p);
  static int ReadInteger(const char*& p);
  static double ReadReal(const char*& p);
  bool ReadYesNo(const char*& p);
  // A variable list; false (and an empty list) after its message.
  bool ReadVariableList(const char*& p, std::vector<VarClass*>* list);
  // The keyword of an option list item (letters and digits) into keyword.
  static void ReadOptionKeyword(const char*& p, char* keyword);
  // Moves past blanks and commas to the next entry of a list and reads its
  // keyword, with *start at the entry; false at the end of the text.
  static bool NextEntry(const char*& p, char* keyword, const char** start);
  // Skips the text up to (not past) the next comma.
  static void SkipToComma(const char*& p);
  // The options that are read and have no effect; true when `keyword` is
  // one of them and is among `accepted` (blank-separated names).
  bool ReadIgnoredOption(const char*& p, const char* keyword, const char* accepted);
  // Reads the items of an option list, each a keyword that `option` reads
  // the value of; `option` returns false for a keyword it does not know,
  // which is logged and skipped up to the next comma. True when every item
  // was known and every value fitted its setting.
  bool ReadOptionList(const char* text,
                      const std::function<bool(const char*& p, const char* keyword)>& option);
  // Options shared by the single-tree and TreeBoost statements; true when
  // `keyword` is one of them.
  bool ReadCommonTreeOption(const char*& p, const char* keyword);

  // ---- Settings
  // Stores value into the setting of that name; false after a message when
  // the value lies outside the setting's bounds.
  bool Set(const char* name, double value);
  // The validation method of single trees, forests and TreeBoost.
  bool SetValidationMethods(int method);
  // Methods 3 and the hold-out percent trunc(p x 100) of single trees and
  // TreeBoost (and forests when withForest).
  bool SetValidationProportion(double p, bool withForest);
  // Without the variables: the "You must specify a USE command" message.
  bool NeedVariables(const char* statement);
  // The target made categorical, the data read and the categories set up
  // for the focus-category and cost statements; false after a message.
  bool PrepareCategoricalTarget(bool costs);

  BatchRunner* Runner;   // the run whose log receives the messages
  ProjectClass* Project; // the project the statements set up
  bool SetFailed;        // a value of the current option list did not fit its setting
};
