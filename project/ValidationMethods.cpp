// The rows a build holds out for validation.
#include "project/ValidationMethods.h"

#include "project/AnalysisRun.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultCodes.h"

// Passes the hold-out draw to the ProjectClass selector that the method calls for, then lets the
// caller test the filled set and record a failed build when it is empty.
bool SelectHeldOutRows(ProjectClass* project, int method, int percent, BitSet* rows,
                       BitSet* holdout)
{
  // The percent becomes a fraction, 20 giving 0.2. The last argument, false, keeps replica rows
  // out of the draw when the project has any.
  if (method == VALIDATION_RANDOM_PERCENT)
    project->SelectHoldoutRows(project->SeedValidation, percent / 100.0, rows, holdout, false);
  else if (method == VALIDATION_CONTROL_VARIABLE)
    project->SelectValidationRowsByControlVariable(0, holdout);
  else
    return false;
  return true;
}

bool CheckHeldOutRows(ProjectClass* project, int method, int percent, const BitSet& rows,
                      const BitSet& holdout)
{
  if (holdout.CountSetBits(0, -1) > 0)
    return true;
  // A small percent can round to no row: 1% of 40 rows is 0.4, which SelectHoldoutRows rounds to
  // 0.
  if (method == VALIDATION_RANDOM_PERCENT)
    ReportPrintf(project,
                 "\n--> Error: No rows were held out for validation: %d%% of %d rows is no row.  "
                 "Choose a larger random percent or another validation method.\n\n",
                 percent, rows.CountSetBits(0, -1));
  else
    ReportPrintf(project,
                 "\n--> Error: No rows were held out for validation: no row has the selected "
                 "category of the validation control variable %s.\n\n",
                 project->ValidationControlVariableName);
  SetBuildFailure(RESULT_NO_VALIDATION_ROWS);
  return false;
}
