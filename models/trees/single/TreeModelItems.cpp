// The single or function tree as an item of the project file's main record:
// the project-file entries of the single tree's registration.
#include "models/trees/core/TreeRecords.h"

#include "models/trees/core/TreeClass.h"
#include "project/ProjectClass.h"
#include "projectfile/TioItemList.h"
#include "projectfile/VariableRecords.h"

bool ReadSingleTreeItems(ProjectClass* project, const TioListView* body, FILE* file,
                         int* percentOut)
{
  TioListView list;
  if (!FindTioList(*body, SingleTreeItemTag, &list))
    return true;
  return ReadTree(project, list, &project->SingleTree);
}

bool AddSingleTreeItems(ProjectClass* project, TioItemList* items)
{
  if (!project->SingleTree)
    return true;
  TioItemList tree;
  return AddTreeItems(project, project->SingleTree, &tree) &&
         AddSerialisedList(items, SingleTreeItemTag, &tree);
}
