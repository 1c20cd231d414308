// The pieces of the TreeBoost build (model type 2) around the series
// builders: cross-validation, the series-length choice, the report
// sections and the importance of the predictors.
#pragma once

class BitSet;
class ProjectClass;
class TreeBoostSeries;

// What the build settles before it grows the series.
struct BoostRunSettings
{
  int PredictorsPerSplit;  // predictors tried at each split
  double Shrinkage;        // nu
  double* FittingWeights;  // per-row fitting weights (category-adjusted), or null
  bool CvImportance;       // per-fold importance is wanted
};

// Cross-validates the main series' lengths up to treeLimit: fills its
// CvStats and CvTreeCount, the validation predictions, rows and confusion
// matrix; *minimum and *chosen get the positions chosen on the curve (-1
// when there was no cross-validation). False when memory ran out (for the
// statistics, or for a tree of a fold's series).
bool CrossValidateBoostSeries(ProjectClass* project, const BoostRunSettings& settings,
                              BitSet* rows, TreeBoostSeries* main, int treeLimit, int* minimum,
                              int* chosen);
// The importance of each predictor in a fold's series into its fold slot.
void ComputeFoldImportance(ProjectClass* project, int foldIndex, TreeBoostSeries* first);

// ---- Report sections (BoostReport.cpp)
// The lengths of the size choice (tree counts; 0 or less when none).
struct SeriesLengths
{
  int TrainingMinimum;
  int ValidationMinimum;
  int Pruned;
};
void WriteSeriesSizeSummary(ProjectClass* project, TreeBoostSeries* series,
                            const SeriesLengths& lengths, int predictorsPerSplit, int method);
void WriteSeriesValidationReport(ProjectClass* project, TreeBoostSeries* series, BitSet* rows,
                                 int method);
// Overall importance of the list's predictors (scaled to a largest of 1).
void ComputeSeriesImportance(ProjectClass* project, TreeBoostSeries* first);
// Cross-validation importance: geometric (or arithmetic) mean over folds.
void CombineFoldImportance(ProjectClass* project, bool geometric);
void WriteSeriesImportance(ProjectClass* project, bool crossValidation);
