// The GMDH model in the project file (item 513): the model's settings, each
// network with its nodes, and the inputs by column and category.
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "models/neural/gmdh/GmdhModel.h"
#include "models/neural/mlp/NeuralRecords.h"
#include "project/ProjectClass.h"
#include "projectfile/Tio.h"
#include "projectfile/TioItemList.h"
#include "projectfile/TioMatrix.h"
#include "projectfile/VariableRecords.h"

namespace
{

// Turns a trained GMDH model into nested tagged lists and back. The model's list holds its
// settings, one list per network and one per input; each network's list holds one list per node.
// Links between nodes are saved as node indexes, so reading first creates all nodes of a network
// and then turns the indexes into pointers. Reading builds a separate model and hands it to the
// project only once everything has been checked. The writing and reading halves share the tag
// numbers and must change together.
const int GmdhModelItemTag = 513;
const int InputBase = 1000;
const int NetworkBase = 200;
// Node tags may start at the same number as the input tags, because nodes are stored in the
// network's own list and inputs in the model's list.
const int NodeBase = 1000;
// Sizes beyond these cannot come from a model the system built.
const int MaxInputs = 1000000;
const int MaxNodes = 10000000;

// 0 read, 1 left out (an input item is absent), 2 damaged.
int ReadNetwork(GmdhModel* model, TioListView list, GmdhNetwork* net)
{
  // Tags 10 to 12 are required. The others are optional and keep the values set here, or those the
  // network already holds, when absent.
  int32_t category = 0, count = 0, output = -1, layerCount = 0, used = 0;
  if (!ReadTioInt(list, 10, &count) || !ReadTioInt(list, 11, &output) ||
      !ReadTioInt(list, 12, &layerCount))
    return 2;
  ReadTioInt(list, 16, &category);
  ReadTioInt(list, 13, &used);
  ReadTioDouble(list, 14, &net->trainTotalSS);
  ReadTioDouble(list, 15, &net->testTotalSS);
  // The output node is always saved with index 0, so another value marks a damaged record.
  if (count < 1 || count > MaxNodes || layerCount < 1 || output != 0 || category < 0)
    return 2;
  net->category = category;
  net->nodeCount = count;
  net->layerCount = layerCount;
  net->functionsUsed = used;
  // Finds a node by its saved index, which need not equal its position in the list. Since exactly
  // count nodes are read and a repeated or out-of-range index is refused, every slot is filled
  // after the loop, including slot 0 for the output.
  std::vector<GmdhNode*> byIndex(count, nullptr);
  for (int j = 0; j < count; j++)
  {
    TioListView item;
    if (!FindTioList(list, NodeBase + j, &item))
      return 2;
    GmdhNode* node = new (std::nothrow) GmdhNode();
    if (!node)
      return 2;
    // On the node list at once, so the network frees it on every path.
    node->next = net->nodes;
    if (net->nodes)
      net->nodes->prev = node;
    net->nodes = node;
    int32_t v[7] = {-1, -1, 1, 0, 0, 0, -1};
    for (int t = 0; t < 7; t++)
      if (!ReadTioInt(item, 10 + t, &v[t]))
        return 2;
    node->index = v[0];
    node->layer = v[1];
    node->order = v[2];
    node->functionId = v[3];
    node->inputCount = v[4];
    node->paramCount = v[5];
    node->inputColumn = v[6];
    ReadTioDouble(item, 17, &node->trainError);
    ReadTioDouble(item, 18, &node->testError);
    if (node->index < 0 || node->index >= count || byIndex[node->index] || node->layer < 0 ||
        node->layer > layerCount)
      return 2;
    byIndex[node->index] = node;
    // Function 1 marks an input node: it sits in layer 0, refers to an entry of the model's
    // inputs, and has no links or coefficients to read.
    if (node->functionId == 1)
    {
      if (node->layer != 0 || node->inputColumn < 0 || node->inputColumn >= model->inputCount)
        return 2;
      continue;
    }
    const GmdhFunction* f = FindGmdhFunction(node->functionId);
    // The counts must agree with the function table, since they bound the reads of inputs and
    // coefficients below.
    if (!f || node->layer < 1 || node->inputCount != f->inputs || node->paramCount != f->parameters)
      return 2;
    size_t length = 0;
    int32_t indexes[3] = {-1, -1, -1};
    // The blob holds just the indexes in use, so a node with two inputs must have exactly two
    // 32-bit values here.
    if (!ReadTioBlob(item, 19, indexes, sizeof(indexes), &length) ||
        length != sizeof(int32_t) * node->inputCount)
      return 2;
    for (int k = 0; k < node->inputCount; k++)
      node->inputIndex[k] = indexes[k];
    NEWMAT::Matrix coefficients;
    try
    {
      if (!ReadTioMatrix(item, 20, &coefficients) || coefficients.Nrows() != 1 ||
          coefficients.Ncols() < node->paramCount)
        return 2;
      // The file holds the coefficients as one row, while the node keeps a vector with a single
      // subscript. Both count from 1. NEWMAT reports errors by throwing, hence the catch.
      node->coefficients.ReSize(coefficients.Ncols());
      for (int k = 1; k <= coefficients.Ncols(); k++)
        node->coefficients(k) = coefficients(1, k);
    }
    catch (...)
    {
      return 2;
    }
  }
  // Every input must be a node of a lower layer, so no node reaches itself.
  for (GmdhNode* node = net->nodes; node; node = node->next)
  {
    if (node->functionId == 1)
      continue;
    // Linking needs a second pass because a node's inputs may come later in the list than the node
    // itself. A node of layer 2 may use layers 0 and 1, but not another node of layer 2.
    for (int k = 0; k < node->inputCount; k++)
    {
      const int index = node->inputIndex[k];
      if (index < 0 || index >= count || !byIndex[index] || byIndex[index]->layer >= node->layer)
        return 2;
      node->inputs[k] = byIndex[index];
    }
  }
  net->outputNode = byIndex[0];
  // Training allocates this vector in SetupTrainingData; a network read from a file never passes
  // through there.
  net->inputVector = static_cast<double*>(malloc(sizeof(double) * (model->inputCount + 1)));
  return net->inputVector ? 0 : 2;
}

// Returns the same codes as ReadNetwork. The project's present model stays in place unless the
// result is 0.
int ReadModel(ProjectClass* project, const TioListView* body)
{
  TioListView list;
  if (!FindTioList(*body, GmdhModelItemTag, &list))
    return 1;
  // Slot i belongs to tag 10 + i. The slots of tags 14, 16 and 17 stay unused, as those items are
  // not integers.
  int32_t v[11] = {0};
  double tolerance = 1e-5, targetDefault = 0;
  bool categorical = false;
  if (!ReadTioInt(list, 10, &v[0]) || !ReadTioInt(list, 19, &v[9]))
    return 2;
  ReadTioInt(list, 11, &v[1]);
  ReadTioInt(list, 12, &v[2]);
  ReadTioInt(list, 13, &v[3]);
  ReadTioDouble(list, 14, &tolerance);
  ReadTioInt(list, 15, &v[5]);
  ReadTioBool(list, 16, &categorical);
  ReadTioDouble(list, 17, &targetDefault);
  ReadTioInt(list, 18, &v[8]);
  ReadTioInt(list, 20, &v[10]);
  const int networks = v[0], inputCount = v[9];
  VarClass* target = nullptr;
  for (VarClass* var = project->Variables; var; var = var->Next)
    if (var->Role == ROLE_TARGET)
      target = var;
  if (!target || categorical != target->IsCategorical)
    return 2;
  // A target with four categories needs four networks, one for each category. A two-category or
  // continuous target needs one.
  const int expected = categorical && target->CategoryCount > 2 ? target->CategoryCount : 1;
  if (networks != expected || inputCount < 1 || inputCount > MaxInputs)
    return 2;
  GmdhModel* model = new (std::nothrow) GmdhModel(project);
  if (!model)
    return 2;
  model->maxOrder = v[1];
  model->fixedNeurons = v[2];
  model->neuronMode = v[3];
  model->tolerance = tolerance;
  model->connectionMode = v[5];
  model->categorical = categorical;
  model->targetDefault = targetDefault;
  model->functionMask = v[8];
  model->sizeRowCount = v[10];
  // This setting, like the missing value mode of each network below, comes from the project and
  // not from the model's list.
  model->standardize = project->GmdhStandardize;
  model->inputCount = inputCount;
  model->inputs = static_cast<ModelInput*>(calloc(inputCount, sizeof(ModelInput)));
  model->networks = static_cast<GmdhNetwork**>(calloc(networks, sizeof(GmdhNetwork*)));
  if (!model->inputs || !model->networks)
  {
    delete model;
    return 2;
  }
  model->networkCount = networks;
  for (int n = 0; n < networks; n++)
  {
    TioListView item;
    GmdhNetwork* net = new (std::nothrow) GmdhNetwork(model);
    if (!net)
    {
      delete model;
      return 2;
    }
    // The model holds the network before its contents are read, so deleting the model is the one
    // clean-up step on failure.
    model->networks[n] = net;
    net->missingMode = project->GmdhMissingValues;
    if (!FindTioList(list, NetworkBase + n, &item) || ReadNetwork(model, item, net) != 0)
    {
      delete model;
      return 2;
    }
  }
  // Here the model is dropped without failing the load, because ReadGmdhItems treats only code 2
  // as an error.
  if (!ReadModelInputLists(list, InputBase, model->inputs, inputCount))
  {
    delete model;
    return 1;
  }
  project->BindModelInputs(model->inputs, inputCount);
  // Consecutive entries with the same column form one variable. Three entries for categories 0, 1
  // and 2 each get a CategoryCount of 3 and the range 0 to 1; a continuous variable has a single
  // entry and takes the variable's own range.
  for (int i = 0; i < inputCount;)
  {
    ModelInput& in = model->inputs[i];
    VarClass* var = in.Variable;
    if (!var || var->Role == ROLE_TARGET || (in.CategoryCode >= 0) != var->IsCategorical ||
        in.CategoryCode >= var->CategoryCount)
    {
      delete model;
      return 2;
    }
    int j = i + 1;
    while (j < inputCount && model->inputs[j].Column == in.Column)
      j++;
    for (int k = i; k < j; k++)
    {
      model->inputs[k].CategoryCount = j - i;
      model->inputs[k].RangeLow = in.CategoryCode >= 0 ? 0 : var->RangeLow;
      model->inputs[k].RangeHigh = in.CategoryCode >= 0 ? 1 : var->RangeHigh;
    }
    i = j;
  }
  // The old model goes only now, after the last check that could refuse the new one.
  delete project->Gmdh;
  project->Gmdh = model;
  return 0;
}

bool AddNode(TioItemList* network, int tag, const GmdhNode* node)
{
  TioItemList list;
  const int32_t v[7] = {node->index,     node->layer,      node->order,      node->functionId,
                        node->inputCount, node->paramCount, node->inputColumn};
  bool ok = true;
  for (int t = 0; ok && t < 7; t++)
    ok = list.AddInt(10 + t, v[t]);
  ok = ok && list.AddDouble(17, node->trainError) && list.AddDouble(18, node->testError);
  // Input nodes have no links to save. For the others a null input is written as -1, which
  // ReadNetwork refuses.
  if (ok && node->functionId != 1)
  {
    int32_t indexes[3] = {-1, -1, -1};
    for (int k = 0; k < node->inputCount && k < 3; k++)
      indexes[k] = node->inputs[k] ? node->inputs[k]->index : -1;
    // The length covers the used entries only, matching the exact length check in ReadNetwork.
    ok = list.AddBlob(19, indexes, sizeof(int32_t) * node->inputCount, true);
  }
  ok = ok && list.AddMatrix(20, node->coefficients, true);
  return ok && AddSerialisedList(network, tag, &list);
}

} // namespace

// An absent model counts as success, so projects without GMDH still load.
bool ReadGmdhItems(ProjectClass* project, const TioListView* body, FILE*, int*)
{
  return ReadModel(project, body) != 2;
}

bool AddGmdhItems(ProjectClass* project, TioItemList* items)
{
  GmdhModel* model = project->Gmdh;
  // A project without a trained model writes no item, and that is not an error.
  if (!model || !model->networks)
    return true;
  TioItemList list;
  bool ok = list.AddInt(10, model->networkCount) && list.AddInt(11, model->maxOrder) &&
            list.AddInt(12, model->fixedNeurons) && list.AddInt(13, model->neuronMode) &&
            list.AddDouble(14, model->tolerance) && list.AddInt(15, model->connectionMode) &&
            list.AddFlag(16, model->categorical) && list.AddDouble(17, model->targetDefault) &&
            list.AddInt(18, model->functionMask) && list.AddInt(19, model->inputCount) &&
            list.AddInt(20, model->sizeRowCount);
  ok = ok && AddModelInputLists(&list, InputBase, model->inputs, model->inputCount);
  for (int n = 0; ok && n < model->networkCount; n++)
  {
    GmdhNetwork* net = model->networks[n];
    TioItemList network;
    ok = net && net->outputNode && network.AddInt(16, net->category) &&
         network.AddInt(10, net->nodeCount) && network.AddInt(11, net->outputNode->index) &&
         network.AddInt(12, net->layerCount) && network.AddInt(13, net->functionsUsed) &&
         network.AddDouble(14, net->trainTotalSS) && network.AddDouble(15, net->testTotalSS);
    // Tags follow list order without gaps, as the reader asks for NodeBase + 0 up to the node
    // count less one. The node's index travels inside its own list.
    int j = 0;
    for (GmdhNode* node = net ? net->nodes : nullptr; ok && node; node = node->next)
      ok = AddNode(&network, NodeBase + j++, node);
    ok = ok && AddSerialisedList(&list, NetworkBase + n, &network);
  }
  return ok && AddSerialisedList(items, GmdhModelItemTag, &list);
}
