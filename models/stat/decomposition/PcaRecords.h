// The PCA transformation as items of the project file's main record: the
// project's own model and the transformation bound from another project.
#pragma once

#include <cstdio>

#include "projectfile/Tio.h"

class PcaModel;
class ProjectClass;
class TioItemList;

// Main-record tags of the project's PCA model and of the bound
// transformation.
const int PcaModelItemTag = 607;
const int BoundPcaItemTag = 610;

// A PcaModel from its list, its columns bound to the project's variables by
// name. Null when the list holds no transformation, a column is absent or
// damaged, or (with a message buffer) a column's variable is not in the
// project; the reason goes into message when one is given.
PcaModel* ReadPcaModel(ProjectClass* project, TioListView list, char* message, int size);
// Registration entries: items 607 and 610 read into the project (a model
// that fails is left out), and written when the project holds them.
bool ReadPcaItems(ProjectClass* project, const TioListView* body, FILE* file, int* percentOut);
bool AddPcaItems(ProjectClass* project, TioItemList* items);
