// The gauge: a vertical bar filled to a fraction, with optional segment
// lines, a label under it and an etched frame with a caption.
#include <cmath>

#include "charts/imagelib/Image.h"

namespace
{

// Both limits count the bytes of the std::string; longer texts are cut without an error.
const size_t CaptionMax = 79;
const size_t GaugeLabelMax = 199;

} // namespace

// Requires the whole region to lie inside the bitmap, then resets every gauge setting. Caption,
// label, fraction and segments must therefore be set after this call.
ImageResult Image::SetupGauge(int x, int y, int width, int height)
{
  // The sums are made in long long so that a large x plus width cannot overflow int and pass the
  // test.
  if (x < 0 || y < 0 || width <= 0 || height <= 0 || (long long)x + width > bitmapWidth ||
      (long long)y + height > bitmapHeight)
    return IMAGE_BAD_ARGUMENT;
  regionX = x;
  regionY = y;
  regionWidth = width;
  regionHeight = height;
  gaugeFraction = 0;
  gaugeBackground = 0;
  gaugeFill = 0x00C800;
  gaugeSegments = 0;
  gaugeSegmentColour = 0x006400;
  gaugeCaption.clear();
  gaugeLabel.clear();
  gaugeLabelAlignment = 1;
  gaugeSetUp = true;
  return IMAGE_OK;
}

ImageResult Image::SetGaugeCaption(const char* text)
{
  // Null counts as an empty caption, and an empty caption means that no frame is drawn.
  gaugeCaption = std::string(text ? text : "").substr(0, CaptionMax);
  gaugeCaptionFont = currentFont;
  return IMAGE_OK;
}

ImageResult Image::SetGaugeLabel(const char* text, int alignment)
{
  gaugeLabel = std::string(text ? text : "").substr(0, GaugeLabelMax);
  // Alignments other than 1 left, 2 centred and 3 right stand at the left.
  gaugeLabelAlignment = (alignment >= 1 && alignment <= 3) ? alignment : 1;
  gaugeLabelFont = currentFont;
  return IMAGE_OK;
}

ImageResult Image::SetGaugeFraction(double fraction)
{
  // Written as a negated test so that NaN, for which every comparison is false, also becomes 0.
  // Thus -0.2 gives 0, and 1.7 is capped at 1 below.
  if (!(fraction > 0))
    fraction = 0;
  gaugeFraction = std::min(fraction, 1.0);
  return IMAGE_OK;
}

ImageResult Image::SetGaugeSegments(int count, ImageColour colour)
{
  gaugeSegments = count;
  gaugeSegmentColour = colour;
  return IMAGE_OK;
}

// Works inwards from the full region: the caption's frame and then the label take their room, and
// the bar fills the rectangle that is left.
ImageResult Image::DrawGauge()
{
  if (!gaugeSetUp)
    return IMAGE_NOT_SET_UP;
  originX = regionX;
  originY = regionY;
  int left = 0, bottom = 0, right = regionWidth, top = regionHeight;

  if (!gaugeCaption.empty())
  {
    ApplyFont(gaugeCaptionFont);
    const std::string caption = " " + gaugeCaption + " ";
    const int h = FontPixelHeight(gaugeCaptionFont);
    // The frame's top line runs at half the caption's height, so the text, drawn from top, sits
    // across it.
    const int frameTop = top - h / 2;
    // Etched: a grey line with a white one beside it.
    for (int pass = 0; pass < 2; pass++)
    {
      const int o = pass;
      SelectPen(pass == 0 ? 0x808080 : 0xFFFFFF, 1, 0);
      MoveToScaled(left + o, bottom + 1 - o);
      LineToScaled(left + o, frameTop - o);
      LineToScaled(right - 2 + o, frameTop - o);
      LineToScaled(right - 2 + o, bottom + 1 - o);
      LineToScaled(left + o, bottom + 1 - o);
    }
    DrawChartText(caption, left + 8, top, 0x0A0A0A);
    // The bar and label move inside the frame, and the top drops below the caption text with a gap
    // of 4.
    left += 6;
    right -= 6;
    bottom += 6;
    top -= h + 4;
  }
  if (!gaugeLabel.empty())
  {
    ApplyFont(gaugeLabelFont);
    const int width = TextWidth(gaugeLabel), h = TextHeight(gaugeLabel);
    int x = left;
    if (gaugeLabelAlignment == 2)
      x = left + (right - left - width) / 2;
    else if (gaugeLabelAlignment == 3)
      x = right - width;
    // Text is placed by its top edge, so the label's height is added to make it stand on the
    // bottom edge.
    DrawChartText(gaugeLabel, x, bottom + h, 0);
    bottom += h + 2;
  }

  // Caption and label may leave no room at all; the bar is then skipped, but the call still
  // succeeds.
  const int height = top - bottom;
  if (height > 0 && right > left)
  {
    SelectPen(gaugeBackground, 1, 0);
    SelectBrush(gaugeBackground);
    DrawRectangleScaled(left, bottom, right, top);
    // Rounds to the nearest unit: a height of 150 at 0.25 gives 37.5 and fills 38.
    const int filled = (int)(height * gaugeFraction + 0.5);
    if (filled > 0)
    {
      SelectPen(gaugeFill, 1, 0);
      SelectBrush(gaugeFill);
      DrawRectangleScaled(left, bottom, right, bottom + filled);
    }
    // Lines are left out when the segments would be 4 units high or less, since they would hide
    // the fill.
    if (gaugeSegments > 1 && gaugeSegments * 4 < height)
    {
      // Settles on one whole step for all segments: height 100 with 4 segments gives n = 25 and
      // step 25, so lines stand 25, 50 and 75 above the bottom, and none on the top edge.
      const int n = std::max(1, (int)(height / gaugeSegments + 0.49));
      const int step = std::max(1, height / std::max(1, height / n));
      SelectPen(gaugeSegmentColour, 1, 0);
      for (int y = bottom + step; y < top; y += step)
        DrawLineScaled(left + 3, y, right - 3, y);
    }
  }
  // The gauge is used up by drawing, so the next one has to begin with SetupGauge.
  gaugeSetUp = false;
  return IMAGE_OK;
}
