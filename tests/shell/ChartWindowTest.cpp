// The tree diagram from the main frame: its window, the fit and scroll
// buttons, storing the chart as a file and printing it to PDF.
#include "ShellTestSupport.h"

#include <QLineEdit>
#include <QPageSize>
#include <QPrinter>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <filesystem>

#include "app/shell/MainFrame.h"
#include "charts/windows/ChartStoreDialog.h"
#include "charts/windows/ChartView.h"
#include "project/ProjectClass.h"

TEST_F(ShellTest, TreeDiagramWindowFitsStoresAndPrints)
{
  ShellFolder folder;
  std::string project = MakeIrisProject(folder);
  ASSERT_TRUE(Frame->OpenDocumentFile(QString::fromStdString(project)));
  // No tree yet: the command does nothing, and storing a chart without
  // data writes no file and says what is missing.
  Frame->OnViewTree();
  EXPECT_TRUE(Frame->LastChartView.isNull());
  {
    ChartRequest empty;
    empty.Code = ModelSize;
    empty.Project = CurrentProject;
    empty.Width = 600;
    CChartStore2 store(empty, nullptr);
    store.FileName->setText(QString::fromStdString(folder.Path("empty.png")));
    ClearMessages();
    EXPECT_FALSE(store.OnStoreFile());
    ASSERT_EQ(CountMessages("Chart creation failure"), 1);
    EXPECT_EQ(Messages().back().Text,
              "Unable to create chart\n\nThe model-size table of this project is empty.");
    EXPECT_FALSE(std::filesystem::exists(folder.Path("empty.png")));
  }

  Frame->OnRunAnalysis();
  ASSERT_NE(CurrentProject->SingleTree, nullptr);
  Frame->OnViewTree();
  ASSERT_FALSE(Frame->LastChartView.isNull());
  CChartView* view = Frame->LastChartView;
  EXPECT_EQ(view->windowTitle().toStdString(), "KAVEX - Generated Decision Tree");
  ASSERT_NE(view->Chart(), nullptr);
  EXPECT_FALSE(view->Chart()->Bitmap().isNull());
  const int fullWidth = view->Chart()->ChartWidth;
  // A line of scrolling is 10 pixels and stops at the end of the range.
  for (QScrollBar* bar : {view->ChartArea()->horizontalScrollBar(), view->ChartArea()->verticalScrollBar()})
  {
    EXPECT_EQ(bar->singleStep(), 10);
    const int before = bar->value();
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(bar->value(), std::min(before + 10, bar->maximum()));
    bar->setValue(bar->maximum());
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(bar->value(), bar->maximum());
  }

  // The scroll range holds the whole drawing: at the start of the range
  // the drawing's left edge is in view, at the end its right edge.
  QWidget* picture = view->ChartArea()->widget();
  QScrollBar* across = view->ChartArea()->horizontalScrollBar();
  EXPECT_GE(picture->width(), fullWidth);
  across->setValue(across->minimum());
  EXPECT_GE(picture->x(), 0);
  across->setValue(across->maximum());
  EXPECT_LE(picture->x() + picture->width(), view->ChartArea()->viewport()->width());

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
  EXPECT_EQ(printToPdf("range.pdf", 1, 2, 3), 2);
  EXPECT_EQ(printToPdf("tail.pdf", 1, pages - 1, pages + 5), 2);
  EXPECT_EQ(printToPdf("copies.pdf", 3, 2, 3), 6);
  // The files' page counts as pdfinfo reads them.
  if (HavePoppler())
  {
    EXPECT_EQ(PdfPages(folder.Path("tree.pdf")), pages);
    EXPECT_EQ(PdfPages(folder.Path("range.pdf")), 2);
    EXPECT_EQ(PdfPages(folder.Path("copies.pdf")), 6);
  }
  // A range past the last page prints nothing and is no failure; an output
  // file that cannot be made is one.
  EXPECT_EQ(printToPdf("past.pdf", 1, pages + 1, pages + 3), 0);
  EXPECT_EQ(printToPdf("no such folder/tree.pdf", 1, 1, 999), PrintStartFailed);
  view->close();

  // The result charts open from the frame too.
  Frame->OnChartImportance();
  ASSERT_FALSE(Frame->LastChartView.isNull());
  EXPECT_EQ(Frame->LastChartView->windowTitle().toStdString(), "Relative importance of variables");
  EXPECT_FALSE(Frame->LastChartView->Chart()->Bars.empty());
  Frame->LastChartView->close();
}
