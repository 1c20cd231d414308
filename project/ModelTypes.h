// The model types: their codes, properties and texts, from the one table
// in ModelTypes.def (read there how a new type plugs in).
#pragma once

#include "project/OwnedObjects.h"

class ProjectClass;

// The type codes, MODEL_<Name> of the table (MODEL_SINGLE_TREE is 1).
enum ModelTypeCode
{
#define KX_MODEL_TYPE(code, Name, ...) MODEL_##Name = code,
#define KX_UNUSED_MODEL_TYPE(code, Name) MODEL_##Name = code,
#define KX_MODEL_TYPE_REGRESSION_TEXTS(...)
#include "project/ModelTypes.def"
#undef KX_MODEL_TYPE
#undef KX_UNUSED_MODEL_TYPE
#undef KX_MODEL_TYPE_REGRESSION_TEXTS
};

// Lowest and highest type code.
const int FirstModelType = 1;
const int LastModelType = 19;

// Properties of a type (the flags column).
enum ModelTypeFlag : unsigned
{
  MODEL_FLAG_TREE = 1u << 0,                    // grown as decision trees (tree parameters, variable weights, surrogate splits)
  MODEL_FLAG_FOREST = 1u << 1,                  // a decision tree forest (its own missing-value method and predictor draws)
  MODEL_FLAG_CLASSIFICATION_ONLY = 1u << 2,     // refuses a continuous target
  MODEL_FLAG_TRANSLATED = 1u << 3,              // has a C and C++ translation
  MODEL_FLAG_PROGRESS_WINDOW = 1u << 4,         // shows a progress window while it is built
  MODEL_FLAG_TIME_SERIES = 1u << 5,             // offered for a time-series project
  MODEL_FLAG_REFUSES_TIME_SERIES = 1u << 6,     // the check of the settings refuses it in a time series
  MODEL_FLAG_TARGET_OPTIONAL = 1u << 7,         // runs without a target variable
  MODEL_FLAG_RUNS_WITHOUT_PREDICTORS = 1u << 8, // runs with no predictor (intercept only)
  MODEL_FLAG_UNUSED = 1u << 9,                  // a code no model type has
  MODEL_FLAG_TWO_CATEGORIES = 1u << 10,         // a categorical target must have exactly two categories
  MODEL_FLAG_PROBABILITY_TARGET = 1u << 11      // a continuous target must hold probabilities (0 to 1)
};

// The texts of a type for one kind of target; null where the type has none.
struct ModelTypeTexts
{
  const char* Report;      // "Type of model: %s" of the project parameters
  const char* Source;      // " *  Model type: %s" of a C or C++ source file
  const char* Sas;         // " *  Model type: %s" of a SAS source file
  const char* SasComment;  // comment of the SAS "_ModelType_" statement
  const char* Define;      // "#define MODELTYPE_%s" of the scoring header
};

// One row of the table.
struct ModelTypeRow
{
  int Code;                        // type code 1 to 19
  const char* Name;                // symbolic name ("SINGLE_TREE")
  unsigned Flags;                  // ModelTypeFlag bits
  OwnedObjectKind ObjectKind;      // kind of its model object; OWNED_KIND_COUNT for none
  int MenuPosition;                // place in the user interface's lists from 1; 0 when not offered
  const char* MenuName;            // name in those lists, or null
  ModelTypeTexts Categorical;      // texts with a categorical target
  ModelTypeTexts Continuous;       // texts with a continuous target
  const char* RefusalName;         // name in "%s models cannot be used for ..." or null
};

// The row of a code, or null outside 1 to 19.
const ModelTypeRow* FindModelTypeRow(int code);
// True for the codes 1 to 19 (the unused code 6 included).
bool IsModelTypeCode(int code);
// True when the code's row has every bit of flags; false outside 1 to 19.
bool ModelTypeHas(int code, unsigned flags);

inline bool ModelTypeIsTree(int code) { return ModelTypeHas(code, MODEL_FLAG_TREE); }
inline bool ModelTypeIsForest(int code) { return ModelTypeHas(code, MODEL_FLAG_FOREST); }
inline bool ModelTypeIsClassificationOnly(int code)
{
  return ModelTypeHas(code, MODEL_FLAG_CLASSIFICATION_ONLY);
}
inline bool ModelTypeHasTranslators(int code) { return ModelTypeHas(code, MODEL_FLAG_TRANSLATED); }
// True for a code outside 1 to 19: such a code runs as a single tree.
inline bool ModelTypeNeedsTarget(int code) { return !ModelTypeHas(code, MODEL_FLAG_TARGET_OPTIONAL); }
// True when the user interface offers the type.
bool ModelTypeIsOffered(int code);

// The texts of a code for a categorical or continuous target; every text
// null for a code outside 1 to 19.
const ModelTypeTexts& GetModelTypeTexts(int code, bool categoricalTarget);

// The codes the user interface offers, in its order (all of them, or only
// those offered for a time series), into codes (room for LastModelType);
// returns how many.
int ListOfferedModelTypes(bool timeSeries, int* codes);

// The code whose row owns the model object of a kind (the first row that
// names it), or 0 when no model type has objects of the kind.
int ModelTypeOfObjectKind(OwnedObjectKind kind);

// The model object the project holds in the slot of a code, or null.
void* ModelObjectOfType(const ProjectClass* project, int code);
