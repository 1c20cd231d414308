// Drawing an XY chart: margins and scales, the plot frame with grid, fills,
// reference lines, ticks and zero lines, the tick labels and axis titles,
// the series, the extra elements and the title.
#include <cmath>

#include "charts/imagelib/ChartMarkers.h"
#include "charts/imagelib/ChartNumberFormat.h"
#include "charts/imagelib/Image.h"

namespace
{

// Turns data values into pixels of the plot, with y growing upwards from bottom. The 0.5 is added
// before conversion to round to the nearest pixel: with left 60, first 10 and 4 pixels per unit,
// the value 12 gives 60 + ClampToPixel(8.5). It keeps pointers to the ticks, so both AxisTicks
// must outlive it.
struct PlotMapping
{
  int left, bottom;
  const AxisTicks* x;
  const AxisTicks* y;
  int X(double value) const { return left + ClampToPixel((value - x->first) * x->pixelsPerUnit + 0.5); }
  int Y(double value) const { return bottom + ClampToPixel((value - y->first) * y->pixelsPerUnit + 0.5); }
};

// The label text of one tick value.
std::string TickText(const std::string& format, double value)
{
  std::string text;
  if (IsDegreesMinutesFormat(format))
    FormatDegreesMinutes(value, &text);
  else
    text = FormatOneNumber(format.c_str(), value);
  return text;
}

// The format of an axis's labels: the one set, else one that fits its ticks.
std::string AxisLabelFormat(const std::string& set, const AxisTicks& ticks)
{
  // A set format is used only when it is the degrees form or takes exactly one double, because
  // TickText passes it a single double. Anything else falls back to a format built from the ticks.
  if (IsDegreesMinutesFormat(set) || (!set.empty() && IsSingleDoubleFormat(set)))
    return set;
  std::string format;
  BuildSequenceFormat(&format, ticks.first, ticks.step, ticks.count);
  return format;
}

} // namespace

// Measures the data range and margins first, since both tick scales depend on the room left over,
// then paints from back to front: frame, labels, series, extras, title. The result is IMAGE_OK
// even when the region is too small and only the title is drawn.
ImageResult Image::DrawXYChart()
{
  // The label font's height is the unit for most distances here. With a height of 15, ticks are 7
  // pixels long and gaps 5.
  const int w = FontPixelHeight(axisLabelFont);
  const int tick = w / 2, gap = w / 3;
  const bool degrees = IsDegreesMinutesFormat(xLabelFormat);
  const int minXSpacing = degrees ? 5 * w : 3 * w;
  const int minLeft = degrees ? 5 * w : 2 * w;
  const int minYSpacing = 3 * w;
  originX = regionX;
  originY = regionY;

  // The data range: series points, segment ends, labels and markers.
  bool any = false;
  double minX = 0, maxX = 1, minY = 0, maxY = 1;
  // The first point replaces the 0 to 1 default instead of widening it, so data from 50 to 60 is
  // not stretched down to 0. Reference lines are not passed through here and do not extend the
  // axes.
  auto widen = [&](double x, double y) {
    if (!any)
    {
      minX = maxX = x;
      minY = maxY = y;
      any = true;
      return;
    }
    minX = std::min(minX, x);
    maxX = std::max(maxX, x);
    minY = std::min(minY, y);
    maxY = std::max(maxY, y);
  };
  for (const ChartSeries& s : series)
    for (size_t i = 0; i < s.x.size(); i++)
      widen(s.x[i], s.y[i]);
  for (const LineSegment& s : segments)
  {
    widen(s.x1, s.y1);
    widen(s.x2, s.y2);
  }
  for (const TextLabel& l : textLabels)
    widen(l.x, l.y);
  for (const FreeMarker& m : markers)
    widen(m.x, m.y);
  for (const OutlineMarker& m : outlineMarkers)
    widen(m.x, m.y);
  // A chart with nothing to show draws its frame over 0 to 1 on both axes.
  if (!any)
  {
    minX = minY = 0;
    maxX = maxY = 1;
  }

  if (valueLabelFont.IsEmpty())
    valueLabelFont = axisLabelFont;
  int labelRoom = 0, topRoom = 0;
  MeasureYAxis(maxY, &labelRoom, &topRoom);
  // Room below the plot for the tick, the labels and the gaps. With w 15 this is 5 + 5 + 7 + 15 =
  // 32, and an 18 pixel x title raises it to 55. DrawXYLabels places the title by the same parts,
  // so change both together.
  int bottom = gap + 5 + tick + w;
  if (!xTitle.empty())
    bottom += gap + FontPixelHeight(xTitleFont);
  const int left = std::max(minLeft, labelRoom);
  const int plotWidth = regionWidth - left - 5 * w - 5;
  const int plotHeight = regionHeight - bottom - topRoom - TitleHeight() - 10;

  AxisTicks xt, yt;
  // The y scale is computed only when the x scale succeeded, and both are needed to draw anything
  // but the title.
  bool scaled = ComputeAxisTicks(minX, maxX, plotWidth, minXSpacing, xIntegerSteps, &xt) &&
                ComputeValueAxisTicks(minY, maxY, plotHeight, minYSpacing, false, &yt);
  if (scaled)
  {
    DrawXYFrame(left, bottom, xt, yt, tick);
    plotLeft = left;
    // Right and top follow from whole tick intervals, not from plotWidth and plotHeight: 5
    // intervals of 80 pixels end 400 right of left.
    plotRight = left + xt.spacing * xt.count;
    plotBottom = bottom;
    plotTop = bottom + yt.spacing * yt.count;
    DrawXYLabels(left, bottom, xt, yt, tick, gap, w);
    // Drawn from last to first, so the first series added ends up on top.
    for (int i = (int)series.size() - 1; i >= 0; i--)
      DrawSeries(series[i], left, bottom, xt, yt);
    DrawXYExtras(left, bottom, xt, yt);
  }
  else
  {
    // Too small for one tick interval: the title alone, over an empty plot.
    xt = AxisTicks();
    // The x scale may be filled in when the y scale fails, so both are reset before the title code
    // multiplies spacing by count.
    yt = AxisTicks();
    plotLeft = plotRight = left;
    plotBottom = plotTop = bottom;
  }

  if (!title.empty())
  {
    ApplyFont(titleFont);
    const int axisLength = xt.spacing * xt.count;
    const int width = TextWidth(title);
    int top = bottom + yt.spacing * yt.count + 5 + FontPixelHeight(titleFont);
    int x;
    // A title at least 0.66 of the axis length is centred on the whole region and lifted by
    // topRoom; a shorter one is centred over the axis. With an axis of 400 the limit is 264: a
    // width of 300 in a region of 640 starts at 170, while a width of 200 with left 60 starts at
    // 160.
    if (width >= 0.66 * axisLength)
    {
      x = (regionWidth - width) / 2;
      top += topRoom;
    }
    else
      x = left + (axisLength - width) / 2;
    // Over a plot too small to draw, the title stays on the region.
    if (!scaled)
      top = std::min(top, regionHeight);
    DrawChartText(title, x, top, titleFont.colour);
  }
  ClearXYChart();
  return IMAGE_OK;
}

// Paints in layers where each may cover the one before: background, fills, grid, reference lines,
// ticks, axes, zero lines and the closing sides. The grid stays visible across the fills because
// it comes after them.
void Image::DrawXYFrame(int left, int bottom, const AxisTicks& xt, const AxisTicks& yt, int tick)
{
  const int xs = xt.spacing, ys = yt.spacing, nx = xt.count, ny = yt.count;
  const int right = left + xs * nx, top = bottom + ys * ny;
  PlotMapping map{left, bottom, &xt, &yt};

  SelectPen(plotBackground, 1, 0);
  SelectBrush(plotBackground);
  DrawRectangleScaled(left, bottom, right, top);

  // Fills, the last added first.
  for (int f = (int)fills.size() - 1; f >= 0; f--)
  {
    const SeriesFill& fill = fills[f];
    const ChartSeries& first = series[fill.series];
    // An empty series has no first or last point to close the outline with.
    if (first.x.empty())
      continue;
    std::vector<int> xy;
    for (size_t i = 0; i < first.x.size(); i++)
    {
      xy.push_back(map.X(first.x[i]));
      xy.push_back(map.Y(first.y[i]));
    }
    // Without a second series the outline drops to the bottom edge under the last point and
    // returns under the first.
    if (fill.second < 0)
    {
      xy.push_back(map.X(first.x.back()));
      xy.push_back(bottom);
      xy.push_back(map.X(first.x.front()));
      xy.push_back(bottom);
    }
    else
    {
      const ChartSeries& second = series[fill.second];
      // The second series is walked backwards so the outline does not cross itself: points A B C
      // and D E F give A B C F E D. The index is unsigned, so it is tested before it is
      // decremented.
      for (size_t i = second.x.size(); i-- > 0;)
      {
        xy.push_back(map.X(second.x[i]));
        xy.push_back(map.Y(second.y[i]));
      }
    }
    SelectPen(fill.colour, 1, 0);
    SelectBrush(fill.colour);
    DrawPolygonScaled(xy.data(), (int)xy.size() / 2);
  }

  SelectPen(gridColour, 1, 0);
  // The line at the top is left out here; the frame's closing sides are drawn there at the end.
  for (int k = 0; k < ny; k++)
    DrawLineScaled(left, bottom + k * ys, right, bottom + k * ys);
  const int my = yt.minorCount;
  // Minor grid lines need at least 8 pixels between them: an interval of 50 with 5 subdivisions
  // gives 10 and is drawn, with 10 subdivisions it gives 5 and is not.
  if (my > 0 && ys / my >= 8)
  {
    SelectPen(ShadeColour(plotBackground, 0.9), 1, 0);
    for (int k = 0; k < ny; k++)
      for (int j = 1; j < my; j++)
      {
        int y = bottom + k * ys + j * (ys / my);
        DrawLineScaled(left, y, right, y);
      }
  }
  // The minor grid may have left its own shade selected.
  SelectPen(gridColour, 1, 0);
  for (int k = 0; k < nx; k++)
    DrawLineScaled(left + k * xs, bottom, left + k * xs, top);

  // Reference lines, the last added first.
  for (int r = (int)referenceLines.size() - 1; r >= 0; r--)
  {
    const ReferenceLine& line = referenceLines[r];
    SelectPen(line.colour, ScaledPenWidth(line.width), 0);
    if (line.vertical)
      DrawLineScaled(map.X(line.value), bottom, map.X(line.value), top);
    else
      DrawLineScaled(left, map.Y(line.value), right, map.Y(line.value));
  }

  SelectPen(axisColour, 1, 0);
  const int minorTick = (int)(tick * 0.6);
  const int mx = xt.minorCount;
  for (int k = 0; k < nx; k++)
  {
    DrawLineScaled(left + k * xs, bottom - tick, left + k * xs, bottom);
    if (mx > 0 && (double)xs / mx >= 8)
      for (int j = 0; j < mx; j++)
      {
        // Each position is rounded from the start of the interval, so errors do not add up: 52
        // pixels in 5 parts give 0, 10, 21, 31 and 42. The one at 0 falls on the longer major
        // tick.
        int x = left + k * xs + (int)(j * (double)xs / mx + 0.5);
        DrawLineScaled(x, bottom - minorTick, x, bottom);
      }
  }
  // The loop stops one short of the last tick, which is drawn here.
  DrawLineScaled(right, bottom - tick, right, bottom);
  for (int k = 0; k < ny; k++)
  {
    DrawLineScaled(left - tick, bottom + k * ys, left, bottom + k * ys);
    if (my > 0 && (double)ys / my >= 8)
      for (int j = 0; j < my; j++)
      {
        int y = bottom + k * ys + (int)(j * (double)ys / my + 0.5);
        DrawLineScaled(left - minorTick, y, left, y);
      }
  }
  DrawLineScaled(left - tick, top, left, top);

  DrawLineScaled(left, bottom, right, bottom);
  DrawLineScaled(left, bottom, left, top);

  // A zero line is drawn only strictly inside the range, as at either end it would fall on the
  // frame. With first -20, step 10 and 50 pixels per step, it lies 100 right of left.
  if (xt.first < 0 && 0 < xt.first + nx * xt.step)
  {
    int x = left - (int)(xt.first / xt.step * xs);
    DrawLineScaled(x, bottom - tick, x, top);
  }
  if (yt.first < 0 && 0 < yt.first + ny * yt.step)
  {
    int y = bottom - (int)(yt.first / yt.step * ys);
    DrawLineScaled(left - tick, y, right, y);
  }

  MoveToScaled(right, bottom);
  LineToScaled(right, top);
  LineToScaled(left, top);
}

void Image::DrawXYLabels(int left, int bottom, const AxisTicks& xt, const AxisTicks& yt, int tick,
                         int gap, int w)
{
  const int xs = xt.spacing, ys = yt.spacing, nx = xt.count, ny = yt.count;
  const std::string xFormat = AxisLabelFormat(xLabelFormat, xt);
  const std::string yFormat = AxisLabelFormat(yLabelFormat, yt);

  ApplyFont(axisLabelFont);
  const ImageColour colour = axisLabelFont.colour;
  for (int k = 0; k <= nx; k++)
  {
    // Computed from the first tick each time rather than by repeated adding, which would pile up
    // rounding errors.
    std::string text = TickText(xFormat, xt.first + k * xt.step);
    const int at = left + k * xs;
    int x;
    // A negative value is centred by its digits; the sign stands out left.
    if (!text.empty() && text[0] == '-')
    {
      // With "-20" 24 pixels wide and its digits 18, x is at - 9 + 1 - 6, so the digits start at
      // at - 8, just as an unsigned 20 would.
      int full = TextWidth(text), digits = TextWidth(text.substr(1));
      x = at - digits / 2 + 1 - (full - digits);
    }
    else
      x = at - TextWidth(text) / 2 + 1;
    DrawChartText(text, x, bottom - tick - gap, colour);
  }
  int widest = 0;
  for (int k = 0; k <= ny; k++)
  {
    std::string text = TickText(yFormat, yt.first + k * yt.step);
    const int width = TextWidth(text);
    widest = std::max(widest, width);
    // Right-aligned two tick lengths left of the axis. The y given is the text's top, so half the
    // font height is added to centre it on the tick.
    DrawChartText(text, left - 2 * tick - width, bottom + (w + 1) / 2 + 1 + k * ys, colour);
  }

  if (!xTitle.empty())
  {
    ApplyFont(xTitleFont);
    int x = left + (xs * nx - TextWidth(xTitle)) / 2;
    // Starts below the tick labels. Given the bottom margin reserved in DrawXYChart, this leaves
    // the title's height plus 5 pixels down to the region's edge.
    DrawChartText(xTitle, x, bottom - tick - 2 * gap - w, xTitleFont.colour);
  }
  DrawYAxisTitle(left, bottom, ys * ny, widest, w, nullptr);
}

// Places the y title in one of three modes, left of the labels or above the axis. With a view,
// each text goes through the transform at depth 0; without one it is drawn flat.
void Image::DrawYAxisTitle(int left, int bottom, int axisHeight, int widestLabel, int rotatedExtra,
                           const Transform3D* view)
{
  if (yTitle.empty())
    return;
  const int gap = axisTitleGap;
  const int titleHeight = FontPixelHeight(yTitleFont);
  const int heightLimit = (int)(bitmapHeight / coordinateScale);
  auto draw = [&](const std::string& text, int x, int y) {
    if (view != nullptr)
      TextAtTransformed(*view, Point3D{(double)x, (double)y, 0}, text, yTitleFont.colour);
    else
      DrawChartText(text, x, y, yTitleFont.colour);
  };
  if (yTitleMode == Y_TITLE_HORIZONTAL)
  {
    ApplyFont(yTitleFont);
    int x = std::max(0, left - gap - TextWidth(yTitle));
    // Capped at the bitmap height in unscaled units, so a title above a tall axis is not placed
    // past the top edge.
    int y = std::min(heightLimit,
                     bottom + axisHeight + FontPixelHeight(valueLabelFont) + titleHeight);
    draw(yTitle, x, y);
  }
  else if (yTitleMode == Y_TITLE_ROTATED)
  {
    ImageFont turned = yTitleFont;
    turned.angle = -900;
    ApplyFont(turned);
    int width = TextWidth(yTitle);
    int x = left - 2 * gap - widestLabel - titleHeight - rotatedExtra;
    // The turned text starts at its lower end: an axis of 300 and a text of 100 put it 100 above
    // bottom.
    int y = std::max(0, bottom + (axisHeight - width) / 2);
    draw(yTitle, x, y);
    // Selects the upright font again so the turned one does not stay current.
    ApplyFont(yTitleFont);
  }
  else if (yTitleMode == Y_TITLE_STACKED)
  {
    ApplyFont(yTitleFont);
    int widest = 0;
    for (char c : yTitle)
      widest = std::max(widest, TextWidth(std::string(1, c)));
    const int letters = (int)yTitle.size();
    // Centres the stack on the axis: 6 letters of 15 on an axis of 300 start 195 above bottom and
    // end at 105.
    int y = std::max(0, bottom + axisHeight - (axisHeight - titleHeight * letters) / 2);
    const int column = left - 2 * gap - widest - widestLabel;
    for (char c : yTitle)
    {
      std::string letter(1, c);
      draw(letter, column + (widest - TextWidth(letter)) / 2, y);
      y -= titleHeight;
    }
  }
}

void Image::DrawSeries(const ChartSeries& s, int left, int bottom, const AxisTicks& xt,
                       const AxisTicks& yt)
{
  if (s.x.empty())
    return;
  PlotMapping map{left, bottom, &xt, &yt};
  if (!s.pointsOnly && painter)
  {
    SelectPen(s.lineColour, ScaledPenWidth(s.lineWidth), s.penStyle);
    std::vector<QPoint> points(s.x.size());
    // The painter is called directly here, so the points must go through MapPoint first. A single
    // polyline also lets a dash pattern run on through the points instead of restarting at each.
    for (size_t i = 0; i < s.x.size(); i++)
      points[i] = MapPoint(map.X(s.x[i]), map.Y(s.y[i]));
    painter->drawPolyline(points.data(), (int)points.size());
  }
  // Markers come after the line so that they lie on top of it.
  if (s.markerType != MARKER_NONE && s.markerSize > 0)
    for (size_t i = 0; i < s.x.size(); i++)
      DrawPointMarker(this, s.markerType, s.markerSize, s.markerColour, backgroundColour,
                      map.X(s.x[i]), map.Y(s.y[i]));
}

void Image::DrawXYExtras(int left, int bottom, const AxisTicks& xt, const AxisTicks& yt)
{
  PlotMapping map{left, bottom, &xt, &yt};
  for (const LineSegment& s : segments)
  {
    SelectPen(s.colour, ScaledPenWidth(s.width), s.penStyle);
    DrawLineScaled(map.X(s.x1), map.Y(s.y1), map.X(s.x2), map.Y(s.y2));
  }
  for (const FreeMarker& m : markers)
    DrawPointMarker(this, m.type, m.size, m.colour, backgroundColour, map.X(m.x), map.Y(m.y));
  for (const OutlineMarker& m : outlineMarkers)
    DrawOutlineMarker(this, m.type, m.size, m.colour, m.penWidth, map.X(m.x), map.Y(m.y));
  for (const TextLabel& label : textLabels)
  {
    ApplyFont(label.font);
    int x = map.X(label.x) + label.offsetX;
    int y = map.Y(label.y) + label.offsetY;
    const int width = TextWidth(label.text), height = TextHeight(label.text);
    // The flags say which part of the text sits at the anchor. Right wins over centre and bottom
    // over middle when both are set. As y grows upwards and names the text's top, a bottom anchor
    // adds the full height.
    if (label.flags & LABEL_RIGHT)
      x -= width;
    else if (label.flags & LABEL_CENTRE)
      x -= width / 2;
    if (label.flags & LABEL_BOTTOM)
      y += height;
    else if (label.flags & LABEL_MIDDLE)
      y += height / 2;
    SetTextBackground(plotBackground);
    DrawChartText(label.text, x, y, label.font.colour);
    // Back to white, so the plot's colour does not carry over to text drawn later, such as the
    // title.
    SetTextBackground(0xFFFFFF);
  }
}
