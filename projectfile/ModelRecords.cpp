// The built models in a project file: the model items of the main record
// and the records that follow it, each read and written by the project-file
// entries of its model type's registration, in type-code order.
#include "projectfile/ProjectFile.h"

#include "platform/StopSignals.h"
#include "project/ModelRegistration.h"
#include "project/ProjectClass.h"
#include "projectfile/ProjectRecordHeader.h"

bool WriteProjectRecord(ProjectFileSink* sink, int kind, int seriesIndex, int treeIndex,
                        const unsigned char* body, size_t length)
{
  // A stop signal of a batch run ends the save between records: the save
  // then discards its temporary file and the earlier project stays.
  if (sink->Failed || length > 0x7FFFFFFF || StopSignalReceived())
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
  if (sink->Written)
    *sink->Written += static_cast<long long>(sizeof(bytes) + length);
  return !sink->Failed;
}

bool ReadModelItems(ProjectClass* project, TioListView body, FILE* file, int* percentOut)
{
  for (int type = FirstModelType; type <= LastModelType; type++)
  {
    ModelItemsReader read = GetModelRegistration(type).ReadItems;
    if (read && !read(project, &body, file, percentOut))
      return false;
  }
  return true;
}

bool AddModelItems(ProjectClass* project, TioItemList* items)
{
  for (int type = FirstModelType; type <= LastModelType; type++)
  {
    ModelItemsWriter add = GetModelRegistration(type).AddItems;
    if (add && !add(project, items))
      return false;
  }
  return true;
}

bool WriteModelRecords(ProjectClass* project, ProjectFileSink* sink)
{
  for (int type = FirstModelType; type <= LastModelType; type++)
  {
    ModelRecordsWriter write = GetModelRegistration(type).WriteRecords;
    if (write && !write(project, sink))
      return false;
  }
  return true;
}
