// Chart tables and legend boxes: checks, span widths spread over the
// columns that may grow, anchors and alignments, shadow, marker rows,
// measuring before drawing, and a legend inside a plot.
#include <gtest/gtest.h>

#include "ChartPixels.h"
#include "ChartTestSupport.h"
#include "charts/imagelib/Image.h"

namespace
{

void BeginTable(Image* image, int width = 300, int height = 200)
{
  EnsureGuiApplication();
  ASSERT_EQ(image->BeginChartOnDC(nullptr, width, height), IMAGE_OK);
  image->SetChartFont("Arial", 10, 0, false, false, 0);
}

TEST(ChartTableTest, ChecksAndDrawingOnce)
{
  Image image;
  BeginTable(&image);
  int height = 0, width = 0;
  EXPECT_EQ(image.DrawChartTable(true, &height, &width), IMAGE_NOT_SET_UP);
  EXPECT_EQ(image.AddTableText("x", 0, 0, 1, 0), IMAGE_NOT_SET_UP);
  EXPECT_EQ(image.SetupChartTable(-1, 0, 0, 0, 2, 0), IMAGE_BAD_ARGUMENT);
  EXPECT_EQ(image.SetupChartTable(0, 0, 0, 0, 0, 0), IMAGE_BAD_ARGUMENT);
  ASSERT_EQ(image.SetupChartTable(10, 10, 0, 0, 2, 0), IMAGE_OK);
  struct
  {
    int row, column, span;
    ImageResult expected;
  } texts[] = {{-1, 0, 1, IMAGE_BAD_ARGUMENT}, {0, -1, 1, IMAGE_BAD_ARGUMENT},
               {0, 0, 0, IMAGE_BAD_ARGUMENT},  {0, 1, 2, IMAGE_BAD_ARGUMENT},
               {2000000000, 0, 1, IMAGE_BAD_ARGUMENT},  // a grid no memory holds
               {0, 0, 2, IMAGE_OK},            {3, 1, 1, IMAGE_OK}};
  for (const auto& t : texts)
    EXPECT_EQ(image.AddTableText("x", t.row, t.column, t.span, 0), t.expected)
        << t.row << " " << t.column << " " << t.span;
  EXPECT_EQ(image.AddTableMarker(1, 0, 0, 2), IMAGE_BAD_ARGUMENT);
  EXPECT_EQ(image.SetTableColumn(2, 10, 0), IMAGE_BAD_ARGUMENT);
  EXPECT_EQ(image.SetTableFixedWidth(-1), IMAGE_BAD_ARGUMENT);
  EXPECT_EQ(image.SetTableCellBackground(0xFF, -1, 0), IMAGE_BAD_ARGUMENT);
  EXPECT_EQ(image.DrawChartTable(true, &height, &width), IMAGE_OK);
  EXPECT_EQ(image.DrawChartTable(true, &height, &width), IMAGE_NOT_SET_UP);
  image.EndChart();
}

TEST(ChartTableTest, SpanWidthGoesToTheColumnsThatMayGrow)
{
  Image image;
  BeginTable(&image);
  const std::string wide = "A label wider than both columns together";
  ImageFont font = image.CurrentFont();
  const int textWidth = image.TextWidth(wide, &font);
  // Two columns of 10 and 30 with margins of 6: the span's room is
  // 10 + 30 + 2 x 6 = 52; the rest d spreads 1 : 3, each share + 0.9.
  ASSERT_EQ(image.SetupChartTable(10, 10, 0, 0, 2, 0), IMAGE_OK);
  image.SetTableColumn(0, 10, 0);
  image.SetTableColumn(1, 30, 0);
  image.AddTableText(wide.c_str(), 0, 0, 2, 0);
  int height = 0, width = 0;
  ASSERT_EQ(image.MeasureChartTable(&height, &width), IMAGE_OK);
  const int d = textWidth - 52;
  ASSERT_GT(d, 0);
  const int grown = (int)(0.9 + d * 10.0 / 40) + (int)(0.9 + d * 30.0 / 40);
  EXPECT_EQ(width, 2 * 2 * 6 + 40 + grown);
  EXPECT_EQ(height, 10 + 2 * 3);  // one line of 10 and the cell margins
  // Measuring changed nothing: drawing lays out the same table.
  int drawnHeight = 0, drawnWidth = 0;
  ASSERT_EQ(image.DrawChartTable(true, &drawnHeight, &drawnWidth), IMAGE_OK);
  EXPECT_EQ(drawnWidth, width);
  EXPECT_EQ(drawnHeight, height);

  // With a marker in column 0 that column is fixed: column 1 takes it all.
  ASSERT_EQ(image.SetupChartTable(10, 10, 0, 0, 2, 0), IMAGE_OK);
  image.SetTableColumn(1, 30, 0);
  image.AddTableMarker(1, 0xFF, 1, 0);
  image.AddTableText(wide.c_str(), 0, 0, 2, 0);
  ASSERT_EQ(image.MeasureChartTable(&height, &width), IMAGE_OK);
  // Column 0 is the marker's 8; room 8 + 30 + 12; column 1 grows by the rest.
  const int rest = textWidth - 50;
  EXPECT_EQ(width, 2 * 2 * 6 + 8 + 30 + (int)(0.9 + 30.0 / 30 * rest));
  // The marker's row counts no height: 0 plus its margins.
  EXPECT_EQ(height, (10 + 2 * 3) + (0 + 2 * 3));
  image.EndChart();
}

TEST(ChartTableTest, AnchorsAlignmentsAndShadow)
{
  struct
  {
    const char* name;
    int x, y, horizontal, vertical, flags;
    int left, bottom;
  } cases[] = {
      // width 100 (a column of 88 and margins of 6), height 16
      {"starts right of x", 50, 50, 0, 0, 0, 51, 50},
      {"ends left of x: -96 is clamped to 2", 5, 50, 1, 0, 0, 2, 50},
      {"centred", 100, 100, 2, 2, 0, 100 - 50 + 1, 100 - 8 + 1},
      {"ends below y", 50, 100, 0, 1, 0, 51, 84},
      {"shadow: the bottom stands 8 above y", 50, 50, 0, 0, TABLE_SHADOW, 51, 58},
      {"shadow, ends left of x", 200, 50, 1, 0, TABLE_SHADOW, 200 - 8 - 100 - 1, 58},
      {"bottom at least 2 above the shadow", 50, 0, 0, 1, TABLE_SHADOW, 51, 10},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    Image image;
    BeginTable(&image);
    ASSERT_EQ(image.SetupChartTable(c.x, c.y, c.horizontal, c.vertical, 1, c.flags), IMAGE_OK);
    image.SetTableColumn(0, 88, 0);
    image.AddTableLabel("Actual", 0, 0);
    int height = 0, width = 0, left = 0, bottom = 0;
    ASSERT_EQ(image.DrawChartTable(true, &height, &width), IMAGE_OK);
    EXPECT_EQ(width, 100);
    EXPECT_EQ(height, 16);
    image.GetTableBox(&left, &bottom);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(bottom, c.bottom);
    image.EndChart();
  }
}

TEST(ChartTableTest, LegendAtAPlotCornerLiesInsideThePlot)
{
  Image image;
  BeginTable(&image, 500, 350);
  image.SetAxisFont("Arial", 10, 0, false, false, 0);
  ASSERT_EQ(image.SetupXYChart(0, 0, 500, 350, 2), IMAGE_OK);
  for (int i = 0; i <= 10; i++)
  {
    image.AddSeriesPoint(i, i * i, 0);
    image.AddSeriesPoint(i, 2 * i, 1);
  }
  image.SetSeriesMarker(MARKER_SQUARE, 6, MakeImageColour(255, 0, 0), 0);
  image.SetSeriesMarker(MARKER_OPEN_CIRCLE, 6, MakeImageColour(0, 0, 255), 1);
  ASSERT_EQ(image.DrawXYChart(), IMAGE_OK);
  int left, right, bottom, top;
  image.GetPlotArea(&left, &right, &bottom, &top);

  // 10 pixels inside the top-left corner, as the system's legends stand:
  // the box starts right of the anchor and ends below it.
  ASSERT_EQ(image.SetupChartTable(left + 10, top - 10, 0, 1, 2,
                                  TABLE_ROW_RULES | TABLE_COLUMN_RULES),
            IMAGE_OK);
  image.SetTableColumn(0, 0, 2);
  image.SetTableColumn(1, 0, 0);
  image.AddTableMarker(MARKER_SQUARE, MakeImageColour(255, 0, 0), 0, 0);
  image.AddTableLabel("Actual", 0, 1);
  image.AddTableMarker(MARKER_OPEN_CIRCLE, MakeImageColour(0, 0, 255), 1, 0);
  image.AddTableLabel("Predicted", 1, 1);
  int height = 0, width = 0, boxLeft = 0, boxBottom = 0;
  ASSERT_EQ(image.DrawChartTable(true, &height, &width), IMAGE_OK);
  image.GetTableBox(&boxLeft, &boxBottom);
  EXPECT_EQ(boxLeft, left + 11);
  EXPECT_EQ(boxBottom, top - 10 - height);
  EXPECT_LE(boxLeft + width + 1, right);
  EXPECT_GE(boxBottom, bottom);
  EXPECT_LE(boxBottom + height + 1, top);
  // Its black frame is there, inside the plot.
  QPoint corner = image.MapToPixel(boxLeft + width / 2, boxBottom);
  EXPECT_EQ(PixelAt(*image.GetChartDC(), corner.x(), corner.y() - 1), 0u);
  image.EndChart();
}

} // namespace
