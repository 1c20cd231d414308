// The tree records that follow the main record of a project file: one
// record per tree of a forest or TreeBoost series, each a header and a tree
// list.
#include "models/trees/core/TreeRecords.h"

#include <cstdlib>

#include "platform/MessagePump.h"
#include "models/trees/core/TreeClass.h"
#include "projectfile/ProjectFile.h"
#include "projectfile/ProjectRecordHeader.h"
#include "projectfile/TioItemList.h"

namespace
{

// Bytes from the file's position to its end, or -1 when it cannot be told.
int64_t GetBytesLeft(FILE* file)
{
  int64_t position = ftello(file);
  if (position < 0 || fseeko(file, 0, SEEK_END) != 0)
    return -1;
  int64_t end = ftello(file);
  if (fseeko(file, position, SEEK_SET) != 0 || end < position)
    return -1;
  return end - position;
}

} // namespace

bool WriteTreeRecord(ProjectClass* project, TreeClass* tree, int seriesIndex, int treeIndex,
                     ProjectFileSink* sink, TreeListForm form)
{
  TioItemList items;
  size_t length = 0;
  unsigned char* body = AddTreeItems(project, tree, &items, form) ? items.Serialise(&length) : nullptr;
  if (!body)
  {
    sink->Failed = true;
    return false;
  }
  bool written = WriteProjectRecord(sink, PROJECT_RECORD_TREE, seriesIndex, treeIndex, body, length);
  free(body);
  return written;
}

TreeClass* ReadTreeRecord(ProjectClass* project, FILE* file, int seriesIndex, int treeIndex)
{
  if (!file)
    return nullptr;
  ProjectRecordHeader header;
  int64_t length = ReadProjectHeader(file, &header);
  if (length <= 0 || header.Words[HEADER_WORD_SERIES] != (uint32_t)seriesIndex ||
      header.Words[HEADER_WORD_TREE] != (uint32_t)treeIndex || length > GetBytesLeft(file))
    return nullptr;
  unsigned char* body = static_cast<unsigned char*>(malloc((size_t)length));
  TreeClass* tree = nullptr;
  if (body && fread(body, 1, (size_t)length, file) == (size_t)length &&
      !ReadTree(project, MakeTioListView(body, (size_t)length), &tree))
    tree = nullptr;
  free(body);
  PumpUiMessages();
  return tree;
}

int GetForestLoadPercent(int treeIndex, int treeCount)
{
  return treeCount > 0 ? (int)((int64_t)(treeIndex + 1) * 100 / treeCount) : 100;
}

int GetSeriesLoadPercent(int treeIndex, int treeCount, int seriesIndex, int seriesCount)
{
  if (treeCount <= 0 || seriesCount <= 0)
    return 100;
  return (int)(((double)(treeIndex + 1) / treeCount + seriesIndex) / seriesCount * 100.0);
}

bool ReadTreeRecords(ProjectClass* project, FILE* file, int seriesIndex, int seriesCount, int count,
                     TreeClass** firstOut, int* percentOut,
                     bool (*eachTree)(TreeClass* tree, void* context), void* context)
{
  if (percentOut)
    *percentOut = 1;
  TreeClass** tail = firstOut;
  while (*tail)
    tail = &(*tail)->NextTree;
  for (int i = 0; i < count; i++)
  {
    TreeClass* tree = ReadTreeRecord(project, file, seriesIndex, i);
    if (!tree)
      return false;
    tree->Index = i;
    *tail = tree;
    tail = &tree->NextTree;
    if (eachTree && !eachTree(tree, context))
      return false;
    if (percentOut)
      *percentOut = seriesCount > 0 ? GetSeriesLoadPercent(i, count, seriesIndex, seriesCount)
                                    : GetForestLoadPercent(i, count);
  }
  return true;
}
