// Adding one classified row to the per-category misclassification figures
// and the confusion matrix: every classifier's tallies share it.
#pragma once

class ConfusionMatrix;
struct MisclassificationRow;

// Adds a row of category `actual` predicted as `predicted` (both target
// category indexes, checked by the caller): to figures[actual] one row of
// `weight`, and when misclassified, the misclassified row and weight x
// `cost`; to the matrix (when given and sized for the categories)
// `matrixWeight` in the cell and the total.
void TallyClassifiedRow(MisclassificationRow* figures, ConfusionMatrix* matrix, int categories,
                        int actual, int predicted, double weight, double matrixWeight,
                        double cost);
