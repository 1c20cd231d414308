// The model-size table of the charts (item 70 of the main record): one
// nested list per row at tag 10 + i. The row count is setting 69 and the
// size markers are settings 75 to 77; the second training and validation
// measures are not kept.
#include <cstdlib>

#include "project/ModelSizeTable.h"
#include "project/ProjectClass.h"
#include "projectfile/ProjectFile.h"
#include "projectfile/TioItemList.h"
#include "projectfile/VariableRecords.h"

namespace
{

const int ModelSizeItemTag = 70;
const int FirstRowTag = 10;

enum RowTag
{
  ROW_SIZE = 10,
  ROW_TRAINING_ERROR = 11,
  ROW_VALIDATION_ERROR = 12,
  ROW_EXTRA = 13,
  ROW_VALIDATION_IMPURITY = 14,
  ROW_VALIDATION_MISCLASSIFIED = 15,
  ROW_TRAINING_IMPURITY = 16,
  ROW_TRAINING_MISCLASSIFIED = 17
};

} // namespace

bool AddModelSizeTableItem(ProjectClass* project, TioItemList* items)
{
  if (!project->ModelSizeRows || project->ModelSizeRowCount <= 0)
    return true;
  TioItemList table;
  for (int i = 0; i < project->ModelSizeRowCount; i++)
  {
    const ModelSizeRow& r = project->ModelSizeRows[i];
    TioItemList row;
    if (!row.AddInt(ROW_SIZE, r.size) || !row.AddDouble(ROW_TRAINING_ERROR, r.trainingError) ||
        !row.AddDouble(ROW_VALIDATION_ERROR, r.validationError) ||
        !row.AddDouble(ROW_TRAINING_IMPURITY, r.trainingFocusImpurity) ||
        !row.AddDouble(ROW_TRAINING_MISCLASSIFIED, r.trainingFocusMisclassified) ||
        !row.AddDouble(ROW_VALIDATION_IMPURITY, r.validationFocusImpurity) ||
        !row.AddDouble(ROW_VALIDATION_MISCLASSIFIED, r.validationFocusMisclassified) ||
        !row.AddDouble(ROW_EXTRA, r.extra) || !AddSerialisedList(&table, FirstRowTag + i, &row))
      return false;
  }
  return AddSerialisedList(items, ModelSizeItemTag, &table);
}

bool ReadModelSizeTableItem(ProjectClass* project, TioListView body)
{
  free(project->ModelSizeRows);
  project->ModelSizeRows = nullptr;
  TioListView table;
  if (project->ModelSizeRowCount <= 0 || !FindTioList(body, ModelSizeItemTag, &table))
    return true;
  // Every row takes bytes of the item: a count beyond them is damage.
  if ((size_t)project->ModelSizeRowCount > table.Size)
    return false;
  const int count = project->ModelSizeRowCount;
  project->ModelSizeRows = static_cast<ModelSizeRow*>(calloc(count, sizeof(ModelSizeRow)));
  if (!project->ModelSizeRows)
    return false;
  for (int i = 0; i < count; i++)
  {
    TioListView row;
    if (!FindTioList(table, FirstRowTag + i, &row))
      break;
    ModelSizeRow& r = project->ModelSizeRows[i];
    int32_t size = 0;
    ReadTioInt(row, ROW_SIZE, &size);
    r.size = size;
    ReadTioDouble(row, ROW_TRAINING_ERROR, &r.trainingError);
    ReadTioDouble(row, ROW_VALIDATION_ERROR, &r.validationError);
    ReadTioDouble(row, ROW_TRAINING_IMPURITY, &r.trainingFocusImpurity);
    ReadTioDouble(row, ROW_TRAINING_MISCLASSIFIED, &r.trainingFocusMisclassified);
    ReadTioDouble(row, ROW_VALIDATION_IMPURITY, &r.validationFocusImpurity);
    ReadTioDouble(row, ROW_VALIDATION_MISCLASSIFIED, &r.validationFocusMisclassified);
    ReadTioDouble(row, ROW_EXTRA, &r.extra);
  }
  return true;
}
