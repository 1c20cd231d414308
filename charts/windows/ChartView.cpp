/*
 * Shows a chart in a scrolling window and prints it page by page. The window owns both the request
 * and the chart drawn from it; every redraw, including a switch between scrolling and fitting,
 * goes through SetChartRequest. Its size must be set by CreateChartWindow first, or a default size
 * is used. Windows enter a shared list when constructed and leave it when destroyed, which lets
 * CloseChartWindows reach them before a project goes. Storing and printing work on copies of the
 * request, so the displayed chart keeps its settings.
 */
#include "charts/windows/ChartView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolBar>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "charts/windows/ChartStoreDialog.h"
#include "charts/model/WaitCursor.h"
#include "charts/windows/WidgetPlacement.h"
#include "foundation/UiHooks.h"
#include "foundation/WindowPlacement.h"
#include "platform/MessageBox.h"
#include "project/ProjectClass.h"

namespace
{
// CreateChartWindow restores and closeEvent saves under this one name; they must agree or the
// placement is lost.
const char* const PlacementValue = "ChartView";

// Every chart window alive, oldest first.
std::vector<CChartView*>& OpenChartViews()
{
  static std::vector<CChartView*> views;
  return views;
}

QRect WorkArea()
{
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
}
} // namespace

CChartView::CChartView(QWidget* owner) : QMainWindow(owner)
{
  // A closed window deletes itself, so it must be created with new, and callers must not use the
  // pointer after closing.
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowFlag(Qt::Window);
  setWindowTitle(QStringLiteral("KAVEX Tree View"));
  QToolBar* tools = addToolBar(QStringLiteral("Chart"));
  tools->addAction(QStringLiteral("Store"), this, [this]() { OnStoreChart(); })
      ->setToolTip(QStringLiteral("Write chart image to a disk file"));
  tools->addAction(QStringLiteral("Print"), this, [this]() { OnPrintChart(); })
      ->setToolTip(QStringLiteral("Print the chart"));
  tools->addSeparator();
  tools->addAction(QStringLiteral("Scroll"), this, [this]() { OnScrollLargeTrees(); })
      ->setToolTip(QStringLiteral("Use scrolling to view large trees"));
  tools->addAction(QStringLiteral("Fit"), this, [this]() { OnFitLargeTrees(); })
      ->setToolTip(QStringLiteral("Resize large trees to fit in display area"));
  Area = new QScrollArea(this);
  Area->setAlignment(Qt::AlignCenter);
  // A line of scrolling (arrow keys, scroll-bar arrows) is 10 pixels.
  Area->horizontalScrollBar()->setSingleStep(10);
  Area->verticalScrollBar()->setSingleStep(10);
  Area->setBackgroundRole(QPalette::Base);
  Picture = new QLabel(Area);
  // The scroll area does not resize the label, so each new picture or text must be followed by
  // adjustSize.
  Area->setWidget(Picture);
  setCentralWidget(Area);
  OpenChartViews().push_back(this);
}

CChartView::~CChartView()
{
  std::vector<CChartView*>& views = OpenChartViews();
  views.erase(std::remove(views.begin(), views.end(), this), views.end());
}

// Once the request is gone, the toolbar commands find nothing to work on, even if the window lives
// on until its deferred deletion.
void CChartView::DropChartAndClose()
{
  CurrentChart.reset();
  CurrentRequest.reset();
  Picture->setPixmap(QPixmap());
  close();
}

void CloseChartWindows(const ProjectClass* project)
{
  // Closing may delete a window later, never now: the list is copied so
  // that each window is reached once.
  std::vector<CChartView*> views = OpenChartViews();
  for (CChartView* view : views)
  {
    const ChartRequest* request = view->Request();
    // A window without a request, or whose request has no project, is closed whichever project is
    // given.
    if (!project || !request || !request->Project || request->Project == project)
      view->DropChartAndClose();
  }
}

void CChartView::CreateChartWindow(QWidget* owner, const char* title)
{
  // setParent hides the widget, so it comes before the geometry and show.
  if (owner)
    setParent(owner, Qt::Window);
  QRect area = WorkArea();
  // QRect's right and bottom are the last pixels inside, hence the 1: a 1280 pixel wide area from
  // 0 has right 1279 and edge 1280.
  PlacementRect work{area.left(), area.top(), area.right() + 1, area.bottom() + 1};
  WindowCreateParams params{area.left(), area.top(), area.width(), area.height(), false, false};
  RestoreWindowPlacement(PlacementValue, work, &params);
  setGeometry(params.x, params.y, params.cx, params.cy);
  if (title && title[0])
    setWindowTitle(QString::fromUtf8(title));
  // The chart area's size for every rendering is the one the window starts with.
  ensurePolished();
  // A window of 1000 by 700 gives a drawing area of 980 by 620. Later resizing does not change it.
  AreaWidth = std::max(1, params.cx - 20);
  AreaHeight = std::max(1, params.cy - 80);
  show();
}

// Takes ownership, so the request must come from new. Null redraws the one already held, which is
// how a changed project setting reaches the screen.
void CChartView::SetChartRequest(ChartRequest* request)
{
  if (request)
    CurrentRequest.reset(request);
  if (!CurrentRequest)
    return;
  CurrentRequest->Width = AreaWidth > 0 ? AreaWidth : 800;
  CurrentRequest->Height = AreaHeight > 0 ? AreaHeight : 600;
  CurrentChart.reset(new ChartClass());
  if (!CurrentChart->Draw(CurrentRequest.get()))
  {
    // The reason takes the picture's place; the failed chart and its request stay, so the commands
    // can still be tried.
    Picture->setPixmap(QPixmap());
    Picture->setText(QString::fromUtf8(CurrentChart->FailureText.c_str()));
    Picture->adjustSize();
    return;
  }
  Picture->setPixmap(QPixmap::fromImage(CurrentChart->Bitmap()));
  Picture->adjustSize();
  // A wide tree opens with its root in the middle of the window.
  int half = Area->viewport()->width() / 2;
  if (CurrentChart->RootPosition > half)
    Area->horizontalScrollBar()->setValue(CurrentChart->RootPosition - half);
}

void CChartView::SetFitTreeToWindow(bool fit)
{
  if (CurrentRequest && CurrentRequest->Project)
  {
    // The choice belongs to the project, not the window, so the document counts as modified.
    CurrentRequest->Project->FitTreeToWindow = fit ? 1 : 0;
    SetDocumentModified(true);
  }
  SetChartRequest(nullptr);
}

void CChartView::OnScrollLargeTrees() { SetFitTreeToWindow(false); }

void CChartView::OnFitLargeTrees() { SetFitTreeToWindow(true); }

void CChartView::OnStoreChart()
{
  if (!CurrentRequest)
    return;
  CChartStore2 dialog(*CurrentRequest, this);
  dialog.exec();
}

void CChartView::OnPrintChart()
{
  if (!CurrentRequest)
    return;
  QPrinter printer(QPrinter::HighResolution);
  printer.setCollateCopies(true);
  QPrintDialog dialog(&printer, this);
  dialog.setMinMax(1, 999);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  if (dialog.exec() != QDialog::Accepted)
    return;
  int first = 1, last = 999;
  if (printer.printRange() == QPrinter::PageRange)
  {
    first = printer.fromPage();
    last = printer.toPage();
  }
  // PrintChart repeats the pages itself. Left at 3, the printer's own count would turn 3 copies
  // into 9.
  int copies = std::max(1, printer.copyCount());
  printer.setCopyCount(1);
  const int printed = PrintChart(*CurrentRequest, &printer, copies, first, last);
  if (printed == PrintLayoutFailed)
    ShowMessageBox("Unable to layout the chart", "Print failure", MESSAGE_ICON_ERROR);
  else if (printed == PrintStartFailed)
    ShowMessageBox("Unable to start printing the chart", "Print failure", MESSAGE_ICON_ERROR);
}

void CChartView::closeEvent(QCloseEvent* event)
{
  SaveWidgetPlacement(PlacementValue, this);
  if (parentWidget())
    parentWidget()->activateWindow();
  QMainWindow::closeEvent(event);
}

int PrintChart(const ChartRequest& request, QPrinter* printer, int copies, int firstPage,
               int lastPage)
{
  WaitCursor wait;
  ChartRequest page(request);
  // The printable area in device pixels: 7.5 by 10 inches at 600 per inch is 4500 by 6000.
  QRect area = printer->pageLayout().paintRectPixels(printer->resolution());
  page.Width = area.width();
  page.Height = area.height();
  page.PixelsPerInch = printer->resolution();
  page.ColourImage = printer->colorMode() == QPrinter::Color;
  page.FontSize = 9;
  page.SeriesLineWidth = 5;
  snprintf(page.PrintOutput, sizeof page.PrintOutput, "%s",
           printer->outputFileName().toUtf8().constData());
  ChartClass chart;
  const int pages = chart.LayoutForPrint(&page);
  if (pages <= 0)
    return PrintLayoutFailed;
  // A range of 1 to 999 on a 3 page chart ends at 3. A range starting at 5 prints nothing, never
  // starts the printer and returns 0.
  lastPage = std::min(lastPage, pages);
  printer->setDocName(QStringLiteral("KAVEX"));
  // Copies printed to a file go into one document: a second document
  // would replace the first.
  const bool oneDocument = page.PrintOutput[0] != '\0';
  QPainter painter;
  int printed = 0;
  for (int copy = 0; copy < copies; copy++)
  {
    for (int p = firstPage; p <= lastPage; p++)
    {
      // The first page of a document starts the painter and later ones ask for a new page. Two
      // copies of 3 pages make two documents on a printer, but one of 6 pages in a file.
      const bool start = !painter.isActive();
      if (start ? !painter.begin(printer) : !printer->newPage())
      {
        // The painter is still active when newPage failed, but not when begin did.
        if (painter.isActive())
          painter.end();
        return PrintStartFailed;
      }
      if (!chart.DrawPage(&painter, &page, p))
      {
        painter.end();
        return PrintLayoutFailed;
      }
      // Counts pages over all copies, so 2 copies of 3 pages return 6.
      printed++;
    }
    if (!oneDocument && painter.isActive())
      painter.end();
  }
  if (painter.isActive())
    painter.end();
  return printed;
}
