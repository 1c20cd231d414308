// Scoring records in batches with a model that predicts on several threads.
//
// The calling thread reads and parses records into one batch while the
// helper threads predict the batch before it; once that one is predicted,
// the new batch goes to the helpers and the calling thread writes the
// predicted one, record by record in file order, and then reads on. So
// reading and writing overlap the prediction, and the calling thread joins
// the prediction only when its own work is done. Two batches are held at
// most. The first batches are small, so the helpers start soon.
//
// Records that only the calling thread can predict are predicted on it, in
// their order, while no helper is inside the model.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "deploy/ScoreInterfaces.h"
#include "foundation/ParallelLoop.h"

// Records read ahead: their value arrays and what writing them needs.
struct ScoreBatch
{
  int Count = 0;                          // records held
  std::vector<double> Values;             // value arrays, Width per record
  std::vector<std::string> Lines;         // each record's input columns
  std::vector<int> Targets;               // each record's target field
  std::vector<double> Actuals;            // each record's actual target
  std::vector<double> Probabilities;      // Categories per record
  std::vector<ScorePrediction> Predictions; // each record's prediction
  std::vector<char> Done;                 // the record was predicted
};

class ScoreBatchPipeline
{
public:
  // Writes record `record` of the batch with its prediction and
  // probabilities (null without categories); false when the write failed,
  // which ends the writing.
  typedef std::function<bool(ScoreBatch& batch, int record, const double* probabilities)> Writer;

  // Sets up the batches for records of `width` values and `categories`
  // probabilities, predicted on `threads` threads (the caller among them).
  // May throw std::bad_alloc.
  void Prepare(const ParallelScorePredictor* predictor, int threads, int width, int categories,
               double missing, Writer write);

  // The batch being filled: the record added next is Filling().Count; the
  // caller raises Count. Hand it on when Full().
  ScoreBatch& Filling() { return Batches[FillingIndex]; }
  bool Full() const { return Batches[FillingIndex].Count >= Limit; }
  int Width() const { return BatchWidth; }

  // Waits for the batch being predicted, hands the filled one to the
  // helpers and writes the predicted one. False once a write failed.
  bool HandOn();
  // Predicts and writes every record held (or, after a failed write, only
  // waits for the helpers). False when a write failed.
  bool Drain();

private:
  void StartPrediction(ScoreBatch& batch);
  // Waits until the batch on the helpers is predicted and predicts its
  // records left to the calling thread.
  void FinishPrediction(ScoreBatch& batch);
  bool WriteBatch(ScoreBatch& batch);

  const ParallelScorePredictor* Predictor = nullptr; // the model's parallel predictor
  Writer Write;                          // writes one record
  int Helpers = 0;                       // helper threads besides the calling one
  int BatchWidth = 0;                    // doubles of a record's value array
  int Categories = 0;                    // probabilities of a record
  double Missing = 0.0;                  // the missing-value code
  int Limit = 0;                         // records the filling batch takes
  int Slice = 0;                         // records a thread predicts at a time
  int Capacity = 0;                      // records a batch holds at most
  ScoreBatch Batches[2];                 // one filling, one predicting (or written)
  int FillingIndex = 0;                  // the batch being filled
  bool Predicting = false;               // the other batch is on the helpers
  bool Failed = false;                   // a write failed
  std::vector<std::vector<double>> Work; // work of each participant
  ParallelLoopTask Loop;                 // the prediction on the helpers (last: it goes first)
};

// Records a batch holds at most and records a thread predicts at a time;
// 0 restores the defaults. For tests, which want many small batches.
void SetScoreBatchSize(int capacity, int slice);
