// The RBF network's list in the project file (item 316): counts, target
// offset and scale, class weights, output biases, one list per neuron
// (centre, width, weights, lambda, score) and the inputs by column and
// category.
#include <cstdint>
#include <cstdlib>
#include <new>

#include "models/neural/rbf/RbfNetwork.h"
#include "models/neural/mlp/NeuralRecords.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"
#include "projectfile/Tio.h"
#include "projectfile/TioItemList.h"
#include "projectfile/VariableRecords.h"

namespace
{

// Saves a network with final weights as one nested list in the project file and rebuilds it from
// there. Reading checks the counts against the project's target before allocating by them, fills a
// separate network, binds its inputs to the project's variables and only then replaces
// project->Rbf, so a failed read leaves the present network in place. Reader and writer share the
// tag numbers, so a tag must change on both sides. The kernel kind is not stored: a loaded network
// evaluates by widths, which the kind-2 construction keeps at twice the radius.
const int RbfItemTag = 316;
// Neuron k has the tag NeuronBase + k with k from 1, so the first is 50001.
const int NeuronBase = 50000;
const int InputBase = 200;
// Counts beyond these cannot come from a network the system built.
const int MaxCount = 1000000;

// True only when the blob fills the array exactly: three doubles need 24 bytes, and a shorter blob
// fails the length test.
template <class T>
bool ReadExactBlob(TioListView list, int tag, T* out, int count)
{
  size_t length = 0;
  return ReadTioBlob(list, tag, out, sizeof(T) * count, &length) && length == sizeof(T) * count;
}

bool InRange(int32_t v, int low, int high)
{
  return v >= low && v <= high;
}

// The counts start at -1, which never matches because the caller passes at least one input and one
// output. Init must come before the other reads: it sizes the vectors the blobs go into and zeroes
// score and lambda.
bool ReadNeuron(TioListView list, int inputs, int outputs, RbfNeuron* n)
{
  int32_t n10 = -1, n11 = -1;
  ReadTioInt(list, 10, &n10);
  ReadTioInt(list, 11, &n11);
  if (n10 != inputs || n11 != outputs)
    return false;
  n->Init(inputs, outputs);
  ReadTioDouble(list, 12, &n->score);
  ReadTioDouble(list, 16, &n->lambda);
  if (!ReadExactBlob(list, 13, n->centre.data(), inputs) ||
      !ReadExactBlob(list, 14, n->width.data(), inputs) ||
      !ReadExactBlob(list, 15, n->outputWeights.data(), outputs))
    return false;
  // A width divides the squared distance.
  for (int j = 0; j < inputs; j++)
    if (!(n->width[j] > 0) || n->centre[j] != n->centre[j])
      return false;
  return true;
}

// 0 read, 1 absent or without all inputs (left out), 2 damaged.
int ReadRbf(ProjectClass* project, const TioListView* body)
{
  TioListView list;
  if (!FindTioList(*body, RbfItemTag, &list))
    return 1;
  int32_t variables = 0, inputs = -1, outputs = -1, neurons = -1, logTarget = 0, spare = 0;
  int32_t categories = 0, modelInputs = -1;
  ReadTioInt(list, 10, &variables);
  ReadTioInt(list, 11, &inputs);
  ReadTioInt(list, 12, &outputs);
  ReadTioInt(list, 13, &neurons);
  ReadTioInt(list, 15, &logTarget);
  ReadTioInt(list, 18, &spare);
  ReadTioInt(list, 22, &categories);
  ReadTioInt(list, 19, &modelInputs);
  VarClass* target = project->TargetVariable;
  if (!target)
    for (VarClass* var = project->Variables; var; var = var->Next)
      if (var->Role == ROLE_TARGET)
        target = var;
  const bool categorical = target && target->IsCategorical;
  // A two-category target has a single output, as a continuous one does; three categories need
  // three outputs.
  const int expectedOutputs = categorical && target->CategoryCount > 2 ? target->CategoryCount : 1;
  if (!target || !InRange(inputs, 1, MaxCount) || modelInputs != inputs ||
      !InRange(neurons, 0, MaxCount) || outputs != expectedOutputs ||
      !InRange(logTarget, 0, 1) || (categorical && categories != target->CategoryCount))
    return 2;
  auto* net = new (std::nothrow) RbfNetwork;
  if (!net)
    return 2;
  // Deleting net also frees the neurons pushed so far and the inputs, so each failure below needs
  // only a result code.
  auto damaged = [&](int result) {
    delete net;
    return result;
  };
  net->variableCount = variables;
  net->inputCount = inputs;
  net->outputCount = outputs;
  net->logTarget = logTarget;
  net->networkInteger = spare;
  net->targetCategories = net->categoryCount = categories;
  ReadTioDouble(list, 14, &net->targetOffset);
  ReadTioDouble(list, 17, &net->trainingError);
  net->outputBias.assign(outputs, 0.0);
  if (!ReadExactBlob(list, 20, net->outputBias.data(), outputs))
    return damaged(2);
  if (categories > 1)
  {
    net->classWeights.assign(categories, 0.0);
    if (!ReadExactBlob(list, 21, net->classWeights.data(), categories))
      return damaged(2);
  }
  net->neurons.assign(1, nullptr);
  for (int k = 1; k <= neurons; k++)
  {
    TioListView item;
    auto* n = new (std::nothrow) RbfNeuron;
    if (!n)
      return damaged(2);
    // Pushed before it is read, so that net owns it and damaged frees it when the read fails.
    net->neurons.push_back(n);
    if (!FindTioList(list, NeuronBase + k, &item) || !ReadNeuron(item, inputs, outputs, n))
      return damaged(2);
  }
  net->neuronCount = neurons;
  net->inputs = static_cast<ModelInput*>(calloc(inputs, sizeof(ModelInput)));
  if (!net->inputs)
    return damaged(2);
  // Result 1 drops this network without an error, since ReadRbfItems fails only on 2.
  if (!ReadModelInputLists(list, InputBase, net->inputs, inputs))
    return damaged(1);
  project->BindModelInputs(net->inputs, inputs);
  for (int i = 0; i < inputs; i++)
  {
    const ModelInput& in = net->inputs[i];
    const VarClass* var = in.Variable;
    // An input with a category code of 0 or more needs a categorical variable with more categories
    // than the code, so 3 categories allow 0 to 2; a variable that is not categorical needs a
    // negative code. The target cannot be an input.
    if (!var || var->Role == ROLE_TARGET || (in.CategoryCode >= 0) != var->IsCategorical ||
        in.CategoryCode >= var->CategoryCount)
      return damaged(2);
  }
  delete project->Rbf;
  project->Rbf = net;
  return 0;
}

} // namespace

bool ReadRbfItems(ProjectClass* project, const TioListView* body, FILE*, int*)
{
  return ReadRbf(project, body) != 2;
}

bool AddRbfItems(ProjectClass* project, TioItemList* items)
{
  const RbfNetwork* n = project->Rbf;
  // Without final weights outputBias is empty and the network is left out of the file, which
  // counts as success.
  if (!n || n->outputBias.size() != static_cast<size_t>(n->outputCount))
    return true;
  TioItemList list;
  // The input count goes out under both 11 and 19; ReadRbf refuses a list where the two differ.
  bool ok = list.AddInt(10, n->variableCount) && list.AddInt(11, n->inputCount) &&
            list.AddInt(12, n->outputCount) && list.AddInt(13, n->neuronCount) &&
            list.AddDouble(14, n->targetOffset) && list.AddInt(15, n->logTarget) &&
            list.AddDouble(17, n->trainingError) && list.AddInt(18, n->networkInteger) &&
            list.AddInt(22, n->targetCategories) && list.AddInt(19, n->inputCount);
  if (ok && !n->classWeights.empty())
    ok = list.AddBlob(21, n->classWeights.data(), sizeof(double) * n->classWeights.size(), false);
  ok = ok && list.AddBlob(20, n->outputBias.data(), sizeof(double) * n->outputCount, false);
  for (int k = 1; ok && k <= n->neuronCount; k++)
  {
    const RbfNeuron* r = n->neurons[k];
    TioItemList neuron;
    ok = neuron.AddInt(10, r->inputCount) && neuron.AddInt(11, r->outputCount) &&
         neuron.AddDouble(12, r->score) && neuron.AddDouble(16, r->lambda) &&
         neuron.AddBlob(13, r->centre.data(), sizeof(double) * r->inputCount, false) &&
         neuron.AddBlob(14, r->width.data(), sizeof(double) * r->inputCount, false) &&
         neuron.AddBlob(15, r->outputWeights.data(), sizeof(double) * r->outputCount, false) &&
         AddSerialisedList(&list, NeuronBase + k, &neuron);
  }
  ok = ok && AddModelInputLists(&list, InputBase, n->inputs, n->inputCount);
  return ok && AddSerialisedList(items, RbfItemTag, &list);
}
