// Printing the report to PDF, read back with poppler's pdftotext and
// pdfinfo.
#include "ShellTestSupport.h"

#include <QMenu>
#include <QPrinter>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/shell/MainView.h"
#include "app/shell/ReportPrinting.h"

namespace
{
// Prints text to a PDF file; returns the pages the printer reported.
int PrintToPdf(const QString& text, const std::string& path, const ReportPrintRange& range)
{
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(path));
  printer.setPageSize(QPageSize(QPageSize::Letter));
  return PrintReportText(text, &printer, range);
}

// A report of numbered lines.
QString NumberedReport(int lines)
{
  QString text;
  for (int i = 1; i <= lines; i++)
    text += QStringLiteral("Report line %1 of the analysis\n").arg(i, 4, 10, QLatin1Char('0'));
  return text;
}
} // namespace

TEST(ReportPrinting, PdfHoldsTheLinesInOrder)
{
  EnsureShellApplication();
  if (!HavePoppler())
    GTEST_SKIP() << "poppler-utils is not installed";
  ShellFolder folder;
  std::string pdf = folder.Path("report.pdf");
  QString text = NumberedReport(150);
  int pages = PrintToPdf(text, pdf, ReportPrintRange());
  ASSERT_GT(pages, 1);
  EXPECT_EQ(PdfPages(pdf), pages);
  std::string extracted = RunCommand("pdftotext -layout '" + pdf + "' -");
  size_t at = 0;
  for (int i = 1; i <= 150; i++)
  {
    char line[64];
    snprintf(line, sizeof(line), "Report line %04d of the analysis", i);
    size_t found = extracted.find(line, at);
    ASSERT_NE(found, std::string::npos) << line;
    at = found;
  }
}

TEST(ReportPrinting, RangesCopiesAndEmptyReports)
{
  EnsureShellApplication();
  if (!HavePoppler())
    GTEST_SKIP() << "poppler-utils is not installed";
  ShellFolder folder;
  QString longReport = NumberedReport(800);
  int all = PrintToPdf(longReport, folder.Path("all.pdf"), ReportPrintRange());
  ASSERT_GE(all, 5);

  struct Case
  {
    const char* name;
    QString text;
    ReportPrintRange range;
    int pages;
    const char* firstLine; // the first line printed, when any
  } cases[] = {
      {"pages 3 to 4", longReport, {3, 4, 1}, 2, nullptr},
      {"two copies", longReport, {1, 99999, 2}, 2 * all, "Report line 0001"},
      {"empty report", QString(), {1, 99999, 1}, 1, nullptr},
      {"one short page", QStringLiteral("only line\n"), {1, 99999, 1}, 1, "only line"},
  };
  for (const Case& c : cases)
  {
    std::string pdf = folder.Path(std::string(c.name) + ".pdf");
    EXPECT_EQ(PrintToPdf(c.text, pdf, c.range), c.pages) << c.name;
    EXPECT_EQ(PdfPages(pdf), c.pages) << c.name;
    if (c.firstLine)
    {
      EXPECT_NE(RunCommand("pdftotext '" + pdf + "' -").find(c.firstLine), std::string::npos)
          << c.name;
    }
  }

  // Pages 3 and 4 start where page 3 of the whole report starts.
  std::string whole = RunCommand("pdftotext -f 3 -l 3 '" + folder.Path("all.pdf") + "' -");
  std::string part = RunCommand("pdftotext -f 1 -l 1 '" + folder.Path("pages 3 to 4.pdf") + "' -");
  EXPECT_EQ(part, whole);
  EXPECT_NE(part.find("Report line"), std::string::npos);
}

// The view keeps its screen font when the report is printed in the
// smaller print font; its popup menu offers copying and selecting only.
TEST(ReportPrinting, ViewKeepsItsScreenFontAndOffersCopyAndSelectAll)
{
  EnsureShellApplication();
  ShellFolder folder;
  CMainView view;
  view.AppendText("first line\r\nsecond line\r\n");
  QFont screenFont = view.font();
  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(folder.Path("view.pdf")));
  EXPECT_EQ(PrintReportView(&view, &printer, ReportPrintRange()), 1);
  EXPECT_NE(PrintFont(), screenFont);
  EXPECT_EQ(view.font(), screenFont);
  view.ResetFormat();
  EXPECT_EQ(view.font(), screenFont);

  QMenu* menu = view.PopupMenu();
  ASSERT_EQ(menu, view.PopupMenu()); // made once
  QStringList items;
  for (QAction* action : menu->actions())
    items << (action->isSeparator() ? QStringLiteral("-") : action->text());
  EXPECT_EQ(items, (QStringList{QStringLiteral("&Copy"), QStringLiteral("-"),
                                QStringLiteral("Select &All")}));
  menu->actions().last()->trigger();
  EXPECT_EQ(view.textCursor().selectedText().size(), view.GetText().size());
  view.ResetFormat();
}
