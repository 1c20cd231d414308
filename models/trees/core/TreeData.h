// How the tree code reads the project's data: each predictor's value
// categories per row, the target category of a row, and the
// per-variable split settings.
#pragma once

#include "models/trees/core/TreeClass.h"

class ProjectClass;
class VarClass;

// Value categories a variable may have: indexes fit the 16-bit per-row array.
const uint16_t NoValueCategory = 0xFFFF;

// Fills a column: the variable's per-row category indexes when it has them,
// else each row's value looked up among its categories; rows in no
// category count as missing.
// False when memory runs out (the column then empty).
bool SetupVariableColumn(ProjectClass* project, VarClass* variable, VariableColumn* column);
// Makes column a view of source's arrays (the missing-row set is copied);
// false when memory runs out (the column then empty).
bool ShareVariableColumn(const VariableColumn& source, VariableColumn* column);
// Frees the arrays of a column (nothing of a view's but its own set).
void FreeVariableColumn(VariableColumn* column);

// The project's usable predictors (at least two value categories) in
// variable order, each with its column, into a new array (delete[] after
// FreeVariableColumn of each); *count their number, *widest the most value
// categories among them. When shared holds the same predictors in the same
// order, the columns are views of its columns. Null when memory runs out;
// a table whose column failed is returned with *count up to that one, and
// *complete false.
PredictorEntry* MakePredictorTable(ProjectClass* project, const PredictorEntry* shared,
                                   int sharedCount, int* count, int* widest, bool* complete);
// Frees a table of MakePredictorTable.
void FreePredictorTable(PredictorEntry* table, int count);

// Split settings of a variable: its weight in split selection (1.0 by
// default), the "Preferred" mark and the initial-split mark.
double GetVariableSplitWeight(const VarClass* variable);
bool IsPreferredVariable(const VarClass* variable);
bool IsInitialSplitVariable(const VarClass* variable);

// The split point of ordered position k: half the sum of the low end of
// value category k and the high end of category k - 1.
double GetVariableSplitPoint(const VariableColumn* column, int k);

// Prepares the tree's view of the target: the target category of each row
// (categorical target), the per-row target values, the priors and the cost
// matrix. The per-row arrays are the target source's when it has them (see
// TreeClass::TargetSource), else made for the tree. False when memory runs
// out.
bool SetupTreeTargets(TreeClass* tree);
