// The model-size table and the misclassification-cost functions of the
// project's misclassification mode.
#include "project/ModelSizeTable.h"

#include <cstdlib>

#include "project/ProjectClass.h"

namespace
{

// The eight error columns of a row, training columns first.
double* TrainingFigures(ModelSizeRow& row, int k)
{
  // The order must match ValidationFigures, since callers use one k for both. The row comes by
  // reference, so writing through the result changes the caller's row; k must be 0 to 3.
  double* figures[4] = {&row.trainingError, &row.trainingMeasure2, &row.trainingFocusImpurity,
                        &row.trainingFocusMisclassified};
  return figures[k];
}

double* ValidationFigures(ModelSizeRow& row, int k)
{
  double* figures[4] = {&row.validationError, &row.validationMeasure2,
                        &row.validationFocusImpurity, &row.validationFocusMisclassified};
  return figures[k];
}

} // namespace

ModelSizeRow* ProjectClass::AllocateModelSizeTable(int count, bool leaveEmpty, int* outCount,
                                                   int* outStep)
{
  int step = 1;
  // Thinning happens only when the caller takes the step, as it could not otherwise tell that rows
  // were merged.
  if (count > ModelSizeThinLimit && outStep)
  {
    step = count / ModelSizeThinLimit;
    // A count of 12000 gives step 2 and 6001 rows; the extra row keeps index 12000 / 2 = 6000
    // inside the table.
    count = count / step + 1;
  }
  // At least one row is requested, so null means that memory ran out and not that the table is
  // empty.
  ModelSizeRow* rows =
      static_cast<ModelSizeRow*>(calloc(count > 0 ? count : 1, sizeof(ModelSizeRow)));
  if (!rows)
    return nullptr;
  for (int i = 0; i < count; i++)
  {
    rows[i].size = i;
    // A zero left by calloc would read as a measured error of 0.
    if (!leaveEmpty)
      for (int k = 0; k < 4; k++)
        *TrainingFigures(rows[i], k) = *ValidationFigures(rows[i], k) = MissingValueCode;
  }
  if (outCount)
    *outCount = count;
  if (outStep)
    *outStep = step;
  return rows;
}

void ProjectClass::MergeModelSizeTable(const ModelSizeRow* rows, int count, bool copyTraining,
                                       bool copyValidation)
{
  if (!rows || count <= 0)
    return;
  if (!ModelSizeRows)
  {
    // Passing no step prevents thinning, so the new table has exactly count rows and a step of 1
    // is right.
    ModelSizeRows = AllocateModelSizeTable(count, false, nullptr, nullptr);
    if (!ModelSizeRows)
      return;
    ModelSizeRowCount = count;
    ModelSizeStep = 1;
  }
  // Source rows beyond the current table are dropped; the table is not enlarged.
  int n = count < ModelSizeRowCount ? count : ModelSizeRowCount;
  for (int i = 0; i < n; i++)
  {
    ModelSizeRow source = rows[i];
    for (int k = 0; k < 4; k++)
    {
      // Unmeasured figures are skipped so that they do not erase ones merged earlier.
      if (copyTraining && *TrainingFigures(source, k) != MissingValueCode)
        *TrainingFigures(ModelSizeRows[i], k) = *TrainingFigures(source, k);
      if (copyValidation && *ValidationFigures(source, k) != MissingValueCode)
        *ValidationFigures(ModelSizeRows[i], k) = *ValidationFigures(source, k);
    }
  }
}

double ProjectClass::MisclassificationCost(int actual, int predicted)
{
  if (MisclassificationMode == 2)
  {
    int n = CostMatrixSize;
    // Stored by rows of the actual category: with n = 3, actual 1 and predicted 2 read element 5.
    // The diagonal is read too, so a correct prediction costs what the matrix says.
    if (CostMatrix && actual >= 0 && actual < n && predicted >= 0 && predicted < n)
      return CostMatrix[actual * n + predicted];
    return actual == predicted ? 0 : 1;
  }
  if (actual == predicted)
    return 0;
  // Here the cost depends on the actual category alone, and is 1 when no factor is available.
  if (MisclassificationMode == 5 || MisclassificationMode == 6)
    return CategoryWeightFactors && actual >= 0 && actual < TargetCategoryCount
               ? CategoryWeightFactors[actual]
               : 1;
  return 1;
}

bool ProjectClass::NeedsThresholdSearch()
{
  return TargetIsCategorical &&
         (MisclassificationMode == 4 || MisclassificationMode == 5 || MisclassificationMode == 6);
}

// Mode 3 is included here but not in NeedsThresholdSearch: it uses a threshold without searching
// for one.
bool ProjectClass::UsesProbabilityThreshold()
{
  return TargetIsCategorical && MisclassificationMode >= 3 && MisclassificationMode <= 6;
}
