// Saving a project: the main record and the records after it go to a
// private temporary file in the project file's folder, every write checked;
// only a complete file replaces the old one, by rename.
#include "projectfile/ProjectFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "foundation/DateTime.h"
#include "foundation/FileFunctions.h"
#include "foundation/PathFunctions.h"
#include "foundation/TemporaryFileCleanup.h"
#include "foundation/TextFunctions.h"
#include "foundation/WholeFileOutput.h"
#include "platform/StopSignals.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "projectfile/ProjectRecordHeader.h"
#include "projectfile/TioItemList.h"
#include "projectfile/VariableRecords.h"

namespace
{

const char ModelMemoryMessage[] = "There is insufficient memory to store information about the model.";
const char VariableMemoryMessage[] =
    "There is not enough memory space to save information about the variables.";

void SetMessage(char* message, int size, const char* format, const char* path)
{
  if (message && size > 0)
    snprintf(message, size, format, path);
}

// A save's temporary file is "." + the project's file name (at most
// SaveNameLimit characters of it) + SaveSuffix + six characters of mkstemp.
const char SaveSuffix[] = ".kvxsave";
const size_t SaveNameLimit = 200;
const size_t SaveUniqueLength = 6;
// A temporary file of the same project untouched this long belongs to a
// save that was killed; a save in progress writes to its file all the time.
const time_t StaleSaveSeconds = 3600;

// The prefix of the temporary files of a save to path.
std::string SaveFilePrefix(const char* path)
{
  std::string name = FindFileName(path);
  if (name.size() > SaveNameLimit)
    name.resize(SaveNameLimit);
  return "." + name + SaveSuffix;
}

// Removes the temporary files that killed saves of the same project left in
// folder: exactly the prefix and six letters or digits, a regular file of
// this user, not changed for StaleSaveSeconds. Nothing else is touched.
void RemoveStaleSaveFiles(const char* folder, const std::string& prefix)
{
  DIR* directory = opendir(folder);
  if (!directory)
    return;
  const time_t now = time(nullptr);
  while (struct dirent* entry = readdir(directory))
  {
    const char* name = entry->d_name;
    if (strncmp(name, prefix.c_str(), prefix.size()) != 0 ||
        strlen(name) != prefix.size() + SaveUniqueLength)
      continue;
    bool unique = true;
    for (const char* c = name + prefix.size(); *c; c++)
      unique = unique && isalnum(static_cast<unsigned char>(*c));
    struct stat status;
    if (!unique || fstatat(dirfd(directory), name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
        !S_ISREG(status.st_mode) || status.st_uid != geteuid() ||
        now - status.st_mtime < StaleSaveSeconds)
      continue;
    unlinkat(dirfd(directory), name, 0);
  }
  closedir(directory);
}

// Writes the main body and the records after it into a new temporary file
// beside path and renames it over path. false when anything fails; the old
// file is then untouched and the temporary file removed.
bool WriteProjectFile(ProjectClass* project, const char* path, const unsigned char* body,
                      size_t length, std::atomic<long long>* bytesWritten)
{
  RemoveStaleSaveFiles(FolderOfPath(path).c_str(), SaveFilePrefix(path));
  std::string temporary;
  ProjectFileSink sink = {CreateTemporaryBeside(path, SaveSuffix, &temporary), false, bytesWritten};
  if (sink.Handle == NO_FILE_HANDLE)
    return false;
  bool written = WriteProjectRecord(&sink, PROJECT_RECORD_MAIN, 0, 0, body, length) &&
                 WriteModelRecords(project, &sink) && !sink.Failed && !StopSignalReceived();
  if (!written)
  {
    close(sink.Handle);
    RemoveTemporaryFile(temporary);
    return false;
  }
  // The saved file keeps the permissions of the file it replaces.
  return CommitTemporaryFile(sink.Handle, temporary, path, WholeFileOutput::ReplacedFileMode(path));
}

} // namespace

unsigned char* BuildMainRecordBody(ProjectClass* project, const char* path, size_t* lengthOut,
                                   int* resultOut, char* message, int messageSize)
{
  *lengthOut = 0;
  *resultOut = RESULT_OUT_OF_MEMORY;
  // A data file beside the project file is stored by its name alone.
  char dataFileText[sizeof(project->DataFileName)];
  CopyStringBounded(dataFileText, project->DataFileName, sizeof(dataFileText));
  if (dataFileText[0] && IsSameFolder(dataFileText, path))
    CopyStringBounded(dataFileText, FindFileName(project->DataFileName), sizeof(dataFileText));
  if (IsTimestampTextEmpty(project->StampText))
    FormatTimestampText(GetUtcDateTime(), project->StampText);

  TioItemList items;
  if (!AddSettingItems(project, &items, dataFileText) || !AddCategoryTableItems(project, &items))
  {
    SetMessage(message, messageSize, "%s", ModelMemoryMessage);
    return nullptr;
  }
  if (!AddVariableListItem(project, &items))
  {
    SetMessage(message, messageSize, "%s", VariableMemoryMessage);
    return nullptr;
  }
  unsigned char* body = nullptr;
  project->SaveItemsResult = RESULT_SUCCESS;
  if (AddModelSizeItems(project, &items) && AddModelItems(project, &items))
    body = items.Serialise(lengthOut);
  if (!body && project->SaveItemsResult != RESULT_SUCCESS)
  {
    // A model that cannot be written says why.
    *resultOut = project->SaveItemsResult;
    SetMessage(message, messageSize, "%s", ResultCodeText(project->SaveItemsResult));
  }
  else if (!body)
    SetMessage(message, messageSize, "%s", ModelMemoryMessage);
  else
    *resultOut = RESULT_SUCCESS;
  return body;
}

int ProjectClass::SaveProjectFile(const char* path, char* message, int messageSize)
{
  return SaveProjectFileCounting(this, path, message, messageSize, nullptr);
}

int SaveProjectFileCounting(ProjectClass* project, const char* path, char* message,
                            int messageSize, std::atomic<long long>* written)
{
  if (message && messageSize > 0)
    message[0] = '\0';
  if (!path || !path[0])
  {
    SetMessage(message, messageSize, "Unable to create %s", "");
    return RESULT_CANNOT_CREATE_OUTPUT;
  }
  // The save replaces the file at path: never the data file of the project.
  char dataPath[4096];
  if (project->DataFileName[0] && project->ResolveDataFilePath(dataPath, sizeof(dataPath)) &&
      IsSameFile(path, dataPath))
  {
    SetMessage(message, messageSize, "The project file is the data file: %s", path);
    return RESULT_OUTPUT_IS_INPUT;
  }
  if (IsRefusedOutputKind(path))
  {
    SetMessage(message, messageSize, "Unable to create %s", path);
    return RESULT_CANNOT_CREATE_OUTPUT;
  }
  size_t length = 0;
  int result = RESULT_SUCCESS;
  unsigned char* body = BuildMainRecordBody(project, path, &length, &result, message, messageSize);
  if (!body)
    return result;
  bool saved = WriteProjectFile(project, path, body, length, written);
  free(body);
  if (!saved && StopSignalReceived())
  {
    SetMessage(message, messageSize, "The save was stopped by a signal; the file is as it was: %s",
               path);
    return RESULT_ABORTED;
  }
  if (!saved)
  {
    SetMessage(message, messageSize, "Unable to create %s", path);
    return RESULT_CANNOT_CREATE_OUTPUT;
  }
  CopyStringBounded(project->ProjectFileName, path, sizeof(project->ProjectFileName));
  return RESULT_SUCCESS;
}
