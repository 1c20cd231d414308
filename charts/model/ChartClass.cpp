#include "charts/model/ChartClass.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "charts/model/ChartImageFiles.h"
#include "project/ProjectClass.h"

ChartClass::ChartClass() = default;

ChartClass::~ChartClass() { delete Painter; }

int ChartClass::Scaled(double length) const
{
  return static_cast<int>(std::floor(length * Scale + 0.5));
}

void ChartClass::SetScalesFromRequest(ProjectClass* project)
{
  Scale = Request ? Request->PixelsPerInch / 96.0 : 1.0;
  FontScale = Request ? Request->FontSize / 10.0 : 1.0;
  // Three lines of the page font at the foot, three of the title font at
  // the head when there is a title to print.
  const int pageFontSize = 15, titleFontSize = 30;
  BottomMargin = 3 * pageFontSize;
  TopMargin = project && project->ProjectTitle[0] ? 3 * titleFontSize : BottomMargin;
}

bool ChartClass::PrepareChartBitmap()
{
  delete Painter;
  Painter = nullptr;
  Chart = QImage();
  if (ChartWidth > 0 && ChartHeight > 0)
    Chart = QImage(ChartWidth, ChartHeight, QImage::Format_RGB32);
  if (Chart.isNull())
  {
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

QFont ChartClass::NodeFont() const
{
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(std::max(1, static_cast<int>(std::floor(14 * Scale * FontScale + 0.5))));
  return font;
}

namespace
{
// The lines of a chart text: it breaks at line feeds and at '~'.
std::vector<std::string> ChartTextLines(const std::string& text)
{
  std::vector<std::string> lines(1);
  for (char c : text)
    if (c == '\n' || c == '~')
      lines.emplace_back();
    else
      lines.back() += c;
  return lines;
}
} // namespace

int ChartClass::TextWidth(const QFont& font, const std::string& text) const
{
  if (text.empty())
    return 0;
  // The metrics of the last font measured are kept: a large tree measures
  // tens of thousands of texts in one font.
  if (!Metrics || !(MetricsFont == font))
  {
    MetricsFont = font;
    Metrics = std::make_unique<QFontMetrics>(font);
  }
  int widest = 0;
  for (const std::string& line : ChartTextLines(text))
    widest = std::max(widest, Metrics->horizontalAdvance(QString::fromUtf8(line.c_str())));
  return widest;
}

int ChartClass::FontLineHeight(const QFont& font) const { return QFontMetrics(font).height(); }

int ChartClass::TextHeight(const QFont& font, const std::string& text) const
{
  return static_cast<int>(ChartTextLines(text).size()) * FontLineHeight(font);
}

int ChartClass::DrawText(int x, int y, const std::string& text)
{
  const QFont font = Painter ? Painter->font() : NodeFont();
  const int height = FontLineHeight(font);
  const int ascent = QFontMetrics(font).ascent();
  if (Painter)
    Painter->setPen(Qt::black);
  for (const std::string& line : ChartTextLines(text))
  {
    DrawnTexts.push_back({x, y, line});
    if (Painter)
      Painter->drawText(QPoint(x, y + ascent), QString::fromUtf8(line.c_str()));
    y += height;
  }
  return height;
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
