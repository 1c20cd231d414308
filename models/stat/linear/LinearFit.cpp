// The linear regression fit: the model object, the least-squares solver
// and the equations of one model, one per target category on worker
// threads when more than one thread is allowed.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <atomic>

#include <newmat/newmat.h>
#include <newmat/newmatap.h>

#include "foundation/AllocationFailure.h"
#include "foundation/BitSet.h"
#include "foundation/Config.h"
#include "foundation/DataCache.h"
#include "foundation/MatrixHelpers.h"
#include "foundation/NamedLock.h"
#include "foundation/ThreadPool.h"
#include "models/common/ClassifierRuns.h"
#include "models/stat/linear/LinearModel.h"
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
  NEWMAT::Matrix* Design;  // design rows x terms
  bool Failed;             // a solve failed (set by one fit, read after all)
};

// The work item of the category workers.
struct LinearCategoryJobs
{
  LinearFitWork* Work;        // the shared inputs
  int Count;                  // equations
  unsigned char* Started;     // a worker has claimed the equation
  unsigned char* Finished;    // its fit is done
  int Threads;                // fits allowed to run at once
};

// Fits equation `equation` on the indicator of `category` (a categorical
// target) or on the target itself; false when the solver failed.
bool FitLinearEquation(LinearFitWork* work, int equation, int category)
{
  ProjectClass* project = work->Project;
  LinearModel* model = work->Model;
  LinearCoefficientSet* set = model->Equations[equation];
  set->RowCount = work->DesignRows;
  // Category equations are fitted on worker threads (foundation/MatrixHelpers.h).
  NewmatSection section;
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
    if (SolveLeastSquaresSvd(*work->Design, y, b, se) < 0)
      return false;
    for (int t = 0; t < model->TermCount; t++)
    {
      set->Pairs[t].Coefficient = b(t + 1);
      set->Pairs[t].StdError = se(t + 1);
    }
  }
  catch (...)
  {
    return false;
  }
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

    bool ok = FitLinearEquation(jobs->Work, job, job);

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

// The threads a run may use.
int AllowedThreads(ProjectClass* project)
{
  int threads = project->ThreadCount > 0 ? project->ThreadCount : GlobalConfig.MaxThreads;
  if (threads <= 0)
    threads = GetProcessorCount();
  return threads > 0 ? threads : 1;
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
      if (!FitLinearEquation(work, k, k))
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
// block of rows by block of rows, to p rows: a factor F with F'F = X'X of
// the rows folded in so far, the projections C = Q'Y of the targets on
// their columns (X = QF), and each target's sum of squares outside them.
struct ReducedLeastSquares
{
  NEWMAT::Matrix Factor;          // F, p x p
  NEWMAT::Matrix Projected;       // C, p x targets
  NEWMAT::ColumnVector Outside;   // per target, the squares outside the columns
  bool Started = false;           // a block has been folded in
};

// Folds a block of design rows x and target rows y into the reduction: the
// reduction's rows stacked over the block are decomposed again, through
// the triangle (QRZ) when the stacked columns are independent, else through
// the singular value decomposition of the stack (U D V', F = D V'), which
// exists for any stack. The caller holds a NewmatSection.
void FoldBlockIntoReduction(ReducedLeastSquares* reduced, const NEWMAT::Matrix& x,
                            const NEWMAT::Matrix& y)
{
  NEWMAT::Matrix stackX = reduced->Started ? NEWMAT::Matrix(reduced->Factor & x) : x;
  NEWMAT::Matrix stackY = reduced->Started ? NEWMAT::Matrix(reduced->Projected & y) : y;
  if (!reduced->Started)
  {
    reduced->Outside.ReSize(y.Ncols());
    reduced->Outside = 0.0;
  }
  NEWMAT::Matrix q = stackX;
  NEWMAT::UpperTriangularMatrix triangle;
  bool independent = true;
  try
  {
    QRZ(q, triangle);
  }
  catch (...)
  {
    independent = false;
  }
  if (independent)
  {
    // stackY becomes the residuals outside the columns.
    NEWMAT::Matrix top;
    QRZ(q, stackY, top);
    reduced->Factor = triangle;
    reduced->Projected = top;
  }
  else
  {
    NEWMAT::DiagonalMatrix d;
    NEWMAT::Matrix u, v;
    ComputeSvd(stackX, d, u, v, true, true);
    NEWMAT::Matrix top = u.t() * stackY;
    stackY -= u * top;
    reduced->Factor = d * v.t();
    reduced->Projected = top;
  }
  for (int j = 1; j <= stackY.Ncols(); j++)
    reduced->Outside(j) += stackY.Column(j).SumSquare();
  reduced->Started = true;
}

// The target value of equation `category` in a data row: the indicator of
// the category for a categorical target, else the target itself.
double EquationTarget(ProjectClass* project, bool classification, int category, int row)
{
  double t = project->GetTargetValue(row);
  if (classification)
    t = static_cast<int>(t) == category ? 1.0 : 0.0;
  return t;
}

// Every equation of the model from the design taken a block of rows at a
// time: the blocks are folded into one reduction (the targets of all
// equations side by side), and each equation is solved from it. false when
// memory runs out or the matrix library fails (*outOfMemory says which).
bool FitLinearEquationsInBlocks(ProjectClass* project, LinearModel* model, const LinearDesign& d,
                                const int* categories, bool* outOfMemory)
{
  const int equations = model->EquationCount;
  const int block = LinearFitBlockRows(d.TermCount);
  *outOfMemory = false;
  NewmatSection section;
  try
  {
    ReducedLeastSquares reduced;
    NEWMAT::Matrix x, y;
    for (int first = 0; first < d.DesignRows; first += block)
    {
      if (IsRunStopped(project))
        return true;
      const int count = d.DesignRows - first < block ? d.DesignRows - first : block;
      if (AllocationRefused())
      {
        *outOfMemory = true;
        return false;
      }
      FillLinearDesignRows(project, d, first, count, x);
      y.ReSize(count, equations);
      {
        DataCache* cache = project->Cache;
        if (cache)
          cache->Lock("LinearFitEquation");
        for (int i = 0; i < count; i++)
          for (int k = 0; k < equations; k++)
            y(i + 1, k + 1) =
                EquationTarget(project, model->Classification, categories[k], d.RowList[first + i]);
        if (cache)
          cache->Unlock();
      }
      FoldBlockIntoReduction(&reduced, x, y);
    }
    for (int k = 0; k < equations; k++)
    {
      LinearCoefficientSet* set = model->Equations[k];
      set->RowCount = d.DesignRows;
      NEWMAT::ColumnVector b, se;
      double variance = 0;
      SolveFromFactor(reduced.Factor, reduced.Projected.Column(k + 1), reduced.Outside(k + 1),
                      d.DesignRows, b, se, &variance);
      for (int t = 0; t < model->TermCount; t++)
      {
        set->Pairs[t].Coefficient = b(t + 1);
        set->Pairs[t].StdError = se(t + 1);
      }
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
    const bool fitted = FitLinearEquationsInBlocks(project, model, layout, equationCategories, &memory);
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
  LinearFitWork fit = {project, model, d.DesignRows, d.RowList, &design, false};

  if (equations == 1)
  {
    status(true, "Training the model");
    if (!FitLinearEquation(&fit, 0, focus))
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
        if (!FitLinearEquation(&fit, k, k))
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
