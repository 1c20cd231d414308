// Marker symbols: at a data point of an XY chart, and in a table cell.
#include "charts/imagelib/ChartMarkers.h"

#include "charts/imagelib/Image.h"

namespace
{

// Draws marker symbols on an image centred on a point, as bare outlines, or inside a table cell.
// The caller passes positions already in drawing units, and each function leaves its pen and brush
// selected on the image.
bool IsOpenMarker(int type) { return type >= MARKER_OPEN_CIRCLE && type <= MARKER_OPEN_TRIANGLE; }

} // namespace

void DrawPointMarker(Image* image, int type, int size, ImageColour colour, ImageColour background,
                     int px, int py)
{
  if (type < MARKER_CIRCLE || type > MARKER_OPEN_TRIANGLE || size <= 0)
    return;
  image->SelectPen(colour, 1, 0);
  image->SelectBrush(IsOpenMarker(type) ? background : colour);
  const int s = size, h = size / 2;
  // Filled and open types share their shapes three apart: type 5 gives 4 % 3 = 1, a square like
  // type 2.
  switch ((type - 1) % 3)
  {
  case 0:
    image->DrawEllipseScaled(px - h, py + h, px + h, py - h);
    break;
  case 1:
    // Adding s rather than h keeps odd sizes whole: size 7 runs from px - 3 to px + 4.
    image->DrawRectangleScaled(px - h, py - h, px - h + s, py - h + s);
    break;
  default:
  {
    int xy[6] = {px - h, py - h, px + s - h, py - h, px, py - h + s};
    image->DrawPolygonScaled(xy, 3);
    break;
  }
  }
}

void DrawOutlineMarker(Image* image, int type, int size, ImageColour colour, int penWidth, int px,
                       int py)
{
  const int h = size / 2;
  image->SelectPen(colour, penWidth, 0);
  image->SelectNoBrush();
  if (type == 1)
    image->DrawEllipseScaled(px - h, py + h, px + h, py - h);
  else if (type == 2)
  {
    int xy[8] = {px - h, py + h, px + h, py + h, px + h, py - h, px - h, py - h};
    image->DrawPolygonScaled(xy, 4);
  }
  else if (type == 3)
  {
    int xy[6] = {px, py + h, px + h, py - h, px - h, py - h};
    image->DrawPolygonScaled(xy, 3);
  }
}

void DrawCellMarker(Image* image, int type, ImageColour colour, ImageColour background, int size,
                    int left, int top)
{
  if (type < MARKER_CIRCLE || type > MARKER_OPEN_TRIANGLE)
    return;
  image->SelectPen(colour, 1, 0);
  image->SelectBrush(IsOpenMarker(type) ? background : colour);
  const int s = size;
  switch ((type - 1) % 3)
  {
  case 0:
    image->DrawEllipseScaled(left, top, left + s, top - s);
    break;
  case 1:
    image->DrawRectangleScaled(left, top, left + s, top - s);
    break;
  default:
  {
    // The base is widened to the left for odd sizes, which keeps the apex in the middle: size 7
    // spans left - 1 to left + 6 with the apex near left + 3, size 8 spans left to left + 8.
    int xy[6] = {left + s / 2, top, left - s % 2, top - s, left + (s / 2) * 2, top - s};
    image->DrawPolygonScaled(xy, 3);
    break;
  }
  }
}
