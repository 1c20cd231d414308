// Further operations of the chart object's primitives: 3-D lines, the
// chart title, colour shading, axis steps, font fitting, title heights, the
// current font and the labels of a vertical axis. No chart of this version
// calls them; they complete the primitives for charts drawn without the
// chart library.
#include <algorithm>
#include <cstring>

#include "charts/imagelib/AxisTicks.h"
#include "charts/imagelib/Transform3D.h"
#include "charts/model/ChartClass.h"
#include "project/ResultCodes.h"

namespace
{
// Both limits are exclusive: a title may have 199 bytes and a face name 49.
const size_t ChartTitleLimit = 200;
const size_t CurrentFaceLimit = 50;

// The point through the transform when there is one.
Point3D Viewed(double x, double y, double z, const Transform3D* view)
{
  Point3D point{x, y, z};
  if (view)
    ApplyTransform3D(*view, &point);
  return point;
}
} // namespace

void ChartClass::MoveTo3D(double x, double y, double z, const Transform3D* view)
{
  const Point3D point = Viewed(x, y, z, view);
  // The depth left after the transform is dropped, and the casts cut towards zero, so 10.9 becomes
  // 10.
  MoveTo(static_cast<int>(point.x), static_cast<int>(point.y));
}

void ChartClass::LineTo3D(double x, double y, double z, const Transform3D* view)
{
  const Point3D point = Viewed(x, y, z, view);
  LineTo(static_cast<int>(point.x), static_cast<int>(point.y));
}

int ChartClass::SetTitle(const char* text)
{
  const std::string value = text ? text : "";
  // A title that is too long leaves the previous title and its font in place. Null counts as an
  // empty title.
  if (value.size() >= ChartTitleLimit)
    return RESULT_ARGUMENT_TOO_LONG;
  Title = value;
  // The title keeps a copy of the font current now, so later font changes do not affect it;
  // TitleHeight measures with this copy.
  TitleFontRecord = CurrentFont;
  return RESULT_SUCCESS;
}

ImageColour ChartClass::ScaleColour(ImageColour colour, double factor)
{
  return ShadeColour(colour, factor);
}

bool ChartClass::NiceAxisSteps(double low, double high, int length, int spacing,
                               bool integerSteps, AxisTicks* steps)
{
  return ComputeAxisTicks(low, high, length, spacing, integerSteps, steps);
}

int ChartClass::FitFontSize(const std::string& text, int width, int height, const char* face,
                            bool bold, bool italic)
{
  const ChartFont saved = CurrentFont;
  // SelectFont records face and size in CurrentFont but not weight or slant, so these two are read
  // from the platform font actually in use.
  const bool savedBold = PlatformFont.bold(), savedItalic = PlatformFont.italic();
  int fitted = 99;
  // Tries sizes upwards and returns the last one before the first that is too large: if 15 fails,
  // the answer is 14. If 2 already fails the answer is 1, unmeasured, and if none fails it is 99.
  // A width or height of 0 or less sets no limit.
  for (int size = 2; size <= 99; size++)
  {
    ChartFont trial(face && face[0] ? face : saved.Face.c_str(), size, 0, bold, italic);
    // TextWidth selects the trial font and TextHeight then measures in it, so the width has to
    // come first.
    const int w = TextWidth(text, &trial), h = TextHeight(text);
    if ((width > 0 && w > width) || (height > 0 && h > height))
    {
      fitted = size - 1;
      break;
    }
  }
  SelectFont(saved.Face.c_str(), saved.Size, savedBold, savedItalic, PlatformAngle);
  CurrentFont = saved;
  return fitted;
}

int ChartClass::TitleHeight()
{
  if (Title.empty())
    return 0;
  // Measuring with a font record selects it and overwrites the current face and size, hence the
  // copy and the reselection.
  const ChartFont saved = CurrentFont;
  const int height = FontLineHeight(&TitleFontRecord) + 5;
  SelectFontRecord(saved);
  return height;
}

int ChartClass::AxisTitleHeight()
{
  if (AxisTitle.empty())
    return 0;
  const ChartFont saved = CurrentFont;
  const int height = FontLineHeight(&AxisTitleFont) + AxisTitleSpacing;
  SelectFontRecord(saved);
  return height;
}

int ChartClass::SetCurrentFont(const char* face, int size, ImageColour colour, bool bold,
                               bool italic, double angleDegrees)
{
  if (face && std::strlen(face) >= CurrentFaceLimit)
    return RESULT_ARGUMENT_TOO_LONG;
  // Angles are kept in tenths of a degree, so 45.5 becomes 455. An empty or null face takes
  // DefaultFace.
  CurrentFont = ChartFont(face && face[0] ? face : DefaultFace.c_str(), size, colour, bold, italic,
                          static_cast<int>(angleDegrees * 10));
  SelectFontRecord(CurrentFont);
  return RESULT_SUCCESS;
}

// Draws the labels, each a y position with its text, right-aligned to the left of x, then places
// the title by mode: 1 turned, 2 as stacked letters, otherwise level near the top. Returns the
// width taken to the left of x.
int ChartClass::LayOutAxisLabels(const std::vector<std::pair<int, std::string>>& labels, int x,
                                 int bottom, int top, const std::string& title, int mode,
                                 const Transform3D* view)
{
  const int gap = 5;
  // Down the chart is towards smaller y with the y-up mapping.
  const int down = MappingMode == 1 ? -1 : 1;
  // The view moves just the anchor point of a text; the letters themselves are not transformed.
  auto draw = [&](const std::string& text, int tx, int ty, ImageColour colour) {
    const Point3D at = Viewed(tx, ty, 0, view);
    DrawText(text, static_cast<int>(at.x), static_cast<int>(at.y), colour);
  };
  const ChartFont labelFont = CurrentFont;
  const int h = FontLineHeight();
  int widest = 0;
  for (const auto& label : labels)
  {
    const int width = TextWidth(label.second);
    widest = std::max(widest, width);
    // With x 100 and width 30 the text runs from 65 to 95. Half a line height centres it on its
    // position: for height 12 and position 200 it starts at 194, or at 206 when y points up.
    draw(label.second, x - gap - width, label.first - down * (h / 2), CurrentFont.Colour);
  }
  int used = widest + gap;
  // No title font has been selected yet, so this return has nothing to restore.
  if (title.empty())
    return used;
  ChartFont font = AxisTitleFont;
  const int titleHeight = FontLineHeight(&font);
  const int middle = (bottom + top) / 2;
  if (mode == 1)
  {
    // Turned to read upwards: the text starts at its lower end and its
    // letters stand to the right of its anchor.
    font.Angle = 900;
    // Measuring also selects the turned font, so it must come before the drawing.
    const int width = TextWidth(title, &font);
    draw(title, x - used - AxisTitleSpacing - titleHeight, middle + down * (width / 2), font.Colour);
    used += AxisTitleSpacing + titleHeight;
  }
  else if (mode == 2)
  {
    int letterWidest = 0;
    for (char c : title)
      letterWidest = std::max(letterWidest, TextWidth(std::string(1, c)));
    const int column = x - used - AxisTitleSpacing - letterWidest;
    // The stack starts half its height above the middle: four letters of height 12 start 24 above
    // it. Each letter is centred in a column as wide as the widest one.
    int y = middle - down * (titleHeight * static_cast<int>(title.size()) / 2);
    for (char c : title)
    {
      const std::string letter(1, c);
      draw(letter, column + (letterWidest - TextWidth(letter)) / 2, y, font.Colour);
      y += down * titleHeight;
    }
    used += AxisTitleSpacing + letterWidest;
  }
  else
  {
    const int width = TextWidth(title);
    // The title ends at the same gap from x as the labels, but never starts left of 0.
    draw(title, std::max(0, x - gap - width), top - down * (AxisTitleSpacing + titleHeight),
         font.Colour);
    used = std::max(used, width + gap);
  }
  // Brings back the labels' font and angle; otherwise the quarter turn of mode 1 would carry over
  // to later texts.
  SelectFontRecord(labelFont);
  CurrentFont = labelFont;
  return used;
}
