/*
 * Sets up, resets and releases a split record, whose three owned pointers must be null or point to
 * live heap memory whenever ClearFields runs, since it frees them before clearing the fields.
 */
#include "models/trees/core/SplitRecord.h"

#include <cstdlib>

SplitRecord::SplitRecord()
    : FunctionFit(nullptr), SplitRows(nullptr), Residuals(nullptr)
{
  // Relies on the initializer list having nulled the owned pointers, as ClearFields frees them
  // first.
  ClearFields();
}

SplitRecord::~SplitRecord()
{
  delete FunctionFit;
  delete SplitRows;
  free(Residuals);
}

void SplitRecord::ClearFields()
{
  delete FunctionFit;
  delete SplitRows;
  free(Residuals);
  Variable = nullptr;
  FunctionFit = nullptr;
  Next = nullptr;
  Spare = 0;
  Continuous = true;
  SortedIndex = 0;
  CutValue = 0.0;
  SplitRows = nullptr;
  Residuals = nullptr;
  ChildVariance = ChildSumOfSquares = ChildWithinSumOfSquares = 0.0;
  ChildMean = ChildWeight = 0.0;
  WithinSumOfSquares = Improvement = WeightedImprovement = Association = 0.0;
  LookAheadSumOfSquares = 0.0;
  Factor = 1.0f;
  Spare16 = 0;
  Reversed = false;
  RankKey1 = RankKey2 = 0;
  ExplicitCut = false;
  SuperClass = false;
}
