// Probability calibration: calibration tables and their reports, and the
// correction of a predicted probability by the project's correction table.
#include <cmath>
#include <cstdlib>

#include "project/ProjectClass.h"
#include "project/ReportText.h"
#include "project/ReportWriter.h"
#include "project/ResultTables.h"

namespace
{

// Compares predicted probabilities with observed category shares, bin by bin, and applies the
// resulting corrections. Rows are added to a CalibrationTable, which must be averaged before its
// cells are printed or its bin corrections are read. One path builds such tables for the training
// and validation rows, prints them side by side and releases them. The other reduces a
// two-category table to an array of corrections, which CalibrateProbability later reads through
// CalibrationCorrections and CalibrationCount.
const int CalibrationBins = 10;

// Running error sums of one category's bins.
struct CalibrationErrors
{
  double absolute; // sum of weight x |predicted - observed|
  double squared;  // sum of weight x (predicted - observed)^2
};

// The bin range text "%4.2lf - %4.2lf" of bin b of n.
void WriteBinRange(ReportText& text, int b, int n)
{
  // The small addition makes a bound that lies halfway between two printed values round up: with 8
  // bins, 0.125 prints as 0.13. With 10 bins, bin 2 prints as 0.20 - 0.30.
  text.Printf("%4.2lf - %4.2lf", static_cast<double>(b) / n + 0.00001,
              static_cast<double>(b + 1) / n + 0.00001);
}

// The weight, share, mean probability, observed share and difference of a
// cell, in the given formats; adds to the error sums.
void WriteCell(ReportText& text, const CalibrationCell& cell, double total,
               const char* countFormat, const char* meansFormat, const char* dots,
               CalibrationErrors* errors)
{
  // The count format takes two doubles and the means format three, in this order. The total is a
  // divisor, so callers pass it through PositiveOrOne.
  text.Printf(countFormat, cell.weight, cell.weight * 100 / total);
  if (cell.weight > 0)
  {
    // After averaging, both fields hold means per unit of weight despite their names. A bin of
    // weight 50 with 0.30 predicted and 0.20 observed adds 5 to the absolute sum and 0.5 to the
    // squared one; with a total of 100 the report shows 0.05 and sqrt(0.005) = 0.0707.
    double difference = cell.probabilitySum - cell.hitWeight;
    text.Printf(meansFormat, cell.probabilitySum, cell.hitWeight, difference);
    errors->absolute += fabs(difference) * cell.weight;
    errors->squared += difference * difference * cell.weight;
  }
  else
    text.Printf("%s", dots);
}

// Keeps shares and averages defined for a table without weight, which then shows zeros.
double PositiveOrOne(double value) { return value > 0 ? value : 1; }

} // namespace

// Averages the table itself, so it expects one that has only been filled. Each category's text
// starts where the one before ended, and the returned end lets the caller append more.
char* ProjectClass::FormatScoredCalibration(CalibrationTable* table, char* out)
{
  ReportText text(this, out);
  if (!table)
    return text.End();
  text.Printf("\n----  Probability Calibration for Scored Data  ----\n");
  table->Average();
  char* end = text.End();
  for (int c = 0; c < table->categoryCount; c++)
    end = FormatCategoryCalibration(table, c, end);
  return end;
}

// Expects an averaged table. For a missing table or a category out of range it adds no text and
// returns the end of what is there.
char* ProjectClass::FormatCategoryCalibration(CalibrationTable* table, int category, char* out)
{
  ReportText text(this, out);
  if (!table || category < 0 || category >= table->categoryCount)
    return text.End();
  char name[160];
  GetTargetCategoryValueAndLabel(category, name, sizeof(name));
  text.Printf("\n -----   Probability calibration for %s = %s   -----\n\n",
              TargetVariable ? TargetVariable->Name : "", name);
  text.Printf(" Prob Range  # Rows  %% Rows Predicted  Actual  Difference\n");
  text.Printf("----------- -------- ------ --------- -------  ----------\n");
  double total = PositiveOrOne(table->totalWeight);
  CalibrationErrors errors = {0, 0};
  for (int b = 0; b < table->binCount; b++)
  {
    WriteBinRange(text, b, table->binCount);
    WriteCell(text, table->bins[b][category], total, "%9.0lf %6.2lf",
              "   %6.4lf  %6.4lf    %9.4lf", "    .       .            .", &errors);
    text.Printf("\n");
  }
  text.Printf("\n");
  text.Printf("  Average weighted probability error = %lf\n", errors.absolute / total);
  // The printed value is the root of the weighted mean square, so it is on the same scale as the
  // line above.
  text.Printf("  Average weighted squared probability error = %lf\n",
              sqrt(errors.squared / total));
  return text.End();
}

// Adds a correction interpolated between the centres of the two nearest bins. Without a correction
// table p comes back unchanged, and not limited to 0 to 1.
double ProjectClass::CalibrateProbability(double p)
{
  int n = CalibrationCount;
  const double* c = CalibrationCorrections;
  if (!c || n <= 0)
    return p;
  int i = static_cast<int>(n * p);
  int j = static_cast<int>(n * p + 0.5);
  // Equal indexes mean that p lies in the lower half of its bin, so its neighbours are the bin
  // below and its own. With 10 bins, 0.33 gives i = j = 3 and then i = 2, while 0.37 gives 3 and 4
  // at once.
  if (i == j)
    i--;
  double q;
  // Below the first bin centre and from the last one on there is only one neighbour, so its
  // correction applies in full. With 10 bins that is p below 0.05 and p from 0.95.
  if (i < 0)
    q = p + c[0];
  else if (j >= n)
    q = p + c[n - 1];
  else
  {
    // d is the distance from the centre of bin i in bin widths. For 0.33 it is 3.3 - 2 - 0.5 =
    // 0.8, so bin 2 counts 0.2 and bin 3 counts 0.8.
    double d = n * p - i - 0.5;
    q = p + (1 - d) * c[i] + d * c[j];
  }
  return q < 0 ? 0 : (q > 1 ? 1 : q);
}

// Changes the array in place, so a second call would correct the values again. Missing
// probabilities stay missing.
void ProjectClass::CalibrateRowProbabilities(BitSet* rows, double* probabilities,
                                             bool forOtherCategory)
{
  if (!rows || !probabilities)
    return;
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
  {
    double v = probabilities[r];
    if (v == MissingValueCode)
      continue;
    // The corrections belong to one category, so the other is corrected through its complement and
    // the two still add up to 1. If 0.8 is corrected to 0.75, a 0.2 for the other category becomes
    // 0.25.
    probabilities[r] = forOtherCategory ? 1 - CalibrateProbability(1 - v) : CalibrateProbability(v);
  }
}

// The probabilities are those of the given category, 0 or 1. Returns an array from malloc that the
// caller must release with free, or null. CalibrationCount is set only on success and has to match
// the array that CalibrationCorrections points to.
double* ProjectClass::BuildCalibrationCorrections(BitSet* rows, const double* probabilities,
                                                  const double* weights, int category)
{
  if (!rows || !probabilities || category < 0 || category > 1)
    return nullptr;
  CalibrationTable table;
  double* corrections = static_cast<double*>(malloc(sizeof(double) * CalibrationBins));
  if (!corrections || !table.Build(CalibrationBins, 2))
  {
    free(corrections);
    table.Free();
    return nullptr;
  }
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
  {
    double p = probabilities[r];
    if (p == MissingValueCode)
      continue;
    double vector[2];
    // With two categories the second probability is the complement: 0.7 for category 1 gives the
    // vector 0.3, 0.7.
    vector[category] = p;
    vector[1 - category] = 1 - p;
    table.AddRow(static_cast<int>(GetTargetValue(r)), vector, weights ? weights[r] : 1.0);
  }
  table.Average();
  for (int k = 0; k < CalibrationBins; k++)
    corrections[k] = table.BinCorrection(k);
  table.Free();
  CalibrationCount = CalibrationBins;
  return corrections;
}

// Returns an averaged table that the caller must Free and then delete, or null. The predicted
// categories only serve to skip rows without a prediction, and may be null.
CalibrationTable* ProjectClass::BuildCalibrationTable(BitSet* rows,
                                                      const double* predictedCategories,
                                                      const double* probabilities,
                                                      int probabilityCategory, int bins)
{
  int n = TargetCategoryCount;
  if (!rows || !probabilities || n <= 0)
    return nullptr;
  CalibrationTable* table = new (std::nothrow) CalibrationTable;
  double* vector = static_cast<double*>(malloc(sizeof(double) * n));
  // The tests stop at the first failure, so Build runs only when both allocations worked. Whatever
  // was obtained is released.
  if (!table || !vector || !table->Build(bins, n))
  {
    if (table)
      table->Free();
    delete table;
    free(vector);
    return nullptr;
  }
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
  {
    if (predictedCategories && predictedCategories[r] == MissingValueCode)
      continue;
    double p = probabilities[r];
    if (p == MissingValueCode)
      continue;
    // Only the two-category spread is defined; other categories lie
    // outside every bin.
    for (int c = 0; c < n; c++)
      vector[c] = n == 2 ? 1 - p : -1;
    // Overwrites the filler for the one category whose probability is known. With p = 0.7 for
    // category 1, two categories give 0.3, 0.7 and three give -1, 0.7, -1.
    if (probabilityCategory >= 0 && probabilityCategory < n)
      vector[probabilityCategory] = p;
    table->AddRow(static_cast<int>(GetTargetValue(r)), vector, GetStatisticsRowWeight(r));
  }
  free(vector);
  table->Average();
  return table;
}

// Writes nothing if the training table cannot be built; a validation table that cannot be built
// only leaves out its columns. validationOnly changes just the wording, for when the validation
// data is passed in the training arguments.
void ProjectClass::WriteCalibrationReport(BitSet* trainingRows, const double* trainingPredicted,
                                          const double* trainingProbabilities,
                                          BitSet* validationRows,
                                          const double* validationPredicted,
                                          const double* validationProbabilities,
                                          int probabilityCategory, int bins, bool validationOnly)
{
  CalibrationTable* training = BuildCalibrationTable(trainingRows, trainingPredicted,
                                                     trainingProbabilities, probabilityCategory,
                                                     bins);
  if (!training)
    return;
  CalibrationTable* validation =
      validationRows ? BuildCalibrationTable(validationRows, validationPredicted,
                                             validationProbabilities, probabilityCategory, bins)
                     : nullptr;
  // The tables arrive here already averaged, so the category writer does not average them again.
  for (int c = 0; c < training->categoryCount; c++)
    WriteCalibrationCategoryTable(training, validation, c, validationOnly);
  training->Free();
  delete training;
  if (validation)
  {
    validation->Free();
    delete validation;
  }
}

void ProjectClass::WriteCalibrationCategoryTable(CalibrationTable* training,
                                                 CalibrationTable* validation, int category,
                                                 bool validationOnly)
{
  if (!training || category < 0 || category >= training->categoryCount)
    return;
  // Both halves of a line share one bin range, so a validation table with a different number of
  // bins cannot be shown beside the training table and is left out.
  if (validation && (validation->binCount != training->binCount ||
                     category >= validation->categoryCount))
    validation = nullptr;
  ReportText text(this, nullptr);
  char name[160];
  GetTargetCategoryValueAndLabel(category, name, sizeof(name));
  text.Printf("\n -----   Probability calibration for %s = %s   -----\n\n",
              TargetVariable ? TargetVariable->Name : "", name);
  if (validation)
  {
    text.Printf(" Predicted  ------------- Training Data ---------------  ------------- "
                "Validation Data --------------\n");
    text.Printf(" Prob Range  # Rows  %% Rows Predicted Actual Difference   # Rows   %% Rows "
                "Predicted Actual Difference\n");
    text.Printf("----------- -------- ------ --------- ------ ----------  -------- ------ "
                "---------- ------ ----------\n");
  }
  else
  {
    if (validationOnly)
      text.Printf(" Predicted  ------------- Validation Data -------------- \n");
    else
      text.Printf(" Predicted  -------------- Training Data --------------- \n");
    text.Printf(" Prob Range  # Rows  %% Rows Predicted  Actual Difference\n");
    text.Printf("----------- -------- ------ --------- ------- ----------\n");
  }
  double trainingTotal = PositiveOrOne(training->totalWeight);
  // The 1 is a placeholder, as nothing divides by it without a validation table.
  double validationTotal = validation ? PositiveOrOne(validation->totalWeight) : 1;
  CalibrationErrors trainingErrors = {0, 0};
  CalibrationErrors validationErrors = {0, 0};
  for (int b = 0; b < training->binCount; b++)
  {
    WriteBinRange(text, b, training->binCount);
    WriteCell(text, training->bins[b][category], trainingTotal, "%9.0lf %6.2lf",
              "   %6.4lf  %6.4lf %9.4lf", "    .       .         .    ", &trainingErrors);
    if (validation)
      WriteCell(text, validation->bins[b][category], validationTotal, " %9.0lf %6.2lf",
                "    %6.4lf  %6.4lf  %9.4lf", "     .       .          .", &validationErrors);
    text.Printf("\n");
  }
  text.Printf("\n");
  const char* first = validationOnly ? "validation" : "training";
  text.Printf("  Average weighted probability error for %s data = %lf\n", first,
              trainingErrors.absolute / trainingTotal);
  text.Printf("  Average weighted squared probability error for %s data = %lf\n", first,
              sqrt(trainingErrors.squared / trainingTotal));
  if (validation)
  {
    text.Printf("  Average weighted probability error for validation data = %lf\n",
                validationErrors.absolute / validationTotal);
    text.Printf("  Average weighted squared probability error for validation data = %lf\n",
                sqrt(validationErrors.squared / validationTotal));
  }
}
