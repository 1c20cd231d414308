// Setting up an XY chart and feeding it: series, fills, reference lines,
// segments, labels, markers, label formats and axis titles.
#include <new>

#include "charts/imagelib/Image.h"

namespace
{

// Titles must be shorter than this, so 199 bytes is the longest accepted; a label format is cut to
// its limit instead of being refused.
const size_t AxisTitleLimit = 200;
const size_t LabelFormatLimit = 19;
// More series than any chart can tell apart is a count out of range.
const int SeriesLimit = 100000;

} // namespace

// Axis titles, label formats and fonts are not touched, so they carry over to the next chart.
void Image::ClearXYChart()
{
  series.clear();
  fills.clear();
  referenceLines.clear();
  segments.clear();
  textLabels.clear();
  markers.clear();
  outlineMarkers.clear();
}

// Everything fed to the previous chart is dropped before the checks, so after a refused call the
// functions that take a series index refuse too. Lines, labels, markers and fills must be added
// after this call. A count of 0 or less succeeds with no series.
ImageResult Image::SetupXYChart(int x, int y, int width, int height, int seriesCount)
{
  ClearXYChart();
  if (x < 0 || y < 0 || (long long)x + width > bitmapWidth ||
      (long long)y + height > bitmapHeight || seriesCount > SeriesLimit)
    return IMAGE_BAD_ARGUMENT;
  regionX = x;
  regionY = y;
  // The size was checked in bitmap pixels and is stored divided by the scale: 800 at scale 2
  // becomes 400. The corner is stored undivided.
  regionWidth = (int)(width / coordinateScale);
  regionHeight = (int)(height / coordinateScale);
  // A count the memory cannot hold is out of range, not a crash.
  try
  {
    if (seriesCount > 0)
      series.resize(seriesCount);
  }
  catch (const std::bad_alloc&)
  {
    series.clear();
    return IMAGE_BAD_ARGUMENT;
  }
  return IMAGE_OK;
}

ImageResult Image::AddSeriesPoint(double x, double y, int index)
{
  if (index < 0 || index >= (int)series.size())
    return IMAGE_BAD_ARGUMENT;
  try
  {
    series[index].x.push_back(x);
    series[index].y.push_back(y);
  }
  catch (const std::bad_alloc&)
  {
    // Keeps x and y the same length. If x grew to 5 and y failed at 4, the extra x is dropped; if
    // x itself failed, the lengths already agree.
    series[index].x.resize(series[index].y.size());
    return IMAGE_BAD_ARGUMENT;
  }
  return IMAGE_OK;
}

ImageResult Image::SetSeriesStyle(ImageColour colour, int width, int index)
{
  if (index < 0 || index >= (int)series.size())
    return IMAGE_BAD_ARGUMENT;
  series[index].lineColour = colour;
  series[index].lineWidth = width;
  return IMAGE_OK;
}

ImageResult Image::SetSeriesPointsOnly(int flag, int index)
{
  if (index < 0 || index >= (int)series.size())
    return IMAGE_BAD_ARGUMENT;
  series[index].pointsOnly = flag;
  return IMAGE_OK;
}

ImageResult Image::SetSeriesMarker(int type, int size, ImageColour colour, int index)
{
  if (index < 0 || index >= (int)series.size())
    return IMAGE_BAD_ARGUMENT;
  series[index].markerType = type;
  series[index].markerSize = size;
  series[index].markerColour = colour;
  return IMAGE_OK;
}

ImageResult Image::SetSeriesPenStyle(int style, int index)
{
  if (index < 0 || index >= (int)series.size())
    return IMAGE_BAD_ARGUMENT;
  series[index].penStyle = style;
  return IMAGE_OK;
}

// A second index of -1 is accepted and means no second series. Both indices are checked against
// the current series, so the chart must be set up first.
ImageResult Image::AddSeriesFill(ImageColour colour, int first, int second)
{
  int count = (int)series.size();
  if (first < 0 || first >= count || second < -1 || second >= count)
    return IMAGE_BAD_ARGUMENT;
  fills.push_back(SeriesFill{colour, first, second});
  return IMAGE_OK;
}

// No series is needed. The two functions below pass vertical as 0 or 1 with the same value
// argument.
ImageResult Image::AddReferenceLine(ImageColour colour, int width, double value, int vertical)
{
  referenceLines.push_back(ReferenceLine{colour, width, value, vertical});
  return IMAGE_OK;
}

ImageResult Image::AddHorizontalLine(double value, ImageColour colour, int width)
{
  return AddReferenceLine(colour, width, value, 0);
}

ImageResult Image::AddVerticalLine(double value, ImageColour colour, int width)
{
  return AddReferenceLine(colour, width, value, 1);
}

ImageResult Image::AddLineSegment(double x1, double y1, double x2, double y2, int width,
                                  ImageColour colour, int penStyle)
{
  segments.push_back(LineSegment{x1, y1, x2, y2, width, colour, penStyle});
  return IMAGE_OK;
}

// The label takes a copy of the current font, so a later font change leaves it alone. Null text is
// stored as empty.
void Image::AddTextLabel(const char* text, double x, double y, int offsetX, int offsetY,
                         int flags)
{
  textLabels.push_back(TextLabel{text ? text : "", x, y, offsetX, offsetY, flags, currentFont});
}

ImageResult Image::AddMarker(double x, double y, int type, int size, ImageColour colour)
{
  markers.push_back(FreeMarker{x, y, type, size, colour});
  return IMAGE_OK;
}

ImageResult Image::AddOutlineMarker(double x, double y, int type, int size, ImageColour colour,
                                    int penWidth)
{
  outlineMarkers.push_back(OutlineMarker{x, y, type, size, colour, penWidth});
  return IMAGE_OK;
}

void Image::SetXLabelFormat(const char* format)
{
  xLabelFormat = std::string(format ? format : "").substr(0, LabelFormatLimit);
}

void Image::SetYLabelFormat(const char* format)
{
  yLabelFormat = std::string(format ? format : "").substr(0, LabelFormatLimit);
}

// The second argument is ignored. A title that is too long leaves the previous title and its font
// in place.
ImageResult Image::SetXAxisTitle(const char* text, int)
{
  std::string value = text ? text : "";
  if (value.size() >= AxisTitleLimit)
    return IMAGE_TEXT_TOO_LONG;
  xTitle = value;
  xTitleFont = currentFont;
  return IMAGE_OK;
}

ImageResult Image::SetYAxisTitle(const char* text, int mode)
{
  // Stored before the length check, so the mode changes even when the title is refused.
  yTitleMode = mode;
  std::string value = text ? text : "";
  if (value.size() >= AxisTitleLimit)
    return IMAGE_TEXT_TOO_LONG;
  yTitle = value;
  yTitleFont = currentFont;
  return IMAGE_OK;
}

void Image::GetPlotArea(int* left, int* right, int* bottom, int* top) const
{
  *left = plotLeft;
  *right = plotRight;
  *bottom = plotBottom;
  *top = plotTop;
}

int Image::XTitleHeight() const
{
  return xTitle.empty() ? 0 : FontPixelHeight(xTitleFont) + smallLabelGap;
}

// Adds up gaps and text heights in whole pixels. A label font 12 high gives a gap of 4 and a
// margin of 4 + 5 + 6 + 12 = 27; a title 15 high adds 4 + 15, making 46.
int Image::XYBottomMargin() const
{
  int w = FontPixelHeight(axisLabelFont);
  int gap = w / 3;
  int bottom = gap + 5 + w / 2 + w;
  if (!xTitle.empty())
    bottom += gap + FontPixelHeight(xTitleFont);
  return bottom;
}
