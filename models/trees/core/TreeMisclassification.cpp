// The misclassification tally of a classification tree: each row run down
// the tree is predicted the assigned category of the group where it stops.
#include <cstdlib>

#include "models/trees/core/GroupClass.h"
#include "models/trees/core/NodeStatistics.h"
#include "models/trees/core/TreeClass.h"
#include "project/MisclassificationTally.h"
#include "project/ProjectClass.h"
#include "project/ResultTables.h"

namespace
{

// The cost of predicting `predicted` for a row of category `actual`: the
// tree's cost matrix when it has one for these categories, else 1 off the
// diagonal.
double TallyCost(const TreeClass* tree, int actual, int predicted, int categories)
{
  if (tree->Costs && tree->CategoryCount == categories)
    return GetTreeCost(tree, actual, predicted);
  return actual == predicted ? 0.0 : 1.0;
}

} // namespace

MisclassificationRow* ProjectClass::TallyTreeMisclassification(TreeClass* tree, BitSet* rows,
                                                               ConfusionMatrix* matrix,
                                                               bool storePredictions)
{
  const int n = TargetCategoryCount;
  if (!tree || n <= 0)
    return nullptr;
  MisclassificationRow* figures =
      static_cast<MisclassificationRow*>(calloc(n, sizeof(MisclassificationRow)));
  if (!figures)
    return nullptr;
  for (int k = 0; k < n; k++)
    figures[k].category = k;
  // A matrix not yet sized gets the target's categories; one of another
  // size is left alone.
  if (matrix && (matrix->size == 0 || !matrix->cells))
    matrix->Resize(n, matrix->tallyCount > 0 ? matrix->tallyCount : 1);
  if (matrix && matrix->cells && matrix->size == n && matrix->tallyCount <= 0)
    matrix->tallyCount = 1;
  for (int row = rows ? rows->NextSetBit(-1) : -1; row >= 0 && row < RowCount;
       row = rows->NextSetBit(row))
  {
    GroupClass* group = FindTerminalGroup(tree, row);
    if (!group)
      continue;
    const int predicted = group->AssignedCategory;
    if (storePredictions)
    {
      ValidationRows.SetBitGrowing(row, 0);
      if (ValidationPredictions)
        ValidationPredictions[row] = predicted;
      if (ValidationProbabilities)
        ValidationProbabilities[row] =
            group->ClassProbabilities && LiftGainCategory >= 0 && LiftGainCategory < n
                ? group->ClassProbabilities[LiftGainCategory]
                : MissingValueCode;
    }
    const int actual = GetActualCategory(row);
    // A group without a category of the target has no cell to count in.
    if (actual < 0 || actual >= n || predicted < 0 || predicted >= n)
      continue;
    const double e = WeightConfusionMatrix ? tree->RowWeight(row) : 1.0;
    TallyClassifiedRow(figures, matrix, n, actual, predicted, e, e,
                       TallyCost(tree, actual, predicted, n));
    WriteValidationCategoryRow(row, actual, predicted);
  }
  return figures;
}
