// A chart window: the chart's bitmap in a scrolling area under a toolbar
// that stores the chart as an image file, prints it, and switches the tree
// diagram between scrolling and fitting into the window.
#pragma once

#include <QMainWindow>
#include <memory>

#include "charts/model/ChartClass.h"

class QLabel;
class QScrollArea;

class CChartView : public QMainWindow
{
public:
  explicit CChartView(QWidget* owner = nullptr);
  ~CChartView() override;

  // Shows the window with its saved placement (90% of the work area,
  // centred, the first time) and the title.
  void CreateChartWindow(QWidget* owner, const char* title);
  // Takes the request (null: keeps the present one), draws it at the size
  // of the chart area and shows it. The tree diagram opens scrolled so that
  // its root is in the middle.
  void SetChartRequest(ChartRequest* request);

  // The toolbar's commands.
  void OnStoreChart();
  void OnPrintChart();
  void OnScrollLargeTrees();
  void OnFitLargeTrees();

  // Lets go of the chart and its project and closes the window: the
  // project or its models are about to go.
  void DropChartAndClose();

  ChartClass* Chart() const { return CurrentChart.get(); }
  ChartRequest* Request() const { return CurrentRequest.get(); }
  QScrollArea* ChartArea() const { return Area; }

protected:
  void closeEvent(QCloseEvent* event) override;

private:
  void SetFitTreeToWindow(bool fit);

  QScrollArea* Area;
  QLabel* Picture;
  std::unique_ptr<ChartClass> CurrentChart;
  std::unique_ptr<ChartRequest> CurrentRequest;
  int AreaWidth = 0;  // the chart area's size, fixed when the window is made
  int AreaHeight = 0;
};

// Closes every chart window drawing the project (every one when the
// project is null) before what they draw is freed; a closed window has
// neither chart nor request, so its buttons do nothing until it is gone.
void CloseChartWindows(const ProjectClass* project);

// Draws the request on a printer page by page: the chart drawn for the
// page's size and resolution (font size 9, series pens 5). Returns the
// number of pages printed (0 when the page range starts past the last
// page), PrintLayoutFailed when the chart cannot be laid out or drawn, and
// PrintStartFailed when the printer or its output file cannot be started.
enum
{
  PrintLayoutFailed = -1,
  PrintStartFailed = -2
};
int PrintChart(const ChartRequest& request, class QPrinter* printer, int copies, int firstPage,
               int lastPage);
