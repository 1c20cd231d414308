// The model inputs of a neural network or GEP model in the project file.
#include "models/common/ModelInputLists.h"

#include <cstdint>

#include "project/ProjectClass.h"
#include "projectfile/Tio.h"
#include "projectfile/TioItemList.h"
#include "projectfile/VariableRecords.h"

bool AddModelInputLists(TioItemList* list, int firstTag, const ModelInput* inputs, int count)
{
  bool ok = true;
  for (int i = 0; ok && i < count; i++)
  {
    TioItemList in;
    // The tags run on from firstTag, so three inputs from 100 take 100 to 102 and the caller must
    // keep that range free. The first failure ends the loop.
    ok = in.AddInt(10, inputs[i].Column) && in.AddInt(11, inputs[i].CategoryCode) &&
         AddSerialisedList(list, firstTag + i, &in);
  }
  return ok;
}

bool ReadModelInputLists(TioListView list, int firstTag, ModelInput* inputs, int count)
{
  for (int i = 0; i < count; i++)
  {
    TioListView in;
    if (!FindTioList(list, firstTag + i, &in))
      return false;
    int32_t column = -1, category = -1;
    ReadTioInt(in, 10, &column);
    ReadTioInt(in, 11, &category);
    // Only these two fields are restored; the caller provides the array of count inputs and fills
    // in the rest.
    inputs[i].Column = column;
    inputs[i].CategoryCode = category;
  }
  return true;
}
