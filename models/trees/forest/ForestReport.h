// The report sections of a decision tree forest.
#pragma once

class ProjectClass;
class ForestClass;
struct ForestRows;

// Every section in order: the model size summary with the validation
// table, the misclassification tables or the analysis of variance of the
// out-of-bag predictions (and of the hold-out rows), the classification
// reports, lift and gain, and the importance of the variables.
void WriteForestReport(ProjectClass* project, ForestClass* forest, int predictorsPerSplit,
                       int predictors, int validationMethod, const ForestRows& rows);
// True when the statistics row of i trees prints its line: i <= 10, every
// tenth, the last, or every line of a forest of at most 15 trees.
bool IsForestTableLinePrinted(int i, int trees);
