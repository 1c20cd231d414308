/*
 * Carries one chart request from its scales to a finished bitmap and passes that bitmap to the
 * file writers. Draw clears the records of the last chart, takes size and scales from the request
 * and picks the renderer by code. PrepareChartBitmap supplies the image and its painter; Draw
 * deletes the painter at the end and the image stays for the StoreAs methods. These read the
 * resolution through the kept request pointer, so the request must still exist when they are
 * called.
 */
#include "charts/model/ChartClass.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "charts/model/ChartImageFiles.h"
#include "project/ProjectClass.h"

// The class declares CurrentFont and the scales before PlatformFont, so they are already
// initialised here; that order must be kept.
ChartClass::ChartClass()
    : PlatformFont(MakePlatformFont(CurrentFont.Face.c_str(), CurrentFont.Size, false, false))
{
}

ChartClass::~ChartClass() { delete Painter; }

int ChartClass::Scaled(double length) const
{
  // At scale 1.5 a length of 5 gives 7.5 and becomes 8, while -5 becomes -7.
  return static_cast<int>(std::floor(length * Scale + 0.5));
}

void ChartClass::SetScalesFromRequest(ProjectClass* project)
{
  // 96 pixels per inch and font size 10 count as 1.0, so 144 pixels per inch give 1.5.
  Scale = Request ? Request->PixelsPerInch / 96.0 : 1.0;
  FontScale = Request ? Request->FontSize / 10.0 : 1.0;
  // Three lines of the page font at the foot, three of the title font at
  // the head when there is a title to print.
  const int pageFontSize = 15, titleFontSize = 30;
  BottomMargin = 3 * pageFontSize;
  TopMargin = project && project->ProjectTitle[0] ? 3 * titleFontSize : BottomMargin;
}

bool ChartClass::PrepareChartBitmap(int mode)
{
  // The painter goes first because it must not outlive the image it paints on.
  delete Painter;
  Painter = nullptr;
  Chart = QImage();
  if (ChartWidth > 0 && ChartHeight > 0)
    Chart = QImage(ChartWidth, ChartHeight, QImage::Format_RGB32);
  if (Chart.isNull())
  {
    // The step stays a hundredth of the starting scale, such as 0.015 from 1.5. A width or height
    // of 0 never yields a trial image, so the loop runs out and the failure text is set.
    const double step = Scale / 100;
    while (Scale > 0.05)
    {
      Scale -= step;
      QImage trial(static_cast<int>(ChartWidth * Scale), static_cast<int>(ChartHeight * Scale),
                   QImage::Format_RGB32);
      if (!trial.isNull())
        return false; // the caller lays out again at the lowered scale
    }
    FailureText = "Unable to create chart";
    return false;
  }
  Chart.fill(Qt::white);
  Painter = new QPainter(&Chart);
  Painter->setRenderHint(QPainter::Antialiasing, true);
  Painter->setRenderHint(QPainter::TextAntialiasing, true);
  // The new painter has its own pen and brush, which the next selections must record as the
  // originals.
  PenReplaced = BrushReplaced = false;
  SetCoordinateMapping(Painter, mode);
  return true;
}

bool ChartClass::Draw(ChartRequest* request)
{
  FailureText.clear();
  DrawnTexts.clear();
  SeriesPoints.clear();
  ReferenceLines.clear();
  Bars.clear();
  LabelBoxes.clear();
  LabelLeaders.clear();
  TableTexts.clear();
  XAxisTitle.clear();
  YAxisTitle.clear();
  Title.clear();
  LegendCorner.clear();
  // A null request has emptied the records by now, but the previous bitmap and request remain.
  if (!request)
    return false;
  Request = request;
  ChartWidth = request->Width;
  ChartHeight = request->Height;
  SetScalesFromRequest(request->Project);
  Colour = request->ColourImage;
  bool drawn = false;
  switch (request->Code)
  {
  case TreeDiagram: drawn = DrawTreeDiagram(request); break;
  case LiftGain: drawn = DrawLiftGainChart(request); break;
  case ModelSize: drawn = DrawModelSizeChart(request); break;
  case Roc:
  case Threshold:
  case Balance: drawn = DrawThresholdChart(request); break;
  case VariableImportance: drawn = DrawImportanceChart(request); break;
  case FocusImpurity:
  case FocusLoss: drawn = DrawFocusChart(request); break;
  case Calibration: drawn = DrawCalibrationChart(request); break;
  case SensitivitySpecificity:
  case PredictiveValues:
  case TprFpr:
  case TnrFnr:
  case TprTnr: drawn = DrawRateChart(request); break;
  case ActualVsPredicted: drawn = DrawActualVsPredicted(request); break;
  case TimeSeriesValues: drawn = DrawTimeSeriesValues(request); break;
  case TimeSeriesErrors: drawn = DrawTimeSeriesErrors(request); break;
  case TimeSeriesTrend: drawn = DrawTimeSeriesTrend(request); break;
  case TransformedTimeSeries: drawn = DrawTransformedTimeSeries(request); break;
  case DataPlot: drawn = DrawDataPlot(request); break;
  default:
    // A code outside this range also returns false, but leaves FailureText empty.
    if (request->Code >= TreeDiagram && request->Code <= TprTnr)
      FailureText = "This chart is not available in this version.";
    break;
  }
  if (Painter)
  {
    Painter->end();
    delete Painter;
    Painter = nullptr;
  }
  return drawn;
}

int ChartClass::StoreAsBmp(const char* fileName) const
{
  return SaveBitmapAsBmp(Chart, fileName, Chart.width(), Chart.height(),
                         Request ? Request->PixelsPerInch : 96);
}

int ChartClass::StoreAsPng(const char* fileName) const
{
  return SaveBitmapAsPng(Chart, fileName, Chart.width(), Chart.height(),
                         Request ? Request->PixelsPerInch : 96);
}

int ChartClass::StoreAsJpeg(const char* fileName) const
{
  return SaveBitmapAsJpeg(Chart, fileName, Chart.width(), Chart.height(),
                          Request ? Request->PixelsPerInch : 96);
}
