// The rows a build holds out for validation.
#include "project/ValidationMethods.h"

#include "project/ProjectClass.h"

bool SelectHeldOutRows(ProjectClass* project, int method, int percent, BitSet* rows,
                       BitSet* holdout)
{
  if (method == VALIDATION_RANDOM_PERCENT)
    project->SelectHoldoutRows(project->SeedValidation, percent / 100.0, rows, holdout, false);
  else if (method == VALIDATION_CONTROL_VARIABLE)
    project->SelectValidationRowsByControlVariable(0, holdout);
  else
    return false;
  return true;
}
