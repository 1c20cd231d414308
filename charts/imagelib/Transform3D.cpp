/*
 * Builds 4 x 4 transforms and applies them to points for 3-D drawing. Each elementary transform
 * starts as the identity and has a few elements replaced, and the functions that change a
 * transform in place multiply such a matrix onto its left. A caller therefore lists its steps in
 * the order they act, for example move to the origin, turn, move back. Points then go through
 * ApplyTransform3D, singly or by array, and ProjectPoints3D drops the depth to give pixels.
 */
#include "charts/imagelib/Transform3D.h"

#include <cmath>

double DotProduct3D(const Point3D& a, const Point3D& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Point3D ScalePoint3D(const Point3D& a, double factor)
{
  return Point3D{a.x * factor, a.y * factor, a.z * factor};
}

Point3D CrossProduct3D(const Point3D& a, const Point3D& b)
{
  return Point3D{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Point3D NormalisePoint3D(const Point3D& a)
{
  double length = std::sqrt(DotProduct3D(a, a));
  // Only an exact zero length is caught, to avoid dividing by it.
  if (length == 0)
    return a;
  return ScalePoint3D(a, 1.0 / length);
}

Point3D SubtractPoints3D(const Point3D& a, const Point3D& b)
{
  return Point3D{a.x - b.x, a.y - b.y, a.z - b.z};
}

Point3D AddPoints3D(const Point3D& a, const Point3D& b)
{
  return Point3D{a.x + b.x, a.y + b.y, a.z + b.z};
}

Transform3D IdentityTransform3D()
{
  Transform3D t;
  // Indices 0, 5, 10 and 15 are the diagonal.
  for (int i = 0; i < 16; i++)
    t.m[i] = (i % 5 == 0) ? 1.0 : 0.0;
  return t;
}

Transform3D ScalingTransform3D(double sx, double sy, double sz)
{
  Transform3D t = IdentityTransform3D();
  t.m[0] = sx;
  t.m[5] = sy;
  t.m[10] = sz;
  return t;
}

Transform3D TranslationTransform3D(double tx, double ty, double tz)
{
  Transform3D t = IdentityTransform3D();
  t.m[12] = tx;
  t.m[13] = ty;
  t.m[14] = tz;
  return t;
}

// A positive angle turns y towards z: a quarter turn takes (0, 1, 0) to (0, 0, 1).
Transform3D RotationXTransform3D(double radians)
{
  Transform3D t = IdentityTransform3D();
  double c = std::cos(radians), s = std::sin(radians);
  t.m[5] = c;
  t.m[6] = s;
  t.m[9] = -s;
  t.m[10] = c;
  return t;
}

// A positive angle turns x towards z, so a quarter turn takes (1, 0, 0) to (0, 0, 1). By the
// right-hand rule this is the opposite sense to the X and Z rotations.
Transform3D RotationYTransform3D(double radians)
{
  Transform3D t = IdentityTransform3D();
  double c = std::cos(radians), s = std::sin(radians);
  t.m[0] = c;
  t.m[2] = s;
  t.m[8] = -s;
  t.m[10] = c;
  return t;
}

Transform3D RotationZTransform3D(double radians)
{
  Transform3D t = IdentityTransform3D();
  double c = std::cos(radians), s = std::sin(radians);
  t.m[0] = c;
  t.m[1] = s;
  t.m[4] = -s;
  t.m[5] = c;
  return t;
}

// c must not be 0. Depth is kept while x and y slide along the direction: (a, b, c) itself lands
// on (0, 0, c).
Transform3D ObliqueTransform3D(double a, double b, double c)
{
  Transform3D t = IdentityTransform3D();
  t.m[8] = -a / c;
  t.m[9] = -b / c;
  return t;
}

Transform3D ShearYByXTransform3D(double k)
{
  Transform3D t = IdentityTransform3D();
  t.m[1] = k;
  return t;
}

Transform3D ShearXByYTransform3D(double k)
{
  Transform3D t = IdentityTransform3D();
  t.m[4] = k;
  return t;
}

// The product is built in a separate r, so a caller may assign it to one of the operands, as the
// in-place functions below do.
Transform3D MultiplyTransforms3D(const Transform3D& a, const Transform3D& b)
{
  Transform3D r;
  for (int c = 0; c < 4; c++)
    for (int row = 0; row < 4; row++)
    {
      double sum = 0;
      for (int k = 0; k < 4; k++)
        sum += a.m[4 * k + row] * b.m[4 * c + k];
      r.m[4 * c + row] = sum;
    }
  return r;
}

void ResetTransform3D(Transform3D* t) { *t = IdentityTransform3D(); }

void RotateTransformX3D(Transform3D* t, double radians)
{
  *t = MultiplyTransforms3D(RotationXTransform3D(radians), *t);
}

void RotateTransformY3D(Transform3D* t, double radians)
{
  *t = MultiplyTransforms3D(RotationYTransform3D(radians), *t);
}

void RotateTransformZ3D(Transform3D* t, double radians)
{
  *t = MultiplyTransforms3D(RotationZTransform3D(radians), *t);
}

void ShearTransformYByX3D(Transform3D* t, double k)
{
  *t = MultiplyTransforms3D(ShearYByXTransform3D(k), *t);
}

void ShearTransformXByY3D(Transform3D* t, double k)
{
  *t = MultiplyTransforms3D(ShearXByYTransform3D(k), *t);
}

void TranslateTransform3D(Transform3D* t, double tx, double ty, double tz)
{
  *t = MultiplyTransforms3D(TranslationTransform3D(tx, ty, tz), *t);
}

void ApplyTransform3D(const Transform3D& t, Point3D* point)
{
  const double* m = t.m;
  // Copied first because each result needs all three old coordinates.
  double x = point->x, y = point->y, z = point->z;
  point->x = m[0] * x + m[4] * y + m[8] * z + m[12];
  point->y = m[1] * x + m[5] * y + m[9] * z + m[13];
  point->z = m[2] * x + m[6] * y + m[10] * z + m[14];
}

// Each point is read completely before its result is stored, so in and out may be the same array.
void ApplyTransform3DToArray(const Transform3D& t, const Point3DW* in, Point3DW* out, int count)
{
  for (int i = 0; i < count; i++)
  {
    Point3D p{in[i].x, in[i].y, in[i].z};
    ApplyTransform3D(t, &p);
    out[i] = Point3DW{p.x, p.y, p.z, in[i].w};
  }
}

void CopyPoints3D(const Point3DW* in, Point3DW* out, int count)
{
  for (int i = 0; i < count; i++)
    out[i] = in[i];
}

// xyOut needs room for 2 * count integers. z and w are ignored; there is no perspective division.
void ProjectPoints3D(const Point3DW* in, int* xyOut, int count)
{
  for (int i = 0; i < count; i++)
  {
    xyOut[2 * i] = (int)in[i].x;
    xyOut[2 * i + 1] = (int)in[i].y;
  }
}
