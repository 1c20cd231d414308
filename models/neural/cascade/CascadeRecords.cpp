// The cascade-correlation network's list in the project file (item 322):
// counts, target range, unit and output types and weights, and the inputs
// by column and category.
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "models/neural/cascade/CascadeModel.h"
#include "models/neural/mlp/NeuralRecords.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"
#include "projectfile/Tio.h"
#include "projectfile/TioItemList.h"
#include "projectfile/VariableRecords.h"

namespace
{

// Writes the project's cascade network as one tagged list and rebuilds it from that list, both
// directions sharing these tags. Reading fills a separate CascadeClass: the counts are checked
// first because they size the arrays, then types, weights and inputs are loaded and the inputs are
// bound to the project's variables. Only a network that passes every check replaces
// project->Cascade, so the variables must be in place before the read.
const int CascadeItemTag = 322;
const int UnitWeightBase = 10000;
const int OutputWeightBase = 30000;
const int InputBase = 40000;
// Counts beyond these cannot come from a network the system built.
const int MaxUnits = 100000;
const int MaxTypeCode = 6;

bool InRange(int32_t v, int low, int high)
{
  return v >= low && v <= high;
}

// Reads a blob of exactly count values into out.
template <class T>
bool ReadExactBlob(TioListView list, int tag, T* out, int count)
{
  // The stored length must match too, so a blob shorter than the array cannot leave its tail
  // unfilled.
  size_t length = 0;
  return ReadTioBlob(list, tag, out, sizeof(T) * count, &length) && length == sizeof(T) * count;
}

bool TypesValid(const int* types, int count)
{
  for (int i = 0; i < count; i++)
    if (!InRange(types[i], 0, MaxTypeCode))
      return false;
  return true;
}

// 0 read, 1 absent or without all inputs (left out), 2 damaged.
int ReadCascade(ProjectClass* project, const TioListView* body)
{
  TioListView list;
  if (!FindTioList(*body, CascadeItemTag, &list))
    return 1;
  // Counts left at zero fail the check below, since even an empty network has one unit, the bias.
  int32_t v[6] = {0};
  for (int t = 0; t < 6; t++)
    ReadTioInt(list, 10 + t, &v[t]);
  const int units = v[0], inputs = v[1], outputs = v[2], hidden = v[3];
  VarClass* target = project->TargetVariable;
  if (!target)
    for (VarClass* var = project->Variables; var; var = var->Next)
      if (var->Role == ROLE_TARGET)
        target = var;
  // A target with 3 categories needs 3 outputs; one with 2 categories, or a continuous one, needs
  // 1.
  const int expectedOutputs =
      target && target->IsCategorical ? (target->CategoryCount > 2 ? target->CategoryCount : 1) : 1;
  // The range checks come before the sum, which keeps 1 + inputs + hidden far from overflowing.
  if (!target || !InRange(inputs, 0, MaxUnits) || !InRange(hidden, 0, MaxUnits) ||
      units != 1 + inputs + hidden || outputs != expectedOutputs || v[5] != inputs)
    return 2;
  // Lack of memory also gives 2, so the load fails instead of quietly dropping the network.
  auto* network = new (std::nothrow) CascadeClass();
  if (!network)
    return 2;
  auto damaged = [&](int result) {
    delete network;
    return result;
  };
  // AllocateArrays sizes its arrays from these counts, so they must be set before it is called.
  network->unitCount = units;
  network->inputCount = inputs;
  network->outputCount = outputs;
  network->hiddenCount = hidden;
  network->predictorCount = v[4];
  network->modelInputCount = v[5];
  ReadTioDouble(list, 16, &network->targetLow);
  ReadTioDouble(list, 17, &network->targetHigh);
  if (!network->AllocateArrays() || !ReadExactBlob(list, 18, network->unitTypes, units) ||
      !ReadExactBlob(list, 19, network->outputTypes, outputs) ||
      !TypesValid(network->unitTypes, units) || !TypesValid(network->outputTypes, outputs))
    return damaged(2);
  // Unit u takes one weight from each unit before it. With 3 inputs and 2 hidden neurons, units 4
  // and 5 read 4 and 5 weights; units 0 to 3 have none.
  for (int u = inputs + 1; u < units; u++)
    if (!ReadExactBlob(list, UnitWeightBase + u, network->unitWeights[u], u))
      return damaged(2);
  for (int o = 0; o < outputs; o++)
    if (!ReadExactBlob(list, OutputWeightBase + o, network->outputWeights[o], units))
      return damaged(2);
  // At least one entry is requested, because calloc of zero may return null and look like a memory
  // failure.
  network->modelInputs =
      static_cast<ModelInput*>(calloc(inputs > 0 ? inputs : 1, sizeof(ModelInput)));
  if (!network->modelInputs)
    return damaged(2);
  if (!ReadModelInputLists(list, InputBase, network->modelInputs, inputs))
    return damaged(1);
  // An entry just past the last input means the list holds more inputs than its count says.
  if (GetTioItemLength(list, InputBase + inputs) >= 0)
    return damaged(2);
  project->BindModelInputs(network->modelInputs, inputs);
  for (int i = 0; i < inputs; i++)
  {
    ModelInput& in = network->modelInputs[i];
    VarClass* var = in.Variable;
    // A category code of 0 or more must go with a categorical variable and lie below its category
    // count; a negative code marks a continuous input.
    if (!var || var->Role == ROLE_TARGET || (in.CategoryCode >= 0) != var->IsCategorical ||
        in.CategoryCode >= var->CategoryCount)
      return damaged(2);
    in.RangeLow = in.CategoryCode >= 0 ? 0 : var->RangeLow;
    in.RangeHigh = in.CategoryCode >= 0 ? 1 : var->RangeHigh;
  }
  // Neighbouring inputs of one column form a run, and each gets the run's length: columns 2, 5, 5,
  // 5 give 1, 3, 3, 3.
  for (int i = 0; i < inputs;)
  {
    int j = i + 1;
    while (j < inputs && network->modelInputs[j].Column == network->modelInputs[i].Column)
      j++;
    for (int k = i; k < j; k++)
      network->modelInputs[k].CategoryCount = j - i;
    i = j;
  }
  delete project->Cascade;
  project->Cascade = network;
  return 0;
}

} // namespace

bool ReadCascadeItems(ProjectClass* project, const TioListView* body, FILE*, int*)
{
  // An absent network (1) counts as success; only 2 fails the load.
  return ReadCascade(project, body) != 2;
}

bool AddCascadeItems(ProjectClass* project, TioItemList* items)
{
  const CascadeClass* n = project->Cascade;
  if (!n || !n->unitTypes)
    return true;
  TioItemList list;
  const int32_t v[6] = {n->unitCount,   n->inputCount,     n->outputCount,
                        n->hiddenCount, n->predictorCount, n->modelInputCount};
  bool ok = true;
  for (int t = 0; ok && t < 6; t++)
    ok = list.AddInt(10 + t, v[t]);
  // The types are int arrays written with the size of int32_t, while the reader uses sizeof(int),
  // so both sizes must agree.
  ok = ok && list.AddDouble(16, n->targetLow) && list.AddDouble(17, n->targetHigh) &&
       list.AddBlob(18, n->unitTypes, sizeof(int32_t) * n->unitCount, false);
  for (int u = n->inputCount + 1; ok && u < n->unitCount; u++)
    ok = list.AddBlob(UnitWeightBase + u, n->unitWeights[u], sizeof(double) * u, false);
  ok = ok && list.AddBlob(19, n->outputTypes, sizeof(int32_t) * n->outputCount, false);
  for (int o = 0; ok && o < n->outputCount; o++)
    ok = list.AddBlob(OutputWeightBase + o, n->outputWeights[o], sizeof(double) * n->unitCount,
                      false);
  ok = ok && AddModelInputLists(&list, InputBase, n->modelInputs, n->modelInputCount);
  return ok && AddSerialisedList(items, CascadeItemTag, &list);
}
