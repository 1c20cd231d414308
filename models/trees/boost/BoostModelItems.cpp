// The TreeBoost series list in the project file: item 60 of the main record
// holds each series' own figures, and one tree record per tree follows the
// main record (word 3 the series index, word 4 the tree index).
#include "models/trees/core/TreeRecords.h"

#include <new>

#include "models/trees/boost/TreeBoostSeries.h"
#include "models/trees/core/TreeClass.h"
#include "project/ProjectClass.h"
#include "projectfile/ProjectFile.h"
#include "projectfile/TioItemList.h"
#include "projectfile/VariableRecords.h"

namespace
{

// Saves and restores a TreeBoost model's chain of series in two parts that must agree. The figures
// go into nested item lists, one per series, while the trees go out separately as records in
// series order and then tree order. Reading rebuilds the chain from the items first, because a
// series' stored tree count tells how many tree records to take from the file. The project's own
// chain is replaced only after the trees have been read and counted, so a failed read leaves it as
// it was.
const int SeriesCountTag = 10;
// Series i is stored under 1000 + i: the third series is at 1002, and the last one MaxSeries
// allows is at 66535.
const int FirstSeriesTag = 1000;
// Items of one series' list.
const int TreeCountTag = 10;
const int SpareIntTag = 11;
const int InitialValueTag = 12;
const int TargetMeanTag = 13;
const int TargetVarianceTag = 14;
const int TargetAbsDeviationTag = 15;
const int SpareDoubleTag = 16;
// More series than target categories can ever be is a damaged list.
const int MaxSeries = 65536;

bool ReadSeries(TioListView list, TreeBoostSeries* series)
{
  int32_t count = -1, spare = 0;
  // Only the tree count is required. The results of the reads below it are not checked, so a list
  // without those items still loads.
  if (!ReadTioInt(list, TreeCountTag, &count) || count < 0)
    return false;
  series->TreeCount = count;
  ReadTioInt(list, SpareIntTag, &spare);
  series->SpareInt = spare;
  ReadTioDouble(list, InitialValueTag, &series->InitialValue);
  ReadTioDouble(list, TargetMeanTag, &series->TargetMean);
  ReadTioDouble(list, TargetVarianceTag, &series->TargetVariance);
  ReadTioDouble(list, TargetAbsDeviationTag, &series->TargetAbsDeviation);
  ReadTioDouble(list, SpareDoubleTag, &series->SpareDouble);
  // The median has no item of its own. BuildRegressionSeries sets both fields to the same weighted
  // median, so the initial value restores it.
  series->TargetMedian = series->InitialValue;
  return true;
}

} // namespace

bool ReadTreeBoostItems(ProjectClass* project, const TioListView* body, FILE* file,
                        int* percentOut)
{
  TioListView list;
  // A project without this item simply has no TreeBoost model, which counts as success and leaves
  // the project's series alone.
  if (!FindTioList(*body, TreeBoostItemTag, &list))
    return true;
  int32_t count = 0;
  if (!ReadTioInt(list, SeriesCountTag, &count) || count == 0)
    return true;
  // Refused before anything is allocated, so a damaged count cannot drive the loop below.
  if (count < 0 || count > MaxSeries)
    return false;
  TreeBoostSeries* first = nullptr;
  TreeBoostSeries** tail = &first;
  bool sound = true;
  for (int i = 0; i < count && sound; i++)
  {
    TioListView seriesList;
    TreeBoostSeries* series = new (std::nothrow) TreeBoostSeries();
    sound = series && FindTioList(list, FirstSeriesTag + i, &seriesList) &&
            ReadSeries(seriesList, series);
    // The series is linked in even when its items failed to read, so that DeleteSeriesList reaches
    // it on the way out.
    if (series)
    {
      *tail = series;
      tail = &series->Next;
    }
  }
  // The tree records follow in series order; a missing or damaged one
  // makes the whole list unusable.
  int index = 0;
  for (TreeBoostSeries* s = first; s && sound; s = s->Next, index++)
  {
    sound = ReadTreeRecords(project, file, index, count, s->TreeCount, &s->Trees, percentOut);
    int read = 0;
    for (TreeClass* tree = s->Trees; tree; tree = tree->NextTree)
      read++;
    // The chain is counted again, as 199 trees under a stored count of 200 must fail the load.
    if (sound && read != s->TreeCount)
      sound = false;
  }
  if (!sound)
  {
    DeleteSeriesList(first);
    return false;
  }
  DeleteSeriesList(project->BoostSeries);
  project->BoostSeries = first;
  return true;
}

bool AddTreeBoostItems(ProjectClass* project, TioItemList* items)
{
  if (!project->BoostSeries)
    return true;
  TioItemList list;
  if (!list.AddInt(SeriesCountTag, CountSeries(project->BoostSeries)))
    return false;
  int index = 0;
  for (TreeBoostSeries* s = project->BoostSeries; s; s = s->Next, index++)
  {
    TioItemList series;
    if (!series.AddInt(TreeCountTag, s->TreeCount) || !series.AddInt(SpareIntTag, s->SpareInt) ||
        !series.AddDouble(InitialValueTag, s->InitialValue) ||
        !series.AddDouble(TargetMeanTag, s->TargetMean) ||
        !series.AddDouble(TargetVarianceTag, s->TargetVariance) ||
        !series.AddDouble(SpareDoubleTag, s->SpareDouble) ||
        !series.AddDouble(TargetAbsDeviationTag, s->TargetAbsDeviation) ||
        !AddSerialisedList(&list, FirstSeriesTag + index, &series))
      return false;
  }
  return AddSerialisedList(items, TreeBoostItemTag, &list);
}

// The indexes are positions in the chains, so the series and trees must stay as they were when
// AddTreeBoostItems stored their counts.
bool WriteTreeBoostRecords(ProjectClass* project, ProjectFileSink* sink)
{
  int index = 0;
  for (TreeBoostSeries* s = project->BoostSeries; s; s = s->Next, index++)
  {
    int treeIndex = 0;
    for (TreeClass* tree = s->Trees; tree; tree = tree->NextTree, treeIndex++)
      if (!WriteTreeRecord(project, tree, index, treeIndex, sink))
        return false;
  }
  return true;
}
