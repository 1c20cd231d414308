// The value-category table of a group and one predictor: per value
// category of the predictor its rows, weight and either the target sums
// (regression) or the weight of each target category (classification), with
// a head holding the totals and the group's statistics over the rows where
// the predictor is present.
//
// Entries are indexed by value category. The table remembers which entries
// received rows (Order); the scans walk those entries only, in value order
// or sorted by their keys, so a small group costs time in proportion to its
// rows rather than to the predictor's category count. Entries are cleared
// lazily when the table is built again.
#pragma once

class TreeClass;
class GroupClass;
struct PredictorEntry;

struct ValueTableEntry
{
  int Index;              // value category of the entry
  int RowCount;           // rows in the entry
  double Weight;          // their weight
  double SortKey;         // ordering key of categorical scans
  double SumWY;           // regression: sum of w*y
  double SumWYY;          // regression: sum of w*(y - m)^2
  double* ClassWeights;   // classification: weight per target category
};

struct ValueCategoryTable
{
  int Capacity;           // entries allocated
  int ClassCount;         // target categories per entry
  int Count;              // value categories of the current predictor
  int RowCount;           // head: rows with the predictor present
  double Weight;          // head: their weight
  double Centre;          // regression: centring value m of the sums
  double Mean;            // regression: weighted mean
  double Variance;        // regression: weighted variance
  double Impurity;        // classification: i(t) of the present rows
  double NodeProbability; // classification: p(t) of the present rows
  ValueTableEntry* Entries; // entries by value category
  double* ClassStore;     // storage of the per-entry class weights
  double* HeadClassWeights; // classification: per target category weight of the present rows
  int* Order;             // value categories that have rows, in scan order (Capacity + 1 places)
  int OrderCount;         // entries of Order
  // Sums of a pass that fills several tables at once, four per entry (w,
  // w*y, w*(y - m)^2, rows), or of a pass of this table alone, packed (two
  // or three sums per entry, then the row counts as whole numbers); all
  // zero between passes; null until a pass asks for them (FitPassSums).
  double* PassSums;
};

// The terms a regression table adds up for each row of a group, made once
// for the group before its predictors are searched (they are the same for
// every predictor): in the order of the group's row list, w, w*y and
// w*(y - m)^2 with m the project's target mean, and their sums over all the
// rows, in that order. Only for a group without residuals.
struct GroupRowFigures
{
  const GroupClass* Group;  // the group they belong to, or null when unused
  const int* Rows;          // its row list when they were made (borrowed)
  int Count;                // rows listed
  int Capacity;             // room of the arrays
  double* W;                // w per listed row
  double* WY;               // w*y
  double* WDD;              // w*(y - m)^2
  double TotalW;            // sums over all the listed rows
  double TotalWY;
  double TotalWYY;
  bool UnitWeights;         // every listed w is 1
};

// Makes the tree's row figures for the group (whose rows are listed);
// false (none kept) when the group has residuals or memory runs out, and
// the tables are then built row by row as without them.
bool PrepareGroupRowFigures(TreeClass* tree, GroupClass* group);
// Makes row figures of the group (without residuals, rows not handed down)
// into `figures` from its own row list, on the calling thread, without
// touching the tree's row list; false (figures unused) when memory runs out.
bool MakeGroupRowFigures(const TreeClass* tree, GroupClass* group, GroupRowFigures* figures);
// A new, empty set of row figures; null when memory runs out.
GroupRowFigures* NewGroupRowFigures();
// Room for n rows in the figures; false when memory runs out.
bool FitGroupRowFigures(GroupRowFigures* f, int n);
// The row terms of rows[first, last) of a group (the group's row list)
// into the same places of f; blocks of one group can be made at once.
void MakeRowTerms(const TreeClass* tree, const int* rows, int first, int last,
                  GroupRowFigures* f);
// Adds up the n row terms made in f, in row order, and ties the figures to
// the group and its row list.
void FinishGroupRowFigures(GroupRowFigures* f, GroupClass* group, const int* rows, int n);
// Marks the tree's row figures unused (kept for the next group).
void ForgetGroupRowFigures(TreeClass* tree);
void FreeGroupRowFigures(GroupRowFigures* figures);

// A table for predictors of up to `capacity` value categories; null when
// memory runs out.
ValueCategoryTable* CreateValueTable(int capacity, int classCount);
void FreeValueTable(ValueCategoryTable* table);

// Points the tree's row list at the group's rows; false when the rows were
// handed down.
bool ListGroupRows(TreeClass* tree, GroupClass* group);

// Builds the table of a group and predictor into `table`. Regression: with
// `sort` and a categorical predictor the order is by mean ascending. The
// classification table of a continuous target is the regression table.
// False when the group's rows were handed down.
bool BuildRegressionValueTable(TreeClass* tree, GroupClass* group, PredictorEntry* predictor,
                               bool sort, ValueCategoryTable* table);
// The regression table of the group whose row figures are given (made for
// it and in use), the same as BuildRegressionValueTable makes from them;
// reads nothing of the tree's row list, so tables of several groups can be
// built at once.
void BuildRegressionTableFromFigures(const TreeClass* tree, const GroupRowFigures& figures,
                                     PredictorEntry* predictor, bool sort,
                                     ValueCategoryTable* table);
// Gives the table its pass sums; false when memory runs out.
bool FitPassSums(ValueCategoryTable* table);
// Tables BuildRegressionTablesFromFigures fills together at most.
const int MaxTablesPerPass = 20;
// The regression tables of `count` predictors (at most MaxTablesPerPass)
// in the group whose row figures are given (tables with pass sums),
// tables[i] the table BuildRegressionTableFromFigures makes for
// predictors[i]: in one pass over the group's rows when one of them misses
// values, else in a pass each with packed sums. Lists each table's entries
// by walking all its categories, so it pays for a group with at least a few
// rows per category.
void BuildRegressionTablesFromFigures(const TreeClass* tree, const GroupRowFigures& figures,
                                      PredictorEntry* const* predictors, int count, bool sort,
                                      ValueCategoryTable* const* tables);
bool BuildClassValueTable(TreeClass* tree, GroupClass* group, PredictorEntry* predictor,
                          ValueCategoryTable* table);
// Sorts Order by the entries' keys ascending (ties by value category).
void SortTableByKey(ValueCategoryTable* table);
