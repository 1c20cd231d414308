// Rotation of the loading matrix to simple structure: Varimax (Kaiser's
// criterion on row-normalised loadings), Promax (Varimax, then a
// least-squares fit to the loadings raised to the power 4), and the sign
// orientation of the factor columns.
#include <cmath>

#include "foundation/MatrixHelpers.h"
#include "models/stat/decomposition/CorrelationAnalysis.h"
#include "project/ProjectClass.h"

namespace
{

const int MostSweeps = 100;
const double CriterionTolerance = 1e-7;
const double SmallestAngle = 1e-5;
const double PromaxPower = 4;

// Kaiser's raw criterion on the unnormalised loadings.
double RawVarimaxCriterion(const NEWMAT::Matrix& a)
{
  const int n = a.Nrows();
  double total = 0;
  for (int k = 1; k <= a.Ncols(); k++)
  {
    double s2 = 0, s4 = 0;
    for (int i = 1; i <= n; i++)
    {
      double x2 = a(i, k) * a(i, k);
      s2 += x2;
      s4 += x2 * x2;
    }
    // This is the variance of the squared loadings in one column. Loadings 1 and 0 give (2 * 1 -
    // 1) / 4 = 0.25, while two equal loadings give 0. The cast makes n * n a floating-point
    // product, so it cannot overflow an int.
    total += (n * s4 - s2 * s2) / (static_cast<double>(n) * n);
  }
  return total;
}

} // namespace

// The same idea on loadings divided by their row length h, so variables with small communalities
// weigh as much as others. A row of length 0 counts as zeros. The result is not divided by n
// squared, so it is not on the scale of the raw criterion.
double VarimaxCriterion(const NEWMAT::Matrix& a, const NEWMAT::ColumnVector& h)
{
  const int n = a.Nrows();
  double fourth = 0, squares = 0;
  for (int k = 1; k <= a.Ncols(); k++)
  {
    double s2 = 0;
    for (int i = 1; i <= n; i++)
    {
      double b = h(i) != 0 ? a(i, k) / h(i) : 0;
      s2 += b * b;
      fourth += b * b * b * b;
    }
    squares += s2 * s2;
  }
  return n * fourth - squares;
}

// Rotates the columns of a in place, one pair at a time, sweeping over all pairs until the
// criterion settles. Returns the sweep at which it stopped, or 0 when there are too few rows or
// columns to rotate.
int VarimaxRotation(ProjectClass* project, NEWMAT::Matrix& a)
{
  const int n = a.Nrows(), m = a.Ncols();
  if (n <= 1 || m <= 1)
    return 0;
  // Row lengths are computed once, since rotating a pair of columns leaves them unchanged; the
  // same h can thus normalise and restore rows in every sweep.
  NEWMAT::ColumnVector h(n);
  for (int i = 1; i <= n; i++)
  {
    double s = 0;
    for (int k = 1; k <= m; k++)
      s += a(i, k) * a(i, k);
    h(i) = sqrt(s);
  }
  NEWMAT::Matrix f = a;
  double v = VarimaxCriterion(a, h), raw = 0;
  int quiet = 0, sweep = 1;
  for (; sweep <= MostSweeps; sweep++)
  {
    project->SetActivityText("Varimax iteration %d", sweep);
    // Stop after more than five sweeps in a row that hardly improve the
    // raw criterion.
    double r = RawVarimaxCriterion(a);
    // The first two sweeps are never counted as quiet, so this test can end the loop at sweep 8 at
    // the earliest.
    if (sweep < 3)
      quiet = 0;
    else if (r - raw <= CriterionTolerance)
    {
      if (++quiet > 5)
        break;
    }
    else
      quiet = 0;
    raw = r;
    for (int i = 1; i < m; i++)
      for (int j = i + 1; j <= m; j++)
      {
        double sa = 0, sb = 0, sc = 0, sd = 0;
        for (int row = 1; row <= n; row++)
        {
          double x = h(row) != 0 ? a(row, i) / h(row) : 0;
          double y = h(row) != 0 ? a(row, j) / h(row) : 0;
          double u = x * x - y * y, w = 2 * x * y;
          sa += u;
          sb += w;
          sc += u * u - w * w;
          sd += 2 * u * w;
        }
        // Kaiser's closed form for the best angle of one pair, between -45 and 45 degrees; atan2
        // uses both signs to pick a maximum, not a minimum. Normalised rows (0.707, 0.707) and
        // (0.707, -0.707) give atan2(0, -2) / 4, or 45 degrees, which turns them into (1, 0) and
        // (0, -1).
        double phi = atan2(sd - 2 * sa * sb / n, sc - (sa * sa - sb * sb) / n) / 4;
        if (fabs(phi) <= SmallestAngle)
          continue;
        double c = cos(phi), s = sin(phi);
        for (int row = 1; row <= n; row++)
        {
          double x = h(row) != 0 ? a(row, i) / h(row) : 0;
          double y = h(row) != 0 ? a(row, j) / h(row) : 0;
          f(row, i) = a(row, i) = (x * c + y * s) * h(row);
          f(row, j) = a(row, j) = (-x * s + y * c) * h(row);
        }
      }
    a = f;
    double next = VarimaxCriterion(a, h);
    // A second test, on the normalised criterion, applies from sweep 11 and needs just one sweep
    // with almost no change.
    if (sweep >= 11 && fabs(next - v) < CriterionTolerance)
      break;
    v = next;
  }
  project->SetActivityText("%s", "");
  return sweep;
}

// Starts from the Varimax solution and lets the axes become oblique. With one row or one column it
// returns early and leaves axisCorrelations untouched.
void PromaxRotation(ProjectClass* project, NEWMAT::Matrix& a, NEWMAT::Matrix& axisCorrelations)
{
  if (a.Nrows() <= 1 || a.Ncols() <= 1)
    return;
  VarimaxRotation(project, a);
  project->SetActivityText("Doing Promax rotation");
  NEWMAT::Matrix target = ElementwisePower(a, PromaxPower);
  for (int i = 1; i <= a.Nrows(); i++)
    for (int k = 1; k <= a.Ncols(); k++)
      if (a(i, k) < 0)
        target(i, k) = -fabs(target(i, k));
  // The least-squares solution for the transformation that brings a closest to the target. The
  // next line scales its columns to unit length.
  NEWMAT::Matrix l = PseudoInverse(a.t() * a) * a.t() * target;
  l = l * ElementwiseSqrt(PseudoInverse(ExtractDiagonal(l.t() * l)));
  NEWMAT::Matrix b = PseudoInverse(l);
  // Scales the rows of the inverse to unit length, so that the rotated factors have unit variance
  // before the loadings are formed from it.
  b = PseudoInverse(ElementwiseSqrt(ExtractDiagonal(b * b.t()))) * b;
  a = a * PseudoInverse(b);
  // The columns of l have unit length, so this product holds the cosines between them, with 1 on
  // the diagonal.
  axisCorrelations = l.t() * l;
}

namespace
{
// Turns each column whose largest element (by size) is negative; with
// axisCorrelations, the turned axes' rows and columns there as well.
void OrientColumns(NEWMAT::Matrix& loadings, NEWMAT::Matrix* axisCorrelations)
{
  for (int k = 1; k <= loadings.Ncols(); k++)
  {
    int largest = 1;
    for (int i = 2; i <= loadings.Nrows(); i++)
      if (fabs(loadings(i, k)) > fabs(loadings(largest, k)))
        largest = i;
    if (loadings.Nrows() > 0 && loadings(largest, k) < 0)
    {
      loadings.Column(k) = -loadings.Column(k);
      // A turned axis turns its correlations with the other axes.
      if (axisCorrelations && k <= axisCorrelations->Nrows() && k <= axisCorrelations->Ncols())
      {
        // Row and column are both negated, so the diagonal element changes sign twice and keeps
        // its value.
        axisCorrelations->Row(k) = -axisCorrelations->Row(k);
        axisCorrelations->Column(k) = -axisCorrelations->Column(k);
      }
    }
  }
}
} // namespace

void OrientLoadings(NEWMAT::Matrix& loadings) { OrientColumns(loadings, nullptr); }

void RotateFactors(ProjectClass* project, PcaModel* model)
{
  if (project->PcaRotation == 0 || model->FactorCount <= 1)
    return;
  project->SetStageText("Rotating factor matrix");
  if (project->PcaRotation == 1)
    VarimaxRotation(project, model->Loadings);
  else if (project->PcaRotation == 2)
    PromaxRotation(project, model->Loadings, model->AxisCorrelations);
  // Rotation can leave a column pointing either way, so signs are settled afterwards. The axis
  // correlations are passed along for Promax alone, as Varimax keeps the axes at right angles.
  OrientColumns(model->Loadings, project->PcaRotation == 2 ? &model->AxisCorrelations : nullptr);
  project->SetActivityText("%s", "");
}

void ReportRotatedLoadings(ProjectClass* project, PcaModel* model, const char* unrotatedHeading)
{
  // The unrotated section has to be printed first, because RotateFactors overwrites the loadings.
  // The sections after it, including the top variables, therefore show the rotated values when a
  // rotation was done.
  if (project->PcaPrintFactorMatrix && (project->PcaPrintUnrotated || project->PcaRotation == 0))
    WriteLoadingMatrix(project, model, unrotatedHeading, 0);
  RotateFactors(project, model);
  if (project->PcaPrintFactorMatrix && project->PcaRotation != 0)
  {
    WriteLoadingMatrix(project, model,
                       "==============  Rotated Factor Loading Matrix  ==============",
                       project->PcaRotation);
    if (project->PcaRotation == 2)
      WriteFactorAxisCorrelations(project, model);
  }
  if (project->PcaPrintTopVariables)
    WriteTopVariablesPerFactor(project, model);
}
