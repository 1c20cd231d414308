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

struct RecordField;

// The prediction of one record.
struct ScorePrediction
{
  double Value;       // predicted value, or category index of a categorical target; missing code when none
  int NodeNumber;     // terminal node reached (single tree), else -1
  int ClusterNumber;  // nearest cluster (K-Means), else -1
};

// Registers (or with null removes) the predictor of a model type 1 to 19
// (the Score entry of its registration).
void SetScorePredictor(int modelType, ScorePredictFunction predict);
ScorePredictFunction GetScorePredictor(int modelType);

