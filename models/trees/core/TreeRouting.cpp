// ProjectClass: which way a split sends a value, and the surrogate split
// that takes over when a row lacks the split variable.
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeData.h"
#include "models/trees/core/TreeTraversal.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{

// The category of a value for a category split: the value itself for a
// categorical variable; -1 when it names none.
int CategoryOfValue(const SplitRecord* split, double value)
{
  if (!split->Variable || !split->Variable->IsCategorical)
    return -1;
  // Fractions are cut off, so 3.7 gives category 3, while 65535 and above name no category.
  if (value < 0.0 || value >= 65535.0)
    return -1;
  return static_cast<int>(value);
}

} // namespace

// Returns 1 for the left child, -1 for the right and 0 when the split can't decide. With CutValue
// 5, a value of 4.9 gives 1 and 5 itself gives -1; Reversed swaps the two.
int ProjectClass::GetSplitDirection(SplitRecord* split, double value)
{
  if (!split || value == MissingValueCode)
    return 0;
  int direction;
  if (split->IsFunction())
    direction = 1;
  else if (split->Continuous)
    direction = value < split->CutValue ? 1 : -1;
  else
  {
    int category = CategoryOfValue(split, value);
    if (category < 0)
      return 0;
    if (split->LeftCategories.TestBit(category))
      direction = 1;
    else if (split->RightCategories.TestBit(category))
      direction = -1;
    else
      return 0;
  }
  return split->Reversed ? -direction : direction;
}

// True exactly when GetSplitDirection would return something other than 0, so callers can test a
// split before asking it for a direction.
bool ProjectClass::SplitAcceptsValue(SplitRecord* split, double value)
{
  if (!split || value == MissingValueCode)
    return false;
  if (split->IsFunction() || split->Continuous)
    return true;
  int category = CategoryOfValue(split, value);
  return category >= 0 &&
         (split->LeftCategories.TestBit(category) || split->RightCategories.TestBit(category));
}

SplitRecord* FindSurrogateForSource(TreeClass* tree, GroupClass* group,
                                    const RowValueSource& source)
{
  ProjectClass* project = tree->Project;
  bool inUse = IsForestTree(tree) ? project->ForestMissingValues == 1
                                  : project->UseSurrogateSplitters != 0;
  if (!inUse || !group)
    return nullptr;
  // Surrogates are worked out the first time a row needs them, so merely routing a row can change
  // the group.
  if (!group->SurrogatesEvaluated)
    project->FindSurrogateSplits(tree, group);
  // Order in the array is the order of preference: the first surrogate that can place the value
  // wins, whatever the later ones would say.
  for (int i = 0; i < group->SurrogateCount; i++)
  {
    SplitRecord* surrogate = group->Surrogates[i];
    if (!surrogate->Variable)
      continue;
    double value = source.Get(surrogate->Variable->Column);
    if (value == project->MissingValueCode)
      continue;
    if (surrogate->IsFunction() || surrogate->Continuous ||
        project->SplitAcceptsValue(surrogate, value))
      return surrogate;
  }
  return nullptr;
}

SplitRecord* ProjectClass::FindUsableSurrogateSplit(TreeClass* tree, GroupClass* group, int row)
{
  RowValueSource source = {this, row, nullptr};
  return FindSurrogateForSource(tree, group, source);
}

void ProjectClass::SeedTreeGenerator(TreeClass* tree, int index)
{
  tree->Index = index;
  // The seed depends only on the index and SeedModelBuild, so a tree draws the same numbers
  // whatever order trees are built in. Index 2 with SeedModelBuild 10 seeds 18322.
  tree->Random->Seed(static_cast<uint32_t>(index * 9156 + SeedModelBuild));
}
