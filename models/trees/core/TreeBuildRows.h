// Row bookkeeping the tree-model builders share: the per-row result arrays
// and the hold-out rows a build sets aside.
#pragma once

#include "project/RowArrays.h"

class BitSet;
class ProjectClass;

// Sets the hold-out rows aside when there are any: written to the
// validation-row file when the project asks for it, removed from the
// training rows and made the project's validation rows. The training rows
// become the project's analysis rows.
void SetAsideHoldoutRows(ProjectClass* project, BitSet* training, const BitSet& holdout);
