// Comparators of the lift/gain sorts (HeapSortRecords form).
#pragma once

struct LiftGainRow;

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
