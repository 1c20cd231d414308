// Variables (data columns) of a project, their categories, value labels and
// the input records through which built models refer to them.
//
// A project's variables form one list in data-column order. A variable
// carries its name and role, its type flags, its categories (a value, a
// value range or a text, each with the count of its rows), optional
// value labels, its range and statistics, the settings the pages attach to
// it, and its surrogate lists. Category entries come from the project's
// category pool, so a variable hands them back to its owner project.
//
// Category membership is the 16-bit category index per data row
// (RowCategories), so a row's category is found in constant time and the
// memory grows with rows, not with categories times rows (an entry keeps no
// row set); NoCategory marks a row outside every category, which is why a
// variable holds at most MaxCategoryCount categories.
#pragma once

#include <cstdint>

#include "foundation/BitSet.h"

class ProjectClass;
class VarClass;

// The per-row category index of a row that is in no category.
const uint16_t NoCategory = 0xFFFF;
// Most categories a variable may have: every index must fit the 16-bit
// per-row array without meeting NoCategory.
const int MaxCategoryCount = 65535;
// What AddCategory returns for a new text when the variable already has
// MaxCategoryCount categories.
const int CategoryLimitReached = -2;
// Characters kept of a variable name (the array holds one more for the NUL).
const int VariableNameLength = 59;
// Characters kept of a category text in names and displays.
const int CategoryTextLength = 149;

// One category of a variable: a value (or a value range) with its rows.
// Entries come from the project's category pool (ProjectClass::GetCategoryObject).
struct CategoryEntry
{
  // No link, index -1, values 0, count 0, no text.
  CategoryEntry();

  // Copies text, values, count and index of source. An entry keeps no rows
  // (the variable's per-row index says which rows are in which category), so
  // the shift and row limit of a lagged copy only concern that index. False
  // when memory runs out.
  bool CopyShifted(const CategoryEntry& source, int shift, int rowLimit);

  CategoryEntry* Next;   // next category of the variable; the free-list link in the pool
  int Index;             // index of the category within its variable
  double Value;          // index (categorical), value, or low end of a bin
  double RangeHigh;      // high end of a bin; the value of a value category
  int RowCount;          // number of data rows in this category
  int LastRow;           // the last row counted (rows arrive in order); -1 for none
  char* Name;            // category text of a categorical variable (malloc), or null
};

// A display label for one category text of a categorical variable.
struct CategoryLabel
{
  // Empty: no link, no texts.
  CategoryLabel();

  // Both texts duplicated from source, no link; false when memory runs out.
  bool Copy(const CategoryLabel& source);
  // Frees both texts.
  void FreeTexts();

  CategoryLabel* Next;   // next label of the variable
  char* ValueText;       // the category text the label is for (malloc)
  char* LabelText;       // the text shown in its place (malloc)
};

// One surrogate of a predictor: another predictor that supplies its value
// when it is missing.
struct SurrogateEntry
{
  SurrogateEntry* Next;            // next surrogate of the predictor
  char PredictorName[60];          // the predictor this entry serves
  char SurrogateName[60];          // the surrogate variable
  VarClass* Surrogate;             // the surrogate variable (borrowed)
  int CategoryIndex;               // category of a categorical surrogate whose indicator is used (1 fresh)
  char CategoryText[152];          // that category's text
  int Column;                      // data column of the surrogate (-1)
  int Spare;                       // further value (-1)
  int Degree;                      // polynomial degree (1)
  double Association;              // association with the predictor
  double Coefficients[8];          // constant and powers 1 to 7
};

// One input of a built model: a variable, or one category of a categorical
// variable used as a 0/1 indicator. Models own arrays of these and rebind
// the variables by column after a data read (ProjectClass::BindModelInputs).
struct ModelInput
{
  int Column;            // data column of the variable
  VarClass* Variable;    // the variable (borrowed), rebound by column
  int CategoryCode;      // category this input indicates; -1 for a continuous input
  int CategoryCount;     // categories of the variable
  double RangeLow;       // low end of the input's range (0 for an indicator)
  double RangeHigh;      // high end of the input's range (1 for an indicator)
};

// A list of variables collected by the command-file parsers.
struct VariablePtrList
{
  struct Node
  {
    VarClass* Variable;  // the variable (borrowed)
    Node* Next;          // next node
  };

  // Empty list (head and tail null) without freeing anything.
  void Init();
  // Adds a node at the tail; false when memory runs out.
  bool Append(VarClass* variable);
  // Deletes the nodes; head and tail null.
  void Clear();
  // The same as Clear.
  void RemoveAll() { Clear(); }

  Node* Head;            // first node, or null
  Node* Tail;            // last node, or null
};

// Roles of a variable.
enum VariableRole
{
  ROLE_UNUSED = 0,
  ROLE_PREDICTOR = 1,
  ROLE_TARGET = 2,
  ROLE_WEIGHT = 3
};

// Kinds of time-series generation asked of a variable (GeneratedVariables).
enum TimeSeriesGeneration
{
  GENERATE_LAG = 1,
  GENERATE_DELTA = 2,
  GENERATE_LINEAR_TREND = 4,
  GENERATE_SHORT_AVERAGE = 8,
  GENERATE_LONG_AVERAGE = 16,
  GENERATE_EXPONENTIAL_AVERAGE = 32,
  GENERATE_SLOPE = 64,
  GENERATE_EXPONENTIAL_TREND = 128
};

class VarClass;

// Deletes a chain of variables (linked by Next) with their categories.
void DeleteVariableChain(VarClass* chain);

class VarClass
{
public:
  // The defaults of a fresh variable of the owner project.
  explicit VarClass(ProjectClass* owner = nullptr);
  // Releases the categories, the saved categories, the labels, the fold
  // importances and both surrogate lists.
  virtual ~VarClass();

  VarClass(const VarClass&) = delete;
  VarClass& operator=(const VarClass&) = delete;

  void SetColumn(int column) { Column = column; }
  bool IsPredictor() const { return Role == ROLE_PREDICTOR; }

  // ---- Names and texts (VarClassText.cpp). Every out text holds `size`
  // bytes and is cut to size - 1 characters.
  // The name; with asIdentifier every character that is not a letter or
  // digit becomes '_'.
  void GetName(char* out, int size, bool asIdentifier) const;
  // The whole name in identifier form (source translation, GEP).
  void GetIdentifierName(char* out, int size) const;
  // For a categorical variable with withCategory the name with the category
  // in braces; otherwise the name.
  void GetDisplayName(char* out, int size, int category, bool withCategory, bool useLabels) const;
  // The name (at most 59 characters), then '{', the category text (at most
  // 149 characters), then '}'.
  void GetNameWithCategory(int index, char* out, int size, bool useLabels, bool asIdentifier) const;
  // The text of category `index`: the category text of a categorical
  // variable (its label when useLabels and one exists), else the value
  // written with 6 significant digits; empty for an index out of range.
  void GetCategoryText(int index, char* out, int size, bool useLabels, bool asIdentifier) const;
  // The same from an entry.
  void GetEntryText(const CategoryEntry* entry, char* out, int size, bool useLabels,
                    bool asIdentifier) const;
  // The value text, followed by "  (label)" when a different label exists
  // and both fit with 4 characters to spare.
  void GetCategoryValueAndLabel(int index, char* out, int size) const;
  // Width of the category column of the categories report.
  int GetCategoryTextWidth(bool useLabels) const;
  bool HasCategoryLabels() const { return Labels != nullptr; }
  // The label of a category text (compared without regard to case), or null.
  const CategoryLabel* FindLabel(const char* valueText) const;
  // Adds a label (copies of both texts) at the end of the list; false when
  // memory runs out.
  bool AddCategoryLabel(const char* valueText, const char* labelText);

  // ---- Categories (VarClass.cpp)
  // The index of the category with this text (without regard to case),
  // added at the end of the list when new; with row >= 0 the row is added to
  // it. A negative row adds or finds the category without a row. -1 when
  // memory runs out; CategoryLimitReached for a new text when the variable
  // has MaxCategoryCount categories already (nothing is added, so a file
  // of endless distinct texts takes bounded memory).
  int AddCategory(int row, const char* text, int growthHint);
  // Position of the category with this text (without regard to case); -1.
  int FindCategory(const char* text) const;
  // Value of the category with this text: binary search of ByName when set
  // up, else a walk of the list; -1 when absent.
  int LookupCategoryValue(const char* text) const;
  // The saved entry whose text equals that of current category `index`.
  CategoryEntry* FindSavedCategory(int index) const;
  // New array (malloc) of the category indexes in report order; null for no
  // categories or no memory.
  int* GetSortedCategoryOrder(bool useLabels) const;
  // The current categories become the saved list; the current ones are
  // released.
  void SaveCategories();
  // Returns every entry to the owner's pool and frees the index arrays.
  void ReleaseCategories();
  // Frees the saved entries.
  void FreeSavedCategories();
  // Replaces the categories with copies of source's, rows shifted by
  // GeneratedSpan (rows at or beyond rowCount dropped); false when memory
  // runs out.
  bool CopyCategories(const VarClass* source, int rowCount);
  // Frees the labels.
  void FreeCategoryLabels();
  // Entry of category `index` through ByIndex (or the list); null when out
  // of range.
  CategoryEntry* GetCategoryEntry(int index) const;
  // A zeroed importance accumulator per fold; cross-validated importance 0.
  bool AllocateFoldImportance(int folds);
  // Deletes the computed surrogate list.
  void FreeSurrogates();
  // Deletes the surrogate list read from the project file.
  void FreeSavedSurrogates();

  // ---- Links
  VarClass* Next;                  // next variable in data-column order
  ProjectClass* Owner;             // project whose pool holds the categories (borrowed)
  CategoryLabel* Labels;           // first value label, or null
  VarClass* LinkedVariable;        // same-named variable of the other list while scoring (borrowed)
  VarClass* SourceVariable;        // variable a generated series is computed from (borrowed)
  int SourceColumn;                // data column of the source variable (-1)

  // ---- Identity and role
  char Name[60];                   // variable name as in the data file's header
  int Role;                        // VariableRole
  int Column;                      // data column
  int TranslationIndex;            // number given by the source translator (-1)
  int MissingRows;                 // data rows in which the value is missing

  // ---- Categories
  int CategoryCount;               // number of categories
  double BinLow;                   // binned: low end of the divided range
  double BinHigh;                  // binned: high end of the divided range
  double BinWidth;                 // binned: width of one bin
  double RangeLow;                 // smallest value seen (missing code when unknown)
  double RangeHigh;                // largest value seen (missing code when unknown)
  BitSet MissingRowSet;            // rows in which the value is missing
  bool IsCategorical;              // values are category texts
  bool IsCharacter;                // the texts are not all numbers
  bool HasTextValues;              // a non-numeric text was seen in this read (kept across a reset when IsKept)
  bool ValuesScanned;              // a value below -1, above 2 or with a fraction was seen in this read
  bool IsKept;                     // keep HasTextValues across a data reset
  int FunctionTreeSetting;         // other than 0 or 1 keeps the predictor out of ordinary function-tree splits
  CategoryEntry* Categories;       // first category
  CategoryEntry** ByIndex;         // entry of each category index (malloc), or null
  CategoryEntry** ByIndexSecond;   // a second array in index order (malloc), or null
  CategoryEntry** ByName;          // entries sorted by text, for binary search (malloc), or null
  uint16_t* RowCategories;         // category index per data row, NoCategory for none (malloc), or null
  int SavedCategoryCount;          // categories kept from before a data re-read
  CategoryEntry* SavedCategories;  // first of those (owned copies, not pooled)
  bool IsBinned;                   // the categories are value ranges

  // ---- Page settings
  bool ForcedInitialSplit;         // force the first split of a tree on this variable
  bool PreferredSplitter;          // wins ties between equally good splits
  double VariableWeight;           // variable weight in split selection (1.0)
  bool ScoreOutput;                // copied to the score output file
  int GeneratedVariables;          // TimeSeriesGeneration bits asked of this variable
  int LcaPartition;                // latent-class partition (0 one of its own)

  // ---- Importance
  double Importance;               // variable importance of the last model
  double SecondImportance;         // second importance accumulator of the tree builders
  double SeriesImportance;         // importance summed over the trees of a series or forest
  double CvImportance;             // mean of the per-fold importances (missing code until computed)
  double* FoldImportances;         // one accumulator per fold (malloc), or null
  int FoldCount;                   // entries of FoldImportances

  // ---- Statistics
  double Mean;                     // mean (missing code until computed)
  double DefaultValue;             // value replacing a missing value (median or most frequent category)
  double PcaDefaultValue;          // value a bound PCA transformation uses for this input
  double Spread;                   // spread used with the default value for scaling
  double Centre;                   // centre of network input scaling
  double HalfRange;                // half range of network input scaling
  double StdDev;                   // weighted standard deviation
  double Variance;                 // weighted variance

  // ---- Origin and marks
  bool SeenInHeader;               // set while the header is read
  bool KeepMark;                   // used while PCA component variables are merged
  bool CreatedByXfm;               // made by the project's XFM program
  bool IsPcaComponent;             // a component of the bound PCA transformation
  bool IsPcaInput;                 // an input of the bound PCA transformation
  bool IsGenerated;                // a generated time-series variable
  int PcaComponentIndex;           // component number from 0 (-1)
  int GeneratedKind;               // kind of a generated time-series variable
  int GeneratedSpan;               // its lag or span
  int ScoreColumn;                 // column in the scoring run (-1)

  // ---- Surrogates
  SurrogateEntry* Surrogates;      // computed surrogate list of the last model, owned
  SurrogateEntry* SavedSurrogates; // surrogate list read from the project file, owned

private:
  // Case-folded category text -> entry and list position (VarClass.cpp).
  struct TextLookup;
  // Frees ByIndex, ByIndexSecond, ByName and RowCategories.
  void FreeIndexArrays();
  // Drops the text look-up of the categories.
  void FreeTextLookup() const;
  // The text look-up of the current list, built when missing or stale;
  // null when the list is short or memory runs out. Built and used on the
  // thread that reads the data, never from worker threads.
  TextLookup* GetTextLookup() const;
  // The entry with this text (without regard to case) and its position;
  // null when absent.
  CategoryEntry* FindCategoryEntry(const char* text, int* position) const;

  mutable TextLookup* CategoryLookup = nullptr; // text look-up of long category lists, or null
};

// Name of a model input: the variable name, and for a categorical input the
// category in braces, except for the "1"/"True"/"T" category of a two-category
// variable whose other category is "0"/"False"/"F".
void GetModelInputName(const ModelInput* input, char* out, int size, bool useLabels,
                       bool asIdentifier);

// Context of the category comparators.
struct CategorySortContext
{
  ProjectClass* Project;   // the project (may be null)
  const VarClass* Variable; // the variable whose categories are sorted
  bool UseLabels;          // compare label texts where labels exist
};

// Report order of two category texts: numerically ascending when both are
// numbers (without exponents), otherwise without regard to case.
int CompareCategoryTexts(const char* a, const char* b);
// Heap-sort comparators. a and b are category indexes stored as int
// records; context is a CategorySortContext.
int CompareCategoryIndexes(const void* a, const void* b, void* context, void* user);
// CategoryEntry pointers; context is a CategorySortContext: the texts of a
// categorical variable as above, otherwise ascending by value.
int CompareCategoryEntries(const void* a, const void* b, void* context, void* user);
// CategoryEntry pointers: names compared without regard to case.
int CompareCategoryEntryNames(const void* a, const void* b, void* context, void* user);
// VarClass pointers: importance descending.
int CompareVariablesByImportance(const void* a, const void* b, void* context, void* user);

// True when text is a number: leading blanks skipped; digits, blanks, '.',
// the decimal character, a leading sign and (with allowExponent) an
// exponent with its sign; at least one digit, one decimal point at most.
bool IsNumberText(const char* text, bool allowExponent, char decimalPoint);
