/*
 * Connects the neural model kinds to the rest of the program through function pointers in their
 * model registrations. Small adapters in the unnamed namespace cast the untyped model pointer back
 * to NetworkModel and forward to the project or the network. InstallNeuralModels stores them, adds
 * the pair of work-buffer handlers, then lets the cascade, GMDH and RBF code install itself.
 */
#include "models/neural/common/NeuralModels.h"

#include "models/neural/cascade/CascadeModel.h"
#include "models/neural/gmdh/GmdhModel.h"
#include "models/neural/common/NetworkModel.h"
#include "models/neural/mlp/NeuralBuild.h"
#include "models/neural/mlp/NeuralRecords.h"
#include "models/neural/rbf/RbfNetwork.h"
#include "project/ModelRegistration.h"
#include "project/ProjectClass.h"
#include "project/RowPredictors.h"

namespace
{

bool BuildPerceptron(ProjectClass* project, BitSet* analysisRows, double* finishTime)
{
  return project->BuildMultilayerPerceptron(analysisRows, finishTime);
}

double PredictPerceptronRow(ProjectClass* project, void* model, double* values,
                            double* probabilities)
{
  return PredictNeuralNetwork(project, static_cast<NetworkModel*>(model), values, probabilities);
}

bool BuildPnn(ProjectClass* project, BitSet* analysisRows, double* finishTime)
{
  return project->BuildPnnModel(analysisRows, finishTime);
}

void ReleaseNetwork(void* model)
{
  delete static_cast<NetworkModel*>(model);
}

void PrepareNetwork(NetworkModel* network)
{
  // The logistic table is process-wide and filled once, so repeating the call for each network
  // costs little.
  InitLogisticTable();
  network->PrepareWorkBuffers();
}

void ReleaseNetworkBuffers(NetworkModel* network)
{
  network->FreeWorkBuffers();
}

} // namespace

void InstallNeuralModels()
{
  InitLogisticTable();
  ModelRegistration* mlp = EditModelRegistration(MODEL_MLP);
  mlp->Build = BuildPerceptron;
  mlp->Predict = PredictPerceptronRow;
  mlp->Release = ReleaseNetwork;
  mlp->ReadItems = ReadNeuralItems;
  mlp->AddItems = AddNeuralItems;
  // PNN/GRNN shares the perceptron's network object: its release and its
  // project-file items are the perceptron's registration.
  ModelRegistration* pnn = EditModelRegistration(MODEL_PNN_GRNN);
  pnn->Build = BuildPnn;
  // One predictor serves both registrations because PredictNeuralNetwork branches on the network's
  // kind, sending kind 2 to PredictPnn.
  pnn->Predict = PredictPerceptronRow;
  SetNetworkBufferHandlers(PrepareNetwork, ReleaseNetworkBuffers);
  InstallCascadeModel();
  InstallGmdhModels();
  InstallRbfModel();
}
