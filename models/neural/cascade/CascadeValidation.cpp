// Cross-validation of cascade-correlation networks (folds on a thread
// pool) and the searches for the network size by hold-out rows or by
// cross-validation.
#include <cstring>
#include <vector>

#include "foundation/BitSet.h"
#include "foundation/Config.h"
#include "foundation/StaticObjects.h"
#include "foundation/ThreadPool.h"
#include "models/neural/cascade/CascadeBuildSteps.h"
#include "models/neural/cascade/CascadeModel.h"
#include "models/neural/mlp/NeuralBuild.h"
#include "models/common/NeuralData.h"
#include "project/CrossValidationFolds.h"
#include "project/ModelSizeTable.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/StatusClass.h"
#include "project/ValidationMethods.h"

namespace
{

// One record shared by all workers of a run. It owns nothing: the pointers belong to
// CascadeCrossValidate or its caller and must stay valid until the pool has been destroyed.
struct CascadeCvRun
{
  ProjectClass* Project;
  int MinNeurons, MaxNeurons;
  BitSet* Rows;                   // rows cross-validated
  BitSet* Validated;              // rows predicted by their fold's network, or null
  double* Predictions;            // per data row, or null
  double* Probabilities;          // focus probability per data row, or null
  ModelSizeRow* Accumulator;      // MaxNeurons + 1 rows, or null
  CrossValidationFold* Folds;
  int FoldCount;
  bool MemoryFailed;              // a fold ran out of memory
};

// A project without a status object counts as not stopped.
bool Stopped(ProjectClass* project)
{
  return project->Status && project->Status->IsStopped();
}

// The sums of the four figures a size row averages.
double* Figure(ModelSizeRow& row, int k)
{
  // Summing and averaging both loop k from 0 to 3 through this function, so a figure added here
  // needs both loop limits raised.
  switch (k)
  {
  case 0:
    return &row.trainingError;
  case 1:
    return &row.trainingMeasure2;
  case 2:
    return &row.validationError;
  default:
    return &row.validationMeasure2;
  }
}

// Builds one network on the rows outside fold f, then adds its size rows to the accumulator,
// predicts the held-out rows, or both, depending on which pointers are set. The seed comes from
// the fold number (fold 0 uses SeedModelBuild + 5), so it doesn't depend on which thread takes the
// fold. Returns false only when no network was built.
bool CrossValidateFold(CascadeCvRun* run, int f)
{
  ProjectClass* project = run->Project;
  // Works on copies, since the other folds read run->Rows at the same time.
  BitSet training(*run->Rows);
  training.AndNotWith(*run->Folds[f].Rows);
  BitSet held(*run->Folds[f].Rows);
  bool memoryFailed = false;
  // Held-out rows stop the growth of a size-search network only; a network
  // that is validated grows as the final model does.
  CascadeClass* network = BuildCascadeNetwork(
      project, &training, &held, run->MinNeurons, run->MaxNeurons,
      project->SeedModelBuild + f + 5, false, run->Predictions == nullptr, false, &memoryFailed);
  if (!network)
  {
    if (memoryFailed)
      run->MemoryFailed = true;
    return false;
  }
  const double missing = project->MissingValueCode;
  if (run->Accumulator)
  {
    // All folds add into the same rows, so the whole merge is done under the lock.
    CrossValidationLock.Enter("CascadeCrossValidateFold");
    for (int r = 0; r < network->sizeRowCount && r <= run->MaxNeurons; r++)
    {
      ModelSizeRow& source = network->sizeRows[r];
      if (source.trainingError == missing)
        continue;
      // Counts the folds that reached this size; CascadeCrossValidate divides the sums by it.
      run->Accumulator[r].contributions++;
      for (int k = 0; k < 4; k++)
        if (*Figure(source, k) != missing)
          *Figure(run->Accumulator[r], k) += *Figure(source, k);
    }
    CrossValidationLock.Leave();
  }
  if (run->Predictions)
  {
    const int categories = project->TargetCategoryCount > 2 ? project->TargetCategoryCount : 2;
    std::vector<double> values(project->ColumnCount + 1), p(categories);
    for (int r = held.NextSetBit(-1); r >= 0 && !Stopped(project); r = held.NextSetBit(r))
    {
      for (int c = 0; c < project->ColumnCount; c++)
        values[c] = NeuralDataValue(project, r, c);
      const double prediction = PredictCascade(project, network, values.data(), p.data());
      // The prediction is computed before the lock is taken, so folds wait for each other only
      // while storing results.
      CrossValidationLock.Enter("CascadeCrossValidateFold2");
      run->Predictions[r] = prediction;
      // Validated marks only rows that really got a prediction, so it can end up smaller than the
      // set of rows asked for.
      if (prediction != missing)
      {
        if (run->Validated)
          run->Validated->SetRange(r, r);
        const int focus = project->LiftGainCategory;
        if (project->TargetIsCategorical && run->Probabilities && focus >= 0 &&
            focus < categories)
          run->Probabilities[r] = p[focus];
      }
      CrossValidationLock.Leave();
    }
  }
  delete network;
  return true;
}

int CascadeFoldWorker(void* data, int)
{
  CascadeCvRun* run = static_cast<CascadeCvRun*>(data);
  while (!Stopped(run->Project))
  {
    CrossValidationLock.Enter("CascadeFoldWorker");
    int fold = -1;
    // Finding a fold and marking it started happen under one lock, so two workers can't take the
    // same fold.
    for (int i = 0; i < run->FoldCount; i++)
      if (!run->Folds[i].Started)
      {
        fold = i;
        run->Folds[i].Started = 1;
        break;
      }
    CrossValidationLock.Leave();
    // No fold left to start; others may still be running in other workers.
    if (fold < 0)
      break;
    const bool ok = CrossValidateFold(run, fold);
    CrossValidationLock.Enter("CascadeFoldWorker2");
    run->Folds[fold].Finished = 1;
    run->Folds[fold].Failed = ok ? 0 : 1;
    CrossValidationLock.Leave();
  }
  return 0;
}


// The size with the least validation error from `from` on (the earlier on
// equal errors), over the rows until the first missing error.
int SmallestValidationError(const ModelSizeRow* rows, int count, int from, double missing)
{
  int best = from;
  for (int r = from + 1; r < count && rows[r].validationError != missing; r++)
    if (rows[r].validationError < rows[best].validationError)
      best = r;
  return best;
}

} // namespace

// Splits rows into folds, runs them on a thread pool and gathers the results in whichever outputs
// aren't null. Returns true only if every fold finished without failing. predictions and
// probabilities are indexed by data row and need RowCount entries; accumulator needs maxNeurons +
// 1.
bool CascadeCrossValidate(ProjectClass* project, const char* prefix, int foldsAsked,
                          int minNeurons, int maxNeurons, BitSet* rows, BitSet* validated,
                          double* predictions, double* probabilities, ModelSizeRow* accumulator,
                          bool* memoryFailed)
{
  const int n = rows->CountSetBits(0, -1);
  if (n < 2)
  {
    ReportPrintf(project, "There are too few rows to do cross-validation.\n");
    return false;
  }
  if (validated)
  {
    validated->Resize(project->RowCount);
    validated->ClearAll();
  }
  // Rows that no fold predicts keep the missing code and a probability of 0.
  if (predictions)
    for (int i = 0; i < project->RowCount; i++)
    {
      predictions[i] = project->MissingValueCode;
      if (probabilities && project->TargetIsCategorical)
        probabilities[i] = 0;
    }
  // The folds add to these rows, so sums and contribution counts must start at zero.
  if (accumulator)
    memset(accumulator, 0, sizeof(ModelSizeRow) * (maxNeurons + 1));
  CrossValidationFold* folds = nullptr;
  // No more folds than rows: 10 folds asked for 6 rows become 6. The count returned is the one
  // used from here on.
  const int count =
      project->CreateCrossValidationFolds(rows, &folds, foldsAsked < n ? foldsAsked : n, 0);
  if (!folds || count <= 0)
    return false;
  // Workers pick folds by Started, and the final check reads the other two flags, so all three are
  // cleared before any thread starts.
  for (int i = 0; i < count; i++)
    folds[i].Started = folds[i].Finished = folds[i].Failed = 0;
  CascadeCvRun run{project, minNeurons, maxNeurons, rows, validated, predictions, probabilities,
                   accumulator, folds, count, false};
  const int threads = NeuralWorkerThreads(project);
  {
    ThreadPool pool;
    // More threads than folds would find nothing to do.
    pool.Create(threads < count ? threads : count, CascadeFoldWorker,
                GlobalConfig.GetExecutionPriority());
    pool.StartAll(&run, 0, true);
    // The waiting thread shows the folds that are running.
    RunningFoldsReport report = {project, folds, count, prefix};
    pool.WaitAll(ReportRunningFolds, &report);
    ReportRunningFolds(&report);
    pool.StopAll(true);
    pool.DestroyAll();
  }
  // A stop leaves some folds never started; they count as failures here because Finished is still
  // 0.
  bool ok = true;
  for (int i = 0; i < count; i++)
    if (folds[i].Failed || !folds[i].Finished)
      ok = false;
  if (accumulator)
  {
    // A size needs results from at least half of the folds, rounded up: 3 of 5, 5 of 10. The
    // minimum of 1 also keeps a size that no fold reached from being divided by zero.
    const int needed = (count + 1) / 2 > 1 ? (count + 1) / 2 : 1;
    for (int r = 0; r <= maxNeurons; r++)
    {
      ModelSizeRow& row = accumulator[r];
      row.size = r;
      for (int k = 0; k < 4; k++)
        *Figure(row, k) = row.contributions < needed ? project->MissingValueCode
                                                     : *Figure(row, k) / row.contributions;
      // The folds don't sum these figures, so they are marked missing instead of being left at a
      // misleading 0.
      for (double* f : {&row.trainingFocusImpurity, &row.trainingFocusMisclassified,
                        &row.validationFocusImpurity, &row.validationFocusMisclassified})
        *f = project->MissingValueCode;
    }
  }
  // Only now, after the workers are gone and the flags have been read, can the folds be freed.
  FreeCrossValidationFolds(folds, count);
  if (memoryFailed)
    *memoryFailed = run.MemoryFailed;
  return ok;
}

// Grows a single network on the training part and reads the best size from its own size rows,
// whose index is the neuron count. The rows set passed in isn't changed.
int FindCascadeSizeByHoldout(ProjectClass* project, BitSet* rows, int minNeurons, int maxNeurons,
                             bool* memoryFailed)
{
  project->SetStageText("Finding optimal model size using hold-out data");
  BitSet training(*rows);
  BitSet held(project->RowCount);
  held.ClearAll();
  // The percentage becomes a fraction, so 20 is passed as 0.2. Any other method takes the hold-out
  // rows from the control variable.
  if (project->CascadeGrowthValidation == VALIDATION_RANDOM_PERCENT)
    project->SelectHoldoutRows(project->SeedValidation,
                               project->CascadeGrowthHoldoutPercent / 100.0, &training, &held,
                               false);
  else
    project->SelectValidationRowsByControlVariable(0, &held);
  project->RemoveValidationRows(&training, &held);
  CascadeClass* network =
      BuildCascadeNetwork(project, &training, &held, minNeurons, maxNeurons,
                          project->SeedModelBuild + 13, false, true, true, memoryFailed);
  // Without a network the largest size is returned, so the caller must look at memoryFailed to
  // tell this from a real result.
  if (!network)
    return maxNeurons;
  project->MergeModelSizeTable(network->sizeRows, network->sizeRowCount, true, true);
  // Growth may end before minNeurons: with a minimum of 5 and 4 size rows the search starts at row
  // 3. An empty table gives -1, raised to 0, and the search then returns 0.
  int a = minNeurons < network->sizeRowCount - 1 ? minNeurons : network->sizeRowCount - 1;
  if (a < 0)
    a = 0;
  a = SmallestValidationError(network->sizeRows, network->sizeRowCount, a,
                              project->MissingValueCode);
  delete network;
  return a;
}

// Chooses from the fold averages. Only the accumulator is requested, so the folds make no row
// predictions and their held-out rows may stop the growth.
int FindCascadeSizeByCrossValidation(ProjectClass* project, BitSet* rows, int minNeurons,
                                     int maxNeurons, bool* memoryFailed)
{
  std::vector<ModelSizeRow> accumulator(maxNeurons + 1);
  CascadeCrossValidate(project, "Finding optimal size: ", project->CascadeGrowthCvFolds,
                       minNeurons, maxNeurons, rows, nullptr, nullptr, nullptr,
                       accumulator.data(), memoryFailed);
  project->MergeModelSizeTable(accumulator.data(), maxNeurons + 1, true, true);
  // Keeps the starting index inside the table, whose last row is maxNeurons.
  const int a = minNeurons > maxNeurons ? maxNeurons : minNeurons;
  return SmallestValidationError(accumulator.data(), maxNeurons + 1, a,
                                 project->MissingValueCode);
}

int FindOptimalCascadeSize(ProjectClass* project, BitSet* rows, int minNeurons, int maxNeurons,
                           bool* memoryFailed)
{
  if (ValidationHoldsOutRows(project->CascadeGrowthValidation))
    return FindCascadeSizeByHoldout(project, rows, minNeurons, maxNeurons, memoryFailed);
  return FindCascadeSizeByCrossValidation(project, rows, minNeurons, maxNeurons, memoryFailed);
}
