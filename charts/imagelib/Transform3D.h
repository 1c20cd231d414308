// Points and 4 x 4 transforms of the chart library's 3-D drawing.
//
// A transform is stored by columns: the element of row r and column c is
// m[4c + r]. It maps (x, y, z) to (m0 x + m4 y + m8 z + m12,
// m1 x + m5 y + m9 z + m13, m2 x + m6 y + m10 z + m14); the bottom row stays
// (0, 0, 0, 1). The operations that change a transform T by an elementary
// transform E compute T <- E . T, so the transform already there acts first.
#pragma once

struct Point3D
{
  double x = 0, y = 0, z = 0;
};

// A point with a fourth coordinate that transforms carry along unchanged.
struct Point3DW
{
  double x = 0, y = 0, z = 0, w = 0;
};

struct Transform3D
{
  double m[16];
};

double DotProduct3D(const Point3D& a, const Point3D& b);
Point3D ScalePoint3D(const Point3D& a, double factor);
Point3D CrossProduct3D(const Point3D& a, const Point3D& b);
// a divided by its length; a point of length 0 stays as it is.
Point3D NormalisePoint3D(const Point3D& a);
Point3D SubtractPoints3D(const Point3D& a, const Point3D& b);
Point3D AddPoints3D(const Point3D& a, const Point3D& b);

// Elementary transforms.
Transform3D IdentityTransform3D();
Transform3D ScalingTransform3D(double sx, double sy, double sz);
Transform3D TranslationTransform3D(double tx, double ty, double tz);
Transform3D RotationXTransform3D(double radians);
Transform3D RotationYTransform3D(double radians);
Transform3D RotationZTransform3D(double radians);
// Oblique projection along (a, b, c): m8 = -a / c, m9 = -b / c.
Transform3D ObliqueTransform3D(double a, double b, double c);
// y += k x.
Transform3D ShearYByXTransform3D(double k);
// x += k y.
Transform3D ShearXByYTransform3D(double k);

// a . b: b acts first, then a.
Transform3D MultiplyTransforms3D(const Transform3D& a, const Transform3D& b);

// T <- E . T for the elementary transform E.
void ResetTransform3D(Transform3D* t);
void RotateTransformX3D(Transform3D* t, double radians);
void RotateTransformY3D(Transform3D* t, double radians);
void RotateTransformZ3D(Transform3D* t, double radians);
void ShearTransformYByX3D(Transform3D* t, double k);
void ShearTransformXByY3D(Transform3D* t, double k);
void TranslateTransform3D(Transform3D* t, double tx, double ty, double tz);

// Replaces the point by its image.
void ApplyTransform3D(const Transform3D& t, Point3D* point);
// Images of count points into out (the fourth coordinate copied).
void ApplyTransform3DToArray(const Transform3D& t, const Point3DW* in, Point3DW* out, int count);
void CopyPoints3D(const Point3DW* in, Point3DW* out, int count);
// Whole-pixel (x, y) pairs of count points, truncated toward zero.
void ProjectPoints3D(const Point3DW* in, int* xyOut, int count);
