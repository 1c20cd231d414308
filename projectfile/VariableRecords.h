// The variable list of the main record: reading it into a project's
// variables and writing them (projectfile/VariableRecords.cpp).
#pragma once

#include "projectfile/Tio.h"

class ProjectClass;
class TioItemList;
struct SurrogateEntry;

// Reads item 16 of the main record into the project's (empty) variable
// list: fields, surrogate entries, categories and labels; the target
// variable and its description, the variable count and the longest name.
// categoriesFailed is set when a categorical variable's category set-up
// failed. false when a variable's list is damaged.
bool ReadVariableList(ProjectClass* project, TioListView body, bool* categoriesFailed);

// Links each generated variable to the variable whose data column is its
// stored source column (none when no variable has that column).
void LinkGeneratedVariables(ProjectClass* project);

// Takes the principal-component variables out of the project's list and
// deletes them; with all false, those carrying the keep mark stay. The
// variable and column counts become the number left and the array of
// variables by column is rebuilt. Returns the number removed.
int RemovePcaVariables(ProjectClass* project, bool all);

// Adds item 16: every variable except those the XFM program made while the
// program is disabled. false when memory runs out.
bool AddVariableListItem(ProjectClass* project, TioItemList* items);

// Serialises inner and adds it to outer as a blob item of the tag; inner is
// empty afterwards. false when memory runs out.
bool AddSerialisedList(TioItemList* outer, int tag, TioItemList* inner);

// One surrogate entry as a nested list (the variable record's form):
// reading fills the entry (false when its degree has no room for its
// coefficients); adding appends the list at tag.
bool ReadSurrogateEntryItems(TioListView list, SurrogateEntry* entry);
bool AddSurrogateEntryList(TioItemList* outer, int tag, const SurrogateEntry* entry);
