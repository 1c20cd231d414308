// The 3-D grid chart: rows of values over columns drawn as ribbons, areas
// or stacked areas in a box with a floor and two walls, seen through a view
// transform; and the fixed test figure of the 3-D toolkit.
#include <cmath>

#include "charts/imagelib/Image.h"

namespace
{

// Keeps a grid of values and draws it as a surface chart in a box. Setup3DChart must come first,
// as it sizes the arrays the setters write into; Draw3DChart then scales the values, builds a view
// transform and sends every corner of box and rows through it. Drawing ends the set-up, so another
// chart needs a new one. Reference lines, axis top, fonts and the measuring of labels are shared
// with the bar chart. DrawTestFigure uses the transforms alone, without any grid.
const int Grid3DTypes = 3;  // 0 ribbons, 1 areas, 2 stacked areas
const int RibbonThickness = 5;
const double GridCellLimit = 1 << 24;

} // namespace

// All arguments are checked before anything is stored, so a rejected call leaves an earlier set-up
// intact. The sums are formed in long long and the cell count in double, where int could overflow.
// Two columns are the minimum because drawing divides by columns - 1.
ImageResult Image::Setup3DChart(int type, int x, int y, int width, int height, int columns,
                                int rows)
{
  if (x < 0 || y < 0 || (long long)x + width > bitmapWidth ||
      (long long)y + height > bitmapHeight || columns < 2 || rows < 1 || type < 0 ||
      type >= Grid3DTypes || (double)columns * rows > GridCellLimit)
    return IMAGE_BAD_ARGUMENT;
  regionX = x;
  regionY = y;
  regionWidth = width;
  regionHeight = height;
  gridType = type;
  gridColumns = columns;
  gridRows = rows;
  gridValues.assign((size_t)columns * rows, 0.0);
  gridRowColours.assign(rows, 0);
  gridLabels.assign(columns, std::string());
  gridLabelRows = 0;
  barReferenceLines.clear();
  gridSetUp = true;
  return IMAGE_OK;
}

ImageResult Image::Set3DValue(double value, int column, int row)
{
  if (!gridSetUp || column < 0 || column >= gridColumns || row < 0 || row >= gridRows)
    return IMAGE_BAD_ARGUMENT;
  // Values lie row by row: with 5 columns, column 3 of row 2 is element 13.
  gridValues[(size_t)row * gridColumns + column] = value;
  return IMAGE_OK;
}

ImageResult Image::Set3DRowColour(ImageColour colour, int row)
{
  if (!gridSetUp || row < 0 || row >= gridRows)
    return IMAGE_BAD_ARGUMENT;
  gridRowColours[row] = colour;
  return IMAGE_OK;
}

ImageResult Image::Set3DColumnLabel(const char* text, int column)
{
  if (!gridSetUp || column < 0 || column >= gridColumns)
    return IMAGE_BAD_ARGUMENT;
  std::string value = text ? text : "";
  if (value.size() > BAR_LABEL_MAX)
    return IMAGE_TEXT_TOO_LONG;
  gridLabels[column] = value;
  // One font serves all labels, so the font current at the last accepted call is the one used. A
  // null text counts as an empty label, which is not drawn.
  axisLabelFont = currentFont;
  return IMAGE_OK;
}

// Setup3DChart resets this flag to 0, so it has to be set afterwards.
ImageResult Image::Set3DLabelRows(int flag)
{
  if (flag != 0 && flag != 1)
    return IMAGE_BAD_ARGUMENT;
  gridLabelRows = flag;
  return IMAGE_OK;
}

ImageResult Image::Draw3DChart()
{
  if (!gridSetUp)
    return IMAGE_NOT_SET_UP;
  originX = regionX;
  originY = regionY;
  const double sA = std::sin(angleA), cA = std::cos(angleA), sB = std::sin(angleB);
  const int C = gridColumns, rows = gridRows;
  auto value = [&](int r, int c) { return gridValues[(size_t)r * C + c]; };

  // The largest value, or the largest column sum when stacked.
  double largest = 0;
  for (int c = 0; c < C; c++)
  {
    double sum = 0;
    for (int r = 0; r < rows; r++)
    {
      sum += value(r, c);
      // Values 3 and 4 in one column count as 4 for ribbons and areas, but as 7 when stacked.
      // Starting from 0 keeps the result from going negative.
      if (gridType != 2)
        largest = std::max(largest, value(r, c));
    }
    if (gridType == 2)
      largest = std::max(largest, sum);
  }
  for (const ReferenceLine& line : barReferenceLines)
    largest = std::max(largest, line.value);
  largest = std::max(largest, barAxisTop);

  if (valueLabelFont.IsEmpty())
    valueLabelFont = axisLabelFont;
  int left = 0, topRoom = 0, bottom = 0;
  MeasureYAxis(largest, &left, &topRoom);
  // MeasureBarLabels reads the bar chart's members, so the grid's labels are lent to it and the
  // bar chart's own are put back afterwards.
  std::vector<std::string> savedLabels = barLabels;
  int savedLabelRows = barLabelRows;
  barLabels = gridLabels;
  barLabelRows = gridLabelRows;
  const bool staggered = MeasureBarLabels((int)((regionWidth - left - 5) - sA * 130), &bottom);
  barLabels = savedLabels;
  barLabelRows = savedLabelRows;

  const int plotWidth = regionWidth - left - 5;
  const int depthRows = gridType == 2 ? 1 : rows;
  double unit = plotWidth / ((C - 1) * cA + sA) - 1;
  double depth = std::min(130.0, plotWidth / 10.0 + (depthRows > 1 ? 10.0 * depthRows : 0));
  // The depth's slant is spread over the column steps, and a step never falls below 1. With
  // plotWidth 400, 5 columns, one row, sA 0.5 and cA 0.866, unit goes from 99.9 to 94.9 at depth
  // 40.
  unit = std::max(1.0, unit - depth * sA / (C - 1));
  topRoom = std::max(topRoom, (int)(depth * sB));
  AxisTicks ticks;
  if (!ComputeValueAxisTicks(0, largest, regionHeight - bottom - topRoom - TitleHeight(),
                        minValueTickSpacing, true, &ticks))
  {
    gridSetUp = false;
    return IMAGE_OK;
  }
  const int H = ticks.spacing * ticks.count;
  const double W = unit * (C - 1);

  // The view: around the plot's corner, tilted by B about X and turned by
  // A about Y, sheared back so that vertical lines stay vertical.
  Transform3D view = TranslationTransform3D(-left, -bottom, 0);
  RotateTransformX3D(&view, -angleB);
  RotateTransformY3D(&view, -angleA);
  Point3D low{(double)left, (double)bottom, 0}, high{(double)left, (double)bottom + 100, 0};
  ApplyTransform3D(view, &low);
  ApplyTransform3D(view, &high);
  // The two probes show how far a vertical line leans after the rotations: 10 across over 95 up
  // gives a factor of -10/95. The test avoids dividing by zero when the line has collapsed to one
  // height.
  if (high.y != low.y)
    ShearTransformXByY3D(&view, -(high.x - low.x) / (high.y - low.y));
  // Moves the plot's corner back to where it was, so that left and bottom remain valid for the
  // labels.
  TranslateTransform3D(&view, left, bottom, 0);

  auto at = [&](double x, double y, double z) {
    Point3D p{left + x, bottom + y, z};
    ApplyTransform3D(view, &p);
    return p;
  };
  auto polygon = [&](const std::vector<Point3D>& points) {
    std::vector<int> xy;
    for (const Point3D& p : points)
    {
      xy.push_back((int)p.x);
      xy.push_back((int)p.y);
    }
    DrawPolygonScaled(xy.data(), (int)points.size());
  };
  auto line = [&](Point3D a, Point3D b) { DrawLineScaled((int)a.x, (int)a.y, (int)b.x, (int)b.y); };

  // Box: floor, left wall and back wall, grid lines, reference lines, edges.
  SelectPen(plotBackground, 1, 0);
  SelectBrush(plotBackground);
  polygon({at(0, 0, 0), at(W, 0, 0), at(W, 0, depth), at(0, 0, depth)});
  polygon({at(0, 0, 0), at(0, H, 0), at(0, H, depth), at(0, 0, depth)});
  polygon({at(0, 0, depth), at(W, 0, depth), at(W, H, depth), at(0, H, depth)});
  SelectPen(gridColour, 1, 0);
  for (int k = 0; k <= ticks.count; k++)
  {
    const double y = k * ticks.spacing;
    line(at(0, y, 0), at(0, y, depth));
    line(at(0, y, depth), at(W, y, depth));
  }
  for (int c = 1; c < C; c++)
    line(at(c * unit, 0, depth), at(c * unit, H, depth));
  for (int i = (int)barReferenceLines.size() - 1; i >= 0; i--)
  {
    const ReferenceLine& reference = barReferenceLines[i];
    if (reference.width <= 0)
      continue;
    SelectPen(reference.colour, reference.width, 0);
    const double y = ClampToPixel(reference.value * ticks.pixelsPerUnit);
    line(at(0, y, 0), at(0, y, depth));
    line(at(0, y, depth), at(W, y, depth));
  }
  SelectPen(axisColour, 1, 0);
  line(at(0, 0, 0), at(W, 0, 0));
  line(at(0, 0, 0), at(0, H, 0));
  line(at(0, 0, 0), at(0, 0, depth));
  line(at(W, 0, 0), at(W, 0, depth));
  line(at(0, H, 0), at(0, H, depth));

  // Rows from the back to the front.
  std::vector<double> base(C, 0.0);
  // Back rows come first so that nearer ones cover them. When stacking, this also means the last
  // row forms the bottom of the pile.
  for (int r = rows - 1; r >= 0; r--)
  {
    const ImageColour colour = gridRowColours[r];
    const ImageColour lighter = ShadeColour(colour, 1.2);
    // Each row sits in the middle of its own strip: depth 60 and three rows give 10, 30 and 50.
    // Stacked rows all share the middle of the box.
    const double z = gridType == 2 ? depth / 2 : depth * (r + 0.5) / rows;
    std::vector<double> heights(C), lows(C);
    for (int c = 0; c < C; c++)
    {
      lows[c] = gridType == 2 ? base[c] : 0;
      heights[c] = lows[c] + ClampToPixel(value(r, c) * ticks.pixelsPerUnit);
    }
    for (int c = 0; c + 1 < C; c++)
    {
      const double x0 = c * unit, x1 = (c + 1) * unit;
      if (gridType != 0)
      {
        SelectPen(colour, 1, 0);
        SelectBrush(colour);
        polygon({at(x0, lows[c], z), at(x0, heights[c], z), at(x1, heights[c + 1], z),
                 at(x1, lows[c + 1], z)});
      }
      // Every type gets this lighter band along its upper edge; for ribbons it is all there is,
      // for areas it gives the top some thickness.
      SelectPen(colour, 1, 0);
      SelectBrush(lighter);
      polygon({at(x0, heights[c], z), at(x1, heights[c + 1], z),
               at(x1, heights[c + 1], z + RibbonThickness), at(x0, heights[c], z + RibbonThickness)});
    }
    // The tops of this row become the floor of the next, which is why base may change only after
    // all segments are drawn.
    if (gridType == 2)
      for (int c = 0; c < C; c++)
        base[c] = heights[c];
  }

  // Column labels under the front edge, the value axis and the title.
  ApplyFont(axisLabelFont);
  const int w = FontPixelHeight(axisLabelFont);
  int labelled = 0;
  for (int c = 0; c < C; c++)
  {
    if (gridLabels[c].empty())
      continue;
    labelled++;
    // Only x comes from the view; the height is the flat one, so the labels stay on level rows.
    Point3D p = at(c * unit, 0, 0);
    const int top = std::max(0, bottom - smallLabelGap) -
                    ((staggered && labelled % 2 == 0) ? w + smallLabelGap : 0);
    DrawChartText(gridLabels[c], (int)p.x - TextWidth(gridLabels[c]) / 2, top,
                  axisLabelFont.colour);
  }
  DrawValueAxis(left, bottom, ticks, &view);
  if (!title.empty())
  {
    ApplyFont(titleFont);
    const int width = TextWidth(title);
    int top = bottom + H + 5 + FontPixelHeight(titleFont) + (int)(depth * sB);
    int x = left + ((int)W - width) / 2;
    // A title taking 0.66 of the plot width or more is centred in the region and raised by
    // topRoom, though never above the region's upper edge.
    if (width >= 0.66 * W)
    {
      x = (regionWidth - width) / 2;
      top += topRoom;
    }
    DrawChartText(title, x, std::min(top, regionHeight), titleFont.colour);
  }
  gridSetUp = false;
  gridValues.clear();
  gridLabels.clear();
  gridRowColours.clear();
  barReferenceLines.clear();
  return IMAGE_OK;
}

ImageResult Image::DrawTestFigure()
{
  Transform3D view = TranslationTransform3D(-80, -80, 0);
  RotateTransformX3D(&view, 0.2094240837696335);
  RotateTransformY3D(&view, 0.2094240837696335);
  TranslateTransform3D(&view, 60, 60, 0);
  const double w = regionWidth / 2.0, h = regionHeight / 2.0, d = regionWidth / 4.0;
  SelectPen(0, 1, 0);
  const Point3D front[] = {{80, 80, 0}, {80 + w, 80, 0}, {80 + w, 80 + h, 0}, {80, 80 + h, 0}};
  // Starting at the last corner lets the four lines close the rectangle.
  MoveToTransformed(view, front[3]);
  for (const Point3D& p : front)
    LineToTransformed(view, p);
  const Point3D side[] = {{80 + w, 80, 0}, {80 + w, 80, d}, {80 + w, 80 + h, d}, {80 + w, 80 + h, 0}};
  // Here the first line has no length and the side stays open at its fourth edge, which the front
  // has already drawn.
  MoveToTransformed(view, side[0]);
  for (const Point3D& p : side)
    LineToTransformed(view, p);
  return IMAGE_OK;
}
