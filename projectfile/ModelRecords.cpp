// The built models in a project file: which model items the main record
// holds and the records that follow it.
#include "projectfile/ProjectFile.h"

#include "project/ProjectClass.h"
#include "projectfile/ProjectRecordHeader.h"
#include "projectfile/TioItemList.h"
#include "projectfile/TreeRecords.h"
#include "projectfile/VariableRecords.h"

namespace
{

// Model items of the main record.
enum ModelTag
{
  TAG_SINGLE_TREE = 36 // the single or function tree
};

} // namespace

bool WriteProjectRecord(ProjectFileSink* sink, int kind, int seriesIndex, int treeIndex,
                        const unsigned char* body, size_t length)
{
  if (sink->Failed || length > 0x7FFFFFFF)
  {
    sink->Failed = true;
    return false;
  }
  ProjectRecordHeader header;
  FillProjectHeader(&header, kind, seriesIndex, treeIndex, (uint32_t)length);
  unsigned char bytes[ProjectRecordHeaderSize];
  EncodeProjectHeader(&header, bytes);
  if (!WriteFileBytes(sink->Handle, bytes, sizeof(bytes)) || !WriteFileBytes(sink->Handle, body, length))
    sink->Failed = true;
  return !sink->Failed;
}

bool ReadModelItems(ProjectClass* project, TioListView body, FILE* file, int* percentOut)
{
  TioListView list;
  if (FindTioList(body, TAG_SINGLE_TREE, &list) && !ReadTree(project, list, &project->SingleTree))
    return false;
  return true;
}

bool AddModelItems(ProjectClass* project, TioItemList* items)
{
  if (project->SingleTree)
  {
    TioItemList tree;
    if (!AddTreeItems(project, project->SingleTree, &tree) ||
        !AddSerialisedList(items, TAG_SINGLE_TREE, &tree))
      return false;
  }
  return true;
}

bool WriteModelRecords(ProjectClass* project, ProjectFileSink* sink)
{
  return true;
}
