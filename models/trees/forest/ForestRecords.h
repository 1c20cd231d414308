// The project-file entries of the forest's registration.
#pragma once

#include <cstdio>

class ProjectClass;
class TioItemList;
struct ProjectFileSink;
struct TioListView;

// Item of the main record that holds the forest's list.
const int ForestItemTag = 93;

// Reads item 93 and the forest's tree records into the project's forest
// (nothing without the item, or without a file to read the records from). False when the list or any tree record it
// counts is missing, cut or damaged.
bool ReadForestItems(ProjectClass* project, const TioListView* body, FILE* file, int* percentOut);
// Adds item 93 for the project's forest; false when memory runs out.
bool AddForestItems(ProjectClass* project, TioItemList* items);
// Writes one tree record per tree, newest first; false when a write fails.
bool WriteForestRecords(ProjectClass* project, ProjectFileSink* sink);
