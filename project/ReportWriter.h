// The report writer.
//
// Every line of the analysis report goes through ReportPrintf, which formats
// it once and sends it to the report view (the report-text hook), the
// project's report buffer with CR LF line ends, the report log file with LF
// line ends, and the second report stream when one is open. The cell
// variants place a text in a fixed-width table cell. XmlPrintf builds the
// XML report in a buffer of its own; the text of every %s argument is
// escaped for XML, so names and titles holding '&', '<', '>', quotes,
// control characters or bytes that are no UTF-8 keep the report well formed.
//
// Formatting grows its buffers to what the text needs, so no text is cut.
// All output of one call happens under the project's report lock: worker
// threads may write report lines, and lines never interleave. The report-text
// hook is then called on the writing thread.
#pragma once

#include <cstddef>

class ProjectClass;

// Set by the application shell while a command file runs; a batch run always
// writes the report log named after the project file.
extern bool BatchMode;

void ReportPrintf(ProjectClass* project, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// The formatted text centred in `width` columns: (width - n + 1) / 2 blanks
// before it and the rest after it.
void ReportPrintfCentered(ProjectClass* project, int width, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The formatted text right-aligned in `width` columns.
void ReportPrintfRight(ProjectClass* project, int width, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The formatted text followed by blanks up to `width` columns.
void ReportPrintfPadded(ProjectClass* project, int width, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// The formatted text repeated `count` times.
void ReportRepeat(ProjectClass* project, int count, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// printf-style write to the report log alone, every CR removed; nothing when
// no log is open.
void WriteReportLog(ProjectClass* project, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// A trace hook of the split searches; writes nothing.
void DebugPrintf(ProjectClass* project, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Output routine of the project's XFM program: the XFM output heading the
// first time, then the text.
void WriteXfmOutput(ProjectClass* project, const char* text);

// Opens the report log of a run (see ReportWriter.cpp); a log that cannot be
// opened, or that is the project's data file, gives an error line in the
// report and the run goes on without it.
void OpenReportLog(ProjectClass* project);
// Closes the report log. False when a line could not be written or the
// close failed; the reason is then in the project's FailedOutputMessage.
bool CloseReportLog(ProjectClass* project);

// The report log name of a project file: the file name's extension (its
// last '.' and what follows; a '.' in a folder name does not count) replaced
// by "_Log.txt", or "_Log.txt" appended when the file name has none. False
// when the project file name is empty or the name does not fit `size`.
bool MakeReportLogName(const char* projectFile, char* out, size_t size);

// printf-style append to the XML report; %s arguments are escaped.
void XmlPrintf(ProjectClass* project, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Writes text into `out` with '&', '<', '>', '"' and '\'' replaced by their
// XML entities, as UTF-8: bytes that are no UTF-8 sequence are read as
// Latin-1, and characters XML 1.0 forbids (control characters but TAB, LF
// and CR) become U+FFFD. `out` is always NUL-terminated and never overrun,
// and never ends in part of an entity or character. Returns the length the
// escaped text needs (without the NUL).
size_t EscapeXmlText(const char* text, char* out, size_t size);
