// Bar charts: setup checks, gaps by bars per group, shaded bar faces,
// label staggering and charts too small for depth.
#include <gtest/gtest.h>

#include "ChartPixels.h"
#include "ChartTestSupport.h"
#include "charts/imagelib/Image.h"

namespace
{

void BeginBars(Image* image, int width, int height)
{
  EnsureGuiApplication();
  ASSERT_EQ(image->BeginChartOnDC(nullptr, width, height), IMAGE_OK);
  image->SetChartFont("Arial", 10, 0, false, false, 0);
}

TEST(BarChartTest, SetupChecksAndDrawingWithoutSetup)
{
  Image image;
  BeginBars(&image, 300, 200);
  EXPECT_EQ(image.DrawBarChart(), IMAGE_NOT_SET_UP);
  struct
  {
    int x, y, width, height, categories, rows, bars, layers;
    ImageResult expected;
  } cases[] = {
      {0, 0, 300, 200, 3, 1, 1, 1, IMAGE_OK},
      {-1, 0, 200, 200, 3, 1, 1, 1, IMAGE_BAD_ARGUMENT},
      {0, 1, 300, 200, 3, 1, 1, 1, IMAGE_BAD_ARGUMENT},  // leaves the bitmap
      {0, 0, 300, 200, 0, 1, 1, 1, IMAGE_BAD_ARGUMENT},
      {0, 0, 300, 200, 3, 0, 1, 1, IMAGE_BAD_ARGUMENT},
      {0, 0, 300, 200, 3, 1, 0, 1, IMAGE_BAD_ARGUMENT},
      {0, 0, 300, 200, 3, 1, 1, -1, IMAGE_BAD_ARGUMENT},
      {0, 0, 300, 200, 100000, 100000, 100000, 100000, IMAGE_BAD_ARGUMENT},  // no memory holds it
      {0, 0, 300, 200, 3, 1, 1, 0, IMAGE_OK},  // frame and labels, no bars
  };
  for (const auto& c : cases)
    EXPECT_EQ(image.SetupBarChart(c.x, c.y, c.width, c.height, c.categories, c.rows, c.bars,
                                  c.layers),
              c.expected);
  // The last good setup had no layers: no value can be set, it still draws.
  EXPECT_EQ(image.SetBarValue(1, 0, 0, 0, 0), IMAGE_BAD_ARGUMENT);
  EXPECT_EQ(image.SetBarLabel("a", 3), IMAGE_BAD_ARGUMENT);
  EXPECT_EQ(image.SetBarRowLabel("r", 1), IMAGE_BAD_ARGUMENT);
  EXPECT_EQ(image.SetBarLabelRows(2), IMAGE_BAD_ARGUMENT);
  EXPECT_EQ(image.SetBarLabel(std::string(40, 'L').c_str(), 0), IMAGE_OK);
  EXPECT_EQ(image.DrawBarChart(), IMAGE_OK);
  EXPECT_EQ(image.DrawBarChart(), IMAGE_NOT_SET_UP);  // drawing consumed it
  image.EndChart();
}

TEST(BarChartTest, GapsFollowBarsPerGroupAndCategories)
{
  struct
  {
    int categoryWidth, categories, bars;
    int outer, inner, width;
  } cases[] = {
      {100, 1, 1, 40, 0, 20},   // 100 * 20 / 100 = 20, doubled for one category
      {100, 2, 1, 30, 0, 40},   // 1.5 times for two
      {100, 3, 1, 20, 0, 60},
      {100, 3, 2, 13, 10, 32},  // 2000 / 150; 1000 / 100; (100 - 26 - 10) / 2
      {100, 3, 3, 10, 6, 22},   // 2000 / 200; 1000 / 150; (100 - 20 - 12) / 3
      {8, 3, 3, 0, 1, 1},       // bars under 3 wide: gap 1, (8 - 3 - 1) / 3
  };
  for (const auto& c : cases)
  {
    BarGaps gaps = ComputeBarGaps(c.categoryWidth, c.categories, c.bars, 20, 10);
    EXPECT_EQ(gaps.outer, c.outer) << c.categoryWidth << " " << c.categories << " " << c.bars;
    EXPECT_EQ(gaps.inner, c.inner);
    EXPECT_EQ(gaps.width, c.width);
  }
}

TEST(BarChartTest, BarFacesAreShaded)
{
  Image image;
  BeginBars(&image, 200, 200);
  const ImageColour colour = MakeImageColour(100, 50, 200);
  // Front 40 wide and 60 high at (50, 50), depth offsets 10 and 8.
  image.DrawBar3D(50, 50, colour, 40, 60, 10, 8, true);
  const QImage& bitmap = *image.GetChartDC();
  auto at = [&](int x, int y) {
    QPoint p = image.MapToPixel(x, y);
    return PixelAt(bitmap, p.x(), p.y());
  };
  EXPECT_EQ(at(70, 80), colour);                          // front
  EXPECT_EQ(at(95, 84), MakeImageColour(70, 35, 140));    // side: 0.7
  EXPECT_EQ(at(75, 114), MakeImageColour(114, 57, 228));  // top: 1.15 is 114 per cent
  EXPECT_EQ(at(50, 80), MakeImageColour(88, 44, 176));    // front edge: 0.88

  // A bar of height 0 has only its top face.
  image.DrawBar3D(120, 50, colour, 40, 0, 10, 8, true);
  EXPECT_EQ(at(140, 45), 0xFFFFFFu);
  EXPECT_EQ(at(145, 54), MakeImageColour(114, 57, 228));
  image.EndChart();
}

TEST(BarChartTest, LongLabelsOnANarrowChartAreStaggered)
{
  struct
  {
    const char* name;
    std::string label;
    int width;
    bool forced, staggered;
    int bottom;
  } cases[] = {
      // w = 10: staggered labels take 2w + 2 x 4, one row w + 4.
      {"long labels, narrow chart", "Category name", 300, false, true, 28},
      {"short labels", "A", 300, false, false, 14},
      {"short labels, forced", "A", 300, true, true, 28},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    Image image;
    BeginBars(&image, 400, 300);
    ASSERT_EQ(image.SetupBarChart(0, 0, 400, 300, 10, 1, 1, 1), IMAGE_OK);
    for (int i = 0; i < 10; i++)
      image.SetBarLabel(c.label.c_str(), i);
    image.SetBarLabelRows(c.forced ? 1 : 0);
    int bottom = 0;
    EXPECT_EQ(image.MeasureBarLabels(c.width, &bottom), c.staggered);
    EXPECT_EQ(bottom, c.bottom);
    image.EndChart();
  }
}

TEST(BarChartTest, ChartsTooSmallForDepthStillDraw)
{
  // A 40-pixel region gives a depth of 4 and a row offset of
  // trunc(4 x sin 12 degrees) = 0: no division by it.
  for (int size : {40, 20, 10})
  {
    Image image;
    BeginBars(&image, 40, 40);
    ASSERT_EQ(image.SetupBarChart(0, 0, size, size, 2, 1, 1, 1), IMAGE_OK);
    image.SetBarValue(3, 0, 0, 0, 0);
    EXPECT_EQ(image.DrawBarChart(), IMAGE_OK) << size;
    image.EndChart();
  }
  // A full chart with two rows, two bars per group, two layers, a reference
  // line and titles draws its bars in their colours.
  Image image;
  BeginBars(&image, 500, 350);
  ASSERT_EQ(image.SetupBarChart(0, 0, 500, 350, 3, 2, 2, 2), IMAGE_OK);
  for (int c = 0; c < 3; c++)
    for (int r = 0; r < 2; r++)
      for (int b = 0; b < 2; b++)
        for (int l = 0; l < 2; l++)
        {
          image.SetBarValue(1 + c + l, c, r, b, l);
          image.SetBarColour(l ? MakeImageColour(0, 0, 255) : MakeImageColour(255, 0, 0), c, r, b, l);
        }
  image.SetBarLabel("One", 0);
  image.SetBarRowLabel("Back", 1);
  image.AddBarReferenceLine(4, 0, 1);
  image.SetBarYAxisTitle("Count", 1);
  image.SetChartTitle("Counts by category");
  ASSERT_EQ(image.DrawBarChart(), IMAGE_OK);
  EXPECT_FALSE(FindPixels(*image.GetChartDC(), IsRed).Empty());
  EXPECT_FALSE(FindPixels(*image.GetChartDC(), IsBlue).Empty());
  image.EndChart();
}

} // namespace
