// The transformation part of the PCA model.
#include "project/PcaModel.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <new>

#include "project/OwnedObjects.h"

namespace
{

// The cast back to PcaModel matters: only a typed delete runs the destructor, which frees the
// columns, the matrix and the surrogate lists.
void ReleasePcaModel(void* object) { delete static_cast<PcaModel*>(object); }

} // namespace

void FreeSurrogateEntries(SurrogateEntry* first)
{
  while (first)
  {
    SurrogateEntry* next = first->Next;
    delete first;
    first = next;
  }
}

// Starts as an empty model with null pointers, so the destructor can run on it even if Allocate
// was never called.
PcaModel::PcaModel()
    : InputCount(0), Inputs(nullptr), ComponentCount(0), Transform(nullptr),
      SurrogateLists(nullptr), ComponentVariables(nullptr), NameWidth(1),
      FactorCount(0), Iterations(0), FinalDifference(0.0)
{
  // A project that holds a model frees it through the owned-object release.
  SetOwnedObjectRelease(OWNED_PCA, ReleasePcaModel);
}

PcaModel::~PcaModel()
{
  // Must come before free(Inputs), because the Values arrays are reached only through the columns.
  FreeColumnValues();
  free(Inputs);
  free(Transform);
  free(ComponentVariables);
  while (SurrogateLists)
  {
    PcaSurrogateList* next = SurrogateLists->Next;
    FreeSurrogateEntries(SurrogateLists->First);
    delete SurrogateLists;
    SurrogateLists = next;
  }
}

void PcaModel::FreeColumnValues()
{
  for (int j = 0; Inputs && j < InputCount; j++)
  {
    free(Inputs[j].Values);
    Inputs[j].Values = nullptr;
  }
}

bool PcaModel::Allocate(int inputs, int components)
{
  // Runs while Inputs and InputCount still describe the old columns; after the new count is set
  // the loop would cover the wrong number of them.
  FreeColumnValues();
  free(Inputs);
  free(Transform);
  InputCount = inputs > 0 ? inputs : 0;
  ComponentCount = components > 0 ? components : 0;
  // The extra element keeps the request above zero bytes even for no inputs, so a null result
  // means that memory ran out.
  Inputs = static_cast<CorrelationColumn*>(calloc(InputCount + 1, sizeof(CorrelationColumn)));
  Transform = static_cast<double*>(
      calloc(static_cast<size_t>(InputCount + 1) * (ComponentCount + 1), sizeof(double)));
  // Whichever array was obtained is given back and both counts go to 0, so a failed call leaves an
  // empty model that can be destroyed or allocated again.
  if (!Inputs || !Transform)
  {
    free(Inputs);
    free(Transform);
    Inputs = nullptr;
    Transform = nullptr;
    InputCount = ComponentCount = 0;
    return false;
  }
  // The cleared memory would read as category 0, which is a real category index, so "none" has to
  // be written as -1.
  for (int j = 0; j < InputCount; j++)
  {
    Inputs[j].IndicatorCategory = -1;
    Inputs[j].Kind = CORRELATION_CONTINUOUS;
  }
  return true;
}

SurrogateEntry* PcaModel::FindSurrogates(const char* variableName) const
{
  // The first list with a matching name wins; a list that exists but has no entries gives null as
  // well.
  for (PcaSurrogateList* list = SurrogateLists; list; list = list->Next)
    if (strcasecmp(list->VariableName, variableName) == 0)
      return list->First;
  return nullptr;
}

PcaSurrogateList* PcaModel::AddSurrogateList(const char* variableName)
{
  PcaSurrogateList* list = new (std::nothrow) PcaSurrogateList();
  if (!list)
    return nullptr;
  list->Next = nullptr;
  list->First = nullptr;
  strncpy(list->VariableName, variableName, sizeof(list->VariableName) - 1);
  list->VariableName[sizeof(list->VariableName) - 1] = '\0';
  // The tail points at a link, not at a list, so the first list and later ones are attached in the
  // same way.
  PcaSurrogateList** tail = &SurrogateLists;
  while (*tail)
    tail = &(*tail)->Next;
  *tail = list;
  return list;
}
