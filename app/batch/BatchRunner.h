// One command-file run: the interpreter of the command file, the batch log
// and the batch finish.
//
// The command file is a text file of statements, one command each; a line
// whose last character other than a blank is a comma continues on the next
// line. The statements only name files and switch the model build on; the
// PROJECT statement loads the project template. Nothing runs while the file
// is read: the analysis, saving, scoring and translation follow in the batch
// finish, which reads the paths left here and in the current project.
//
// Paths use "/"; a "\" is read as "/". FOLDER is put in front of every later
// file name that does not start with "/".
#pragma once

#include <cstdarg>
#include <cstdio>
#include <functional>
#include <string>

const int BatchPathSize = 300;      // bytes of every path field
const int BatchStatementSize = 5000; // bytes of the statement buffer

class ProjectClass;

class BatchRunner
{
public:
  BatchRunner();
  ~BatchRunner();
  BatchRunner(const BatchRunner&) = delete;
  BatchRunner& operator=(const BatchRunner&) = delete;

  // ---- Interpreter (BatchRunner.cpp)
  // Runs the whole command file named by CommandFilePath, logging to
  // CommandLineReportPath. True when every statement and final check
  // succeeded. When the command file or the log cannot be opened, the
  // message (message holds at least 350 bytes) is shown and false returned;
  // the log is then not open.
  bool RunCommandFile(char* message);
  // Reads the next statement into buffer (size bytes), echoing every
  // physical line; false at the end of the file when nothing was read. A
  // statement (or one of its lines) longer than size - 4 characters is read
  // to its end and dropped, with StatementTooLongLine set.
  bool ReadStatement(int* lineNumber, char* buffer, int size);
  // Executes one statement; false when it failed (after its error line).
  bool ExecuteCommand(const char* statement);
  // The argument of a statement: blanks skipped, then a quoted text or the
  // rest of the statement without trailing blanks; "\" becomes "/". False
  // when it does not fit size bytes (buffer then holds it cut; never use it).
  static bool ReadArgument(const char* text, char* buffer, int size);
  // Puts Folder in front of a name that does not start with "/" (an empty
  // name becomes the folder). False, with an error line, when the result
  // would not fit BatchPathSize.
  bool CompletePath(char* path);
  // Loads the project template (path already completed).
  bool OpenBatchProject(char* path);
  // Final checks of the command file: puts InputDataPath into the project
  // so that the reader opens exactly that file; false after an error line.
  bool SetProjectDataFile(ProjectClass* project);
  // No output of the run may be one of its input files (same device and
  // inode): false, with an error line for each such pair.
  bool CheckOutputsAreNotInputs();
  // No two outputs of the run (the batch log, the files the statements
  // name, the report log, the names a translation derives) may be one file:
  // false, with an error line naming both statements for each such pair;
  // a pair with the batch log is put into *logClash instead (the log must
  // then not be written).
  bool CheckOutputsAreDistinct(std::string* logClash);
  // The kind of input file ("input data", ...) that the batch log is, or
  // null when it is none.
  const char* FindInputNamedAsLog();

  // ---- Batch log (BatchLog.cpp)
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void LogError(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // Writes the closing section (the report text when analysisDone, the
  // failed-analysis section when analysisFailed, else the no-analysis line),
  // the REPORT file when there is a report text, and closes the log. False
  // when the REPORT file or any line of the log could not be written.
  bool FinishBatchLog(bool analysisDone, bool analysisFailed = false);
  bool IsLogOpen() const { return LogFile != nullptr; }

  // ---- Batch finish (BatchFinish.cpp); each returns the exit status of
  // the program: 0 when every step succeeded, 1 otherwise.
  // The whole run: command file, then finish or abandon.
  int RunBatch();
  // After a command file that succeeded: analysis (when BUILDMODEL), save,
  // score, translate, close the log.
  int FinishBatch();
  // After a command file that failed: close the log as failed and save the
  // project to CommandLineProjectPath unless that would replace a file.
  int AbandonBatch();
  // Scores ScoreInputFileName into ScoreOutputFileName with the built model
  // and writes the score report into the log; true when nothing failed.
  bool WriteScoreReport();
  // The Run command: validate the settings and run the analysis; true when
  // the model was built.
  bool RunAnalysisCommand();

  // Translates the model into TranslationPath; false after the reason was
  // written into the report.
  bool TranslateProject();
  // True once a stop signal (SIGINT, SIGTERM, SIGHUP) arrived: the step
  // that ran ended as Stop ends it, and no further step starts. The first
  // call that sees it writes "Analysis aborted." and the signal into the log.
  bool StoppedBySignal();
  // Ends the report of an analysis that a stop signal ended: "Analysis
  // aborted." and the signal, then the log's lines (StoppedBySignal).
  void ReportStoppedAnalysis(ProjectClass* project);
  // Runs one step of the batch finish; an exception (memory that ran out in
  // a library) fails the step with its line in the log instead of leaving
  // the run.
  bool RunStep(const std::function<bool()>& step);

  // Empties every field and closes the files (for a second run in tests).
  void Reset();

  char Folder[BatchPathSize];          // folder put in front of later names; ends with "/" once set
  char InputDataPath[BatchPathSize];   // data file of the run
  char OutputProjectPath[BatchPathSize]; // where the batch finish saves the project
  char ReportPath[BatchPathSize];      // file that receives the results section
  char XmlPath[BatchPathSize];         // XML report file of the run
  char ScoreInputPath[BatchPathSize];  // data file to score
  char ScoreOutputPath[BatchPathSize]; // output file of the scoring
  char TranslationPath[BatchPathSize]; // output file of the model translation
  FILE* CommandFile;                   // the command file while it is read, else null
  FILE* LogFile;                       // the batch log, open from the start of the run to FinishBatchLog
  bool BuildModel;                     // the batch finish runs the analysis
  int StatementTooLongLine;            // line on which the statement read last outgrew the buffer, or 0
  bool StatementLineTooLong;           // that line alone was longer than a statement may be
  int StatementNulLine;                // line of the statement read last that holds a NUL byte, or 0
  int StatementOpenAtEnd;              // last line, ending in a comma, of a statement the file cut off; or 0
  bool CommandFileTooLong;             // the command file grew past its bound while it was read
  bool LogWriteFailed;                 // a write to the batch log failed (said on standard error)
  bool LogPending;                     // log lines wait in PendingLog until the log is known to be no input
  bool StopLogged;                     // the log says that a stop signal ended the run
  std::string PendingLog;              // the waiting log lines

private:
  // The error line of a name that does not fit its field; false.
  bool RefuseLongName(const char* argument);
  // Writes the formatted text, after `prefix`, into the log.
  void WriteLog(const char* prefix, const char* format, va_list args);
  // Records a failed write of the log, with a line on standard error the
  // first time.
  void NoteLogWriteFailure();
  // Empties the log file and writes the lines that waited for it.
  void CommitPendingLog();
  // Saves the current project to path; false after the "Error saving the
  // project" message.
  bool SaveProject(const char* path);
  // Loads a fresh project from path into *loaded (0 on success), or
  // records why not.
  int LoadProjectFile(const char* path, ProjectClass** loaded);
  // Reads the variables of the project's data file and makes each a predictor.
  void ReadTemplateVariables(ProjectClass* project);
};

// The one command-file run of the process.
extern BatchRunner TheBatchRunner;
