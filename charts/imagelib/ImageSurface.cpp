// The life cycle of an Image: construction, begin, end and the file, the
// scales, the background, pen and brush.
#include <climits>

#include "charts/imagelib/Image.h"

namespace
{

const int MinimumSide = 10;
const size_t FileNameLimit = 400;

} // namespace

Image::Image()
{
  ResetChartDefaults();
  // The pie settings are set here and not in ResetChartDefaults, so a later reset leaves them as
  // they are.
  pieHeightFactor = 0.2;
  pieMargin = 5;
}

Image::~Image()
{
  // The painter draws on the bitmap and must be destroyed before it; BeginChartToFile and EndChart
  // keep the same order.
  painter.reset();
  bitmap.reset();
}

void Image::ResetChartDefaults()
{
  sideShade = 0.7;
  topShade = 1.15;
  outerGapPercent = 20;
  innerGapPercent = 10;
  minValueTickSpacing = 20;
  axisTitleGap = 5;
  smallLabelGap = 4;
  plotBackground = 0xF0F0F0;
  axisColour = 0;
  gridColour = 0xB4B4B4;
  valueLabelFont = ImageFont();
  valueLabelFont.face.clear();
  valueLabelFont.size = 0;
  yTitle.clear();
  yTitleMode = 0;
  xTitle.clear();
  xTitleFont = ImageFont();
  xTitleFont.size = 30;
}

ImageResult Image::BeginChartOnDC(const QPaintDevice* reference, int width, int height)
{
  (void)reference;
  // Without a name the chart exists only in memory, and EndChart writes no file.
  return BeginChartToFile(nullptr, 0, width, height);
}

ImageResult Image::BeginChartToFile(const char* name, int type, int width, int height)
{
  // The bitmap first, as the platform does: a failed check below leaves it
  // in place for EndChart to release.
  painter.reset();
  bitmap.reset();
  drawing = false;
  // A pixel takes four bytes, hence the limit of INT_MAX / 4 pixels. The product is formed in long
  // long so that it cannot overflow first: 30000 by 20000 is 600 million pixels and is refused.
  if (width > 0 && height > 0 && (long long)width * height <= INT_MAX / 4)
    bitmap.reset(new QImage(width, height, QImage::Format_RGB32));
  if (!bitmap || bitmap->isNull())
  {
    bitmap.reset();
    return IMAGE_NO_SURFACE;
  }
  painter.reset(new QPainter(bitmap.get()));
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setRenderHint(QPainter::TextAntialiasing, true);
  drawing = true;

  if (name != nullptr)
  {
    std::string text(name);
    if (text.size() >= FileNameLimit)
      return IMAGE_TEXT_TOO_LONG;
    fileName = text;
    if (type != IMAGE_FILE_JPEG && type != IMAGE_FILE_BMP && type != IMAGE_FILE_PNG)
      return IMAGE_BAD_ARGUMENT;
  }
  else
    fileName.clear();
  fileType = type;

  if (width < MinimumSide || height < MinimumSide)
    return IMAGE_BAD_ARGUMENT;
  // The sizes change only after all checks have passed; MapPoint needs bitmapHeight to turn y
  // over, so they are set before any drawing.
  bitmapWidth = regionWidth = width;
  bitmapHeight = regionHeight = height;

  bitmap->fill(QColor(255, 255, 255));
  textBackground = backgroundColour;
  // In opaque mode Qt also paints the background behind text and in the gaps of dashed lines,
  // using the colour set next.
  painter->setBackgroundMode(Qt::OpaqueMode);
  SetTextBackground(backgroundColour);
  // ApplyFont puts this face in place of an empty one, so it must be set before the call below.
  defaultFace = "Arial";
  currentFont = ImageFont();
  ApplyFont(currentFont);
  SelectPen(0, 1, 0);
  SelectBrush(0xFFFFFF);
  return IMAGE_OK;
}

ImageResult Image::EndChart()
{
  // Ending a chart that was not begun, or ending it twice, does nothing and counts as success.
  if (!drawing)
    return IMAGE_OK;
  // Painting must be finished before the writers read the bitmap.
  painter.reset();
  drawing = false;
  ImageResult result = IMAGE_OK;
  if (!fileName.empty())
  {
    if (fileType == IMAGE_FILE_JPEG)
      result = WriteJpegFile(*bitmap, fileName.c_str(), bitmap->width(), bitmap->height(),
                             writerOptions);
    else if (fileType == IMAGE_FILE_BMP)
      result = WriteBmpFile(*bitmap, fileName.c_str(), bitmap->width(), bitmap->height(),
                            writerOptions);
    else if (fileType == IMAGE_FILE_PNG)
      result = WritePngFile(*bitmap, fileName.c_str(), bitmap->width(), bitmap->height(),
                            writerOptions);
  }
  bitmap.reset();
  // The origin returns to zero for the next chart, while the three scales and the writer options
  // stay in force.
  originX = originY = 0;
  return result;
}

// The Image keeps ownership. The pointer is valid only until EndChart or the next begin call.
QImage* Image::GetChartDC() { return drawing ? bitmap.get() : nullptr; }

ImageResult Image::SetCoordinateScale(double scale)
{
  // The scale must not be zero, because TextWidth divides by it. A font already applied keeps its
  // size until the next ApplyFont.
  coordinateScale = scale;
  return IMAGE_OK;
}

ImageResult Image::SetLineWidthScale(double scale)
{
  lineWidthScale = scale;
  return IMAGE_OK;
}

ImageResult Image::SetFontScale(double scale)
{
  // FontPixelHeight follows the new scale at once, but the active font does so only at the next
  // ApplyFont.
  fontScale = scale;
  return IMAGE_OK;
}

void Image::SetWriterOptions(const ImageWriterOptions& options) { writerOptions = options; }

ImageResult Image::FillChartBackground(ImageColour colour)
{
  backgroundColour = colour;
  SetTextBackground(colour);
  // Pen and brush keep this colour after the call, so callers select their own before drawing on.
  // The outline has the fill's colour and does not show as a border.
  SelectPen(colour, 1, 0);
  SelectBrush(colour);
  DrawRectangleScaled(0, 0, bitmapWidth, bitmapHeight);
  return IMAGE_OK;
}

ImageResult Image::SetChartPen(ImageColour colour, int width, int style)
{
  // The width is used as given; ScaledPenWidth is not applied here.
  SelectPen(colour, width, style);
  return IMAGE_OK;
}

ImageResult Image::SetChartBrush(ImageColour colour, int hatchStyle)
{
  if (!painter)
    return IMAGE_OK;
  QColor qt(RedOf(colour), GreenOf(colour), BlueOf(colour));
  // The platform's hatch styles: horizontal, vertical, falling and rising
  // diagonals, cross, diagonal cross.
  static const Qt::BrushStyle Hatches[] = {Qt::HorPattern, Qt::VerPattern, Qt::FDiagPattern,
                                           Qt::BDiagPattern, Qt::CrossPattern,
                                           Qt::DiagCrossPattern};
  // An index outside the table, such as -1, selects a solid brush.
  if (hatchStyle < 0 || hatchStyle > 5)
    painter->setBrush(QBrush(qt));
  else
    painter->setBrush(QBrush(qt, Hatches[hatchStyle]));
  return IMAGE_OK;
}
