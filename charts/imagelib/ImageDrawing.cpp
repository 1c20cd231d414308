// Drawing through the surface's mapping: lines, polygons, rectangles,
// ellipses, pens and brushes, and points through a 3-D transform.
#include <vector>

#include "charts/imagelib/Image.h"

namespace
{

QColor ToQColor(ImageColour colour)
{
  return QColor(RedOf(colour), GreenOf(colour), BlueOf(colour));
}

// A rectangle as the platform fills it: the right and bottom edges are
// outside.
QRect DeviceBox(QPoint a, QPoint b)
{
  // The corners may come in any order, which matters because MapPoint turns y over: (10, 50) and
  // (30, 20) give left 10, top 20, width 20, height 30.
  int left = std::min(a.x(), b.x()), right = std::max(a.x(), b.x());
  int top = std::min(a.y(), b.y()), bottom = std::max(a.y(), b.y());
  return QRect(left, top, right - left, bottom - top);
}

} // namespace

int Image::ScaleCoordinate(int value, int origin) const
{
  if (coordinateScale == 1.0)
    return value + origin;
  // The origin is added before scaling, so it is in logical units too. The result is truncated:
  // value 15 with origin 10 at scale 1.5 is 37.5 and becomes 37.
  return (int)((double)(value + origin) * coordinateScale);
}

QPoint Image::MapPoint(int x, int y) const
{
  // Logical y grows upwards from the bottom edge, device y downwards from the top. In a bitmap 400
  // high at scale 1 and origin 0, y = 30 lands on row 370.
  return QPoint(ScaleCoordinate(x, originX), bitmapHeight - ScaleCoordinate(y, originY));
}

QPoint Image::MapToPixel(int x, int y) const { return MapPoint(x, y); }

// A fraction rounds up only from about 0.6: width 3 at scale 1.5 is 4.5 and gives 4. A thin line
// can come out as 0, which SelectPen raises to 1.
int Image::ScaledPenWidth(int width) const { return (int)(width * lineWidthScale + 0.4); }

void Image::SelectPen(ImageColour colour, int width, int style)
{
  if (!painter)
    return;
  if (style == 5)
  {
    painter->setPen(Qt::NoPen);
    return;
  }
  static const Qt::PenStyle Styles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine,
                                        Qt::DashDotLine, Qt::DashDotDotLine};
  // Styled pens wider than one pixel are drawn solid, as on the platform.
  Qt::PenStyle qtStyle = (style >= 0 && style <= 4 && width <= 1) ? Styles[style] : Qt::SolidLine;
  // Qt treats width 0 as a cosmetic pen, so smaller widths are raised to 1.
  QPen pen(ToQColor(colour), width < 1 ? 1 : width, qtStyle, width > 1 ? Qt::RoundCap : Qt::FlatCap,
           Qt::RoundJoin);
  painter->setPen(pen);
}

void Image::SelectBrush(ImageColour colour)
{
  if (painter)
    painter->setBrush(QBrush(ToQColor(colour)));
}

void Image::SelectNoBrush()
{
  if (painter)
    painter->setBrush(Qt::NoBrush);
}

void Image::SetTextBackground(ImageColour colour)
{
  // The colour is kept even when there is no painter to receive it.
  textBackground = colour;
  if (painter)
    painter->setBackground(QBrush(ToQColor(colour)));
}

// The pen position is held in device pixels, so a later change of origin or scale does not move
// it.
void Image::MoveToScaled(int x, int y) { penPosition = MapPoint(x, y); }

void Image::LineToScaled(int x, int y)
{
  QPoint to = MapPoint(x, y);
  if (painter)
    painter->drawLine(penPosition, to);
  // The position advances even without a painter, and successive calls draw a connected line.
  penPosition = to;
}

void Image::DrawLineScaled(int x1, int y1, int x2, int y2)
{
  MoveToScaled(x1, y1);
  LineToScaled(x2, y2);
}

void Image::DrawPolygonScaled(const int* xy, int count)
{
  if (!painter || count < 2)
    return;
  // The array holds x and y in turn, so it must have 2 * count entries.
  std::vector<QPoint> points(count);
  for (int i = 0; i < count; i++)
    points[i] = MapPoint(xy[2 * i], xy[2 * i + 1]);
  painter->drawPolygon(points.data(), count);
}

void Image::DrawRectangleScaled(int x1, int y1, int x2, int y2)
{
  if (!painter)
    return;
  QRect box = DeviceBox(MapPoint(x1, y1), MapPoint(x2, y2));
  if (box.width() <= 0 || box.height() <= 0)
    return;
  if (painter->brush().style() != Qt::NoBrush)
    painter->fillRect(box, painter->brush());
  if (painter->pen().style() != Qt::NoPen)
  {
    // The interior is already filled, so the brush is taken away while the outline is drawn and
    // put back afterwards.
    QBrush brush = painter->brush();
    painter->setBrush(Qt::NoBrush);
    // Qt draws an outline one pixel beyond the given width and height. Taking one off keeps a
    // one-pixel pen inside the box: left 10 and width 20 cover columns 10 to 29.
    painter->drawRect(box.adjusted(0, 0, -1, -1));
    painter->setBrush(brush);
  }
}

void Image::DrawRoundRectScaled(int x1, int y1, int x2, int y2, int diameter)
{
  if (!painter)
    return;
  QRect box = DeviceBox(MapPoint(x1, y1), MapPoint(x2, y2));
  if (box.width() <= 0 || box.height() <= 0)
    return;
  // A diameter is a length, not a position, so it is scaled with origin 0.
  double radius = ScaleCoordinate(diameter, 0) / 2.0;
  painter->drawRoundedRect(box.adjusted(0, 0, -1, -1), radius, radius);
}

void Image::DrawEllipseScaled(int x1, int y1, int x2, int y2)
{
  if (!painter)
    return;
  QRect box = DeviceBox(MapPoint(x1, y1), MapPoint(x2, y2));
  if (box.width() <= 0 || box.height() <= 0)
    return;
  painter->drawEllipse(box.adjusted(0, 0, -1, -1));
}

void Image::MoveToTransformed(const Transform3D& t, Point3D p)
{
  // The point is passed by value, so the transform leaves the caller's copy alone; the result is
  // truncated to whole logical units.
  ApplyTransform3D(t, &p);
  MoveToScaled((int)p.x, (int)p.y);
}

void Image::LineToTransformed(const Transform3D& t, Point3D p)
{
  ApplyTransform3D(t, &p);
  LineToScaled((int)p.x, (int)p.y);
}

void Image::TextAtTransformed(const Transform3D& t, Point3D p, const std::string& text,
                              ImageColour colour)
{
  ApplyTransform3D(t, &p);
  DrawChartText(text, (int)p.x, (int)p.y, colour);
}
