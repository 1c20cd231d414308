// libFuzzer target for the command-file interpreter: the input is a whole
// command file (statements, paths, quotes, folders, continuation lines,
// blank and overlong lines). The model types are installed as the program
// installs them; it runs without engine operations, so no statement loads,
// builds or writes anything but the batch log. After the
// run the interpreter's record must agree with itself; a broken agreement
// aborts and any access out of bounds is caught by the sanitizers.
#include "app/batch/BatchRunner.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

#include "app/batch/BatchOperations.h"
#include "app/batch/CommandLine.h"
#include "deploy/InstallModelTypes.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

namespace
{

// Aborts with the broken agreement named on standard error.
void RequireCommandFile(bool condition, const char* what)
{
  if (condition)
    return;
  fprintf(stderr, "command-file fuzz: %s\n", what);
  std::abort();
}

// The private files of the run, made once per process and removed when it
// ends: the command file and its batch log.
struct CommandFuzzFiles
{
  CommandFuzzFiles()
  {
    char command[] = "/tmp/kavex_cmdfuzz_XXXXXX";
    int handle = mkstemp(command);
    if (handle >= 0)
      close(handle);
    commandPath = command;
    char log[] = "/tmp/kavex_cmdfuzz_log_XXXXXX";
    handle = mkstemp(log);
    if (handle >= 0)
      close(handle);
    logPath = log;
  }
  ~CommandFuzzFiles()
  {
    unlink(commandPath.c_str());
    unlink(logPath.c_str());
  }
  std::string commandPath; // the command file
  std::string logPath;     // its batch log
};

const CommandFuzzFiles& FuzzFiles()
{
  static CommandFuzzFiles files;
  return files;
}

// Every path field holds a terminated text of fewer than BatchPathSize bytes.
bool FieldFits(const char* field)
{
  return memchr(field, '\0', BatchPathSize) != nullptr;
}

} // namespace

int RunCommandFileInput(const uint8_t* data, size_t size)
{
  const CommandFuzzFiles& files = FuzzFiles();
  InstallAllModelTypes();
  FILE* file = fopen(files.commandPath.c_str(), "wb");
  if (!file)
    return 0;
  if (size > 0)
    fwrite(data, 1, size, file);
  fclose(file);

  TheBatchOperations = BatchOperations();
  TheBatchRunner.Reset();
  delete CurrentProject;
  CurrentProject = nullptr;
  snprintf(CommandFilePath, sizeof(CommandFilePath), "%s", files.commandPath.c_str());
  snprintf(CommandLineReportPath, sizeof(CommandLineReportPath), "%s", files.logPath.c_str());
  CommandLineProjectPath[0] = '\0';
  BatchMode = true;

  char message[BatchMessageSize] = "";
  bool result = TheBatchRunner.RunCommandFile(message);
  BatchRunner& runner = TheBatchRunner;
  RequireCommandFile(runner.IsLogOpen(), "the log stays open for the batch finish");
  RequireCommandFile(runner.CommandFile == nullptr, "the command file is closed");
  const char* fields[] = {runner.Folder,          runner.InputDataPath, runner.OutputProjectPath,
                          runner.ReportPath,      runner.XmlPath,       runner.ScoreInputPath,
                          runner.ScoreOutputPath, runner.TranslationPath};
  for (const char* field : fields)
    RequireCommandFile(FieldFits(field), "every path fits its field");
  size_t folder = strlen(runner.Folder);
  RequireCommandFile(folder == 0 || runner.Folder[folder - 1] == '/', "a folder ends with /");
  RequireCommandFile(CurrentProject != nullptr, "a current project");
  RequireCommandFile(strcmp(CurrentProject->ScoreInputFileName, runner.ScoreInputPath) == 0 &&
                         strcmp(CurrentProject->ScoreOutputFileName, runner.ScoreOutputPath) == 0,
                     "the score paths reach the project");
  RequireCommandFile(runner.FinishBatchLog(false), "the log is written");

  // A run fails exactly when the log carries an error line.
  std::ifstream in(files.logPath, std::ios::binary);
  std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  bool errorLine = log.find("\nError --> ") != std::string::npos;
  RequireCommandFile(result != errorLine, "a failed run logs an error line, a good one none");
  return 0;
}

#ifndef KAVEX_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  return RunCommandFileInput(data, size);
}
#endif
