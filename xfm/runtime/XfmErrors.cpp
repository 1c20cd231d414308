// Run-time error texts, the error report and the execution trace.
#include "xfm/runtime/XfmEventLog.h"
#include "xfm/runtime/XfmRuntime.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{
struct ErrorRow
{
  int code;
  const char* text;
};

// Searched from the top by code, so gaps are harmless and the order does not matter as long as no
// code appears twice.
const ErrorRow errorTexts[] = {
  {1, "This is not a valid relative file"},
  {2, "Record length exceeds relative file record length"},
  {3, "Attempt to read beyond end of file"},
  {4, "Attempt to read deleted record"},
  {5, "Unable to create file"},
  {6, "I/O error"},
  {7, "Cannot translate domain name"},
  {8, "Cannot connect to socket"},
  {9, "Unable to initialize for socket access"},
  {10, "Unable to open object file"},
  {11, "No MAIN program"},
  {12, "Invalid program run option"},
  {13, "Not a valid XFM object file"},
  {14, "Unable to open menu file"},
  {15, "Unable to open file"},
  {16, "Scanf string does not match inp"},
  {17, "Scan field is too large"},
  {18, "Invalid integer value"},
  {19, "Invalid real value"},
  {20, "Invalid formatting field type"},
  {21, "Null string specified"},
  {22, "Attempt to open too many files"},
  {23, "Unable to allocate a socket"},
  {24, "Error on socket bind operation"},
  {25, "Error on socket listen operation"},
  {26, "Error on socket accept operation"},
  {27, "Address is not available"},
  {28, "Connection refused"},
  {29, "Timeout occurred"},
  {30, "Address is in use"},
  {31, "Invalid object file"},
  {32, "Server closed socket"},
  {33, "Reply from server is too long"},
  {34, "Error logging onto server"},
  {35, "File handle is invalid or not open"},
  {36, "Not connected to server"},
  {37, "Server reported error"},
  {38, "Items being compared are not the same"},
  {39, "Cannot find function for thread entry point"},
  {40, "You are not authorized to access this directory"},
  {41, "Cannot find entry function"},
  {42, "Incorrect number of arguments passed to function"},
  {43, "Invalid logon account"},
  {44, "Incorrect password specified"},
  {45, "Invalid or nonexistant directory"},
  {101, "Missing required data"},
  {104, "Server will never accept e-mail message"},
  {106, "Error reading e-mail server reply"},
  {107, "Our e-mail HELO was rejected"},
  {108, "Server can't take e-mail messsage now"},
  {109, "E-mail sent but not all recipients ok"},
  {110, "E-mail not sent, all recipients bad"},
  {111, "No greeting from e-mail server"},
  {112, "E-mail sent, but could not open file"},
  {113, "Attempt to read or write closed file handle"},
  {114, "Invalid file handle number"},
  {115, "Invalid syntax in search expression"},
  {116, "Missing close quote"},
  {117, "Missing right parenthesis"},
  {118, "File has not been initialized for searching"},
  {120, "Invalid file name specified"},
  {121, "Record is locked by another program"},
  {122, "This program already has record locked"},
  {125, "Invalid field number"},
  {126, "Invalid handle for searching"},
};

// Report texts are kept within this many characters.
const int ReportLimit = 1999;
} // namespace

// A code without a row still gives a text: 46 becomes "Error # 46". Text longer than the buffer is
// cut and stays terminated; a size of zero or less leaves the buffer untouched.
void XfmRuntimeErrorText(int code, char* buffer, int size)
{
  if (size <= 0)
    return;
  for (const ErrorRow& row : errorTexts)
    if (row.code == code)
    {
      snprintf(buffer, size, "%s", row.text);
      return;
    }
  snprintf(buffer, size, "Error # %d", code);
}

void GetXfmErrorText(int code, char* buffer, int size)
{
  XfmRuntimeErrorText(code, buffer, size);
}

const char* XfmUnit::LineText(int line) const
{
  if (sourceText.empty() || line < 0 || (size_t)(line + 1) * 4 > sourceLines.size())
    return nullptr;
  int32_t at = XfmGetInt32(&sourceLines[line * 4]);
  if (at < 0 || (size_t)at >= sourceText.size())
    return nullptr;
  // The loader ends the text with a NUL, so the line is always terminated.
  const char* text = (const char*)&sourceText[at];
  while (*text == ' ' || *text == '\t')
    text++;
  return text;
}

// Works like LineText on a table of 4-byte offsets, but index 0 also gives null. ReportError then
// falls back to the function's name.
const char* XfmUnit::FileName(int index) const
{
  if (fileNames.empty() || index <= 0 || (size_t)(index + 1) * 4 > fileOffsets.size())
    return nullptr;
  int32_t at = XfmGetInt32(&fileOffsets[index * 4]);
  if (at < 0 || (size_t)at >= fileNames.size())
    return nullptr;
  return (const char*)&fileNames[at];
}

// Builds the whole report first and prints it once. Without a process or a current function it
// holds only the message. The fatal flag adds two effects: the source line goes to the error log,
// and the report is kept in lastReport.
void XfmRuntime::ReportError(XfmProcess* p, const char* message, bool fatal)
{
  std::string report = "\nError: ";
  report += message;
  report += "\n";
  XfmFunction* function = p ? p->function : nullptr;
  if (function)
  {
    const XfmUnit* unit = function->unit;
    const char* fileName = unit ? unit->FileName(p->fileIndex) : nullptr;
    std::string source = fileName ? fileName : function->name;
    // The name is cut at the extension, so main.qor is shown as main. Only the all-lower and
    // all-capital spellings are found; main.Qor stays whole.
    size_t cut = source.find(".qor");
    if (cut == std::string::npos)
      cut = source.find(".QOR");
    if (cut != std::string::npos)
      source.resize(cut);
    char text[ReportLimit + 1];
    snprintf(text, sizeof text, "Error occurred while executing line %ld in %s\n", (long)p->line, source.c_str());
    report += text;
    // A copy is lowered because function->name is also what the linker and the trace use. The cast
    // to unsigned char keeps tolower defined for bytes above 127.
    std::string lower = function->name;
    for (char& c : lower)
      c = (char)tolower((unsigned char)c);
    snprintf(text, sizeof text, "Function %s was being executed.\n\n", lower.c_str());
    report += text;
    const char* line = unit ? unit->LineText(p->line) : nullptr;
    if (line)
    {
      if (fatal)
        XfmErrorLog().Append("Line %4d: %s", p->line, line);
      snprintf(text, sizeof text, "%4d: %s\n", p->line, line);
      report += text;
    }
  }
  // Each formatted piece fits in text, but the message has no limit of its own, so the sum is cut
  // here to 1999 characters.
  if (report.size() > (size_t)ReportLimit)
    report.resize(ReportLimit);
  if (fatal)
  {
    // The lock keeps lastRunFatal and lastReport in step for other threads. It is released before
    // printing.
    std::lock_guard<std::mutex> hold(reportLock);
    lastRunFatal = true;
    lastReport = report;
  }
  // The report goes through %s because source lines and messages may contain percent signs.
  Print("%s", report.c_str());
}

// The process is marked stopped and its children are stopped before the report is made. Unlike
// ReportError, this needs a non-null process.
void XfmRuntime::FatalError(XfmProcess* p, const char* message)
{
  p->stopped = 1;
  StopChildProcesses(p);
  ReportError(p, message, true);
}

void XfmRuntime::TraceEnter(XfmProcess* p, XfmFunction* function)
{
  // Only the first XfmTraceDepth functions are stored, while the depth counts on past them.
  // TraceExit lowers the same count, so the stored entries line up again once the calls unwind.
  if (p->traceDepth < XfmTraceDepth)
    p->traceStack[p->traceDepth] = function;
  p->traceDepth++;
  Print("Enter function %s\n", function->name.c_str());
  // No line has this number, so the first line of the entered function is printed even if it
  // equals the caller's last one.
  p->lastTracedLine = -1;
}

void XfmRuntime::TraceLine(XfmProcess* p, int fileIndex, int line)
{
  // Consecutive calls for the same line print it once.
  if (line == p->lastTracedLine)
    return;
  const char* text = nullptr;
  // The top entry is known only while the depth is within the array; beyond that, or without
  // source text, the line number is printed alone.
  if (p->traceDepth > 0 && p->traceDepth <= XfmTraceDepth)
  {
    XfmFunction* top = p->traceStack[p->traceDepth - 1];
    if (top->unit)
      text = top->unit->LineText(line);
  }
  if (text)
    Print("%4d: %s\n", line, text);
  else
    Print("%4d\n", line);
  p->lastTracedLine = line;
}

void XfmRuntime::TraceExit(XfmProcess* p)
{
  // Depth 1 is the main program, which has no caller to name. Setting 0 also keeps an unmatched
  // exit from driving the count negative.
  if (p->traceDepth <= 1)
  {
    Print("Exit from main program\n");
    p->traceDepth = 0;
    return;
  }
  // Deeper than the entries held: the names are no longer known, but the
  // count goes on so that every entry has its exit line.
  const char* left = p->traceDepth <= XfmTraceDepth ? p->traceStack[p->traceDepth - 1]->name.c_str() : "?";
  // The caller sits one entry below the function being left: at depth 3, left is entry 2 and back
  // is entry 1. One level past the array, back is still known although left is not.
  const char* back = p->traceDepth - 1 <= XfmTraceDepth ? p->traceStack[p->traceDepth - 2]->name.c_str() : "?";
  Print("Exit from %s to %s\n", left, back);
  p->traceDepth--;
}
