// The misclassification table of a classifier's predictions over a row set,
// with the confusion matrix tallied on the way.
#include <cstdlib>

#include "project/MisclassificationTally.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultTables.h"

void TallyClassifiedRow(MisclassificationRow* figures, ConfusionMatrix* matrix, int categories,
                        int actual, int predicted, double weight, double matrixWeight,
                        double cost)
{
  MisclassificationRow& figure = figures[actual];
  figure.count += 1;
  figure.weight += weight;
  if (predicted != actual)
  {
    figure.misclassifiedCount += 1;
    figure.misclassifiedWeight += weight;
    figure.cost += weight * cost;
  }
  if (matrix && matrix->cells && matrix->size == categories)
  {
    matrix->Cell(actual, predicted) += matrixWeight;
    matrix->totalWeight += matrixWeight;
  }
}

void ProjectClass::WriteMisclassificationTable(const char* title, const double* predicted,
                                               BitSet* rows, ConfusionMatrix* matrix,
                                               bool validation)
{
  const int n = TargetCategoryCount;
  if (validation)
    OpenValidationDataFile();
  // The matrix starts empty; one not sized for the target is sized here.
  if (matrix && matrix->size != n)
    matrix->Resize(n, 1);
  else if (matrix)
    matrix->Clear(1);
  MisclassificationRow* figures =
      static_cast<MisclassificationRow*>(calloc(n > 0 ? n : 1, sizeof(MisclassificationRow)));
  if (!figures)
  {
    if (validation)
      CloseValidationDataFile();
    return;
  }
  for (int c = 0; c < n; c++)
    figures[c].category = c;
  int counted = 0;
  for (int row = rows && predicted ? rows->NextSetBit(-1) : -1; row >= 0 && row < RowCount;
       row = rows->NextSetBit(row))
  {
    const double a = GetTargetValue(row);
    const double p = predicted[row];
    // A prediction outside the target's categories has no cell to go to.
    if (p == MissingValueCode || a < 0 || a >= n || p < 0 || p >= n)
    {
      if (validation)
        WriteValidationCategoryRow(row, a < 0 || a >= n ? -1 : static_cast<int>(a), -1);
      continue;
    }
    const int actual = static_cast<int>(a);
    const int guess = static_cast<int>(p);
    // Training tables always carry the row weights; validation tables only
    // when row weights are used for the confusion matrix.
    const double w = !validation || WeightConfusionMatrix ? GetCategoryRowWeight(row) : 1.0;
    const double c = WeightConfusionMatrix ? w : 1.0;
    TallyClassifiedRow(figures, matrix, n, actual, guess, w, c,
                       MisclassificationCost(actual, guess));
    if (validation)
      WriteValidationCategoryRow(row, actual, guess);
    counted++;
  }
  if (title)
    ReportPrintf(this, "\n%s\n", title);
  if (counted == 0)
    ReportPrintf(this, "\n--> No values could be predicted by the model.\n\n");
  else
    PrintMisclassificationRows(figures);
  free(figures);
  if (validation)
    CloseValidationDataFile();
}
