// The PCA transformation: for each retained component, the least-squares
// linear function of the columns' raw values (indicators for indicator
// columns, category indexes for categorical columns used whole) that gives
// the component scores of the analysed data; its two optional files; and
// the component scores of one value row.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "foundation/WholeFileOutput.h"
#include "foundation/MatrixHelpers.h"
#include "foundation/NumberFormat.h"
#include "models/stat/decomposition/CorrelationAnalysis.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/RunInputs.h"

namespace
{

// The raw value of column i in a data row: missing values replaced by the
// surrogates or the default value, indicators 1 or 0.
double DesignValue(ProjectClass* project, const CorrelationColumn& column, int row)
{
  // The order matters. A missing value must be replaced before the indicator coding, or its code
  // would be compared as a category and become 0. With IndicatorCategory 2, a value of 2 gives 1
  // and a value of 3 gives 0. If no replacement exists, the missing value code itself is returned.
  VarClass* variable = column.Variable;
  double v = project->GetDataValue(row, variable->Column);
  if (v == project->MissingValueCode)
    v = project->GetSurrogateValue(row, variable, true);
  if (v != project->MissingValueCode && column.Kind == CORRELATION_INDICATOR)
    v = static_cast<int>(v) == column.IndicatorCategory ? 1.0 : 0.0;
  return v;
}

// The centre and scale that standardise a column in the component scores:
// a continuous column by its variable's statistics of the raw values, an
// indicator or categorical column by its own, as in the correlation.
void ColumnScaling(ProjectClass* project, const CorrelationColumn& column, double* centre,
                   double* scale)
{
  bool own = column.Kind != CORRELATION_CONTINUOUS;
  *centre = own ? column.Mean : column.Variable->Mean;
  *scale = own ? column.StdDev : column.Variable->StdDev;
  // A missing centre becomes 0 and a missing scale 1, which leaves the raw value unchanged.
  if (*centre == project->MissingValueCode)
    *centre = 0;
  // Under covariance the columns are centred but not scaled. A constant column has a deviation of
  // 0 and gets scale 1, which avoids a division by zero.
  if (project->CorrUseCovariance || *scale == project->MissingValueCode || *scale == 0)
    *scale = 1;
}

} // namespace

SvdLeastSquares::SvdLeastSquares(const NEWMAT::Matrix& x)
{
  // The decomposition is kept in the object, so Solve can be called for many right-hand sides
  // without repeating it.
  ComputeSvd(x, D, U, V, true, true);
  double largest = 0;
  for (int k = 1; k <= D.Nrows(); k++)
    if (fabs(D(k)) > largest)
      largest = fabs(D(k));
  // The cutoff is relative to the largest singular value, so it follows the units of the data: a
  // largest value of 500 gives 5e-7.
  Cutoff = 1e-9 * largest;
}

NEWMAT::ColumnVector SvdLeastSquares::Solve(const NEWMAT::ColumnVector& y) const
{
  NEWMAT::ColumnVector uy = U.t() * y;
  // Directions at or below the cutoff get 0 instead of a huge quotient. Collinear columns, such as
  // indicators that sum to the constant column, thus yield the solution of smallest norm. If the
  // matrix is zero the cutoff is 0 too, and the strict comparison still prevents a division by
  // zero.
  for (int k = 1; k <= D.Nrows(); k++)
    uy(k) = fabs(D(k)) > Cutoff ? uy(k) / D(k) : 0.0;
  return V * uy;
}

NEWMAT::ColumnVector FitComponentBySvd(const NEWMAT::Matrix& x, const NEWMAT::ColumnVector& y)
{
  return SvdLeastSquares(x).Solve(y);
}

bool ComputePcaTransformation(ProjectClass* project, PcaModel* model, int m)
{
  const int n = model->InputCount, rows = project->RowCount;
  project->SetStageText("Computing PCA transformation");
  free(model->Transform);
  // The extra column keeps the request above zero bytes when m is 0, so a null pointer means that
  // memory ran out. The zeroed block also gives defined coefficients when the fit is skipped or
  // stopped.
  model->Transform = static_cast<double*>(
      calloc(static_cast<size_t>(n + 1) * (m + 1), sizeof(double)));
  // ComponentCount is the row stride of Transform, so the two must change together.
  model->ComponentCount = model->Transform ? m : 0;
  // Having no components or no rows counts as success with zero coefficients; only failed memory
  // returns false here.
  if (!model->Transform || m < 1 || rows < 1)
    return model->Transform != nullptr;
  project->SetActivityText("Setting up data");
  NEWMAT::Matrix x(rows, n + 1);
  for (int r = 1; r <= rows; r++)
  {
    for (int i = 1; i <= n; i++)
      x(r, i) = DesignValue(project, model->Inputs[i - 1], r - 1);
    // The constant column gives the intercept, which ends up in coefficient row n.
    x(r, n + 1) = 1.0;
  }
  // One decomposition of the design serves every component, on this
  // thread: each component is then two products, so the serial fit is
  // never slower than one decomposition per component on worker threads.
  SvdLeastSquares fit(x);
  project->SetActivityText("Performing regression analysis to fit data to PC");
  for (int c = 1; c <= m; c++)
  {
    // A nonzero result ends the fit, and the components not yet fitted keep zero coefficients. The
    // percentage counts finished components: the third of four shows 50%.
    if (project->SetActivityText("Fitting data to PC (%.0lf%%)", (c - 1) * 100.0 / m))
      return false;
    // y is the component score, the sum of standardised values times eigenvector elements. It is
    // linear in the raw values, so the fit moves centring and scaling into the coefficients. One
    // column with centre 10, scale 2 and element 0.6 gives slope 0.3 and intercept -3.
    NEWMAT::ColumnVector y(rows);
    y = 0.0;
    for (int i = 1; i <= n; i++)
    {
      double centre, scale;
      ColumnScaling(project, model->Inputs[i - 1], &centre, &scale);
      double e = model->Eigenvectors(i, c);
      for (int r = 1; r <= rows; r++)
        y(r) += (x(r, i) - centre) / scale * e;
    }
    NEWMAT::ColumnVector b = fit.Solve(y);
    for (int i = 1; i <= n + 1; i++)
      model->Coefficient(i - 1, c - 1) = b(i);
  }
  return true;
}

void WritePcaCoefficientsFile(ProjectClass* project, PcaModel* model, const char* path)
{
  project->SetActivityText("Writing PCA transform coefficients to file");
  // The test comes before Open, so a path that names one of the run's inputs is refused before
  // output to it begins.
  if (RefuseOutputNamedAsInput(project, path, "PCA coefficients file"))
    return;
  WholeFileOutput output;
  FILE* file = output.Open(path) ? output.Stream() : nullptr;
  if (!file)
  {
    ReportOutputFailure(project, "\nUnable to create PCA coefficients file: %s\n", path);
    return;
  }
  const int n = model->InputCount, m = model->ComponentCount;
  fputs("Variable", file);
  for (int c = 1; c <= m; c++)
    fprintf(file, ",PC%d", c);
  fputs("\n", file);
  char label[230], text[NUMBER_TEXT_SIZE];
  // The pass with i equal to n writes the intercept and must be tested first, because Inputs has
  // no element n. A column with category text is labelled like Color{Red}.
  for (int i = 0; i <= n; i++)
  {
    if (i == n)
      snprintf(label, sizeof(label), "(Intercept)");
    else if (model->Inputs[i].CategoryText[0])
      snprintf(label, sizeof(label), "%s{%s}", model->Inputs[i].VariableName,
               model->Inputs[i].CategoryText);
    else
      snprintf(label, sizeof(label), "%s", model->Inputs[i].VariableName);
    fputs(QuotedFileLabel(project, label).c_str(), file);
    for (int c = 0; c < m; c++)
    {
      FormatNumber(model->Coefficient(i, c), text, 12, 25, true);
      fprintf(file, ",%s", text);
    }
    fputs("\n", file);
  }
  // Success is reported only after Commit, so a failure in completing the file is reported as
  // well.
  if (!output.Commit())
  {
    ReportOutputFailure(project, "\nUnable to create PCA coefficients file: %s\n", path);
    return;
  }
  ReportPrintf(project, "\nPCA transformation coefficients were written to %s\n", path);
}

void WritePcaProjectedData(ProjectClass* project, PcaModel* model, const char* path)
{
  project->SetActivityText("Writing PCA transformed values to file");
  if (RefuseOutputNamedAsInput(project, path, "PCA transform file"))
    return;
  WholeFileOutput output;
  FILE* file = output.Open(path) ? output.Stream() : nullptr;
  if (!file)
  {
    ReportOutputFailure(project, "\nUnable to create PCA transform file: %s\n", path);
    return;
  }
  const int n = model->InputCount, m = model->ComponentCount;
  const double missing = project->MissingValueCode;
  VarClass* target = project->TargetVariable;
  // The target column is optional and comes first. Header and rows both write its comma with it,
  // so the first component has no comma of its own.
  if (target)
    fprintf(file, "%s,", QuotedFileLabel(project, target->Name).c_str());
  for (int c = 1; c <= m; c++)
    fprintf(file, c > 1 ? ",PC%d" : "PC%d", c);
  fputs("\n", file);
  char text[NUMBER_TEXT_SIZE];
  for (int r = 0; r < project->RowCount; r++)
  {
    if (target)
    {
      double v = project->GetDataValue(r, target->Column);
      if (v == missing)
        fputs("?", file);
      else if (target->IsCategorical)
      {
        char category[200];
        target->GetCategoryText(static_cast<int>(v), category, sizeof(category), false, false);
        fputs(QuotedFileLabel(project, category).c_str(), file);
      }
      else
      {
        FormatNumber(v, text, 12, 25, true);
        fputs(text, file);
      }
      fputs(",", file);
    }
    for (int c = 0; c < m; c++)
    {
      // The sum starts at the intercept and uses the same coding of values as the fit. With
      // intercept -3 and slope 0.3, a value of 14 gives 1.2. One input that stays missing makes
      // the whole score missing, ends the sum and is written as a question mark.
      double score = model->Coefficient(n, c);
      for (int i = 0; i < n && score != missing; i++)
      {
        double x = DesignValue(project, model->Inputs[i], r);
        score = x == missing ? missing : score + x * model->Coefficient(i, c);
      }
      if (c > 0)
        fputs(",", file);
      if (score == missing)
        fputs("?", file);
      else
      {
        FormatNumber(score, text, 12, 25, true);
        fputs(text, file);
      }
    }
    fputs("\n", file);
  }
  if (!output.Commit())
  {
    ReportOutputFailure(project, "\nUnable to create PCA transform file: %s\n", path);
    return;
  }
  ReportPrintf(project, "\nPCA transformed variable values were written to %s\n", path);
}

void ComputePcaScores(ProjectClass* project, PcaModel* model, const double* values,
                      double* scores)
{
  // scores must have room for ComponentCount numbers.
  for (int k = 0; k < model->ComponentCount; k++)
    scores[k] = project->ComputePcaComponent(model, k, values);
}
