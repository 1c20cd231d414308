// The K-Means model as an item of the project file's main record: its
// registration's project-file entries.
#pragma once

#include <cstdio>

class ProjectClass;
class TioItemList;
struct TioListView;

// Main-record tag of the K-Means model.
const int KMeansModelItemTag = 472;

// Reads the model item when present into the project's K-Means model; a
// model with an absent term is dropped. False when the item is damaged.
bool ReadKMeansItems(ProjectClass* project, const TioListView* body, FILE* file, int* percentOut);
// Adds the project's K-Means model, when it has one, to the main record.
bool AddKMeansItems(ProjectClass* project, TioItemList* items);
