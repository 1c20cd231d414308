// Gamma, Chebyshev, associated Legendre and elliptic functions, the normal
// density, and conversions between rectangular, polar and compass angles.
//
// Free functions of doubles without state. Angles are in radians; a compass
// bearing runs clockwise from north, a polar angle anticlockwise from east.
#pragma once

// 1/Gamma(x): the argument is reduced to at most 2 by the recurrence and the
// power series of 1/Gamma about 0 (26 terms) does the rest. Accurate to
// about 2e-8 relative for x > 0; arguments below 0 are not reduced, so the
// accuracy falls with their size (about 3e-6 at -2.5). 0 beyond x = 180,
// where 1/Gamma(x) is below the smallest double.
double ReciprocalGamma(double x);

// 1/Gamma(x) from the same series with the argument first brought into
// (0, 1] by the recurrence in either direction, where the 16-digit
// coefficients are good to the last bits: about 1e-15 relative after the
// reduction's rounding. Exactly 0 at 0 and at the negative integers (reached
// from x by whole steps), 0 beyond x = 180, NaN below -180.
double ReciprocalGammaReduced(double x);

// The Chebyshev polynomial of the first kind T_n(x). A negative order must
// be rejected by the caller.
double ChebyshevT(unsigned n, double x);

// The associated Legendre function P_l^m(x), with the (-1)^m phase; 1 when
// l < m. |x| <= 1 is not checked.
double AssociatedLegendre(int l, int m, double x);

// Bulirsch's general complete elliptic integral
//   cel(kc, p, a, b) = integral over [0, pi/2] of
//     (a cos^2 t + b sin^2 t) / ((cos^2 t + p sin^2 t) sqrt(cos^2 t + kc^2 sin^2 t)),
// the Cauchy principal value when p < 0. kc must not be 0.
double BulirschCel(double kc, double p, double a, double b);

// Bulirsch's general incomplete elliptic integral
//   el2(x, kc, a, b) = integral over [0, atan x] of
//     (a + b tan^2 t) / sqrt((1 + tan^2 t)(1 + kc^2 tan^2 t)).
double BulirschEl2(double x, double kc, double a, double b);

// The complete elliptic integrals K(k) and E(k) of modulus k = sin(alpha).
// EllipticK at alpha = +-pi/2 (K infinite) gives HUGE_VAL.
double EllipticK(double alpha);
double EllipticE(double alpha);

// The incomplete elliptic integrals F(phi, k) and E(phi, k), k = sin(alpha);
// an amplitude of pi/2 or more gives the complete integral.
double EllipticF(double alpha, double phi);
double EllipticEIncomplete(double alpha, double phi);

// The normal density with mean mu and standard deviation sigma.
double NormalDensity(double x, double mu, double sigma);

// The polar angle of the point (x, y) in [0, 2 pi) and its distance from
// the origin.
double RectToPolarAngle(double x, double y);
double RectToPolarDistance(double x, double y);

// The rectangular coordinates of a point given by polar angle and radius.
double PolarToRectX(double angle, double radius);
double PolarToRectY(double angle, double radius);

// pi/2 - angle brought into [0, 2 pi): turns a compass bearing into a polar
// angle and a polar angle back into a bearing.
double CompassToPolarAngle(double angle);

// atan(a / b); 0 when a = 0 and pi/2 with the sign of a when b = 0.
double ArcTanRatio(double a, double b);
