// The program's own command-line options and the start-up values they set.
//
// Options begin with "-" or "/" and take the form name=value: c, cmd or
// command (command file; ".cmd" is added to a name without a "."), kvx or
// project (project file), report or log (batch log), hide and minimize.
// Names compare without regard to case; any other name is reported with
// "Unrecognized command option: %s" and skipped.
#pragma once

// Bytes of every path value below (at most 299 characters are kept).
const int StartupPathSize = 300;

extern char ProgramFolder[StartupPathSize];          // folder of the program file, no closing "/"
extern char CommandFilePath[StartupPathSize];        // command file of a batch run, or empty
extern char CommandLineProjectPath[StartupPathSize]; // project file of a batch run, or empty
extern char CommandLineReportPath[StartupPathSize];  // batch log file, or empty
extern bool HideOption;                              // every window stays hidden
extern bool MinimizeOption;                          // windows are minimized instead
extern bool CommandLineRefused;                      // an option named a file too long for its field: nothing runs
extern bool DeferStartupMessages;                    // option messages are held until ShowHeldStartupMessages
// BatchMode (a command file was named) is declared in project/ReportWriter.h.

// Sets ProgramFolder from the program's own path: the text before its last
// "/", empty when it holds none.
void SetProgramFolderFromPath(const char* programPath);

// True when the argument is an option: it begins with "-", or with "/"
// followed by a name without "/" or "." (an absolute path is no option).
bool IsCommandLineOption(const char* argument);

// Parses one argument into the values above; an argument that is no option
// is ignored here. False for an unrecognized option (after its message box).
// A file name longer than its field is refused with a message box and
// CommandLineRefused; the field stays empty.
bool ParseCommandLineOption(const char* argument);

// With a command file named: derives the project path (extension "kvx")
// and the batch log path (extension "txt") from the command file when the
// options did not name them (refused as above when a name does not fit).
void DeriveBatchPaths();

// Shows the messages held while DeferStartupMessages was set, in order,
// and stops holding.
void ShowHeldStartupMessages();

// Clears every value above and BatchMode (for a second start in tests).
void ResetCommandLineOptions();
