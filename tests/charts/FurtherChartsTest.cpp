// The 3-D toolkit and the further chart kinds: transforms, the 3-D grid
// chart, the pie and the gauge.
#include <gtest/gtest.h>

#include <cmath>

#include "ChartPixels.h"
#include "ChartTestSupport.h"
#include "charts/imagelib/Image.h"

namespace
{

// The 1e-12 tolerance is needed because the rotations work from a rounded pi: cos(pi / 2) comes
// out near 6e-17 rather than 0, so an exact comparison would fail on correct results.
void ExpectPoint(const Point3D& p, double x, double y, double z)
{
  EXPECT_NEAR(p.x, x, 1e-12);
  EXPECT_NEAR(p.y, y, 1e-12);
  EXPECT_NEAR(p.z, z, 1e-12);
}

TEST(Transform3DTest, ElementaryTransformsAndTheirOrder)
{
  // acos(-1) is pi, so this is pi / 2 radians: a quarter turn.
  const double halfTurn = std::acos(-1.0) / 2;
  struct
  {
    const char* name;
    Transform3D t;
    // The three rotation rows fix the sense of a positive angle: about Z it takes x to y, about X
    // it takes y to z, and about Y it takes x to z. The last is opposite to the usual right-handed
    // rotation, so a textbook matrix would fail that row.
    Point3D in, out;
  } cases[] = {
      {"identity", IdentityTransform3D(), {1.5, -2, 3}, {1.5, -2, 3}},
      {"rotation about Z by a quarter turn", RotationZTransform3D(halfTurn), {1, 0, 0}, {0, 1, 0}},
      {"rotation about X", RotationXTransform3D(halfTurn), {0, 1, 0}, {0, 0, 1}},
      {"rotation about Y", RotationYTransform3D(halfTurn), {1, 0, 0}, {0, 0, 1}},
      {"scaling", ScalingTransform3D(2, 3, 4), {1, 1, 1}, {2, 3, 4}},
      {"translation", TranslationTransform3D(1, 2, 3), {1, 1, 1}, {2, 3, 4}},
      {"shear of y by x", ShearYByXTransform3D(0.5), {2, 1, 0}, {2, 2, 0}},
      {"shear of x by y", ShearXByYTransform3D(0.5), {2, 2, 0}, {3, 2, 0}},
      // m8 = -a / c, m9 = -b / c: (1, 1, 2) -> (1 - 2 * 0.5, 1 - 2 * 0.25, 2)
      {"oblique projection", ObliqueTransform3D(1, 0.5, 2), {1, 1, 2}, {0, 0.5, 2}},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    // The transform overwrites the point it is given, so it works on a copy and the table entry
    // stays as it was.
    Point3D p = c.in;
    ApplyTransform3D(c.t, &p);
    ExpectPoint(p, c.out.x, c.out.y, c.out.z);
    // Column-major: the translation sits in m12 .. m14, the bottom row is 0 0 0 1.
    EXPECT_EQ(c.t.m[3], 0);
    EXPECT_EQ(c.t.m[7], 0);
    EXPECT_EQ(c.t.m[11], 0);
    EXPECT_EQ(c.t.m[15], 1);
  }
  // With y in m13 the three offsets 1, 2, 3 lie in m12, m13 and m14; a row-major matrix would hold
  // them in m3, m7 and m11.
  EXPECT_EQ(TranslationTransform3D(1, 2, 3).m[13], 2);

  // T <- E . T: the transform already there acts first. Translate by
  // (1, 0, 0), then rotate a quarter turn about Z: (1, 0, 0) -> (2, 0, 0)
  // -> (0, 2, 0). The other order would give (1, 1, 0).
  Transform3D t = IdentityTransform3D();
  TranslateTransform3D(&t, 1, 0, 0);
  RotateTransformZ3D(&t, halfTurn);
  Point3D p{1, 0, 0};
  ApplyTransform3D(t, &p);
  ExpectPoint(p, 0, 2, 0);
  // Without the reset the second sequence would be added to the first one instead of starting from
  // the identity.
  ResetTransform3D(&t);
  // Rotating first gives (1, 0, 0) -> (0, 1, 0), and the translation then gives (1, 1, 0).
  RotateTransformZ3D(&t, halfTurn);
  TranslateTransform3D(&t, 1, 0, 0);
  p = Point3D{1, 0, 0};
  ApplyTransform3D(t, &p);
  ExpectPoint(p, 1, 1, 0);

  // Points: products, normalising (a zero point stays), arrays.
  Point3D a{1, 2, 2}, b{0, 1, 0};
  EXPECT_EQ(DotProduct3D(a, b), 2);
  ExpectPoint(CrossProduct3D(Point3D{1, 0, 0}, b), 0, 0, 1);
  // The length of (1, 2, 2) is sqrt(1 + 4 + 4) = 3.
  ExpectPoint(NormalisePoint3D(a), 1.0 / 3, 2.0 / 3, 2.0 / 3);
  // A zero point has length 0, and dividing by it would give NaN in every coordinate.
  ExpectPoint(NormalisePoint3D(Point3D{}), 0, 0, 0);
  Point3DW in[2] = {{1.7, -2.7, 0, 9}, {0, 0, 0, 5}};
  Point3DW out[2];
  // The fourth member is carried along unchanged: the translation moves x, y and z by 1, while w
  // stays 9.
  ApplyTransform3DToArray(TranslationTransform3D(1, 1, 1), in, out, 2);
  EXPECT_EQ(out[0].w, 9);
  EXPECT_NEAR(out[1].z, 1, 1e-15);
  int xy[4];
  // Projection drops z and writes two integers for each point, so two points fill xy[0] to xy[3].
  // It reads the untransformed array: 1.7 becomes 1 and -2.7 becomes -2, where rounding down would
  // give -3.
  ProjectPoints3D(in, xy, 2);
  EXPECT_EQ(xy[0], 1);
  EXPECT_EQ(xy[1], -2);  // truncated toward zero
}

// A failed ASSERT leaves only this helper, not the test that called it, and googletest allows it
// here only because the function returns void.
void Begin(Image* image, int width = 400, int height = 300)
{
  EnsureGuiApplication();
  ASSERT_EQ(image->BeginChartOnDC(nullptr, width, height), IMAGE_OK);
  image->SetChartFont("Arial", 10, 0, false, false, 0);
}

TEST(FurtherChartsTest, GridChartChecksAndDrawing)
{
  Image image;
  Begin(&image);
  EXPECT_EQ(image.Draw3DChart(), IMAGE_NOT_SET_UP);
  // The four refusals each break one argument: type 3 (0 to 2 are accepted below), a single
  // column, no rows, and a region one pixel wider than the 400-pixel surface.
  EXPECT_EQ(image.Setup3DChart(3, 0, 0, 400, 300, 3, 1), IMAGE_BAD_ARGUMENT);
  EXPECT_EQ(image.Setup3DChart(0, 0, 0, 400, 300, 1, 1), IMAGE_BAD_ARGUMENT);
  EXPECT_EQ(image.Setup3DChart(0, 0, 0, 400, 300, 3, 0), IMAGE_BAD_ARGUMENT);
  EXPECT_EQ(image.Setup3DChart(0, 0, 0, 401, 300, 3, 1), IMAGE_BAD_ARGUMENT);
  for (int type = 0; type < 3; type++)
  {
    SCOPED_TRACE(type);
    ASSERT_EQ(image.Setup3DChart(type, 0, 0, 400, 300, 4, 2), IMAGE_OK);
    // Columns count from 0, so with four of them index 4 is the first one outside.
    EXPECT_EQ(image.Set3DValue(1, 4, 0), IMAGE_BAD_ARGUMENT);
    EXPECT_EQ(image.Set3DColumnLabel(std::string(35, 'c').c_str(), 0), IMAGE_TEXT_TOO_LONG);
    EXPECT_EQ(image.Set3DColumnLabel(std::string(34, 'c').c_str(), 0), IMAGE_OK);
    EXPECT_EQ(image.Set3DLabelRows(2), IMAGE_BAD_ARGUMENT);
    for (int c = 0; c < 4; c++)
    {
      // Row 0 climbs 1, 2, 3, 4 while row 1 falls 4, 3, 2, 1, so neither row is the higher one in
      // all columns.
      image.Set3DValue(1 + c, c, 0);
      image.Set3DValue(4 - c, c, 1);
    }
    image.Set3DRowColour(MakeImageColour(255, 0, 0), 0);
    image.Set3DRowColour(MakeImageColour(0, 0, 255), 1);
    image.AddBarReferenceLine(2, 0, 1);
    EXPECT_EQ(image.Draw3DChart(), IMAGE_OK);
    // A successful draw uses up the setup, which is why each chart type in this loop needs its own
    // Setup3DChart call.
    EXPECT_EQ(image.Draw3DChart(), IMAGE_NOT_SET_UP);
  }
  EXPECT_FALSE(FindPixels(*image.GetChartDC(), IsRed).Empty());
  EXPECT_EQ(image.DrawTestFigure(), IMAGE_OK);
  image.EndChart();
}

TEST(FurtherChartsTest, PieChecksAndRadiusThatShrinksToNothing)
{
  Image image;
  Begin(&image);
  EXPECT_EQ(image.SetPieSliceValue(1, 0), IMAGE_NOT_SET_UP);
  EXPECT_EQ(image.SetupPieChart(0, 0, 400, 300, 0), IMAGE_BAD_ARGUMENT);
  EXPECT_EQ(image.SetupPieChart(300, 0, 300, 300, 1), IMAGE_BAD_ARGUMENT);  // 300 + 150 > 400
  ASSERT_EQ(image.SetupPieChart(0, 0, 400, 300, 1), IMAGE_OK);
  EXPECT_EQ(image.SetPieSliceValue(-1, 0), IMAGE_BAD_ARGUMENT);
  // The chart was set up with one slice, so index 0 is the only valid one.
  EXPECT_EQ(image.SetPieSliceValue(1, 1), IMAGE_BAD_ARGUMENT);
  EXPECT_EQ(image.SetPieHeightFactor(-0.1), IMAGE_BAD_ARGUMENT);
  // One slice of value 0: nothing to share out.
  EXPECT_EQ(image.DrawPieChart(), IMAGE_NOT_SET_UP);

  ASSERT_EQ(image.SetupPieChart(0, 0, 400, 300, 3), IMAGE_OK);
  const ImageColour colours[] = {MakeImageColour(255, 0, 0), MakeImageColour(0, 0, 255),
                                 MakeImageColour(0, 180, 0)};
  const char* labels[] = {"Red", "Blue", "Green"};
  for (int i = 0; i < 3; i++)
  {
    // The values 1, 2 and 3 add up to 6, so the slices take a sixth, a third and a half of the
    // pie.
    image.SetPieSliceValue(i + 1, i);
    image.SetPieSliceColour(colours[i], i);
    image.SetPieSliceLabel(labels[i], i);
  }
  image.SetPieSliceGeometry(0.1, 1, 0, 0);
  EXPECT_EQ(image.DrawPieChart(), IMAGE_OK);
  EXPECT_FALSE(FindPixels(*image.GetChartDC(), IsRed).Empty());
  EXPECT_FALSE(FindPixels(*image.GetChartDC(), IsBlue).Empty());

  // Labels wider than the region leave no radius: nothing is drawn.
  Image narrow;
  Begin(&narrow, 100, 100);
  ASSERT_EQ(narrow.SetupPieChart(0, 0, 100, 100, 1), IMAGE_OK);
  narrow.SetPieSliceValue(1, 0);
  narrow.SetPieSliceLabel("A label far wider than the whole region", 0);
  // The setup accepted this region; the refusal comes only at drawing, when the label and its
  // width are known.
  EXPECT_EQ(narrow.DrawPieChart(), IMAGE_BAD_ARGUMENT);
  EXPECT_TRUE(FindPixels(*narrow.GetChartDC(), [](ImageColour c) { return c != 0xFFFFFF; }).Empty());
  narrow.EndChart();
  image.EndChart();
}

TEST(FurtherChartsTest, GaugeFractionIsClampedAndFillsFromTheBottom)
{
  struct
  {
    // NaN needs its own row: every ordered comparison with it is false, so a clamp made only of
    // "below 0" and "above 1" tests would let it through.
    double fraction, stored;
  } cases[] = {{1.7, 1}, {-0.2, 0}, {0.25, 0.25}, {NAN, 0}};
  Image image;
  Begin(&image, 100, 200);
  EXPECT_EQ(image.DrawGauge(), IMAGE_NOT_SET_UP);
  EXPECT_EQ(image.SetupGauge(0, 0, 101, 200), IMAGE_BAD_ARGUMENT);
  for (const auto& c : cases)
  {
    ASSERT_EQ(image.SetupGauge(0, 0, 100, 200), IMAGE_OK);
    image.SetGaugeFraction(c.fraction);
    EXPECT_EQ(image.GetGaugeFraction(), c.stored) << c.fraction;
  }
  // A quarter of a 200-pixel bar: green up to 50, black above.
  image.SetGaugeFraction(0.25);
  ASSERT_EQ(image.DrawGauge(), IMAGE_OK);
  // Chart y grows upward while bitmap rows count downward, so points are mapped first; y = 25 lies
  // inside the green quarter near the bottom.
  auto at = [&](int x, int y) {
    QPoint p = image.MapToPixel(x, y);
    return PixelAt(*image.GetChartDC(), p.x(), p.y());
  };
  EXPECT_EQ(at(50, 25), 0x00C800u);
  EXPECT_EQ(at(50, 100), 0u);
  image.EndChart();
}

} // namespace
