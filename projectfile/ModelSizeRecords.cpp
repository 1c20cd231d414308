// The project's model-size table in the main record: item 70, one nested
// list per row at tag 10 + i. The row count is a setting of its own (69),
// read before this item.
#include <cstdlib>

#include "project/ModelSizeTable.h"
#include "project/ProjectClass.h"
#include "projectfile/ProjectFile.h"
#include "projectfile/TioItemList.h"
#include "projectfile/VariableRecords.h"

namespace
{

// Item of the main record, and the first row's tag within it.
const int ModelSizeItemTag = 70;
const int FirstRowTag = 10;

// The stored fields of a row, in the order they are written.
struct RowField
{
  int Tag;
  double ModelSizeRow::*Field;
};
const RowField RowFields[] = {
    {11, &ModelSizeRow::trainingError},
    {12, &ModelSizeRow::validationError},
    {16, &ModelSizeRow::trainingFocusImpurity},
    {17, &ModelSizeRow::trainingFocusMisclassified},
    {14, &ModelSizeRow::validationFocusImpurity},
    {15, &ModelSizeRow::validationFocusMisclassified},
    {13, &ModelSizeRow::extra},
};

} // namespace

bool ReadModelSizeItems(ProjectClass* project, TioListView body)
{
  free(project->ModelSizeRows);
  project->ModelSizeRows = nullptr;
  const int count = project->ModelSizeRowCount;
  if (count <= 0)
    return true;
  // A file without the table has none (the charts then have nothing to show).
  TioListView table;
  if (!FindTioList(body, ModelSizeItemTag, &table))
    return true;
  // A row takes bytes of the item: a count beyond them is damage.
  if ((size_t)count > table.Size)
    return false;
  if (CheckTioList(table.Data, VariableRecordHighestTag, table.Size, table.Size) != 0)
    return false;
  ModelSizeRow* rows = static_cast<ModelSizeRow*>(calloc(count, sizeof(ModelSizeRow)));
  if (!rows)
    return false;
  project->ModelSizeRows = rows;
  for (int i = 0; i < count; i++)
  {
    TioListView row;
    if (!FindTioList(table, FirstRowTag + i, &row))
      break;
    if (CheckTioList(row.Data, VariableRecordHighestTag, row.Size, row.Size) != 0)
      return false;
    int32_t size = 0;
    ReadTioInt(row, 10, &size);
    rows[i].size = size;
    for (const RowField& field : RowFields)
      ReadTioDouble(row, field.Tag, &(rows[i].*field.Field));
  }
  return true;
}

bool AddModelSizeItems(ProjectClass* project, TioItemList* items)
{
  if (!project->ModelSizeRows || project->ModelSizeRowCount <= 0)
    return true;
  TioItemList table;
  for (int i = 0; i < project->ModelSizeRowCount; i++)
  {
    const ModelSizeRow& source = project->ModelSizeRows[i];
    TioItemList row;
    bool ok = row.AddInt(10, source.size);
    for (const RowField& field : RowFields)
      ok = ok && row.AddDouble(field.Tag, source.*field.Field);
    if (!ok || !AddSerialisedList(&table, FirstRowTag + i, &row))
      return false;
  }
  return AddSerialisedList(items, ModelSizeItemTag, &table);
}
