// The importance of the variables in a decision tree forest: by the
// improvement of the splits on them, or by how much the out-of-bag error
// (type 1) and the out-of-bag margins (type 2) suffer when a variable's
// values are shuffled among the rows.
#pragma once

class ProjectClass;
class ForestClass;
struct ForestRows;
struct OobVotes;

// Every variable's importance by the forest's importance method, scaled
// so that the most important has 1. False when memory runs out for the
// groups of the trees the forest keeps compact.
bool ComputeForestImportance(ProjectClass* project, ForestClass* forest, const ForestRows& rows);
// Method 1: mean over the trees of the split improvements per variable
// (surrogate splits count half); false as above.
bool ComputeSplitImportance(ProjectClass* project, ForestClass* forest);
// Shuffles the variable's column over all data rows, with the generator
// reseeded from the variable-importance seed, so every variable is shuffled
// the same way.
void PermuteColumn(ProjectClass* project, int column);
// The margin of each listed row with votes (votes of its actual category
// minus the largest other vote, over the total; the missing code without
// votes) into margins; returns the share of voted rows whose most-voted
// category is not the actual one.
double ComputeOobMargins(ProjectClass* project, const OobVotes* votes, const int* list, int count,
                         double* margins);
// "Overall Importance of Variables" of the forest.
void WriteForestImportance(ProjectClass* project);
