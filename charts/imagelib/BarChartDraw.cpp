// Drawing a bar chart: the oblique floor and walls, staggered category
// labels, row labels, the value axis and the bars with shaded faces.
#include <cmath>

#include "charts/imagelib/ChartNumberFormat.h"
#include "charts/imagelib/Image.h"

// Draws a bar chart in oblique projection, with y growing upwards from the region's lower edge.
// DrawBarChart runs the sequence: it measures the text around the plot, derives category width and
// depth from what is left, asks for axis ticks, then paints frame, labels, axis, bars and title so
// that later parts cover earlier ones. The label helpers come as a pair, one measuring or testing
// and one drawing, and both must use the same positions. The pen, brush and font selected on the
// image are shared state, so text is measured only after its font is applied.
BarGaps ComputeBarGaps(int CW, int C, int G, int outerPercent, int innerPercent)
{
  BarGaps gaps;
  // A lone bar has no inner gap. With CW 60, two categories and 20 percent, outer is 12, then 18,
  // which leaves a bar 24 wide.
  if (G == 1)
  {
    gaps.outer = CW * outerPercent / 100;
    if (C == 1)
      gaps.outer *= 2;
    else if (C == 2)
      gaps.outer = (int)(gaps.outer * 1.5);
    gaps.inner = 0;
  }
  else if (G == 2)
  {
    gaps.outer = CW * outerPercent / 150;
    gaps.inner = CW * innerPercent / 100;
  }
  else
  {
    gaps.outer = CW * outerPercent / 200;
    gaps.inner = CW * innerPercent / 150;
  }
  // The bars share what the gaps leave, rounded down. For CW 100, G 2, outer 20 and inner 10 that
  // is (100 - 40 - 10) / 2 = 25.
  gaps.width = (CW - 2 * gaps.outer - (G - 1) * gaps.inner) / G;
  // Bars under 3 wide give up their percentages for gaps of 1: CW 10 with three bars yields width
  // 2. The outer value is left as it was, since DrawBarChart centres the group from inner and
  // width alone.
  if (gaps.width < 3)
  {
    gaps.inner = 1;
    gaps.width = (CW - G - 1) / G;
  }
  return gaps;
}

// The order of measuring matters: axis text fixes left, left and the row labels fix the category
// width, that width decides whether labels are turned, and only then is bottom final and the
// height for ticks known. ClearBarChart runs at the end even when no ticks could be computed, and
// the result is still IMAGE_OK.
ImageResult Image::DrawBarChart()
{
  if (!barSetUp)
    return IMAGE_NOT_SET_UP;
  originX = regionX;
  originY = regionY;
  categoryLabelBoxes.clear();
  categoryLeaders.clear();
  const double sA = std::sin(angleA), cA = std::cos(angleA), sB = std::sin(angleB);
  const int C = barCategories, rows = barRows, G = barGroupBars, layers = barLayers;

  // The largest stack, the reference lines and the axis top.
  bool anyStack = false;
  double largest = 0;
  // Testing layers first keeps the division in the second condition from dividing by zero.
  for (size_t stack = 0; layers > 0 && stack < barCells.size() / layers; stack++)
  {
    double sum = 0;
    for (int l = 0; l < layers; l++)
      sum += barCells[stack * layers + l].value;
    // The first sum replaces the initial 0, so stacks of -5 and -2 give -2 here; the reference
    // lines and barAxisTop can then only raise it.
    largest = anyStack ? std::max(largest, sum) : sum;
    anyStack = true;
  }
  for (const ReferenceLine& line : barReferenceLines)
    largest = std::max(largest, line.value);
  largest = std::max(largest, barAxisTop);

  if (valueLabelFont.IsEmpty())
    valueLabelFont = axisLabelFont;
  int left = 0, topRoom = 0;
  MeasureYAxis(largest, &left, &topRoom);
  int bottom = 0;
  // Depth is not known yet, so the widest possible sideways offset of one row is reserved: depth
  // is capped at 130 further down. The answer is an estimate that BarLabelsStandClear checks
  // against the real category width.
  const bool staggered =
      MeasureBarLabels((int)((regionWidth - left - 5) - sA * 130), &bottom);

  int rowLabelRoom = 0;
  for (const std::string& label : barRowLabels)
    if (!label.empty())
      rowLabelRoom = std::max(rowLabelRoom, TextWidth(label, &rowLabelFont) + 2);
  const int plotWidth = regionWidth - rowLabelRoom - left - 5;

  // The plot spans C category widths of cA * unit plus a slant of sA * unit per row. With
  // plotWidth 400, one row, four categories, sA 0.5 and cA 0.866, unit is 100.9, reduced to 99.9,
  // and CW becomes 86.
  double unit = plotWidth / (rows * sA + C * cA);
  if (unit > 4)
    unit -= 1;
  double depth = regionWidth / 10;
  // A region 500 wide starts with depth 50. A unit of 120 changes it to 60 and a unit of 60 to 30,
  // while a unit of 40 leaves it at 50.
  if (unit > depth)
    depth = unit * 0.5;
  depth = std::min(depth, 130.0);
  const int CW = (int)(cA * unit);
  // Labels too long for their places, even staggered, read upwards under
  // their categories instead, so every one shows whole.
  const bool turned = !BarLabelsStandClear(left, CW, staggered);
  ImageFont turnedFont;
  // This replaces the bottom measured for level labels, so it has to happen before the tick
  // computation subtracts bottom from the height.
  if (turned)
    turnedFont = TurnBarLabels(CW, &bottom);
  const int RX = (int)(sA * depth);
  const int RY = (int)(depth * sB);
  // The back wall stands rows * RY higher than the front edge, and the ticks must leave at least
  // that much room above them.
  if (topRoom < rows * RY)
    topRoom = rows * RY;

  AxisTicks ticks;
  // Without usable ticks the defaults are taken, and the n > 0 test below decides whether frame,
  // labels and bars are drawn. The title does not depend on it.
  if (!ComputeValueAxisTicks(0, largest, regionHeight - bottom - topRoom - TitleHeight(),
                        minValueTickSpacing, true, &ticks))
    ticks = AxisTicks();
  const int S = ticks.spacing, n = ticks.count;

  const BarGaps gaps = ComputeBarGaps(CW, C, G, outerGapPercent, innerGapPercent);
  const int inner = gaps.inner, F = gaps.width;
  // A bar is as deep as it is wide, held between 0.7 and 0.8 of the row depth. For depth 50, a
  // width of 20 gives 35, 37 stays, and 60 gives 40.
  int D = F;
  if (D < 0.7 * depth)
    D = (int)(0.7 * depth);
  if (D > 0.8 * depth)
    D = (int)(0.8 * depth);
  const int DX = (int)(D * sA), DY = (int)(D * sB);
  // A row offset of 0 (a region too small for depth) shifts nothing.
  const int shift = RY != 0 ? (int)((double)(RY - DY) / RY * RX) : 0;
  // Centres the group in its category: CW 86 with two bars of 25 and an inner gap of 10 leaves 13
  // on the left, before the shift.
  const int X0 = (CW - G * F - (G - 1) * inner) / 2 + shift;

  if (n > 0)
  {
    DrawBarFrame(left, bottom, C, CW, rows, RX, RY, ticks, true);
    if (turned)
      DrawTurnedCategoryLabels(barLabels, turnedFont, left, bottom, CW);
    else
      DrawCategoryLabels(barLabels, staggered, left, bottom, CW);
    ApplyFont(rowLabelFont);
    for (int r = 0; r < rows; r++)
      if (!barRowLabels[r].empty())
        DrawChartText(barRowLabels[r], left + C * CW + RX * (r + 1),
                      bottom + r * RY + RY / 2 + FontPixelHeight(rowLabelFont) / 4,
                      rowLabelFont.colour);
    DrawValueAxis(left, bottom, ticks, nullptr);

    // Rows are painted from back to front so that nearer bars cover farther ones. Reversing the
    // loop would let the back rows overwrite the front.
    for (int r = rows - 1; r >= 0; r--)
      for (int c = 0; c < C; c++)
        for (int j = 0; j < G; j++)
        {
          const int x = left + r * RX + c * CW + X0 + j * (F + inner);
          // With this start, the back edge of a bar's base, DY higher, falls on the line between
          // its row and the next.
          int y = bottom + r * RY + (RY - DY);
          for (int l = 0; l < layers; l++)
          {
            // The layer varies fastest, then the bar, the row and the category. With 2 rows, 3
            // bars and 2 layers, category 1, row 0, bar 2, layer 1 is cell 17. The cast makes the
            // product run in size_t rather than int.
            const BarCell& cell = barCells[(((size_t)c * rows + r) * G + j) * layers + l];
            const int h = ClampToPixel(cell.value * ticks.pixelsPerUnit);
            DrawBar3D(x, y, cell.colour, F, h, DX, DY, l == layers - 1);
            // The next layer starts where this one ended, in already converted heights, so no seam
            // appears between them. Only the last layer gets a top face.
            y += h;
          }
        }
  }

  if (!title.empty())
  {
    ApplyFont(titleFont);
    const int width = TextWidth(title);
    const int top = S * n + 5 + rows * RY + bottom + FontPixelHeight(titleFont);
    int x;
    // A title narrower than two thirds of the back wall is centred over that wall; a wider one is
    // centred in the whole region.
    if (width < (C * CW * 2) / 3)
      x = left + rows * RX + (C * CW - width) / 2;
    else
      x = (regionWidth - width) / 2;
    DrawChartText(title, x, top, titleFont.colour);
  }
  ClearBarChart();
  return IMAGE_OK;
}

// Paints the front, then the right side, then the top, each outlined in a darker shade of its own
// fill. A height of 0 or less leaves out front and side, so such a bar shows only as a flat top
// face on its base.
void Image::DrawBar3D(int x, int y, ImageColour colour, int F, int h, int dx, int dy, bool topFace)
{
  if (h > 0)
  {
    SelectPen(ShadeColour(colour, 0.88), 1, 0);
    SelectBrush(colour);
    DrawRectangleScaled(x, y + h - 1, x + F, y);
    const ImageColour side = ShadeColour(colour, sideShade);
    SelectPen(ShadeColour(side, 0.88), 1, 0);
    SelectBrush(side);
    int xy[8] = {x + F, y + 1, x + F, y + h, x + F + dx, y + h + dy - 1, x + F + dx, y + dy + 1};
    DrawPolygonScaled(xy, 4);
  }
  if (topFace)
  {
    const ImageColour top = ShadeColour(colour, topShade);
    SelectPen(ShadeColour(top, 0.88), 1, 0);
    SelectBrush(top);
    // A flat bar gets its front edge one unit higher, which keeps it off the line it stands on;
    // with dy 2 or less the face would become too thin for that.
    const int raise = (h <= 0 && dy > 2) ? 1 : 0;
    int xy[8] = {x, y + h + raise, x + dx, y + h + dy, x + F + dx, y + h + dy, x + F, y + h + raise};
    DrawPolygonScaled(xy, 4);
  }
}

// Decides between one and two rows of labels and returns the room they need below the plot,
// including the x title. It works from evenly spaced places, before the category width exists. A
// barLabelRows of 1 forces two rows and skips the test.
bool Image::MeasureBarLabels(int width, int* bottom)
{
  const std::vector<std::string>& labels = barLabels;
  ApplyFont(axisLabelFont);
  const int w = FontPixelHeight(axisLabelFont);
  const int count = (int)labels.size();
  bool staggered = barLabelRows == 1;
  if (count > 0)
  {
    const double spacing = (double)(width - 5) / count;
    // Starting far to the left lets the first label pass unless it is extremely wide.
    double previousRight = -6 * spacing;
    for (int i = 0; i < count && !staggered; i++)
    {
      if (labels[i].empty())
        continue;
      const int labelWidth = TextWidth(labels[i]);
      const double leftEdge = spacing * i - labelWidth / 2 - 1;
      // Neighbours need at least one font height between them. With spacing 50, labels 44 wide and
      // w 12, the first ends at 23 and the next starts at 27, so the gap of 4 calls for
      // staggering. Empty labels are skipped and leave their space to the others.
      if (leftEdge - previousRight < w)
        staggered = true;
      previousRight = spacing * i + labelWidth / 2 + 1;
    }
  }
  *bottom = staggered ? 2 * w + 2 * smallLabelGap : w + smallLabelGap;
  if (!xTitle.empty())
    *bottom += FontPixelHeight(xTitleFont) + smallLabelGap;
  return staggered;
}

// L and B are the front left corner of the floor. The background goes first, then the grid, the
// reference lines and finally the axis edges, which must stay visible over the ends of the other
// lines.
void Image::DrawBarFrame(int L, int B, int C, int CW, int rows, int RX, int RY,
                         const AxisTicks& ticks, bool grid)
{
  const int S = ticks.spacing, n = ticks.count, m = ticks.minorCount;
  const int W = C * CW, H = n * S, DXt = rows * RX, DYt = rows * RY;

  SelectPen(plotBackground, 1, 0);
  SelectBrush(plotBackground);
  // One hexagon covers the left wall, the back wall and the floor together: up the front left
  // edge, along the slanted top, down the right edge of the back wall and back along the floor.
  int walls[12] = {L, B, L, B + H, L + DXt, B + H + DYt, L + DXt + W, B + H + DYt,
                   L + DXt + W, B + DYt, L + W, B};
  DrawPolygonScaled(walls, 6);

  SelectPen(gridColour, 1, 0);
  for (int k = 1; k < rows; k++)
    DrawLineScaled(L + k * RX, B + k * RY, L + k * RX + W, B + k * RY);
  for (int k = 1; k < C; k++)
    DrawLineScaled(L + k * CW, B, L + DXt + k * CW, B + DYt);

  // A line up the left wall and along the back wall at height y.
  auto wallLine = [&](int y, int backY) {
    MoveToScaled(L, y);
    LineToScaled(L + DXt, backY);
    LineToScaled(L + DXt + W, backY);
  };
  if (grid)
  {
    for (int k = 0; k < n; k++)
      wallLine(B + k * S, B + k * S + DYt);
    // Minor lines appear only when they are at least 8 apart: a spacing of 40 in 5 parts
    // qualifies, 30 in 4 parts does not.
    if (m > 0 && (double)S / m >= 8)
    {
      SelectPen(ShadeColour(plotBackground, 0.9), 1, 0);
      for (int k = 0; k < n; k++)
        for (int j = 1; j < m; j++)
        {
          // Adding 0.45 before the cast makes it round instead of truncate: an offset of 8.6
          // becomes 9, while 12.5 stays 12.
          double y = B + k * S + j * (double)S / m + 0.45;
          wallLine((int)y, (int)(y + DYt));
        }
    }
    SelectPen(gridColour, 1, 0);
    for (int k = 0; k < C; k++)
      DrawLineScaled(L + DXt + k * CW, B + DYt, L + DXt + k * CW, B + DYt + H);
  }

  // Going backwards paints the first reference line last, so it lies on top where lines cross or
  // coincide. Lines without width are not drawn, though DrawBarChart still counts their values for
  // the axis.
  for (int r = (int)barReferenceLines.size() - 1; r >= 0; r--)
  {
    const ReferenceLine& line = barReferenceLines[r];
    if (line.width <= 0)
      continue;
    SelectPen(line.colour, line.width, 0);
    int y = ClampToPixel(line.value * ticks.pixelsPerUnit) - line.width / 2 + B;
    wallLine(y, y + DYt);
  }

  SelectPen(axisColour, 1, 0);
  MoveToScaled(L, B);
  LineToScaled(L, B + H);
  LineToScaled(L + DXt, B + H + DYt);
  LineToScaled(L + DXt, B + DYt);
  LineToScaled(L, B);
  MoveToScaled(L + DXt + W, B + DYt);
  LineToScaled(L + DXt + W, B + H + DYt);
  LineToScaled(L + DXt, B + H + DYt);
  MoveToScaled(L, B);
  LineToScaled(L + DXt, B + DYt);
  LineToScaled(L + DXt + W, B + DYt);
  LineToScaled(L + W, B);
  LineToScaled(L, B);
}

void Image::DrawCategoryLabels(const std::vector<std::string>& labels, bool staggered, int L,
                               int B, int CW)
{
  ApplyFont(axisLabelFont);
  const int w = FontPixelHeight(axisLabelFont);
  const int gap = smallLabelGap;
  const int top = std::max(0, B - gap);
  int labelled = 0;
  for (int c = 0; c < (int)labels.size(); c++)
  {
    if (labels[c].empty())
      continue;
    labelled++;
    // Only labels with text are counted, so the second, fourth and so on go to the lower row even
    // when empty categories lie between them. BarLabelsStandClear relies on the same alternation.
    const int labelTop = (staggered && labelled % 2 == 0) ? top - w - gap : top;
    const int width = TextWidth(labels[c]);
    const int x = L + c * CW + (CW - width) / 2;
    DrawCategoryLabel(labels[c], axisLabelFont.colour, x, labelTop, x + width, labelTop - w,
                      labelTop, L + c * CW + CW / 2, B);
  }
  DrawCategoryTitle(L, (int)labels.size() * CW, staggered ? top - 2 * w - 2 * gap : top - gap - w);
}

// Repeats the placing of DrawCategoryLabels with the final category width, so a change to one has
// to be made in the other. It fails when a label leaves the region, comes within a font height of
// the next in its row, or stands in the way of a neighbour's leader line.
bool Image::BarLabelsStandClear(int L, int CW, bool staggered)
{
  ApplyFont(axisLabelFont);
  const int w = FontPixelHeight(axisLabelFont);
  const int gap = smallLabelGap;
  struct Placed
  {
    int left, right, centre;
  };
  std::vector<Placed> placed;
  for (int c = 0; c < (int)barLabels.size(); c++)
  {
    if (barLabels[c].empty())
      continue;
    const int width = TextWidth(barLabels[c]);
    const int left = L + c * CW + (CW - width) / 2;
    if (left < 0 || left + width > regionWidth)
      return false;
    placed.push_back(Placed{left, left + width, L + c * CW + CW / 2});
  }
  // Staggered, the labelled categories alternate between the rows: the
  // next label of a row is two on, and the leader lines of the lower row's
  // neighbours pass the upper row's labels.
  const size_t next = staggered ? 2 : 1;
  for (size_t i = 0; i < placed.size(); i++)
  {
    if (i + next < placed.size() && placed[i + next].left - placed[i].right < w)
      return false;
    const bool upper = !staggered || i % 2 == 0;
    if (staggered && upper)
      for (size_t j : {i - 1, i + 1})
        if (j < placed.size() && placed[j].centre >= placed[i].left - gap &&
            placed[j].centre <= placed[i].right + gap)
          return false;
  }
  return true;
}

// Shrinks a copy of the axis font until a line of it fits CW - 2 and the longest label takes at
// most two fifths of the region height, for example 120 of 300. Size 4 is accepted whether it fits
// or not.
ImageFont Image::TurnBarLabels(int CW, int* bottom)
{
  ImageFont font = axisLabelFont;
  font.angle = -900;
  int widest = 0;
  for (; font.size >= 4; font.size--)
  {
    ApplyFont(font);
    widest = 0;
    for (const std::string& label : barLabels)
      widest = std::max(widest, TextWidth(label));
    if (font.size == 4 ||
        (FontPixelHeight(font) <= CW - 2 && widest <= regionHeight * 2 / 5))
      break;
  }
  *bottom = widest + smallLabelGap;
  if (!xTitle.empty())
    *bottom += FontPixelHeight(xTitleFont) + smallLabelGap;
  return font;
}

void Image::DrawTurnedCategoryLabels(const std::vector<std::string>& labels,
                                     const ImageFont& font, int L, int B, int CW)
{
  const int h = FontPixelHeight(font);
  const int gap = smallLabelGap;
  const int top = std::max(0, B - gap);
  int widest = 0;
  for (int c = 0; c < (int)labels.size(); c++)
  {
    if (labels[c].empty())
      continue;
    ApplyFont(font);
    const int width = TextWidth(labels[c]);
    widest = std::max(widest, width);
    // A turned text starts at its anchor and runs upwards; its letters
    // stand to the right of the anchor.
    const int x = L + c * CW + CW / 2 - h / 2;
    DrawCategoryLabel(labels[c], font.colour, x, top, x + h, top - width, top - width,
                      L + c * CW + CW / 2, B);
  }
  ApplyFont(axisLabelFont);
  DrawCategoryTitle(L, (int)labels.size() * CW, top - widest - gap);
}

// The leader runs from just below the front edge of the floor to the label's upper edge. The same
// numbers are recorded, so the stored boxes match what was drawn.
void Image::DrawCategoryLabel(const std::string& label, ImageColour colour, int x1, int y1,
                              int x2, int y2, int textTop, int leaderX, int B)
{
  DrawChartText(label, x1, textTop, colour);
  SelectPen(gridColour, 1, 0);
  DrawLineScaled(leaderX, B - 1, leaderX, y1);
  RecordCategoryLabel(x1, y1, x2, y2, leaderX, B - 1, y1);
}

void Image::DrawCategoryTitle(int L, int width, int top)
{
  if (xTitle.empty())
    return;
  ApplyFont(xTitleFont);
  DrawChartText(xTitle, L + (width - TextWidth(xTitle)) / 2, top, xTitleFont.colour);
}

void Image::RecordCategoryLabel(int x1, int y1, int x2, int y2, int leaderX, int leaderFrom,
                                int leaderTo)
{
  auto box = [this](int ax, int ay, int bx, int by) {
    // Mapping may turn the axes round, so the corners are sorted again before they form a
    // rectangle.
    const QPoint a = MapPoint(ax, ay), b = MapPoint(bx, by);
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
                 QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
  };
  // A box's far edges are the first pixels outside it.
  QRect label = box(x1, y1, x2, y2);
  label.adjust(0, 0, -1, -1);
  categoryLabelBoxes.push_back(label);
  // A leader's end points are themselves part of the line, so unlike the label its box is not
  // shrunk.
  categoryLeaders.push_back(box(leaderX, leaderFrom, leaderX, leaderTo));
}

// Labels the ticks from 0 up to and including count. Each text ends axisTitleGap left of the axis,
// but never starts left of 0. With a view the positions pass through its transform, as Draw3DChart
// needs; DrawBarChart passes null.
void Image::DrawValueAxis(int L, int B, const AxisTicks& ticks, const Transform3D* view)
{
  ApplyFont(valueLabelFont);
  int widest = 0;
  for (int k = 0; k <= ticks.count; k++)
  {
    std::string text;
    FormatWithThousands(k * ticks.step, &text, 20);
    const int width = TextWidth(text);
    widest = std::max(widest, width);
    const int x = std::max(0, L - axisTitleGap - width);
    // Text is placed by its upper edge, so half its height is added to centre it on the tick.
    const int y = k * ticks.spacing + TextHeight(text) / 2 + B + 1;
    if (view != nullptr)
      TextAtTransformed(*view, Point3D{(double)x, (double)y, 0}, text, valueLabelFont.colour);
    else
      DrawChartText(text, x, y, valueLabelFont.colour);
  }
  DrawYAxisTitle(L, B, ticks.count * ticks.spacing, widest, 0, view);
}
