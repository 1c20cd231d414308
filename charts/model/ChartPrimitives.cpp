// The chart object's own drawing primitives: the mapping, the scales, the
// origin offset, lines, pens and brushes, shapes, the background and the
// fonts with their multi-line text and its measuring. The tree diagram is
// drawn with them, on the chart bitmap and on printed pages alike.
#include <QFontMetrics>
#include <QTransform>
#include <algorithm>
#include <vector>

#include "charts/model/ChartClass.h"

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

QColor PlatformColour(ImageColour colour)
{
  return QColor(RedOf(colour), GreenOf(colour), BlueOf(colour));
}

Qt::PenStyle PlatformPenStyle(int style)
{
  switch (style)
  {
  case 1: return Qt::DashLine;
  case 2: return Qt::DotLine;
  case 3: return Qt::DashDotLine;
  case 4: return Qt::DashDotDotLine;
  case 5: return Qt::NoPen;
  default: return Qt::SolidLine;
  }
}

Qt::BrushStyle PlatformHatch(int hatch)
{
  switch (hatch)
  {
  case 0: return Qt::HorPattern;
  case 1: return Qt::VerPattern;
  case 2: return Qt::FDiagPattern;
  case 3: return Qt::BDiagPattern;
  case 4: return Qt::CrossPattern;
  case 5: return Qt::DiagCrossPattern;
  default: return Qt::SolidPattern;
  }
}
} // namespace

void ChartClass::SetCoordinateMapping(QPainter* painter, int mode)
{
  MappingMode = mode == 1 ? 1 : 0;
  if (!painter || ChartWidth < 1 || ChartHeight < 1)
    return;
  painter->setWindow(0, 0, ChartWidth, ChartHeight);
  if (MappingMode == 1)
    painter->setViewport(0, ChartHeight, ChartWidth, -ChartHeight);
  else
    painter->setViewport(0, 0, ChartWidth, ChartHeight);
}

double ChartClass::SetScale(double value)
{
  const double previous = Scale;
  Scale = value;
  return previous;
}

double ChartClass::SetFontScale(double value)
{
  const double previous = FontScale;
  FontScale = value;
  return previous;
}

void ChartClass::MoveTo(int x, int y) { PenPosition = QPoint(x + OriginX, y + OriginY); }

void ChartClass::LineTo(int x, int y)
{
  const QPoint to(x + OriginX, y + OriginY);
  if (Painter)
    Painter->drawLine(PenPosition, to);
  PenPosition = to;
}

ImageColour ChartClass::SetBackgroundColour(ImageColour colour, bool fill)
{
  const ImageColour previous = BackgroundColour;
  BackgroundColour = colour;
  if (!Painter)
    return previous;
  Painter->setBackground(PlatformColour(colour));
  if (fill)
  {
    const QPen pen = Painter->pen();
    const QBrush brush = Painter->brush();
    Painter->setPen(QPen(PlatformColour(colour), 1));
    Painter->setBrush(PlatformColour(colour));
    Rectangle(0, ChartHeight, ChartWidth, 0);
    Painter->setPen(pen);
    Painter->setBrush(brush);
  }
  return previous;
}

QFont ChartClass::MakePlatformFont(const char* face, int size, bool bold, bool italic) const
{
  const std::string family =
      std::string(face && face[0] ? face : DefaultFace.c_str()).substr(0, PlatformFaceMax);
  QFont font(QString::fromStdString(family));
  // Qt takes no pixel size below 1.
  font.setPixelSize(std::max(1, static_cast<int>(size * Scale * FontScale + 0.3)));
  font.setWeight(bold ? QFont::Bold : QFont::Normal);
  font.setItalic(italic);
  font.setUnderline(false);
  font.setStrikeOut(false);
  font.setStyleStrategy(QFont::PreferAntialias);
  return font;
}

void ChartClass::SelectFont(const char* face, int size, bool bold, bool italic, int angle)
{
  PlatformFont = MakePlatformFont(face, size, bold, italic);
  PlatformAngle = angle;
  CurrentFont.Face = face && face[0] ? std::string(face).substr(0, ChartFontFaceMax) : DefaultFace;
  CurrentFont.Size = size;
  if (Painter)
    Painter->setFont(PlatformFont);
}

void ChartClass::SelectFontRecord(const ChartFont& record)
{
  SelectFont(record.Face.c_str(), record.Size, record.Bold, record.Italic, record.Angle);
}

int ChartClass::WidthIn(const QFont& font, const std::string& text) const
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

int ChartClass::HeightOfA(const QFont& font) const { return QFontMetrics(font).height(); }

int ChartClass::FontLineHeight(const ChartFont* record)
{
  if (record)
    SelectFontRecord(*record);
  return HeightOfA(PlatformFont);
}

int ChartClass::TextWidth(const std::string& text, const ChartFont* record)
{
  // The record is selected even for an empty text: callers measure its
  // height next in the font they named.
  if (record)
    SelectFontRecord(*record);
  return WidthIn(PlatformFont, text);
}

int ChartClass::TextHeight(const std::string& text, const ChartFont* record)
{
  if (record)
    SelectFontRecord(*record);
  return static_cast<int>(ChartTextLines(text).size()) * HeightOfA(PlatformFont);
}

void ChartClass::TextOutLine(int x, int y, const std::string& line)
{
  if (!Painter)
    return;
  const int ascent = QFontMetrics(PlatformFont).ascent();
  const QString text = QString::fromUtf8(line.c_str());
  if (MappingMode == 0 && PlatformAngle == 0)
  {
    Painter->drawText(QPoint(x, y + ascent), text);
    return;
  }
  // Text stands upright on the bitmap whatever the mapping: its top left
  // corner goes where the mapping puts the point, and an angle turns it
  // counter-clockwise about that corner.
  const QPointF at = Painter->combinedTransform().map(QPointF(x, y));
  Painter->save();
  Painter->resetTransform();
  Painter->translate(at);
  Painter->rotate(-PlatformAngle / 10.0);
  Painter->drawText(QPoint(0, ascent), text);
  Painter->restore();
}

int ChartClass::DrawText(const std::string& text, int x, int y, ImageColour colour)
{
  const int height = HeightOfA(PlatformFont);
  const QPen pen = Painter ? Painter->pen() : QPen();
  if (Painter)
    Painter->setPen(PlatformColour(colour));
  for (const std::string& line : ChartTextLines(text))
  {
    DrawnTexts.push_back({x + OriginX, y + OriginY, line});
    TextOutLine(x + OriginX, y + OriginY, line);
    // The next line goes down the chart.
    y += MappingMode == 1 ? -height : height;
  }
  if (Painter)
    Painter->setPen(pen);
  return height;
}

void ChartClass::SelectPen(int style, int width, ImageColour colour)
{
  if (!Painter)
    return;
  if (!PenReplaced)
  {
    OriginalPen = Painter->pen();
    PenReplaced = true;
  }
  QPen pen(PlatformColour(colour));
  pen.setWidth(width);
  pen.setStyle(PlatformPenStyle(style));
  Painter->setPen(pen);
}

void ChartClass::SelectBrush(ImageColour colour, int hatch)
{
  if (!Painter)
    return;
  if (!BrushReplaced)
  {
    OriginalBrush = Painter->brush();
    BrushReplaced = true;
  }
  Painter->setBrush(QBrush(PlatformColour(colour), PlatformHatch(hatch)));
}

void ChartClass::Polygon(const int* xy, int count)
{
  if (!Painter || count < 1)
    return;
  std::vector<QPoint> points;
  for (int i = 0; i < count; i++)
    points.emplace_back(xy[2 * i] + OriginX, xy[2 * i + 1] + OriginY);
  Painter->drawPolygon(points.data(), count);
}

void ChartClass::Rectangle(int x1, int y1, int x2, int y2, int corner)
{
  if (!Painter)
    return;
  const QRect box(std::min(x1, x2) + OriginX, std::min(y1, y2) + OriginY, std::abs(x2 - x1),
                  std::abs(y2 - y1));
  if (corner > 0)
    Painter->drawRoundedRect(box, corner / 2.0, corner / 2.0);
  else
    Painter->drawRect(box);
}
