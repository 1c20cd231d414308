// The correlation matrix of the analysis columns (serial, or whole rows of
// its upper triangle on workers), the covariance matrix, the one-variable
// mode and a correlation matrix given as the data itself.
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <strings.h>

#include "foundation/BitSet.h"
#include "foundation/NamedLock.h"
#include "foundation/Config.h"
#include "foundation/HeapSort.h"
#include "platform/MessagePump.h"
#include "foundation/StaticObjects.h"
#include "foundation/ThreadPool.h"
#include "models/stat/decomposition/CorrelationAnalysis.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

namespace
{
// Guards work claimed by correlation, PCA and factor threads.
NamedLock CorrelationLock;
} // namespace

namespace
{

// The work shared by the correlation workers.
struct CorrelationJob
{
  ProjectClass* Project;
  NEWMAT::SymmetricMatrix* Matrix;
  // Zero-based, while Matrix counts from 1: element (i, b) belongs to columns i - 1 and b - 1.
  const CorrelationColumn* Columns;
  int N;
  BitSet* Unclaimed;               // rows of the triangle not yet claimed (1..n)
  std::atomic<long long> PairsDone; // pairs finished by every worker
  long long Pairs;                  // pairs in all
};

// Each worker claims whole rows, so no element is written twice; the
// claimed rows' elements are the worker's alone.
int CorrelationWorker(void* data, int)
{
  CorrelationJob* job = static_cast<CorrelationJob*>(data);
  int last = 0;
  while (!CorrelationStopRequested(job->Project))
  {
    // Finding a row and clearing its bit must happen under one hold of the lock, or two workers
    // could find the same row. Rows leave the set in ascending order, so searching onward from
    // this worker's last row passes over no unclaimed one.
    CorrelationLock.Enter("CorrThread2");
    int i = job->Unclaimed->NextSetBit(last);
    if (i < 0)
    {
      CorrelationLock.Leave();
      return 0;
    }
    job->Unclaimed->ClearRange(i, i);
    CorrelationLock.Leave();
    last = i;
    NEWMAT::SymmetricMatrix& m = *job->Matrix;
    m(i, i) = 1.0;
    for (int b = i + 1; b <= job->N; b++)
    {
      m(i, b) = CorrelatePair(job->Project, job->Columns, i - 1, b - 1);
      job->PairsDone++;
      // Leaving here abandons a row whose bit is already cleared, so no other worker finishes it
      // and its remaining elements stay 0.
      if ((b - i) % 10 == 0 && CorrelationStopRequested(job->Project))
        return 0;
    }
  }
  return 0;
}

// WaitAll gets this as its callback, and it is called directly once the pool is gone. With 50 of
// 200 pairs done it shows 25%.
void ReportCorrelationProgress(void* data)
{
  CorrelationJob* job = static_cast<CorrelationJob*>(data);
  job->Project->SetActivityText("Correlating variables (%.0lf%%)",
                                job->PairsDone.load() * 100.0 / (job->Pairs > 0 ? job->Pairs : 1));
}

int CompareAbsCorrelation(const void* a, const void* b, void*, void*)
{
  double x = fabs(static_cast<const CorrelationColumn*>(a)->TargetCorrelation);
  double y = fabs(static_cast<const CorrelationColumn*>(b)->TargetCorrelation);
  return x > y ? -1 : (x < y ? 1 : 0);
}

void MatrixInputError(ProjectClass* project)
{
  ReportPrintf(project, "\nError setting up correlation matrix from input data.\n");
}

} // namespace

// Fills the matrix with a thread pool or in a serial loop, both through CorrelatePair. Elements
// start at 0 and a stopped run leaves some of them so, which is why RunFullAnalysis tests for a
// stop before using the result.
void ComputeCorrelationMatrix(ProjectClass* project, NEWMAT::SymmetricMatrix& matrix,
                              const CorrelationColumn* columns, int n)
{
  matrix.ReSize(n);
  matrix = 0.0;
  // Widened before multiplying: 50000 columns give a product of 2,499,950,000, more than a 32-bit
  // int holds.
  const long long pairs = static_cast<long long>(n) * (n - 1) / 2;
  const int threads = GlobalConfig.MaxThreads;
  // 20 columns make 190 pairs and are done serially; 21 make 210 and go to the pool if more than
  // one thread is configured.
  if (threads > 1 && pairs > 200)
  {
    BitSet unclaimed(n + 1);
    unclaimed.ClearAll();
    unclaimed.SetRange(1, n);
    matrix(n, n) = 1.0;
    CorrelationJob job{project, &matrix, columns, n, &unclaimed, {0}, pairs};
    // The bit set and the job live in this stack frame, so the workers must have ended before the
    // function returns.
    ThreadPool pool;
    pool.Create(threads, CorrelationWorker, GlobalConfig.GetExecutionPriority());
    pool.StartAll(&job, 0, true);
    pool.WaitAll(ReportCorrelationProgress, &job);
    pool.StopAll(true);
    pool.DestroyAll();
    // Rows no worker could take (no thread started) are done here.
    for (int i = unclaimed.NextSetBit(0); i >= 0 && !project->CheckStop();
         i = unclaimed.NextSetBit(i))
    {
      matrix(i, i) = 1.0;
      for (int b = i + 1; b <= n; b++)
        matrix(i, b) = CorrelatePair(project, columns, i - 1, b - 1);
    }
    ReportCorrelationProgress(&job);
    return;
  }
  long long k = 0;
  // Row n has no pair to its right, so the loop ends before it and its diagonal is set separately
  // on both ways out.
  for (int i = 1; i < n; i++)
  {
    matrix(i, i) = 1.0;
    for (int j = i + 1; j <= n; j++)
    {
      matrix(i, j) = CorrelatePair(project, columns, i - 1, j - 1);
      if (project->SetActivityText("Correlating variables (%.0lf%%)", (k + 1) * 100.0 / pairs))
      {
        matrix(n, n) = 1.0;
        return;
      }
      k++;
    }
  }
  matrix(n, n) = 1.0;
}

double CorrelationColumnRowValue(ProjectClass* project, int row, const CorrelationColumn& column)
{
  if (column.Values)
    return column.Values[row];
  return project->GetDataValue(row, column.Variable->Column);
}

// Here i and j count from 1, unlike the indexes given to CorrelatePair. A row missing either value
// or its weight drops out of this pair only, while the means stay those stored in the columns.
double CovariancePair(ProjectClass* project, const CorrelationColumn* columns, int i, int j)
{
  const double missing = project->MissingValueCode;
  const CorrelationColumn &x = columns[i - 1], &y = columns[j - 1];
  if (x.Mean == missing || y.Mean == missing || project->RowCount <= 0)
    return 0;
  double s = 0, w = 0;
  int k = 0;
  for (int r = 0; r < project->RowCount; r++)
  {
    double a = CorrelationColumnRowValue(project, r, x), b = CorrelationColumnRowValue(project, r, y),
           weight = project->RowWeight(r);
    if (a == missing || b == missing || weight == missing)
      continue;
    s += weight * (a - x.Mean) * (b - y.Mean);
    w += weight;
    k++;
  }
  // The factor k / w rescales the weights to average 1. Three rows of weight 2 with deviations -1,
  // 0, 1 in both columns give s = 4, w = 6 and (3 / 6) * 4 / 2 = 1, the same as unweighted rows.
  // Fewer than two usable rows give 0.
  return k > 1 && w != 0 ? (k / w) * s / (k - 1) : 0;
}

// True means the loop was cut short, with the elements not reached left at 0.
bool ComputeCovarianceMatrix(ProjectClass* project, NEWMAT::SymmetricMatrix& matrix,
                             const CorrelationColumn* columns, int n)
{
  matrix.ReSize(n);
  matrix = 0.0;
  const int half = n * n / 2 > 0 ? n * n / 2 : 1;
  int e = 0;
  for (int i = 1; i <= n; i++)
    for (int j = i; j <= n; j++)
    {
      matrix(i, j) = CovariancePair(project, columns, i, j);
      if (project->SetActivityText("Computing covariance matrix (%.0lf%%)", (e + 1) * 100.0 / half))
        return true;
      e++;
    }
  return false;
}

// Rewrites the caller's array in place: the chosen variable's columns are dropped, the others get
// their TargetCorrelation and may be sorted. Null means no column matched, and then the array and
// count are unchanged.
VarClass* CorrelateWithOneVariable(ProjectClass* project, CorrelationColumn* columns, int* count)
{
  int chosen = -1;
  for (int i = 0; i < *count && chosen < 0; i++)
  {
    const CorrelationColumn& c = columns[i];
    if (strcasecmp(c.VariableName, project->CorrOneVariableName) != 0)
      continue;
    if (c.Variable->IsCategorical && strcasecmp(c.CategoryText, project->CorrOneVariableCategory) != 0)
      continue;
    chosen = i;
  }
  if (chosen < 0)
    return nullptr;
  VarClass* variable = columns[chosen].Variable;
  for (int j = 0; j < *count; j++)
  {
    if (columns[j].Variable == variable)
      continue;
    columns[j].TargetCorrelation = CorrelatePair(project, columns, chosen, j);
    if (project->SetActivityText("Correlating variables (%.0lf%%)", (j + 1) * 100.0 / *count))
      break;
  }
  int kept = 0;
  for (int j = 0; j < *count; j++)
  {
    // Every column of the chosen variable goes, its other categories included. Their Values are
    // freed here because the lowered count hides them from the caller's later
    // FreeCorrelationColumns.
    if (columns[j].Variable == variable)
    {
      free(columns[j].Values);
      continue;
    }
    // Moving columns down leaves old copies beyond kept that share Values pointers with the moved
    // ones, so nothing past the new count may be used or freed.
    columns[kept++] = columns[j];
  }
  *count = kept;
  if (project->CorrSortByValue)
    HeapSortRecords(columns, sizeof(CorrelationColumn), kept, CompareAbsCorrelation, nullptr,
                    nullptr);
  return variable;
}

bool ReadCorrelationMatrixInput(ProjectClass* project, PcaModel* model)
{
  const int n = model->InputCount;
  const double missing = project->MissingValueCode;
  if (n != project->RowCount)
  {
    MatrixInputError(project);
    ReportPrintf(project,
                 "The total number of data rows (%d) does not match the number of variables (%d)\n",
                 project->RowCount, n);
    return false;
  }
  NEWMAT::SymmetricMatrix& m = model->Correlation;
  m.ReSize(n);
  // The missing code marks elements not read yet, which lets the loop tell a first value from a
  // mirrored second one.
  m = missing;
  for (int r = 1; r <= n; r++)
    for (int c = 1; c <= n; c++)
    {
      double v = project->GetDataValue(r - 1, model->Inputs[c - 1].Variable->Column);
      if (v == missing)
        continue;
      // One element serves both (r,c) and (c,r). With 0.5 read at (1,2), a 0.6 at (2,1) fails the
      // test, while a missing (2,1) was skipped above and 0.5 stands for both.
      double stored = m(r, c);
      if (stored != missing && fabs(stored - v) > 1e-10)
      {
        MatrixInputError(project);
        ReportPrintf(project,
                     "The correlation matrix is not symmetric: R(%d,%d)=%lf, R(%d,%d)=%lf.\n", r,
                     c, v, c, r, stored);
        return false;
      }
      m(r, c) = v;
    }
  for (int r = 1; r <= n; r++)
    for (int c = 1; c <= n; c++)
    {
      double v = m(r, c);
      if (v == missing)
      {
        MatrixInputError(project);
        ReportPrintf(project, "Element (%d,%d) of the correlation matrix has a missing value.\n", r,
                     c);
        return false;
      }
      // An element below -1 is as impossible as one above 1.
      if (v > 1 || v < -1)
      {
        MatrixInputError(project);
        ReportPrintf(project, "Element (%d,%d) of the correlation matrix = %lf which exceeds 1.0\n",
                     r, c, v);
        return false;
      }
    }
  // Values above 1 were already refused, so this catches diagonals that fall short of 1 by more
  // than 1e-10.
  for (int r = 1; r <= n; r++)
    if (fabs(m(r, r) - 1) > 1e-10)
    {
      MatrixInputError(project);
      ReportPrintf(project,
                   "The diagonal element of the correlation matrix (%d,%d) is %lf rather than 1.0\n",
                   r, r, m(r, r));
      return false;
    }
  return true;
}
