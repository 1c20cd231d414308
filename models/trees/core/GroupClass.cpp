/*
 * Builds and tears down the nodes of a decision tree and keeps the small state changes a node goes
 * through. Ownership runs downwards: a group frees its children, split records and arrays, while
 * Parent, ListLink and RowList are borrowed and left alone. The two comparators order groups
 * through pointers without changing them.
 */
#include "models/trees/core/GroupClass.h"

#include <cstdlib>

#include "models/trees/core/SplitRecord.h"

GroupClass::GroupClass()
    : Parent(nullptr), ListLink(nullptr), GroupWeight(1.0), SaveBuffer(nullptr), SaveLength(0),
      Number(0), Level(0), WalkIndex(-1), Left(nullptr), Right(nullptr), SplitCount(0),
      SurrogateCount(0), SubtreeNodes(0), SubtreeTerminalNodes(0), Residuals(nullptr),
      RowList(nullptr), RowCount(0), MissingCount(0), MissingToSurrogates(0),
      MissingByTargetValues(0), MissingToMostProbable(0), MissingStopped(0),
      AssignedCategory(-1), DiagramPage(0), AssignedWeight(0.0), Mean(0.0), Weight(0.0),
      NodeProbability(0.0), MisclassificationCost(0.0), MisclassifiedShare(0.0), NodeRisk(0.0),
      PruningComplexity(0.0), ReportedComplexity(0.0), TargetMean(0.0), Variance(0.0),
      SumOfSquares(0.0), WithinSumOfSquares(0.0), Impurity(0.0), Improvement(0.0),
      WeightedImprovement(0.0), Validation(nullptr), CategoryShares(nullptr),
      RoutingProbability(0.0), ClassProbabilities(nullptr), DiagramX(0), DiagramY(0), SavedDiagramX(0),
      SavedDiagramY(0), OwnsResiduals(false), Pruned(false), DiagramPlaced(false),
      SurrogatesEvaluated(false), RoutingProbabilitySet(false), SearchedAhead(false)
{
  for (int i = 0; i < MaxGroupSplits; i++)
    Splits[i] = nullptr;
  for (int i = 0; i < MaxGroupSurrogates; i++)
    Surrogates[i] = nullptr;
}

GroupClass::~GroupClass()
{
  // Each child's destructor deletes its own children in turn, so the recursion goes as deep as the
  // subtree. A child to be kept must be unlinked (set to null) first.
  delete Left;
  delete Right;
  for (int i = 0; i < MaxGroupSplits; i++)
    delete Splits[i];
  for (int i = 0; i < MaxGroupSurrogates; i++)
    delete Surrogates[i];
  // The arrays come from malloc and the struct from new, so each is released in its own way, the
  // arrays first while the struct can still be read.
  if (Validation)
    for (int i = 0; i < 6; i++)
      free(Validation->Arrays[i]);
  delete Validation;
  free(CategoryShares);
  if (OwnsResiduals)
    free(Residuals);
  free(ClassProbabilities);
}

void GroupClass::ReleaseRows()
{
  Rows.Release();
  // Release leaves the mark alone, so it is set here; it tells a list emptied on purpose from one
  // that never had rows.
  Rows.SetMark(RowsHandedDown);
}

void GroupClass::SetDiagramPlaced(bool placed)
{
  // Without this test a repeated unplacing would put an old saved position over the current one.
  if (DiagramPlaced == placed)
    return;
  if (placed)
  {
    SavedDiagramX = DiagramX;
    SavedDiagramY = DiagramY;
  }
  else
  {
    DiagramX = SavedDiagramX;
    DiagramY = SavedDiagramY;
  }
  DiagramPlaced = placed;
}

int CompareGroupsByNumber(const void* a, const void* b, void* context, void* user)
{
  int x = static_cast<const GroupClass*>(a)->Number;
  int y = static_cast<const GroupClass*>(b)->Number;
  // Comparing instead of subtracting avoids integer overflow for numbers far apart.
  return x < y ? -1 : (x > y ? 1 : 0);
}

int CompareGroupsByTargetMean(const void* a, const void* b, void* context, void* user)
{
  double x = static_cast<const GroupClass*>(a)->TargetMean;
  double y = static_cast<const GroupClass*>(b)->TargetMean;
  return x < y ? -1 : (x > y ? 1 : 0);
}
