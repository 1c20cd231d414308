// The logistic regression model and the discriminant analysis model as
// items of the project file's main record.
#pragma once

#include <cstdio>

class ProjectClass;
class TioItemList;
struct TioListView;

// Main-record tags of the two models.
const int LogisticModelItemTag = 125;
const int LdaModelItemTag = 188;

// Read the item when present into the project's model; a model with an
// absent term is dropped. False when the item is damaged.
bool ReadLogisticItems(ProjectClass* project, const TioListView* body, FILE* file, int* percentOut);
bool ReadLdaItems(ProjectClass* project, const TioListView* body, FILE* file, int* percentOut);
// Add the project's model, when it has one, to the main record.
bool AddLogisticItems(ProjectClass* project, TioItemList* items);
bool AddLdaItems(ProjectClass* project, TioItemList* items);
