// Validation of perceptrons: the error measures over a row set, hold-out,
// time-series hold-out and training-data validation, V-fold
// cross-validation and leave-one-out, whose networks train on worker
// threads.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/BitSet.h"
#include "foundation/Config.h"
#include "foundation/DataCache.h"
#include "foundation/StaticObjects.h"
#include "foundation/ThreadPool.h"
#include "models/neural/common/NetworkModel.h"
#include "models/neural/mlp/NeuralBuild.h"
#include "project/CrossValidationFolds.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/StatusClass.h"
#include "project/ValidationMethods.h"

namespace
{

// Copies one data row into values, which needs room for ColumnCount entries. The lock is held for
// the whole row because validation workers read through the same cache at the same time; without a
// cache there is nothing to lock.
void ReadRowValues(ProjectClass* project, int row, double* values)
{
  DataCache* cache = project->Cache;
  if (cache)
    cache->Lock("NeuralCrossValidateFold1");
  for (int c = 0; c < project->ColumnCount; c++)
    values[c] = project->GetDataValue(row, c);
  if (cache)
    cache->Unlock();
}

// Reads a target for a fold worker under the cache lock, since other workers may be reading rows
// through the same cache at that moment.
double ReadRowTarget(ProjectClass* project, int row)
{
  DataCache* cache = project->Cache;
  if (cache)
    cache->Lock("NeuralCrossValidateFold2");
  const double y = project->GetTargetValue(row);
  if (cache)
    cache->Unlock();
  return y;
}

// At least 1, so that arrays sized by it have an element even when the target has no categories.
int CategoryCount(ProjectClass* project)
{
  return project->TargetCategoryCount > 0 ? project->TargetCategoryCount : 1;
}

// Predicts one row into the arrays; the prediction (the missing code when
// none could be made).
double PredictRowInto(ProjectClass* project, NetworkModel* network, int row, double* values,
                      double* p, double* predictions, double* probabilities)
{
  ReadRowValues(project, row, values);
  const double prediction = PredictNeuralNetwork(project, network, values,
                                                 network->categoricalTarget ? p : nullptr);
  // The missing code is stored as well, so a row that cannot be predicted does not keep a figure
  // from an earlier pass.
  predictions[row] = prediction;
  // One probability per row is kept, that of the lift and gain category. If that category is out
  // of range or the prediction is missing, the entry stays as the caller left it, which is 0 for a
  // categorical target after ResetValidationArrays.
  if (prediction != project->MissingValueCode && network->categoricalTarget && probabilities &&
      project->LiftGainCategory >= 0 && project->LiftGainCategory < CategoryCount(project))
    probabilities[row] = p[project->LiftGainCategory];
  return prediction;
}

// Weighted error of a network over a row set: the misclassified weight
// (categorical) or the squared error (continuous), divided by the weight.
double ScoreRows(ProjectClass* project, const char* prefix, NetworkModel* network, BitSet* rows,
                 double* predictions, double* probabilities, bool showStatus)
{
  std::vector<double> values(project->ColumnCount + 1), p(CategoryCount(project));
  const int total = rows->CountSetBits(0, -1);
  double W = 0, E = 0;
  int k = 0;
  for (int r = rows->NextSetBit(-1); r >= 0; r = rows->NextSetBit(r))
  {
    k++;
    if (showStatus)
    {
      project->SetActivityText("%sComputing predicted value for row %d (%.0lf%%)", prefix, k,
                               100.0 * k / (total > 0 ? total : 1));
      // After a stop the returned error covers just the rows scored so far.
      if (project->CheckStop())
        break;
    }
    else if (network->Stopped())
      break;
    const double prediction =
        PredictRowInto(project, network, r, values.data(), p.data(), predictions, probabilities);
    // A row without a prediction adds neither error nor weight. If no row could be predicted, W
    // stays 0 and the function returns 0, not the missing code.
    if (prediction == project->MissingValueCode)
      continue;
    const double w = project->GetCategoryRowWeight(r);
    const double y = project->GetTargetValue(r);
    W += w;
    if (network->categoricalTarget)
    {
      // Categories are compared as whole numbers. With row weights 1, 1 and 2 and just the last
      // row wrong, E is 2, W is 4 and the result is 0.5.
      if (static_cast<int>(prediction) != static_cast<int>(y))
        E += w;
    }
    else
      E += w * (prediction - y) * (prediction - y);
  }
  return E / (W > 0 ? W : 1);
}

// The shared record of one cross-validation.
struct NeuralCvRun
{
  ProjectClass* Project;
  const char* Prefix;
  int Kind, H1, H2;
  BitSet* Rows;
  // Rows that a fold's network has predicted. The workers share this set and change it under
  // CrossValidationLock.
  BitSet* Validated;
  // Indexed by data row and written without a lock: workers on different folds touch different
  // elements as long as the folds do not overlap.
  double* Predictions;
  double* Probabilities;
  // The caller's folds, or folds made for this run, which CrossValidateNetwork frees at the end.
  CrossValidationFold* Folds;
  int FoldCount;
  std::vector<double> FoldWeight; // per fold, summed in fold order afterwards
  std::vector<double> FoldError;
};

// Trains a network on the run's rows less those of the fold, then predicts the fold's rows with
// it. The training set and the buffers belong to the call and the totals go to the fold's own
// slots, so folds can run side by side. False means that no network could be built; the fold's
// weight and error then stay 0.
bool NeuralCrossValidateFold(NeuralCvRun* run, int fold)
{
  ProjectClass* project = run->Project;
  CrossValidationFold& f = run->Folds[fold];
  BitSet training(*run->Rows);
  training.AndNotWith(*f.Rows);
  NetworkModel* network =
      CreateNeuralNetwork(project, &training, run->Kind, run->H1, run->H2, false, false, true);
  if (!network)
    return false;
  network->PrepareMlpWorkBuffers();
  std::vector<double> values(project->ColumnCount + 1), p(CategoryCount(project));
  double W = 0, E = 0;
  for (int r = f.Rows->NextSetBit(-1); r >= 0; r = f.Rows->NextSetBit(r))
  {
    if (network->Stopped())
      break;
    const double prediction = PredictRowInto(project, network, r, values.data(), p.data(),
                                             run->Predictions, run->Probabilities);
    if (prediction == project->MissingValueCode)
      continue;
    const double w = project->GetCategoryRowWeight(r);
    const double y = ReadRowTarget(project, r);
    W += w;
    if (network->categoricalTarget)
      E += static_cast<int>(prediction) != static_cast<int>(y) ? w : 0;
    else
      E += w * (y - prediction) * (y - prediction);
    // Two threads changing the shared set at once could lose a row, hence the lock. It is taken
    // per row and not around the prediction, so that folds do not wait for each other's computing.
    CrossValidationLock.Enter("NeuralCrossValidateFold");
    run->Validated->SetRange(r, r);
    CrossValidationLock.Leave();
  }
  run->FoldWeight[fold] = W;
  run->FoldError[fold] = E;
  delete network;
  return true;
}

// Thread body: takes folds until none is left or the run is stopped. Started is tested and set
// under one hold of the lock, so two workers cannot take the same fold. The training runs outside
// the lock, and a second hold records the outcome.
int NeuralCrossValidateWorker(void* data, int)
{
  NeuralCvRun* run = static_cast<NeuralCvRun*>(data);
  ProjectClass* project = run->Project;
  // This test notices a stop between folds; during the scoring of a fold network->Stopped() does
  // so.
  while (!(project->Status && project->Status->IsStopped()))
  {
    CrossValidationLock.Enter("NeuralCrossValidateWorker");
    int fold = -1;
    for (int i = 0; i < run->FoldCount; i++)
      if (!run->Folds[i].Started)
      {
        fold = i;
        run->Folds[i].Started = 1;
        break;
      }
    CrossValidationLock.Leave();
    if (fold < 0)
      break;
    const bool ok = NeuralCrossValidateFold(run, fold);
    CrossValidationLock.Enter("NeuralCrossValidateWorker2");
    // A failed fold counts as finished too. CrossValidateNetwork therefore looks at both flags,
    // and a fold that was not finished, as after a stop, also makes the run fail.
    run->Folds[fold].Finished = 1;
    run->Folds[fold].Failed = ok ? 0 : 1;
    CrossValidationLock.Leave();
  }
  return 0;
}

// The shared record of one leave-one-out run. Workers change it only under
// CrossValidationLock; the waiting thread shows its progress figures.
struct NeuralLooRun
{
  ProjectClass* Project;
  const char* Prefix;
  int Kind, H1, H2;
  BitSet* Rows;          // the training rows
  BitSet* Validated;     // rows whose own network predicted them
  double* Predictions;   // per data row
  double* Probabilities; // per data row, or null
  BitSet Unclaimed;      // training rows no worker has taken yet
  int TotalRows;         // training rows at the start
  int FailedRows;        // rows whose network could not be built or predict
  double Percent;        // progress of the latest claim
  int CurrentRow;        // the row claimed last (-1 before the first)
};

// Thread body of leave-one-out. The worker keeps its own copy of the training rows, takes the
// claimed row out, has NeuralLeaveOneOutRow train and predict without it, and puts it back before
// the next claim. The training runs outside the lock.
int NeuralLeaveOneOutWorker(void* data, int)
{
  NeuralLooRun* run = static_cast<NeuralLooRun*>(data);
  ProjectClass* project = run->Project;
  CrossValidationLock.Enter("NeuralLeaveOneOutWorker");
  BitSet training(*run->Rows);
  CrossValidationLock.Leave();
  int last = -1;
  while (!(project->Status && project->Status->IsStopped()))
  {
    // Claim the next row no worker has taken; the progress counts the rows
    // still waiting.
    CrossValidationLock.Enter("NeuralLeaveOneOutWorker1");
    // Rows are claimed in ascending order, so none at or below this worker's last row is still
    // waiting and counting from last + 1 finds them all. With 200 rows at the start and 150
    // waiting the progress is 25%.
    const int waiting = run->Unclaimed.CountSetBits(last + 1, -1);
    const int total = run->TotalRows > 0 ? run->TotalRows : 1;
    run->Percent = (1.0 - static_cast<double>(waiting) / total) * 100;
    const int row = run->Unclaimed.NextSetBit(last);
    if (row >= 0)
    {
      // The bit is cleared under the same hold of the lock that found it; otherwise two workers
      // could claim the same row.
      run->Unclaimed.ClearRange(row, row);
      run->CurrentRow = row;
    }
    CrossValidationLock.Leave();
    if (row < 0)
      break;
    last = row;
    training.ClearRange(row, row);
    const bool ok = NeuralLeaveOneOutRow(project, run->Prefix, run->Kind, &training, row, run->H1,
                                         run->H2, run->Predictions, run->Probabilities);
    CrossValidationLock.Enter("NeuralLeaveOneOutWorker2");
    if (ok)
      run->Validated->SetRange(row, row);
    else
      run->FailedRows++;
    CrossValidationLock.Leave();
    // Without this the worker's later networks would train on fewer and fewer rows.
    training.SetRange(row, row);
  }
  return 0;
}

// The waiting thread's view of a leave-one-out run (ThreadPool::WaitAll's
// report), so workers never touch the status services.
void ReportLeaveOneOut(void* context)
{
  NeuralLooRun* run = static_cast<NeuralLooRun*>(context);
  // Both figures are copied under one hold of the lock, so they belong to the same claim. The
  // status calls come after its release, so that workers do not wait for the display.
  CrossValidationLock.Enter("ReportLeaveOneOut");
  const double percent = run->Percent;
  const int row = run->CurrentRow;
  CrossValidationLock.Leave();
  run->Project->SetStageText("Leave-one-out validation %.1lf%%", percent);
  // The row is shown counted from 1. Before the first claim it is -1 and no activity text is set.
  if (row >= 0)
    run->Project->SetActivityText("%sComputing predicted value for row %d", run->Prefix, row + 1);
}

// Every per-row prediction missing and every probability 0, the validated
// set sized to the data rows and empty.
void ResetValidationArrays(ProjectClass* project, BitSet* validated, double* predictions,
                           double* probabilities)
{
  validated->Resize(project->RowCount);
  validated->ClearAll();
  for (int i = 0; i < project->RowCount; i++)
  {
    predictions[i] = project->MissingValueCode;
    if (probabilities && project->TargetIsCategorical)
      probabilities[i] = 0;
  }
}

} // namespace

// The project's own thread count goes first, then the global setting, then the number of
// processors; a value of 0 or less passes on to the next. The result lies between 1 and 16, so a
// project that asks for 40 threads gets 16.
int NeuralWorkerThreads(ProjectClass* project)
{
  int threads = project->ThreadCount > 0 ? project->ThreadCount : GlobalConfig.MaxThreads;
  if (threads <= 0)
    threads = GetProcessorCount();
  if (threads > 16)
    threads = 16;
  return threads > 0 ? threads : 1;
}

double NeuralMisclassificationRate(ProjectClass* project, const char* prefix, NetworkModel* network,
                                   BitSet* rows, double* predictions, double* probabilities)
{
  return ScoreRows(project, prefix, network, rows, predictions, probabilities, true);
}

double NeuralWeightedSquaredError(ProjectClass* project, const char* prefix, NetworkModel* network,
                                  BitSet* rows, double* predictions)
{
  return ScoreRows(project, prefix, network, rows, predictions, nullptr, true);
}

// Chooses the measure by target type: the misclassified share of the weight, or the weighted mean
// squared error. Figures of the two kinds cannot be compared with each other. Probabilities are
// passed on for a categorical target alone.
double NeuralValidationError(ProjectClass* project, const char* prefix, NetworkModel* network,
                             BitSet* rows, double* predictions, double* probabilities)
{
  if (project->TargetIsCategorical)
    return NeuralMisclassificationRate(project, prefix, network, rows, predictions, probabilities);
  return NeuralWeightedSquaredError(project, prefix, network, rows, predictions);
}

// Trains a temporary network without the held-out rows and returns its error on them. A caller
// must compare the result with MissingValueCode before using it as an error, since that code means
// no network could be built.
double ValidateNetworkHoldout(ProjectClass* project, const char* prefix, int kind, BitSet* allRows,
                              BitSet* holdout, int h1, int h2, double* predictions,
                              double* probabilities)
{
  BitSet training(*allRows);
  // With rows 0 to 4 and a hold-out of 1 and 3, the network trains on 0, 2 and 4. The caller's set
  // is left as it was.
  training.AndNotWith(*holdout);
  project->SetStageText("%sValidating using %d%% hold-out validation data", prefix,
                        project->MlpValidationPercent);
  NetworkModel* network = CreateNeuralNetwork(project, &training, kind, h1, h2, false, false, false);
  if (!network)
    return project->MissingValueCode;
  network->PrepareMlpWorkBuffers();
  const double error =
      ScoreRows(project, "Holdback sample", network, holdout, predictions, probabilities, true);
  delete network;
  return error;
}

double ValidateNetworkOnTrainingData(ProjectClass* project, const char* prefix, int kind,
                                     BitSet* training, BitSet* scored, int h1, int h2,
                                     double* predictions, double* probabilities)
{
  project->SetStageText("%sValidating using training data", prefix);
  // A copy, because the build removes unusable rows from the set it is given.
  BitSet rows(*training);
  NetworkModel* network = CreateNeuralNetwork(project, &rows, kind, h1, h2, false, false, false);
  if (!network)
    return project->MissingValueCode;
  network->PrepareMlpWorkBuffers();
  const double error =
      ScoreRows(project, "Training data", network, scored, predictions, probabilities, true);
  delete network;
  return error;
}

// Runs the folds on a thread pool and returns their summed weight and error undivided, so the
// caller forms the mean. Folds passed in remain the caller's; with null they are made from rows
// and freed here. The result is false with fewer than two rows, without folds, or when a fold
// failed or did not finish.
bool CrossValidateNetwork(ProjectClass* project, const char* prefix, int kind, BitSet* rows,
                          BitSet* validated, double* totalWeight, double* totalError, int h1,
                          int h2, double* predictions, double* probabilities, int foldCount,
                          CrossValidationFold* folds, int givenFolds)
{
  // Both totals are cleared before the first possible return, so they are defined on early
  // failures too.
  if (totalWeight)
    *totalWeight = 0;
  if (totalError)
    *totalError = 0;
  const int n = rows->CountSetBits(0, -1);
  if (n < 2)
  {
    ReportPrintf(project, "There are too few rows to do cross-validation.\n");
    return false;
  }
  ResetValidationArrays(project, validated, predictions, probabilities);
  CrossValidationFold* array = folds;
  int count = givenFolds;
  if (!array)
  {
    // No more folds are asked for than there are rows: a request for 10 with 6 rows becomes 6.
    count = project->CreateCrossValidationFolds(rows, &array, foldCount < n ? foldCount : n, 0);
    if (!array || count <= 0)
      return false;
  }
  // Folds handed in by the caller may carry flags from an earlier run, and a Started flag left set
  // would make the workers pass over the fold.
  for (int i = 0; i < count; i++)
    array[i].Started = array[i].Finished = array[i].Failed = 0;
  NeuralCvRun run{project, prefix, kind, h1, h2, rows, validated, predictions, probabilities,
                  array, count, std::vector<double>(count, 0.0), std::vector<double>(count, 0.0)};
  const int threads = NeuralWorkerThreads(project);
  project->SetStageText("%sCross-validating %d folds", prefix, count);
  {
    ThreadPool pool;
    // A worker beyond the number of folds would find nothing to claim.
    pool.Create(threads < count ? threads : count, NeuralCrossValidateWorker,
                GlobalConfig.GetExecutionPriority());
    pool.StartAll(&run, 0, true);
    RunningFoldsReport report = {project, array, count, prefix};
    pool.WaitAll(ReportRunningFolds, &report);
    // A last report after the wait, so that the display shows the final state of the folds.
    ReportRunningFolds(&report);
    pool.StopAll(true);
    pool.DestroyAll();
  }
  bool ok = true;
  double W = 0, E = 0;
  for (int i = 0; i < count; i++)
  {
    if (array[i].Failed || !array[i].Finished)
      ok = false;
    // Adding in fold order keeps the rounding of the sums independent of which worker finished
    // first.
    W += run.FoldWeight[i];
    E += run.FoldError[i];
  }
  if (totalWeight)
    *totalWeight = W;
  if (totalError)
    *totalError = E;
  if (!folds)
    FreeCrossValidationFolds(array, count);
  return ok;
}

// Trains on the given rows, from which the caller has already taken the row to predict, and then
// predicts that row. False means no network or no prediction; the worker counts such a row as
// failed and leaves it out of the validated set.
bool NeuralLeaveOneOutRow(ProjectClass* project, const char* prefix, int kind, BitSet* training,
                          int row, int h1, int h2, double* predictions, double* probabilities)
{
  (void)prefix; // the waiting thread shows the row with the prefix
  // The network removes unusable rows from the set it is given; the
  // caller's set stays as it was.
  BitSet rows(*training);
  NetworkModel* network = CreateNeuralNetwork(project, &rows, kind, h1, h2, false, false, true);
  if (!network)
    return false;
  network->PrepareMlpWorkBuffers();
  std::vector<double> values(project->ColumnCount + 1), p(CategoryCount(project));
  const double prediction =
      PredictRowInto(project, network, row, values.data(), p.data(), predictions, probabilities);
  delete network;
  return prediction != project->MissingValueCode;
}

bool LeaveOneOutNetwork(ProjectClass* project, const char* prefix, int kind, BitSet* rows,
                        BitSet* validated, int h1, int h2, double* predictions,
                        double* probabilities)
{
  ResetValidationArrays(project, validated, predictions, probabilities);
  NeuralLooRun run{project, prefix, kind, h1, h2, rows, validated, predictions, probabilities,
                   BitSet(*rows), rows->CountSetBits(0, -1), 0, 0.0, -1};
  // An empty set counts as success with nothing validated, and the return avoids creating a pool
  // of no threads.
  if (run.TotalRows <= 0)
    return true;
  const int threads = NeuralWorkerThreads(project);
  {
    ThreadPool pool;
    pool.Create(threads < run.TotalRows ? threads : run.TotalRows, NeuralLeaveOneOutWorker,
                GlobalConfig.GetExecutionPriority());
    pool.StartAll(&run, 0, true);
    pool.WaitAll(ReportLeaveOneOut, &run);
    ReportLeaveOneOut(&run);
    pool.StopAll(true);
    pool.DestroyAll();
  }
  // A stop leaves rows unclaimed: they were not validated either.
  return run.FailedRows == 0 && run.Unclaimed.CountSetBits(0, -1) == 0;
}

// Validates a time series in two ways with one temporary network trained without the held-out
// rows: a direct scoring of those rows when predictions is given, then the project's own
// recursion. When no network can be built it returns without a result, and the predictions stay as
// the caller set them.
void ValidateNetworkTimeSeriesHoldout(ProjectClass* project, const char* prefix, int kind,
                                      BitSet* rows, int h1, int h2, double* predictions,
                                      double* probabilities)
{
  BitSet held(project->RowCount);
  project->SelectTimeSeriesHoldoutRows(project->TimeSeriesValidationCount, 0, &held);
  BitSet training(*rows);
  project->RemoveValidationRows(&training, &held);
  project->SetStageText("%sValidating using hold-out validation rows", prefix);
  NetworkModel* network = CreateNeuralNetwork(project, &training, kind, h1, h2, false, false, false);
  if (!network)
    return;
  // The held-out rows one step ahead from their stored lags, as the other
  // hold-out methods score them.
  if (predictions)
  {
    network->PrepareMlpWorkBuffers();
    ScoreRows(project, "Holdback sample", network, &held, predictions, probabilities, true);
    network->FreeWorkBuffers();
  }
  // The recursion over the held-out periods predicts with the project's
  // network: this one stands in for the final one meanwhile.
  if (!project->CheckStop())
  {
    NetworkModel* kept = project->Network;
    project->Network = network;
    project->ComputeTimeSeriesValidation();
    // The project's network is put back before the temporary one is deleted, so the project is not
    // left pointing at a deleted network.
    project->Network = kept;
  }
  delete network;
}

// Fills holdout and takes those rows out of training; the return value tells whether rows were
// held out. A time series ignores the method and holds rows out when validation at its end is
// switched on. The perceptron's settings are not read here, so BuildPnnModel can pass in its own
// method and percentage.
bool SelectNetworkHoldoutRows(ProjectClass* p, int method, int percent, BitSet* training,
                              BitSet* holdout)
{
  holdout->Resize(p->RowCount);
  holdout->ClearAll();
  bool holdsOut = false;
  if (p->TimeSeriesMode)
  {
    if (p->TimeSeriesValidateEnd)
    {
      p->SelectTimeSeriesHoldoutRows(p->TimeSeriesValidationCount, 0, holdout);
      holdsOut = true;
    }
  }
  else if (ValidationHoldsOutRows(method))
  {
    p->SetActivityText("Selecting data rows for training and testing");
    holdsOut = SelectHeldOutRows(p, method, percent, training, holdout);
  }
  else
    p->SetActivityText("Selecting data rows for training");
  if (holdsOut)
  {
    if (p->WriteValidationRows && p->ValidationRowsFileName[0])
      p->WriteTrainingRows(p->ValidationRowsFileName, holdout);
    p->RemoveValidationRows(training, holdout);
  }
  return holdsOut;
}
