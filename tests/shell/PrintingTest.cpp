// Printing the report to PDF, read back with poppler's pdftotext and
// pdfinfo.
#include "ShellTestSupport.h"

#include <QMenu>
#include <QPrinter>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>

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

// The plain-text page printer no command offers: every page starts with
// "<title> -- Page <n>", the lines follow in order across the pages, and an
// empty text prints one page with its header. A file prints under its path;
// what is not a regular file prints nothing.
TEST(ReportPrinting, PlainTextPagesCarryTheirHeaders)
{
  EnsureShellApplication();
  if (!HavePoppler())
    GTEST_SKIP() << "poppler-utils is not installed";
  ShellFolder folder;
  auto printer = [](const std::string& path) {
    auto* p = new QPrinter(QPrinter::HighResolution);
    p->setOutputFormat(QPrinter::PdfFormat);
    p->setOutputFileName(QString::fromStdString(path));
    p->setPageSize(QPageSize(QPageSize::Letter));
    return std::unique_ptr<QPrinter>(p);
  };
  const std::string pdf = folder.Path("notes.pdf");
  int pages;
  {
    auto p = printer(pdf);
    pages = PrintTextPages(QStringLiteral("notes.txt"), NumberedReport(300), p.get());
  }
  ASSERT_GE(pages, 3); // 300 lines do not fit two pages
  EXPECT_EQ(PdfPages(pdf), pages);
  int nextLine = 1;
  for (int page = 1; page <= pages; page++)
  {
    std::string text = RunCommand("pdftotext -f " + std::to_string(page) + " -l " +
                                  std::to_string(page) + " '" + pdf + "' -");
    const std::string header = "notes.txt -- Page " + std::to_string(page);
    EXPECT_EQ(text.compare(0, header.size(), header), 0) << text.substr(0, 80);
    // The page's first line is the one after the last of the page before.
    char line[64];
    snprintf(line, sizeof(line), "Report line %04d", nextLine);
    EXPECT_NE(text.find(line), std::string::npos) << "page " << page;
    while (nextLine <= 300)
    {
      snprintf(line, sizeof(line), "Report line %04d", nextLine);
      if (text.find(line) == std::string::npos)
        break;
      nextLine++;
    }
  }
  EXPECT_EQ(nextLine, 301);

  const std::string empty = folder.Path("empty.pdf");
  {
    auto p = printer(empty);
    EXPECT_EQ(PrintTextPages(QStringLiteral("empty"), QString(), p.get()), 1);
  }
  EXPECT_EQ(RunCommand("pdftotext '" + empty + "' -").compare(0, 15, "empty -- Page 1"), 0);

  const std::string file = folder.Path("lines.txt");
  WriteFileText(file, "first line\r\nsecond line\r\n");
  const std::string filePdf = folder.Path("file.pdf");
  {
    auto p = printer(filePdf);
    EXPECT_EQ(PrintTextFile(file.c_str(), p.get()), 1);
  }
  std::string fileText = RunCommand("pdftotext '" + filePdf + "' -");
  EXPECT_EQ(fileText.compare(0, file.size() + 10, file + " -- Page 1"), 0) << fileText;
  EXPECT_NE(fileText.find("second line"), std::string::npos);
  auto p = printer(folder.Path("folder.pdf"));
  EXPECT_EQ(PrintTextFile(folder.Root.c_str(), p.get()), 0);
  // A FIFO with no writer is refused, not waited on.
  const std::string pipe = folder.Path("pipe.txt");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(PrintTextFile(pipe.c_str(), p.get()), 0);
}
