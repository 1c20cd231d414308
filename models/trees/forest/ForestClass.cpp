#include "models/trees/forest/ForestClass.h"

#include <cstdlib>

#include "models/trees/core/TreeClass.h"
#include "project/OwnedObjects.h"

namespace
{

void ReleaseForest(void* object)
{
  delete static_cast<ForestClass*>(object);
}

// A program that can make a forest can also free the one a project holds.
struct ForestReleaseRegistration
{
  ForestReleaseRegistration() { RegisterForestRelease(); }
} RegisterReleaseAtStart;

} // namespace

void RegisterForestRelease()
{
  SetOwnedObjectRelease(OWNED_FOREST, ReleaseForest);
}

ForestClass::ForestClass()
    : TreeCount(0), FirstTree(nullptr), WeightsFitted(false), WeightConstant(0.0),
      MeanTarget(0.0), MedianTarget(0.0), FurtherStatistic(0.0), InitialVariance(0.0),
      InitialAbsoluteDeviation(0.0), ValidationVariance(0.0), ValidationAbsoluteDeviation(0.0),
      Statistics(nullptr), SecondStatistics(nullptr), StatisticsRows(0), MaxDepth(0),
      TotalSplits(0)
{
}

ForestClass::~ForestClass()
{
  while (FirstTree)
  {
    TreeClass* next = FirstTree->NextTree;
    delete FirstTree;
    FirstTree = next;
  }
  free(Statistics);
  free(SecondStatistics);
}
