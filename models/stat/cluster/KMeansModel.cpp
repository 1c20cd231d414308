// Construction of a K-Means classifier on a row set: the training rows of
// each target category prepared as terms, the category jobs (on worker
// threads when asked) and the nearest-cluster probabilities of a row.
#include "models/common/ClassifierRuns.h"
#include "foundation/NamedLock.h"
#include "models/stat/cluster/KMeansModel.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

#include "foundation/BitSet.h"
#include "foundation/Config.h"
#include "foundation/DataCache.h"
#include "foundation/MatrixHelpers.h"
#include "platform/MessagePump.h"
#include "foundation/StaticObjects.h"
#include "foundation/ThreadPool.h"
#include "models/stat/linear/LinearModel.h"
#include "models/common/SurrogateVariables.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/StatusClass.h"

namespace
{
// Guards categories claimed by K-Means build threads.
NamedLock KMeansBuildLock;
} // namespace

namespace
{

// Category jobs running in the whole process (under KMeansBuildLock),
// limited to MaxThreads.
int RunningCategoryJobs = 0;

// A predictor of the model: the predictor role and more than one category.
bool IsKMeansPredictor(const VarClass* v)
{
  return v->IsPredictor() && v->CategoryCount > 1;
}

// Reads a row's value under the data cache's lock (the cache pages values
// in and out as it reads, also for worker threads).
double ReadValue(ProjectClass* project, int row, int column)
{
  DataCache* cache = project->Cache;
  if (!cache)
    return project->GetDataValue(row, column);
  cache->Lock("KMeansSetupData");
  double x = project->GetDataValue(row, column);
  cache->Unlock();
  return x;
}

// The value a missing predictor takes: the surrogate value (method 2) or the
// median or mode (method 1); still missing with method 0.
double ReplaceMissing(ProjectClass* project, VarClass* v, int row, int method)
{
  if (method == 2)
  {
    // The surrogate is looked up by row number, so the cache lock is held for the whole lookup, as
    // ReadValue does for a single value.
    DataCache* cache = project->Cache;
    if (cache)
      cache->Lock("KMeansSurrogate");
    double x = project->GetSurrogateValue(row, v, true);
    if (cache)
      cache->Unlock();
    return x;
  }
  if (method == 1)
    return v->DefaultValue;
  return project->MissingValueCode;
}

// Stores one predictor's value as its terms (starting at `first`).
void StoreTerms(const KMeansModel* model, int first, double x, double missing, double* out)
{
  const ModelInput& term = model->Terms[first];
  VarClass* v = term.Variable;
  // ListKMeansTerms gives a continuous predictor the category code -1, so the sign of the code
  // tells the two kinds of term apart.
  if (term.CategoryCode < 0)
  {
    // The missing code must be stored unscaled, because later tests compare with it exactly.
    // Otherwise the value becomes its distance from the default in standard deviations: with
    // default 50 and deviation 10, a value of 70 is stored as 2.0.
    if (x != missing && model->Standardize)
      x = (x - v->DefaultValue) / v->StdDev;
    out[first] = x;
    return;
  }
  // Writes the predictor's whole indicator group. With terms for codes 2 and 5, value 5 gives 0,
  // 1, and a present category that was given no term gives 0, 0. A missing value marks the whole
  // group missing rather than looking like that all-zero category.
  for (int t = first; t < first + term.CategoryCount && t < model->TermCount; t++)
    out[t] = x == missing ? missing : (static_cast<int>(x) == model->Terms[t].CategoryCode ? 1.0 : 0.0);
}

// The term array of the predictors that vary in the rows (categorical ones
// with one indicator for all but one present category); null when memory
// runs out, *count 0 when no predictor varies.
ModelInput* ListKMeansTerms(ProjectClass* project, const BitSet* rows, int method, int* count,
                            int* predictors)
{
  *count = 0;
  *predictors = 0;
  // Upper bound for the array: a categorical predictor reserves one slot per category, though
  // fewer terms are normally written, and predictors that turn out constant in the rows use none.
  int capacity = 0;
  for (VarClass* v = project->Variables; v; v = v->Next)
    if (IsKMeansPredictor(v))
      capacity += v->IsCategorical ? v->CategoryCount : 1;
  // At least one element is requested, so that null means only that memory ran out. Having no
  // usable predictor is a separate outcome, a valid pointer with count 0, and BuildKMeansForRows
  // reports it differently.
  ModelInput* terms = static_cast<ModelInput*>(calloc(capacity > 0 ? capacity : 1, sizeof(ModelInput)));
  if (!terms)
    return nullptr;
  int t = 0;
  for (VarClass* v = project->Variables; v; v = v->Next)
  {
    if (!IsKMeansPredictor(v) || !VariableVariesInRows(project, v, rows))
      continue;
    if (!v->IsCategorical)
    {
      // A group size of 1 lets the loops that advance by CategoryCount treat continuous and
      // categorical terms alike.
      terms[t++] = ModelInput{v->Column, v, -1, 1, 0.0, 0.0};
      ++*predictors;
      continue;
    }
    int* present = nullptr;
    int n = ListCategoriesPresent(project, v, rows, &present, method);
    // With fewer than two categories present the indicators would be constant over the rows, so
    // the predictor adds no terms and is not counted.
    if (n >= 2)
    {
      int* chosen = nullptr;
      int k = project->SelectIndicatorCategories(v, &chosen, n, present);
      if (!chosen)
      {
        free(present);
        free(terms);
        return nullptr;
      }
      // Each indicator carries the group size k, and the group is stored contiguously. Loops rely
      // on both to step from predictor to predictor: a group of 3 starting at term 4 is followed
      // by the next predictor at term 7.
      for (int i = 0; i < k; i++)
        terms[t++] = ModelInput{v->Column, v, chosen[i], k, 0.0, 1.0};
      free(chosen);
      ++*predictors;
    }
    free(present);
  }
  *count = t;
  return terms;
}

// The training data of a row set: removes the rows without a target, a
// usable weight or any predictor value, lists the terms and fills each
// category's data and weights. False when memory runs out.
bool SetupKMeansData(ProjectClass* project, BitSet* rows, KMeansModel* model, bool report)
{
  const double missing = project->MissingValueCode;
  const int method = project->KMeansMissingValues;
  int missingTarget = 0, missingWeight = 0, missingPredictors = 0;
  int withValue = 0;
  // Clearing the current row inside the loop does not disturb the walk, since the next search
  // starts from r and moves on. The target is tested before the weight and the weight before the
  // predictors, so a row with several defects is counted once, under the first.
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
  {
    double w = project->RowWeight(r);
    if (ReadValue(project, r, project->TargetVariable->Column) == missing)
    {
      rows->ClearRange(r, r);
      missingTarget++;
      continue;
    }
    if (w == missing || w <= 0)
    {
      rows->ClearRange(r, r);
      missingWeight++;
      continue;
    }
    bool any = false;
    for (VarClass* v = project->Variables; v && !any; v = v->Next)
      any = IsKMeansPredictor(v) && ReadValue(project, r, v->Column) != missing;
    if (!any)
    {
      rows->ClearRange(r, r);
      missingPredictors++;
    }
    else if (++withValue % 100 == 0 && IsStatusThread(project))
      PumpUiMessages();
  }

  // Listed only after the first pass, so that whether a predictor varies, and which categories are
  // present, is judged on the remaining rows.
  model->Terms = ListKMeansTerms(project, rows, method, &model->TermCount, &model->PredictorCount);
  if (!model->Terms)
    return false;

  // Rows that the method cannot complete leave; the rest count per category.
  const int categories = model->CategoryCount;
  int* perCategory = static_cast<int*>(calloc(categories > 0 ? categories : 1, sizeof(int)));
  if (!perCategory)
    return false;
  const int terms = model->TermCount;
  // A second pass is needed because the first accepted a value in any predictor, including ones
  // that ended up with no terms. It looks only at predictors that have terms.
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
  {
    int present = 0, absent = 0;
    // Stepping by group size counts each predictor once, however many indicators it has.
    for (int t = 0; t < terms; t += model->Terms[t].CategoryCount)
      (ReadValue(project, r, model->Terms[t].Column) == missing ? absent : present)++;
    // Method 0 drops a row for a single missing predictor. The replacing methods need just one
    // present value, so with 3 of 4 predictors missing the row stays under methods 1 and 2 but
    // leaves under method 0.
    if (present == 0 || (method == 0 && absent > 0))
    {
      rows->ClearRange(r, r);
      missingPredictors++;
      continue;
    }
    // The target value is used directly as a category index. Rows outside the range are removed
    // here so that the fill loop below can index the arrays without testing again.
    int c = static_cast<int>(ReadValue(project, r, project->TargetVariable->Column));
    if (c >= 0 && c < categories)
      perCategory[c]++;
    else
      rows->ClearRange(r, r);
  }
  bool ok = true;
  try
  {
    // ReSize reports failed allocation by throwing. The exception is turned into a false result
    // here, so callers only have to handle a return value.
    for (int c = 0; c < categories; c++)
    {
      model->Categories[c].Data.ReSize(perCategory[c], terms);
      model->Categories[c].Weights.ReSize(perCategory[c]);
    }
  }
  catch (...)
  {
    ok = false;
  }
  if (ok)
  {
    // From here the array changes meaning: it held the row count of each category and now holds
    // the next free row in its matrix. The row set must not change between counting and filling,
    // or rows would be written past the sized storage.
    std::memset(perCategory, 0, sizeof(int) * (categories > 0 ? categories : 1));
    for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
    {
      int c = static_cast<int>(ReadValue(project, r, project->TargetVariable->Column));
      KMeansCategoryClusters& cat = model->Categories[c];
      // newmat stores a Matrix row by row, so with 5 terms and 3 rows already filled the next row
      // starts at element 15. The cast makes the product size_t, which keeps large data sets from
      // overflowing int.
      double* out = cat.Data.Store() + static_cast<size_t>(perCategory[c]) * terms;
      for (int t = 0; t < terms; t += model->Terms[t].CategoryCount)
      {
        VarClass* v = model->Terms[t].Variable;
        double x = ReadValue(project, r, v->Column);
        // Replacement comes before StoreTerms, so a substituted value is standardised like a real
        // one. With method 1 a continuous predictor's default then becomes 0.
        if (x == missing)
          x = ReplaceMissing(project, v, r, method);
        StoreTerms(model, t, x, missing, out);
      }
      cat.Weights.Store()[perCategory[c]] = project->RowWeight(r);
      perCategory[c]++;
    }
  }
  free(perCategory);
  if (report)
  {
    if (missingTarget > 0)
      ReportPrintf(project, "Number of rows excluded because of missing target value = %d\n", missingTarget);
    if (missingWeight > 0)
      ReportPrintf(project, "Number of rows excluded because of missing weight value = %d\n", missingWeight);
    if (missingPredictors > 0)
      ReportPrintf(project, "Number of rows excluded because of missing predictor values = %d\n",
                   missingPredictors);
  }
  return ok;
}

// The clusters of one category; a category without rows keeps none.
void ClusterCategory(ProjectClass* project, KMeansModel* model, int category, int iterations,
                     bool status)
{
  KMeansCategoryClusters& cat = model->Categories[category];
  // Centres stays empty and CentreWeights null in this case. PredictKMeansRow copes by checking
  // the number of centre rows before using a cluster.
  if (cat.Data.Nrows() == 0)
    return;
  if (status)
    project->SetActivityText("Computing initial cluster centers for category %d", category + 1);
  // The centre weights come back through the pointer and belong to the category, whose destructor
  // releases them. Refinement then starts from these centres and updates them in place.
  project->ChooseInitialCenters(model->ClustersPerCategory, cat.Data, cat.Weights, cat.Centres,
                                &cat.CentreWeights);
  if (status)
    project->SetActivityText("Optimizing cluster centers for category %d", category + 1);
  project->RefineClusterCenters(cat.Data, cat.Weights, cat.Centres, cat.CentreWeights, iterations);
  if (status)
    project->SetActivityText("%s", "");
}

// The shared record of the category jobs of one build.
struct KMeansJob
{
  ProjectClass* Project;    // the project (borrowed)
  KMeansModel* Model;       // the model being built
  int Iterations;           // refinement pass limit
  int Limit;                // category jobs allowed in the whole process
  unsigned char* Started;   // per category: a worker has taken it
  unsigned char* Finished;  // per category: its clusters are done
};

// Thread body for one build: claims an untaken category under the lock, clusters it with the lock
// released, then records it as done. It ends when no category is left or the run is stopped, and a
// category already being clustered is finished first.
int KMeansCategoryWorker(void* data, int)
{
  KMeansJob* job = static_cast<KMeansJob*>(data);
  const int count = job->Model->CategoryCount;
  // Starts the first search at category 0, as (-1 + 1) % count is 0. Later searches begin after
  // the category last taken: with 4 categories and last 2 the order is 3, 0, 1, 2.
  int last = -1;
  while (!IsRunStopped(job->Project))
  {
    KMeansBuildLock.Enter("KMeansBuildThread1");
    int category = -1;
    for (int i = 1; i <= count && category < 0; i++)
    {
      int c = (last + i) % count;
      if (!job->Started[c])
        category = c;
    }
    if (category < 0)
    {
      KMeansBuildLock.Leave();
      break;
    }
    // The counter covers the whole process, so other builds running at the same time can use up
    // the limit. The category is not yet claimed at this point, so the worker lets go of the lock,
    // sleeps and searches afresh.
    if (RunningCategoryJobs >= job->Limit)
    {
      KMeansBuildLock.Leave();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    // Counting the job and claiming the category must happen under the same lock hold as the tests
    // above. Otherwise two workers could take one category, or the limit could be exceeded.
    RunningCategoryJobs++;
    job->Started[category] = 1;
    last = category;
    KMeansBuildLock.Leave();
    {
      // Category models are newmat work on a worker (foundation/MatrixHelpers.h).
      NewmatSection section;
      // No lock is needed for the clustering, since each worker writes only to the entry of the
      // category it claimed. Status is off because activity texts are left to the waiting thread.
      ClusterCategory(job->Project, job->Model, category, job->Iterations, false);
    }
    KMeansBuildLock.Enter("KMeansBuildThread3");
    RunningCategoryJobs--;
    job->Finished[category] = 1;
    KMeansBuildLock.Leave();
  }
  return 0;
}

// The waiting thread's step text: the categories that are running.
void ReportRunningCategories(void* context)
{
  KMeansJob* job = static_cast<KMeansJob*>(context);
  char text[StatusLineSize];
  // Holding the lock gives a consistent picture of both flag arrays. The text is built under it
  // but shown after release, so workers are not held up by the display.
  KMeansBuildLock.Enter("KMeansBuildThread2");
  bool any = false;
  for (int c = 0; c < job->Model->CategoryCount; c++)
    any = any || (job->Started[c] && !job->Finished[c]);
  if (any)
    FormatRunningCategories(text, sizeof(text), job->Started, job->Finished,
                            job->Model->CategoryCount);
  KMeansBuildLock.Leave();
  if (any)
    job->Project->SetStepText("Training the model: %s", text);
}

// Runs the category jobs on a pool and waits for them. If the flag arrays cannot be allocated, the
// pool is skipped and the calling thread clusters the categories itself, so low memory costs speed
// and not the result.
void RunKMeansCategoryThreads(KMeansJob* job, int threads)
{
  const int count = job->Model->CategoryCount;
  job->Started = static_cast<unsigned char*>(calloc(count, 1));
  job->Finished = static_cast<unsigned char*>(calloc(count, 1));
  job->Limit = threads;
  if (job->Started && job->Finished)
  {
    ThreadPool pool;
    // More threads than categories would find nothing to claim.
    pool.Create(threads < count ? threads : count, KMeansCategoryWorker,
                GlobalConfig.GetExecutionPriority());
    pool.StartAll(job, 0, true);
    pool.WaitAll(ReportRunningCategories, job);
    pool.StopAll(true);
    pool.DestroyAll();
  }
  // Categories no worker took (no thread could be started) run here.
  for (int c = 0; c < count && !IsRunStopped(job->Project); c++)
    if (!job->Started || !job->Started[c])
      ClusterCategory(job->Project, job->Model, c, job->Iterations, true);
  // The workers read and write these arrays, so they may be freed only after the pool has been
  // stopped and destroyed.
  free(job->Started);
  free(job->Finished);
}

} // namespace

KMeansCategoryClusters::KMeansCategoryClusters() : CentreWeights(nullptr), FixedCluster(-1) {}

KMeansCategoryClusters::~KMeansCategoryClusters()
{
  delete[] CentreWeights;
}

KMeansModel::KMeansModel()
    : Categories(nullptr), Owner(nullptr), Standardize(false), Gaussian(false),
      OptimizeCenterWeights(false), SigmaMode(0), Terms(nullptr), PredictorCount(0), TermCount(0),
      CategoryCount(0), ClustersPerCategory(0), SigmaCount(0), Sigmas(nullptr)
{
}

// The release calls must match the allocations: Terms comes from calloc, the other arrays from
// new[]. Owner is borrowed and left alone. Members start null, so a partly built model can be
// deleted on an error path.
KMeansModel::~KMeansModel()
{
  delete[] Categories;
  free(Terms);
  delete[] Sigmas;
}

// The array needs ColumnCount entries and is indexed by column number, the layout PredictKMeans
// expects. One lock hold spans the whole row instead of one per value.
void ReadKMeansRow(ProjectClass* project, int row, double* values)
{
  DataCache* cache = project->Cache;
  if (cache)
    cache->Lock("KMeansReadRow");
  for (int c = 0; c < project->ColumnCount; c++)
    values[c] = project->GetDataValue(row, c);
  if (cache)
    cache->Unlock();
}

// Prepares the data, clusters each category and then fits the sigmas if asked. The caller owns the
// returned model. A stopped run also returns a model, in which some categories may have no
// centres, so a non-null result does not by itself mean a complete build.
KMeansModel* BuildKMeansForRows(ProjectClass* project, const KMeansBuildRequest& request)
{
  const bool status = IsStatusThread(project);
  // A private copy, because SetupKMeansData clears the rows it excludes. The reduced set is used
  // again for the sigma fit, so both steps work on the same rows.
  BitSet rows(*request.Rows);
  const int threads = request.UseThreads ? StatBuildThreadCount(project) : 1;
  KMeansModel* model = new (std::nothrow) KMeansModel;
  const int categories = project->TargetCategoryCount;
  if (model)
  {
    model->Owner = project;
    model->CategoryCount = categories;
    model->ClustersPerCategory = request.Clusters;
    model->Standardize = project->KMeansStandardize;
    model->Gaussian = project->KMeansGaussianClassify;
    model->OptimizeCenterWeights = project->KMeansOptimizeWeights;
    model->SigmaMode = project->KMeansSigmaType;
    model->Categories = new (std::nothrow) KMeansCategoryClusters[categories > 0 ? categories : 1];
  }
  if (status)
    project->SetActivityText("Setting up data for the analysis");
  if (!model || !model->Categories || !project->TargetVariable ||
      !SetupKMeansData(project, &rows, model, request.ReportExclusions))
  {
    ReportPrintf(project, "\nError: Insufficient memory space is available to perform the analysis.\n");
    delete model;
    return nullptr;
  }
  if (model->TermCount == 0)
  {
    ReportPrintf(project, "\nError: There are no predictor variables with more than one value.\n");
    delete model;
    return nullptr;
  }
  // A classifier needs training rows in at least two target categories; further categories may
  // stay empty.
  int filled = 0;
  for (int c = 0; c < categories; c++)
    if (model->Categories[c].Data.Nrows() > 0)
      filled++;
  if (filled < 2)
  {
    ReportPrintf(project, "\nError: All of the target values are the same.\n");
    delete model;
    return nullptr;
  }
  if (model->Gaussian)
  {
    const int mode = model->SigmaMode;
    // With 5 terms and 3 categories, mode 1 gives 1 sigma, mode 2 gives 5 and mode 3 gives 15.
    model->SigmaCount = mode == 1 ? 1 : mode == 3 ? model->TermCount * categories : model->TermCount;
    model->Sigmas = new (std::nothrow) double[model->SigmaCount];
    if (!model->Sigmas)
    {
      ReportPrintf(project, "\nError: Insufficient memory space is available to perform the analysis.\n");
      delete model;
      return nullptr;
    }
    // Gives the sigmas defined values before the fit, which is skipped when the run is stopped.
    for (int i = 0; i < model->SigmaCount; i++)
      model->Sigmas[i] = 1.0;
  }

  KMeansJob job = {project, model, project->KMeansMaxIterations, threads, nullptr, nullptr};
  if (status)
    project->SetActivityText("%s", "");
  if (threads <= 1 || categories < 2)
  {
    for (int c = 0; c < categories; c++)
    {
      if (status)
        project->SetStepText("Finding cluster centers: Category %d of %d", c + 1, categories);
      ClusterCategory(project, model, c, job.Iterations, status);
      if (IsRunStopped(project))
        break;
    }
  }
  else
    RunKMeansCategoryThreads(&job, threads);

  // The sigma fit comes last because it works on the finished centres.
  if (model->Gaussian && !IsRunStopped(project))
    OptimizeGaussianSigmas(project, model, &rows);
  return model;
}

// Example with nearest distances 1, 1 and 2: the sum is 4, the complements are 0.75, 0.75 and 0.5,
// and dividing by their total of 2 gives 0.375, 0.375 and 0.25.
int PredictKMeansRow(ProjectClass* project, const KMeansModel* model, const NEWMAT::RowVector& row,
                     double* probabilities, int* cluster)
{
  const double missing = project->MissingValueCode;
  const int categories = model->CategoryCount;
  double best = 1e50;
  int bestCategory = 0, bestCluster = 0;
  bool recorded = false;
  double sum = 0;
  int g = 0;
  for (int c = 0; c < categories; c++)
  {
    const KMeansCategoryClusters& cat = model->Categories[c];
    double nearest = missing;
    for (int k = 1; k <= model->ClustersPerCategory; k++)
    {
      // Counted before the skips, so numbering does not depend on how many centres a category
      // really has. With 4 clusters per category, cluster 3 of category index 2 is number 11.
      ++g;
      if (k > cat.Centres.Nrows())
        continue;
      double t = project->TermRowDistance(row, cat.Centres, k);
      if (t == missing)
        continue;
      if (nearest == missing || t < nearest)
        nearest = t;
      // The flag makes the first usable distance count whatever its size. The strict comparison
      // means that on a tie the earlier category and cluster win.
      if (t < best || !recorded)
      {
        best = t;
        bestCategory = c;
        bestCluster = g;
        recorded = true;
      }
    }
    probabilities[c] = nearest == missing ? 1.0 : nearest;
    sum += probabilities[c];
  }
  // A zero sum means every category has a centre exactly on the row, so all get equal probability.
  if (sum != 0)
  {
    double total = 0;
    for (int c = 0; c < categories; c++)
      total += probabilities[c] = 1.0 - probabilities[c] / sum;
    // The total is zero with a single category, where 1 - h/h is 0; the fallback then gives it
    // probability 1.
    for (int c = 0; c < categories; c++)
      probabilities[c] = total != 0 ? probabilities[c] / total : 1.0 / categories;
  }
  else
    for (int c = 0; c < categories; c++)
      probabilities[c] = 1.0 / categories;
  if (cluster)
    *cluster = bestCluster;
  return bestCategory;
}

// Returns -1 for a model without categories. On that path and on the missing-value return,
// probabilities and cluster are left unwritten, so callers must check the result before reading
// them.
double PredictKMeans(ProjectClass* project, const KMeansModel* model, const double* values,
                     double* probabilities, NEWMAT::RowVector* work, int* cluster)
{
  const double missing = project->MissingValueCode;
  if (model->CategoryCount < 1)
    return -1;
  NEWMAT::RowVector own;
  NEWMAT::RowVector& row = work ? *work : own;
  // Resized only when the width differs, so a caller passing the same work row for many
  // predictions avoids repeated allocation.
  if (row.Ncols() != model->TermCount)
    row.ReSize(model->TermCount);
  double* out = row.Store();
  const int method = project->KMeansMissingValues;
  // A group size of zero is stepped over as 1, which keeps the loop from standing still.
  for (int t = 0; t < model->TermCount; t += model->Terms[t].CategoryCount > 0 ? model->Terms[t].CategoryCount : 1)
  {
    const ModelInput& term = model->Terms[t];
    VarClass* v = term.Variable;
    double x = values[term.Column];
    if (x == missing && v)
    {
      // The surrogate is computed from the passed values, not from a stored row, so the row need
      // not belong to the project's data.
      if (method == 2)
        x = ComputeSurrogateValueFromRow(v, values);
      else if (method == 1)
        x = v->DefaultValue;
    }
    if (x == missing)
      return missing;
    // Shares the training code, so the row is scaled and coded exactly as the centres were.
    StoreTerms(model, t, x, missing, out);
  }
  PredictKMeansRow(project, model, row, probabilities, cluster);
  // The nearest category returned above is not used. The cost rule decides from the probabilities,
  // so the predicted category can differ from the one that holds the reported cluster.
  return ChooseCategoryByCost(project, probabilities, model->CategoryCount);
}
