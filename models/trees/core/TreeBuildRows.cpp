/*
 * Divides a build's rows between training and validation and records both in the project.
 */
#include "models/trees/core/TreeBuildRows.h"

#include <cstdlib>

#include "foundation/BitSet.h"
#include "project/ProjectClass.h"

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
  // Copied last, so that the analysis rows no longer contain the rows removed above.
  project->RunRowsCopy = *training;
}
