// The tree records that follow the main record of a project file: one
// record per tree of a forest or TreeBoost series, each a header and a tree
// list.
#include "models/trees/core/TreeRecords.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "foundation/ParallelLoop.h"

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

// Reads the record at the file's position, when its header carries both
// indexes and a body length above 0 that the file holds, into a new body
// (*bodyOut, freed by the caller). false when the record is not the tree's
// or memory runs out.
bool ReadTreeRecordBody(FILE* file, int seriesIndex, int treeIndex, unsigned char** bodyOut,
                        size_t* lengthOut)
{
  *bodyOut = nullptr;
  *lengthOut = 0;
  if (!file)
    return false;
  ProjectRecordHeader header;
  int64_t length = ReadProjectHeader(file, &header);
  if (length <= 0 || header.Words[HEADER_WORD_SERIES] != (uint32_t)seriesIndex ||
      header.Words[HEADER_WORD_TREE] != (uint32_t)treeIndex || length > GetBytesLeft(file))
    return false;
  unsigned char* body = static_cast<unsigned char*>(malloc((size_t)length));
  if (!body || fread(body, 1, (size_t)length, file) != (size_t)length)
  {
    free(body);
    return false;
  }
  *bodyOut = body;
  *lengthOut = (size_t)length;
  return true;
}

// A tree record read by the file's thread and decoded by a loop helper.
struct PendingTree
{
  unsigned char* Body = nullptr; // the record's body (owned)
  size_t Length = 0;             // bytes of the body
  TreeClass* Tree = nullptr;     // the tree decoded, or null
  bool Kept = false;             // the reader's own step took the tree
};

// Frees the bodies and the trees of pending records that were not chained.
void DiscardPendingTrees(std::vector<PendingTree>* pending, size_t from)
{
  for (size_t i = 0; i < pending->size(); i++)
  {
    free((*pending)[i].Body);
    (*pending)[i].Body = nullptr;
    if (i >= from)
      delete (*pending)[i].Tree;
    (*pending)[i].Tree = nullptr;
  }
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
  unsigned char* body = nullptr;
  size_t length = 0;
  TreeClass* tree = nullptr;
  if (ReadTreeRecordBody(file, seriesIndex, treeIndex, &body, &length) &&
      !ReadTree(project, MakeTioListView(body, length), &tree))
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
                     bool (*eachTree)(TreeClass* tree, void* context), void* context, int threads)
{
  if (percentOut)
    *percentOut = 1;
  TreeClass** tail = firstOut;
  while (*tail)
    tail = &(*tail)->NextTree;
  // This thread reads a batch of records, one per thread, in file order;
  // the threads decode them (and run the reader's step on each), and this
  // thread chains the trees in tree order. Only a batch of records and the
  // trees being decoded are in memory beyond the trees kept. On one thread
  // every record is read and decoded in turn, pumping as it goes.
  const int helpers = threads > 1 ? std::min(threads, MaxLoopHelpers + 1) - 1 : 0;
  const int batch = helpers + 1;
  std::vector<PendingTree> pending;
  try
  {
    pending.reserve((size_t)std::min(batch, std::max(count, 1)));
  }
  catch (const std::bad_alloc&)
  {
    return false;
  }
  for (int first = 0; first < count; first += batch)
  {
    const int n = std::min(batch, count - first);
    pending.assign((size_t)n, PendingTree());
    // A record that is not the next tree ends the batch; the trees before
    // it are still decoded and chained, as on one thread.
    int present = 0;
    while (present < n && ReadTreeRecordBody(file, seriesIndex, first + present, &pending[(size_t)present].Body,
                                             &pending[(size_t)present].Length))
      present++;
    try
    {
      RunParallelLoop(present, helpers, [&](int item, int) {
        PendingTree& record = pending[(size_t)item];
        // Nothing may leave a helper by an exception: a tree not decoded
        // ends the reading below as a damaged record does.
        try
        {
          TreeClass* tree = nullptr;
          if (!ReadTree(project, MakeTioListView(record.Body, record.Length), &tree, helpers == 0))
            return;
          tree->Index = first + item;
          record.Tree = tree;
          record.Kept = !eachTree || eachTree(tree, context);
        }
        catch (...)
        {
          record.Kept = false;
        }
      });
    }
    catch (const std::bad_alloc&)
    {
      DiscardPendingTrees(&pending, 0);
      return false;
    }
    for (int i = 0; i < present; i++)
    {
      PendingTree& record = pending[(size_t)i];
      free(record.Body);
      record.Body = nullptr;
      if (!record.Tree)
      {
        DiscardPendingTrees(&pending, (size_t)i);
        return false;
      }
      *tail = record.Tree;
      tail = &record.Tree->NextTree;
      record.Tree = nullptr;
      // The reader's step refused the tree: it stays chained, as a tree
      // read before a damaged record does.
      if (!record.Kept)
      {
        DiscardPendingTrees(&pending, (size_t)i + 1);
        return false;
      }
      if (percentOut)
        *percentOut = seriesCount > 0 ? GetSeriesLoadPercent(first + i, count, seriesIndex, seriesCount)
                                      : GetForestLoadPercent(first + i, count);
    }
    PumpUiMessages();
    if (present < n)
      return false;
  }
#ifdef __GLIBC__
  // The groups decoded on helpers were freed into their malloc arenas,
  // which keep the pages; handing them back keeps them out of the peak of
  // what follows the open (scoring).
  if (helpers > 0 && count > 1)
    malloc_trim(0);
#endif
  return true;
}
