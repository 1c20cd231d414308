// Small data sets and residual callbacks shared by the fit tests.
#pragma once

#include <cmath>
#include <map>
#include <string>
#include <vector>

// One data set of (x, y) pairs; the model is chosen by the callback.
struct XYData
{
  std::vector<double> x;
  std::vector<double> y;
};

// NIST StRD Misra1a (public domain): y = b1 (1 - exp(-b2 x)).
inline const XYData& Misra1a()
{
  static const XYData data = {
      {77.6, 114.9, 141.1, 190.8, 239.9, 289.0, 332.8, 378.4, 434.8, 477.3, 536.8, 593.1, 689.1,
       760.0},
      {10.07, 14.73, 17.94, 23.93, 29.61, 35.18, 40.02, 44.82, 50.76, 55.05, 61.01, 66.40, 75.47,
       81.78}};
  return data;
}

// R's Puromycin, state "treated": rate against conc.
inline const XYData& PuromycinTreated()
{
  static const XYData data = {
      {0.02, 0.02, 0.06, 0.06, 0.11, 0.11, 0.22, 0.22, 0.56, 0.56, 1.10, 1.10},
      {76, 47, 97, 107, 123, 139, 159, 152, 191, 201, 207, 200}};
  return data;
}

// R's BOD: demand against Time.
inline const XYData& Bod()
{
  static const XYData data = {{1, 2, 3, 4, 5, 7}, {8.3, 10.3, 19.0, 16.0, 15.6, 19.8}};
  return data;
}

// MASS wtloss: Weight against Days.
inline const XYData& WtLoss()
{
  static const XYData data = {
      {0,   4,   7,   7,   11,  18,  24,  30,  32,  43,  46,  60,  64,  70,  71,  71,  73,
       74,  84,  88,  95,  102, 106, 109, 115, 122, 133, 137, 140, 143, 147, 148, 149, 150,
       153, 156, 161, 164, 165, 165, 170, 176, 179, 198, 214, 218, 221, 225, 233, 238, 241,
       246},
      {184.35, 182.51, 180.45, 179.91, 177.91, 175.81, 173.11, 170.06, 169.31, 165.1, 163.11,
       158.3, 155.8, 154.31, 153.86, 154.2, 152.2, 152.8, 150.3, 147.8, 146.1, 145.6, 142.5,
       142.3, 139.4, 137.9, 133.7, 133.7, 133.3, 131.2, 133, 132.2, 130.8, 131.3, 129, 127.9,
       126.9, 127.7, 129.5, 128.4, 125.4, 124.9, 124.9, 118.2, 118.2, 115.3, 115.7, 116, 115.5,
       112.6, 114, 112.6}};
  return data;
}

// Residual callbacks: model minus observation, the data set in userData.
inline int MisraResiduals(void* userData, int, int, int, int nObs, void*, double* b, double* r)
{
  const XYData* d = static_cast<const XYData*>(userData);
  for (int i = 0; i < nObs; i++)
    r[i] = b[0] * (1.0 - std::exp(-b[1] * d->x[i])) - d->y[i];
  return 0;
}

inline int MichaelisMentenResiduals(void* userData, int, int, int, int nObs, void*, double* b,
                                    double* r)
{
  const XYData* d = static_cast<const XYData*>(userData);
  for (int i = 0; i < nObs; i++)
    r[i] = b[0] * d->x[i] / (b[1] + d->x[i]) - d->y[i];
  return 0;
}

inline int BodResiduals(void* userData, int, int, int, int nObs, void*, double* b, double* r)
{
  const XYData* d = static_cast<const XYData*>(userData);
  for (int i = 0; i < nObs; i++)
    r[i] = b[0] * (1.0 - std::exp(-std::exp(b[1]) * d->x[i])) - d->y[i];
  return 0;
}

inline int WtLossResiduals(void* userData, int, int, int, int nObs, void*, double* b, double* r)
{
  const XYData* d = static_cast<const XYData*>(userData);
  for (int i = 0; i < nObs; i++)
    r[i] = b[0] + b[1] * std::pow(2.0, -d->x[i] / b[2]) - d->y[i];
  return 0;
}

// One row of the R reference file: case, term, estimate, standard error.
struct ReferenceTerm
{
  double estimate;
  double stdError;
};

// Reads nls_reference.txt: "case term estimate se" per line, keyed by
// "case/term".
std::map<std::string, ReferenceTerm> ReadNlsReference();
