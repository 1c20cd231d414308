// The check that a row set can carry a discriminant or logistic fit: enough
// rows, and a target that is not constant over them.
#include <newmat/newmat.h>

#include "models/stat/LinearModel.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

bool CheckLdaRows(ProjectClass* project, const BitSet* rows, const NEWMAT::ColumnVector& targets)
{
  const int n = rows ? rows->CountSetBits(0, -1) : 0;
  if (n < 4)
  {
    ReportPrintf(project,
                 "\nError: There are only %d data rows available. That is not enough to perform a "
                 "LDA analysis.\n",
                 n);
    return false;
  }
  for (int i = 2; i <= n && i <= targets.Nrows(); i++)
    if (targets(i) != targets(1))
      return true;
  ReportPrintf(project, "\nError: All of the target values are the same.\n");
  if (project->LdaMissingValues == 0)
  {
    ReportPrintf(project, "If many records were removed due to missing values, you may be able\n");
    ReportPrintf(project,
                 "to solve the problem by using the option to replace missing values with medians\n");
    ReportPrintf(project, "or you can use surrogate variables for missing values.\n");
  }
  return false;
}
