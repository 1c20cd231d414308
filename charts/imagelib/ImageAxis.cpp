// The room a value axis needs for its labels and its title.
#include "charts/imagelib/ChartNumberFormat.h"
#include "charts/imagelib/Image.h"

// Computes the room a value axis takes, in logical units. The label of the largest value stands
// for all labels, and the title mode then adds width or height. TextWidth measures with the font
// applied last, so labels come before the title, and the title font is still active on return.
void Image::MeasureYAxis(double largest, int* width, int* height)
{
  ApplyFont(valueLabelFont);
  const int labelHeight = FontPixelHeight(valueLabelFont);
  std::string text;
  FormatWithThousands(largest, &text, 30);
  const int labelWidth = TextWidth(text) + 2 * labelHeight + axisTitleGap;

  ApplyFont(yTitleFont);
  const int titleHeight = FontPixelHeight(yTitleFont);
  int extra = 0;
  switch (yTitleMode)
  {
  case Y_TITLE_HORIZONTAL:
  {
    int breaks = 0;
    for (char c : yTitle)
      if (c == '\n' || c == '~')
        breaks++;
    *width = std::max(labelWidth, TextWidth(yTitle));
    // With a title height of 20 and a label height of 12, "a~b" has one break and adds 20 * 2 + 12
    // = 52.
    extra = titleHeight * (1 + breaks) + labelHeight;
    break;
  }
  case Y_TITLE_ROTATED:
    *width = labelWidth + titleHeight + 2 * axisTitleGap;
    break;
  case Y_TITLE_STACKED:
  {
    int widest = 0;
    for (char c : yTitle)
      widest = std::max(widest, TextWidth(std::string(1, c)));
    *width = labelWidth + widest + 2 * axisTitleGap;
    break;
  }
  default:
    *width = 0;
    break;
  }
  *height = labelHeight + extra;
}
