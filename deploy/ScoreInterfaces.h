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

struct ScoreProgramInterface
{
  // Compiles and loads the project's program; an opaque run-time, or null
  // when it does not compile or load.
  void* (*Load)(ProjectClass* project) = nullptr;
  // Binds every field to the program global of its variable's name and runs
  // the program's start (presets, DOINGSCORE, "StartRun").
  void (*Start)(void* runtime, RecordField* fields, int count) = nullptr;
  // Runs the program for one record: 0 and *keep (false: the program
  // rejected the record), or 43 when the run failed.
  int (*RunRecord)(void* runtime, RecordField* fields, int count, int recordNumber,
                   bool* keep) = nullptr;
  // Runs "EndRun" and frees the run-time.
  void (*End)(void* runtime) = nullptr;

  // ---- What the data pass and record prediction need besides
  // Reads the program global bound to a field back: PROGRAM_GLOBAL_TEXT
  // with its text (size bytes), PROGRAM_GLOBAL_NUMBER with its value (an
  // integer or real global), PROGRAM_GLOBAL_NONE for a field without one.
  int (*ReadGlobal)(void* runtime, const RecordField* field, char* text, int size,
                    double* value) = nullptr;
  // The program's STOREDATA during a data pass: the run-time calls
  // store(context) to keep the current record as one more data row; the
  // result is the store's (0 or a result code).
  void (*SetStoreCallback)(void* runtime, int (*store)(void* context), void* context) = nullptr;
  // Where the program's printed text goes: print(context, text) for each
  // text, or nowhere with a null print (scoring drops it).
  void (*SetOutputCallback)(void* runtime, void* context,
                            void (*print)(void* context, const char* text)) = nullptr;
};

// Kinds of a program global read back (ScoreProgramInterface::ReadGlobal).
enum ProgramGlobalKind
{
  PROGRAM_GLOBAL_NONE = 0,
  PROGRAM_GLOBAL_TEXT = 1,
  PROGRAM_GLOBAL_NUMBER = 2
};

extern ScoreProgramInterface TheScoreProgram;
