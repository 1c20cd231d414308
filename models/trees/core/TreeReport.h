// Helpers of the tree report writers that other writers share: the target
// categories of a group for its distribution table, and the per-category
// focus impurity and loss table.
#pragma once

#include "project/VarClass.h"

class ProjectClass;
class GroupClass;

// One target category present in a group.
struct CategoryDistributionEntry
{
  int Category;                          // target category index
  char Text[CategoryTextLength + 2];     // its text with labels (at most 150 characters)
  int Rows;                              // the group's rows of the category
  double Weight;                         // their weight
};

// The target categories with rows and positive weight among the group's
// rows (the rows of the groups below it once they were handed down),
// sorted by text; *entries receives a new array (malloc, null when there is
// none) of *count entries. valueDecimals and weightDecimals receive the
// most decimal places among the categories' values and among the weights.
// False when memory runs out.
bool GetCategoryDistribution(ProjectClass* project, GroupClass* group,
                             CategoryDistributionEntry** entries, int* count, int* valueDecimals,
                             int* weightDecimals);

// The category whose impurity and loss the focus-category report, the
// model-size table and its charts follow: the one chosen on the
// class-labels page, else the focus category of a two-category target; -1
// when there is none.
int FocusReportCategory(const ProjectClass* project);

// The "Focus Impurity and Loss Table" of the focus category against every
// other category, from the training and (when tallied) validation
// confusion matrices.
void WriteFocusImpurityLossTable(ProjectClass* project);

// "Overall Importance of Variables" from the variables' importance (scaled
// to 1 for the most important): the variables above 1e-10, highest first;
// nothing when there is none.
void WriteVariableImportanceSection(ProjectClass* project);
