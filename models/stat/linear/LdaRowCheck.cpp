// The row check of a discriminant or logistic fit for a target column held
// in a matrix column.
#include <newmat/newmat.h>

#include "models/stat/linear/LinearModel.h"
#include "models/stat/linear/StatDesign.h"
#include "project/ProjectClass.h"

bool CheckLdaRows(ProjectClass* project, const BitSet* rows, const NEWMAT::ColumnVector& targets)
{
  BitSet none(0);
  BitSet copy(rows ? *rows : none);
  return CheckLdaRows(project, &copy, targets.Store(), targets.Nrows());
}
