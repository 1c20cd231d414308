// The perceptron's list in the project file: counts, offsets, activations,
// weights, category weights and the inputs by column and category; and the
// rows of the model-size table.
#include "models/neural/mlp/NeuralRecords.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "models/neural/common/NetworkModel.h"
#include "models/neural/pnn/PnnRecords.h"
#include "project/ModelSizeTable.h"
#include "project/ProjectClass.h"
#include "projectfile/Tio.h"
#include "projectfile/TioItemList.h"
#include "projectfile/VariableRecords.h"

namespace
{

// Stores a trained network as one list item of the project file and rebuilds it from there.
// AddNeuralItems and ReadPerceptron share the same tags: 10 to 24 for the integers, 25 for the
// weights, 26 for the category weights and InputBase onwards for the inputs, so a change to one
// needs the same change in the other. Reading checks the stored values against the project's
// variables, which must already be loaded. The project's network is replaced only after every
// check has passed.
const int InputBase = 100;
// Sizes beyond these cannot come from a network the system built.
const int MaxNeurons = 1000000;

VarClass* FindTarget(ProjectClass* project)
{
  for (VarClass* v = project->Variables; v; v = v->Next)
    if (v->Role == ROLE_TARGET)
      return v;
  return nullptr;
}

bool InRange(int32_t v, int low, int high)
{
  return v >= low && v <= high;
}

// 0 read, 1 absent or without all inputs (left out), 2 damaged.
int ReadPerceptron(ProjectClass* project, const TioListView* body)
{
  TioListView list;
  if (!FindTioList(*body, MlpModelItemTag, &list))
    return 1;
  // Index t belongs to tag 10 + t, so the weight count in v[7] comes from tag 17. A value left at
  // zero fails the checks where zero is out of range, such as the kind.
  int32_t v[15] = {0};
  for (int t = 0; t < 15; t++)
    ReadTioInt(list, 10 + t, &v[t]);
  const int kind = v[0], layers = v[1], inputCount = v[3], h1 = v[4], h2 = v[5], outputs = v[6],
            weightCount = v[7];
  // The sizes are checked before anything is allocated from them. The layer count must also agree
  // with h2: two layers with h2 of 0, or one layer with h2 of 5, count as damaged.
  if (kind != 1 || !InRange(layers, 1, 2) || !InRange(inputCount, 1, MaxNeurons) ||
      !InRange(h1, 1, MaxNeurons) || !InRange(h2, 0, MaxNeurons) ||
      !InRange(outputs, 1, MaxCategoryCount) || (layers == 2) != (h2 >= 1))
    return 2;
  VarClass* target = FindTarget(project);
  const bool categorical = target && target->IsCategorical;
  // A target with three categories needs three outputs, and a continuous target needs exactly one.
  if (!target || (categorical ? outputs != target->CategoryCount : outputs != 1))
    return 2;
  NetworkModel* net = new (std::nothrow) NetworkModel;
  if (!net)
    return 2;
  net->Init(project);
  net->kind = 1;
  net->hiddenLayers = layers;
  net->inputVariables = v[2];
  net->inputCount = inputCount;
  net->hidden1Count = h1;
  net->hidden2Count = h2;
  net->outputCount = outputs;
  net->hidden1Activation = v[11];
  net->hidden2Activation = v[12];
  net->outputActivation = v[13];
  net->errorFunction = v[14];
  net->categoricalTarget = categorical;
  // The target's range is not stored with the network but taken from the variable.
  net->targetLow = target->RangeLow;
  net->targetHigh = target->RangeHigh;
  // The stored layout must be the one the layer sizes give.
  if (!net->AllocWeights() || net->weightCount != weightCount || net->hidden1Offset != v[8] ||
      net->hidden2Offset != v[9] || net->outputOffset != v[10])
  {
    delete net;
    return 2;
  }
  size_t length = 0;
  // The blob must have exactly the expected length; a shorter one would leave some weights unset.
  if (!ReadTioBlob(list, 25, net->weights, sizeof(double) * weightCount, &length) ||
      length != sizeof(double) * weightCount)
  {
    delete net;
    return 2;
  }
  if (outputs > 1)
  {
    net->classWeights = static_cast<double*>(calloc(outputs, sizeof(double)));
    if (!net->classWeights ||
        !ReadTioBlob(list, 26, net->classWeights, sizeof(double) * outputs, &length) ||
        length != sizeof(double) * outputs)
    {
      delete net;
      return 2;
    }
  }
  net->inputs = static_cast<ModelInput*>(calloc(inputCount, sizeof(ModelInput)));
  if (!net->inputs)
  {
    delete net;
    return 2;
  }
  // Answers 1, not 2: the network is dropped, but ReadNeuralItems still goes on with the project.
  if (!ReadModelInputLists(list, InputBase, net->inputs, inputCount))
  {
    delete net;
    return 1;
  }
  // An item just past the last input contradicts the stored count: four inputs use 100 to 103, so
  // one at 104 means damage.
  if (GetTioItemLength(list, InputBase + inputCount) >= 0)
  {
    delete net;
    return 2;
  }
  // Must come before the loop below, which relies on each input's Variable.
  project->BindModelInputs(net->inputs, inputCount);
  int variables = 0;
  for (int i = 0; i < inputCount; i++)
  {
    ModelInput& in = net->inputs[i];
    VarClass* var = in.Variable;
    // A categorical variable needs a code from 0 to CategoryCount - 1, and a continuous one a
    // negative code.
    if (!var || var->Role == ROLE_TARGET || (in.CategoryCode >= 0) != var->IsCategorical ||
        in.CategoryCode >= var->CategoryCount)
    {
      delete net;
      return 2;
    }
    // Counts runs of equal columns, so the inputs of one variable must be adjacent: columns 2, 2,
    // 2, 5 give two variables, but 2, 5, 2 would give three.
    if (i == 0 || net->inputs[i - 1].Column != in.Column)
      variables++;
    // A category input ranges from 0 to 1; a continuous one takes the range of its variable.
    in.RangeLow = in.CategoryCode >= 0 ? 0 : var->RangeLow;
    in.RangeHigh = in.CategoryCode >= 0 ? 1 : var->RangeHigh;
  }
  if (variables != net->inputVariables)
  {
    delete net;
    return 2;
  }
  // Gives each input the length of its run: columns 2, 2, 2, 5 get 3, 3, 3, 1.
  for (int i = 0; i < inputCount;)
  {
    int j = i + 1;
    while (j < inputCount && net->inputs[j].Column == net->inputs[i].Column)
      j++;
    for (int k = i; k < j; k++)
      net->inputs[k].CategoryCount = j - i;
    i = j;
  }
  // Done last, so a failed read leaves the earlier network in place. The project owns the new one
  // from here on.
  delete project->Network;
  project->Network = net;
  return 0;
}

} // namespace

// Only a damaged perceptron stops the read here; an absent one or one left out still lets the PNN
// items be read.
bool ReadNeuralItems(ProjectClass* project, const TioListView* body, FILE*, int*)
{
  // The model-size table (item 70) is read with the project's other tables.
  // One network per project: a PNN/GRNN item replaces a perceptron.
  return ReadPerceptron(project, body) != 2 && ReadPnnItems(project, body);
}

bool AddNeuralItems(ProjectClass* project, TioItemList* items)
{
  NetworkModel* net = project->Network;
  if (net && net->kind == 2)
    return AddPnnItems(project, items);
  // Having no perceptron to store counts as success, not as a failed save.
  if (!net || net->kind != 1 || !net->weights)
    return true;
  TioItemList list;
  // The order must match the indexes ReadPerceptron uses, since position alone decides the tag.
  const int32_t v[15] = {1,
                         net->hiddenLayers,
                         net->inputVariables,
                         net->inputCount,
                         net->hidden1Count,
                         net->hidden2Count,
                         net->outputCount,
                         net->weightCount,
                         net->hidden1Offset,
                         net->hidden2Offset,
                         net->outputOffset,
                         net->hidden1Activation,
                         net->hidden2Activation,
                         net->outputActivation,
                         net->errorFunction};
  bool ok = true;
  for (int t = 0; ok && t < 15; t++)
    ok = list.AddInt(10 + t, v[t]);
  ok = ok && list.AddBlob(25, net->weights, sizeof(double) * net->weightCount, false);
  if (ok && net->outputCount > 1 && net->classWeights)
    ok = list.AddBlob(26, net->classWeights, sizeof(double) * net->outputCount, false);
  ok = ok && AddModelInputLists(&list, InputBase, net->inputs, net->inputCount);
  // The list joins the project's items only when all its parts were added, so a failure above adds
  // no partial network.
  return ok && AddSerialisedList(items, MlpModelItemTag, &list);
}
