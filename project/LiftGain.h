// Comparators of the lift/gain sorts (HeapSortRecords form) and the
// helpers every lift/gain table builder shares.
#pragma once

struct LiftGainRow;
class BitSet;
class LiftGainTable;

// State of one lift/gain sort.
struct LiftGainSortContext
{
  const double* probabilities; // probability of category predictedCode, by data row
  const double* categoryFlags; // 1.0 for a row of the table's category, else 0.0, by data row
  double category;             // the table's category
  double predictedCode;        // the category the probabilities are for
  int tieCounter;              // comparisons of equal keys, 0 when a sort starts
};

// Row numbers (int records): higher probability of the table's category
// first; ties by the tie rule with the category's rows first.
int CompareProbabilityRows(const void* rowA, const void* rowB, void* context, void* user);

// LiftGainRow records of a tree table: higher nodeKey first; ties by the
// tie rule with the higher binTargetRate first. The context is a
// LiftGainSortContext (only its tie counter is used).
int CompareLiftGainBins(const void* binA, const void* binB, void* context, void* user);

// One lift/gain report of WriteLiftGainReports: the arguments of
// WriteLiftGainReport, the XML element it is written in (none when null)
// and whether the category tables show the bins' cut-off probabilities (the
// logistic report's tables do not).
struct LiftGainReportRequest
{
  const char* Title;
  const double* Predicted;
  const double* Probabilities;
  int ProbabilityCategory;
  BitSet* Rows;
  bool Categorical;
  const char* XmlElement;
  bool CutoffColumn; // the category tables show each bin's cut-off probability
};

// The seed of the tie generator before every lift/gain sort.
const unsigned LiftGainSortSeed = 117;

// A new table of `bins` zeroed rows with the category, or null.
LiftGainTable* NewLiftGainTable(int bins, int category);
// Frees and deletes a table (null is ignored).
void DeleteLiftGainTable(LiftGainTable* table);
// Shares, gains and lifts of the bins from their weights (binWeight) and
// target weights (binTargetWeight) over the totals (shares of the target
// are 0 when its total is not above 0); the average gain.
void FinishLiftGainBins(LiftGainTable* table, double total, double targetTotal);
