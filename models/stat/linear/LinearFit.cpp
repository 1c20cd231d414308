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

#include <newmat/newmat.h>
#include <newmat/newmatap.h>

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

// The fit through the Householder triangle R of the design (X = QR): the
// decomposition of the p x p triangle replaces that of the n x p design,
// far faster on tall designs, with the same fit. False when the design has
// exactly dependent columns, which the triangle cannot be formed for.
bool SolveThroughTriangle(const NEWMAT::Matrix& x, const NEWMAT::ColumnVector& y,
                          NEWMAT::ColumnVector& coefficients, NEWMAT::ColumnVector& stdErrors,
                          double* variance)
{
  const int n = x.Nrows();
  const int p = x.Ncols();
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
  NEWMAT::DiagonalMatrix d;
  NEWMAT::Matrix u, v;
  ComputeSvd(triangle, d, u, v, true, true);
  NEWMAT::ColumnVector c = u.t() * top.Column(1);
  NEWMAT::ColumnVector inverse;
  double rss = rest.SumSquare();
  SolveFromDecomposition(d, v, c, inverse, coefficients, &rss);
  const double s2 = rss / (n - p);
  FillStandardErrors(v, inverse, s2, p, stdErrors);
  *variance = s2;
  return true;
}

} // namespace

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
                                  bool onWorker)
{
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
  NEWMAT::Matrix design;
  LinearDesign d;
  bool built = SetupLinearDesign(project, &work, design, project->LinearIncludeConstant,
                                 project->LinearMissingValues, reportExclusions, &d);
  auto fail = [&](LinearModel* model) -> LinearModel* {
    free(d.Terms);
    free(d.RowList);
    delete model;
    return nullptr;
  };
  if (!built || !d.Terms)
  {
    ReportPrintf(project, "\nError: Insufficient memory space is available to perform the analysis.\n");
    return fail(nullptr);
  }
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
  {
    ReportPrintf(project, "\nError: Insufficient memory space is available to perform the analysis.\n");
    return fail(nullptr);
  }
  model->Owner = project;
  model->Classification = project->TargetIsCategorical;
  model->TermCount = d.TermCount;
  model->PredictorCount = d.PredictorCount;
  model->Terms = d.Terms;
  d.Terms = nullptr;
  model->DefaultTarget = project->TargetVariable ? project->TargetVariable->DefaultValue : 0;
  const int categories = project->TargetCategoryCount;
  const int equations = model->Classification && categories > 2 ? categories : 1;
  if (!model->AllocateEquations(equations))
  {
    ReportPrintf(project, "\nError: Insufficient memory space is available to perform the analysis.\n");
    return fail(model);
  }
  LinearFitWork fit = {project, model, d.DesignRows, d.RowList, &design, false};
  status(false, "");

  if (equations == 1)
  {
    status(true, "Training the model");
    int category = project->FocusCategory >= 0 ? project->FocusCategory : 1;
    if (!FitLinearEquation(&fit, 0, category))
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
