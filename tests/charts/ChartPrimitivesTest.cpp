// The chart object's own drawing primitives and their further operations:
// the mapping, scales, origin offset, lines, pens, brushes, shapes, the
// background, fonts and text; every expected figure is worked by hand.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>
#include <string>

#include "charts/imagelib/AxisTicks.h"
#include "charts/imagelib/Transform3D.h"
#include "charts/model/ChartClass.h"
#include "project/ResultCodes.h"
#include "tests/charts/ChartPixels.h"
#include "tests/charts/ChartTestSupport.h"

namespace
{
const ImageColour Red = MakeImageColour(255, 0, 0);
const ImageColour White = MakeImageColour(255, 255, 255);

// A chart of width x height with a bitmap and a painter in the mode.
void Prepare(ChartClass* chart, int width, int height, int mode)
{
  EnsureGuiApplication();
  chart->ChartWidth = width;
  chart->ChartHeight = height;
  ASSERT_TRUE(chart->PrepareChartBitmap(mode));
}

bool IsRedAt(const ChartClass& chart, int x, int y) { return IsRed(PixelAt(chart.Bitmap(), x, y)); }
} // namespace

TEST(ChartPrimitives, FontRecordsAndTheirDefaults)
{
  const ChartFont record;
  EXPECT_EQ(record.Face, "DejaVu Sans");
  EXPECT_EQ(record.Size, 10);
  EXPECT_FALSE(record.Bold);
  EXPECT_FALSE(record.Italic);
  EXPECT_EQ(record.Colour, 0u);
  EXPECT_EQ(record.Angle, 0);
  const ChartFont made(std::string(60, 'f').c_str(), 12, Red, true, true, 450);
  EXPECT_EQ(made.Face, std::string(51, 'f'));
  EXPECT_EQ(made.Size, 12);
  EXPECT_TRUE(made.Bold && made.Italic);
  EXPECT_EQ(made.Colour, Red);
  EXPECT_EQ(made.Angle, 450);

  EnsureGuiApplication();
  ChartClass chart;
  EXPECT_EQ(chart.NodeFontRecord.Size, 14);
  EXPECT_EQ(chart.TitleFontRecord.Size, 30);
  EXPECT_TRUE(chart.TitleFontRecord.Bold);
  EXPECT_EQ(chart.PageFontRecord.Size, 15);
  EXPECT_EQ(chart.LegendFontRecord.Size, 12);
  EXPECT_EQ(chart.CurrentFont.Face, "DejaVu Sans");
  EXPECT_EQ(chart.CurrentFont.Size, 10);
  EXPECT_EQ(chart.DefaultFace, "DejaVu Sans");
  EXPECT_EQ(chart.BackgroundColour, White);
  EXPECT_EQ(chart.OriginX, 0);
  EXPECT_EQ(chart.OriginY, 0);
}

// Character heights trunc(size x scale x font scale + 0.3).
TEST(ChartPrimitives, FontHeightsScalesAndFaces)
{
  EnsureGuiApplication();
  ChartClass chart;
  EXPECT_DOUBLE_EQ(chart.SetScale(2), 1.0);
  EXPECT_DOUBLE_EQ(chart.SetFontScale(1.5), 1.0);
  chart.SelectFont("DejaVu Sans", 10, false, false, 0);
  EXPECT_EQ(chart.SelectedFont().pixelSize(), 30); // 10 x 2 x 1.5
  struct Case
  {
    double scale, fontScale;
    int size, height;
  } cases[] = {
      {1.25, 1, 14, 17}, // 17.5 + 0.3: 17 (half up would give 18)
      {1, 1.5, 15, 22},  // 22.5: 22
      {1, 1.2, 14, 17},  // 16.8 + 0.3 = 17.1: 17
      {1, 1, 14, 14},
      {0.01, 1, 10, 1},  // 0.1 + 0.3: no pixels; the platform's least is 1
  };
  for (const Case& c : cases)
  {
    chart.SetScale(c.scale);
    EXPECT_DOUBLE_EQ(chart.SetFontScale(c.fontScale), chart.FontScale);
    chart.SelectFont("DejaVu Sans", c.size, false, false, 0);
    EXPECT_EQ(chart.SelectedFont().pixelSize(), c.height) << c.scale << " " << c.fontScale;
  }
  EXPECT_DOUBLE_EQ(chart.SetScale(1), 0.01);
  EXPECT_DOUBLE_EQ(chart.SetFontScale(1), 1.0);

  // No face or an empty one: the default face; the record takes face and size.
  chart.SelectFont("", 12, true, true, 0);
  EXPECT_EQ(chart.SelectedFont().family(), "DejaVu Sans");
  EXPECT_EQ(chart.SelectedFont().weight(), QFont::Bold);
  EXPECT_TRUE(chart.SelectedFont().italic());
  EXPECT_EQ(chart.CurrentFont.Face, "DejaVu Sans");
  EXPECT_EQ(chart.CurrentFont.Size, 12);
  chart.SelectFont(nullptr, 11, false, false, 0);
  EXPECT_EQ(chart.CurrentFont.Face, "DejaVu Sans");
  EXPECT_EQ(chart.SelectedFont().weight(), QFont::Normal);
  // The platform takes a face of at most 31 characters.
  const std::string longFace(40, 'x');
  chart.SelectFont(longFace.c_str(), 10, false, false, 0);
  EXPECT_EQ(chart.SelectedFont().family().toStdString(), std::string(31, 'x'));
  EXPECT_EQ(chart.CurrentFont.Face, longFace);
  chart.SelectFontRecord(chart.TitleFontRecord);
  EXPECT_EQ(chart.SelectedFont().pixelSize(), 30);
  EXPECT_EQ(chart.SelectedFont().weight(), QFont::Bold);
}

TEST(ChartPrimitives, TextMeasuresBreakAtTildesAndLineFeeds)
{
  EnsureGuiApplication();
  ChartClass chart;
  const ChartFont node("DejaVu Sans", 14);
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(14);
  const QFontMetrics metrics(font);
  const int a = metrics.height();
  EXPECT_EQ(chart.FontLineHeight(&node), a);
  EXPECT_EQ(chart.TextWidth("Node 12~Misclassification", &node),
            metrics.horizontalAdvance("Misclassification"));
  EXPECT_EQ(chart.TextHeight("Node 12~Misclassification"), 2 * a);
  EXPECT_EQ(chart.TextWidth(""), 0);
  EXPECT_EQ(chart.TextHeight("one"), a);
}

// Mode 1 puts logical (0, 0) at the bottom left corner, y growing upwards;
// mode 0 is the bitmap's own pixels. The origin offset moves every point.
TEST(ChartPrimitives, MappingModesLinesAndTheOriginOffset)
{
  {
    ChartClass chart;
    Prepare(&chart, 40, 30, 1);
    chart.SelectPen(5, 1, 0); // no outline
    chart.SelectBrush(Red);
    chart.Rectangle(0, 0, 4, 3);
    EXPECT_TRUE(IsRedAt(chart, 0, 29));
    EXPECT_TRUE(IsRedAt(chart, 3, 27));
    EXPECT_FALSE(IsRedAt(chart, 0, 26));
    EXPECT_FALSE(IsRedAt(chart, 0, 0));
    // A line along logical y = 20 lies on pixel row 30 - 20. (Lines are
    // antialiased: a 2-pixel pen covers the rows either side of its line
    // wholly.)
    chart.SelectPen(0, 2, Red);
    chart.MoveTo(10, 20);
    chart.LineTo(30, 20);
    EXPECT_TRUE(IsRedAt(chart, 20, 10));
  }
  {
    ChartClass chart;
    Prepare(&chart, 40, 30, 0);
    chart.OriginX = 5;
    chart.OriginY = 3;
    chart.SelectPen(0, 2, Red);
    chart.MoveTo(0, 0);
    chart.LineTo(10, 0);
    EXPECT_EQ(chart.PenPosition, QPoint(15, 3));
    EXPECT_TRUE(IsRedAt(chart, 5, 3));
    EXPECT_TRUE(IsRedAt(chart, 14, 3));
    // (The pen's square caps reach a pixel beyond either end.)
    EXPECT_FALSE(IsRedAt(chart, 3, 3));
    EXPECT_FALSE(IsRedAt(chart, 17, 3));
    EXPECT_FALSE(IsRedAt(chart, 10, 0));
    // A polygon with the offset added: the triangle (0,10) (10,10) (0,20)
    // lands at (5,13) (15,13) (5,23).
    chart.SelectPen(5, 1, 0);
    chart.SelectBrush(Red);
    const int triangle[6] = {0, 10, 10, 10, 0, 20};
    chart.Polygon(triangle, 3);
    EXPECT_TRUE(IsRedAt(chart, 6, 14));
    EXPECT_FALSE(IsRedAt(chart, 4, 14));
    EXPECT_FALSE(IsRedAt(chart, 14, 22));
  }
}

TEST(ChartPrimitives, BackgroundPensAndBrushes)
{
  ChartClass chart;
  Prepare(&chart, 40, 30, 0);
  EXPECT_EQ(chart.SetBackgroundColour(Red, false), White);
  EXPECT_FALSE(IsRedAt(chart, 20, 15)); // without fill nothing is painted
  EXPECT_EQ(chart.SetBackgroundColour(Red, true), Red);
  EXPECT_TRUE(IsRedAt(chart, 0, 0));
  EXPECT_TRUE(IsRedAt(chart, 39, 29));
  EXPECT_EQ(chart.SetBackgroundColour(White, true), Red);
  EXPECT_FALSE(IsRedAt(chart, 20, 15));
  // A dashed line has gaps, a solid one none.
  chart.SelectPen(0, 2, Red);
  chart.MoveTo(0, 5);
  chart.LineTo(39, 5);
  chart.SelectPen(1, 2, Red);
  chart.MoveTo(0, 10);
  chart.LineTo(39, 10);
  int solid = 0, dashed = 0;
  for (int x = 0; x < 39; x++)
  {
    solid += IsRedAt(chart, x, 5);
    dashed += IsRedAt(chart, x, 10);
  }
  EXPECT_EQ(solid, 39);
  EXPECT_GT(dashed, 5);
  EXPECT_LT(dashed, 35);
  // A cross-hatched brush leaves white between its lines; a solid one not.
  chart.SelectPen(5, 1, 0);
  chart.SelectBrush(Red, 4);
  chart.Rectangle(0, 15, 20, 30);
  chart.SelectBrush(Red);
  chart.Rectangle(20, 15, 40, 30);
  int hatched = 0, filled = 0;
  for (int y = 16; y < 29; y++)
    for (int x = 1; x < 19; x++)
    {
      hatched += IsRedAt(chart, x, y);
      filled += IsRedAt(chart, x + 20, y);
    }
  EXPECT_EQ(filled, 13 * 18);
  EXPECT_GT(hatched, 0);
  EXPECT_LT(hatched, 13 * 18 / 2);
}

// Text in mode 1 stands upright, its lines going down the chart.
TEST(ChartPrimitives, TextLinesGoDownTheChartInEitherMapping)
{
  ChartClass chart;
  Prepare(&chart, 200, 100, 1);
  const ChartFont font("DejaVu Sans", 20);
  const int a = chart.FontLineHeight(&font);
  EXPECT_EQ(chart.DrawText("I~I", 10, 90, Red), a);
  ASSERT_EQ(chart.DrawnTexts.size(), 2u);
  EXPECT_EQ(chart.DrawnTexts[1].Y, 90 - a);
  // The first line's top is logical 90, pixel row 10; its ink lies below.
  const PixelBox ink = FindPixels(chart.Bitmap(), IsRed);
  ASSERT_FALSE(ink.Empty());
  EXPECT_GE(ink.top, 10);
  EXPECT_LE(ink.bottom, 10 + 2 * a);
  EXPECT_GE(ink.left, 10);
  EXPECT_LE(ink.right, 10 + a);
}

TEST(ChartPrimitives, ThreeDimensionalLinesTitleAndColours)
{
  ChartClass chart;
  Prepare(&chart, 40, 30, 0);
  const Transform3D shift = TranslationTransform3D(2, 3, 0);
  chart.MoveTo3D(10.7, 0.9, 5, &shift);
  EXPECT_EQ(chart.PenPosition, QPoint(12, 3)); // (12.7, 3.9) truncated
  chart.OriginX = 1;
  chart.LineTo3D(10.7, 20.2, 0);
  EXPECT_EQ(chart.PenPosition, QPoint(11, 20));

  chart.SetCurrentFont("DejaVu Sans", 18, Red, false, true, 0);
  EXPECT_EQ(chart.SetTitle(std::string(199, 't').c_str()), RESULT_SUCCESS);
  EXPECT_EQ(chart.Title.size(), 199u);
  EXPECT_EQ(chart.TitleFontRecord.Size, 18);
  EXPECT_TRUE(chart.TitleFontRecord.Italic);
  EXPECT_EQ(chart.SetTitle(std::string(200, 'u').c_str()), 14);
  EXPECT_EQ(chart.Title, std::string(199, 't'));

  // trunc(1.15 x 100) is 114 in double precision; a byte of 0 counts as 1.
  EXPECT_EQ(ChartClass::ScaleColour(MakeImageColour(100, 0, 250), 1.15),
            MakeImageColour(114, 1, 255));
  EXPECT_EQ(ChartClass::ScaleColour(MakeImageColour(100, 0, 250), 0.5),
            MakeImageColour(50, 0, 125));
}

// 0 .. 87 over 400 pixels at least 50 apart: at most 8 steps; the base is
// 10 (87 / 8 = 10.9); 10 x 8 = 80 falls short of 86.9, 20 x 8 reaches it:
// step 20, 5 steps to 100, 80 pixels a step, 4 a unit, halves.
TEST(ChartPrimitives, NiceAxisSteps)
{
  AxisTicks steps;
  ASSERT_TRUE(ChartClass::NiceAxisSteps(0, 87, 400, 50, false, &steps));
  EXPECT_DOUBLE_EQ(steps.first, 0);
  EXPECT_DOUBLE_EQ(steps.step, 20);
  EXPECT_EQ(steps.count, 5);
  EXPECT_DOUBLE_EQ(steps.last, 100);
  EXPECT_EQ(steps.spacing, 80);
  EXPECT_DOUBLE_EQ(steps.pixelsPerUnit, 4);
  EXPECT_EQ(steps.minorCount, 2);
  // An integer axis of 0 .. 3: the base 0.1 becomes 1; step 1 in fifths,
  // 3 steps of 133 pixels.
  ASSERT_TRUE(ChartClass::NiceAxisSteps(0, 3, 400, 50, true, &steps));
  EXPECT_DOUBLE_EQ(steps.step, 1);
  EXPECT_EQ(steps.count, 3);
  EXPECT_EQ(steps.spacing, 133);
  EXPECT_EQ(steps.minorCount, 5);
  // Not one step fits 40 pixels at a spacing of 50.
  EXPECT_FALSE(ChartClass::NiceAxisSteps(0, 3, 40, 50, false, &steps));
}

TEST(ChartPrimitives, FittedFontSizesAndTitleHeights)
{
  EnsureGuiApplication();
  ChartClass chart;
  chart.SelectFont("DejaVu Sans", 13, false, false, 0);
  // Both tests skipped: the largest size; not even size 2 fits 1 pixel.
  EXPECT_EQ(chart.FitFontSize("Wide text", 0, 0, nullptr, false, false), 99);
  EXPECT_EQ(chart.FitFontSize("Wide text", 1, 0, nullptr, false, false), 1);
  const int fitted = chart.FitFontSize("Wide text", 120, 0, "DejaVu Sans", true, false);
  ChartFont at("DejaVu Sans", fitted, 0, true), above("DejaVu Sans", fitted + 1, 0, true);
  EXPECT_LE(chart.TextWidth("Wide text", &at), 120);
  EXPECT_GT(chart.TextWidth("Wide text", &above), 120);
  // Two lines fit a height of two lines of "A".
  const int tall = chart.FitFontSize("A~A", 0, 40, nullptr, false, false);
  ChartFont twoLines("DejaVu Sans", tall);
  EXPECT_LE(chart.TextHeight("A~A", &twoLines), 40);
  // An empty text is one line, measured in each trial font too.
  const int empty = chart.FitFontSize("", 0, 40, nullptr, false, false);
  ChartFont emptyAt("DejaVu Sans", empty), emptyAbove("DejaVu Sans", empty + 1);
  EXPECT_LE(chart.FontLineHeight(&emptyAt), 40);
  EXPECT_GT(chart.FontLineHeight(&emptyAbove), 40);
  chart.SelectFont("DejaVu Sans", 13, false, false, 0);
  chart.FitFontSize("Wide text", 120, 0, nullptr, false, false);
  EXPECT_EQ(chart.CurrentFont.Size, 13);
  EXPECT_EQ(chart.SelectedFont().pixelSize(), 13);

  EXPECT_EQ(chart.TitleHeight(), 0);
  EXPECT_EQ(chart.AxisTitleHeight(), 0);
  chart.Title = "Title";
  QFont bold(QStringLiteral("DejaVu Sans"));
  bold.setPixelSize(30);
  bold.setBold(true);
  EXPECT_EQ(chart.TitleHeight(), QFontMetrics(bold).height() + 5);
  chart.AxisTitle = "Axis";
  chart.AxisTitleFont = ChartFont("DejaVu Sans", 12);
  QFont axis(QStringLiteral("DejaVu Sans"));
  axis.setPixelSize(12);
  EXPECT_EQ(chart.AxisTitleHeight(), QFontMetrics(axis).height() + 5);
  EXPECT_EQ(chart.CurrentFont.Size, 13);
}

TEST(ChartPrimitives, CurrentFontAndAxisLabels)
{
  ChartClass chart;
  Prepare(&chart, 300, 200, 0);
  EXPECT_EQ(chart.SetCurrentFont(std::string(50, 'f').c_str(), 12, 0, false, false, 0), 14);
  ASSERT_EQ(chart.SetCurrentFont("DejaVu Sans", 12, Red, true, false, 45.5), RESULT_SUCCESS);
  EXPECT_EQ(chart.CurrentFont.Angle, 455);
  EXPECT_EQ(chart.CurrentFont.Colour, Red);
  EXPECT_EQ(chart.SelectedFont().pixelSize(), 12);
  ASSERT_EQ(chart.SetCurrentFont("DejaVu Sans", 12, 0, false, false, 0), RESULT_SUCCESS);

  // Labels right-aligned 5 pixels left of x = 100, centred on their rows.
  const int a = chart.FontLineHeight();
  const int wide = chart.TextWidth("100"), narrow = chart.TextWidth("0");
  chart.AxisTitleFont = ChartFont("DejaVu Sans", 12);
  const int used = chart.LayOutAxisLabels({{180, "0"}, {80, "100"}}, 100, 180, 80, "Axis", 2);
  ASSERT_EQ(chart.DrawnTexts.size(), 6u);
  EXPECT_EQ(chart.DrawnTexts[0].X, 100 - 5 - narrow);
  EXPECT_EQ(chart.DrawnTexts[0].Y, 180 - a / 2);
  EXPECT_EQ(chart.DrawnTexts[1].X, 100 - 5 - wide);
  EXPECT_EQ(chart.DrawnTexts[1].Y, 80 - a / 2);
  // Stacked: one letter a line, down from the middle less half the letters.
  int widestLetter = 0;
  for (const char* letter : {"A", "x", "i", "s"})
    widestLetter = std::max(widestLetter, chart.TextWidth(letter));
  EXPECT_EQ(chart.DrawnTexts[2].Text, "A");
  EXPECT_EQ(chart.DrawnTexts[2].Y, 130 - 2 * a);
  EXPECT_EQ(chart.DrawnTexts[5].Text, "s");
  EXPECT_EQ(chart.DrawnTexts[5].Y, 130 + a);
  EXPECT_EQ(used, wide + 5 + 5 + widestLetter);
  // Turned: beside the labels, starting at its lower end.
  chart.DrawnTexts.clear();
  const int turned = chart.LayOutAxisLabels({{180, "0"}}, 100, 180, 80, "Axis", 1);
  ASSERT_EQ(chart.DrawnTexts.size(), 2u);
  EXPECT_EQ(chart.DrawnTexts[1].X, 100 - (narrow + 5) - 5 - a);
  EXPECT_EQ(chart.DrawnTexts[1].Y, 130 + chart.TextWidth("Axis") / 2);
  EXPECT_EQ(turned, narrow + 5 + 5 + a);
  // Through a transform every text moves with it.
  chart.DrawnTexts.clear();
  const Transform3D shift = TranslationTransform3D(7, -4, 0);
  chart.LayOutAxisLabels({{180, "0"}}, 100, 180, 80, "", 0, &shift);
  ASSERT_EQ(chart.DrawnTexts.size(), 1u);
  EXPECT_EQ(chart.DrawnTexts[0].X, 100 - 5 - narrow + 7);
  EXPECT_EQ(chart.DrawnTexts[0].Y, 180 - a / 2 - 4);
}
