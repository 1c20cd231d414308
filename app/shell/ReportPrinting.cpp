#include "app/shell/ReportPrinting.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QStringList>
#include <algorithm>

#include "app/shell/MainView.h"

// The report font on paper.
QFont PrintFont()
{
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
    for (int at = 0; at < line.size(); at += columns)
      lines.append(line.mid(at, columns));
  }
  return lines;
}
} // namespace

int PrintReportText(const QString& text, QPrinter* printer, const ReportPrintRange& range)
{
  if (!printer)
    return 0;
  printer->setDocName(QStringLiteral("KAVEX"));
  printer->setFullPage(false);
  printer->setCopyCount(1); // copies are printed here, one range after the other
  int dpiX = std::max(1, printer->logicalDpiX());
  int dpiY = std::max(1, printer->logicalDpiY());
  QRect printable = printer->pageLayout().paintRectPixels(printer->resolution());
  // The printable area in whole inches, less half an inch on every side.
  int widthInches = printable.width() / dpiX;
  int heightInches = printable.height() / dpiY;
  QRect area(dpiX / 2, dpiY / 2, std::max(1, widthInches * dpiX - dpiX),
             std::max(1, heightInches * dpiY - dpiY));

  QFont font = PrintFont();
  QFontMetrics metrics(font, printer);
  int lineHeight = std::max(1, metrics.lineSpacing());
  int columns = std::max(1, area.width() / std::max(1, metrics.horizontalAdvance(QLatin1Char('M'))));
  int linesPerPage = std::max(1, area.height() / lineHeight);
  QStringList lines = LayOutLines(text, columns);
  int total = lines.size();

  QPainter painter;
  int printed = 0;
  int copies = std::max(1, range.Copies);
  for (int copy = 0; copy < copies; copy++)
  {
    int next = 0;
    for (int page = 1; page <= range.LastPage; page++)
    {
      int end = std::min(total, next + linesPerPage);
      if (page >= range.FirstPage)
      {
        if (printed == 0)
        {
          if (!painter.begin(printer))
            return 0;
          painter.setFont(font);
        }
        else
          printer->newPage();
        for (int i = next; i < end; i++)
          painter.drawText(area.left(), area.top() + (i - next) * lineHeight + metrics.ascent(),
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

int PrintReportView(CMainView* view, QPrinter* printer, const ReportPrintRange& range)
{
  // The paper has its own font; the view on screen keeps the one it shows.
  return PrintReportText(view->GetText(), printer, range);
}

void PrintReportWithDialog(CMainView* view, QPrinter& printer, QWidget* parent)
{
  if (!view)
    return;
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
  range.Copies = std::max(1, printer.copyCount());
  PrintReportView(view, &printer, range);
}
