// The association of two analysis columns, by their kinds: Pearson (or
// Spearman on ranks), point-biserial, phi, Cramer's V, the correlation
// ratio and Theil's uncertainty coefficient. Every coefficient reads only
// the columns' value arrays and the row weights, so workers may call them.
#include <cmath>
#include <vector>

#include "models/stat/decomposition/CorrelationAnalysis.h"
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
    // The weights as RowWeight gives them, read straight from the array.
    const double* weights =
        Project->RowWeights && Rows <= Project->AllocatedRows ? Project->RowWeights : nullptr;
    for (int r = 0; r < Rows; r++)
    {
      double x = X.Values[r], y = Y.Values[r], w = weights ? weights[r] : 1.0;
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
  const double mx = x.Mean, my = y.Mean;
  p.ForRows([&](double a, double b, double weight) {
    w += weight;
    t += weight * (a - mx) * (b - my);
    k++;
  });
  if (k < 2 || w == 0)
    return 0;
  // The spreads divide the sum once rather than every term.
  return Clamp(t / (x.StdDev * y.StdDev) / w, -1, 1);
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

// The weight table of two category columns with its margins.
struct ContingencyTable
{
  int K1 = 0, K2 = 0;               // categories of the two columns
  double Total = 0;                 // weight of the table
  std::vector<double> Cells;        // K1 x K2 weights, row by row
  std::vector<double> Rows, Columns; // margins

  // False when a coefficient of the pair is 0 for want of categories or
  // weight.
  bool Fill(const ColumnPair& p)
  {
    K1 = p.X.Variable->CategoryCount;
    K2 = p.Y.Variable->CategoryCount;
    if (K1 < 2 || K2 < 2)
      return false;
    Cells.assign(static_cast<size_t>(K1) * K2, 0.0);
    Rows.assign(K1, 0.0);
    Columns.assign(K2, 0.0);
    p.ForRows([&](double a, double b, double weight) {
      int i = static_cast<int>(a), j = static_cast<int>(b);
      if (weight <= 0 || i < 0 || j < 0 || i >= K1 || j >= K2)
        return;
      Cells[static_cast<size_t>(i) * K2 + j] += weight;
      Rows[i] += weight;
      Columns[j] += weight;
      Total += weight;
    });
    return Total != 0;
  }
};

double CramersV(const ColumnPair& p)
{
  ContingencyTable t;
  if (!t.Fill(p))
    return 0;
  double chi2 = 0;
  for (int i = 0; i < t.K1; i++)
    for (int j = 0; j < t.K2; j++)
    {
      double e = t.Rows[i] * t.Columns[j] / t.Total, d = t.Cells[i * t.K2 + j] - e;
      chi2 += d * d / (e + 1e-30);
    }
  return Clamp(sqrt(chi2 / (t.Total * ((t.K1 < t.K2 ? t.K1 : t.K2) - 1))), 0, 1);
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
  ContingencyTable t;
  if (!t.Fill(p))
    return 0;
  double h1 = Entropy(t.Rows, t.Total), h2 = Entropy(t.Columns, t.Total);
  double h12 = Entropy(t.Cells, t.Total);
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
