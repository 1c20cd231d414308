// The "Probability Threshold Report" section of a two-category classifier.
#include <cmath>

#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultTables.h"

namespace
{

// The three thresholds of a raw table (0.5 each without one).
struct ChosenThresholds
{
  double minimumError;         // minimises the misclassified weight
  double minimumWeightedError; // minimises the weighted error
  double balanced;             // balances the two losses
};

// Runs the three finders on a raw table that the caller still owns. With mirror set, a positive
// value v becomes 1 - v, so 0.3 for the other category reads as 0.7 for the focus one. Zero and
// negative values stay as they are, so a later test for a balanced threshold above 0 still fails
// for them.
ChosenThresholds ChooseThresholds(ThresholdTable* raw, bool mirror)
{
  ChosenThresholds t = {0.5, 0.5, 0.5};
  if (raw)
  {
    t.minimumError = FindMinErrorThreshold(raw);
    t.minimumWeightedError = FindMinWeightedErrorThreshold(raw);
    t.balanced = FindBalancedThreshold(raw);
  }
  // Thresholds of another category than the focus one are expressed for
  // the focus category.
  if (mirror)
    for (double* value : {&t.minimumError, &t.minimumWeightedError, &t.balanced})
      if (*value > 0)
        *value = 1 - *value;
  return t;
}

// The Compute functions hand their tables over to the caller, who must call this once for each.
// Null is accepted, which covers a raw table that could not be built and a run with no test table.
void DeleteTable(ThresholdTable* table)
{
  if (!table)
    return;
  table->Free();
  delete table;
}

// Reaches 1 when both categories lose the same share and falls as the shares drift apart: losses
// of 0.25 and 0.10 give 0.85.
double Balance(const ThresholdRow& row)
{
  double balance = 1 - fabs(row.loss - row.otherLoss);
  return balance > 0 ? balance : 0;
}

} // namespace

// Writes nothing unless the target is categorical with exactly two categories and training
// probabilities exist. The test columns are optional and do not hold back the training part.
void ProjectClass::WriteProbabilityThresholdReport(BitSet* trainingRows, BitSet* validationRows)
{
  if (!TargetIsCategorical || TargetCategoryCount != 2 || !TrainingProbabilities)
    return;
  ReportPrintf(this, "\n\n  %s\n", "============  Probability Threshold Report  ============");
  // NextSetBit(-1) looks for the first set bit, so an empty validation set counts as no test data.
  bool withTest = validationRows && validationRows->NextSetBit(-1) >= 0 &&
                  ValidationProbabilities && HasValidationPredictions();
  WriteThresholdAnalysis(FocusCategory, withTest, trainingRows, validationRows);
}

void ProjectClass::WriteThresholdAnalysis(int category, bool withTest, BitSet* trainingRows,
                                          BitSet* validationRows)
{
  // The stepped tables supply the printed lines and the areas, while the chosen thresholds come
  // from raw tables built further down.
  ThresholdTable* T =
      ComputeSteppedThresholdTable(category, FocusCategory, TrainingProbabilities, trainingRows);
  if (!T)
    return;
  ThresholdTable* V =
      withTest ? ComputeSteppedThresholdTable(category, FocusCategory, ValidationProbabilities,
                                              validationRows)
               : nullptr;
  // The test table can fail to build, for instance with fewer than two usable rows. The report
  // then falls back to the training-only layout, and V is dereferenced only while this flag holds.
  withTest = V != nullptr;
  char name[160];
  GetTargetCategoryValueAndLabel(category, name, sizeof(name));
  ReportPrintf(this, "\n -----   Threshold analysis for %s = %s   -----\n\n",
               TargetVariable ? TargetVariable->Name : "", name);
  if (withTest)
  {
    ReportPrintf(this, "Probability  -----------  Training Data  ------------  --------------  "
                       "Test Data  --------------\n");
    ReportPrintf(this, " Threshold  Proportion Balance Error  Impurity  Loss   Proportion "
                       "Balance Error  Impurity  Loss\n");
    ReportPrintf(this, "----------- ---------- ------- ------ -------- ------  ---------- "
                       "------- ------ -------- ------\n");
  }
  else
  {
    ReportPrintf(this, "Probability Proportion Balance Error  Impurity  Loss\n");
    ReportPrintf(this, "----------- ---------- ------- ------ -------- ------\n");
  }
  bool mirror = category != FocusCategory;
  // A raw table has a row at each distinct probability, so the chosen thresholds are not tied to
  // the 0.02 steps of the printed lines. ThinRowSet seeds its generator the same way on each call,
  // so a large row set is thinned alike for both tables.
  ThresholdTable* raw =
      ComputeThresholdTable(category, FocusCategory, TrainingProbabilities, trainingRows);
  ChosenThresholds training = ChooseThresholds(raw, mirror);
  DeleteTable(raw);
  ChosenThresholds test = {0.5, 0.5, 0.5};
  if (withTest)
  {
    raw = ComputeThresholdTable(category, FocusCategory, ValidationProbabilities, validationRows);
    test = ChooseThresholds(raw, mirror);
    DeleteTable(raw);
  }
  // Both stepped tables run through the same thresholds from 0 up, so row k of one matches row k
  // of the other and the threshold is printed once.
  for (int k = 0; k < T->rowCount; k++)
  {
    const ThresholdRow& row = T->rows[k];
    ReportPrintf(this, " %7.2lf %11.4lf%10.4lf%7.4lf%8.4lf%8.4lf", row.threshold,
                 row.predictedPositive, Balance(row), row.error, row.impurity, row.loss);
    if (withTest && k < V->rowCount)
    {
      const ThresholdRow& other = V->rows[k];
      ReportPrintf(this, "%10.4lf%10.4lf%7.4lf%8.4lf%8.4lf", other.predictedPositive,
                   Balance(other), other.error, other.impurity, other.loss);
    }
    ReportPrintf(this, "\n");
  }
  if (!withTest)
  {
    ReportPrintf(this, "\n  Area under ROC curve (AUC, C-Statistic) = %lf\n", T->areaUnderRoc);
    ReportPrintf(this, "  Threshold to minimize misclassification = %lf\n", training.minimumError);
    ReportPrintf(this, "  Threshold to minimize weighted misclassification = %lf\n",
                 training.minimumWeightedError);
    // FindBalancedThreshold returns -0.000001 for a table that holds nothing but its rows at 1 and
    // 0. The line is left out in that case.
    if (training.balanced > 0)
      ReportPrintf(this, "  Threshold to balance misclassifications = %lf\n", training.balanced);
  }
  else
  {
    ReportPrintf(this, "\n  Area under ROC curve (AUC) for training data = %lf\n", T->areaUnderRoc);
    ReportPrintf(this, "  Threshold to minimize misclassification for training data = %lf\n",
                 training.minimumError);
    ReportPrintf(this,
                 "  Threshold to minimize weighted misclassification for training data = %lf\n",
                 training.minimumWeightedError);
    if (training.balanced > 0)
      ReportPrintf(this, "  Threshold to balance misclassifications for training data = %lf\n",
                   training.balanced);
  }
  // Modes 4, 5 and 6 stand for the same criteria as the method codes of
  // ComputeProbabilityThreshold. Other modes print no such line.
  if (MisclassificationMode == 4)
    ReportPrintf(this, "  A threshold of %lf was used to minimize unweighted error.\n",
                 training.minimumError);
  else if (MisclassificationMode == 5)
    ReportPrintf(this, "  A threshold of %lf was used to minimize weighted errors.\n",
                 training.minimumWeightedError);
  else if (MisclassificationMode == 6)
    ReportPrintf(this, "  A threshold of %lf was used to balance misclassification percents.\n",
                 training.balanced);
  if (withTest)
  {
    ReportPrintf(this, "\n  Area under ROC curve (AUC) for test data = %lf\n", V->areaUnderRoc);
    ReportPrintf(this, "  Threshold to minimize misclassification for test data = %lf\n",
                 test.minimumError);
    ReportPrintf(this, "  Threshold to minimize weighted misclassification for test data = %lf\n",
                 test.minimumWeightedError);
    if (test.balanced > 0)
      ReportPrintf(this, "  Threshold to balance misclassifications for test data = %lf\n",
                   test.balanced);
  }
  // Both tables are needed up to here, because their areas are printed after the rows.
  DeleteTable(T);
  DeleteTable(V);
}
