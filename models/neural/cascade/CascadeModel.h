// The cascade-correlation network a project keeps (model type 12), its
// evaluation and prediction, the encoding of a record into its inputs, the
// build of one network from data rows, and the model's build and reports.
#pragma once

#include <cstdio>

class BitSet;
class TioItemList;
struct TioListView;
class CascadeBuild;
class ProjectClass;
class VarClass;
struct ModelInput;
struct ModelSizeRow;

class CascadeClass
{
public:
  CascadeClass() = default;
  virtual ~CascadeClass();
  CascadeClass(const CascadeClass&) = delete;
  CascadeClass& operator=(const CascadeClass&) = delete;

  // The outputs of the encoded inputs. False when memory for a network of
  // more than 300 units runs out.
  bool Evaluate(const double* inputs, double* outputs) const;
  // Takes the working network of a finished training.
  bool CopyFromTrainingNetwork(const CascadeBuild& engine);
  // Allocates the weight and type arrays for the counts set; false when
  // memory runs out.
  bool AllocateArrays();

  int trainingRowCount = 0;          // rows the network was trained on
  int predictorCount = 0;            // predictor variables feeding inputs
  int modelInputCount = 0;           // ModelInput entries (= inputCount)
  int inputCount = 0;                // network inputs
  int outputCount = 0;               // 1 (continuous, two categories) or one per category
  ModelInput* modelInputs = nullptr; // inputs (malloc)
  ModelSizeRow* sizeRows = nullptr;  // the network's model-size table (malloc)
  int sizeRowCount = 0;
  int sizeStep = 1;
  int hiddenCount = 0;               // hidden neurons
  double** unitWeights = nullptr;    // unitCount arrays; unit i holds i weights (null below the hidden units)
  double** outputWeights = nullptr;  // outputCount arrays of unitCount weights
  int* unitTypes = nullptr;          // unitCount codes (0 for bias and inputs)
  int* outputTypes = nullptr;        // outputCount codes
  int unitCount = 0;                 // 1 + inputCount + hiddenCount
  double targetLow = 0, targetHigh = 0; // range of the target
};

// "Undefined", "Sigmoid & Gaussian", "Sigmoid", "Gaussian", "Linear" or
// "(illegal)".
const char* CascadeNeuronTypeName(int code);

// The category (probabilities: at least max(2, outputs) values) or the
// value of the network's encoded inputs.
double PredictCascadeCategory(ProjectClass* project, const CascadeClass* network,
                              const double* inputs, double* probabilities, double* rawOutputs);
double PredictCascadeValue(const CascadeClass* network, const double* inputs, double* rawOutput);
// The prediction of a record's values (one per data column; category
// indexes for categorical variables): the missing code when a missing
// value cannot be replaced.
double PredictCascade(ProjectClass* project, CascadeClass* network, const double* values,
                      double* probabilities);
// The encoded input vector of a record; false when a missing value cannot
// be replaced (missing-value setting 0).
bool CascadeInputVector(ProjectClass* project, const CascadeClass* network, const double* values,
                        double* x);

void WriteCascadeParametersReport(ProjectClass* project, const CascadeClass* network);

// One network of the training rows (rows the set-up drops leave the sets),
// validated on the validation rows when given; null after the reason went
// into the report (report on) or for lack of rows. validationSteers: the
// validation rows may stop growth (size search only). *memoryFailed is set
// when memory ran out.
CascadeClass* BuildCascadeNetwork(ProjectClass* project, BitSet* training, BitSet* validation,
                                  int minNeurons, int maxNeurons, int seed, bool report,
                                  bool validationSteers, bool showStatus, bool* memoryFailed);
// The same with the model-build seed + 13, no report, the validation rows
// (when given) stopping growth.
CascadeClass* BuildCascadeNetworkDefault(ProjectClass* project, BitSet* training,
                                         BitSet* validation, int minNeurons, int maxNeurons);

// The network's item of the project file's main record (322): false when
// the item is damaged (its counts disagree); a network without it is left
// out.
bool ReadCascadeItems(ProjectClass* project, const TioListView* body, FILE* file, int* percentOut);
bool AddCascadeItems(ProjectClass* project, TioItemList* items);

// Registers the cascade-correlation network (type 12): builder, row
// predictor, release and project-file items.
void InstallCascadeModel();
