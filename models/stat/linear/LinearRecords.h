// The linear regression model as an item of the project file's main
// record: its registration's project-file entries.
#pragma once

#include <cstdio>

class ProjectClass;
class TioItemList;
struct TioListView;

// Main-record tag of the linear regression model.
const int LinearModelItemTag = 437;

// Reads the model item when present into the project's linear model; a
// model with an absent term is dropped. False when the item is damaged.
bool ReadLinearItems(ProjectClass* project, const TioListView* body, FILE* file, int* percentOut);
// Adds the project's linear model, when it has one, to the main record.
bool AddLinearItems(ProjectClass* project, TioItemList* items);
