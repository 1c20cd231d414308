/*
 * Writes the batch run's log and, at the end, its closing section and the REPORT file. Log and
 * LogError both pass through WriteLog, which holds lines in PendingLog until CommitPendingLog
 * empties the file and writes them out; later lines go straight to disk. A failed write sets
 * LogWriteFailed, which makes FinishBatchLog return false.
 */
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "app/batch/BatchReportView.h"
#include "app/batch/BatchRunner.h"
#include "app/batch/CommandLine.h"
#include "foundation/TextFunctions.h"
#include "foundation/WholeFileOutput.h"

namespace
{
// Longest format text used; a longer one is cut before formatting.
const size_t FormatLimit = 980;
} // namespace

void BatchRunner::WriteLog(const char* prefix, const char* format, va_list args)
{
  if (!LogFile)
    return;
  // Only the format counts against the limit, not the arguments put into it.
  std::string cut(format, strnlen(format, FormatLimit));
  std::string line = FormatStringV(cut.c_str(), args);
  if (LogPending)
  {
    PendingLog += prefix;
    PendingLog += line;
    return;
  }
  bool written = fprintf(LogFile, "%s%s", prefix, line.c_str()) >= 0;
  // Flushing each line leaves the log current if the run is killed; the flush comes first in the
  // test so that it happens even after a failed fprintf.
  written = fflush(LogFile) == 0 && written;
  if (!written)
    NoteLogWriteFailure();
}

void BatchRunner::CommitPendingLog()
{
  // A second call does nothing, so FinishBatchLog can call this whether or not RunCommandFile
  // already has.
  if (!LogPending || !LogFile)
    return;
  LogPending = false;
  // The file was opened for appending without emptying it: empty it now
  // (a device such as /dev/full cannot be emptied and need not be).
  struct stat status;
  bool regular = fstat(fileno(LogFile), &status) == 0 && S_ISREG(status.st_mode);
  bool written = !regular || ftruncate(fileno(LogFile), 0) == 0;
  written = fwrite(PendingLog.data(), 1, PendingLog.size(), LogFile) == PendingLog.size() && written;
  written = fflush(LogFile) == 0 && written;
  PendingLog.clear();
  if (!written)
    NoteLogWriteFailure();
}

void BatchRunner::NoteLogWriteFailure()
{
  // The log cannot carry its own failure: standard error does, once.
  if (!LogWriteFailed)
    fprintf(stderr, "Unable to write batch report file: %s\n", CommandLineReportPath);
  LogWriteFailed = true;
}

void BatchRunner::Log(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  WriteLog("", format, args);
  va_end(args);
}

void BatchRunner::LogError(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  WriteLog("Error --> ", format, args);
  va_end(args);
}

bool BatchRunner::FinishBatchLog(bool analysisDone, bool analysisFailed)
{
  // Without a log the REPORT file is not written either.
  if (!LogFile)
    return !LogWriteFailed;
  CommitPendingLog();
  char* text = nullptr;
  if (analysisDone || analysisFailed)
  {
    // If the copy fails, an empty text takes its place, so the closing heading and the report are
    // still attempted.
    text = GetReportViewText();
    if (!text)
      text = static_cast<char*>(calloc(1, 1));
  }
  if (analysisDone && text)
    Log("\n========  Completed the Analysis  ========\n\n%s\n", text);
  else if (analysisFailed && text)
    Log("\n --- The analysis failed ---\n\n%s\n", text);
  else
    Log("\n --- An analysis was not performed ---\n");

  bool reportWritten = true;
  // Text is null when no analysis ran, which leaves an existing report untouched.
  if (ReportPath[0] && text)
  {
    WholeFileOutput report;
    if (!report.Open(ReportPath))
    {
      LogError("Unable to open output report file: %s\n", ReportPath);
      reportWritten = false;
    }
    else
    {
      bool written =
          fprintf(report.Stream(), "\n========  Results of the Analysis  ========\n\n%s\n", text) >= 0;
      if (!written)
        report.Abandon();
      written = report.Commit() && written;
      if (!written)
      {
        LogError("Unable to write output report file: %s\n", ReportPath);
        reportWritten = false;
      }
    }
  }
  free(text);
  if (ferror(LogFile) || fclose(LogFile) != 0)
    NoteLogWriteFailure();
  // Later Log calls now do nothing, and Reset and the destructor will not close the file again.
  LogFile = nullptr;
  return reportWritten && !LogWriteFailed;
}
