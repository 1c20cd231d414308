// XY charts: setup checks, the plot area at two coordinate scales, the plot
// background, where series, fills, grid and zero lines land, and charts too
// small or empty.
#include <gtest/gtest.h>

#include <map>

#include "ChartPixels.h"
#include "ChartTestSupport.h"
#include "charts/imagelib/Image.h"

namespace
{

const ImageColour Red = MakeImageColour(255, 0, 0);
const ImageColour Blue = MakeImageColour(0, 0, 255);
const ImageColour Green = MakeImageColour(0, 160, 0);

struct PlotArea
{
  int left, right, bottom, top;
};

PlotArea ReadPlotArea(const Image& image)
{
  PlotArea a;
  image.GetPlotArea(&a.left, &a.right, &a.bottom, &a.top);
  return a;
}

// Begins a width x height chart with the system's usual fonts and sets up
// an XY chart over all of it.
void BeginXY(Image* image, int width, int height, int series, double scale = 1)
{
  EnsureGuiApplication();
  ASSERT_EQ(image->BeginChartOnDC(nullptr, width, height), IMAGE_OK);
  image->SetCoordinateScale(scale);
  image->SetAxisFont("Arial", 10, 0, false, false, 0);
  ASSERT_EQ(image->SetupXYChart(0, 0, width, height, series), IMAGE_OK);
}

TEST(XYChartTest, SetupAndFeedingChecks)
{
  Image image;
  BeginXY(&image, 300, 200, 5);
  EXPECT_EQ(image.SetupXYChart(10, 0, 300, 200, 5), IMAGE_BAD_ARGUMENT);
  EXPECT_EQ(image.SetupXYChart(-1, 0, 100, 100, 5), IMAGE_BAD_ARGUMENT);
  EXPECT_EQ(image.SetupXYChart(0, 0, 100, 100, 2000000000), IMAGE_BAD_ARGUMENT);
  ASSERT_EQ(image.SetupXYChart(0, 0, 300, 200, 5), IMAGE_OK);
  EXPECT_EQ(image.AddSeriesPoint(1, 1, 5), IMAGE_BAD_ARGUMENT);
  EXPECT_EQ(image.AddSeriesPoint(1, 1, -1), IMAGE_BAD_ARGUMENT);
  EXPECT_EQ(image.AddSeriesPoint(1, 1, 4), IMAGE_OK);
  EXPECT_EQ(image.SetSeriesStyle(Red, 2, 5), IMAGE_BAD_ARGUMENT);
  EXPECT_EQ(image.SetSeriesMarker(1, 6, Red, 5), IMAGE_BAD_ARGUMENT);
  EXPECT_EQ(image.SetSeriesPointsOnly(1, 5), IMAGE_BAD_ARGUMENT);
  EXPECT_EQ(image.SetSeriesPenStyle(1, 5), IMAGE_BAD_ARGUMENT);
  EXPECT_EQ(image.AddSeriesFill(Red, -1, 0), IMAGE_BAD_ARGUMENT);
  EXPECT_EQ(image.AddSeriesFill(Red, 0, 5), IMAGE_BAD_ARGUMENT);
  EXPECT_EQ(image.AddSeriesFill(Red, 0, -1), IMAGE_OK);
  EXPECT_EQ(image.SetXAxisTitle(std::string(200, 'x').c_str()), IMAGE_TEXT_TOO_LONG);

  EXPECT_EQ(image.DrawXYChart(), IMAGE_OK);
  // Drawing consumed the series.
  EXPECT_EQ(image.AddSeriesPoint(1, 1, 0), IMAGE_BAD_ARGUMENT);

  // Drawing made the value-label font a copy of the axis font (10 high). A
  // rejected Y title still sets its mode: mode 1 needs no room above.
  int width = 0, height = 0;
  ASSERT_EQ(image.SetYAxisTitle("Rate~per cent", 0), IMAGE_OK);
  image.MeasureYAxis(1, &width, &height);
  EXPECT_EQ(height, 10 + 2 * 10 + 10);  // labels, two title lines, labels
  EXPECT_EQ(image.SetYAxisTitle(std::string(200, 'y').c_str(), 1), IMAGE_TEXT_TOO_LONG);
  image.MeasureYAxis(1, &width, &height);
  EXPECT_EQ(height, 10);
  int labelWidth = image.TextWidth("1");
  image.SetYAxisTitle("Rate", 1);
  image.MeasureYAxis(1, &width, &height);
  EXPECT_EQ(width, labelWidth + 2 * 10 + 5 + 10 + 2 * 5);  // W + H + 2 gaps
  image.SetYAxisTitle("Rate", 7);
  image.MeasureYAxis(1, &width, &height);
  EXPECT_EQ(width, 0);
  image.EndChart();
}

TEST(XYChartTest, PlotAreaIsTheSameInLogicalUnitsAtScaleTwo)
{
  PlotArea areas[2];
  for (int i = 0; i < 2; i++)
  {
    Image image;
    const int scale = i + 1;
    BeginXY(&image, 400 * scale, 300 * scale, 1, scale);
    image.AddSeriesPoint(0, 0, 0);
    image.AddSeriesPoint(1, 1, 0);
    ASSERT_EQ(image.DrawXYChart(), IMAGE_OK);
    areas[i] = ReadPlotArea(image);
    image.EndChart();
  }
  EXPECT_EQ(areas[1].left, areas[0].left);
  EXPECT_EQ(areas[1].right, areas[0].right);
  // Bottom margin: gap 3 + 5 + tick 5 + 10 = 23. Above: label 10 + an
  // (empty) title line 10 + label 10 = 30. Height 300 - 23 - 30 - 10 = 237:
  // N = 7, steps of 0.2 (0.1 falls short); 1 lies on the fifth tick, so the
  // axis goes on to the next: 0 to 1.2, 6 ticks 237 / 6 = 39 apart.
  EXPECT_EQ(areas[0].bottom, 23);
  EXPECT_EQ(areas[0].top, 23 + 6 * 39);
  EXPECT_EQ(areas[1].bottom, areas[0].bottom);
  EXPECT_EQ(areas[1].top, areas[0].top);
}

// The most common colour in the middle third of the plot area.
ImageColour CommonPlotColour(Image& image, const PlotArea& a)
{
  std::map<ImageColour, int> counts;
  QPoint lowLeft = image.MapToPixel(a.left + (a.right - a.left) / 3, a.bottom + (a.top - a.bottom) / 3);
  QPoint highRight =
      image.MapToPixel(a.right - (a.right - a.left) / 3, a.top - (a.top - a.bottom) / 3);
  for (int y = highRight.y(); y <= lowLeft.y(); y++)
    for (int x = lowLeft.x(); x <= highRight.x(); x++)
      counts[PixelAt(*image.GetChartDC(), x, y)]++;
  ImageColour best = 0;
  for (const auto& entry : counts)
    if (entry.second > counts[best])
      best = entry.first;
  return best;
}

TEST(XYChartTest, SeriesLieInTheirBandOverThePlotBackground)
{
  Image image;
  BeginXY(&image, 400, 300, 2);
  // Series 0 (red) and 1 (blue) share their points: series are drawn from
  // the last to the first, so red covers blue.
  const double xs[] = {0, 0.5, 1};
  const double ys[] = {0.25, 0.75, 0.25};
  for (int i = 0; i < 3; i++)
  {
    image.AddSeriesPoint(xs[i], ys[i], 0);
    image.AddSeriesPoint(xs[i], ys[i], 1);
  }
  image.SetSeriesStyle(Red, 1, 0);
  image.SetSeriesStyle(Blue, 1, 1);
  // Markers of type 0 draw nothing but widen both axes to 0 .. 1.
  image.AddMarker(0, 0, 0, 0, 0);
  image.AddMarker(1, 1, 0, 0, 0);
  ASSERT_EQ(image.DrawXYChart(), IMAGE_OK);
  PlotArea a = ReadPlotArea(image);
  const QImage& bitmap = *image.GetChartDC();

  EXPECT_EQ(CommonPlotColour(image, a), 0xF0F0F0u);
  // X runs from 0 to 1; Y from 0 to 1.2 (the tick above 1) in 6 ticks of
  // 0.2, 39 pixels apart: 195 pixels per unit, so y = 0.25 lies
  // trunc(48.75 + 0.5) = 49 and y = 0.75 trunc(146.25 + 0.5) = 146 up the plot.
  QPoint low = image.MapToPixel(a.left, a.bottom + 49);
  QPoint high = image.MapToPixel(a.right, a.bottom + 146);
  PixelBox red = FindPixels(bitmap, IsRed);
  ASSERT_FALSE(red.Empty());
  EXPECT_GE(red.top, high.y() - 1);
  EXPECT_LE(red.bottom, low.y() + 1);
  EXPECT_LE(red.top, high.y() + 1);
  EXPECT_GE(red.bottom, low.y() - 1);
  EXPECT_GE(red.left, low.x() - 1);
  EXPECT_LE(red.right, high.x() + 1);
  EXPECT_TRUE(FindPixels(bitmap, IsBlue).Empty());
  image.EndChart();
}

TEST(XYChartTest, FirstFillAddedIsDrawnLast)
{
  Image image;
  BeginXY(&image, 400, 300, 1);
  image.AddSeriesPoint(0, 0.5, 0);
  image.AddSeriesPoint(1, 0.5, 0);
  image.SetSeriesStyle(0, 1, 0);
  image.AddMarker(0, 0, 0, 0, 0);
  image.AddMarker(1, 1, 0, 0, 0);
  ASSERT_EQ(image.AddSeriesFill(Green, 0, -1), IMAGE_OK);
  ASSERT_EQ(image.AddSeriesFill(Blue, 0, -1), IMAGE_OK);
  ASSERT_EQ(image.DrawXYChart(), IMAGE_OK);
  PlotArea a = ReadPlotArea(image);
  // The area under the series down to the X axis is green, not blue.
  QPoint inside = image.MapToPixel((a.left + a.right) / 2 + 3, a.bottom + 7);
  EXPECT_EQ(PixelAt(*image.GetChartDC(), inside.x(), inside.y()), Green);
  EXPECT_TRUE(FindPixels(*image.GetChartDC(), IsBlue).Empty());
  image.EndChart();
}

TEST(XYChartTest, MinorGridLinesAndZeroLines)
{
  Image image;
  BeginXY(&image, 400, 300, 1);
  image.AddSeriesPoint(0, 0, 0);
  image.AddSeriesPoint(1, 1, 0);
  image.SetSeriesPointsOnly(1, 0);  // and no marker: nothing drawn
  ASSERT_EQ(image.DrawXYChart(), IMAGE_OK);
  PlotArea a = ReadPlotArea(image);
  // Y: 6 ticks of 0.2 up to 1.2, the tick above 1 (multiplier 2: 2 minor
  // intervals), 39 apart; 39 / 2 = 19 >= 8, so one minor line 19 above each tick.
  const ImageColour minor = ShadeColour(0xF0F0F0, 0.9);
  const int column = image.MapToPixel(a.left + 3, 0).x();
  std::vector<int> found;
  for (int y = image.MapToPixel(0, a.top).y(); y <= image.MapToPixel(0, a.bottom).y(); y++)
    if (PixelAt(*image.GetChartDC(), column, y) == minor)
      found.push_back(y);
  std::vector<int> expected;
  for (int k = 5; k >= 0; k--)
    expected.push_back(image.MapToPixel(0, a.bottom + k * 39 + 19).y());
  EXPECT_EQ(found, expected);
  image.EndChart();

  // -3.2 to 7.9 on both axes: steps of 2 from -4 to 8 (6 ticks), so zero
  // lies two ticks in, in the axis colour across the plot.
  Image zero;
  BeginXY(&zero, 420, 380, 1);
  zero.AddSeriesPoint(-3.2, -3.2, 0);
  zero.AddSeriesPoint(7.9, 7.9, 0);
  zero.SetSeriesPointsOnly(1, 0);
  ASSERT_EQ(zero.DrawXYChart(), IMAGE_OK);
  PlotArea z = ReadPlotArea(zero);
  const int xs = (z.right - z.left) / 6, ys = (z.top - z.bottom) / 6;
  ASSERT_EQ((z.right - z.left) % 6, 0);
  const QImage& bitmap = *zero.GetChartDC();
  for (int k : {1, 3, 5})
  {
    QPoint vertical = zero.MapToPixel(z.left + 2 * xs, z.bottom + k * ys + ys / 2);
    EXPECT_EQ(PixelAt(bitmap, vertical.x(), vertical.y()), 0u) << k;
    QPoint horizontal = zero.MapToPixel(z.left + k * xs + xs / 2, z.bottom + 2 * ys);
    EXPECT_EQ(PixelAt(bitmap, horizontal.x(), horizontal.y()), 0u) << k;
  }
  zero.EndChart();
}

TEST(XYChartTest, EmptySmallAndTitledCharts)
{
  // Nothing to show: the frame over 0 to 1, the same plot as a 0-1 series
  // (Y to 1.2, the tick above 1).
  Image empty;
  BeginXY(&empty, 400, 300, 0);
  ASSERT_EQ(empty.DrawXYChart(), IMAGE_OK);
  PlotArea e = ReadPlotArea(empty);
  EXPECT_EQ(e.bottom, 23);
  EXPECT_EQ(e.top, 23 + 6 * 39);
  EXPECT_GT(e.right, e.left);
  empty.EndChart();

  // Too small for one tick interval: the title alone, and no plot.
  Image small;
  BeginXY(&small, 60, 60, 1);
  small.SetChartFont("Arial", 10, 0, false, false, 0);
  small.SetChartTitle("T");
  small.AddSeriesPoint(0, 0, 0);
  small.AddSeriesPoint(1, 1, 0);
  ASSERT_EQ(small.DrawXYChart(), IMAGE_OK);
  PlotArea s = ReadPlotArea(small);
  EXPECT_EQ(s.left, s.right);
  EXPECT_EQ(s.bottom, s.top);
  EXPECT_FALSE(FindPixels(*small.GetChartDC(), [](ImageColour c) { return c != 0xFFFFFF; }).Empty());
  EXPECT_EQ(FindPixels(*small.GetChartDC(), [](ImageColour c) { return c == 0xF0F0F0; }).Empty(),
            true);
  small.EndChart();

  // A title at least 0.66 of the axis wide is centred on the region and
  // raised by the room above the plot; a narrow one stands over the axis.
  int tops[2];
  for (int wide = 0; wide < 2; wide++)
  {
    Image titled;
    BeginXY(&titled, 400, 300, 1);
    titled.SetChartFont("Arial", 10, 0, false, false, 0);
    titled.SetChartTitle(wide ? "A title that is far wider than two thirds of the X axis of this chart" : "Short");
    titled.AddSeriesPoint(0, 0, 0);
    titled.AddSeriesPoint(1, 1, 0);
    titled.SetSeriesPointsOnly(1, 0);
    ASSERT_EQ(titled.DrawXYChart(), IMAGE_OK);
    PlotArea t = ReadPlotArea(titled);
    QImage above = titled.GetChartDC()->copy(0, 0, 400, titled.MapToPixel(0, t.top).y() - 2);
    tops[wide] = FindPixels(above, IsInk).top;
    titled.EndChart();
  }
  EXPECT_LT(tops[1], tops[0]);
}

} // namespace

namespace
{

TEST(XYChartTest, RotatedYTitleStandsAlongTheAxisLeftOfItsLabels)
{
  Image image;
  BeginXY(&image, 400, 300, 1);
  image.SetChartFont("Arial", 12, 0, true, false, 0);
  ASSERT_EQ(image.SetYAxisTitle("Rate of return", Y_TITLE_ROTATED), IMAGE_OK);
  image.AddSeriesPoint(0, 0, 0);
  image.AddSeriesPoint(1, 1, 0);
  image.SetSeriesPointsOnly(1, 0);
  ASSERT_EQ(image.DrawXYChart(), IMAGE_OK);
  int left, right, bottom, top;
  image.GetPlotArea(&left, &right, &bottom, &top);
  // Left of the labels ("0.0" .. "1.0", right-aligned at left - 10; the
  // bold 12 font measures wider than theirs): the title alone, turned a
  // quarter, so taller than wide, and centred on the axis.
  const QImage& bitmap = *image.GetChartDC();
  const int labelsLeft = image.MapToPixel(left - 10 - image.TextWidth("0.0", &image.CurrentFont()), 0).x();
  PixelBox title = FindPixels(bitmap.copy(0, 0, labelsLeft - 2, bitmap.height()),
                              [](ImageColour c) { return c != 0xFFFFFF; });
  ASSERT_FALSE(title.Empty());
  EXPECT_GT(title.bottom - title.top, 3 * (title.right - title.left));
  const int middle = image.MapToPixel(0, (bottom + top) / 2).y();
  EXPECT_NEAR((title.top + title.bottom) / 2.0, middle, 3);
  EXPECT_GE(title.left, 0);
  image.EndChart();
}

} // namespace
