// The program kavex.
//
// Start-up: the program folder, the program's settings key, the system
// settings, then the command-line options. With a command file (-c=file)
// the run is a headless batch run: it creates no window, needs no display,
// turns every message box into a line on standard error and in the batch
// log, and exits with 0 when the command file, the analysis, saving,
// scoring and translation all succeeded, else with 1. SIGINT, SIGTERM and
// SIGHUP end the running step as an aborted analysis and the run with 1.
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "app/batch/BatchRunner.h"
#include "app/batch/CommandLine.h"
#include "app/main/EngineOperations.h"
#include "foundation/Config.h"
#include "foundation/FileFunctions.h"
#include "foundation/TemporaryFileCleanup.h"
#include "platform/FileSizeSignal.h"
#include "platform/MessageBox.h"
#include "platform/StopSignals.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#ifdef KAVEX_WITH_SHELL
#include "app/shell/ShellMain.h"
#endif
#ifdef KAVEX_WITH_PAGES
#include "pages/InstallPages.h"
#endif

namespace
{
// Exit status when the program was started without a command file.
const int NoCommandFileStatus = 2;

// Every message box of the run also becomes a line of the batch log.
void LogMessageLine(const char* line)
{
  TheBatchRunner.LogError("%s\n", line);
}

// The program's own path: the running executable, else argv[0].
void FindProgramPath(const char* argv0, char* out, int size)
{
  ssize_t n = readlink("/proc/self/exe", out, static_cast<size_t>(size - 1));
  if (n > 0)
    out[n] = '\0';
  else
    snprintf(out, static_cast<size_t>(size), "%s", argv0 ? argv0 : "");
}
} // namespace

int main(int argc, char** argv)
{
  IgnoreFileSizeSignal();
  char programPath[PATH_MAX];
  FindProgramPath(argc > 0 ? argv[0] : nullptr, programPath, sizeof(programPath));
  SetProgramFolderFromPath(programPath);
  SetProgramFolder(ProgramFolder);
  CreateProgramRegistryKey(ProgramFolder);
  GlobalConfig.Load();

#ifdef KAVEX_WITH_SHELL
  DeferStartupMessages = true;
#endif
  for (int i = 1; i < argc; i++)
    ParseCommandLineOption(argv[i]);
  DeriveBatchPaths();

#ifdef KAVEX_WITH_SHELL
  // The windows: every start without a command file, and a command file
  // without -hide when there is a display to show them on.
  if (!BatchMode || (!HideOption && ShellDisplayAvailable()))
  {
    InstallEngineOperations();
#ifdef KAVEX_WITH_PAGES
    InstallModelPages();
#endif
    int windowedStatus = RunWindowedApplication(argc, argv);
    delete CurrentProject;
    CurrentProject = nullptr;
    return windowedStatus;
  }
#endif
  ShowHeldStartupMessages();
  if (!BatchMode)
  {
    fprintf(stderr,
            "KAVEX: the windowed application is not part of this build.\n"
            "Run a command file instead:  kavex -hide -c=job.cmd\n");
    return NoCommandFileStatus;
  }

  if (CommandLineRefused)
    return 1;

  InstallEngineOperations();
  SetMessageLogSink(LogMessageLine);
  // SIGINT, SIGTERM and SIGHUP stop the run as Stop does in the window; a
  // second one ends it at once, without leaving the temporary files of the
  // outputs it was writing.
  KeepTemporaryFileList();
  SetSecondStopSignalCleanup(RemoveListedTemporaryFiles);
  InstallStopSignalHandlers();
  int status = TheBatchRunner.RunBatch();
  SetMessageLogSink(nullptr);
  delete CurrentProject;
  CurrentProject = nullptr;
  return status;
}
