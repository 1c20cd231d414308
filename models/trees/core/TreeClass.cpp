/*
 * Manages the life of a decision tree and the memory it owns. The constructor copies settings from
 * the project and leaves the work arrays null, to be made when growing starts. FreeWorkArrays can
 * drop them while the groups, folds and pruning results stay, and the destructor calls it before
 * releasing those too. Borrowed pointers, such as the row weights, are never freed here.
 */
#include "models/trees/core/TreeClass.h"

#include <cstdlib>

#include "models/trees/core/CompactTree.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/single/TreeCrossValidation.h"
#include "models/trees/core/TreeData.h"
#include "models/trees/core/ValueTable.h"
#include "project/OwnedObjects.h"
#include "project/ProjectClass.h"

namespace
{

// The registry holds untyped pointers; the cast back is needed for delete to run the tree's
// destructor.
void ReleaseTree(void* object)
{
  delete static_cast<TreeClass*>(object);
}

// A program that can make a tree can also free the one a project holds:
// the release is the single tree's registration entry from the start.
struct TreeReleaseRegistration
{
  TreeReleaseRegistration() { SetOwnedObjectRelease(OWNED_TREE, ReleaseTree); }
} RegisterTreeRelease;

} // namespace

bool IsForestTree(const TreeClass* tree)
{
  return ModelTypeIsForest(tree->Project->ModelType);
}

// Frees the steps but not the structure itself, whose owner deletes it; a second call does nothing
// more.
void PruningSequence::Free()
{
  free(Entries);
  Entries = nullptr;
  Count = 0;
}

// Each tree's generator starts from the same seed, 43, so its draws repeat from run to run unless
// it is seeded again.
TreeClass::TreeClass(ProjectClass* project, const BitSet* rows)
    : NextTree(nullptr), Project(project), Index(0), TreeWeight(1.0), RowWeights(nullptr),
      Pruning(nullptr), ValidationMisclassification(nullptr), Folds(nullptr), FoldTrees(nullptr),
      FoldCount(0),
      TargetOverride(nullptr), CategoryWeights(nullptr), CategoryWork(nullptr), LeftCount(0),
      RightCount(0), LeftCategoryWeights(nullptr), RightCategoryWeights(nullptr), Root(nullptr), Compact(nullptr),
      RowCount(0), TotalWeight(0.0), RootVariance(0.0), RootSumOfSquares(0.0),
      Categorical(project->TargetIsCategorical), SplitCriterion(project->SplitCriterion),
      Grown(false), CrossValidationTree(false), OnWorkerThread(false), SearchThreads(1),
      SharedSearchThreads(nullptr), Team(nullptr), OwnGroupNumbers(0), NumbersOwnGroups(false),
      NumbersLater(false),
      AfterRootSplit(nullptr), FoldRun(nullptr), Turns(nullptr),
      RandomPredictors(0), ForestSetting(0),
      MinNodeToSplit(project->TreeMinNodeToSplit), MinRowsInNode(project->TreeMinRowsInNode),
      MinFunctionNodeToSplit(project->FunTreeMinNodeToSplit), MaxLevelReached(0),
      SplitsMade(0), GrowthResult(0), RowList(nullptr), RowListGroup(nullptr), Predictors(nullptr),
      PredictorCount(0), SharedPredictors(nullptr), SharedPredictorCount(0),
      Random(new MersenneRandom(43)), RowTargets(nullptr), RowTargetCopy(nullptr), CategoryCount(0),
      Priors(nullptr), AlteredPriors(nullptr), EqualPriors(nullptr), Costs(nullptr),
      Table(nullptr), SecondTable(nullptr), RowFigures(nullptr),
      ChildFigures{nullptr, nullptr}, RowSides(nullptr),
      SideMass(nullptr),
      Targets(nullptr), TargetCopy(nullptr), TargetSource(nullptr)
{
  SpareInts[0] = SpareInts[1] = 0;
  // Null picks the project's weights; this reads Project, which the initializers have already set.
  SetRowWeights(nullptr);
  if (rows)
    Rows = *rows;
}

// Deletes the fold trees but does not follow NextTree: whoever holds a list of trees must delete
// each member.
TreeClass::~TreeClass()
{
  // Fold trees still growing read this tree's arrays.
  DiscardEarlyFoldTrees(this);
  FreeWorkArrays();
  free(ValidationMisclassification);
  delete Root;
  FreeCompactGroups(Compact);
  for (int i = 0; i < FoldCount; i++)
    delete FoldTrees[i];
  free(FoldTrees);
  FreeCrossValidationFolds(Folds, FoldCount);
  if (Pruning)
  {
    Pruning->Free();
    delete Pruning;
  }
  delete Random;
}

// Every freed pointer is set to null, so the destructor can call this again after a build has done
// so. RowList, RowTargets and Targets are only cleared, because they point into memory owned
// elsewhere or freed here under another name.
void TreeClass::FreeWorkArrays()
{
  free(CategoryWeights);
  free(CategoryWork);
  free(LeftCategoryWeights);
  free(RightCategoryWeights);
  CategoryWeights = CategoryWork = LeftCategoryWeights = RightCategoryWeights = nullptr;
  RowList = nullptr;
  RowListGroup = nullptr;
  // The columns hold malloc memory that delete[] would not release, so they go first.
  for (int i = 0; i < PredictorCount; i++)
    FreeVariableColumn(&Predictors[i].Column);
  delete[] Predictors;
  Predictors = nullptr;
  PredictorCount = 0;
  free(RowTargetCopy);
  RowTargetCopy = nullptr;
  RowTargets = nullptr;
  free(EqualPriors);
  EqualPriors = nullptr;
  FreeValueTable(Table);
  FreeValueTable(SecondTable);
  Table = SecondTable = nullptr;
  FreeGroupRowFigures(RowFigures);
  RowFigures = nullptr;
  // The reference to the pointer lets the null reach the array element itself.
  for (GroupRowFigures*& figures : ChildFigures)
  {
    FreeGroupRowFigures(figures);
    figures = nullptr;
  }
  free(RowSides);
  RowSides = nullptr;
  free(SideMass);
  SideMass = nullptr;
  free(TargetCopy);
  TargetCopy = nullptr;
  Targets = nullptr;
}

// Returning the previous weights lets a caller put them back later. Balanced weights are used only
// when balancing is 3 and they exist; otherwise the project's own weights apply, which may be null
// for a weight of 1 per row.
double* TreeClass::SetRowWeights(double* weights)
{
  double* previous = RowWeights;
  if (weights)
    RowWeights = weights;
  else if (Project->TargetBalancing == 3 && Project->BalancedRowWeights)
    RowWeights = Project->BalancedRowWeights;
  else
    RowWeights = Project->RowWeights;
  return previous;
}

// The entry belongs to the predictor table, so the pointer is good only until FreeWorkArrays.
PredictorEntry* TreeClass::FindPredictor(const VarClass* variable) const
{
  for (int i = 0; i < PredictorCount; i++)
    if (Predictors[i].Variable == variable)
      return &Predictors[i];
  return nullptr;
}
