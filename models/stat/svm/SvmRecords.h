// The support vector machine as an item of the project file's main record:
// its registration's project-file entries.
#pragma once

#include <cstdio>

class ProjectClass;
class TioItemList;
struct TioListView;

// Main-record tag of the support vector machine.
const int SvmModelItemTag = 160;

// Reads the model item when present into the project's SVM model and
// terms; an item without its term list is not loaded. False when the item
// is damaged (counts that do not fit the class count, missing or short
// support vectors).
bool ReadSvmItems(ProjectClass* project, const TioListView* body, FILE* file, int* percentOut);
// Adds the project's SVM model, when it has one with its terms, to the main record.
bool AddSvmItems(ProjectClass* project, TioItemList* items);
