// The records that hold the results of validating or scoring a model.
//
// ConfusionMatrix: weighted counts of actual against predicted categories.
// CalibrationTable: probability calibration bins per target category.
// ThresholdTable: ROC and threshold statistics of one target category, one
//   row per probability threshold (also what the charts call the ROC table).
// LiftGainTable: lift and gain of one target category (or a continuous
//   target) by bins of rows.
// MisclassificationRow: the misclassification figures of one category.
//
// The records own their arrays (malloc); the functions declared here are
// the only operations on them, everything else reads and writes the fields
// directly. A table made on the heap by a builder is freed by its caller
// with the table's Free and then deleted.
//
// Cell layouts differ on purpose: a ConfusionMatrix cell (actual a,
// predicted p) is element a + p * n (the actual category varies fastest),
// while the cost matrices of the project are row-major, element a * n + p.
#pragma once

class GroupClass;

class ConfusionMatrix
{
public:
  // An empty matrix: size 0, no cells, total weight 0, the given count.
  void Init(int tallyCount);
  // n x n zeroed cells, the given count, total weight 0; false (size 0) when
  // memory runs out.
  bool Resize(int n, int tallyCount);
  // Zeroes the cells and the total weight and sets the count; the size stays.
  void Clear(int tallyCount);
  // With a count above 1: the total and every cell divided by it, count 1.
  void Normalize();
  // Frees the cells (size 0).
  void Free();
  // Adds a row's weight to the cell of its actual and predicted categories
  // and to the total weight; a category outside 0..size-1 adds nothing.
  void AddWeight(int actual, int predicted, double weight);

  // The cell of actual category a and predicted category p.
  double& Cell(int actual, int predicted) { return cells[actual + predicted * size]; }
  double Cell(int actual, int predicted) const { return cells[actual + predicted * size]; }

  int size;           // number of target categories n
  int tallyCount;     // tally passes summed into the cells; 0 marks an empty matrix
  double totalWeight; // sum of the weights of every tallied row
  double* cells;      // n x n weighted counts, column-major by predicted category (owned)
};

// One cell of a calibration table: one bin of one category.
struct CalibrationCell
{
  double low;            // low end of the closed probability range
  double high;           // high end of the range
  double weight;         // weight of the rows whose probability lies in the range
  double probabilitySum; // sum of weight x probability; after averaging the mean
  double hitWeight;      // weight of those rows of this category; after averaging the share
};

class CalibrationTable
{
public:
  // bins rows of categories zeroed cells with their ranges; false (an empty
  // table) when memory runs out.
  bool Build(int bins, int categories);
  // Adds one row. A probability on the edge between two bins counts in the
  // upper bin only, so the bins of a category share out the rows.
  void AddRow(int actualCategory, const double* probabilities, double weight);
  // Turns every cell with weight into means.
  void Average();
  // After averaging: observed share minus mean probability of the bin's
  // category 0 cell.
  double BinCorrection(int bin) const;
  // Frees every bin row and the bin array.
  void Free();

  int binCount;            // number of probability bins
  int categoryCount;       // number of target categories
  CalibrationCell** bins;  // binCount rows of categoryCount cells (owned)
  double totalWeight;      // sum of the weights of every added row
};

// One row of a threshold table: nineteen 8-byte slots in this order.
struct ThresholdRow
{
  int rowNumber;            // data row that opens this row; -1 first row, 0 closing row
  int spare;                // rest of the first slot
  double groupWeight;       // weight of the rows sharing the previous row's probability
  double threshold;         // the probability threshold
  double predictedPositive; // share of the total weight above the threshold
  double truePositive;      // weight of positive rows above the threshold
  double falsePositive;     // weight of negative rows above the threshold
  double trueNegative;      // weight of negative rows at or below the threshold
  double falseNegative;     // weight of positive rows at or below the threshold
  double truePositiveRate;  // sensitivity
  double falsePositiveRate; // false positives / negative weight
  double trueNegativeRate;  // specificity
  double falseNegativeRate; // false negatives / positive weight
  double error;             // misclassified weight / total weight
  double weightedError;     // misclassified weight scaled by the category weight factors
  double impurity;          // false positives / weight above the threshold
  double loss;              // share of the category at or below the threshold
  double lift;              // sensitivity / predicted positive
  double otherLoss;         // share of the other categories above the threshold
  double geometricMean;     // square root of sensitivity x specificity
};

class ThresholdTable
{
public:
  // No rows, category 0, all figures 0.
  void Init();
  // Deep copy of source; assigning a table to itself does nothing. False
  // (an empty table) when memory runs out.
  bool Assign(const ThresholdTable& source);
  // Frees the rows.
  void Free();

  int rowCount;          // number of rows
  ThresholdRow* rows;    // the rows (owned)
  int category;          // the positive category
  double positiveWeight; // weight of the positive rows (1 when there are none)
  double negativeWeight; // weight of the other rows (1 when there are none)
  double areaUnderRoc;   // area under the ROC curve
};

// One bin of a lift/gain table.
struct LiftGainRow
{
  double spare0;               // 0
  double cutoffProbability;    // probability (or prediction) of the last row of the bin
  double cumulativePopulation; // weight of this and earlier bins / total weight
  double cumulativeGain;       // category weight of this and earlier bins / category total
  double cumulativeLift;       // cumulative gain / cumulative population
  double binPopulation;        // the bin's weight / total weight
  double binTarget;            // the bin's category weight / category total
  double binLift;              // bin target / bin population
  double binTargetWeight;      // tree tables: the bin's category weight (or weight x target)
  double binTargetRate;        // the bin's category weight / its weight (or mean target)
  double meanPredicted;        // continuous tables: the bin's mean prediction; else 0
  double nodeKey;              // tree tables: group prediction, or 1 when it predicts the category
  double binWeight;            // tree tables: the bin's weight
  int nodeNumber;              // tree tables: the group's number
  GroupClass* node;            // tree tables: the group of the bin (borrowed)
};

class LiftGainTable
{
public:
  // No rows, category 0, all figures 0.
  void Init();
  // Deep copy of source; assigning a table to itself does nothing. False
  // (an empty table) when memory runs out.
  bool Assign(const LiftGainTable& source);
  // Frees the rows.
  void Free();

  int binCount;            // number of bins
  LiftGainRow* rows;       // the bins, most likely rows first (owned)
  int category;            // the target category; -1 for a continuous target
  double averageGain;      // mean of the bins' cumulative lift
  double targetProportion; // category weight / total weight, or the mean target
};

// The misclassification figures of one target category.
struct MisclassificationRow
{
  int category;               // target category index
  double prior;               // prior probability (filled before printing)
  double count;               // rows whose actual category is this one
  double weight;              // their weight
  double misclassifiedCount;  // of them, rows predicted as another category
  double misclassifiedWeight; // their weight
  double percent;             // misclassified weight x 100 / weight (filled before printing)
  double cost;                // weight x cost of each misclassified row; per weight when printed
};

// Comparator of HeapSortRecords for ThresholdRow records: higher threshold
// first (-1 when a has the higher threshold, 1 when b, 0 when equal).
int CompareThresholdRows(const void* a, const void* b, void* context, void* user);

// A new heap matrix made with Init(tallyCount); the project frees its
// matrices through the owned-object release of ConfusionMatrix.
ConfusionMatrix* NewConfusionMatrix(int tallyCount);

// The threshold of a raw threshold table by one criterion; only the inner
// rows are chosen (row 1 when there are three rows or fewer); 0.5 without a
// table.
double FindMinErrorThreshold(const ThresholdTable* table);
double FindMinWeightedErrorThreshold(const ThresholdTable* table);
double FindMinMeanErrorThreshold(const ThresholdTable* table);
// The row with the smallest difference of the two losses, moved half way to
// the neighbour with the lower error.
double FindBalancedThreshold(const ThresholdTable* table);

struct ScoreStatistics;
// Area under the ROC curve from a scoring run's probability bins; 0 when
// either category has no rows.
double ComputeBinnedAreaUnderRoc(const ScoreStatistics* stats);
