// The eigen analysis that every extraction rests on: eigenvalues largest
// first, the number of factors retained, eigenvectors and loadings; and the
// principal components extraction.
#include <cmath>

#include <newmat/newmatap.h>

#include "models/stat/decomposition/CorrelationAnalysis.h"
#include "project/ProjectClass.h"

namespace
{

// A loading column scales its eigenvector by the root of the eigenvalue; a
// negative eigenvalue of a reduced matrix gives a zero column.
double LoadingScale(double eigenvalue)
{
  return eigenvalue > 0 ? sqrt(eigenvalue) : 0.0;
}

} // namespace

// Sums the squares of row i over the first m columns; loadings 0.8 and 0.5 give 0.64 + 0.25 =
// 0.89. Both i and m count from 1, so m must not exceed the column count.
double RowCommunality(const NEWMAT::Matrix& loadings, int i, int m)
{
  double h = 0;
  for (int k = 1; k <= m; k++)
    h += loadings(i, k) * loadings(i, k);
  return h;
}

void SortedEigenDecomposition(const NEWMAT::SymmetricMatrix& matrix, NEWMAT::DiagonalMatrix& values,
                              NEWMAT::Matrix& vectors)
{
  const int n = matrix.Nrows();
  NEWMAT::DiagonalMatrix ascending;
  NEWMAT::Matrix columns;
  // NEWMAT returns the eigenvalues in ascending order with matching columns, so the loop below
  // reverses both together; with n = 3, k = 1 reads entry and column 3. Reversing one alone would
  // pair values with the wrong vectors.
  NEWMAT::EigenValues(matrix, ascending, columns);
  values.ReSize(n);
  vectors.ReSize(n, n);
  for (int k = 1; k <= n; k++)
  {
    values(k) = ascending(n + 1 - k);
    vectors.Column(k) = columns.Column(n + 1 - k);
  }
}

// Walks the eigenvalues from the largest down and needs them sorted that way. A value under a
// floor ends the count before that factor, while reaching the variance share or the maximum ends
// it with the factor included. For 2.5, 1.0, 0.3, 0.2 and a fraction of 0.8, the shares run 0.625,
// 0.875, so two are kept. The result is at least 1.
int CountRetainedFactors(ProjectClass* project, const NEWMAT::DiagonalMatrix& values)
{
  const int n = values.Nrows();
  if (n < 2)
    return 1;
  double total = 0;
  for (int k = 1; k <= n; k++)
    total += values(k);
  double share = 0;
  int m = n;
  for (int j = 1; j <= n; j++)
  {
    double lambda = values(j);
    if (lambda < 1e-10 || (project->PcaLimitMinEigenvalue && lambda < project->PcaMinEigenvalue))
    {
      m = j - 1;
      break;
    }
    share += lambda / total;
    if ((project->PcaLimitExplainedVariance && share >= project->PcaExplainedVarianceFraction) ||
        (project->PcaLimitMaxFactors && j >= project->PcaMaxFactors))
    {
      m = j;
      break;
    }
  }
  return m < 1 ? 1 : m;
}

// An eigenvector's sign is arbitrary, so a column with more negative than positive entries is
// negated. Zeros count for neither side, and a tie leaves the column alone.
void OrientEigenvectors(NEWMAT::Matrix& vectors)
{
  for (int k = 1; k <= vectors.Ncols(); k++)
  {
    int negative = 0, positive = 0;
    for (int i = 1; i <= vectors.Nrows(); i++)
    {
      if (vectors(i, k) < 0)
        negative++;
      else if (vectors(i, k) > 0)
        positive++;
    }
    if (negative > positive)
      vectors.Column(k) = -vectors.Column(k);
  }
}

void ComputeEigenStructure(ProjectClass* project, PcaModel* model,
                           const NEWMAT::SymmetricMatrix& matrix)
{
  project->SetActivityText("Computing Eigenvalues and Eigenvectors");
  NEWMAT::Matrix vectors;
  SortedEigenDecomposition(matrix, model->Eigenvalues, vectors);
  const int n = matrix.Nrows();
  // Counting needs the sorted eigenvalues just stored in the model, and the count then decides how
  // many eigenvector columns are kept.
  const int m = CountRetainedFactors(project, model->Eigenvalues);
  model->FactorCount = m;
  model->Eigenvectors = vectors.Columns(1, m);
  OrientEigenvectors(model->Eigenvectors);
  model->Loadings = model->Eigenvectors;
  if (project->PcaEigenOption591)
    for (int k = 1; k <= m && k <= n; k++)
      model->Loadings.Column(k) *= LoadingScale(model->Eigenvalues(k));
}

// Keeps the FactorCount already in the model rather than counting again, so the number of factors
// cannot change between iterations that call this.
void ComputeFixedFactorLoadings(PcaModel* model, const NEWMAT::SymmetricMatrix& matrix)
{
  NEWMAT::Matrix vectors;
  SortedEigenDecomposition(matrix, model->Eigenvalues, vectors);
  const int m = model->FactorCount;
  model->Loadings = vectors.Columns(1, m);
  for (int k = 1; k <= m; k++)
    model->Loadings.Column(k) *= LoadingScale(model->Eigenvalues(k));
}

void RunPrincipalComponents(ProjectClass* project, PcaModel* model)
{
  project->SetStageText("Computing principal components");
  ComputeEigenStructure(project, model, model->Correlation);
  WriteFactorImportance(project, model);
  if (project->PcaPrintEigenvectors)
    WriteEigenvectorMatrix(project, model);
  const int n = model->InputCount, m = model->FactorCount;
  model->InitialCommunalities.ReSize(n);
  model->InitialCommunalities = 1.0;
  model->FinalCommunalities.ReSize(n);
  // Communalities are taken before the report call below, because that call may rotate the
  // loadings in place.
  for (int i = 1; i <= n; i++)
    model->FinalCommunalities(i) = RowCommunality(model->Loadings, i, m);
  ReportRotatedLoadings(project, model, "==============  Principal Components  ==============");
}
