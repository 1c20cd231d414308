// Test problems of the minimiser tests: value, gradient and the Hessian's
// diagonal of each, and the reference minima stored in
// fixtures/minimisers/minima.txt (see make_minima.py there).
#pragma once

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Supplies analytic test functions and the stored minima they are compared with. A problem bundles
// plain function pointers that take the same coordinate array, so an adapter can hand one record
// to a minimiser as user data. The derivative functions overwrite their output, so callers need
// not clear it. LocalProblems pairs five of the functions with start points, and ReferenceMinima
// looks up the fixture rows by the same problem name, so a renamed problem finds no rows unless
// the fixture changes too.
struct TestProblem
{
  const char* name;
  int n;
  double (*value)(const double* x);
  void (*gradient)(const double* x, double* g);
  void (*diagonal)(const double* x, double* h);
  std::vector<double> start;
};

inline double RosenbrockValue(const double* p)
{
  return 100.0 * (p[1] - p[0] * p[0]) * (p[1] - p[0] * p[0]) + (1.0 - p[0]) * (1.0 - p[0]);
}
inline void RosenbrockGradient(const double* p, double* g)
{
  g[0] = -400.0 * p[0] * (p[1] - p[0] * p[0]) - 2.0 * (1.0 - p[0]);
  g[1] = 200.0 * (p[1] - p[0] * p[0]);
}
inline void RosenbrockDiagonal(const double* p, double* h)
{
  // Differentiating the gradient's first element again in p[0] gives this; at the start (-1.2, 1)
  // it is 1728 - 400 + 2 = 1330.
  h[0] = 1200.0 * p[0] * p[0] - 400.0 * p[1] + 2.0;
  h[1] = 200.0;
}

inline double BealeTerm(const double* p, int i)
{
  // All three terms vanish at (3, 0.5): 1.5 - 3 + 1.5, 2.25 - 3 + 0.75 and 2.625 - 3 + 0.375 are
  // each 0, so the sum of squares has its minimum 0 there.
  return (i == 1 ? 1.5 : i == 2 ? 2.25 : 2.625) - p[0] + p[0] * std::pow(p[1], i);
}
inline double BealeValue(const double* p)
{
  double sum = 0.0;
  for (int i = 1; i <= 3; ++i)
    sum += BealeTerm(p, i) * BealeTerm(p, i);
  return sum;
}
inline void BealeGradient(const double* p, double* g)
{
  g[0] = g[1] = 0.0;
  for (int i = 1; i <= 3; ++i)
  {
    const double t = BealeTerm(p, i);
    g[0] += 2.0 * t * (std::pow(p[1], i) - 1.0);
    g[1] += 2.0 * t * i * p[0] * std::pow(p[1], i - 1);
  }
}
inline void BealeDiagonal(const double* p, double* h)
{
  h[0] = h[1] = 0.0;
  for (int i = 1; i <= 3; ++i)
  {
    const double t = BealeTerm(p, i);
    const double dy = i * p[0] * std::pow(p[1], i - 1);
    h[0] += 2.0 * (std::pow(p[1], i) - 1.0) * (std::pow(p[1], i) - 1.0);
    // The i >= 2 guard matters at p[1] = 0: for i = 1 the power would be 0 to the -1, which is
    // infinite, and the factor i - 1 = 0 times infinity gives NaN rather than 0.
    h[1] += 2.0 * (dy * dy + t * i * (i - 1) * p[0] * (i >= 2 ? std::pow(p[1], i - 2) : 0.0));
  }
}

inline double BoothValue(const double* p)
{
  const double a = p[0] + 2.0 * p[1] - 7.0, b = 2.0 * p[0] + p[1] - 5.0;
  return a * a + b * b;
}
inline void BoothGradient(const double* p, double* g)
{
  const double a = p[0] + 2.0 * p[1] - 7.0, b = 2.0 * p[0] + p[1] - 5.0;
  g[0] = 2.0 * a + 4.0 * b;
  g[1] = 4.0 * a + 2.0 * b;
}
inline void BoothDiagonal(const double*, double* h)
{
  // Constant because the function is quadratic: the squared slopes of a and b sum to 1 + 4 in
  // either coordinate, and twice 5 is 10.
  h[0] = h[1] = 10.0;
}

inline double PowellTestValue(const double* p)
{
  return (p[0] - 2.0) * (p[0] - 2.0) + (p[1] - 3.0) * (p[1] - 3.0);
}
inline void PowellTestGradient(const double* p, double* g)
{
  g[0] = 2.0 * (p[0] - 2.0);
  g[1] = 2.0 * (p[1] - 3.0);
}
inline void PowellTestDiagonal(const double*, double* h)
{
  h[0] = h[1] = 2.0;
}

inline double QuadraticCentre(int i)
{
  // The centres run from -2.0 at i = 0 to 2.5 at i = 9; the centre for i = 4 is 0, so the all-zero
  // start already has that coordinate right.
  return 0.5 * i - 2.0;
}
inline double Quadratic10Value(const double* p)
{
  double sum = 0.0;
  for (int i = 0; i < 10; ++i)
    sum += (i + 1) * (p[i] - QuadraticCentre(i)) * (p[i] - QuadraticCentre(i));
  return sum;
}
inline void Quadratic10Gradient(const double* p, double* g)
{
  for (int i = 0; i < 10; ++i)
    g[i] = 2.0 * (i + 1) * (p[i] - QuadraticCentre(i));
}
inline void Quadratic10Diagonal(const double*, double* h)
{
  for (int i = 0; i < 10; ++i)
    h[i] = 2.0 * (i + 1);
}

const double TestPi = 3.14159265358979323846;

inline double RastriginValue(const double* p)
{
  // The cosines are 1 at whole numbers, so the origin gives 20 - 10 - 10 = 0, while (3, -2) gives
  // 9 + 4 = 13 and lies close to another local minimum.
  return 20.0 + p[0] * p[0] - 10.0 * std::cos(2.0 * TestPi * p[0]) + p[1] * p[1] -
         10.0 * std::cos(2.0 * TestPi * p[1]);
}
inline void RastriginGradient(const double* p, double* g)
{
  for (int i = 0; i < 2; ++i)
    g[i] = 2.0 * p[i] + 20.0 * TestPi * std::sin(2.0 * TestPi * p[i]);
}
inline void RastriginDiagonal(const double* p, double* h)
{
  for (int i = 0; i < 2; ++i)
    h[i] = 2.0 + 40.0 * TestPi * TestPi * std::cos(2.0 * TestPi * p[i]);
}

inline double AckleyValue(const double* p)
{
  // At the origin this is -20 - e + e + 20 = 0. The square root has no derivative there.
  return -20.0 * std::exp(-0.2 * std::sqrt(0.5 * (p[0] * p[0] + p[1] * p[1]))) -
         std::exp(0.5 * (std::cos(2.0 * TestPi * p[0]) + std::cos(2.0 * TestPi * p[1]))) +
         std::exp(1.0) + 20.0;
}

inline double SphereValue(const double* p)
{
  return p[0] * p[0] + p[1] * p[1];
}

// The five local problems with their start points.
inline std::vector<TestProblem> LocalProblems()
{
  return {
      {"rosenbrock", 2, RosenbrockValue, RosenbrockGradient, RosenbrockDiagonal, {-1.2, 1.0}},
      {"beale", 2, BealeValue, BealeGradient, BealeDiagonal, {1.0, 1.0}},
      {"booth", 2, BoothValue, BoothGradient, BoothDiagonal, {0.0, 0.0}},
      {"powell_self_test", 2, PowellTestValue, PowellTestGradient, PowellTestDiagonal,
       {100.0, 100.0}},
      {"quadratic10", 10, Quadratic10Value, Quadratic10Gradient, Quadratic10Diagonal,
       std::vector<double>(10, 0.0)},
  };
}

// One reference minimum: which tool found it, its value and position.
struct ReferenceMinimum
{
  std::string tool;
  double value;
  std::vector<double> x;
};

// The reference rows of one problem.
inline std::vector<ReferenceMinimum> ReferenceMinima(const std::string& problem)
{
  std::vector<ReferenceMinimum> rows;
  // A file that cannot be opened ends the loop at once and gives an empty list, which the caller
  // has to treat as a failure.
  std::ifstream in(std::string(KAVEX_FIXTURES) + "/minimisers/minima.txt");
  std::string line;
  while (std::getline(in, line))
  {
    std::istringstream fields(line);
    std::string name;
    ReferenceMinimum row;
    fields >> name >> row.tool >> row.value;
    if (name != problem)
      continue;
    double v;
    // Takes numbers up to the end of the line or the first field that is no number. The count is
    // not compared with the problem's size here.
    while (fields >> v)
      row.x.push_back(v);
    rows.push_back(row);
  }
  return rows;
}
