// One-row prediction with a trained perceptron from a record's values.
#include <cstdlib>

#include "models/neural/common/NetworkModel.h"
#include "models/neural/mlp/NeuralBuild.h"
#include "models/neural/mlp/MlpInputVector.h"
#include "models/neural/pnn/PnnNetwork.h"
#include "project/ProjectClass.h"

// Returns the category or value predicted, or MissingValueCode when there is no usable network,
// memory runs out or no input vector can be formed.
double PredictNeuralNetwork(ProjectClass* project, NetworkModel* network, const double* values,
                            double* probabilities)
{
  if (network && network->kind == 2)
    return PredictPnn(project, network, values, probabilities, false);
  if (!network || network->kind != 1 || !network->weights)
    return project->MissingValueCode;
  InitLogisticTable();
  // One extra slot holds the bias, so 599 inputs still fit the local array and 600 go to the heap.
  const int n = network->inputCount + 1;
  double local[600];
  double* x = n <= 600 ? local : static_cast<double*>(malloc(sizeof(double) * n));
  if (!x)
    return project->MissingValueCode;
  double result = project->MissingValueCode;
  if (MlpInputVectorFromValues(project, network, values, x))
  {
    if (network->categoricalTarget)
    {
      // The category prediction is given a probability buffer even when the caller wants none.
      double stack[300];
      double* p = probabilities;
      if (!p)
        p = network->outputCount <= 300
                ? stack
                : static_cast<double*>(malloc(sizeof(double) * network->outputCount));
      if (p)
        result = network->PredictMlpCategory(x, p);
      // Frees only a buffer allocated here, not the caller's or the stack's.
      if (p && p != probabilities && p != stack)
        free(p);
    }
    else
      result = network->PredictMlpValue(x);
  }
  if (x != local)
    free(x);
  return result;
}
