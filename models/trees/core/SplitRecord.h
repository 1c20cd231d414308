// One split of a tree group on one predictor.
//
// An ordered split (Continuous set) cuts the predictor's value categories at
// SortedIndex: categories below it go left, the others right; for a
// continuous predictor CutValue separates the two sides (a value below it
// goes left). A category split lists the categories that go to each side;
// a category in neither set routes nowhere. The same record serves primary,
// competitor and surrogate splits; the split search reuses records through
// ClearFields.
#pragma once

#include "foundation/BitSet.h"

class VarClass;

// The fitted function of a function-tree split; the function tree derives
// from it. Owned by its split record.
class SplitFunction
{
public:
  virtual ~SplitFunction() {}
  // The function's value for a data row; false when it cannot be computed
  // (a missing input).
  virtual bool Evaluate(int row, double* value) = 0;
  // Writes the formula of the function into out (size bytes, cut to fit).
  virtual void WriteFormula(char* out, int size) = 0;
  // The name of the kind of function ("Linear", "Quadratic", ...) shown in
  // the group report.
  virtual const char* FunctionName() const { return "Fitted"; }
};

class SplitRecord
{
public:
  // Three empty category sets and every other field cleared.
  SplitRecord();
  // Frees the function, the left-row set and the residuals.
  ~SplitRecord();

  SplitRecord(const SplitRecord&) = delete;
  SplitRecord& operator=(const SplitRecord&) = delete;

  // Resets every scalar field (Continuous becomes true, Factor 1.0) and
  // frees the owned function, row set and residuals; the category sets keep
  // their contents.
  void ClearFields();

  // True when the split is a function-tree split.
  bool IsFunction() const { return FunctionFit != nullptr; }

  VarClass* Variable;           // the split predictor (borrowed)
  SplitFunction* FunctionFit;   // function-tree split: the fitted function (owned), else null
  SplitRecord* Next;            // link to a further record; null
  int Spare;                    // 0
  bool Continuous;              // true: cut at SortedIndex / CutValue; false: category sets
  int SortedIndex;              // ordered splits: value categories below it go left
  double CutValue;              // ordered splits: a value below it goes left
  BitSet LeftCategories;        // category splits: categories that go left
  BitSet RightCategories;       // category splits: categories that go right
  BitSet SuperClassCategories;  // target categories of the super-class the split was found with
  BitSet* SplitRows;            // function splits: rows of the child (owned), else null
  double* Residuals;            // function splits: residuals handed to the child (malloc), else null
  double ChildVariance;         // function splits: variance handed to the child
  double ChildSumOfSquares;     // function splits: sum of squares handed to the child
  double ChildWithinSumOfSquares; // function splits: within sum of squares handed to the child
  double ChildMean;             // function splits: mean handed to the child
  double ChildWeight;           // function splits: weight handed to the child
  double WithinSumOfSquares;    // regression: W_L v_L + W_R v_R of the split
  double LookAheadSumOfSquares; // function trees: sum of squares after the look-ahead below the split
  double Improvement;           // improvement of the split
  double WeightedImprovement;   // improvement times the variable weight; first ranking key
  double Association;           // surrogate splits: association with the primary split
  float Factor;                 // 1.0; function trees: the complexity factor of the split
  short Spare16;                // 0
  bool Reversed;                // surrogate splits: the left side stands for the primary's right side
  int RankKey1;                 // secondary ranking key, lower first
  int RankKey2;                 // third ranking key, lower first
  bool ExplicitCut;             // CutValue was set directly, not from the position
  bool SuperClass;              // found through a target super-class
};
