// ProjectClass and the report writer: report lines, table cells, the report
// log and the XML report.
#include "project/ReportWriter.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "foundation/DateTime.h"
#include "foundation/FileFunctions.h"
#include "foundation/TextFunctions.h"
#include "foundation/WholeFileOutput.h"
#include "project/ProjectClass.h"
#include "project/ProgressNote.h"
#include "project/ReportCapture.h"
#include "project/RunInputs.h"

bool BatchMode = false;

namespace
{
// The text this thread's report lines go to while a ReportCapture lives.
thread_local std::string* CapturedReport = nullptr;

const char XfmOutputHeading[] = "============  XFM Program Output  ============";

// Formats into `out`, growing it to the length the text needs.
void FormatText(std::string& out, const char* format, va_list args)
{
  out.clear();
  if (!format)
    return;
  char area[1024];
  va_list copy;
  va_copy(copy, args);
  int length = vsnprintf(area, sizeof(area), format, copy);
  va_end(copy);
  if (length < 0)
    return;
  if ((size_t)length < sizeof(area))
  {
    out.assign(area, length);
    return;
  }
  out.resize((size_t)length + 1);
  vsnprintf(&out[0], out.size(), format, args);
  out.resize(length);
}

// Makes sure both work buffers of the project hold at least `needed` bytes
// of text and at least the longest data line + 3000; they only grow.
bool GrowWorkBuffers(ProjectClass* project, size_t needed)
{
  size_t wanted = (size_t)(project->LongestReportLine > 0 ? project->LongestReportLine : 0) + 3000;
  if (needed > wanted)
    wanted = needed;
  if ((size_t)project->WorkBufferSize >= wanted && project->RawWorkBuffer &&
      project->ConvertedWorkBuffer)
    return true;
  if (wanted > 0x7ffffff0)
    return false;
  char* raw = static_cast<char*>(malloc(wanted + 1));
  char* converted = static_cast<char*>(malloc(wanted + 1));
  if (!raw || !converted)
  {
    free(raw);
    free(converted);
    return false;
  }
  free(project->RawWorkBuffer);
  free(project->ConvertedWorkBuffer);
  project->RawWorkBuffer = raw;
  project->ConvertedWorkBuffer = converted;
  project->WorkBufferSize = (int)wanted;
  return true;
}

// The text without any CR.
std::string WithoutCr(const std::string& text)
{
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r')
      out += c;
  return out;
}

// Sends a finished piece to the view, the buffer and the log (`converted`)
// and to the second stream (`raw`). The caller holds the report lock.
void EmitPiece(ProjectClass* project, const std::string& converted, const std::string& raw)
{
  if (!GrowWorkBuffers(project, converted.size() > raw.size() ? converted.size() : raw.size()))
  {
    // No room for the work copies: the piece still reaches every output.
  }
  else
  {
    memcpy(project->RawWorkBuffer, raw.c_str(), raw.size() + 1);
    memcpy(project->ConvertedWorkBuffer, converted.c_str(), converted.size() + 1);
  }
  project->EmitReportText(converted.c_str());
  if (project->ReportLogFile)
    fputs(WithoutCr(converted).c_str(), project->ReportLogFile);
  if (project->SecondReportFile)
    fputs(raw.c_str(), project->SecondReportFile);
}

// Formats one table cell, builds it with `finish` and sends it everywhere
// as it stands (cells hold no line ends).
template <class Finish>
void WriteCell(ProjectClass* project, const char* format, va_list args, Finish finish)
{
  if (!project)
    return;
  std::string raw;
  FormatText(raw, format, args);
  std::string cell = finish(raw);
  if (CapturedReport)
  {
    CapturedReport->append(cell);
    return;
  }
  project->ReportLock.Enter("ReportPrintfCell");
  EmitPiece(project, cell, cell);
  project->ReportLock.Leave();
}

} // namespace

ReportCapture::ReportCapture(std::string* into) : Before(CapturedReport)
{
  CapturedReport = into;
}

ReportCapture::~ReportCapture()
{
  CapturedReport = Before;
}

namespace
{
void (*ProgressNoteHook)(const char*) = nullptr;  // where NoteProgress writes, or null
} // namespace

void SetProgressNoteHook(void (*hook)(const char* line))
{
  ProgressNoteHook = hook;
}

void NoteProgress(const char* format, ...)
{
  if (!ProgressNoteHook)
    return;
  std::string text;
  va_list args;
  va_start(args, format);
  FormatText(text, format, args);
  va_end(args);
  ProgressNoteHook(text.c_str());
}

void ProjectClass::EmitReportText(const char* text)
{
  ReportLock.Enter("EmitReportText");
  if (Hooks.ReportText)
    Hooks.ReportText(text);
  if (ReportBuffer)
    ReportBuffer->Append(text);
  ReportLock.Leave();
}

char* ProjectClass::GetReportText()
{
  ReportLock.Enter("GetReportText");
  char* text = ReportBuffer ? ReportBuffer->DuplicateText() : nullptr;
  ReportLock.Leave();
  return text;
}

char* ProjectClass::GetXmlText()
{
  ReportLock.Enter("GetXmlText");
  char* text = XmlBuffer ? XmlBuffer->DuplicateText() : nullptr;
  ReportLock.Leave();
  return text;
}

void ReportPrintf(ProjectClass* project, const char* format, ...)
{
  if (!project)
    return;
  std::string raw;
  va_list args;
  va_start(args, format);
  FormatText(raw, format, args);
  va_end(args);
  if (CapturedReport)
  {
    CapturedReport->append(raw);
    return;
  }
  project->ReportLock.Enter("ReportPrintf");
  EmitPiece(project, ToCrLfLineEnds(raw), raw);
  project->ReportLock.Leave();
}

void ReportPrintfCentered(ProjectClass* project, int width, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  WriteCell(project, format, args, [width](const std::string& raw) {
    int n = (int)raw.size();
    int left = (width - n + 1) / 2;
    int right = width - left - n;
    std::string cell;
    if (left > 0)
      cell.append(left, ' ');
    cell += raw;
    if (right > 0)
      cell.append(right, ' ');
    return cell;
  });
  va_end(args);
}

void ReportPrintfRight(ProjectClass* project, int width, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  WriteCell(project, format, args, [width](const std::string& raw) {
    int blanks = width - (int)ToCrLfLineEnds(raw).size();
    std::string cell;
    if (blanks > 0)
      cell.append(blanks, ' ');
    cell += raw;
    return cell;
  });
  va_end(args);
}

void ReportPrintfPadded(ProjectClass* project, int width, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  WriteCell(project, format, args, [width](const std::string& raw) {
    std::string cell = raw;
    int blanks = width - (int)raw.size();
    if (blanks > 0)
      cell.append(blanks, ' ');
    return cell;
  });
  va_end(args);
}

void ReportRepeat(ProjectClass* project, int count, const char* format, ...)
{
  va_list args;
  va_start(args, format);
  WriteCell(project, format, args, [count](const std::string& raw) {
    std::string cell;
    if (count > 0)
      cell.reserve(raw.size() * count);
    for (int i = 0; i < count; i++)
      cell += raw;
    return cell;
  });
  va_end(args);
}

void WriteReportLog(ProjectClass* project, const char* format, ...)
{
  if (!project || !project->ReportLogFile)
    return;
  std::string text;
  va_list args;
  va_start(args, format);
  FormatText(text, format, args);
  va_end(args);
  project->ReportLock.Enter("WriteReportLog");
  if (project->ReportLogFile)
    fputs(WithoutCr(text).c_str(), project->ReportLogFile);
  project->ReportLock.Leave();
}

void DebugPrintf(ProjectClass* project, const char* format, ...) {}

void WriteXfmOutput(ProjectClass* project, const char* text)
{
  if (!project)
    return;
  project->ReportLock.Enter("WriteXfmOutput");
  if (!project->XfmOutputHeadingWritten)
  {
    ReportPrintf(project, "\n%s\n", XfmOutputHeading);
    project->XfmOutputHeadingWritten = true;
  }
  ReportPrintf(project, "%s", text ? text : "");
  project->ReportLock.Leave();
}

bool MakeReportLogName(const char* projectFile, char* out, size_t size)
{
  if (!out || size == 0)
    return false;
  out[0] = '\0';
  if (!projectFile || !projectFile[0])
    return false;
  const char* nameStart = projectFile;
  for (const char* p = projectFile; *p; p++)
    if (*p == '/' || *p == '\\')
      nameStart = p + 1;
  const char* dot = strrchr(nameStart, '.');
  size_t stem = dot ? (size_t)(dot - projectFile) : strlen(projectFile);
  int written = snprintf(out, size, "%.*s_Log.txt", (int)stem, projectFile);
  if (written < 0 || (size_t)written >= size)
  {
    out[0] = '\0';
    return false;
  }
  return true;
}

namespace
{
// Opens the report log under `name` unless that is one of the run's
// inputs; an error line in the report (and the run's FailedOutputMessage)
// when it is refused or cannot be opened.
void OpenReportLogNamed(ProjectClass* project, const char* name)
{
  if (RefuseOutputNamedAsInput(project, name, "report log file"))
    return;
  // Written whole: the log replaces an earlier one when the run closes it.
  WholeFileOutput* output = new (std::nothrow) WholeFileOutput;
  if (!output || !output->Open(name))
  {
    delete output;
    snprintf(project->FailedOutputMessage, sizeof(project->FailedOutputMessage),
             "Unable to open report log file: %s", name);
    ReportPrintf(project, "\nError --> %s\n\n", project->FailedOutputMessage);
    return;
  }
  project->ReportLogOutput = output;
  project->ReportLogFile = output->Stream();
  CopyStringBounded(project->ReportLogPath, name, sizeof(project->ReportLogPath));
}
} // namespace

void OpenReportLog(ProjectClass* project)
{
  if (!project)
    return;
  CloseReportLog(project);
  char name[sizeof(project->LogFileName) + 16];
  if (!BatchMode)
  {
    if (!project->WriteReportLog)
      return;
    if (project->LogFileName[0])
    {
      snprintf(name, sizeof(name), "%s", project->LogFileName);
      OpenReportLogNamed(project, name);
      return;
    }
  }
  if (!MakeReportLogName(project->ProjectFileName, name, sizeof(name)))
  {
    ReportPrintf(project, "\nError --> Unable to open report log file: %s\n\n",
                 project->ProjectFileName);
    return;
  }
  OpenReportLogNamed(project, name);
}

bool CloseReportLog(ProjectClass* project)
{
  if (!project)
    return true;
  project->ReportLock.Enter("CloseReportLog");
  bool written = true;
  if (project->ReportLogOutput)
  {
    written = project->ReportLogOutput->Commit();
    delete project->ReportLogOutput;
    project->ReportLogOutput = nullptr;
    if (!written)
      snprintf(project->FailedOutputMessage, sizeof(project->FailedOutputMessage),
               "Unable to write report log file: %s", project->ReportLogPath);
  }
  project->ReportLogFile = nullptr;
  project->ReportLogPath[0] = '\0';
  project->ReportLock.Leave();
  return written;
}

// ---- XML report

namespace
{
// The character that takes the place of one XML 1.0 forbids (U+FFFD).
const unsigned ReplacementCharacter = 0xFFFD;

// The character at p and its length in bytes: a well-formed UTF-8 sequence
// (no overlong form, no surrogate, at most U+10FFFF), else the one byte read
// as Latin-1, as names and categories from older files are.
unsigned DecodeCharacter(const unsigned char* p, int* length)
{
  unsigned c = p[0];
  int more = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? (c <= 0xEF ? 2 : 0) : c >= 0xC2 ? 1 : 0;
  unsigned value = more == 3 ? c & 0x07 : more == 2 ? c & 0x0F : c & 0x1F;
  *length = 1;
  if (c < 0x80 || more == 0)
    return c;
  for (int i = 1; i <= more; i++)
  {
    if ((p[i] & 0xC0) != 0x80) // also stops at the terminating NUL
      return c;
    value = (value << 6) | (p[i] & 0x3F);
  }
  static const unsigned Smallest[4] = {0, 0x80, 0x800, 0x10000};
  if (value < Smallest[more] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
    return c;
  *length = more + 1;
  return value;
}

// True for a character XML 1.0 allows in text and attribute values.
bool IsXmlCharacter(unsigned c)
{
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         c >= 0x10000;
}

// The UTF-8 bytes of a character into out (at least 5 bytes), NUL-terminated.
void EncodeCharacter(unsigned c, char* out)
{
  unsigned char* o = reinterpret_cast<unsigned char*>(out);
  if (c < 0x80)
    *o++ = static_cast<unsigned char>(c);
  else if (c < 0x800)
  {
    *o++ = static_cast<unsigned char>(0xC0 | (c >> 6));
    *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
  }
  else if (c < 0x10000)
  {
    *o++ = static_cast<unsigned char>(0xE0 | (c >> 12));
    *o++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
  }
  else
  {
    *o++ = static_cast<unsigned char>(0xF0 | (c >> 18));
    *o++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
    *o++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    *o++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
  }
  *o = '\0';
}
} // namespace

size_t EscapeXmlText(const char* text, char* out, size_t size)
{
  size_t needed = 0;
  size_t used = 0;
  if (out && size > 0)
    out[0] = '\0';
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
  while (*p)
  {
    int length = 1;
    unsigned c = DecodeCharacter(p, &length);
    p += length;
    const char* piece;
    char character[5];
    switch (c)
    {
    case '&':
      piece = "&amp;";
      break;
    case '<':
      piece = "&lt;";
      break;
    case '>':
      piece = "&gt;";
      break;
    case '"':
      piece = "&quot;";
      break;
    case '\'':
      piece = "&apos;";
      break;
    default:
      EncodeCharacter(IsXmlCharacter(c) ? c : ReplacementCharacter, character);
      piece = character;
      break;
    }
    size_t pieceLength = strlen(piece);
    needed += pieceLength;
    if (out && used + pieceLength < size)
    {
      memcpy(out + used, piece, pieceLength + 1);
      used += pieceLength;
    }
    else if (out && size > 0)
    {
      // Stop at the first piece that no longer fits, so no entity or
      // character is cut.
      out[used] = '\0';
      out = nullptr;
    }
  }
  return needed;
}

namespace
{

// Escapes the text into a string.
std::string EscapeXml(const char* text)
{
  size_t needed = EscapeXmlText(text, nullptr, 0);
  std::string out(needed + 1, '\0');
  EscapeXmlText(text, &out[0], out.size());
  out.resize(needed);
  return out;
}

// Formats like vsnprintf, except that the text of every %s argument is
// escaped for XML (after its precision is applied, before its width).
std::string FormatXml(const char* format, va_list args)
{
  std::string out;
  const char* p = format ? format : "";
  while (*p)
  {
    if (*p != '%')
    {
      out += *p++;
      continue;
    }
    const char* start = p++;
    if (*p == '%')
    {
      out += '%';
      p++;
      continue;
    }
    std::string flags;
    while (*p && strchr("-+ #0", *p))
      flags += *p++;
    int width = -1;
    if (*p == '*')
    {
      width = va_arg(args, int);
      p++;
    }
    else if (*p >= '0' && *p <= '9')
    {
      width = 0;
      while (*p >= '0' && *p <= '9')
        width = width * 10 + (*p++ - '0');
    }
    int precision = -1;
    if (*p == '.')
    {
      p++;
      precision = 0;
      if (*p == '*')
      {
        precision = va_arg(args, int);
        p++;
      }
      else
        while (*p >= '0' && *p <= '9')
          precision = precision * 10 + (*p++ - '0');
    }
    std::string length;
    while (*p && strchr("hlLqjzt", *p))
      length += *p++;
    char conversion = *p ? *p++ : '\0';
    // Rebuild the specifier with explicit numbers in place of '*'.
    std::string spec = "%" + flags;
    if (width >= 0)
      spec += std::to_string(width);
    char piece[512];
    switch (conversion)
    {
    case 's':
    {
      const char* text = va_arg(args, const char*);
      std::string value = text ? text : "(null)";
      if (precision >= 0 && (size_t)precision < value.size())
        value.resize(precision);
      value = EscapeXml(value.c_str());
      if (width > (int)value.size())
      {
        std::string pad(width - value.size(), ' ');
        value = flags.find('-') != std::string::npos ? value + pad : pad + value;
      }
      out += value;
      continue;
    }
    case 'c':
    {
      char text[2] = {(char)va_arg(args, int), '\0'};
      out += EscapeXml(text);
      continue;
    }
    default:
      break;
    }
    if (precision >= 0)
      spec += "." + std::to_string(precision);
    spec += length;
    spec += conversion;
    switch (conversion)
    {
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X':
      if (length == "ll" || length == "q")
        snprintf(piece, sizeof(piece), spec.c_str(), va_arg(args, long long));
      else if (length == "l")
        snprintf(piece, sizeof(piece), spec.c_str(), va_arg(args, long));
      else if (length == "z" || length == "t" || length == "j")
        snprintf(piece, sizeof(piece), spec.c_str(), va_arg(args, long long));
      else
        snprintf(piece, sizeof(piece), spec.c_str(), va_arg(args, int));
      out += piece;
      break;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
      if (length == "L")
        snprintf(piece, sizeof(piece), spec.c_str(), va_arg(args, long double));
      else
        snprintf(piece, sizeof(piece), spec.c_str(), va_arg(args, double));
      out += piece;
      break;
    case 'p':
      snprintf(piece, sizeof(piece), "%p", va_arg(args, void*));
      out += piece;
      break;
    default:
      // An unknown or unsupported conversion (such as %n) is copied as it
      // stands; nothing is read for it.
      out.append(start, p - start);
      break;
    }
  }
  return out;
}

} // namespace

void XmlPrintf(ProjectClass* project, const char* format, ...)
{
  if (!project)
    return;
  va_list args;
  va_start(args, format);
  std::string text = FormatXml(format, args);
  va_end(args);
  project->ReportLock.Enter("XmlPrintf");
  if (project->XmlBuffer)
    project->XmlBuffer->Append(text.c_str());
  project->ReportLock.Leave();
}

void ProjectClass::BeginXmlReport()
{
  ReportLock.Enter("BeginXmlReport");
  if (XmlBuffer)
    XmlBuffer->Clear();
  const char* fileName = ProjectFileName;
  for (const char* p = ProjectFileName; *p; p++)
    if (*p == '\\' || *p == '/')
      fileName = p + 1;
  char stamp[16];
  FormatTimestampText(-1.0, stamp);
  XmlPrintf(this, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
  XmlPrintf(this, "<KAVEXreport version=\"1.0\">\n");
  XmlPrintf(this, "<project>\n");
  XmlPrintf(this, "<file>%s</file>\n", fileName);
  XmlPrintf(this, "<title>%s</title>\n", ProjectTitle);
  XmlPrintf(this, "<date>%s</date>\n", stamp);
  ReportLock.Leave();
}

void ProjectClass::EndXmlReport()
{
  XmlPrintf(this, "</project>\n");
  XmlPrintf(this, "</KAVEXreport>\n");
}
