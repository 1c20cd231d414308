// The discriminant routines that no build path calls: the project's priors
// as a vector, the importance of the variables from the coefficients, and a
// fit from group codes and frequency weights.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "foundation/MatrixHelpers.h"
#include "models/stat/linear/LdaModel.h"
#include "models/stat/linear/LinearModel.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

namespace
{

// Singular values at or below this have no reciprocal.
const double ReciprocalFloor = 1e-10;

} // namespace

// Copies the 0-based project array into a 1-based vector; a group past the end of that array gets
// 1 / g. Without target categories the vector still has one element, a 0, so callers should test
// the returned count, not the size.
int GetPriorVector(ProjectClass* project, NEWMAT::RowVector& priors)
{
  const int g = project->TargetCategoryCount;
  priors.ReSize(g > 0 ? g : 1);
  priors = 0.0;
  for (int k = 0; k < g; k++)
    priors(k + 1) = project->Priors && k < project->PriorArrayLength ? project->Priors[k] : 1.0 / g;
  return g;
}

// The terms of one variable must be adjacent, because a run of equal Variable pointers is taken as
// one variable. The first pass stores each run's mean at the run's first term, and the second
// scales it and hands it to the variable.
void ComputeLdaCoefficientImportance(ProjectClass* project, LdaModel* model)
{
  project->SetActivityText("Calculating importance of variables");
  const int f = model->FunctionCount;
  double largest = 0;
  std::vector<double> importance(model->TermCount, 0.0);
  for (int t = 0; t < model->TermCount;)
  {
    VarClass* v = model->Terms[t].Variable;
    int e = t + 1;
    // A term with a null variable forms a run of its own.
    while (e < model->TermCount && v && model->Terms[e].Variable == v)
      e++;
    double sum = 0;
    for (int u = t; u < e; u++)
      for (int j = 1; j <= f; j++)
        sum += model->Coefficients(u + 1, j) * model->Coefficients(u + 1, j);
    // The mean, unlike the sum, does not grow just because a variable has many categories.
    // Coefficients 1, 2 and 3 on one function give 14 / 3, about 4.67.
    importance[t] = f > 0 ? sum / ((e - t) * f) : 0;
    if (importance[t] > largest)
      largest = importance[t];
    t = e;
  }
  if (!(largest > 0))
    largest = 1;
  // A term whose predecessor has another variable starts a run and holds its value; the entries of
  // later terms in the run are still 0 and must not be written over it.
  for (int t = 0; t < model->TermCount; t++)
    if (model->Terms[t].Variable && (t == 0 || model->Terms[t - 1].Variable != model->Terms[t].Variable))
      model->Terms[t].Variable->Importance = importance[t] / largest;
}

// Follows the same course as FitLdaModel, but picks the rows by group code and weight and uses the
// sum of the weights where that function uses the row count. A row of weight 3 thus counts like
// three equal rows.
LdaModel* FitLdaModelWeighted(ProjectClass* project, const char* name, const ModelInput* terms,
                              int termCount, const NEWMAT::Matrix& x, const int* groupCodes,
                              const double* weights, bool warnCollinear)
{
  LdaModel* model = new (std::nothrow) LdaModel;
  if (!model)
    return nullptr;
  const int p = termCount;
  try
  {
    const int g = GetPriorVector(project, model->Priors);
    model->GroupCount = g;
    model->TermCount = p;
    // Without terms the array stays zeroed. Its null Variable pointers are the case that
    // ComputeLdaCoefficientImportance and the row loop of WriteLdaCoefficients step over.
    model->Terms = static_cast<ModelInput*>(calloc(p > 0 ? p : 1, sizeof(ModelInput)));
    if (!model->Terms || g < 2 || p < 1 || x.Ncols() != p)
      throw std::bad_alloc();
    if (terms)
      memcpy(model->Terms, terms, sizeof(ModelInput) * p);

    // The rows that count: a group and a positive weight.
    std::vector<int> rows;
    double total = 0;
    for (int i = 0; i < x.Nrows(); i++)
      if (groupCodes[i] >= 0 && groupCodes[i] < g && weights[i] > 0)
      {
        rows.push_back(i);
        total += weights[i];
      }

    // Weighted group means and the within-group deviations.
    NEWMAT::Matrix& means = model->GroupMeans;
    means.ReSize(g, p);
    means = 0.0;
    std::vector<double> groupWeight(g, 0.0);
    for (int i : rows)
    {
      groupWeight[groupCodes[i]] += weights[i];
      for (int j = 1; j <= p; j++)
        means(groupCodes[i] + 1, j) += weights[i] * x(i + 1, j);
    }
    for (int k = 0; k < g; k++)
      if (groupWeight[k] > 0)
        for (int j = 1; j <= p; j++)
          means(k + 1, j) /= groupWeight[k];
    const int n = static_cast<int>(rows.size());
    // If no row counts, a single row of zeros stands in. Its scaled matrix is zero, so
    // WhitenWithinGroups finds rank 0 and reports the error.
    NEWMAT::Matrix d(n > 0 ? n : 1, p);
    d = 0.0;
    NEWMAT::ColumnVector w(n > 0 ? n : 1);
    w = 0.0;
    for (int r = 0; r < n; r++)
    {
      w(r + 1) = weights[rows[r]];
      for (int j = 1; j <= p; j++)
        d(r + 1, j) = x(rows[r] + 1, j) - means(groupCodes[rows[r]] + 1, j);
    }

    // The centred data, each row standing for its weight, scaled to unit
    // spreads and decomposed: the reciprocal singular values whiten it.
    const NEWMAT::RowVector variances = WeightedColumnVariances(d, w);
    NEWMAT::Matrix scaling(p, p);
    scaling = 0.0;
    // A term without spread inside the groups is no error here: the factor 1 avoids a division by
    // 0, and the rank count then drops its direction.
    for (int j = 1; j <= p; j++)
      scaling(j, j) = variances(j) > 0 ? 1.0 / sqrt(variances(j)) : 1.0;
    NEWMAT::Matrix z = d * scaling;
    // The root puts the weight into the squares that the decomposition works on. A weight of 2
    // with total 12 and 2 groups gives sqrt(2 / 10), about 0.447.
    for (int r = 1; r <= n; r++)
      z.Row(r) *= sqrt(w(r) / (total - g));
    NEWMAT::Matrix whitened;
    if (!WhitenWithinGroups(project, name, z, scaling, ReciprocalFloor, warnCollinear, whitened))
    {
      delete model;
      return nullptr;
    }

    // The prior-weighted group means in the whitened space; their right
    // singular vectors, made orthonormal, give the functions.
    const NEWMAT::RowVector centre = model->Priors * means;
    NEWMAT::Matrix b(g, p);
    for (int k = 1; k <= g; k++)
    {
      const double factor = sqrt(model->Priors(k) * total / (g - 1));
      for (int j = 1; j <= p; j++)
        b(k, j) = (means(k, j) - centre(j)) * factor;
    }
    NEWMAT::DiagonalMatrix s2;
    NEWMAT::Matrix u2, v2;
    ComputeSvd(b * whitened, s2, u2, v2, false, true);
    int q = 0;
    // The limit is relative to the first singular value, unlike the fixed tolerance in
    // FitLdaModel. If the values are all 0 the strict comparison counts none, and the equal-means
    // error follows.
    for (int j = 1; j <= s2.Nrows(); j++)
      if (s2(j) > ReciprocalFloor * s2(1))
        q++;
    if (q == 0)
    {
      ReportPrintf(project, "%s -- Error: The group means are the same.\n", name);
      delete model;
      return nullptr;
    }
    NEWMAT::Matrix directions;
    OrthonormalizeColumns(v2.Columns(1, q), directions);
    SetLdaFunctions(model, s2, q, whitened * directions);
    return model;
  }
  catch (...)
  {
    ReportPrintf(project, "%s -- Error: The matrix computations failed (insufficient memory or "
                          "invalid values).\n",
                 name);
    delete model;
    return nullptr;
  }
}
