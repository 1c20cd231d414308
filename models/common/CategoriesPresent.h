// The row and category checks that the model builders share: the categories
// of a variable present in a set of rows, and whether a variable varies.
#pragma once

class BitSet;
class ProjectClass;
class VarClass;

// The number of distinct categories of a categorical variable present in
// the rows; a missing category counts as its replacement (method 1 the
// default value, 2 the surrogate value, 0 skips the row). A replacement
// outside the variable's categories is not counted. With `present`, a new
// array (malloc, room for every category) of the indexes found, ascending.
int ListCategoriesPresent(ProjectClass* project, VarClass* variable, const BitSet* rows,
                          int** present, int missingMethod);
// True when two different non-missing values of the variable occur in the rows.
bool VariableVariesInRows(ProjectClass* project, VarClass* variable, const BitSet* rows);
