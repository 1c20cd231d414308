// Printing the report: monospaced lines on pages with half-inch margins
// inside the printable area. Pages before the chosen range are laid out
// but not printed; each copy prints the whole range before the next copy
// starts. Printing to a PDF file works without a display.
#pragma once

#include <QFont>
#include <QString>

class CMainView;
class QPrinter;
class QWidget;

struct ReportPrintRange
{
  int FirstPage = 1;     // first page printed
  int LastPage = 99999;  // last page printed
  int Copies = 1;        // copies of the range, at least 1
};

// The report font on paper.
QFont PrintFont();

// Prints text on printer; returns the number of pages printed (0 when the
// printer could not be started).
int PrintReportText(const QString& text, QPrinter* printer, const ReportPrintRange& range);

// Prints text with the header "<title> -- Page <n>" and a blank line at
// the top of every page; an empty text prints one page with its header.
// Returns the pages printed (0 when the printer could not be started). No
// command offers it.
int PrintTextPages(const QString& title, const QString& text, QPrinter* printer);
// The largest file PrintTextFile reads.
const long long MaxPrintedFileBytes = 64LL * 1024 * 1024;
// Prints a text file with PrintTextPages, its path as the title; 0 when it
// is not a regular file of at most MaxPrintedFileBytes or cannot be read.
int PrintTextFile(const char* path, QPrinter* printer);

// Prints the view's text; the view keeps its own font on screen.
int PrintReportView(CMainView* view, QPrinter* printer, const ReportPrintRange& range);

// The Print command: the print dialog for printer (pages 1 to 999
// offered, one copy), then the view's text.
void PrintReportWithDialog(CMainView* view, QPrinter& printer, QWidget* parent);
