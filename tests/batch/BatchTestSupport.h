// Shared set-up of the batch tests: a private folder, command files written
// into it, the start-up values pointed at them, and fake project
// operations that stand in for the engine.
#pragma once

#include <string>
#include <sys/types.h>

#include "app/batch/BatchOperations.h"

struct BatchFolder
{
  BatchFolder();
  ~BatchFolder();
  // Path of a file in the folder.
  std::string Path(const std::string& name) const;
  // Writes text into a file of the folder; returns its path.
  std::string Write(const std::string& name, const std::string& text) const;
  // Runs a command line in the folder, without a display and with the
  // settings of the folder (config/kavex/settings.ini); returns the exit
  // status. Standard output goes to stdout.txt, standard error to
  // stderr.txt.
  int Run(const std::string& commandLine) const;
  // Starts kavex -hide -c=commands in the folder as a child process (no
  // display, the folder's settings), its output into stdout.txt and
  // stderr.txt; its process id.
  pid_t StartKavex(const std::string& commands) const;
  // Names of the files of the folder that a whole-file write left behind
  // (its ".part" temporaries), each followed by a space.
  std::string PartFiles() const;
  std::string Root; // the private folder
};

// The exit status of a child process, waiting at most `seconds`: its exit
// code, or 128 + the signal that ended it (as a shell says); -1 (the child
// killed) when it has not ended by then.
int WaitForChild(pid_t child, int seconds);

// Whole text of a file ("" when it cannot be read).
std::string ReadWholeFile(const std::string& path);
// The batch log with the time of its "Starting run at" line replaced by "<time>".
std::string ReadBatchLog(const std::string& path);
// The times of a batch log and of the report it carries, masked: the rest
// of every line that starts with one of the time labels.
std::string MaskTimes(const std::string& text);
// The times of the training phases of a neural network report ("Starting
// parameters", "Conjugate gradient", ...), masked; their evaluations and
// errors stay.
std::string MaskPhaseTimes(std::string report);

// Fake engine: a "project file" is a text of lines key=value (title, data,
// target, built=1); the text CORRUPT gives the corrupt-file result and
// BROKEN result 12. The data file's first line names the variables. The
// analysis succeeds unless the data file holds the word FAIL; it writes
// two report lines. Saving writes "saved <title> built=<0|1>\n". Scoring
// copies the input file's lines with ",scored" appended.
struct FakeEngine
{
  FakeEngine();
  ~FakeEngine();
  static int Opens;    // OpenProject calls
  static int Saves;    // SaveProjectFile calls
  static int Analyses; // RunAnalysis calls
  static bool FailSave; // SaveProjectFile fails with result 49
};

// Resets the batch runner, the start-up values and the current project.
void ResetBatchState();
