#include <cstdlib>
#include <cstring>
#include <string>

#include "app/batch/BatchReportView.h"
#include "app/batch/BatchRunner.h"
#include "foundation/TextFunctions.h"

namespace
{
// Longest format text used; a longer one is cut before formatting.
const size_t FormatLimit = 980;
} // namespace

void BatchRunner::WriteLog(const char* prefix, const char* format, va_list args)
{
  if (!LogFile)
    return;
  std::string cut(format, strnlen(format, FormatLimit));
  std::string line = FormatStringV(cut.c_str(), args);
  fprintf(LogFile, "%s%s", prefix, line.c_str());
  fflush(LogFile);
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

void BatchRunner::FinishBatchLog(bool analysisDone, bool analysisFailed)
{
  if (!LogFile)
    return;
  char* text = nullptr;
  if (analysisDone || analysisFailed)
  {
    text = GetReportViewText();
    if (!text)
      text = static_cast<char*>(calloc(1, 1));
  }
  if (analysisDone && text)
    fprintf(LogFile, "\n========  Completed the Analysis  ========\n\n%s\n", text);
  else if (analysisFailed && text)
    fprintf(LogFile, "\n --- The analysis failed ---\n\n%s\n", text);
  else
    fprintf(LogFile, "\n --- An analysis was not performed ---\n");

  if (ReportPath[0] && text)
  {
    FILE* report = fopen(ReportPath, "w");
    if (!report)
      LogError("Unable to open output report file: %s\n", ReportPath);
    else
    {
      fprintf(report, "\n========  Results of the Analysis  ========\n\n%s\n", text);
      if (fclose(report) != 0)
        LogError("Unable to open output report file: %s\n", ReportPath);
    }
  }
  free(text);
  fclose(LogFile);
  LogFile = nullptr;
}
