// The 3-D pie: slices of a tilted disc, drawn from the back to the front
// with shaded cut faces and rim, labels on leader lines, and a title.
#include <cmath>

#include "charts/imagelib/Image.h"

namespace
{

const double FullTurn = 6.283185307;
const double Pi = 3.14159265358979;
// The half of the rim that faces the viewer.
const double FrontRimStart = 1.5747331598997494;
// Both angles are measured from the far point of the disc, near a quarter and three quarters of a
// turn; drawSlice cuts each rim to this range.
const double FrontRimEnd = 4.743804906785;
const size_t PieLabelMax = 59;
const ImageColour LeaderColour = 0x141414;
const int PieSliceLimit = 100000;

} // namespace

// The old slices go before the arguments are checked, so a refused call leaves no pie to draw. The
// height factor returns to 0.2 here, so SetPieHeightFactor has to come after this call.
ImageResult Image::SetupPieChart(int x, int y, int width, int height, int slices)
{
  pieSlices.clear();
  pieHeightFactor = 0.2;
  pieMargin = 5;
  if (x < 0 || y < 0 || (long long)x + width / 2 > bitmapWidth ||
      (long long)y + height / 2 > bitmapHeight || slices <= 0 || slices > PieSliceLimit)
    return IMAGE_BAD_ARGUMENT;
  regionX = x;
  regionY = y;
  regionWidth = width;
  regionHeight = height;
  pieSlices.assign(slices, PieSlice());
  pieLabelFont = currentFont;
  return IMAGE_OK;
}

ImageResult Image::SetPieSliceValue(double value, int slice)
{
  if (pieSlices.empty())
    return IMAGE_NOT_SET_UP;
  // Written as !(value >= 0) so that NaN is refused along with negative values.
  if (slice < 0 || slice >= (int)pieSlices.size() || !(value >= 0))
    return IMAGE_BAD_ARGUMENT;
  pieSlices[slice].value = value;
  return IMAGE_OK;
}

ImageResult Image::SetPieSliceColour(ImageColour colour, int slice)
{
  if (pieSlices.empty())
    return IMAGE_NOT_SET_UP;
  if (slice < 0 || slice >= (int)pieSlices.size())
    return IMAGE_BAD_ARGUMENT;
  pieSlices[slice].colour = colour;
  return IMAGE_OK;
}

// Explode is a fraction of the radius; thickness and lift are multiples of pieHeightFactor *
// radius. With radius 100 and factor 0.2, thickness 1 gives a slice 20 high and lift 0.5 raises
// its base by 10.
ImageResult Image::SetPieSliceGeometry(double explode, double thickness, double lift, int slice)
{
  if (pieSlices.empty())
    return IMAGE_NOT_SET_UP;
  if (slice < 0 || slice >= (int)pieSlices.size())
    return IMAGE_BAD_ARGUMENT;
  pieSlices[slice].explode = explode;
  pieSlices[slice].thickness = thickness;
  pieSlices[slice].lift = lift;
  return IMAGE_OK;
}

// Text beyond 59 bytes is cut off, and null counts as an empty label, which draws no leader line.
// The label font belongs to the whole pie, so the font current at the last call serves every
// label.
ImageResult Image::SetPieSliceLabel(const char* text, int slice)
{
  if (pieSlices.empty())
    return IMAGE_NOT_SET_UP;
  if (slice < 0 || slice >= (int)pieSlices.size())
    return IMAGE_BAD_ARGUMENT;
  pieSlices[slice].label = std::string(text ? text : "").substr(0, PieLabelMax);
  pieLabelFont = currentFont;
  return IMAGE_OK;
}

ImageResult Image::SetPieHeightFactor(double factor)
{
  if (!(factor >= 0))
    return IMAGE_BAD_ARGUMENT;
  pieHeightFactor = factor;
  return IMAGE_OK;
}

// Turns the values into angles, finds a radius that fits, then paints the slices and the title. A
// successful draw uses up the slices: another draw needs SetupPieChart and the values again.
ImageResult Image::DrawPieChart()
{
  double total = 0;
  for (const PieSlice& slice : pieSlices)
    total += slice.value;
  // All values at zero would make the division below fail. The slices are kept on this return, so
  // values can still be set and the draw repeated.
  if (pieSlices.empty() || !(total > 0))
    return IMAGE_NOT_SET_UP;
  originX = regionX;
  originY = regionY;
  double start = 0;
  double thickest = 0;
  for (PieSlice& slice : pieSlices)
  {
    // Values 1, 1 and 2 give sweeps of a quarter, a quarter and half a turn, starting at 0, 1.57
    // and 3.14.
    slice.sweep = slice.value / total * FullTurn;
    slice.start = start;
    start += slice.sweep;
    thickest = std::max(thickest, slice.thickness + slice.lift);
  }

  // The largest radius whose disc, slice heights, labels and title fit.
  ApplyFont(pieLabelFont);
  const int labelHeight = FontPixelHeight(pieLabelFont);
  int widestLabel = 0;
  for (const PieSlice& slice : pieSlices)
    if (!slice.label.empty())
      widestLabel = std::max(widestLabel, TextWidth(slice.label));
  // Room on each side for the gap, the leader's 10-unit run and the text: a widest label of 60
  // takes 83. Without labels the disc gets this space.
  const int labelRoom = widestLabel > 0 ? widestLabel + 4 + 10 + 5 + 4 : 0;
  const int verticalLabelRoom = widestLabel > 0 ? 2 * (labelHeight + 10) : 0;
  const double tilt = std::cos(1.0), rise = std::sin(1.0);
  // Shrinks in steps of 2 from half the shorter side. In a 400 by 300 region with thickest 1,
  // factor 0.2, margin 5, labels 60 wide and 12 high and TitleHeight() 0, the width test 2r + 166
  // <= 390 brings 150 down to 112.
  int radius = std::min(regionWidth, regionHeight) / 2;
  for (;; radius -= 2)
  {
    if (radius <= 0)
    {
      pieSlices.clear();
      return IMAGE_BAD_ARGUMENT;
    }
    // The tilted disc is 2 r cos 1 high and its slices rise by their
    // height times sin 1.
    const double slab = pieHeightFactor * radius * thickest * rise;
    const bool wide = 2 * radius + 2 * labelRoom <= regionWidth - 2 * pieMargin;
    const bool tall = 2 * radius * tilt + slab + TitleHeight() + verticalLabelRoom <=
                      regionHeight - 2 * pieMargin;
    if (wide && tall)
      break;
  }

  const double cx = regionWidth / 2.0;
  const double cy = pieMargin + verticalLabelRoom / 2.0 + radius * tilt +
                    pieHeightFactor * radius * thickest * rise / 2;
  // The disc lies in z = 0 with its height along z, tilted by -1 radian
  // about the X axis through its centre; angle 0 points away from the
  // viewer and angles run clockwise seen from above.
  Transform3D view = TranslationTransform3D(-cx, -cy, 0);
  // The centre is already at the origin, so the turn leaves it in place. A point 100 behind the
  // centre and 20 high lands at about cy + 54 + 17, as y grows upward here.
  RotateTransformX3D(&view, -1.0);
  TranslateTransform3D(&view, cx, cy, 0);
  // An exploded slice moves as a whole along its middle angle, so all its corners share one shift;
  // explode 0.1 at radius 100 moves it by 10.
  auto at = [&](const PieSlice& s, double angle, double r, double z) {
    const double middle = s.start + s.sweep / 2;
    const double out = s.explode * radius;
    Point3D p{cx + out * std::sin(middle) + r * std::sin(angle),
              cy + out * std::cos(middle) + r * std::cos(angle), z};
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

  // The top face is painted last so that it covers the parts of the cut faces, rim and leader that
  // lie behind it.
  auto drawSlice = [&](const PieSlice& s) {
    const double low = s.lift * pieHeightFactor * radius;
    const double high = low + s.thickness * pieHeightFactor * radius;
    const ImageColour shade = ShadeColour(s.colour, 0.8);
    SelectPen(shade, 1, 0);
    SelectBrush(shade);
    for (double angle : {s.start, s.start + s.sweep})
      polygon({at(s, angle, 0, low), at(s, angle, radius, low), at(s, angle, radius, high),
               at(s, angle, 0, high)});
    // A slice from 1.0 to 2.5 gets a rim from about 1.575 to 2.5; one ending at 1.2 has from above
    // to and gets none.
    const double from = std::max(s.start, FrontRimStart);
    const double to = std::min(s.start + s.sweep, FrontRimEnd);
    if (from < to)
    {
      std::vector<Point3D> rim;
      const int steps = std::max(2, (int)((to - from) * radius / 4));
      for (int i = 0; i <= steps; i++)
        rim.push_back(at(s, from + (to - from) * i / steps, radius, low));
      // The upper edge is walked backwards so that the outline closes without crossing itself.
      for (int i = steps; i >= 0; i--)
        rim.push_back(at(s, from + (to - from) * i / steps, radius, high));
      polygon(rim);
    }
    if (!s.label.empty())
    {
      const double middle = s.start + s.sweep / 2;
      // The leader is longest straight behind or in front of the disc and shortest at the sides:
      // with label height 12 and thickness 1 it reaches 20.4 beyond the radius there, but 5 at the
      // sides.
      const double reach =
          std::fabs(std::cos(middle)) * ((labelHeight + s.thickness) * 0.8 + 5) + 5;
      Point3D first = at(s, middle, radius + 4, high);
      Point3D bend = at(s, middle, radius + reach, high);
      const int direction = middle > Pi ? -1 : 1;
      const int endX = (int)bend.x + direction * 10;
      SelectPen(LeaderColour, 1, 0);
      DrawLineScaled((int)first.x, (int)first.y, (int)bend.x, (int)bend.y);
      LineToScaled(endX, (int)bend.y);
      ApplyFont(pieLabelFont);
      const int width = TextWidth(s.label);
      const int x = middle <= Pi ? endX + 4 : endX + 4 - width;
      DrawChartText(s.label, x, (int)(bend.y + 0.8 * labelHeight), pieLabelFont.colour);
    }
    SelectPen(s.colour, 1, 0);
    SelectBrush(s.colour);
    // The tip has radius 0, so its angle of 0 does not matter.
    std::vector<Point3D> top{at(s, 0, 0, high)};
    const int steps = std::max(2, (int)(s.sweep * radius / 4));
    for (int i = 0; i <= steps; i++)
      top.push_back(at(s, s.start + s.sweep * i / steps, radius, high));
    polygon(top);
  };

  // Back to front: those starting by half a turn in order, then the rest
  // from the last backwards.
  std::vector<bool> drawn(pieSlices.size(), false);
  for (size_t i = 0; i < pieSlices.size(); i++)
    if (pieSlices[i].start <= Pi)
    {
      drawSlice(pieSlices[i]);
      drawn[i] = true;
    }
  // Five equal slices are painted in the order 0, 1, 2, 4, 3: this side runs from the far point
  // back towards the viewer.
  for (size_t i = pieSlices.size(); i-- > 0;)
    if (!drawn[i] && pieSlices[i].start + pieSlices[i].sweep >= Pi)
    {
      drawSlice(pieSlices[i]);
      drawn[i] = true;
    }

  if (!title.empty())
  {
    ApplyFont(titleFont);
    DrawChartText(title, (int)cx - TextWidth(title) / 2, regionHeight, titleFont.colour);
  }
  pieSlices.clear();
  return IMAGE_OK;
}
