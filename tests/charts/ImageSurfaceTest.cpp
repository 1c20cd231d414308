// The chart surface: begin and end, fonts by cell height, text lines,
// shading, font fitting and titles.
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetricsF>

#include "ChartPixels.h"
#include "ChartTestSupport.h"
#include "charts/imagelib/Image.h"

namespace
{

// The tests below use fonts, which in Qt need a GUI application object. Registering this
// environment at static initialisation makes googletest run SetUp before the first test, and
// googletest owns and deletes the object.
class ChartEnvironment : public ::testing::Environment
{
public:
  void SetUp() override { EnsureGuiApplication(); }
};
::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new ChartEnvironment);

TEST(ImageSurfaceTest, BeginChecksSizeNameAndType)
{
  struct
  {
    const char* name;
    int nameLength;  // 0: no file
    int type, width, height;
    ImageResult expected;
  } cases[] = {
      {"9 pixels wide", 0, 0, 9, 10, IMAGE_BAD_ARGUMENT},
      {"9 pixels high", 0, 0, 10, 9, IMAGE_BAD_ARGUMENT},
      {"10 x 10", 0, 0, 10, 10, IMAGE_OK},
      {"a type on a plain bitmap is never checked", 0, 4, 10, 10, IMAGE_OK},
      {"399-character name", 399, IMAGE_FILE_PNG, 20, 20, IMAGE_OK},
      {"400-character name", 400, IMAGE_FILE_PNG, 20, 20, IMAGE_TEXT_TOO_LONG},
      {"type 4", 40, 4, 20, 20, IMAGE_BAD_ARGUMENT},
      {"9 pixels with a name: written by the end all the same", 40, IMAGE_FILE_BMP, 9, 20,
       IMAGE_BAD_ARGUMENT},
      {"no bitmap", 0, 0, 0, 20, IMAGE_NO_SURFACE},
  };
  // Every row is begun and then ended, the refused ones too, because what EndChart does depends on
  // how far the begin call came.
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    Image image;
    ImageResult result;
    if (c.nameLength > 0)
    {
      // A name in a folder that does not exist: nothing is ever written.
      std::string name = "/nonexistent-kavex-folder/" + std::string(c.nameLength - 26, 'n');
      // The folder prefix is 26 characters long, so the whole name has exactly nameLength: 399
      // means 26 plus 373. A table length from 1 to 25 would make the count negative, which
      // becomes a huge size and makes std::string throw.
      result = image.BeginChartToFile(name.c_str(), c.type, c.width, c.height);
    }
    else
      result = image.BeginChartOnDC(nullptr, c.width, c.height);
    EXPECT_EQ(result, c.expected);
    ImageResult end = image.EndChart();
    // The name is kept once it fits and the type once it is known, so the end
    // tries to write it (and cannot, in a folder that does not exist).
    bool named = c.nameLength > 0 && c.nameLength < 400 && c.type >= 1 && c.type <= 3;
    EXPECT_EQ(end, named ? IMAGE_CANNOT_OPEN : IMAGE_OK);
    EXPECT_EQ(image.EndChart(), IMAGE_OK);  // a second end does nothing
    EXPECT_EQ(image.GetChartDC(), nullptr);
  }
  Image never;
  EXPECT_EQ(never.EndChart(), IMAGE_OK);
}

// The metrics are taken for the chart's own bitmap, since a font's pixel size can depend on the
// resolution of the device it is drawn on.
double CellOf(const QFont& font, const QImage* device)
{
  QFontMetricsF metrics(font, device);
  return metrics.ascent() + metrics.descent();
}

TEST(ImageSurfaceTest, FontCellHeightFollowsBothScales)
{
  struct
  {
    double coordinateScale, fontScale;
    // The two scales differ in reach: the font scale changes both heights (10 * 1.2 gives 12 and
    // 12), the coordinate scale only the platform font's (13 * 1.5 gives a cell of 19 and a
    // logical 13).
    int size, cell, logical;
  } cases[] = {
      {1, 1, 10, 10, 10},
      {2, 1, 10, 20, 10},  // trunc(20 + 0.3); the logical height stays 10
      {1, 1.2, 10, 12, 12},  // trunc(12.3)
      {1.5, 1, 13, 19, 13},  // trunc(19.5 + 0.3)
      {1, 1, 40, 40, 40},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.cell);
    Image image;
    ASSERT_EQ(image.BeginChartOnDC(nullptr, 100, 100), IMAGE_OK);
    // Both scales are set before the font is chosen, so the font is made with them.
    image.SetCoordinateScale(c.coordinateScale);
    image.SetFontScale(c.fontScale);
    ASSERT_EQ(image.SetChartFont("Arial", c.size, 0, false, false, 0), IMAGE_OK);
    EXPECT_EQ(image.FontPixelHeight(image.CurrentFont()), c.logical);
    // The platform font's cell (ascent plus descent) is the height asked for.
    EXPECT_NEAR(CellOf(image.GetPlatformFont(), image.GetChartDC()), c.cell, 0.5);
    image.EndChart();
  }
}

TEST(ImageSurfaceTest, WeightsFacesAndLongFaces)
{
  Image image;
  ASSERT_EQ(image.BeginChartOnDC(nullptr, 100, 100), IMAGE_OK);
  ASSERT_EQ(image.SetChartFont("Arial", 20, 0, false, false, 0), IMAGE_OK);
  // QFontInfo reports the font that was really matched, not the one requested. Asking for Arial is
  // expected to end at DejaVu Sans, so these checks depend on the fonts installed, including the
  // ExtraLight face.
  QFontInfo light(image.GetPlatformFont());
  EXPECT_EQ(light.family(), "DejaVu Sans");
  EXPECT_EQ(light.weight(), 200);
  EXPECT_EQ(light.styleName(), "ExtraLight");
  ASSERT_EQ(image.SetChartFont("", 20, 0, true, false, 0), IMAGE_OK);
  QFontInfo bold(image.GetPlatformFont());
  EXPECT_EQ(bold.family(), "DejaVu Sans");
  EXPECT_EQ(bold.weight(), 700);

  // A copy taken before the refused call. That call also asks for size 30 and italic, so the
  // comparisons show that a face that is too long changes none of the font's settings.
  ImageFont before = image.CurrentFont();
  EXPECT_EQ(image.SetChartFont(std::string(50, 'F').c_str(), 30, 0xFF, false, true, 0),
            IMAGE_TEXT_TOO_LONG);
  EXPECT_EQ(image.CurrentFont().face, before.face);
  EXPECT_EQ(image.CurrentFont().size, before.size);
  EXPECT_EQ(image.CurrentFont().italic, before.italic);
  // 49 characters fit; an empty face and a size of 0 keep the current ones.
  EXPECT_EQ(image.SetChartFont(std::string(49, 'F').c_str(), 0, 0, false, false, 0), IMAGE_OK);
  EXPECT_EQ(image.CurrentFont().size, 20);
  // Angles are given in degrees and stored in whole tenths of a degree, cut toward zero.
  EXPECT_EQ(image.SetChartFont("", 12, 0, false, false, -90.05), IMAGE_OK);
  EXPECT_EQ(image.CurrentFont().face, std::string(49, 'F'));
  EXPECT_EQ(image.CurrentFont().angle, -900);  // trunc(-900.5)
  image.EndChart();
}

// Rows of the bitmap that hold ink in columns 0 .. width - 1.
std::vector<bool> InkRows(const QImage& image)
{
  std::vector<bool> rows(image.height(), false);
  for (int y = 0; y < image.height(); y++)
    for (int x = 0; x < image.width(); x++)
      if (IsInk(PixelAt(image, x, y)))
        rows[y] = true;
  return rows;
}

TEST(ImageSurfaceTest, TextLinesBreakAtLineFeedAndTilde)
{
  struct
  {
    const char* text;
    // A line feed at the very end adds no line, so "H\n" counts 1, but an empty line between two
    // others takes its full height, so "H\n\nH" counts 3.
    int lines;
  } cases[] = {{"H~H\nH", 3}, {"H\n", 1}, {"H", 1}, {"H\n\nH", 3}};
  for (const auto& c : cases)
  {
    std::string text;
    for (const char* p = c.text; *p; p++)
      if (p[0] == '\\' && p[1] == 'n')
      {
        text += '\n';
        p++;
      }
      else
        text += *p;
    SCOPED_TRACE(c.text);
    Image image;
    ASSERT_EQ(image.BeginChartOnDC(nullptr, 60, 100), IMAGE_OK);
    image.SetChartFont("Arial", 10, 0, true, false, 0);
    EXPECT_EQ(image.TextHeight(text), 10 * c.lines);
    // Top-left at logical (5, 90): bitmap row 10; each line 10 rows lower.
    image.DrawChartText(text, 5, 90, 0);
    std::vector<bool> rows = InkRows(*image.GetChartDC());
    // Four bands are looked at though no text has more than three lines, so a stray extra line
    // would be noticed.
    for (int line = 0; line < 4; line++)
    {
      bool ink = false;
      for (int y = 10 + 10 * line; y < 20 + 10 * line; y++)
        ink = ink || rows[y];
      // The blank middle line of "H\n\nH" is the one band within the text that must stay empty.
      bool expected = line < c.lines && !(c.lines == 3 && line == 1 && text.find("\n\n") != std::string::npos);
      EXPECT_EQ(ink, expected) << "line " << line;
    }
    // Nothing may rise above the given top edge, rows 0 to 9.
    for (int y = 0; y < 10; y++)
      EXPECT_FALSE(rows[y]) << "row " << y;
    image.EndChart();
  }
}

TEST(ImageSurfaceTest, ShadeColourInIntegerPercent)
{
  struct
  {
    ImageColour colour;
    // The factor is cut to a whole percent: 1.15 is stored slightly below its decimal value, so
    // 1.15 * 100 falls just short of 115 and gives 114. Rounding instead would change the expected
    // colours.
    double factor;
    ImageColour expected;
  } cases[] = {
      {0xF0F0F0, 1.15, 0xFFFFFF},                          // 240 * 114 / 100 = 273 -> 255
      {0x000000, 0.88, 0x000000},                          // 0 counts as 1: 88 / 100 = 0
      {0x0000FF, 1.15, MakeImageColour(255, 1, 1)},        // 1 * 114 / 100 = 1
      {MakeImageColour(100, 50, 200), 1.15, MakeImageColour(114, 57, 228)},
      {MakeImageColour(100, 50, 200), 0.7, MakeImageColour(70, 35, 140)},
      {MakeImageColour(240, 240, 240), 0.9, MakeImageColour(216, 216, 216)},
      {MakeImageColour(1, 135, 15), 0.88, MakeImageColour(0, 118, 13)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ShadeColour(c.colour, c.factor), c.expected) << std::hex << c.colour << " " << c.factor;
}

TEST(ImageSurfaceTest, FitFontSizeAndTitleHeight)
{
  Image image;
  ASSERT_EQ(image.BeginChartOnDC(nullptr, 100, 100), IMAGE_OK);
  image.SetChartFont("Arial", 10, 0, false, false, 0);
  // A limit of 0 means none, and the search then ends at its largest size, 99. With a width of 1
  // nothing fits, and the answer is the smallest size, 1, not 0 or an error.
  EXPECT_EQ(image.FitFontSize("Hello", 0, 0, "", false, false), 99);
  EXPECT_EQ(image.FitFontSize("Hello", 1, 0, "", false, false), 1);
  // Two lines of trunc(size + 0.3) each: size 13 is 26 high, 12 fits in 25.
  EXPECT_EQ(image.FitFontSize("A~B", 0, 25, "", false, false), 12);
  EXPECT_EQ(image.CurrentFont().size, 10);  // the record's size comes back

  // Without a title no height is reserved, not even the fixed 5 that the formula adds.
  EXPECT_EQ(image.TitleHeight(), 0);
  ASSERT_EQ(image.SetChartTitle("Lift"), IMAGE_OK);
  EXPECT_EQ(image.TitleHeight(), 19);  // trunc(10 * 1.4 + 5)
  // The longest title accepted has 199 characters.
  EXPECT_EQ(image.SetChartTitle(std::string(200, 't').c_str()), IMAGE_TEXT_TOO_LONG);
  EXPECT_EQ(image.SetChartTitle(std::string(199, 't').c_str()), IMAGE_OK);
  image.EndChart();
}

} // namespace
