// The PNN/GRNN network (model type 10): a NetworkModel of kind 2 whose
// neurons are its training rows and whose weights are the kernel sigmas.
// Its evaluation is NetworkModel::PnnTrial (PnnKernel.cpp), its sigma
// training NetworkModel::TrainPnnSigmas (PnnTraining.cpp), its build
// ProjectClass::BuildPnnModel (PnnBuild.cpp).
#pragma once

class BitSet;
class NetworkModel;
class ProjectClass;
class VarClass;

// The evaluation workers of one build: MaxThreads below 2, or fewer than
// 100 training rows, leave evaluations serial. Released at the end of the
// build, so later predictions are serial.
void SetupPnnWorkers(int trainingRowCount);
void ReleasePnnWorkers();

// The replacement of the variable's missing value in a row the network
// reads: its first surrogate present in the row (the network's stored row
// when it has one, else the project's data); else the column's median over
// the training rows, or the variable's default value. From a stored row
// with no surrogate present the default value, as scoring and the
// generated code replace it.
double GetPnnSurrogateValue(ProjectClass* project, const NetworkModel* network, int row,
                            VarClass* variable);
// The input vector of a row (the network's stored rows when it has them):
// continuous inputs (x - column centre) / column spread, 1/0 indicators,
// missing values replaced by the missing-value mode; its weight and target
// (category index or value) when asked.
bool GetPnnInputVector(ProjectClass* project, int row, const NetworkModel* network,
                       double* weight, double* x, double* target);
// Fills the inputs of one variable from its value; returns the next input.
int FillPnnVariableInputs(const NetworkModel* network, const VarClass* variable, int first,
                          double value, double* x);

// A network of the neuron rows with its sigmas trained on the rows (both
// sets lose their unusable rows), or null after the reason went into the
// report (when reportErrors). onWorker: built on a validation worker.
NetworkModel* CreatePnnNetwork(ProjectClass* project, BitSet* neurons, BitSet* rows,
                               bool reportErrors, bool onWorker);
// Each predictor column's weighted median (mode) and interquartile range
// over the rows; spreads not above 0 become 1 with clamp.
bool ComputePnnCentresAndSpreads(ProjectClass* project, NetworkModel* network, BitSet* rows,
                                 bool clamp);

// One record's values (one per data column): the category with its
// probabilities, or the value; the missing code when an input cannot be
// formed.
double PredictPnn(ProjectClass* project, NetworkModel* network, const double* values,
                  double* probabilities, bool allowParallel);

// Diagnostic text of the network into the file path (replacing it): its
// input and output counts and sigma kind, the sigmas, the centres and
// spreads of its predictor columns and the predictor values of its training
// rows. False when the path is empty or the file could not be written.
bool DumpPnnNetwork(ProjectClass* project, NetworkModel* network, const char* path);

// The sigma section of the report.
void WritePnnSigmaReport(ProjectClass* project, NetworkModel* network);

// ---- Neuron removal (PnnNeuronRemoval.cpp)
// Removes neurons greedily from neurons (evaluated over rows, leave-one-out
// when asked) by the criterion (1 down to count neurons, 2 least error, 3
// fewest neurons without exceeding the initial error); the visited sizes
// into the project's model-size table when record. False when nothing
// could be removed.
bool RemoveUnnecessaryNeurons(ProjectClass* project, NetworkModel* network, bool leaveOneOut,
                              BitSet* neurons, const BitSet* rows, int criterion, int count,
                              bool record);
// The removal with the project's settings over the network's neuron rows,
// then (when asked) a network retrained on the survivors, kept when its
// figures are better (*improved; the given network is then freed). The
// network to keep.
NetworkModel* RemoveNeuronsAndRetrain(ProjectClass* project, NetworkModel* network,
                                      bool leaveOneOut, const BitSet* neuronRows, bool* improved,
                                      bool record);
// The "Model Size Summary Report" of a recorded removal and its summary.
void WritePnnModelSizeReport(ProjectClass* project, NetworkModel* network);
void WritePnnRemovalSummary(ProjectClass* project, bool improved);
