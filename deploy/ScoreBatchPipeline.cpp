#include "deploy/ScoreBatchPipeline.h"

#include <algorithm>

namespace
{
const int DefaultCapacity = 65536; // records of a batch
const int DefaultSlice = 8192;     // records a thread predicts at a time
int CapacitySetting = DefaultCapacity;
int SliceSetting = DefaultSlice;
} // namespace

void SetScoreBatchSize(int capacity, int slice)
{
  CapacitySetting = capacity > 0 ? capacity : DefaultCapacity;
  SliceSetting = slice > 0 ? slice : DefaultSlice;
}

void ScoreBatchPipeline::Prepare(const ParallelScorePredictor* predictor, int threads, int width,
                                 int categories, double missing, Writer write)
{
  Predictor = predictor;
  Write = std::move(write);
  Helpers = threads > 1 ? threads - 1 : 0;
  BatchWidth = width;
  Categories = categories;
  Missing = missing;
  Capacity = CapacitySetting;
  Slice = std::min(SliceSetting, Capacity);
  // The first batch is read before any prediction can start: a slice.
  Limit = Helpers > 0 ? Slice : Capacity;
  // Without helpers nothing overlaps: one batch serves.
  const int batches = Helpers > 0 ? 2 : 1;
  for (int b = 0; b < batches; b++)
  {
    ScoreBatch& batch = Batches[b];
    batch.Count = 0;
    batch.Values.resize((size_t)Capacity * width);
    batch.Lines.resize(Capacity);
    batch.Targets.resize(Capacity);
    batch.Actuals.resize(Capacity);
    batch.Probabilities.resize((size_t)Capacity * categories);
    batch.Predictions.resize(Capacity);
    batch.Done.resize(Capacity);
  }
  Work.assign(Helpers + 1, std::vector<double>(predictor->WorkSize(Slice)));
}

void ScoreBatchPipeline::StartPrediction(ScoreBatch& batch)
{
  const int count = batch.Count;
  const size_t K = static_cast<size_t>(Categories);
  std::fill(batch.Probabilities.begin(), batch.Probabilities.begin() + count * K, Missing);
  const ScorePrediction none = {Missing, -1, -1};
  std::fill(batch.Predictions.begin(), batch.Predictions.begin() + count, none);
  // Slices of records, so a helper takes many records at a time.
  const int slices = (count + Slice - 1) / Slice;
  ScoreBatch* held = &batch;
  Loop.Start(slices, Helpers, [this, held, count, K](int item, int participant) {
    ScoreBatch& b = *held;
    const int first = item * Slice;
    const int n = std::min(count - first, Slice);
    Predictor->PredictRecords(&b.Values[(size_t)first * BatchWidth], BatchWidth, n,
                              Work[participant].data(), K ? &b.Probabilities[first * K] : nullptr, K,
                              &b.Predictions[first], &b.Done[first], false);
  });
  Predicting = true;
}

void ScoreBatchPipeline::FinishPrediction(ScoreBatch& batch)
{
  Loop.Finish();
  Predicting = false;
  const size_t K = static_cast<size_t>(Categories);
  for (int i = 0; i < batch.Count; i++)
    if (!batch.Done[i])
    {
      // A record only this thread can predict.
      double* probabilities = K ? &batch.Probabilities[i * K] : nullptr;
      if (probabilities)
        std::fill(probabilities, probabilities + K, Missing);
      Predictor->PredictRecords(&batch.Values[(size_t)i * BatchWidth], BatchWidth, 1, Work[0].data(),
                                probabilities, K, &batch.Predictions[i], &batch.Done[i], true);
    }
}

bool ScoreBatchPipeline::WriteBatch(ScoreBatch& batch)
{
  const size_t K = static_cast<size_t>(Categories);
  for (int i = 0; i < batch.Count && !Failed; i++)
    if (!Write(batch, i, K ? &batch.Probabilities[i * K] : nullptr))
      Failed = true;
  batch.Count = 0;
  return !Failed;
}

bool ScoreBatchPipeline::HandOn()
{
  if (Failed)
    return false;
  ScoreBatch& filled = Batches[FillingIndex];
  if (Helpers <= 0)
  {
    // One thread: predict and write, as record by record.
    StartPrediction(filled);
    FinishPrediction(filled);
    return WriteBatch(filled);
  }
  ScoreBatch& other = Batches[1 - FillingIndex];
  if (Predicting)
    FinishPrediction(other);
  if (filled.Count > 0)
    StartPrediction(filled);
  // The predicted batch is written while the helpers predict the filled
  // one; then it takes the next records.
  FillingIndex = 1 - FillingIndex;
  Limit = std::min(Capacity, Limit * 2);
  return WriteBatch(other);
}

bool ScoreBatchPipeline::Drain()
{
  ScoreBatch& other = Batches[1 - FillingIndex];
  if (Failed)
  {
    // Nothing more is written; the helpers only leave the batch.
    if (Predicting)
      FinishPrediction(other);
    Batches[0].Count = Batches[1].Count = 0;
    return false;
  }
  if (!HandOn())
  {
    if (Predicting)
      FinishPrediction(Batches[1 - FillingIndex]);
    return false;
  }
  if (Predicting)
  {
    ScoreBatch& last = Batches[1 - FillingIndex];
    FinishPrediction(last);
    return WriteBatch(last);
  }
  return true;
}
