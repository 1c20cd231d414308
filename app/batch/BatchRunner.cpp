#include "app/batch/BatchRunner.h"

#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>

#include "app/batch/BatchOperations.h"
#include "app/batch/BatchReportView.h"
#include "app/batch/CommandLine.h"
#include "foundation/DateTime.h"
#include "foundation/MessagePump.h"
#include "foundation/PathFunctions.h"
#include "foundation/TextFunctions.h"
#include "foundation/UiHooks.h"
#include "platform/MessageBox.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"

BatchRunner TheBatchRunner;
BatchOperations TheBatchOperations;

namespace
{
const int KeywordLimit = 49; // longest keyword compared

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool KeywordIs(const char* keyword, const char* a, const char* b = nullptr)
{
  return strcasecmp(keyword, a) == 0 || (b && strcasecmp(keyword, b) == 0);
}

// Reads one physical line of at most `limit` characters (without its line
// end) into out; the line end is consumed when reached. False at the end of
// the file when nothing was read. *filled tells whether the line was longer
// than limit (the rest follows as the next piece).
bool ReadPhysicalLine(FILE* file, char* out, int limit, bool* filled)
{
  *filled = false;
  int n = 0;
  int c = EOF;
  while (n < limit && (c = getc(file)) != EOF && c != '\n')
    out[n++] = static_cast<char>(c);
  out[n] = '\0';
  if (n == limit)
  {
    // A piece that filled the room: consume a line end that follows at once.
    int next = getc(file);
    if (next != '\n' && next != EOF)
    {
      ungetc(next, file);
      *filled = true;
    }
  }
  return n > 0 || c == '\n';
}
} // namespace

BatchRunner::BatchRunner() : CommandFile(nullptr), LogFile(nullptr)
{
  Reset();
}

BatchRunner::~BatchRunner()
{
  if (CommandFile)
    fclose(CommandFile);
  if (LogFile)
    fclose(LogFile);
}

void BatchRunner::Reset()
{
  if (CommandFile)
    fclose(CommandFile);
  if (LogFile)
    fclose(LogFile);
  CommandFile = LogFile = nullptr;
  Folder[0] = InputDataPath[0] = OutputProjectPath[0] = ReportPath[0] = '\0';
  XmlPath[0] = ScoreInputPath[0] = ScoreOutputPath[0] = TranslationPath[0] = '\0';
  BuildModel = false;
  StatementCut = false;
}

bool BatchRunner::RunCommandFile(char* message)
{
  if (!CurrentProject)
    CurrentProject = new ProjectClass();
  InstallBatchHooks(CurrentProject);

  CommandFile = fopen(CommandFilePath, "r");
  if (!CommandFile)
  {
    snprintf(message, 350, "Unable to open batch command file: %s", CommandFilePath);
    ShowMessageBox(message, "KAVEX", MESSAGE_ICON_ERROR);
    return false;
  }
  LogFile = fopen(CommandLineReportPath, "w");
  if (!LogFile)
  {
    snprintf(message, 350, "Unable to open batch report file: %s", CommandLineReportPath);
    ShowMessageBox(message, "KAVEX", MESSAGE_ICON_ERROR);
    fclose(CommandFile);
    CommandFile = nullptr;
    return false;
  }
  Log("KAVEX command file: %s\n", CommandFilePath);
  char when[100];
  FormatDateTime(when, "%Z", GetLocalDateTime());
  Log("Starting run at %s\n\n", when);
  Log("========  KAVEX Command File  ========\n");

  int lineNumber = 1;
  bool result = true;
  char statement[BatchStatementSize];
  while (ReadStatement(&lineNumber, statement, sizeof(statement)))
  {
    if (StatementCut)
    {
      LogError("The statement is longer than %d characters and was cut.\n",
               BatchStatementSize - 4);
      StatementCut = false;
      result = false;
    }
    if (!ExecuteCommand(statement))
      result = false;
  }
  fclose(CommandFile);
  CommandFile = nullptr;

  ProjectClass* project = CurrentProject;
  if (BuildModel && !InputDataPath[0])
  {
    LogError("You must specify an input data file file.\n");
    result = false;
  }
  CopyStringBounded(project->DataFileName, InputDataPath, sizeof(project->DataFileName));
  if (BuildModel && InputDataPath[0])
  {
    FILE* data = fopen(InputDataPath, "r");
    if (!data)
    {
      LogError("Unable to open input data file.\n");
      result = false;
    }
    else
      fclose(data);
  }
  CopyStringBounded(project->ScoreInputFileName, ScoreInputPath,
                    sizeof(project->ScoreInputFileName));
  CopyStringBounded(project->ScoreOutputFileName, ScoreOutputPath,
                    sizeof(project->ScoreOutputFileName));
  return result;
}

bool BatchRunner::ReadStatement(int* lineNumber, char* buffer, int size)
{
  int length = 0;
  buffer[0] = '\0';
  char* line = static_cast<char*>(malloc(size));
  if (!line)
    return false;
  bool more = true;
  while (more)
  {
    int room = size - 4 - length;
    if (room <= 0)
    {
      StatementCut = true; // the statement filled the buffer and still continues
      break;
    }
    bool filled = false;
    if (!ReadPhysicalLine(CommandFile, line, room, &filled))
      break;
    if (filled && length > 0)
      StatementCut = true; // a continued statement ran out of room mid-line
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n'))
      line[--n] = '\0';
    Log("%3d: %s\n", *lineNumber, line);
    (*lineNumber)++;
    size_t last = n;
    while (last > 0 && line[last - 1] == ' ')
      last--;
    if (last == 0)
      continue; // a blank line: read the next into the same place
    memcpy(buffer + length, line, n + 1);
    length += static_cast<int>(n);
    more = line[last - 1] == ',';
  }
  free(line);
  return length > 0;
}

void BatchRunner::ReadArgument(const char* text, char* buffer, int size)
{
  while (IsBlank(*text))
    text++;
  int n = 0;
  if (*text == '"')
  {
    for (text++; *text && *text != '"'; text++)
      if (n < size - 1)
        buffer[n++] = *text;
    buffer[n] = '\0';
  }
  else
  {
    CopyStringBounded(buffer, text, size);
    n = static_cast<int>(strlen(buffer));
    while (n > 0 && buffer[n - 1] == ' ')
      buffer[--n] = '\0';
  }
  NormalizeStoredPath(buffer);
}

bool BatchRunner::CompletePath(char* path)
{
  if (!Folder[0] || path[0] == '/')
    return true;
  std::string full = std::string(Folder) + path;
  if (full.size() >= static_cast<size_t>(BatchPathSize))
  {
    LogError("The file name is too long: %s\n", full.c_str());
    return false;
  }
  memcpy(path, full.c_str(), full.size() + 1);
  return true;
}

bool BatchRunner::ExecuteCommand(const char* statement)
{
  if (statement[0] == '!' || (statement[0] == '/' && statement[1] == '/'))
    return true;
  char keyword[KeywordLimit + 1];
  int n = 0;
  const char* p = statement;
  for (; isalnum(static_cast<unsigned char>(*p)); p++)
    if (n < KeywordLimit)
      keyword[n++] = *p;
  keyword[n] = '\0';
  while (IsBlank(*p))
    p++;
  const char* argument = p;
  char path[BatchPathSize];

  if (KeywordIs(keyword, "REM", "NOTE"))
    return true;
  if (KeywordIs(keyword, "FOLDER", "DIRECTORY"))
  {
    ReadArgument(argument, Folder, BatchPathSize);
    size_t length = strlen(Folder);
    while (length > 0 && Folder[length - 1] == ' ')
      Folder[--length] = '\0';
    if (length > 0 && Folder[length - 1] != '/')
    {
      if (length > static_cast<size_t>(BatchPathSize - 2))
        length = BatchPathSize - 2;
      Folder[length] = '/';
      Folder[length + 1] = '\0';
    }
    return true;
  }
  if (KeywordIs(keyword, "PROJECT", "TEMPLATE"))
  {
    ProjectClass* project = CurrentProject;
    ReadArgument(argument, project->ProjectFileName, sizeof(project->ProjectFileName));
    if (!project->ProjectFileName[0])
    {
      LogError("You must specify the name of the project file.");
      return false;
    }
    CopyStringBounded(path, project->ProjectFileName, sizeof(path));
    if (!CompletePath(path))
      return false;
    return OpenBatchProject(path);
  }
  // The path statements: OUTPUT, REPORT and XML keep their path when the
  // argument starts with a star.
  char* target = nullptr;
  bool starKeeps = false;
  if (KeywordIs(keyword, "OUTPUT", "MODEL"))
    target = OutputProjectPath, starKeeps = true;
  else if (KeywordIs(keyword, "REPORT"))
    target = ReportPath, starKeeps = true;
  else if (KeywordIs(keyword, "XML", "XMLFILE"))
    target = XmlPath, starKeeps = true;
  else if (KeywordIs(keyword, "SCOREINPUT"))
    target = ScoreInputPath;
  else if (KeywordIs(keyword, "SCOREOUTPUT"))
    target = ScoreOutputPath;
  else if (KeywordIs(keyword, "TRANSLATE"))
    target = TranslationPath;
  else if (KeywordIs(keyword, "INPUT", "DATA"))
    target = InputDataPath;
  if (target)
  {
    if (starKeeps && argument[0] == '*')
      return true;
    ReadArgument(argument, path, sizeof(path));
    if (target == InputDataPath && !path[0])
    {
      InputDataPath[0] = '\0';
      LogError("You must specify the name of the input data file.");
      return false;
    }
    if (!CompletePath(path))
      return false;
    CopyStringBounded(target, path, BatchPathSize);
    return true;
  }
  if (KeywordIs(keyword, "BUILDMODEL"))
  {
    BuildModel = true;
    return true;
  }
  if (KeywordIs(keyword, "RUN"))
    return true;
  LogError("Unrecognized command: %s\n", statement);
  return false;
}

void BatchRunner::ReadTemplateVariables(ProjectClass* project)
{
  if (!project->DataFileName[0])
    return;
  int result = TheBatchOperations.LoadVariablesFromDataFile
                   ? TheBatchOperations.LoadVariablesFromDataFile(project)
                   : RESULT_DATA_READ_ERROR;
  if (result != RESULT_SUCCESS)
    LogError("%s\n", ResultCodeText(result));
  for (VarClass* variable = project->Variables; variable; variable = variable->Next)
    variable->Role = ROLE_PREDICTOR;
}

int BatchRunner::LoadProjectFile(const char* path, ProjectClass** loaded)
{
  *loaded = nullptr;
  if (!TheBatchOperations.OpenProject)
    return -1; // no project-file reader in this build
  ProjectClass* project = new ProjectClass();
  CopyStringBounded(project->OpenedProjectPath, path, sizeof(project->OpenedProjectPath));
  int result = TheBatchOperations.OpenProject(project, path);
  if (result != RESULT_SUCCESS)
  {
    delete project;
    return result;
  }
  *loaded = project;
  return RESULT_SUCCESS;
}

bool BatchRunner::OpenBatchProject(char* path)
{
  if (!*FindExtension(path))
  {
    if (strlen(path) + 4 >= static_cast<size_t>(BatchPathSize))
    {
      LogError("The file name is too long: %s.kvx\n", path);
      return false;
    }
    strcat(path, ".kvx");
  }
  CopyStringBounded(CommandLineProjectPath, path, sizeof(CommandLineProjectPath));
  const char* note = "     Note: The project file does not exist.  It will be created.\n";
  FILE* probe = fopen(path, "rb");
  if (!probe)
  {
    Log("%s", note);
    return true;
  }
  fclose(probe);

  // The template is read into a fresh project, which replaces the current
  // one only when it loaded completely: a failed load leaves the current
  // project as it was.
  ProjectClass* loaded = nullptr;
  int result = LoadProjectFile(path, &loaded);
  if (loaded)
  {
    CopyStringBounded(loaded->ProjectFileName, CurrentProject->ProjectFileName,
                      sizeof(loaded->ProjectFileName));
    delete CurrentProject;
    CurrentProject = loaded;
    InstallBatchHooks(loaded);
    if (!loaded->Variables)
      ReadTemplateVariables(loaded);
  }
  PumpUiMessages();

  switch (result)
  {
  case RESULT_SUCCESS:
    ClearReportView();
    return true;
  case RESULT_PROJECT_OPEN_FAILED:
    Log("%s", note);
    ReadTemplateVariables(CurrentProject);
    return true;
  case RESULT_PROJECT_CORRUPT:
    LogError("The KAVEX project file is invalid or corrupted.");
    return false;
  default:
    LogError("Unable to open or parse the project file: %s", path);
    return false;
  }
}
