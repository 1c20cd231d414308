#include "app/batch/BatchRunner.h"

#include <cctype>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/batch/BatchOperations.h"
#include "app/batch/BatchReportView.h"
#include "app/batch/CommandLine.h"
#include "foundation/DateTime.h"
#include "foundation/FileFunctions.h"
#include "platform/MessagePump.h"
#include "foundation/PathFunctions.h"
#include "foundation/TextFunctions.h"
#include "foundation/UiHooks.h"
#include "foundation/WholeFileOutput.h"
#include "platform/MessageBox.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultCodes.h"
#include "project/RunInputs.h"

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

// Bytes a command file may hold (16 MB, as the messages say): far more than
// any job needs, and a bound on what a damaged or wrongly named file puts
// into the batch log.
const long long CommandFileLimit = 16LL * 1024 * 1024;

// Reads one physical line of at most `limit` characters (without its line
// end) into out; the line end is consumed when reached. False at the end of
// the file when nothing was read. *filled tells whether the line was longer
// than limit (the rest follows as the next piece), *nul whether the piece
// held a NUL byte (out then ends at the first).
bool ReadPhysicalLine(FILE* file, char* out, int limit, bool* filled, bool* nul)
{
  *filled = false;
  *nul = false;
  int n = 0;
  int c = EOF;
  while (n < limit && (c = getc(file)) != EOF && c != '\n')
  {
    if (c == '\0')
      *nul = true;
    out[n++] = static_cast<char>(c);
  }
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

// Reads the rest of a physical line that did not fit, up to and with its
// line end; *lastCharacter becomes its last character other than a space or
// a CR when it has one.
void SkipRestOfLine(FILE* file, char* lastCharacter)
{
  int c;
  while ((c = getc(file)) != EOF && c != '\n')
    if (c != ' ' && c != '\r')
      *lastCharacter = static_cast<char>(c);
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
  StatementTooLongLine = 0;
  StatementLineTooLong = false;
  StatementNulLine = StatementOpenAtEnd = 0;
  CommandFileTooLong = false;
  LogWriteFailed = false;
  LogPending = false;
  StopLogged = false;
  PendingLog.clear();
}

bool BatchRunner::RunCommandFile(char* message)
{
  if (!CurrentProject)
    CurrentProject = new ProjectClass();
  InstallBatchHooks(CurrentProject);

  // Only a regular file is a command file: a folder reads as empty, a
  // device such as /dev/zero never ends and a pipe could hold the run.
  long long commandSize = 0;
  CommandFile = OpenRegularFile(CommandFilePath, "r", &commandSize);
  if (!CommandFile)
  {
    snprintf(message, 350, "Unable to open batch command file: %s", CommandFilePath);
    ShowMessageBox(message, "KAVEX", MESSAGE_ICON_ERROR);
    return false;
  }
  if (commandSize > CommandFileLimit)
  {
    snprintf(message, 350, "The batch command file is larger than 16 MB: %s", CommandFilePath);
    ShowMessageBox(message, "KAVEX", MESSAGE_ICON_ERROR);
    fclose(CommandFile);
    CommandFile = nullptr;
    return false;
  }
  SetRunCommandFile(CommandFilePath);
  if (IsSameFile(CommandLineReportPath, CommandFilePath))
  {
    snprintf(message, 350, "The batch report file is the command file: %s", CommandLineReportPath);
    ShowMessageBox(message, "KAVEX", MESSAGE_ICON_ERROR);
    fclose(CommandFile);
    CommandFile = nullptr;
    return false;
  }
  // The log is emptied only once the command file has shown that it names
  // no input of the run; until then its lines wait in memory.
  const bool logExisted = access(CommandLineReportPath, F_OK) == 0;
  LogFile = OpenAppendOutput(CommandLineReportPath);
  LogPending = LogFile != nullptr;
  PendingLog.clear();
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
    // A statement too long for the buffer is not run, nor any part of it:
    // what did not fit would otherwise be read as a statement of its own.
    if (StatementTooLongLine > 0)
    {
      if (StatementLineTooLong)
        LogError("Line %d is longer than %d characters: its statement is not run.\n",
                 StatementTooLongLine, BatchStatementSize - 4);
      else
        LogError("The statement that goes on to line %d is longer than %d characters: it is "
                 "not run.\n",
                 StatementTooLongLine, BatchStatementSize - 4);
      StatementTooLongLine = 0;
      StatementNulLine = StatementOpenAtEnd = 0;
      result = false;
      continue;
    }
    // A statement that is not whole is not run: a NUL byte would cut it
    // where it stands, and a comma on the last line would stay in its name.
    if (StatementNulLine > 0)
    {
      LogError("Line %d holds a NUL byte.\n", StatementNulLine);
      StatementNulLine = 0;
      result = false;
      continue;
    }
    if (StatementOpenAtEnd > 0)
    {
      LogError("Line %d ends in a comma, but no line follows it.\n", StatementOpenAtEnd);
      StatementOpenAtEnd = 0;
      result = false;
      continue;
    }
    if (!ExecuteCommand(statement))
      result = false;
  }
  if (StatementNulLine > 0)
  {
    LogError("Line %d holds a NUL byte.\n", StatementNulLine);
    result = false;
  }
  if (CommandFileTooLong)
  {
    LogError("The batch command file is larger than 16 MB: %s\n", CommandFilePath);
    result = false;
  }
  if (ferror(CommandFile))
  {
    LogError("Unable to read batch command file: %s\n", CommandFilePath);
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
  if (!SetProjectDataFile(project))
    result = false;
  if (BuildModel && InputDataPath[0])
  {
    // The check opens the file the data reader will open.
    char dataPath[BatchPathSize + 2];
    FILE* data = project->ResolveDataFilePath(dataPath, sizeof(dataPath))
                     ? OpenRegularFile(dataPath, "rb")
                     : nullptr;
    if (data)
      fclose(data);
    else
    {
      LogError("Unable to open input data file.\n");
      result = false;
    }
  }
  CopyStringBounded(project->ScoreInputFileName, ScoreInputPath,
                    sizeof(project->ScoreInputFileName));
  CopyStringBounded(project->ScoreOutputFileName, ScoreOutputPath,
                    sizeof(project->ScoreOutputFileName));
  if (!CheckOutputsAreNotInputs())
    result = false;
  std::string logClash;
  if (!CheckOutputsAreDistinct(&logClash))
    result = false;
  const char* input = FindInputNamedAsLog();
  if (input || !logClash.empty())
  {
    // Writing the log would destroy that input, or the output of the run
    // it is too: the run ends without a log.
    const std::string text = input ? std::string("The batch report file is the same file as the ") +
                                         input + " file: " + CommandLineReportPath
                                   : logClash;
    CopyStringBounded(message, text.c_str(), 350);
    fclose(LogFile);
    LogFile = nullptr;
    LogPending = false;
    PendingLog.clear();
    // Opening the log made it: the refused run leaves nothing behind.
    if (!logExisted)
      unlink(CommandLineReportPath);
    ShowMessageBox(message, "KAVEX", MESSAGE_ICON_ERROR);
    return false;
  }
  CommitPendingLog();
  return result;
}

const char* BatchRunner::FindInputNamedAsLog()
{
  ProjectClass* project = CurrentProject;
  char dataPath[BatchPathSize + 2] = "";
  if (project->DataFileName[0])
    project->ResolveDataFilePath(dataPath, sizeof(dataPath));
  if (IsSameFile(CommandLineReportPath, dataPath))
    return "input data";
  if (IsSameFile(CommandLineReportPath, ScoreInputPath))
    return "score input";
  if (IsSameFile(CommandLineReportPath, project->OpenedProjectPath))
    return "project template";
  return nullptr;
}

bool BatchRunner::SetProjectDataFile(ProjectClass* project)
{
  CopyStringBounded(project->DataFileName, InputDataPath, sizeof(project->DataFileName));
  if (!InputDataPath[0])
    return true;
  // A bare name is one the project would look for beside its project file;
  // the command file means the name as it stands, so it is made explicit.
  char resolved[BatchPathSize + 2];
  if (project->ResolveDataFilePath(resolved, sizeof(resolved)) &&
      strcmp(resolved, InputDataPath) == 0)
    return true;
  std::string explicitName = std::string("./") + InputDataPath;
  if (explicitName.size() >= sizeof(project->DataFileName))
  {
    LogError("The file name is too long: %s\n", explicitName.c_str());
    project->DataFileName[0] = '\0';
    return false;
  }
  CopyStringBounded(project->DataFileName, explicitName.c_str(), sizeof(project->DataFileName));
  return true;
}

bool BatchRunner::CheckOutputsAreNotInputs()
{
  ProjectClass* project = CurrentProject;
  struct NamedFile
  {
    const char* role; // what the file is to the run
    const char* path;
  };
  char dataPath[BatchPathSize + 2] = "";
  if (project->DataFileName[0])
    project->ResolveDataFilePath(dataPath, sizeof(dataPath));
  const char* templatePath = project->OpenedProjectPath;
  const NamedFile inputs[] = {{"input data", dataPath},
                              {"score input", ScoreInputPath},
                              {"command", CommandFilePath},
                              {"project template", templatePath}};
  // In a batch run the analysis writes its report log beside the project.
  char reportLog[BatchPathSize + 16] = "";
  if (BuildModel)
    MakeReportLogName(project->ProjectFileName, reportLog, sizeof(reportLog));
  const NamedFile outputs[] = {{"project output", OutputProjectPath},
                               {"report", ReportPath},
                               {"XML", XmlPath},
                               {"score output", ScoreOutputPath},
                               {"translation", TranslationPath},
                               {"report log", reportLog}};
  bool distinct = true;
  // A pipe, socket or folder at an output's name could hold the run in its
  // open or take no file: it is refused before any step writes.
  for (const NamedFile& output : outputs)
    if (IsRefusedOutputKind(output.path))
    {
      LogError("The %s file is not a regular file: %s\n", output.role, output.path);
      distinct = false;
    }
  for (const NamedFile& output : outputs)
    for (const NamedFile& input : inputs)
    {
      // Saving the project over the template it was loaded from is the
      // usual way to update a project.
      if (output.path == OutputProjectPath && input.path == templatePath)
        continue;
      if (!IsSameFile(output.path, input.path))
        continue;
      LogError("The %s file is the same file as the %s file: %s\n", output.role, input.role,
               output.path);
      distinct = false;
    }
  return distinct;
}

bool BatchRunner::ReadStatement(int* lineNumber, char* buffer, int size)
{
  int length = 0;
  buffer[0] = '\0';
  const int limit = size - 4; // characters a statement, and so a line, may hold
  char* line = static_cast<char*>(malloc(size));
  if (!line)
    return false;
  bool more = true;
  int lastLine = 0; // number of the statement's last line that is not blank
  // Once the statement outgrows the buffer nothing of it runs: its further
  // lines (the rest of a long line, the lines it continues on) are read to
  // its end, echoed and counted, but dropped.
  bool dropped = false;
  while (more)
  {
    // A file that grew past its bound while it was read ends there.
    long position = ftell(CommandFile);
    if (position < 0 || position > CommandFileLimit)
    {
      CommandFileTooLong = position > CommandFileLimit;
      break;
    }
    bool filled = false;
    bool nul = false;
    if (!ReadPhysicalLine(CommandFile, line, limit, &filled, &nul))
    {
      if (length > 0 || dropped)
        StatementOpenAtEnd = lastLine; // the statement's last line ended in a comma
      break;
    }
    if (nul && StatementNulLine == 0)
      StatementNulLine = *lineNumber;
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == '\r' || line[n - 1] == '\n'))
      line[--n] = '\0';
    Log("%3d: %s\n", *lineNumber, line);
    (*lineNumber)++;
    size_t last = n;
    while (last > 0 && line[last - 1] == ' ')
      last--;
    // The character that decides whether the statement goes on: the last
    // one of the whole line other than a space (or a CR at its end).
    char lastCharacter = last > 0 ? line[last - 1] : '\0';
    if (filled)
      SkipRestOfLine(CommandFile, &lastCharacter);
    if (lastCharacter == '\0')
      continue; // a blank line: read the next into the same place
    lastLine = *lineNumber - 1;
    more = lastCharacter == ',';
    if (!dropped && (filled || length + static_cast<int>(n) > limit))
    {
      dropped = true;
      StatementTooLongLine = lastLine;
      StatementLineTooLong = filled;
    }
    if (dropped)
      continue;
    memcpy(buffer + length, line, n + 1);
    length += static_cast<int>(n);
  }
  free(line);
  return length > 0 || dropped;
}

bool BatchRunner::ReadArgument(const char* text, char* buffer, int size)
{
  while (IsBlank(*text))
    text++;
  const char* end;
  if (*text == '"')
  {
    text++;
    end = strchr(text, '"');
    if (!end)
      end = text + strlen(text);
  }
  else
  {
    end = text + strlen(text);
    while (end > text && end[-1] == ' ')
      end--;
  }
  size_t length = static_cast<size_t>(end - text);
  bool fits = length < static_cast<size_t>(size);
  if (!fits)
    length = static_cast<size_t>(size - 1);
  memcpy(buffer, text, length);
  buffer[length] = '\0';
  NormalizeStoredPath(buffer);
  return fits;
}

bool BatchRunner::RefuseLongName(const char* argument)
{
  while (IsBlank(*argument))
    argument++;
  LogError("The file name is too long: %s\n", argument);
  return false;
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
    // A folder that does not fit with its closing "/" is refused whole:
    // later names must never land in a cut folder.
    if (!ReadArgument(argument, path, sizeof(path)))
      return RefuseLongName(argument);
    size_t length = strlen(path);
    while (length > 0 && path[length - 1] == ' ')
      path[--length] = '\0';
    if (length > 0 && path[length - 1] != '/')
    {
      if (length > static_cast<size_t>(BatchPathSize - 2))
        return RefuseLongName(argument);
      path[length] = '/';
      path[length + 1] = '\0';
    }
    CopyStringBounded(Folder, path, sizeof(Folder));
    return true;
  }
  if (KeywordIs(keyword, "PROJECT", "TEMPLATE"))
  {
    ProjectClass* project = CurrentProject;
    if (!ReadArgument(argument, path, sizeof(path)))
      return RefuseLongName(argument);
    CopyStringBounded(project->ProjectFileName, path, sizeof(project->ProjectFileName));
    if (!project->ProjectFileName[0])
    {
      LogError("You must specify the name of the project file.\n");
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
  // The kind of an output statement: a later one of the same kind replaces
  // it, which the log notes, since only the last one is carried out.
  const char* outputKind = nullptr;
  if (KeywordIs(keyword, "OUTPUT", "MODEL"))
    target = OutputProjectPath, starKeeps = true, outputKind = "OUTPUT";
  else if (KeywordIs(keyword, "REPORT"))
    target = ReportPath, starKeeps = true, outputKind = "REPORT";
  else if (KeywordIs(keyword, "XML", "XMLFILE"))
    target = XmlPath, starKeeps = true, outputKind = "XML";
  else if (KeywordIs(keyword, "SCOREINPUT"))
    target = ScoreInputPath;
  else if (KeywordIs(keyword, "SCOREOUTPUT"))
    target = ScoreOutputPath, outputKind = "SCOREOUTPUT";
  else if (KeywordIs(keyword, "TRANSLATE"))
    target = TranslationPath, outputKind = "TRANSLATE";
  else if (KeywordIs(keyword, "INPUT", "DATA"))
    target = InputDataPath;
  if (target)
  {
    if (starKeeps && argument[0] == '*')
      return true;
    if (!ReadArgument(argument, path, sizeof(path)))
      return RefuseLongName(argument);
    if (target == InputDataPath && !path[0])
    {
      InputDataPath[0] = '\0';
      LogError("You must specify the name of the input data file.\n");
      return false;
    }
    if (!CompletePath(path))
      return false;
    if (outputKind && target[0])
      Log("     Note: This %s statement replaces the earlier one (%s): only the last is carried "
          "out.\n",
          outputKind, target);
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
  // A template that is there but no regular file (a pipe, a device, a
  // folder) cannot be read, and a project saved on failure must not be
  // made in its place.
  struct stat status;
  if (stat(path, &status) == 0 && !S_ISREG(status.st_mode))
  {
    LogError("%s  %s\n", ResultCodeText(RESULT_PROJECT_OPEN_FAILED), path);
    return false;
  }
  if (!FileExists(path))
  {
    Log("%s", note);
    return true;
  }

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
    LogError("The KAVEX project file is invalid or corrupted.\n");
    return false;
  default:
    LogError("Unable to open or parse the project file: %s\n", path);
    return false;
  }
}
