/*
 * Prints monospaced text on a QPrinter, either the report view with a page range and copies or a
 * text file with a header on its pages. Both ways measure the page first, cut the text into lines
 * of that width and then draw page by page. The printing functions return the number of pages
 * printed, with 0 for a failure or nothing to print. The dialog function collects the user's range
 * and copies and passes them to the report path.
 */
#include "app/shell/ReportPrinting.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QStringList>
#include <algorithm>
#include <cstdio>

#include "app/shell/MainView.h"
#include "foundation/FileFunctions.h"

// The report font on paper.
QFont PrintFont()
{
  // The column count comes from the width of one "M", so the lines fit only with a fixed-pitch
  // font; the style hint asks for one if this family is absent.
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setStyleHint(QFont::Monospace);
  font.setPointSize(8);
  return font;
}

namespace
{
// The text cut into printed lines: each line of the report, long lines
// broken after `columns` characters.
QStringList LayOutLines(const QString& text, int columns)
{
  QStringList lines;
  if (text.isEmpty())
    return lines;
  const QStringList source = text.split(QLatin1Char('\n'));
  // Splitting "a\nb\n" gives three parts, the last one empty, so the count drops to 2. Blank lines
  // within the text are kept.
  int count = source.size();
  // A final line end starts no further line.
  if (text.endsWith(QLatin1Char('\n')))
    count--;
  for (int i = 0; i < count; i++)
  {
    const QString& line = source[i];
    if (line.size() <= columns)
    {
      lines.append(line);
      continue;
    }
    // With 80 columns a line of 200 characters becomes pieces of 80, 80 and 40. The step must be
    // positive for the loop to end, which MeasurePages ensures by returning at least 1 column.
    for (int at = 0; at < line.size(); at += columns)
      lines.append(line.mid(at, columns));
  }
  return lines;
}
} // namespace

namespace
{
// Where the lines of a page go: half-inch margins inside the printable
// area in whole inches, and the lines that fit.
struct PageGeometry
{
  QRect Area;
  int LineHeight;
  int Ascent;
  int Columns;
  int LinesPerPage;
};

PageGeometry MeasurePages(QPrinter* printer, const QFont& font)
{
  printer->setDocName(QStringLiteral("KAVEX"));
  // Without full-page mode the painter's origin is the corner of the printable area, so Area below
  // is relative to that corner and not to the paper's edge.
  printer->setFullPage(false);
  printer->setCopyCount(1); // copies are printed here, one range after the other
  int dpiX = std::max(1, printer->logicalDpiX());
  int dpiY = std::max(1, printer->logicalDpiY());
  QRect printable = printer->pageLayout().paintRectPixels(printer->resolution());
  // Integer division drops the part of an inch left over. At 600 dpi, 4900 x 6700 printable pixels
  // count as 8 x 11 inches, and taking off the margins leaves an area of 4200 x 6000 pixels
  // starting at (300, 300).
  int widthInches = printable.width() / dpiX;
  int heightInches = printable.height() / dpiY;
  PageGeometry page;
  page.Area = QRect(dpiX / 2, dpiY / 2, std::max(1, widthInches * dpiX - dpiX),
                    std::max(1, heightInches * dpiY - dpiY));
  // The metrics are taken for the printer, not the screen, so they are in the same pixels as Area.
  QFontMetrics metrics(font, printer);
  page.LineHeight = std::max(1, metrics.lineSpacing());
  page.Ascent = metrics.ascent();
  page.Columns =
      std::max(1, page.Area.width() / std::max(1, metrics.horizontalAdvance(QLatin1Char('M'))));
  // At least one line per page keeps the paging loops advancing even on a tiny area.
  page.LinesPerPage = std::max(1, page.Area.height() / page.LineHeight);
  return page;
}
} // namespace

int PrintReportText(const QString& text, QPrinter* printer, const ReportPrintRange& range)
{
  if (!printer)
    return 0;
  QFont font = PrintFont();
  const PageGeometry geometry = MeasurePages(printer, font);
  const QRect& area = geometry.Area;
  const int lineHeight = geometry.LineHeight;
  const int linesPerPage = geometry.LinesPerPage;
  QStringList lines = LayOutLines(text, geometry.Columns);
  int total = lines.size();

  QPainter painter;
  int printed = 0;
  int copies = std::max(1, range.Copies);
  for (int copy = 0; copy < copies; copy++)
  {
    // Each copy walks the text again from its first line. Pages before FirstPage are counted but
    // not drawn, so pages 2 to 3 of a five-page report in two copies return 4.
    int next = 0;
    for (int page = 1; page <= range.LastPage; page++)
    {
      int end = std::min(total, next + linesPerPage);
      if (page >= range.FirstPage)
      {
        // The painter starts at the first page really printed, so a range beyond the end of the
        // text starts no print job and returns 0. Later pages, including the first of a further
        // copy, need newPage() instead.
        if (printed == 0)
        {
          if (!painter.begin(printer))
            return 0;
          painter.setFont(font);
        }
        else
          printer->newPage();
        // drawText takes the baseline, hence the added ascent; without it the first line would
        // rise above the area.
        for (int i = next; i < end; i++)
          painter.drawText(area.left(), area.top() + (i - next) * lineHeight + geometry.Ascent,
                           lines[i]);
        printed++;
      }
      next = end;
      if (next >= total)
        break;
    }
  }
  if (painter.isActive())
    painter.end();
  return printed;
}

int PrintTextPages(const QString& title, const QString& text, QPrinter* printer)
{
  if (!printer)
    return 0;
  QFont font = PrintFont();
  const PageGeometry geometry = MeasurePages(printer, font);
  // The header line and a blank line head every page.
  const int bodyLines = std::max(1, geometry.LinesPerPage - 2);
  const QStringList lines = LayOutLines(text, geometry.Columns);
  const QByteArray titleText = title.toUtf8();
  QPainter painter;
  if (!painter.begin(printer))
    return 0;
  painter.setFont(font);
  int page = 0;
  int next = 0;
  // The test comes last so that an empty text still gives one page with its header. With 60 lines
  // per page the body has 58, so a text of 59 lines takes two pages.
  do
  {
    if (page > 0)
      printer->newPage();
    page++;
    char header[400];
    snprintf(header, sizeof header, "%s -- Page %d", titleText.constData(), page);
    const int top = geometry.Area.top() + geometry.Ascent;
    painter.drawText(geometry.Area.left(), top, QString::fromUtf8(header));
    const int end = std::min(static_cast<int>(lines.size()), next + bodyLines);
    // The offset of 2 skips the header and the blank line below it.
    for (int i = next; i < end; i++)
      painter.drawText(geometry.Area.left(), top + (i - next + 2) * geometry.LineHeight, lines[i]);
    next = end;
  } while (next < lines.size());
  painter.end();
  return page;
}

int PrintTextFile(const char* path, QPrinter* printer)
{
  // Only a regular file of a bounded size is read, opened without waiting
  // (a FIFO put in its place is refused, not waited on).
  long long size = 0;
  FILE* file = path ? OpenRegularFile(path, "rb", &size) : nullptr;
  if (!file)
    return 0;
  QByteArray bytes;
  if (size <= MaxPrintedFileBytes)
  {
    bytes.resize(static_cast<qsizetype>(size));
    const size_t read = fread(bytes.data(), 1, static_cast<size_t>(size), file);
    // Cuts the buffer to what was really read, in case the file yielded fewer bytes than its
    // reported size.
    bytes.resize(static_cast<qsizetype>(read));
  }
  // A file over the limit is left unread and refused here, after which it is closed like any
  // other.
  const bool good = size <= MaxPrintedFileBytes && !ferror(file);
  fclose(file);
  if (!good)
    return 0;
  QString text = QString::fromUtf8(bytes);
  text.remove(QLatin1Char('\r'));
  return PrintTextPages(QString::fromUtf8(path), text, printer);
}

int PrintReportView(CMainView* view, QPrinter* printer, const ReportPrintRange& range)
{
  // The paper has its own font; the view on screen keeps the one it shows.
  return PrintReportText(view->GetText(), printer, range);
}

void PrintReportWithDialog(CMainView* view, QPrinter& printer, QWidget* parent)
{
  if (!view)
    return;
  // The printer belongs to the caller and may carry settings from an earlier job, so range and
  // copies are reset before the dialog shows them.
  printer.setCollateCopies(true);
  printer.setPrintRange(QPrinter::AllPages);
  printer.setCopyCount(1);
  QPrintDialog dialog(&printer, parent);
  dialog.setMinMax(1, 999);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
  if (dialog.exec() != QDialog::Accepted)
    return;
  ReportPrintRange range;
  if (printer.printRange() == QPrinter::PageRange)
  {
    range.FirstPage = printer.fromPage();
    range.LastPage = printer.toPage();
  }
  // The copy count has to be read before printing, because MeasurePages sets the printer's own
  // count back to 1 and the copies are then made by the page loop.
  range.Copies = std::max(1, printer.copyCount());
  PrintReportView(view, &printer, range);
}
