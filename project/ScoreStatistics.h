// The statistics of one scoring run.
//
// Every scored row that is not a forecast row adds to the record: row
// counts, and when the scored file holds the target, the error sums of a
// continuous target or the per-category tallies, confusion matrix,
// probability bins and calibration table of a categorical target. The
// scoring summary of the project prints it. The record belongs to the
// caller of the scoring run, which prepares it and frees it.
#pragma once

#include <string>

class ConfusionMatrix;
class CalibrationTable;
struct MisclassificationRow;

struct ScoreStatistics
{
  ScoreStatistics();
  ~ScoreStatistics();
  ScoreStatistics(const ScoreStatistics&) = delete;
  ScoreStatistics& operator=(const ScoreStatistics&) = delete;

  // Bin count zeroed probability bins (a two-category target); false when
  // memory runs out.
  bool AllocateProbabilityBins(int count);
  // A new calibration table of `bins` bins over `categories` categories;
  // false (no table) when memory runs out.
  bool CreateCalibrationTable(int bins, int categories);
  // Prepares the record for a categorical target of `categories`
  // categories: the classification flag, one zeroed per-category row each
  // holding its index, a confusion matrix of that size, 500 probability
  // bins for exactly two categories, a calibration table of 10 bins, and
  // the focus category. False when memory runs out.
  bool PrepareClassification(int categories, int focusCategory);
  // Adds one scored row: the actual target (category index for a
  // categorical target; the missing-value code when missing), the
  // prediction, the probabilities of the target categories or null, and
  // the project's target mean.
  void AddRow(double actual, double predicted, const double* probabilities, double missingCode,
              double targetMean);

  unsigned char IsClassification;   // the target is categorical
  unsigned char TargetProvided;     // a column of the scored file is the target
  int ModelType;                    // model type code of the scored model
  int RowsScored;                   // rows written by the prediction step, forecast rows excluded
  int RowsEvaluated;                // rows with both an actual and a predicted value
  int MissingTargetRows;            // rows with a missing target
  int MissingPredictionRows;        // rows without a prediction
  double SumActual;                 // sum of actual values
  double SumActualDeviation;        // sum of (actual - target mean)
  double SumActualSquared;          // sum of actual squared
  double SumActualDeviationSquared; // sum of (actual - target mean) squared
  double SumPredicted;              // sum of predicted values
  double SumPredictedDeviation;     // sum of (predicted - target mean)
  double SumPredictedSquared;       // sum of predicted squared
  double SumSquaredResidual;        // sum of (actual - predicted) squared
  double SumActualTimesPredicted;   // sum of actual x predicted
  double MaxAbsoluteResidual;       // largest |actual - predicted|
  double SumAbsoluteResidual;       // sum of |actual - predicted|
  double SumRelativeResidual;       // sum of |residual / actual| over rows with |actual| > 1e-10
  int RelativeResidualRows;         // rows counted in SumRelativeResidual
  int CategoryCount;                // target categories
  MisclassificationRow* Categories; // one row per target category (malloc), or null
  ConfusionMatrix* Confusion;       // actual against predicted category (new), or null
  CalibrationTable* Calibration;    // calibration bins (new), or null
  int* ProbabilityBins;             // BinCount pairs: focus-category rows, other rows (malloc), or null
  int BinCount;                     // pairs in ProbabilityBins
  int FocusCategory;                // category whose probability fills the bins
  // The model's predictors that the scored file's header does not name, in
  // the project's order, separated by ", " (empty when it names them all);
  // their values are scored as missing.
  std::string AbsentPredictors;
};
