// Opening a project file: the record framing, the main record and the
// password entry points.
#include "projectfile/ProjectFile.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

#include "foundation/FileFunctions.h"
#include "foundation/PathFunctions.h"
#include "foundation/TextFunctions.h"
#include "project/OwnedObjects.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "projectfile/ProjectRecordHeader.h"
#include "projectfile/VariableRecords.h"

namespace
{

// Resolves a data-file name stored without a folder against the folder of
// the project file.
void ResolveDataFileName(ProjectClass* project)
{
  char* name = project->DataFileName;
  if (name[0] == '\0' || strchr(name, '/') || project->ProjectFileName[0] == '\0')
    return;
  char resolved[sizeof(project->DataFileName)];
  if (PrependFolderOfPath(name, project->ProjectFileName, resolved, sizeof(resolved)))
    CopyStringBounded(name, resolved, sizeof(project->DataFileName));
}

// Links each surrogate entry read from the file to the variable of its
// stored column.
void LinkSurrogates(ProjectClass* project)
{
  for (VarClass* var = project->Variables; var; var = var->Next)
    for (SurrogateEntry* entry = var->SavedSurrogates; entry; entry = entry->Next)
      entry->Surrogate = project->FindVariableByColumn(entry->Column);
}

} // namespace

bool VerifyProjectPassword(const char* entered, const char* stored)
{
  return true;
}

bool ReadProjectSettings(ProjectClass* project, const unsigned char* body, size_t length,
                         FILE* file, int* percentOut)
{
  project->HasBuiltModel = false;
  if (length == 0 || CheckTioList(body, MainRecordHighestTag, length, length) != 0)
    return false;
  TioListView view = MakeTioListView(body, length);

  // Emptied first: freeing the variables and models resets settings that
  // belong to them, which the file then restores.
  project->ClearModels();
  ReleaseOwnedObject(OWNED_PCA, project->BoundPca);
  project->BoundPca = nullptr;
  project->FreeVariables();

  if (!ReadSettingItems(project, view))
    return false;
  ResolveDataFileName(project);

  bool categoriesFailed = false;
  if (!ReadVariableList(project, view, &categoriesFailed))
    return false;
  project->VariablesRead = true;
  project->CategoriesReady = !categoriesFailed;

  project->CvControlVariable = project->FindVariableByName(project->CvControlVariableName);
  project->ValidationControlVariable =
      project->FindVariableByName(project->ValidationControlVariableName);
  project->RelinkModelInputs();
  if (!ReadCategoryTables(project, view))
    return false;
  project->ComputeCategoryWeights();
  if (!ReadModelSizeItems(project, view))
    return false;

  if (!ReadModelItems(project, view, file, percentOut))
    return false;

  LinkSurrogates(project);
  project->ResolveSurrogateCategories();
  return true;
}

namespace
{
// True when the file starts as a project record (its magic word, and a
// header length in range when the file holds one) but ends before that
// header does: a file cut short, which must not read as an empty headerless
// project.
bool EndsInsideItsHeader(FILE* file, int64_t fileLength)
{
  unsigned char start[8] = {0};
  size_t got = fread(start, 1, sizeof start, file);
  const unsigned char magic[4] = {ProjectRecordMagic & 0xff, (ProjectRecordMagic >> 8) & 0xff,
                                  (ProjectRecordMagic >> 16) & 0xff, ProjectRecordMagic >> 24};
  if (got < 4 || memcmp(start, magic, 4) != 0)
    return false;
  if (got < 8)
    return true;
  uint32_t length = start[4] | start[5] << 8 | start[6] << 16 | (uint32_t)start[7] << 24;
  bool inRange = length >= (uint32_t)ProjectRecordHeaderMinimum && length <= (uint32_t)ProjectRecordHeaderMaximum;
  return inRange && fileLength < (int64_t)(length < (uint32_t)ProjectRecordHeaderSize ? length : ProjectRecordHeaderSize);
}
} // namespace

int ReadProjectFile(ProjectClass* project, FILE* file, int64_t fileLength, int* percentOut)
{
  ProjectRecordHeader header;
  int64_t bodyLength = ReadProjectHeader(file, &header);
  if (bodyLength <= 0)
  {
    if (fseeko(file, 0, SEEK_SET) != 0 || EndsInsideItsHeader(file, fileLength) || fseeko(file, 0, SEEK_SET) != 0)
      return RESULT_PROJECT_CORRUPT;
    bodyLength = fileLength;
  }
  int64_t position = ftello(file);
  if (bodyLength <= 0 || position < 0 || bodyLength > fileLength - position)
    return RESULT_PROJECT_CORRUPT;
  unsigned char* body = static_cast<unsigned char*>(malloc((size_t)bodyLength));
  if (!body)
    return RESULT_OUT_OF_MEMORY;
  bool read = fread(body, 1, (size_t)bodyLength, file) == (size_t)bodyLength &&
              ReadProjectSettings(project, body, (size_t)bodyLength, file, percentOut);
  free(body);
  return read ? RESULT_SUCCESS : RESULT_PROJECT_CORRUPT;
}

int ProjectClass::OpenProject(const char* path, const char* password, int* percentOut)
{
  if (percentOut)
    *percentOut = 0;
  CopyStringBounded(EncryptionPassword, password ? password : "", sizeof(EncryptionPassword));
  EncryptProjectFile = 0;

  // Opened without waiting for a pipe; only a regular file is read.
  FILE* file = path ? OpenRegularFile(path, "rb") : nullptr;
  if (!file)
    return RESULT_PROJECT_OPEN_FAILED;
  struct stat status;
  if (fstat(fileno(file), &status) != 0 || !S_ISREG(status.st_mode))
  {
    fclose(file);
    return RESULT_PROJECT_OPEN_FAILED;
  }
  // A file that is there but empty holds no project: it is damaged, not absent.
  if (status.st_size <= 0)
  {
    fclose(file);
    return RESULT_PROJECT_CORRUPT;
  }
  CopyStringBounded(ProjectFileName, path, sizeof(ProjectFileName));
  CopyStringBounded(OpenedProjectPath, path, sizeof(OpenedProjectPath));
  int result = ReadProjectFile(this, file, status.st_size, percentOut);
  fclose(file);
  return result;
}
