// Variables (data columns) of a project, their categories and surrogates.
//
// This header holds what the project object itself needs of a variable: the
// list link, the name, the column and role, the data-state flags that a data
// reset clears, the range, the category list and the computed surrogate list.
// The variable set-up adds its statistics and operations to these classes.
#pragma once

#include "foundation/BitSet.h"

// One category of a variable: a value (or a value range) with its rows.
// Entries come from the project's category pool (ProjectClass::GetCategoryObject).
struct CategoryEntry
{
  CategoryEntry* Next;   // next category of the variable; the free-list link in the pool
  int Index;             // index of the category within its variable
  double Value;          // value, or low end of the range
  double RangeHigh;      // high end of the range
  int BitCapacity;       // positions the row set was sized for
  BitSet Rows;           // rows holding this category
  int RowCount;          // number of those rows
  char* Name;            // category text (malloc), or null
};

// One surrogate of a predictor: another predictor that supplies its value
// when it is missing.
struct SurrogateEntry
{
  SurrogateEntry* Next;            // next surrogate of the predictor
  char PredictorName[60];          // the predictor this entry serves
  char SurrogateName[60];          // the surrogate variable
  class VarClass* Surrogate;       // the surrogate variable (borrowed)
  int CategoryIndex;               // category of a categorical surrogate whose indicator is used (1 fresh)
  char CategoryText[152];          // that category's text
  int Column;                      // data column of the surrogate (-1)
  int Spare;                       // further value (-1)
  int Degree;                      // polynomial degree (1)
  double Association;              // association with the predictor
  double Coefficients[8];          // constant and powers 1 to 7
};

// Roles of a variable.
enum VariableRole
{
  ROLE_UNUSED = 0,
  ROLE_PREDICTOR = 1,
  ROLE_TARGET = 2,
  ROLE_WEIGHT = 3
};

class VarClass
{
public:
  VarClass();
  virtual ~VarClass();

  VarClass(const VarClass&) = delete;
  VarClass& operator=(const VarClass&) = delete;

  // Deletes the computed surrogate list.
  void FreeSurrogates();

  // True when the role is predictor.
  bool IsPredictor() const { return Role == ROLE_PREDICTOR; }

  VarClass* Next;              // next variable in data-column order
  char Name[60];               // variable name
  int Column;                  // data column
  int Role;                    // VariableRole
  bool IsCategorical;          // the variable is categorical
  bool IsCharacter;            // the variable holds character text (categorical only)
  bool HasTextValues;          // the data read hold non-numeric values (kept across a reset when IsKept)
  bool ValuesScanned;          // the values were scanned since the data were read
  bool IsKept;                 // keep HasTextValues across a data reset
  double RangeLow;             // smallest value (the missing-value code when unknown)
  double RangeHigh;            // largest value (the missing-value code when unknown)
  CategoryEntry* Categories;   // first category
  int CategoryCount;           // number of categories
  SurrogateEntry* Surrogates;  // computed surrogate list, owned
  double Importance;           // relative importance of the last run
  double SecondImportance;     // second importance accumulator
};
