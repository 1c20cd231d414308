// The association of two analysis columns, by their kinds: Pearson (or
// Spearman on ranks), point-biserial, phi, Cramer's V, the correlation
// ratio and Theil's uncertainty coefficient. Every coefficient reads only
// the columns' value arrays and the row weights, so workers may call them.
#include <cmath>
#include <vector>

#include "models/stat/CorrelationAnalysis.h"
#include "project/ProjectClass.h"

namespace
{

double Clamp(double x, double low, double high)
{
  return x < low ? low : (x > high ? high : x);
}

// The two value arrays of a pair and what every coefficient shares.
struct ColumnPair
{
  const CorrelationColumn& X;
  const CorrelationColumn& Y;
  ProjectClass* Project;
  double Missing;
  int Rows;
  // Calls f(x, y, w) for every row whose two values and weight are present.
  template <class F>
  void ForRows(F f) const
  {
    for (int r = 0; r < Rows; r++)
    {
      double x = X.Values[r], y = Y.Values[r], w = Project->RowWeight(r);
      if (x != Missing && y != Missing && w != Missing)
        f(x, y, w);
    }
  }
};

double PearsonCorrelation(const ColumnPair& p)
{
  const CorrelationColumn &x = p.X, &y = p.Y;
  if (x.Mean == p.Missing || y.Mean == p.Missing || x.StdDev == p.Missing ||
      y.StdDev == p.Missing || x.StdDev == 0 || y.StdDev == 0)
    return 0;
  double w = 0, t = 0;
  int k = 0;
  p.ForRows([&](double a, double b, double weight) {
    w += weight;
    t += weight * ((a - x.Mean) / x.StdDev) * ((b - y.Mean) / y.StdDev);
    k++;
  });
  if (k < 2 || w == 0)
    return 0;
  return Clamp(t / w, -1, 1);
}

// The continuous column's own spread scales the mean difference, so under
// the Spearman method both sides of the comparison are ranks.
double PointBiserialCorrelation(const ColumnPair& p)
{
  double s = p.X.StdDev;
  if (s == p.Missing || s == 0)
    return 0;
  double w0 = 0, w1 = 0, s0 = 0, s1 = 0;
  p.ForRows([&](double x, double indicator, double w) {
    if (w <= 1e-10)
      return;
    if (static_cast<int>(indicator) != 0)
      w1 += w, s1 += w * x;
    else
      w0 += w, s0 += w * x;
  });
  if (w0 < 2 || w1 < 2)
    return 0;
  return Clamp(((s1 / w1 - s0 / w0) / s) * sqrt(w1 * w0) / (w1 + w0), -1, 1);
}

double PhiCoefficient(const ColumnPair& p)
{
  double t[2][2] = {{0, 0}, {0, 0}}, w = 0;
  int k = 0;
  p.ForRows([&](double a, double b, double weight) {
    if (weight <= 0)
      return;
    t[static_cast<int>(a) != 0][static_cast<int>(b) != 0] += weight;
    w += weight;
    k++;
  });
  if (w == 0)
    return 0;
  if (k != w)
    for (auto& row : t)
      for (double& cell : row)
        cell *= k / w;
  double d = (t[1][0] + t[1][1]) * (t[0][0] + t[0][1]) * (t[0][0] + t[1][0]) * (t[0][1] + t[1][1]);
  if (d <= 0)
    return 0;
  return Clamp((t[0][0] * t[1][1] - t[1][0] * t[0][1]) / sqrt(d), -1, 1);
}

// The weight table of two category columns; false when a coefficient of
// the pair is 0 for want of categories or weight.
bool ContingencyTable(const ColumnPair& p, std::vector<double>& table, int* k1, int* k2, double* total)
{
  *k1 = p.X.Variable->CategoryCount;
  *k2 = p.Y.Variable->CategoryCount;
  if (*k1 < 2 || *k2 < 2)
    return false;
  table.assign(static_cast<size_t>(*k1) * *k2, 0.0);
  double w = 0;
  p.ForRows([&](double a, double b, double weight) {
    int i = static_cast<int>(a), j = static_cast<int>(b);
    if (weight <= 0 || i < 0 || j < 0 || i >= *k1 || j >= *k2)
      return;
    table[static_cast<size_t>(i) * *k2 + j] += weight;
    w += weight;
  });
  *total = w;
  return w != 0;
}

double CramersV(const ColumnPair& p)
{
  std::vector<double> o;
  int k1, k2;
  double w;
  if (!ContingencyTable(p, o, &k1, &k2, &w))
    return 0;
  std::vector<double> rows(k1, 0.0), cols(k2, 0.0);
  for (int i = 0; i < k1; i++)
    for (int j = 0; j < k2; j++)
      rows[i] += o[i * k2 + j], cols[j] += o[i * k2 + j];
  double chi2 = 0;
  for (int i = 0; i < k1; i++)
    for (int j = 0; j < k2; j++)
    {
      double e = rows[i] * cols[j] / w, d = o[i * k2 + j] - e;
      chi2 += d * d / (e + 1e-30);
    }
  return Clamp(sqrt(chi2 / (w * ((k1 < k2 ? k1 : k2) - 1))), 0, 1);
}

double Entropy(const std::vector<double>& weights, double total)
{
  double h = 0;
  for (double w : weights)
    if (w > 0)
      h -= (w / total) * log(w / total);
  return h;
}

double UncertaintyCoefficient(const ColumnPair& p)
{
  std::vector<double> o;
  int k1, k2;
  double w;
  if (!ContingencyTable(p, o, &k1, &k2, &w))
    return 0;
  std::vector<double> rows(k1, 0.0), cols(k2, 0.0);
  for (int i = 0; i < k1; i++)
    for (int j = 0; j < k2; j++)
      rows[i] += o[i * k2 + j], cols[j] += o[i * k2 + j];
  double h1 = Entropy(rows, w), h2 = Entropy(cols, w), h12 = Entropy(o, w);
  if (h1 + h2 == 0)
    return 0;
  return Clamp(2 * (h1 + h2 - h12) / (h1 + h2), 0, 1);
}

// Eta of a continuous column (Y) over the categories of a categorical one (X).
double CorrelationRatio(const ColumnPair& p)
{
  int k = p.X.Variable->CategoryCount;
  if (k < 2 || p.Y.Variable->CategoryCount < 2)
    return 0;
  std::vector<double> wc(k, 0.0), sc(k, 0.0);
  double w = 0, s = 0;
  p.ForRows([&](double g, double y, double weight) {
    int c = static_cast<int>(g);
    if (weight <= 0 || c < 0 || c >= k)
      return;
    wc[c] += weight, sc[c] += weight * y;
    w += weight, s += weight * y;
  });
  if (w == 0)
    return 0;
  for (int c = 0; c < k; c++)
    if (wc[c] != 0)
      sc[c] /= wc[c];
  double m = s / w, b = 0, e = 0;
  p.ForRows([&](double g, double y, double weight) {
    int c = static_cast<int>(g);
    if (weight <= 0 || c < 0 || c >= k)
      return;
    b += weight * (sc[c] - m) * (sc[c] - m);
    e += weight * (y - sc[c]) * (y - sc[c]);
  });
  if (b + e == 0)
    return 0;
  return Clamp(sqrt(b / (b + e)), 0, 1);
}

} // namespace

double CorrelatePair(ProjectClass* project, const CorrelationColumn* columns, int i, int j)
{
  if (project->RowCount <= 0 || !columns[i].Values || !columns[j].Values)
    return 0;
  const CorrelationColumn* a = &columns[i];
  const CorrelationColumn* b = &columns[j];
  // The continuous column first, then the indicator, then the categorical.
  auto rank = [](int kind) { return kind == CORRELATION_CONTINUOUS ? 0 : (kind == CORRELATION_INDICATOR ? 1 : 2); };
  if (rank(a->Kind) > rank(b->Kind))
  {
    const CorrelationColumn* t = a;
    a = b;
    b = t;
  }
  const double missing = project->MissingValueCode;
  if (a->Kind == CORRELATION_CONTINUOUS && b->Kind == CORRELATION_CONTINUOUS)
  {
    int method = project->CorrContinuousMethod;
    return method == 1 || method == 2
               ? PearsonCorrelation(ColumnPair{*a, *b, project, missing, project->RowCount})
               : 0;
  }
  if (a->Kind == CORRELATION_CONTINUOUS && b->Kind == CORRELATION_INDICATOR)
    return PointBiserialCorrelation(ColumnPair{*a, *b, project, missing, project->RowCount});
  if (a->Kind == CORRELATION_CONTINUOUS)
    return CorrelationRatio(ColumnPair{*b, *a, project, missing, project->RowCount});
  if (a->Kind == CORRELATION_INDICATOR && b->Kind == CORRELATION_INDICATOR)
    return PhiCoefficient(ColumnPair{*a, *b, project, missing, project->RowCount});
  ColumnPair pair{*a, *b, project, missing, project->RowCount};
  if (project->CorrCategoricalMethod == 1)
    return CramersV(pair);
  if (project->CorrCategoricalMethod == 2)
    return UncertaintyCoefficient(pair);
  return 0;
}
