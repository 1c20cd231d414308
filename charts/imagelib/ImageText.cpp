// Fonts, text output and titles of the chart surface.
#include <QFontMetricsF>

#include "charts/imagelib/Image.h"

namespace
{

const size_t TitleLimit = 200;
const char* const DrawingFamily = "DejaVu Sans";

// The text's lines: it breaks at every "\n" and "~"; a break at the very end
// starts no further line.
std::vector<std::string> SplitChartLines(const std::string& text)
{
  std::vector<std::string> lines;
  std::string line;
  for (char c : text)
  {
    if (c == '\n' || c == '~')
    {
      lines.push_back(line);
      line.clear();
    }
    else
      line += c;
  }
  if (!line.empty() || lines.empty())
    lines.push_back(line);
  return lines;
}

} // namespace

QFont Image::MakePlatformFont(const std::string& face, int height, bool bold, bool italic)
{
  if (height < 1)
    height = 1;
  // Every face the charts name is drawn with DejaVu Sans; another face keeps
  // its name, at most the platform's 31 characters.
  std::string family = (face.empty() || face == "Arial") ? DrawingFamily : face.substr(0, 31);
  QFont font(QString::fromStdString(family));
  font.setWeight(bold ? QFont::Bold : QFont::ExtraLight);
  font.setItalic(italic);
  font.setStyleStrategy(QFont::PreferAntialias);
  font.setHintingPreference(QFont::PreferNoHinting);

  // The height is the font's cell (ascent plus descent). The face's cell per
  // pixel of size is read once from its metrics at a large size; the pixel
  // size is then height / that ratio, fractional, so the font at twice the
  // coordinate scale is exactly twice as large and text measures the same in
  // logical units at every scale.
  std::string key = family + (bold ? "|b" : "|n") + (italic ? "i" : "r");
  auto known = cellRatios.find(key);
  double ratio;
  if (known != cellRatios.end())
    ratio = known->second;
  else
  {
    const double reference = 1000;
    font.setPointSizeF(reference * 72.0 / 96.0);
    QFontMetricsF metrics(font, bitmap.get());
    ratio = (metrics.ascent() + metrics.descent()) / reference;
    if (!(ratio > 0))
      ratio = 1;
    cellRatios[key] = ratio;
  }
  font.setPointSizeF(height / ratio * 72.0 / 96.0);
  return font;
}

void Image::ApplyFont(const ImageFont& record)
{
  std::string face = record.face.empty() ? defaultFace : record.face;
  int height = (int)(record.size * fontScale * coordinateScale + 0.3);
  activeFont = MakePlatformFont(face, height, record.bold, record.italic);
  currentFont.face = face;
  currentFont.size = record.size;
  activeAngle = record.angle;
  if (painter)
    painter->setFont(activeFont);
}

ImageResult Image::SetChartFont(const char* face, int size, ImageColour colour, bool bold,
                                bool italic, double angleDegrees)
{
  if (face != nullptr && std::string(face).size() > (size_t)IMAGE_FACE_MAX)
    return IMAGE_TEXT_TOO_LONG;
  if (face != nullptr && face[0] != '\0')
    currentFont.face = face;
  if (size > 0)
    currentFont.size = size;
  currentFont.colour = colour;
  currentFont.bold = bold;
  currentFont.italic = italic;
  currentFont.angle = (int)(angleDegrees * 10);
  ImageFont record = currentFont;
  ApplyFont(record);
  return IMAGE_OK;
}

ImageResult Image::SetAxisFont(const char* face, int size, ImageColour colour, bool bold,
                               bool italic, double angleDegrees)
{
  ImageResult result = SetChartFont(face, size, colour, bold, italic, angleDegrees);
  if (result == IMAGE_OK)
    axisLabelFont = currentFont;
  return result;
}

ImageResult Image::SetChartTitle(const char* text)
{
  std::string value = text ? text : "";
  if (value.size() >= TitleLimit)
    return IMAGE_TEXT_TOO_LONG;
  title = value;
  titleFont = currentFont;
  return IMAGE_OK;
}

int Image::FontPixelHeight(const ImageFont& font) const
{
  return (int)(font.size * fontScale + 0.3);
}

int Image::TitleHeight() const
{
  if (title.empty())
    return 0;
  return (int)((int)FontPixelHeight(titleFont) * 1.4 + 5);
}

void Image::TextOutLine(int x, int y, const std::string& line, ImageColour colour)
{
  if (!painter || line.empty())
    return;
  QPoint at = MapPoint(x, y);
  QString text = QString::fromStdString(line);
  int ascent = (int)(QFontMetricsF(activeFont, bitmap.get()).ascent() + 0.5);
  painter->setPen(QColor(RedOf(colour), GreenOf(colour), BlueOf(colour)));
  if (activeAngle == 0)
    painter->drawText(at.x(), at.y() + ascent, text);
  else
  {
    painter->save();
    painter->translate(at);
    painter->rotate(activeAngle / 10.0);
    painter->drawText(0, ascent, text);
    painter->restore();
  }
}

void Image::DrawChartText(const std::string& text, int x, int y, ImageColour colour)
{
  QPen pen = painter ? painter->pen() : QPen();
  int step = FontPixelHeight(currentFont);
  for (const std::string& line : SplitChartLines(text))
  {
    TextOutLine(x, y, line, colour);
    y -= step;
  }
  if (painter)
    painter->setPen(pen);
}

int Image::TextWidth(const std::string& text, const ImageFont* font)
{
  if (font != nullptr)
    ApplyFont(*font);
  QFontMetricsF metrics(activeFont, bitmap.get());
  double widest = 0;
  for (const std::string& line : SplitChartLines(text))
    widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(line)));
  // A hair of slack so that the same advance at twice the scale, stored in
  // 1/64 pixel steps, truncates alike.
  return (int)(widest / coordinateScale + 1.0 / 128);
}

int Image::TextHeight(const std::string& text, const ImageFont* font)
{
  if (font != nullptr)
    ApplyFont(*font);
  return (int)SplitChartLines(text).size() * FontPixelHeight(font ? *font : currentFont);
}

int Image::FitFontSize(const std::string& text, int maxWidth, int maxHeight, const char* face,
                       bool bold, bool italic)
{
  std::string savedFace = currentFont.face;
  int savedSize = currentFont.size;
  int fitted = 99;
  for (int size = 2; size <= 99; size++)
  {
    ImageFont trial;
    trial.face = (face != nullptr && face[0] != '\0') ? std::string(face) : savedFace;
    trial.size = size;
    trial.bold = bold;
    trial.italic = italic;
    trial.angle = 0;
    int width = TextWidth(text, &trial);
    int height = TextHeight(text, &trial);
    if ((maxWidth > 0 && width > maxWidth) || (maxHeight > 0 && height > maxHeight))
    {
      fitted = size - 1;
      break;
    }
  }
  currentFont.face = savedFace;
  currentFont.size = savedSize;
  return fitted;
}
