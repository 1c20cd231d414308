// The correlation matrix of generated data beside R's cor: 100,000 rows of
// 300 continuous columns (44,850 pairs), Pearson coefficients, with 1 and
// 4 threads; then, when Rscript is there, R's cor of a matrix of the same
// shape (benchmarks/correlation_benchmark.R). The target is at most twice
// R's time with 4 threads.
//
//   bench_correlation [ROWS] [COLUMNS]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/Config.h"
#include "foundation/MersenneRandom.h"
#include "models/stat/decomposition/CorrelationAnalysis.h"
#include "project/ProjectClass.h"

int main(int argc, char** argv)
{
  const int rows = argc > 1 ? atoi(argv[1]) : 100000;
  const int n = argc > 2 ? atoi(argv[2]) : 300;
  ProjectClass project;
  project.RowCount = rows;
  project.CorrContinuousMethod = 1;
  // Columns that share a common factor, so the coefficients are not all 0.
  MersenneRandom random(43);
  std::vector<double> common(rows);
  for (double& x : common)
    x = random.Normal(1.0);
  std::vector<CorrelationColumn> columns(n);
  for (int j = 0; j < n; j++)
  {
    CorrelationColumn& c = columns[j];
    c.Kind = CORRELATION_CONTINUOUS;
    c.Values = static_cast<double*>(malloc(sizeof(double) * rows));
    double s = 0, s2 = 0;
    for (int r = 0; r < rows; r++)
    {
      double x = 0.3 * common[r] + random.Normal(1.0);
      c.Values[r] = x;
      s += x;
      s2 += x * x;
    }
    c.Mean = s / rows;
    c.StdDev = sqrt(s2 / rows - c.Mean * c.Mean);
  }
  printf("Correlation matrix of %d rows x %d columns (%lld pairs)\n", rows, n,
         static_cast<long long>(n) * (n - 1) / 2);
  double first = 0;
  for (int threads : {1, 4})
  {
    GlobalConfig.MaxThreads = threads;
    NEWMAT::SymmetricMatrix matrix;
    auto start = std::chrono::steady_clock::now();
    ComputeCorrelationMatrix(&project, matrix, columns.data(), n);
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (threads == 1)
      first = matrix(1, 2);
    else if (matrix(1, 2) != first)
      printf("  the coefficients differ between thread counts\n");
    printf("  KAVEX, %d thread%s: %8.3f s\n", threads, threads > 1 ? "s" : " ", seconds);
  }
  for (CorrelationColumn& c : columns)
    free(c.Values);
  std::string command = "Rscript '" KAVEX_SOURCE_DIR "/benchmarks/correlation_benchmark.R' " +
                        std::to_string(rows) + " " + std::to_string(n);
  fflush(stdout); // R prints after our lines
  if (system("command -v Rscript > /dev/null 2>&1") == 0 && system(command.c_str()) != 0)
    printf("  R's side did not run\n");
  return 0;
}
