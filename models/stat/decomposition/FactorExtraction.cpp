// Common factor extraction: principal factors with iterated communalities,
// and maximum likelihood, whose uniquenesses the nonlinear least-squares
// engine fits on the concentrated likelihood within bounds.
#include <cmath>
#include <vector>

#include "foundation/MatrixHelpers.h"
#include "platform/MessagePump.h"
#include "models/stat/decomposition/CorrelationAnalysis.h"
#include "nlsq/solver/WeskoRegression.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

namespace
{

const double CommunalityTolerance = 1e-5;
const double FitTolerance = 1e-6;
const int FitIterationLimit = 2000;
// The positive lower bound keeps the square roots and the divisions by a uniqueness finite during
// the fit.
const double LowestUniqueness = 0.005;
const double HighestUniqueness = 1.0;
const double EigenvalueFloor = 1e-10;

// The state the likelihood callback keeps between evaluations.
struct MlFitState
{
  ProjectClass* Project;
  PcaModel* Model;
  double F0;          // objective at the last evaluation of the previous iteration
  double F1;          // objective at the latest evaluation
  int LastIteration;  // the iteration last seen
  int Quiet;          // consecutive quiet iterations
};

// The concentrated objective at uniquenesses psi and, into loadings, the
// loadings it implies (eigenvalues floored only for the objective).
double MlObjective(const NEWMAT::SymmetricMatrix& r, int m, const double* psi,
                   NEWMAT::Matrix* loadings)
{
  const int n = r.Nrows();
  std::vector<double> s(n);
  for (int i = 0; i < n; i++)
    s[i] = sqrt(psi[i]);
  NEWMAT::SymmetricMatrix scaled(n);
  for (int i = 1; i <= n; i++)
    for (int j = 1; j <= i; j++)
      scaled(i, j) = r(i, j) / (s[i - 1] * s[j - 1]);
  NEWMAT::DiagonalMatrix values;
  NEWMAT::Matrix vectors;
  SortedEigenDecomposition(scaled, values, vectors);
  if (loadings)
  {
    loadings->ReSize(n, m);
    for (int k = 1; k <= m; k++)
    {
      double theta = values(k);
      // A factor contributes what its eigenvalue has above 1, the level of pure unique variance: 5
      // gives a scale of 2, while 1 or less gives a zero column. Multiplying by s below undoes the
      // earlier scaling.
      double b = theta > 1 ? sqrt(theta - 1) : 0;
      for (int i = 1; i <= n; i++)
        (*loadings)(i, k) = s[i - 1] * vectors(i, k) * b;
    }
  }
  // Each term lambda - log(lambda) is smallest at lambda = 1, where it equals 1, so subtracting n
  // - m makes a perfect fit zero. Trailing eigenvalues 1.2 and 0.8 give 1.0177 + 1.0231 - 2 =
  // 0.0408. The floor keeps the logarithm defined.
  double f = 0;
  for (int k = m + 1; k <= n; k++)
  {
    double lambda = values(k) < EigenvalueFloor ? EigenvalueFloor : values(k);
    f += lambda - log(lambda);
  }
  return f - (n - m);
}

// Called by the engine with trial uniquenesses in psi. It writes one residual, updates the state
// used to judge convergence, and returns 1 when the fit is good enough, has settled, or the
// activity text call reports a nonzero value.
int MlFactorResidual(void* userData, int iteration, int n, int, int, void*, double* psi,
                     double* residuals)
{
  MlFitState* state = static_cast<MlFitState*>(userData);
  PcaModel* model = state->Model;
  const int m = model->FactorCount;
  NEWMAT::Matrix lambda;
  double f = MlObjective(model->Correlation, m, psi, &lambda);
  // The engine works on squares, so the root makes the squared residual equal the objective; fabs
  // guards against a tiny negative value from rounding.
  residuals[0] = sqrt(fabs(f));
  double g = 0;
  for (int i = 1; i <= n; i++)
  {
    double h = RowCommunality(lambda, i, m);
    // This is the slope of the objective in one uniqueness, and g keeps the largest by size. With
    // psi 0.4, diagonal 1 and communality 0.55 it is -0.05 / 0.16 = -0.3125. It relies on the full
    // diagonal being back in the correlation matrix.
    double gi = (psi[i - 1] - model->Correlation(i, i) + h) / (psi[i - 1] * psi[i - 1]);
    if (fabs(gi) > g)
      g = fabs(gi);
  }
  int result = 0;
  // The engine may evaluate several times within one iteration, so convergence is tested at the
  // first call of a new one. At that moment F1 still holds the last objective of the iteration
  // before and F0 that of the one before it, so F1 must not be overwritten until after this block.
  if (iteration != state->LastIteration)
  {
    if (f < FitTolerance)
      result = 1;
    else if (iteration >= 6 && fabs(state->F1 - state->F0) < FitTolerance && g < FitTolerance)
    {
      // Five quiet iterations in a row are needed, and a single one that moves resets the count,
      // so a brief flat stretch does not end the fit.
      if (++state->Quiet >= 5)
        result = 1;
    }
    else
      state->Quiet = 0;
    state->F0 = state->F1;
    state->LastIteration = iteration;
  }
  state->F1 = f;
  if (state->Project->SetActivityText("Optimization iteration %d", iteration))
    result = 1;
  PumpUiMessages();
  return result;
}

int FitUniquenesses(ProjectClass* project, PcaModel* model, std::vector<double>& psi,
                    int* iterations, double* residual)
{
  const int n = static_cast<int>(psi.size());
  WeskoRegression fit;
  // Limits are stored as lower and upper pairs: parameter i has its lower limit at 2i and its
  // upper limit at 2i + 1.
  std::vector<double> bounds(2 * n);
  for (int i = 0; i < n; i++)
  {
    bounds[2 * i] = LowestUniqueness;
    bounds[2 * i + 1] = HighestUniqueness;
  }
  fit.SetMaxIterations(FitIterationLimit);
  fit.SetTolerance(FitTolerance);
  MlFitState state{project, model, 0, 0, 0, 0};
  return fit.FitParameters(&state, n, n, 1, psi.data(), nullptr, iterations, residual,
                           MlFactorResidual, bounds.data());
}

} // namespace

// Estimates how well each variable is predicted by the others from the diagonal of the inverse: an
// entry of 2.5 gives 1 - 1/2.5 = 0.6. Results stay within 1e-10 to 1. It returns false when the
// determinant is too small or NEWMAT throws, and the caller must then supply other values.
bool SquaredMultipleCorrelations(const NEWMAT::SymmetricMatrix& r, NEWMAT::DiagonalMatrix& out)
{
  const int n = r.Nrows();
  try
  {
    if (r.Determinant() < 1e-4)
      return false;
    NEWMAT::SymmetricMatrix inverse = r.i();
    out.ReSize(n);
    for (int i = 1; i <= n; i++)
    {
      double d = inverse(i, i) > 1e-10 ? inverse(i, i) : 1e-10;
      double v = 1 - 1 / d;
      out(i) = v < 1e-10 ? 1e-10 : (v > 1 ? 1 : v);
    }
    return true;
  }
  catch (...)
  {
    return false;
  }
}

void MaximumCorrelations(const NEWMAT::SymmetricMatrix& r, NEWMAT::DiagonalMatrix& out)
{
  const int n = r.Nrows();
  out.ReSize(n);
  for (int i = 1; i <= n; i++)
  {
    double largest = 0;
    for (int j = 1; j <= n; j++)
      if (j != i && r(i, j) > largest)
        largest = r(i, j);
    out(i) = largest;
  }
}

void EstimateInitialCommunalities(ProjectClass* project, const NEWMAT::SymmetricMatrix& r,
                                  NEWMAT::DiagonalMatrix& out)
{
  const int n = r.Nrows();
  switch (project->PcaInitialCommunalities)
  {
  case 1:
    if (!SquaredMultipleCorrelations(r, out))
    {
      ReportPrintf(project, "\n--> Correlation matrix is singular or not positive definite, so "
                            "maximum correlation is being used to initialize communalities.\n\n");
      MaximumCorrelations(r, out);
    }
    break;
  case 2:
    MaximumCorrelations(r, out);
    break;
  case 3:
  {
    MaximumCorrelations(r, out);
    NEWMAT::DiagonalMatrix smc;
    // When the inverse is usable the two estimates are averaged, so 0.7 and 0.5 give 0.6;
    // otherwise the maximum correlations already in out stand.
    if (SquaredMultipleCorrelations(r, smc))
      for (int i = 1; i <= n; i++)
        out(i) = (out(i) + smc(i)) / 2;
    break;
  }
  default:
    out.ReSize(n);
    out = 1.0;
  }
}

void RunPrincipalFactorAnalysis(ProjectClass* project, PcaModel* model)
{
  // A reference, not a copy: writing communalities to the diagonal changes the model's own
  // correlation matrix, which is why the diagonal is set back to 1 before the reports that follow.
  NEWMAT::SymmetricMatrix& r = model->Correlation;
  const int n = r.Nrows();
  project->SetStageText("Performing factor analysis");
  project->SetActivityText("Computing initial communality estimates");
  EstimateInitialCommunalities(project, r, model->InitialCommunalities);
  for (int i = 1; i <= n; i++)
    r(i, i) = model->InitialCommunalities(i);
  model->FinalCommunalities = model->InitialCommunalities;
  ComputeEigenStructure(project, model, r);
  double d = 0;
  int t = 0;
  bool converged = false;
  // Each pass extracts loadings from the current diagonal, computes new communalities from them
  // and puts those on the diagonal. The largest change in a pass decides convergence. A stop
  // request ends the loop before t is raised, so t counts completed passes.
  while (t < project->PcaMaxIterations)
  {
    if (project->SetActivityText("Factor analysis iteration %d", t + 1))
      break;
    t++;
    ComputeFixedFactorLoadings(model, r);
    d = 0;
    for (int i = 1; i <= n; i++)
    {
      double h = 0;
      for (int k = 1; k <= model->FactorCount; k++)
        h += model->Loadings(i, k) * model->Loadings(i, k);
      // A communality above 1 would mean negative unique variance, so it is capped before it is
      // compared and stored.
      if (h > 1)
        h = 1;
      // The diagonal still holds the previous pass's communality here, so the difference must be
      // taken before the assignment below.
      if (fabs(r(i, i) - h) > d)
        d = fabs(r(i, i) - h);
      r(i, i) = h;
    }
    if (d < CommunalityTolerance)
    {
      converged = true;
      break;
    }
  }
  model->FinalDifference = d;
  model->Iterations = t;
  // Decomposes once more so that eigenvalues, eigenvectors and loadings belong to the final
  // diagonal, not to the one before the last update.
  ComputeEigenStructure(project, model, r);
  WriteFactorImportance(project, model);
  if (project->PcaPrintEigenvectors)
    WriteEigenvectorMatrix(project, model);
  for (int i = 1; i <= n; i++)
  {
    // The diagonal is the one place holding the latest communalities, so it is saved before being
    // reset to 1.
    model->FinalCommunalities(i) = r(i, i);
    r(i, i) = 1;
  }
  WriteCommunalities(project, model);
  if (converged)
    ReportPrintf(project, "\n  Communalities converged after %d iterations.\n", t);
  else
    ReportPrintf(project,
                 "\n  Communalities did not converge.  After %d iterations, final difference = "
                 "%.4le\n",
                 t, model->FinalDifference);
  OrientLoadings(model->Loadings);
  ReportRotatedLoadings(project, model,
                        "==============  Un-rotated Factor Loading Matrix  ==============");
}

void RunMaximumLikelihoodFactorAnalysis(ProjectClass* project, PcaModel* model)
{
  NEWMAT::SymmetricMatrix& r = model->Correlation;
  const int n = r.Nrows();
  project->SetStageText("Performing maximum likelihood factor analysis");
  if (!IsPositiveDefinite(r))
  {
    ReportPrintf(project, "\n  --> The correlation matrix is not positive definite, so maximum "
                          "likelihood factor analysis cannot be used.\n");
    ReportPrintf(project, "  --> Use principal axis factor analysis instead.\n");
    // Zero factors marks that nothing was extracted; the fit and the loading reports are skipped.
    model->FactorCount = 0;
    return;
  }
  project->SetActivityText("Computing initial communality estimates");
  EstimateInitialCommunalities(project, r, model->InitialCommunalities);
  for (int i = 1; i <= n; i++)
    r(i, i) = model->InitialCommunalities(i);
  model->FinalCommunalities = model->InitialCommunalities;
  ComputeEigenStructure(project, model, r);
  WriteFactorImportance(project, model);
  const int m = model->FactorCount;
  // The likelihood compares the model with the whole correlation matrix:
  // the communalities on the diagonal only chose the number of factors.
  for (int i = 1; i <= n; i++)
    r(i, i) = 1;
  NEWMAT::Matrix g = PseudoInverse(NEWMAT::Matrix(r));
  std::vector<double> psi(n);
  // The reciprocal of the inverse's diagonal is the variance the other variables leave
  // unexplained, shrunk a little for the number of factors. With n = 6, m = 2 and a diagonal of 2,
  // the start is 0.8333 / 2 = 0.4167.
  for (int i = 0; i < n; i++)
    psi[i] = (1 - m / (2.0 * n)) / g(i + 1, i + 1);
  int iterations = 0;
  double residual = 0;
  int result = FitUniquenesses(project, model, psi, &iterations, &residual);
  // Evaluates once more at the fitted uniquenesses, since the loadings built inside the callback
  // are local to it. The returned objective is not needed here.
  MlObjective(r, m, psi.data(), &model->Loadings);
  for (int i = 1; i <= n; i++)
    model->FinalCommunalities(i) = RowCommunality(model->Loadings, i, m);
  WriteCommunalities(project, model);
  if (result > 0 && iterations < FitIterationLimit)
    ReportPrintf(project, "\n  Communalities converged after %d iterations.\n", iterations);
  else
    ReportPrintf(project,
                 "\n  Communalities did not converge.  After %d iterations, final error = %.4le\n",
                 iterations, residual);
  OrientLoadings(model->Loadings);
  ReportRotatedLoadings(project, model,
                        "==============  Un-rotated Factor Loading Matrix  ==============");
  for (int i = 1; i <= n; i++)
    r(i, i) = 1;
}
