// NIPALS principal components, with and without missing values.
#include "foundation/Nipals.h"

#include <cmath>
#include <vector>

#include "foundation/MatrixHelpers.h"
#include "platform/MessagePump.h"

using namespace NEWMAT;

namespace
{

// Iterations allowed for one component, and the settled-score limit on the
// sum of squared changes of the score vector between two iterations.
const int NipalsIterationLimit = 500;
const double NipalsTolerance = 1e-8;

// A column whose sum of squares is below this holds nothing to extract.
const double EmptyColumnLimit = 1e-12;

bool IsMissing(double value, bool skipMissing)
{
  return skipMissing && value == MatrixMissingValue;
}

// Both routines in one: skipMissing leaves missing elements out of every sum.
int ExtractComponents(const Matrix& x, Matrix& p, Matrix& t, ColumnVector& e, int k,
                      bool skipMissing)
{
  const int n = x.Nrows();
  const int m = x.Ncols();
  Matrix w = x;
  StandardizeColumns(w);
  if (k <= 0 || k > m)
    k = m;
  if (k > n)
    k = n;
  p.ReSize(m, k);
  t.ReSize(n, k);
  e.ReSize(k);
  p = 0.0;
  t = 0.0;
  e = 0.0;

  double* data = w.Store();
  std::vector<double> score(n), oldScore(n), loading(m);
  int kept = 0;
  for (int c = 0; c < k; ++c)
  {
    // Start from the column with the largest sum of squares (earlier wins ties).
    int start = -1;
    double largest = 0.0;
    for (int j = 0; j < m; ++j)
    {
      double sum = 0.0;
      for (int r = 0; r < n; ++r)
      {
        const double value = data[(size_t)r * m + j];
        if (!IsMissing(value, skipMissing))
          sum += value * value;
      }
      if (start < 0 || sum > largest)
      {
        start = j;
        largest = sum;
      }
    }
    if (start < 0 || largest < EmptyColumnLimit)
      break;
    for (int r = 0; r < n; ++r)
      score[r] = data[(size_t)r * m + start];

    bool empty = false;
    for (int iteration = 0; iteration < NipalsIterationLimit; ++iteration)
    {
      // Loadings: p = W' t, normalised to length 1.
      double length = 0.0;
      for (int j = 0; j < m; ++j)
      {
        double sum = 0.0;
        for (int r = 0; r < n; ++r)
        {
          const double value = data[(size_t)r * m + j];
          if (!IsMissing(value, skipMissing) && !IsMissing(score[r], skipMissing))
            sum += value * score[r];
        }
        loading[j] = sum;
        length += sum * sum;
      }
      if (length == 0.0)
      {
        empty = true;
        break;
      }
      length = std::sqrt(length);
      for (int j = 0; j < m; ++j)
        loading[j] /= length;

      // Scores: t = W p.
      oldScore.swap(score);
      for (int r = 0; r < n; ++r)
      {
        double sum = 0.0;
        const double* row = data + (size_t)r * m;
        for (int j = 0; j < m; ++j)
          if (!IsMissing(row[j], skipMissing))
            sum += row[j] * loading[j];
        score[r] = sum;
      }
      if (iteration > 0)
      {
        double change = 0.0;
        for (int r = 0; r < n; ++r)
          change += (score[r] - oldScore[r]) * (score[r] - oldScore[r]);
        if (change <= NipalsTolerance)
          break;
      }
    }
    if (empty)
      break;

    double eigenvalue = 0.0;
    for (int r = 0; r < n; ++r)
    {
      t(r + 1, c + 1) = score[r];
      eigenvalue += score[r] * score[r];
    }
    for (int j = 0; j < m; ++j)
      p(j + 1, c + 1) = loading[j];
    e(c + 1) = eigenvalue;
    ++kept;

    // Deflate: W := W - t p'; a missing element stays missing.
    for (int r = 0; r < n; ++r)
    {
      double* row = data + (size_t)r * m;
      for (int j = 0; j < m; ++j)
        if (!IsMissing(row[j], skipMissing))
          row[j] -= score[r] * loading[j];
    }
    PumpMatrixMessages();
  }

  if (kept < k)
  {
    Matrix keptP = kept > 0 ? Matrix(p.Columns(1, kept)) : Matrix(m, 0);
    Matrix keptT = kept > 0 ? Matrix(t.Columns(1, kept)) : Matrix(n, 0);
    ColumnVector keptE(kept);
    for (int c = 1; c <= kept; ++c)
      keptE(c) = e(c);
    p = keptP;
    t = keptT;
    e = keptE;
  }
  return kept;
}

} // namespace

int NipalsComponentsWithMissing(const Matrix& x, Matrix& p, Matrix& t, ColumnVector& e, int k)
{
  return ExtractComponents(x, p, t, e, k, true);
}

int NipalsComponents(const Matrix& x, Matrix& p, Matrix& t, ColumnVector& e, int k)
{
  return ExtractComponents(x, p, t, e, k, false);
}
