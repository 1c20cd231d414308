/*
 * Prepares the rows of a tree build: per-row arrays are allocated and filled with a start value,
 * and held-out rows go into the project's validation set.
 */
#include "models/trees/TreeBuildRows.h"

#include <cstdlib>

#include "foundation/BitSet.h"
#include "project/ProjectClass.h"

bool FillRowArray(ProjectClass* project, double** array, double value)
{
  free(*array);
  const int rows = project->RowCount > 0 ? project->RowCount : 1;
  *array = static_cast<double*>(malloc(sizeof(double) * rows));
  if (!*array)
    return false;
  for (int i = 0; i < rows; i++)
    (*array)[i] = value;
  return true;
}

void SetAsideHoldoutRows(ProjectClass* project, BitSet* training, const BitSet& holdout)
{
  if (holdout.CountSetBits(0, -1) > 0)
  {
    BitSet rows(holdout);
    if (project->WriteValidationRows && project->ValidationRowsFileName[0])
      project->WriteTrainingRows(project->ValidationRowsFileName, &rows);
    project->RemoveValidationRows(training, &rows);
    project->ValidationRows = rows;
    project->ValidationRows.Resize(project->RowCount);
  }
  // Copied after the removal call, so it records the training set as that call left it.
  project->RunRowsCopy = *training;
}
