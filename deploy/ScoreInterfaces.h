// What scoring a data file needs from the model types and from the XFM
// engine, each reached through one small table.
//
// Predictors: the Score entry of each model type's registration
// (project/ModelRegistration.h) predicts one scored record from its value
// array; deploy's install fills it at program start. A type without one
// cannot be scored (result 6).
//
// Program: when the project's XFM program is enabled, scoring compiles it,
// binds the record fields to its globals by name and runs it once per
// record through TheScoreProgram. The data pass runs it the same way, reads
// the variables it creates back from its globals and lets its STOREDATA
// store further rows. A build without the XFM engine leaves the
// table empty; a project with an enabled program then scores with result 8,
// a project without one scores without it.
#pragma once

#include "project/ModelRegistration.h"
#include "project/RecordProgram.h"

#include <cstddef>

struct RecordField;

// The prediction of one record.
struct ScorePrediction
{
  double Value;       // predicted value, or category index of a categorical target; missing code when none
  int NodeNumber;     // terminal node reached (single tree), else -1
  int ClusterNumber;  // nearest cluster (K-Means), else -1
};

// A predictor of scored records made for one scoring run of a model type
// whose prediction may run on several threads at once. Scoring then reads
// records in batches, predicts a batch on the run's threads and writes the
// records in their order, so the scored file is the one the type's score
// predictor gives. Predict only reads the model; the object lives for the
// run and the model must not change meanwhile.
class ParallelScorePredictor
{
public:
  virtual ~ParallelScorePredictor() = default;
  // Predicts count records as the type's score predictor does, record i
  // from values + i * stride, into predictions[i] and (when probabilities
  // is not null) the probabilities + i * shareStride, one per target
  // category. work holds WorkSize(count) doubles of the calling thread.
  // done[i] tells whether record i was predicted: off the thread that made
  // the predictor (onMainThread false) a record that only that thread can
  // predict is left undone.
  virtual void PredictRecords(const double* values, size_t stride, int count, double* work,
                              double* probabilities, size_t shareStride,
                              ScorePrediction* predictions, char* done, bool onMainThread) const = 0;
  // Doubles of work a call for count records needs.
  virtual size_t WorkSize(int count) const = 0;
};

// Makes the parallel predictor of the project's model, or null (scoring
// then predicts record by record through the score predictor).
typedef ParallelScorePredictor* (*ParallelScorePredictorMaker)(ProjectClass* project);

// Registers (or with null removes) the maker of a model type 1 to 19.
void SetParallelScorePredictor(int modelType, ParallelScorePredictorMaker make);
ParallelScorePredictorMaker GetParallelScorePredictor(int modelType);

// Registers (or with null removes) the predictor of a model type 1 to 19
// (the Score entry of its registration).
void SetScorePredictor(int modelType, ScorePredictFunction predict);
ScorePredictFunction GetScorePredictor(int modelType);

