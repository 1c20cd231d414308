// Project-file items of the PNN/GRNN network (item 303) and its stored
// training rows (item 304).
#pragma once

class ProjectClass;
class TioItemList;
struct TioListView;

const int PnnModelItemTag = 303;
const int PnnDataItemTag = 304;

// False when an item is damaged (counts or lengths disagree with the project).
bool ReadPnnItems(ProjectClass* project, const TioListView* body);
// False when memory runs out, or (SaveItemsResult set to result 50) when
// the training rows are no longer available.
bool AddPnnItems(ProjectClass* project, TioItemList* items);
