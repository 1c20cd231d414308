// TreeBoost: a series of small regression trees whose leaf values add up to
// a score per row. A continuous or two-category target has one series; a
// target of more categories one series per category, linked through Next
// in category order. The series is built by gradient boosting: Huber
// M-regression for a continuous target, half the log-odds for two
// categories, softmax scores for more.
#pragma once

class BitSet;
class ProjectClass;
class TreeClass;
class GroupClass;
class MersenneRandom;
class LoopTeam;
struct ClassRowIndex;

// Figures of a series after t trees, by index: classification 0 training
// misclassification rate, 1 training cost rate, 4 training focus impurity,
// 5 training focus loss, 8, 9, 12, 13 the same for validation rows;
// regression 2 training mean squared error, 3 training mean absolute error,
// 10 and 11 the validation ones (entry 0: 2 and 10 hold the variances).
struct TreeStatsEntry
{
  double Value[16];
};

// Indexes of TreeStatsEntry.
enum TreeStatsIndex
{
  STAT_MISCLASSIFIED = 0,
  STAT_COST = 1,
  STAT_MSE = 2,
  STAT_MAE = 3,
  STAT_FOCUS_IMPURITY = 4,
  STAT_FOCUS_LOSS = 5,
  STAT_VALIDATION = 8 // add to an index for the validation figure
};

class TreeBoostSeries
{
public:
  TreeBoostSeries();
  // Deletes every tree of the list and the statistics arrays.
  ~TreeBoostSeries();
  TreeBoostSeries(const TreeBoostSeries&) = delete;
  TreeBoostSeries& operator=(const TreeBoostSeries&) = delete;

  // Appends a tree to the list (no count change).
  void AppendTree(TreeClass* tree);
  // Keeps the first count trees and deletes the rest.
  void TruncateTrees(int count);
  // Frees TreeStats and CvStats.
  void FreeStatistics();

  TreeBoostSeries* Next;        // the next category's series, or null
  int TreeCount;                // trees in the series
  double InitialValue;          // the score every row starts from
  double TargetMean;            // weighted training target mean (regression)
  double TargetMedian;          // weighted training target median
  double TargetVariance;        // weighted variance about the mean
  double TargetAbsDeviation;    // weighted mean absolute deviation from the mean
  double ValidationMean;        // the same over the validation rows
  double ValidationVariance;
  double ValidationAbsDeviation;
  TreeClass* Trees;             // first tree, chained through NextTree (owned)
  TreeStatsEntry* TreeStats;    // one entry per tree count 0 .. maximum (malloc), or null
  TreeStatsEntry* CvStats;      // cross-validated entries (malloc), or null
  int CvTreeCount;              // shortest fold series
  int SpareInt;                 // kept in the project file
  double SpareDouble;           // kept in the project file
};

// Deletes a whole list of series.
void DeleteSeriesList(TreeBoostSeries* first);
// Series in the list.
int CountSeries(const TreeBoostSeries* first);

// The boost value of the group where a row stops in a TreeBoost tree (its
// contribution to the score): a terminal group's shrunk leaf value, kept in
// the group's mean. Only terminal groups get a leaf value, so a row that no
// split routes and that stops at an inner group adds nothing (the inner
// group's mean is the raw mean of its residuals, not a boost value). The
// row predictor, the build's scores and every translator add this value.
double BoostGroupValue(const GroupClass* group);

// Everything one series build needs.
struct BoostBuildArgs
{
  int Mode;                     // 1 the model's series, 4 a cross-validation fold
  int PredictorsPerSplit;       // predictors tried per split (0 all)
  int MaxTrees;                 // trees to grow
  double Shrinkage;             // nu
  BitSet* Rows;                 // training rows
  bool Statistics;              // allocate and fill TreeStats
  double* Scores;               // per row: score, and at the end the predicted category
  double* Probabilities;        // per row: probability of the probability category, or null
  BitSet* Validation;           // validation rows, or null
  double* Weights;              // fitting weight per row (null: the project's)
  MersenneRandom* Random;       // subsample generator
  // Set to the out-of-memory result when a tree of the series could not be
  // grown for want of memory (the series then ends there), or null.
  int* GrowthFailure;
  // Rows by target category: each tree's subsample keeps the categories'
  // shares (DrawClassSubsample). The build and cross-validation pass none.
  ClassRowIndex* ClassIndex;
  // Built on a worker thread beside other series: nothing goes to the
  // status, the stop flag is only read, and the series runs on that one
  // thread.
  bool OnWorker = false;
};

// Mode bits of a growth (a tree's flags are the mode plus 8).
const int BoostModeMain = 1;
const int BoostModeFold = 4;
const int BoostGrowthBit = 8;

// Builds one series list for the project's target; null (with the
// builder's report line) when none can be built.
TreeBoostSeries* CreateBoostSeries(ProjectClass* project, const BoostBuildArgs& args);
TreeBoostSeries* BuildRegressionSeries(ProjectClass* project, const BoostBuildArgs& args);
TreeBoostSeries* BuildTwoClassSeries(ProjectClass* project, const BoostBuildArgs& args);
TreeBoostSeries* BuildMultiClassSeries(ProjectClass* project, const BoostBuildArgs& args);

// A new regression tree over rows with the given per-row targets and
// weights, ready to grow; null when memory runs out.
TreeClass* MakeBoostTree(ProjectClass* project, const BitSet& rows, double* targets,
                         double* weights, int predictorsPerSplit);
// Grows a boost tree to the project's depth with its terminal-node limit;
// false when the growth fails.
bool GrowBoostTree(ProjectClass* project, TreeClass* tree, int mode);
// Makes the weakest splits terminal until at most limit terminal groups
// remain (nothing when limit <= 2 or the tree is small enough).
void LimitTerminalGroups(TreeClass* tree, int limit);
// out := a random subsample of count rows of source (sourceCount rows);
// with a class index the categories keep their shares (DrawClassSubsample).
void DrawBoostSubsample(ProjectClass* project, BitSet* out, const BitSet& source,
                        int sourceCount, int count, ClassRowIndex* index,
                        MersenneRandom* random);
// The rows kept by influence trimming (largest influence |r|(a - |r|)w
// first, until (1 - factor) of the total): their number.
// With a team, the influences are made on its threads, and for many rows
// the first level of the selection and the kept rows too.
int TrimByInfluence(ProjectClass* project, const BitSet& rows, const double* residuals,
                    const double* weights, BitSet* out, double a, LoopTeam* team = nullptr);
// The same rows found by sorting every row by influence (heap sort), as
// the series were first built; for comparing with the quicker path.
int TrimByInfluenceSorted(ProjectClass* project, const BitSet& rows, const double* residuals,
                          const double* weights, BitSet* out, double a);
// True: the series builders take the plain paths (full sort of the
// influences, the subsample drawn on the sets themselves, one thread for
// the per-row loops) that the quicker ones must match. False (the
// default) except in tests that compare the two.
extern bool BoostReferencePaths;

// The value of the terminal group a row reaches in a tree; 0 when it
// reaches none.
double BoostLeafValue(ProjectClass* project, TreeClass* tree, int row);
// The weight of a row in the statistics (balancing weight or row weight).
double BoostStatisticsWeight(ProjectClass* project, int row);

// ---- Predicting with a finished series (rows of the project's data)
// p0 from a two-category score (calibrated).
double TwoClassProbability(ProjectClass* project, double score);
// The category of two from p0: threshold modes compare with the
// category-0 threshold, else the costs decide.
int ChooseTwoClassCategory(ProjectClass* project, double p0);
// The same with the project's settings read once, for many rows.
struct TwoClassChoice
{
  explicit TwoClassChoice(ProjectClass* project);
  int Choose(double p0) const
  {
    if (Threshold)
      return p0 >= FirstThreshold ? 0 : 1;
    return Cost10 * (1.0 - p0) > Cost01 * p0 ? 1 : 0;
  }

  bool Threshold;
  double FirstThreshold;
  double Cost10; // the cost of predicting 0 for a row of 1
  double Cost01; // and of predicting 1 for a row of 0
};
// The category of least expected cost from K probabilities (lowest index
// on ties).
int ChooseCategoryByExpectedCost(ProjectClass* project, const double* p, int K);
// Softmax of K scores into p (all 0 when the sum is not positive).
void SoftmaxScores(const double* F, double* p, int K);
// Scores rows with a regression series into out.
void PredictSeriesValues(ProjectClass* project, TreeBoostSeries* series, const BitSet& rows,
                         double* out);
// Predicts rows with a classification series list: the category into
// predicted, the probability of probabilityCategory into probabilities (may
// be null), tallied into the confusion matrix when given.
class ConfusionMatrix;
void PredictClassSeries(ProjectClass* project, TreeBoostSeries* first, const BitSet& rows,
                        double* predicted, double* probabilities, int probabilityCategory,
                        ConfusionMatrix* matrix);
// Predicts rows with a finished series list by the kind of target: a
// continuous target's scores into predicted (probabilities and matrix
// unused), a categorical target's categories and probabilities as
// PredictClassSeries gives them (one series for two categories, one a
// category for more).
void PredictSeries(ProjectClass* project, TreeBoostSeries* first, const BitSet& rows,
                   double* predicted, double* probabilities, int probabilityCategory,
                   ConfusionMatrix* matrix);

// ---- One-row prediction from values by data column
double PredictTreeBoostValue(ProjectClass* project, TreeBoostSeries* first, const double* values);
double PredictTreeBoostBinary(ProjectClass* project, TreeBoostSeries* series,
                              const double* values, double* probabilities);
double PredictTreeBoostMulticlass(ProjectClass* project, TreeBoostSeries* first,
                                  const double* values, double* probabilities);
