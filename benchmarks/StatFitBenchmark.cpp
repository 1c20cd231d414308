// Logistic regression and discriminant analysis fits on generated data,
// timed beside R: a logistic fit of 200,000 rows by 30 predictors (the
// system's Newton-Raphson against glm.fit) and a discriminant analysis of
// 5 groups over 50,000 rows by 10 predictors (against MASS::lda), in one
// run. A plain program:
//
//   bench_stat_fits [folder]
//
// prints the seconds of each fit; with a folder it also writes the data as
// logistic.csv and lda.csv there, for
//
//   Rscript benchmarks/stat_fit_benchmark.R folder
//
// to time R on the same rows. Target: within 1.5 times R's time.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "foundation/BitSet.h"
#include "foundation/MersenneRandom.h"
#include "models/stat/linear/LdaModel.h"
#include "models/stat/linear/LogisticModel.h"
#include <newmat/newmat.h>
#include "project/ProjectClass.h"

namespace
{

double Seconds(std::chrono::steady_clock::time_point since)
{
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Writes the design columns (without a constant column) and the target.
void WriteCsv(const char* path, const NEWMAT::Matrix& x, int columns, const NEWMAT::ColumnVector& y)
{
  FILE* f = fopen(path, "w");
  if (!f)
  {
    fprintf(stderr, "Unable to write %s\n", path);
    return;
  }
  for (int j = 1; j <= columns; j++)
    fprintf(f, "x%d,", j);
  fprintf(f, "y\n");
  for (int i = 1; i <= x.Nrows(); i++)
  {
    for (int j = 1; j <= columns; j++)
      fprintf(f, "%.10g,", x(i, j));
    fprintf(f, "%.10g\n", y(i));
  }
  fclose(f);
}

} // namespace

int main(int argc, char** argv)
{
  const char* folder = argc > 1 ? argv[1] : nullptr;
  MersenneRandom random;
  random.Seed(2027);
  ProjectClass project;

  // Logistic regression: 30 standard-normal predictors and the constant.
  const int n = 200000, k = 30, p = k + 1;
  NEWMAT::Matrix x(n, p);
  NEWMAT::ColumnVector y(n);
  for (int i = 1; i <= n; i++)
  {
    double eta = -0.5;
    for (int j = 1; j <= k; j++)
    {
      x(i, j) = random.Normal(1.0);
      eta += 0.1 * (j % 5 - 2) * x(i, j);
    }
    x(i, p) = 1.0;
    y(i) = random.NextDouble() < 1.0 / (1.0 + exp(-eta)) ? 1.0 : 0.0;
  }
  NEWMAT::RowVector beta(p), errors;
  double ll = 0;
  int code = 0;
  auto start = std::chrono::steady_clock::now();
  LogisticModel* model = FitLogistic(&project, &code, nullptr, p, n, x, y, beta, &errors, &ll,
                                     true, false, 0);
  const double logisticSeconds = Seconds(start);
  printf("logistic %d x %d: %.3f s (result %d, log-likelihood %.6f, %d iterations)\n", n, k,
         logisticSeconds, code, ll, model ? model->Iterations : -1);
  delete model;
  if (folder)
    WriteCsv((std::string(folder) + "/logistic.csv").c_str(), x, k, y);

  // Discriminant analysis: 5 groups with shifted means over 10 predictors.
  const int m = 50000, q = 10, g = 5;
  NEWMAT::Matrix design(m, q);
  NEWMAT::ColumnVector groups(m), weights(m);
  std::vector<int> rowMap(m);
  BitSet rows(m);
  for (int i = 1; i <= m; i++)
  {
    const int group = random.IntBelow(g);
    for (int j = 1; j <= q; j++)
      design(i, j) = random.Normal(1.0) + 0.3 * group * ((j + group) % 3);
    groups(i) = group + 1;
    weights(i) = 1.0;
    rowMap[i - 1] = i;
    rows.SetRange(i - 1, i - 1);
  }
  project.TargetCategoryCount = g;
  std::vector<ModelInput> terms(q);
  for (int j = 0; j < q; j++)
    terms[j] = {j, nullptr, -1, 1, 0, 0};
  // Group proportions as priors, as the builder sets them.
  std::vector<double> counts(g, 0.0);
  for (int i = 1; i <= m; i++)
    counts[static_cast<int>(groups(i)) - 1] += 1;
  project.Priors = static_cast<double*>(malloc(sizeof(double) * g));
  project.PriorArrayLength = g;
  for (int c = 0; c < g; c++)
    project.Priors[c] = counts[c] / m;
  start = std::chrono::steady_clock::now();
  LdaModel* lda = FitLdaModel(&project, true, "Full model", terms.data(), q, &rows, rowMap.data(),
                              design, groups, weights, 1, 1);
  const double ldaSeconds = Seconds(start);
  printf("lda %d x %d, %d groups: %.3f s (%d functions)\n", m, q, g, ldaSeconds,
         lda ? lda->FunctionCount : -1);
  delete lda;
  if (folder)
  {
    NEWMAT::ColumnVector labels = groups;
    WriteCsv((std::string(folder) + "/lda.csv").c_str(), design, q, labels);
  }
  return 0;
}
