// The ranges of the variables over a row set, which scale the inputs of the
// network, GEP and support vector models.
#include "models/common/StatReports.h"

#include "project/ProjectClass.h"

void ComputeVariableRanges(ProjectClass* project, const BitSet* rows)
{
  const double missing = project->MissingValueCode;
  for (VarClass* v = project->Variables; v; v = v->Next)
    v->RangeLow = v->RangeHigh = missing;
  for (int row = rows ? rows->NextSetBit(-1) : -1; row >= 0; row = rows->NextSetBit(row))
    for (VarClass* v = project->Variables; v; v = v->Next)
    {
      const double x = project->GetDataValue(row, v->Column);
      if (x == missing)
        continue;
      if (v->RangeLow == missing || x < v->RangeLow)
        v->RangeLow = x;
      if (v->RangeHigh == missing || x > v->RangeHigh)
        v->RangeHigh = x;
    }
  project->RangesComputed = 1;
}
