// The table of model types, expanded from ModelTypes.def, and its queries.
#include "project/ModelTypes.h"

#include "project/ProjectClass.h"

namespace
{

// A static object, so GetModelTypeTexts can return a reference even for a code that has no row.
const ModelTypeTexts NoTexts = {nullptr, nullptr, nullptr, nullptr, nullptr};

// Rows in code order; index 0 is code 1.
const ModelTypeRow Rows[LastModelType] = {
#define KX_MODEL_TYPE(code, Name, flags, Slot, ObjectKind, menuPosition, menu, report, source, sas, \
                      sasComment, define, refusal)                                                \
  {code,                                                                                          \
   #Name,                                                                                         \
   flags,                                                                                         \
   ObjectKind,                                                                                    \
   menuPosition,                                                                                  \
   menu,                                                                                          \
   {report, source, sas, sasComment, define},                                                     \
   {report, source, sas, sasComment, define},                                                     \
   refusal},
#define KX_UNUSED_MODEL_TYPE(code, Name) \
  {code, #Name, MODEL_FLAG_UNUSED, OWNED_KIND_COUNT, 0, nullptr, NoTexts, NoTexts, nullptr},
#define KX_MODEL_TYPE_REGRESSION_TEXTS(...)
#include "project/ModelTypes.def"
#undef KX_MODEL_TYPE
#undef KX_UNUSED_MODEL_TYPE
#undef KX_MODEL_TYPE_REGRESSION_TEXTS
};

// The texts of a continuous target where the table gives them apart.
struct RegressionTexts
{
  int Code;
  ModelTypeTexts Texts;
};
// Second pass over the same table file: the two row macros now expand to nothing and only the
// separate regression texts remain, the reverse of the pass that fills Rows.
const RegressionTexts RegressionRows[] = {
#define KX_MODEL_TYPE(...)
#define KX_UNUSED_MODEL_TYPE(...)
#define KX_MODEL_TYPE_REGRESSION_TEXTS(code, report, source, sas, sasComment, define) \
  {code, {report, source, sas, sasComment, define}},
#include "project/ModelTypes.def"
#undef KX_MODEL_TYPE
#undef KX_UNUSED_MODEL_TYPE
#undef KX_MODEL_TYPE_REGRESSION_TEXTS
};

} // namespace

const ModelTypeRow* FindModelTypeRow(int code)
{
  // Indexes directly instead of searching, so the table file must list its codes in order without
  // a gap.
  return IsModelTypeCode(code) ? &Rows[code - FirstModelType] : nullptr;
}

bool IsModelTypeCode(int code) { return code >= FirstModelType && code <= LastModelType; }

bool ModelTypeHas(int code, unsigned flags)
{
  const ModelTypeRow* row = FindModelTypeRow(code);
  // Every requested bit must be set: a row with flags 5 asked for 3 gives 5 & 3 = 1, which is not
  // 3, so false. Asking for 0 is true for any code that has a row.
  return row && (row->Flags & flags) == flags;
}

bool ModelTypeIsOffered(int code)
{
  const ModelTypeRow* row = FindModelTypeRow(code);
  return row && row->MenuPosition > 0;
}

const ModelTypeTexts& GetModelTypeTexts(int code, bool categoricalTarget)
{
  const ModelTypeRow* row = FindModelTypeRow(code);
  if (!row)
    return NoTexts;
  // Both text columns of a row are filled from the same macro arguments, so separate wording for a
  // continuous target is found only in RegressionRows. A type without an entry there falls through
  // to its common texts.
  if (!categoricalTarget)
    for (const RegressionTexts& texts : RegressionRows)
      if (texts.Code == code)
        return texts.Texts;
  return row->Categorical;
}

int ListOfferedModelTypes(bool timeSeries, int* codes)
{
  int count = 0;
  // The outer loop over positions gives the menu order, and starting at 1 leaves out rows with
  // position 0. A row has one position and is added at most once, so codes never needs more than
  // LastModelType entries.
  for (int position = 1; position <= LastModelType; position++)
    for (const ModelTypeRow& row : Rows)
      if (row.MenuPosition == position && (!timeSeries || (row.Flags & MODEL_FLAG_TIME_SERIES)))
        codes[count++] = row.Code;
  return count;
}

int ModelTypeOfObjectKind(OwnedObjectKind kind)
{
  // Rows are in code order, so of several types sharing a kind the lowest code is returned.
  // OWNED_KIND_COUNT is not a kind to ask for: it would match a row that has no object.
  for (const ModelTypeRow& row : Rows)
    if (row.ObjectKind == kind)
      return row.Code;
  return 0;
}

void* ModelObjectOfType(const ProjectClass* project, int code)
{
  switch (code)
  {
// Each type becomes a case that returns its own project member, so a code listed twice would not
// compile. The result has lost its type, and the caller must cast it to the one that belongs to
// the code.
#define KX_MODEL_TYPE(code, Name, flags, Slot, ...) \
  case code: return project->Slot;
// The unused code gets no case and reaches the default, which returns null.
#define KX_UNUSED_MODEL_TYPE(...)
#define KX_MODEL_TYPE_REGRESSION_TEXTS(...)
#include "project/ModelTypes.def"
#undef KX_MODEL_TYPE
#undef KX_UNUSED_MODEL_TYPE
#undef KX_MODEL_TYPE_REGRESSION_TEXTS
  default: return nullptr;
  }
}
