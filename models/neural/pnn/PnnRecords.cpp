// The PNN/GRNN network in the project file: item 303 (counts, sigmas,
// category weights, column centres and spreads, inputs) and item 304 (a
// copy of its training rows, which a reopened project predicts from).
#include "models/neural/pnn/PnnRecords.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "models/neural/common/NetworkModel.h"
#include "models/common/NeuralData.h"
#include "models/neural/mlp/NeuralRecords.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "projectfile/Tio.h"
#include "projectfile/TioItemList.h"
#include "projectfile/VariableRecords.h"

namespace
{

// Tag base of the input lists. The reader and the writer both pass it, so the two must change
// together or saved inputs are no longer found; it lies above the tags 10 to 28 that the same list
// uses.
const int InputBase = 100;
const int MaxInputs = 1000000;

// Reads a blob of exactly count elements of size bytes into a new array.
template <typename T>
T* ReadExactBlob(const TioListView& list, int tag, int count)
{
  // The stored length is compared before anything is allocated, so a damaged count cannot cause a
  // large allocation: 3 doubles need exactly 24 bytes. A null result covers a wrong size, a failed
  // allocation and a failed read alike; otherwise the caller owns the malloc'ed array.
  if (count <= 0 || GetTioItemLength(list, tag) != static_cast<int>(sizeof(T) * count))
    return nullptr;
  T* out = static_cast<T*>(malloc(sizeof(T) * count));
  size_t length = 0;
  if (out && (!ReadTioBlob(list, tag, out, sizeof(T) * count, &length) ||
              length != sizeof(T) * count))
  {
    free(out);
    out = nullptr;
  }
  return out;
}

// Item 304: the stored training rows. False when damaged or inconsistent.
bool ReadTrainingData(ProjectClass* project, const TioListView& list, NetworkModel* net)
{
  int32_t columns = -1, rows = -1;
  ReadTioInt(list, 11, &columns);
  ReadTioInt(list, 12, &rows);
  // The values are laid out row by row with the project's column count as stride, so another
  // column count would shift every row. The product is formed in 64 bits and limited to 268435455
  // values, which keeps the byte count within an int: 10 columns allow at most 26843545 rows.
  if (columns != project->ColumnCount || columns <= 0 || rows < 2 ||
      static_cast<long long>(rows) * columns > 0x7FFFFFFF / 8)
    return false;
  net->storedData = ReadExactBlob<double>(list, 10, rows * columns);
  net->storedWeights = ReadExactBlob<double>(list, 13, rows);
  // Arrays already read stay on the network here, since ReadPnn deletes it when this returns
  // false.
  if (!net->storedData || !net->storedWeights)
    return false;
  if (GetTioItemLength(list, 14) >= 0)
  {
    net->storedCategories = ReadExactBlob<int32_t>(list, 14, rows);
    if (!net->storedCategories)
      return false;
    // Categories serve as output indices, so with 3 outputs only 0 to 2 pass.
    for (int r = 0; r < rows; r++)
      if (net->storedCategories[r] < 0 ||
          (net->categoricalTarget && net->storedCategories[r] >= net->outputCount))
        return false;
  }
  else if (net->categoricalTarget)
    return false;
  net->storedRowCount = rows;
  net->hasStoredData = true;
  // From here the training rows number the stored copy, not the project's data: rows 4, 7 and 9 at
  // saving are 0, 1 and 2 after loading.
  net->trainingRows.Resize(rows);
  net->trainingRows.ClearAll();
  net->trainingRows.SetRange(0, rows - 1);
  return true;
}

// 0 read, 1 absent or without all inputs (left out), 2 damaged.
int ReadPnn(ProjectClass* project, const TioListView* body)
{
  TioListView list;
  if (!FindTioList(*body, PnnModelItemTag, &list))
    return 1;
  // Value v[t] belongs to tag 10 + t, so v[3] is tag 13 and v[7] is tag 17. AddPnnItems uses the
  // same mapping.
  int32_t v[15] = {0};
  for (int t = 0; t < 15; t++)
    ReadTioInt(list, 10 + t, &v[t]);
  const int kind = v[0], inputCount = v[3], outputs = v[6], weightCount = v[7];
  const bool categorical = project->TargetVariable && project->TargetVariable->IsCategorical;
  if (kind != 2 || !project->TargetVariable || inputCount < 1 || inputCount > MaxInputs ||
      (categorical ? outputs != project->TargetCategoryCount : outputs != 1))
    return 2;
  // The sigma count tells the sigma kind.
  int sigmaMode;
  // The order of the tests matters: with a single input, a count of 1 is taken as mode 1, not 2.
  // With 4 inputs and 3 categories, 1 sigma gives mode 1, 4 give mode 2, 12 give mode 4, and any
  // other count is damage.
  if (weightCount == 1)
    sigmaMode = 1;
  else if (weightCount == inputCount)
    sigmaMode = 2;
  else if (categorical && weightCount == inputCount * outputs)
    sigmaMode = 4;
  else
    return 2;
  NetworkModel* net = new (std::nothrow) NetworkModel;
  if (!net)
    return 2;
  // Until the network is handed to the project, each failing return has to go through this so that
  // the network is freed.
  auto damaged = [&](int result) {
    delete net;
    return result;
  };
  net->Init(project);
  net->kind = 2;
  net->inputVariables = v[2];
  net->inputCount = inputCount;
  net->outputCount = outputs;
  net->outputActivation = v[13];
  net->errorFunction = v[14];
  net->categoricalTarget = categorical;
  net->sigmaMode = sigmaMode;
  // The kernel and the missing-value mode come from the project, not from the item, so the project
  // must hold these settings before the network is read.
  net->kernelType = project->PnnKernel;
  net->missingMode = project->PnnMissingValues;
  net->weightCount = weightCount;
  net->weights = ReadExactBlob<double>(list, 25, weightCount);
  if (!net->weights)
    return damaged(2);
  // Written as a negated comparison so that NaN is rejected along with zero and negative sigmas.
  for (int i = 0; i < weightCount; i++)
    if (!(net->weights[i] > 0))
      return damaged(2);
  if (outputs > 1)
  {
    net->classWeights = ReadExactBlob<double>(list, 26, outputs);
    if (!net->classWeights)
      return damaged(2);
  }
  const int C = project->ColumnCount;
  // The medians' tag decides whether centres and spreads are expected; once it is present, both
  // arrays must have one value per project column.
  if (GetTioItemLength(list, 27) >= 0)
  {
    net->columnMedians = ReadExactBlob<double>(list, 27, C);
    net->columnSpreads = ReadExactBlob<double>(list, 28, C);
    if (!net->columnMedians || !net->columnSpreads)
      return damaged(2);
    net->columnCount = C;
  }
  net->inputs = static_cast<ModelInput*>(calloc(inputCount, sizeof(ModelInput)));
  if (!net->inputs)
    return damaged(2);
  // Unreadable inputs give 1, not 2: the network is dropped, but ReadPnnItems still reports
  // success.
  if (!ReadModelInputLists(list, InputBase, net->inputs, inputCount))
    return damaged(1);
  for (int i = 0; i < inputCount; i++)
    if (net->inputs[i].Column < 0 || net->inputs[i].Column >= C)
      return damaged(2);
  project->BindModelInputs(net->inputs, inputCount);
  for (int i = 0; i < inputCount; i++)
  {
    ModelInput& in = net->inputs[i];
    VarClass* var = in.Variable;
    // A negative category code marks a continuous input, and the sign must agree with the
    // variable. A variable with 3 categories accepts codes 0 to 2, and the target cannot be an
    // input.
    if (!var || var->Role == ROLE_TARGET || (in.CategoryCode >= 0) != var->IsCategorical ||
        in.CategoryCode >= var->CategoryCount)
      return damaged(2);
  }
  TioListView data;
  if (FindTioList(*body, PnnDataItemTag, &data) && !ReadTrainingData(project, data, net))
    return damaged(2);
  // Built last, when the inputs are bound and the stored rows are in place.
  if (net->hasStoredData && !net->BuildPnnRowCache())
    return damaged(2);
  // The former network is replaced only after every check has passed, so a damaged item leaves it
  // untouched.
  delete project->Network;
  project->Network = net;
  return 0;
}

// Item 304 from the project's data; false when the project holds no data.
bool AddTrainingData(ProjectClass* project, NetworkModel* net, TioItemList* items)
{
  // The set rows are packed in ascending order into consecutive records, which is why the reader
  // can mark rows 0 to n - 1 as the training rows.
  const int C = project->ColumnCount;
  std::vector<int> rows;
  for (int r = net->trainingRows.NextSetBit(-1); r >= 0; r = net->trainingRows.NextSetBit(r))
    rows.push_back(r);
  const int n = static_cast<int>(rows.size());
  std::vector<double> values(static_cast<size_t>(n) * C);
  std::vector<double> weights(n);
  std::vector<int32_t> categories(n);
  for (int i = 0; i < n; i++)
  {
    const int r = rows[i];
    // With a stored copy, r indexes that copy, so the project's data must not be read with it.
    if (net->hasStoredData)
    {
      memcpy(&values[static_cast<size_t>(i) * C], net->storedData + static_cast<size_t>(r) * C,
             sizeof(double) * C);
      weights[i] = net->storedWeights[r];
      categories[i] = net->storedCategories ? net->storedCategories[r] : 0;
      continue;
    }
    for (int c = 0; c < C; c++)
      values[static_cast<size_t>(i) * C + c] = NeuralDataValue(project, r, c);
    weights[i] = project->GetCategoryRowWeight(r);
    categories[i] = net->categoricalTarget ? static_cast<int32_t>(project->GetTargetValue(r)) : 0;
  }
  TioItemList list;
  bool ok = list.AddInt(11, C) && list.AddInt(12, n) &&
            list.AddBlob(10, values.data(), sizeof(double) * values.size(), true) &&
            list.AddBlob(13, weights.data(), sizeof(double) * n, true);
  // Left out for a continuous target, where the categories are just zeros; the reader demands this
  // blob only for a categorical target.
  if (ok && net->categoricalTarget)
    ok = list.AddBlob(14, categories.data(), sizeof(int32_t) * n, true);
  return ok && AddSerialisedList(items, PnnDataItemTag, &list);
}

} // namespace

// Fails only on damage; an absent or left-out network counts as success.
bool ReadPnnItems(ProjectClass* project, const TioListView* body)
{
  return ReadPnn(project, body) != 2;
}

// Having no network of this kind is success with nothing written. Otherwise the model item goes
// first and the training rows follow, and a failure in either makes the result false.
bool AddPnnItems(ProjectClass* project, TioItemList* items)
{
  NetworkModel* net = project->Network;
  if (!net || net->kind != 2 || !net->weights)
    return true;
  // The training rows go with the network; without them it cannot predict.
  if (!net->hasStoredData && !project->DataMatrix && !project->Cache)
  {
    project->SaveItemsResult = RESULT_PNN_NOT_SAVABLE;
    return false;
  }
  TioItemList list;
  const int32_t v[15] = {2, 0, net->inputVariables, net->inputCount, 0, 0, net->outputCount,
                         net->weightCount, 0, 0, 0, 0, 0, net->outputActivation,
                         net->errorFunction};
  const int tags[] = {10, 12, 13, 16, 17, 23, 24};
  bool ok = true;
  for (int t : tags)
    ok = ok && list.AddInt(t, v[t - 10]);
  ok = ok && list.AddBlob(25, net->weights, sizeof(double) * net->weightCount, false);
  if (ok && net->outputCount > 1 && net->classWeights)
    ok = list.AddBlob(26, net->classWeights, sizeof(double) * net->outputCount, false);
  // Both arrays are written or neither, and only at the project's column count, because the reader
  // rejects any other length.
  if (ok && net->columnMedians && net->columnSpreads && net->columnCount == project->ColumnCount)
    ok = list.AddBlob(27, net->columnMedians, sizeof(double) * net->columnCount, false) &&
         list.AddBlob(28, net->columnSpreads, sizeof(double) * net->columnCount, false);
  ok = ok && AddModelInputLists(&list, InputBase, net->inputs, net->inputCount);
  return ok && AddSerialisedList(items, PnnModelItemTag, &list) &&
         AddTrainingData(project, net, items);
}
