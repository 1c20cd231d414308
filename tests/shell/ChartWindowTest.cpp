// The tree diagram from the main frame: its window, the fit and scroll
// buttons, storing the chart as a file and printing it to PDF.
#include "ShellTestSupport.h"

#include <QLineEdit>
#include <QPageSize>
#include <QPrinter>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>

#include "app/shell/MainFrame.h"
#include "charts/windows/ChartStoreDialog.h"
#include "charts/windows/ChartView.h"
#include "project/ProjectClass.h"

namespace
{
// Pages of a PDF file: its page objects ("/Type /Page", not "/Pages").
int CountPdfPages(const std::string& pdf)
{
  int pages = 0;
  for (size_t at = pdf.find("/Type /Page"); at != std::string::npos;
       at = pdf.find("/Type /Page", at + 1))
    if (pdf.compare(at, 12, "/Type /Pages") != 0)
      pages++;
  return pages;
}
} // namespace

TEST_F(ShellTest, TreeDiagramWindowFitsStoresAndPrints)
{
  ShellFolder folder;
  std::string project = MakeIrisProject(folder);
  ASSERT_TRUE(Frame->OpenDocumentFile(QString::fromStdString(project)));
  // No tree yet: the command does nothing.
  Frame->OnViewTree();
  EXPECT_TRUE(Frame->LastChartView.isNull());

  Frame->OnRunAnalysis();
  ASSERT_NE(CurrentProject->SingleTree, nullptr);
  Frame->OnViewTree();
  ASSERT_FALSE(Frame->LastChartView.isNull());
  CChartView* view = Frame->LastChartView;
  EXPECT_EQ(view->windowTitle().toStdString(), "KAVEX - Generated Decision Tree");
  ASSERT_NE(view->Chart(), nullptr);
  EXPECT_FALSE(view->Chart()->Bitmap().isNull());
  const int fullWidth = view->Chart()->ChartWidth;

  // Fitting shrinks the tree into the chart area and marks the project.
  view->OnFitLargeTrees();
  EXPECT_EQ(CurrentProject->FitTreeToWindow, 1);
  EXPECT_LE(view->Chart()->ChartWidth, view->Request()->Width);
  EXPECT_LE(view->Chart()->ChartWidth, fullWidth);
  view->OnScrollLargeTrees();
  EXPECT_EQ(CurrentProject->FitTreeToWindow, 0);
  EXPECT_EQ(view->Chart()->ChartWidth, fullWidth);

  // Storing: the type buttons change the file name's extension only.
  CChartStore2 store(*view->Request(), view);
  store.FileName->setText(QString::fromStdString(folder.Path("my.charts/tree")));
  store.Png->click();
  EXPECT_EQ(store.FileName->text().toStdString(), folder.Path("my.charts/tree.png"));
  store.FileName->setText(QString::fromStdString(folder.Path("tree.jpg")));
  store.Png->click();
  EXPECT_EQ(store.FileName->text().toStdString(), folder.Path("tree.png"));
  store.PixelsPerInch->setText(QStringLiteral("0"));
  EXPECT_FALSE(store.OnStoreFile());
  store.PixelsPerInch->setText(QStringLiteral("120"));
  ClearMessages();
  EXPECT_TRUE(store.OnStoreFile());
  EXPECT_EQ(CountMessages("Chart successfully stored"), 1);
  EXPECT_EQ(ReadFileText(folder.Path("tree.png")).compare(1, 3, "PNG"), 0);

  // Printing to PDF: the tree's pages; a range prints only its pages, cut
  // to the page count; copies to one file go into one document.
  auto printToPdf = [&](const char* name, int copies, int first, int last) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setPageSize(QPageSize(QPageSize::A6));
    printer.setResolution(300);
    printer.setOutputFileName(QString::fromStdString(folder.Path(name)));
    return PrintChart(*view->Request(), &printer, copies, first, last);
  };
  const int pages = printToPdf("tree.pdf", 1, 1, 999);
  ASSERT_GE(pages, 3);
  EXPECT_EQ(ReadFileText(folder.Path("tree.pdf")).compare(0, 4, "%PDF"), 0);
  EXPECT_EQ(CountPdfPages(ReadFileText(folder.Path("tree.pdf"))), pages);
  EXPECT_EQ(printToPdf("range.pdf", 1, 2, 3), 2);
  EXPECT_EQ(CountPdfPages(ReadFileText(folder.Path("range.pdf"))), 2);
  EXPECT_EQ(printToPdf("tail.pdf", 1, pages - 1, pages + 5), 2);
  EXPECT_EQ(printToPdf("copies.pdf", 3, 2, 3), 6);
  EXPECT_EQ(CountPdfPages(ReadFileText(folder.Path("copies.pdf"))), 6);
  view->close();

  // The result charts open from the frame too.
  Frame->OnChartImportance();
  ASSERT_FALSE(Frame->LastChartView.isNull());
  EXPECT_EQ(Frame->LastChartView->windowTitle().toStdString(), "Relative importance of variables");
  EXPECT_FALSE(Frame->LastChartView->Chart()->Bars.empty());
  Frame->LastChartView->close();
}
