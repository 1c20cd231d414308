// One registration record per model type: everything the engine can do
// with a type at run time, each entry optional.
//
// The record lives in the project core so that the layers above it reach a
// type only through it: the analysis run its builder and parameter lines,
// ProjectClass::PredictRow its row predictor, ClearModels the release of its
// model object, the project file its items and records, translation its
// writers and scoring its score predictor. The entries are filled by the
// install call of the subsystem that implements them, at program start:
//
//   void InstallLinearModels()            // in models/stat, for example
//   {
//     ModelRegistration* linear = EditModelRegistration(MODEL_LINEAR);
//     linear->Build = BuildLinearModel;
//     linear->Predict = PredictLinearRow;
//     linear->Release = ReleaseLinearModel;
//     linear->ReadItems = ReadLinearItems;
//     linear->AddItems = AddLinearItems;
//   }
//
// and deploy's install adds linear->TranslateSource and the others. An
// install may run more than once; it only stores the same pointers again.
// An entry left null means the type cannot do that: no builder ends a run
// with result 60, no row predictor predicts the missing-value code, no
// project-file reader ignores the type's items, no translator makes the
// translation fail without a message, no score predictor fails scoring
// with result 6.
//
// Types that share one model object (the function tree the single tree's,
// PNN/GRNN the multilayer perceptron's; the ObjectKind column of the table)
// register its release and its project-file items and records once, on the
// first of them; readers and writers are called once per type in code order.
#pragma once

#include <cstdio>

#include "project/ModelTypes.h"

class BitSet;
class SourceTranslator;
class TioItemList;
struct ProjectFileSink;
struct ScorePrediction;
struct TioListView;

// Builds the model over the analysis rows; writes the local finish time
// into *finishTime when the model and its report are complete. True when
// the model was built.
typedef bool (*ModelBuildFunction)(ProjectClass* project, BitSet* analysisRows,
                                   double* finishTime);
// Writes the type's own lines of the project parameters.
typedef void (*ModelParametersFunction)(ProjectClass* project);
// Predicts one row from its values (one double per data column) with the
// model object: for a categorical target the category index, with one
// probability per target category into probabilities when not null; for a
// continuous target the value. The missing-value code when it cannot.
typedef double (*RowPredictor)(ProjectClass* project, void* model, double* values,
                               double* probabilities);
// Reads the type's items of the main record (body) and the records that
// follow it (file, at the position after the main record and after the
// records of lower type codes); percentOut (may be null) takes the load
// percent. False when an item or record is damaged.
typedef bool (*ModelItemsReader)(ProjectClass* project, const TioListView* body, FILE* file,
                                 int* percentOut);
// Adds the items of the type's built model to the main record; true when
// the project holds none. False when memory runs out.
typedef bool (*ModelItemsWriter)(ProjectClass* project, TioItemList* items);
// Writes the records of the type's built model that follow the main
// record. False when a write fails or memory runs out.
typedef bool (*ModelRecordsWriter)(ProjectClass* project, ProjectFileSink* sink);
// Writes a translation body (C or C++, switch form or SAS, by the frame
// that calls it) through the translator's streams: true on success, else
// false with the reason in message.
typedef bool (*ModelBodyWriter)(SourceTranslator& translator, char* message, int passThrough);
// Writes the type's extra lines of the source-file comment.
typedef void (*ModelCommentWriter)(SourceTranslator& translator);
// Predicts one scored record from its value array (one double per data
// column, category indexes for categorical variables); fills probabilities
// (one per target category) when not null and the model gives them.
typedef void (*ScorePredictFunction)(ProjectClass* project, const double* values,
                                     double* probabilities, ScorePrediction* prediction);

struct ModelRegistration
{
  // ---- Project core (the model's own subsystem)
  ModelBuildFunction Build;                // builder of the analysis run
  ModelParametersFunction WriteParameters; // its lines of the project parameters
  RowPredictor Predict;                    // one-row predictor of its model object
  OwnedObjectRelease Release;              // frees its model object (the owner of a shared object only)
  // ---- Project file (the model's own subsystem)
  ModelItemsReader ReadItems;              // reads its items and records
  ModelItemsWriter AddItems;               // adds its items to the main record
  ModelRecordsWriter WriteRecords;         // writes its records after the main record
  // ---- Translation and scoring (deploy)
  ModelBodyWriter TranslateSource;         // C and C++ body
  ModelCommentWriter SourceComment;        // C and C++ file-comment lines
  ModelBodyWriter TranslateSwitch;         // switch-form body
  ModelBodyWriter TranslateSas;            // SAS body
  ScorePredictFunction Score;              // predictor of scored records
};

// The registration of a code, for an install to fill; null outside 1 to 19
// and for the unused code.
ModelRegistration* EditModelRegistration(int code);
// The registration of a code; a record of null entries for any other code.
const ModelRegistration& GetModelRegistration(int code);
