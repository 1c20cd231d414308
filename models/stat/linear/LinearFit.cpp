// The linear regression fit: the model object, the least-squares solver
// and the equations of one model, one per target category on worker
// threads when more than one thread is allowed.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <thread>
#include <atomic>
#include <vector>

#include <newmat/newmat.h>
#include <newmat/newmatap.h>

#include "foundation/AllocationFailure.h"
#include "foundation/BitSet.h"
#include "foundation/Config.h"
#include "foundation/DataCache.h"
#include "foundation/MatrixHelpers.h"
#include "foundation/NamedLock.h"
#include "foundation/ParallelLoop.h"
#include "foundation/ThreadPool.h"
#include "models/common/ClassifierRuns.h"
#include "models/stat/linear/LinearModel.h"
#include "models/stat/linear/StatDesign.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultCodes.h"
#include "project/StatusClass.h"

namespace
{

// Guards the category jobs' flags and the running count.
NamedLock LinearBuildLock;
// Category fits running, changed only under LinearBuildLock.
int LinearCategoryRunningCount = 0;

// Singular values at or below this fraction of the largest count as zero.
const double SingularTolerance = 1e-9;

// The shared inputs of the equation fits of one model; read-only while
// the fits run.
struct LinearFitWork
{
  ProjectClass* Project;   // the project (borrowed)
  LinearModel* Model;      // the model whose equations are fitted
  int DesignRows;          // rows of the design
  const int* RowList;      // data row of each design row
  NEWMAT::Matrix* Design;  // design rows x identified terms
  const int* Kept;         // the term of each design column, or null when all are kept
  bool Failed;             // a solve failed (set by one fit, read after all)
};

// Stores one equation's fit: the coefficients and errors of the kept
// terms (in kept order, or all terms when kept is null), 0 and the aliased
// mark for the others.
void StoreEquationFit(LinearModel* model, LinearCoefficientSet* set, const int* kept,
                      const NEWMAT::ColumnVector& b, const NEWMAT::ColumnVector& se)
{
  if (!kept)
  {
    for (int t = 0; t < model->TermCount; t++)
    {
      set->Pairs[t].Coefficient = b(t + 1);
      set->Pairs[t].StdError = se(t + 1);
    }
    return;
  }
  for (int t = 0; t < model->TermCount; t++)
    set->Pairs[t] = {0.0, 0.0, true};
  for (int i = 0; i < b.Nrows(); i++)
    set->Pairs[kept[i]] = {b(i + 1), se(i + 1), false};
}

// The terms of a design X'X (p by p, row-major) shows aliased, listed as
// the kept terms in order; false when none is aliased (kept left empty).
bool ListKeptTerms(const LinearModel* model, const std::vector<double>& xtx,
                   std::vector<int>* kept)
{
  const int p = model->TermCount;
  const bool constantLast = p > 0 && !model->Terms[p - 1].Variable;
  const std::vector<char> aliased = FindAliasedTerms(xtx.data(), p, constantLast);
  kept->clear();
  for (int t = 0; t < p; t++)
    if (!aliased[t])
      kept->push_back(t);
  if (static_cast<int>(kept->size()) == p)
  {
    kept->clear();
    return false;
  }
  return true;
}

// The work item of the category workers.
struct LinearCategoryJobs
{
  LinearFitWork* Work;        // the shared inputs
  int Count;                  // equations
  unsigned char* Started;     // a worker has claimed the equation
  unsigned char* Finished;    // its fit is done
  int Threads;                // fits allowed to run at once
};

// The threads a run may use.
int AllowedThreads(ProjectClass* project)
{
  int threads = project->ThreadCount > 0 ? project->ThreadCount : GlobalConfig.MaxThreads;
  if (threads <= 0)
    threads = GetProcessorCount();
  return threads > 0 ? threads : 1;
}

// Fits equation `equation` on the indicator of `category` (a categorical
// target) or on the target itself; false when the solver failed. With
// mayUseThread the solve runs on a worker of its own when the run may use
// more than one thread, while this thread waits with the window alive;
// with setsStatus (only on the analysis thread) the activity line tells
// the two steps.
bool FitLinearEquation(LinearFitWork* work, int equation, int category, bool mayUseThread,
                       bool setsStatus)
{
  ProjectClass* project = work->Project;
  LinearModel* model = work->Model;
  LinearCoefficientSet* set = model->Equations[equation];
  set->RowCount = work->DesignRows;
  if (setsStatus)
    project->SetActivityText("%s", "Setting up target variable values");
  // Category equations are fitted on worker threads (foundation/MatrixHelpers.h).
  // The section is let go while a solver thread runs: that thread takes it.
  std::optional<NewmatSection> section(std::in_place);
  try
  {
    NEWMAT::ColumnVector y(work->DesignRows);
    {
      DataCache* cache = project->Cache;
      if (cache)
        cache->Lock("LinearFitEquation");
      for (int i = 0; i < work->DesignRows; i++)
      {
        double t = project->GetTargetValue(work->RowList[i]);
        if (model->Classification)
          t = static_cast<int>(t) == category ? 1.0 : 0.0;
        y(i + 1) = t;
      }
      if (cache)
        cache->Unlock();
    }
    if (IsRunStopped(project))
      return true;
    NEWMAT::ColumnVector b, se;
    const bool onThread = mayUseThread && AllowedThreads(project) > 1;
    if (setsStatus || onThread)
      section.reset();
    if (setsStatus)
      project->SetActivityText("%s", "Computing beta coefficients");
    if (!onThread && !section)
      section.emplace();
    const double variance = onThread ? SolveLeastSquaresOnThread(*work->Design, y, b, se)
                                     : SolveLeastSquaresSvd(*work->Design, y, b, se);
    if (!section)
      section.emplace();
    if (variance < 0)
      return false;
    StoreEquationFit(model, set, work->Kept, b, se);
  }
  catch (...)
  {
    return false;
  }
  section.reset();
  if (setsStatus)
    project->SetActivityText("%s", "");
  return true;
}

int LinearCategoryWorker(void* data, int)
{
  LinearCategoryJobs* jobs = static_cast<LinearCategoryJobs*>(data);
  ProjectClass* project = jobs->Work->Project;
  int position = 0;
  while (!IsRunStopped(project))
  {
    LinearBuildLock.Enter("LinearBuildThread1");
    int job = -1;
    for (int k = position; k < jobs->Count; k++)
      if (!jobs->Started[k])
      {
        job = k;
        break;
      }
    if (job < 0)
    {
      LinearBuildLock.Leave();
      return 0;
    }
    if (LinearCategoryRunningCount >= jobs->Threads)
    {
      LinearBuildLock.Leave();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    LinearCategoryRunningCount++;
    jobs->Started[job] = 1;
    LinearBuildLock.Leave();

    bool ok = FitLinearEquation(jobs->Work, job, job, false, false);

    LinearBuildLock.Enter("LinearBuildThread3");
    LinearCategoryRunningCount--;
    jobs->Finished[job] = 1;
    if (!ok)
      jobs->Work->Failed = true;
    LinearBuildLock.Leave();
    position = job + 1;
  }
  return 0;
}

// Every category equation on a pool of workers; the equations no worker
// took (no thread could be started) are fitted here.
void FitLinearCategoriesOnThreads(LinearFitWork* work, int threads)
{
  const int count = work->Model->EquationCount;
  LinearCategoryJobs jobs = {work, count, nullptr, nullptr, threads};
  jobs.Started = static_cast<unsigned char*>(calloc(count, 1));
  jobs.Finished = static_cast<unsigned char*>(calloc(count, 1));
  if (jobs.Started && jobs.Finished)
  {
    ThreadPool pool;
    pool.Create(threads < count ? threads : count, LinearCategoryWorker,
                GlobalConfig.GetExecutionPriority());
    pool.StartAll(&jobs, 0, true);
    pool.WaitAll();
    pool.StopAll(true);
    pool.DestroyAll();
  }
  for (int k = 0; k < count && !IsRunStopped(work->Project); k++)
    if (!jobs.Started || !jobs.Started[k])
      if (!FitLinearEquation(work, k, k, false, true))
        work->Failed = true;
  free(jobs.Started);
  free(jobs.Finished);
}

} // namespace

LinearCoefficientSet::LinearCoefficientSet(int termCount)
    : Pairs(static_cast<LinearCoefficient*>(
          calloc(termCount > 0 ? termCount : 1, sizeof(LinearCoefficient)))),
      RowCount(0)
{
}

LinearCoefficientSet::~LinearCoefficientSet()
{
  free(Pairs);
}

LinearModel::LinearModel()
    : Owner(nullptr), Terms(nullptr), PredictorCount(0), TermCount(0), EquationCount(0),
      Equations(nullptr), Classification(false), DefaultTarget(0)
{
}

LinearModel::~LinearModel()
{
  free(Terms);
  for (int k = 0; Equations && k < EquationCount; k++)
    delete Equations[k];
  free(Equations);
}

bool LinearModel::AllocateEquations(int equations)
{
  Equations = static_cast<LinearCoefficientSet**>(
      calloc(equations > 0 ? equations : 1, sizeof(LinearCoefficientSet*)));
  if (!Equations)
    return false;
  EquationCount = equations;
  for (int k = 0; k < equations; k++)
  {
    Equations[k] = new (std::nothrow) LinearCoefficientSet(TermCount);
    if (!Equations[k] || !Equations[k]->Pairs)
      return false;
  }
  return true;
}

int LinearModel::IdentifiedTermCount() const
{
  int count = TermCount;
  if (EquationCount > 0 && Equations && Equations[0] && Equations[0]->Pairs)
    for (int t = 0; t < TermCount; t++)
      if (Equations[0]->Pairs[t].Aliased)
        count--;
  return count;
}

namespace
{

// Coefficients and standard errors from the decomposition U D V' of the
// design (or of its triangular factor) and c = U'y: singular values at or
// below SingularTolerance times the largest are dropped. Each dropped
// component's c is added to *dropped squared and cleared. Returns the
// inverted singular values (0 for a dropped one) through inverse.
void SolveFromDecomposition(const NEWMAT::DiagonalMatrix& d, const NEWMAT::Matrix& v,
                            NEWMAT::ColumnVector& c, NEWMAT::ColumnVector& inverse,
                            NEWMAT::ColumnVector& coefficients, double* dropped)
{
  const int k = d.Nrows();
  double largest = 0;
  for (int j = 1; j <= k; j++)
    if (fabs(d(j)) > largest)
      largest = fabs(d(j));
  NEWMAT::ColumnVector scaled(k);
  inverse.ReSize(k);
  for (int j = 1; j <= k; j++)
  {
    const bool kept = fabs(d(j)) > SingularTolerance * largest && d(j) != 0;
    inverse(j) = kept ? 1.0 / d(j) : 0.0;
    scaled(j) = c(j) * inverse(j);
    if (!kept)
    {
      *dropped += c(j) * c(j);
      c(j) = 0.0;
    }
  }
  coefficients = v * scaled;
}

// Standard errors sqrt(s2 * sum_j (v_ij / d_j)^2) over the kept values.
void FillStandardErrors(const NEWMAT::Matrix& v, const NEWMAT::ColumnVector& inverse, double s2,
                        int p, NEWMAT::ColumnVector& stdErrors)
{
  stdErrors.ReSize(p);
  for (int i = 1; i <= p; i++)
  {
    double sum = 0;
    for (int j = 1; j <= inverse.Nrows(); j++)
      sum += v(i, j) * v(i, j) * inverse(j) * inverse(j);
    stdErrors(i) = sqrt(s2 * sum);
  }
}

// The fit from a factor F of the design (F'F = X'X, p x p), the
// projection c0 = Q'y of the target on the design's columns (X = QF) and
// the sum of squares of y outside them: the decomposition F = U D V' gives
// the coefficients V D+ U'c0 and their standard errors, with the residual
// variance over n - p.
void SolveFromFactor(const NEWMAT::Matrix& factor, const NEWMAT::ColumnVector& projected,
                     double outside, int n, NEWMAT::ColumnVector& coefficients,
                     NEWMAT::ColumnVector& stdErrors, double* variance)
{
  const int p = factor.Ncols();
  NEWMAT::DiagonalMatrix d;
  NEWMAT::Matrix u, v;
  ComputeSvd(factor, d, u, v, true, true);
  NEWMAT::ColumnVector c = u.t() * projected;
  NEWMAT::ColumnVector inverse;
  double rss = outside;
  // A factor of fewer columns than rows (aliased terms left out) spans
  // only part of the projection; the rest is residual.
  if (factor.Nrows() > p)
    rss += std::max(0.0, projected.SumSquare() - c.SumSquare());
  SolveFromDecomposition(d, v, c, inverse, coefficients, &rss);
  const double s2 = rss / (n - p);
  FillStandardErrors(v, inverse, s2, p, stdErrors);
  *variance = s2;
}

// The fit through the Householder triangle R of the design (X = QR): the
// decomposition of the p x p triangle replaces that of the n x p design,
// far faster on tall designs, with the same fit. False when the design has
// exactly dependent columns, which the triangle cannot be formed for.
bool SolveThroughTriangle(const NEWMAT::Matrix& x, const NEWMAT::ColumnVector& y,
                          NEWMAT::ColumnVector& coefficients, NEWMAT::ColumnVector& stdErrors,
                          double* variance)
{
  const int n = x.Nrows();
  NEWMAT::Matrix q = x;
  NEWMAT::UpperTriangularMatrix r;
  try
  {
    QRZ(q, r);
  }
  catch (...)
  {
    return false;
  }
  // rest becomes the residuals outside the column space, top the first p
  // rows of Q'y.
  NEWMAT::Matrix rest = y;
  NEWMAT::Matrix top;
  QRZ(q, rest, top);
  NEWMAT::Matrix triangle = r;
  SolveFromFactor(triangle, top.Column(1), rest.SumSquare(), n, coefficients, stdErrors, variance);
  return true;
}


// The least-squares problems of one design and several targets reduced,
// block of rows by block of rows, to p rows by Householder reflections: a
// triangle R with R'R = X'X of the rows folded in so far, the projections
// C = Q'Y of the targets on the design's columns (X = QR), and each
// target's sum of squares outside them. Plain arrays rather than the matrix
// library, so that reductions run on worker threads side by side.
class TriangleReduction
{
public:
  // A reduction of `terms` columns and `targets` targets that takes blocks
  // of up to `blockRows` rows at a time (and the p rows of another
  // reduction). Throws std::bad_alloc.
  TriangleReduction(int terms, int targets, int blockRows)
    : p(terms), e(targets), stride(terms + std::max(blockRows, terms)),
      work(static_cast<size_t>(stride) * (terms + targets), 0.0), outside(targets, 0.0)
  {
  }

  // Column k of the work area: rows 0 .. p-1 hold [R | C], the rows below
  // them the block being folded in.
  double* Column(int k) { return work.data() + static_cast<size_t>(k) * stride; }
  const double* Column(int k) const { return work.data() + static_cast<size_t>(k) * stride; }
  int Stride() const { return stride; }

  // Folds in the `count` rows placed below the first p rows of the work
  // area (design values in columns 0 .. p-1, targets in p .. p+e-1). Column
  // j's reflection works on row j and the block's rows only: the rows of R
  // below row j are zero in column j and stay as they are.
  void FoldBlock(int count)
  {
    const int columns = p + e;
    for (int j = 0; j < p; j++)
    {
      double* cj = Column(j);
      const double head = cj[j];
      double* tail = cj + p;
      const double sigma = SumOfSquares(tail, count);
      if (sigma == 0)
        continue;
      const double norm = std::sqrt(head * head + sigma);
      const double alpha = head >= 0 ? -norm : norm;
      const double v0 = head - alpha;
      const double scale = 2.0 / (v0 * v0 + sigma);
      for (int k = j + 1; k < columns; k++)
      {
        double* ck = Column(k);
        const double f = scale * (v0 * ck[j] + DotProductFourLanes(tail, ck + p, count));
        ck[j] -= f * v0;
        double* below = ck + p;
        for (int i = 0; i < count; i++)
          below[i] -= f * tail[i];
      }
      cj[j] = alpha;
      for (int i = 0; i < count; i++)
        tail[i] = 0.0;
    }
    // What the reflections leave of the targets in the block's rows lies
    // outside the design's columns.
    for (int k = 0; k < e; k++)
      outside[k] += SumOfSquares(Column(p + k) + p, count);
  }

  // Folds in another reduction's rows [R | C] and its outside sums.
  void FoldReduction(const TriangleReduction& other)
  {
    for (int k = 0; k < p + e; k++)
    {
      const double* from = other.Column(k);
      double* to = Column(k) + p;
      for (int i = 0; i < p; i++)
        to[i] = from[i];
    }
    FoldBlock(p);
    for (int k = 0; k < e; k++)
      outside[k] += other.outside[k];
  }

  // The triangle, the projections and the outside sums in matrix-library
  // form. The caller holds a NewmatSection.
  void Export(NEWMAT::Matrix& factor, NEWMAT::Matrix& projected, NEWMAT::ColumnVector& sums) const
  {
    factor.ReSize(p, p);
    projected.ReSize(p, e);
    sums.ReSize(e);
    for (int i = 0; i < p; i++)
    {
      for (int k = 0; k < p; k++)
        factor(i + 1, k + 1) = k >= i ? Column(k)[i] : 0.0;
      for (int k = 0; k < e; k++)
        projected(i + 1, k + 1) = Column(p + k)[i];
    }
    for (int k = 0; k < e; k++)
      sums(k + 1) = outside[k];
  }

private:
  static double SumOfSquares(const double* a, int n) { return DotProductFourLanes(a, a, n); }

  int p;                       // design columns
  int e;                       // targets
  int stride;                  // rows of the work area: p and one block (at least p)
  std::vector<double> work;    // the work area, column by column
  std::vector<double> outside; // per target, the squares outside the columns
};

// The target value of equation `category` in a data row: the indicator of
// the category for a categorical target, else the target itself.
double EquationTarget(ProjectClass* project, bool classification, int category, int row)
{
  double t = project->GetTargetValue(row);
  if (classification)
    t = static_cast<int>(t) == category ? 1.0 : 0.0;
  return t;
}

// Rows a reduction folds in at once: small enough that the work area stays
// in the processor's cache.
const int FoldRows = 512;

// Every equation of the model from the design taken a block of rows at a
// time. The design rows are cut into spans of LinearFitBlockRows rows (a
// cut that depends on the row count alone); each span is reduced on its
// own, up to `threads` at once, and the spans' reductions are folded into
// the first in span order, so the fit is the same on any number of threads.
// Each equation is solved from the one reduction (the targets of all
// equations side by side). false when memory runs out or the matrix
// library fails (*outOfMemory says which).
bool FitLinearEquationsInBlocks(ProjectClass* project, LinearModel* model, const LinearDesign& d,
                                const int* categories, int threads, bool* outOfMemory)
{
  const int equations = model->EquationCount;
  const int p = d.TermCount;
  const int span = LinearFitBlockRows(p);
  const int spans = (d.DesignRows + span - 1) / span;
  const int foldRows = span < FoldRows ? span : FoldRows;
  *outOfMemory = false;
  if (AllocationRefused())
  {
    *outOfMemory = true;
    return false;
  }
  std::vector<std::unique_ptr<TriangleReduction>> reduced;
  try
  {
    reduced.resize(spans);
  }
  catch (const std::bad_alloc&)
  {
    *outOfMemory = true;
    return false;
  }
  std::atomic<bool> memoryFailed(false);
  DataCache* cache = project->Cache;
  RunParallelLoop(spans, threads - 1, [&](int item, int) {
    if (memoryFailed.load() || IsRunStopped(project))
      return;
    try
    {
      auto reduction = std::make_unique<TriangleReduction>(p, equations, foldRows);
      const int first = item * span;
      const int last = std::min(d.DesignRows, first + span);
      const int stride = reduction->Stride();
      for (int from = first; from < last && !IsRunStopped(project); from += foldRows)
      {
        const int count = std::min(foldRows, last - from);
        FillLinearDesignColumns(project, d, from, count, reduction->Column(0) + p, stride);
        if (cache)
          cache->Lock("LinearFitEquation");
        for (int k = 0; k < equations; k++)
        {
          double* targets = reduction->Column(p + k) + p;
          for (int i = 0; i < count; i++)
            targets[i] =
                EquationTarget(project, model->Classification, categories[k], d.RowList[from + i]);
        }
        if (cache)
          cache->Unlock();
        reduction->FoldBlock(count);
      }
      reduced[item] = std::move(reduction);
    }
    catch (const std::bad_alloc&)
    {
      memoryFailed.store(true);
    }
  });
  if (memoryFailed.load())
  {
    *outOfMemory = true;
    return false;
  }
  if (IsRunStopped(project))
    return true;
  for (int item = 1; item < spans; item++)
    reduced[0]->FoldReduction(*reduced[item]);

  // The aliased terms, from X'X = R'R of the triangle, before any matrix
  // library call.
  std::vector<int> kept;
  bool anyAliased = false;
  try
  {
    std::vector<double> xtx(static_cast<size_t>(p) * p, 0.0);
    for (int a = 0; a < p; a++)
      for (int b = 0; b < p; b++)
      {
        double sum = 0;
        for (int i = 0; i <= std::min(a, b); i++)
          sum += reduced[0]->Column(a)[i] * reduced[0]->Column(b)[i];
        xtx[static_cast<size_t>(a) * p + b] = sum;
      }
    anyAliased = ListKeptTerms(model, xtx, &kept);
  }
  catch (const std::bad_alloc&)
  {
    *outOfMemory = true;
    return false;
  }

  NewmatSection section;
  try
  {
    NEWMAT::Matrix factor, projected;
    NEWMAT::ColumnVector outside;
    reduced[0]->Export(factor, projected, outside);
    if (anyAliased)
    {
      // The triangle's columns of the identified terms: a factor of their
      // design, of fewer columns than rows.
      NEWMAT::Matrix keptFactor(p, static_cast<int>(kept.size()));
      for (int i = 1; i <= p; i++)
        for (size_t c = 0; c < kept.size(); c++)
          keptFactor(i, static_cast<int>(c) + 1) = factor(i, kept[c] + 1);
      factor = keptFactor;
    }
    for (int k = 0; k < equations; k++)
    {
      LinearCoefficientSet* set = model->Equations[k];
      set->RowCount = d.DesignRows;
      NEWMAT::ColumnVector b, se;
      double variance = 0;
      SolveFromFactor(factor, projected.Column(k + 1), outside(k + 1), d.DesignRows, b, se,
                      &variance);
      StoreEquationFit(model, set, anyAliased ? kept.data() : nullptr, b, se);
    }
  }
  catch (const std::bad_alloc&)
  {
    *outOfMemory = true;
    return false;
  }
  catch (...)
  {
    return false;
  }
  return true;
}

// Design rows a blocked fit takes at once; 0 chooses by size.
std::atomic<int> FitBlockRowsSetting(0);

// Values one block holds by default (32 MB of doubles).
const long long DefaultBlockValues = 4LL << 20;

} // namespace

int LinearFitBlockRows(int terms)
{
  const int p = terms > 0 ? terms : 1;
  long long rows = FitBlockRowsSetting.load();
  if (rows <= 0)
    rows = DefaultBlockValues / p;
  return static_cast<int>(rows > p ? rows : p + 1);
}

void SetLinearFitBlockRows(int rows) { FitBlockRowsSetting.store(rows > 0 ? rows : 0); }

long long LinearFitPeakBytes(long long designRows, int terms, int equations)
{
  const long long block = LinearFitBlockRows(terms);
  const long long held = designRows < block ? designRows : block;
  // The row list, and the design (or one block) with the copies the
  // decomposition works on, the targets and their residuals.
  return static_cast<long long>(sizeof(int)) * designRows +
         3LL * static_cast<long long>(sizeof(double)) * held * (terms + (equations > 0 ? equations : 1));
}

double SolveLeastSquaresSvd(const NEWMAT::Matrix& x, const NEWMAT::ColumnVector& y,
                            NEWMAT::ColumnVector& coefficients, NEWMAT::ColumnVector& stdErrors)
{
  try
  {
    const int n = x.Nrows();
    const int p = x.Ncols();
    double s2 = 0;
    if (n > p && SolveThroughTriangle(x, y, coefficients, stdErrors, &s2))
      return s2;
    NEWMAT::DiagonalMatrix d;
    NEWMAT::Matrix u, v;
    ComputeSvd(x, d, u, v, true, true);
    // c = U'y; coefficients = V D+ c; fitted = U c over the kept values.
    NEWMAT::ColumnVector c = u.t() * y;
    NEWMAT::ColumnVector inverse;
    double dropped = 0;
    SolveFromDecomposition(d, v, c, inverse, coefficients, &dropped);
    NEWMAT::ColumnVector residuals = y - u * c;
    double rss = residuals.SumSquare();
    s2 = n > p ? rss / (n - p) : 0.0;
    FillStandardErrors(v, inverse, s2, p, stdErrors);
    return s2;
  }
  catch (...)
  {
    return -1.0;
  }
}

int LeastSquaresThreadWork(void* data, int)
{
  LeastSquaresJob* job = static_cast<LeastSquaresJob*>(data);
  // The only newmat user while the caller waits; it takes the section as
  // every worker does.
  NewmatSection section;
  job->Variance = SolveLeastSquaresSvd(*job->Design, *job->Target, *job->Coefficients,
                                       *job->StdErrors);
  return 0;
}

double SolveLeastSquaresOnThread(const NEWMAT::Matrix& x, const NEWMAT::ColumnVector& y,
                                 NEWMAT::ColumnVector& coefficients,
                                 NEWMAT::ColumnVector& stdErrors)
{
  LeastSquaresJob job = {&x, &y, &coefficients, &stdErrors, -1.0};
  // A caller inside a section of its own would hold the worker off for
  // ever; so would a worker that cannot start. Both solve here.
  if (!NewmatSection::HeldByThisThread())
  {
    ThreadControl worker;
    if (worker.Create(LeastSquaresThreadWork, GlobalConfig.GetExecutionPriority()) &&
        worker.Start(&job, 0, false))
    {
      worker.Wait();
      worker.Stop(true);
      return job.Variance;
    }
  }
  NewmatSection section;
  return SolveLeastSquaresSvd(x, y, coefficients, stdErrors);
}

void FormatRunningCategories(char* out, int size, const unsigned char* started,
                             const unsigned char* finished, int count)
{
  int running = 0;
  for (int k = 0; k < count; k++)
    if (started[k] && !finished[k])
      running++;
  int used = snprintf(out, size, "%s", running < 2 ? "category " : "categories ");
  bool first = true;
  for (int k = 0; k < count && used >= 0 && used < size; k++)
    if (started[k] && !finished[k])
    {
      used += snprintf(out + used, size - used, first ? "%d" : ",%d", k + 1);
      first = false;
    }
  if (used >= 0 && used < size)
    snprintf(out + used, size - used, " of %d ", count);
}

LinearModel* BuildLinearEquations(ProjectClass* project, const BitSet* rows, bool reportExclusions,
                                  bool onWorker, int* failure)
{
  if (failure)
    *failure = RESULT_BUILD_FAILED;
  // Status texts belong to the analysis thread; a fold worker sets none.
  auto status = [&](bool step, const char* text) {
    if (onWorker)
      return;
    if (step)
      project->SetStepText("%s", text);
    else
      project->SetActivityText("%s", text);
  };
  status(false, "Setting up data for the analysis");
  BitSet work(*rows);
  LinearDesign d;
  bool built = SetupLinearDesign(project, &work, project->LinearIncludeConstant,
                                 project->LinearMissingValues, reportExclusions, &d);
  auto fail = [&](LinearModel* model) -> LinearModel* {
    free(d.Terms);
    free(d.RowList);
    delete model;
    return nullptr;
  };
  auto outOfMemory = [&](LinearModel* model) -> LinearModel* {
    ReportPrintf(project, "\nError: Insufficient memory space is available to perform the analysis.\n");
    if (failure)
      *failure = RESULT_OUT_OF_MEMORY;
    return fail(model);
  };
  if (!built || !d.Terms)
    return outOfMemory(nullptr);
  if (d.TermCount == 0)
  {
    ReportPrintf(project, "\nError: There are no predictor variables with more than one value.\n");
    return fail(nullptr);
  }
  if (d.DesignRows < 2)
  {
    ReportPrintf(project,
                 "\nError: There is only %d data row available. That is not enough to perform an analysis.\n",
                 d.DesignRows);
    return fail(nullptr);
  }
  // A fit needs more rows than terms: equal counts leave no degree of
  // freedom for the residual variance.
  if (d.DesignRows <= d.TermCount)
  {
    ReportPrintf(project,
                 "\nError: There are %d data rows and %d variables. There are not enough rows to perform an analysis.\n",
                 d.DesignRows, d.TermCount);
    return fail(nullptr);
  }
  {
    bool varies = false;
    DataCache* cache = project->Cache;
    if (cache)
      cache->Lock("LinearBuildEquations");
    double first = project->GetTargetValue(d.RowList[0]);
    for (int i = 1; i < d.DesignRows && !varies; i++)
      varies = project->GetTargetValue(d.RowList[i]) != first;
    if (cache)
      cache->Unlock();
    if (!varies)
    {
      ReportPrintf(project, "\nError: All of the target values are the same.\n");
      if (project->LinearMissingValues == 0)
      {
        ReportPrintf(project, "If many records were removed due to missing values, you may be able\n");
        ReportPrintf(project, "to solve the problem by using the option to replace missing values with medians\n");
        ReportPrintf(project, "or you can use surrogate variables.\n");
      }
      return fail(nullptr);
    }
  }

  LinearModel* model = new (std::nothrow) LinearModel;
  if (!model)
    return outOfMemory(nullptr);
  model->Owner = project;
  model->Classification = project->TargetIsCategorical;
  model->TermCount = d.TermCount;
  model->PredictorCount = d.PredictorCount;
  model->Terms = d.Terms;
  d.Terms = nullptr;
  // The design's rows and the model's terms, for filling the design.
  LinearDesign layout = d;
  layout.Terms = model->Terms;
  model->DefaultTarget = project->TargetVariable ? project->TargetVariable->DefaultValue : 0;
  const int categories = project->TargetCategoryCount;
  const int equations = model->Classification && categories > 2 ? categories : 1;
  if (!model->AllocateEquations(equations))
    return outOfMemory(model);
  status(false, "");
  const int focus = project->FocusCategory >= 0 ? project->FocusCategory : 1;

  // A design of more rows than one block is fitted block by block.
  if (d.DesignRows > LinearFitBlockRows(d.TermCount))
  {
    status(true, "Training the model");
    int* equationCategories = static_cast<int*>(malloc(sizeof(int) * equations));
    if (!equationCategories)
      return outOfMemory(model);
    for (int k = 0; k < equations; k++)
      equationCategories[k] = equations == 1 ? focus : k;
    bool memory = false;
    const bool fitted = FitLinearEquationsInBlocks(project, model, layout, equationCategories,
                                                   onWorker ? 1 : AllowedThreads(project), &memory);
    free(equationCategories);
    if (!fitted && memory)
      return outOfMemory(model);
    if (!fitted)
    {
      ReportPrintf(project, "\n--> Error: The least-squares fit failed in the matrix library.\n\n");
      return fail(model);
    }
    free(d.RowList);
    return model;
  }

  NEWMAT::Matrix design;
  bool filled = !AllocationRefused();
  if (filled)
  {
    NewmatSection section;
    try
    {
      FillLinearDesignRows(project, layout, 0, d.DesignRows, design);
    }
    catch (...)
    {
      filled = false;
    }
  }
  if (!filled)
    return outOfMemory(model);
  // Aliased terms leave the design before the fit, so the solvers see a
  // design of full rank (on a worker the matrix library must not throw).
  std::vector<int> kept;
  bool anyAliased = false;
  try
  {
    const int p = d.TermCount;
    const double* x = design.Store();
    std::vector<double> xtx(static_cast<size_t>(p) * p, 0.0);
    for (int i = 0; i < d.DesignRows; i++)
    {
      const double* row = x + static_cast<size_t>(i) * p;
      for (int a = 0; a < p; a++)
        for (int b = 0; b <= a; b++)
          xtx[static_cast<size_t>(a) * p + b] += row[a] * row[b];
    }
    for (int a = 0; a < p; a++)
      for (int b = a + 1; b < p; b++)
        xtx[static_cast<size_t>(a) * p + b] = xtx[static_cast<size_t>(b) * p + a];
    anyAliased = ListKeptTerms(model, xtx, &kept);
  }
  catch (const std::bad_alloc&)
  {
    return outOfMemory(model);
  }
  if (anyAliased)
  {
    NewmatSection section;
    try
    {
      NEWMAT::Matrix identified(d.DesignRows, static_cast<int>(kept.size()));
      for (int i = 1; i <= d.DesignRows; i++)
        for (size_t c = 0; c < kept.size(); c++)
          identified(i, static_cast<int>(c) + 1) = design(i, kept[c] + 1);
      design = identified;
    }
    catch (...)
    {
      return outOfMemory(model);
    }
  }
  LinearFitWork fit = {project, model, d.DesignRows, d.RowList, &design,
                       anyAliased ? kept.data() : nullptr, false};

  if (equations == 1)
  {
    status(true, "Training the model");
    if (!FitLinearEquation(&fit, 0, focus, !onWorker, !onWorker))
      fit.Failed = true;
  }
  else
  {
    const int threads = onWorker ? 1 : AllowedThreads(project);
    if (threads <= 1)
    {
      for (int k = 0; k < equations; k++)
      {
        if (!onWorker)
          project->SetStepText("Training the model: Category %d of %d", k + 1, equations);
        if (!FitLinearEquation(&fit, k, k, false, !onWorker))
          fit.Failed = true;
        if (IsRunStopped(project))
          break;
      }
    }
    else
      FitLinearCategoriesOnThreads(&fit, threads);
  }
  free(d.RowList);
  d.RowList = nullptr;
  if (fit.Failed)
  {
    ReportPrintf(project, "\n--> Error: The least-squares fit failed in the matrix library.\n\n");
    delete model;
    return nullptr;
  }
  return model;
}
