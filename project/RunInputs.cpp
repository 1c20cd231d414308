/*
 * Compares an output path with the run's inputs in a fixed order and turns the first match into a
 * stored message and a report line, using a command file path shared by the whole process.
 */
#include "project/RunInputs.h"

#include <cstdio>
#include <string>

#include "foundation/FileFunctions.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

namespace
{
// The command file of the running batch run ("" when none).
std::string& RunCommandFile()
{
  static std::string path;
  return path;
}
} // namespace

void SetRunCommandFile(const char* path)
{
  // A null path is stored as empty text, since a string cannot be assigned from null.
  RunCommandFile() = path ? path : "";
}

const char* FindRunInputNamed(ProjectClass* project, const char* path)
{
  if (!path || !path[0])
    return nullptr;
  if (project)
  {
    char dataPath[4096];
    if (project->DataFileName[0] && project->ResolveDataFilePath(dataPath, sizeof(dataPath)) &&
        IsSameFile(path, dataPath))
      return "data";
    if (IsSameFile(path, project->ScoreInputFileName))
      return "score input";
    if (IsSameFile(path, project->OpenedProjectPath))
      return "project template";
  }
  if (IsSameFile(path, RunCommandFile().c_str()))
    return "command";
  return nullptr;
}

bool RefuseOutputNamedAsInput(ProjectClass* project, const char* path, const char* kind)
{
  const char* role = FindRunInputNamed(project, path);
  if (!role)
    return false;
  // The message is stored first and the report line is printed from it, so both carry the same
  // text, cut to the field's size if the path is long.
  snprintf(project->FailedOutputMessage, sizeof(project->FailedOutputMessage),
           "The %s is the %s file: %s", kind, role, path);
  ReportPrintf(project, "\nError --> %s\n\n", project->FailedOutputMessage);
  return true;
}
