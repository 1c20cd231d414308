// The variables of a project in the main record (item 16).
//
// Item 16 is a list whose item 10 + k holds variable k's own list: its
// fields (one table below drives reading and writing), its surrogate
// entries (3000 + k), its categories (20000 + i; older files 1000 + i or the
// names of tag 20) and its category labels (tag 19).
#include "projectfile/VariableRecords.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/TextFunctions.h"
#include "project/PcaModel.h"
#include "project/ProjectClass.h"
#include "projectfile/ProjectFile.h"
#include "projectfile/TioIndex.h"
#include "projectfile/TioItemList.h"

namespace
{

// Item of the main record that holds the variable list.
const int TagVariableList = 16;
// Item of the variable list that holds the first variable.
const int TagFirstVariable = 10;

// Items of one variable's list that are not plain fields.
enum VariableTag
{
  VAR_NAME = 10,
  VAR_CATEGORY_COUNT = 12,
  VAR_CATEGORICAL = 13,
  VAR_LABELS = 19,
  VAR_OLD_CATEGORY_NAMES = 20,
  VAR_CHARACTER = 31,
  VAR_MEDIAN = 35,
  VAR_SPREAD = 36,
  VAR_CENTRE = 41,
  VAR_HALF_RANGE = 42,
  VAR_OLD_CATEGORY = 1000,
  VAR_SURROGATE = 3000,
  VAR_CATEGORY = 20000
};

// Items of a category's list.
enum CategoryTag
{
  CATEGORY_VALUE = 10,
  CATEGORY_HIGH = 11,
  CATEGORY_NAME = 12
};

// Items of a surrogate entry's list.
enum SurrogateTag
{
  SURROGATE_COLUMN = 10,
  SURROGATE_ASSOCIATION = 11,
  SURROGATE_DEGREE = 14,
  SURROGATE_NAME = 15,
  SURROGATE_PREDICTOR = 16,
  SURROGATE_CATEGORY = 17,
  SURROGATE_COEFFICIENT = 100
};

// Largest data column a stored variable may name.
const int LargestStoredColumn = 1 << 20;

// Separators of the category label text: value, 1, label, 2.
const char LabelValueEnd = 1;
const char LabelEnd = 2;

// Kinds of a variable field.
enum FieldKind
{
  FIELD_INT,
  FIELD_FLAG,
  FIELD_DOUBLE
};

// Default of a field that means the project's missing-value code.
const double DefaultIsMissingCode = -HUGE_VAL;

// One plain field of a variable.
struct VariableField
{
  int Tag;                         // item tag in the variable's list
  FieldKind Kind;                  // int, bool or double field
  void* (*Field)(VarClass* var);   // address of the field
  double Default;                  // value when absent (DefaultIsMissingCode: the missing code)
  bool Written;                    // the writer writes it (tag 18 is only read)
};

#define VAR_FIELD(member) [](VarClass* var) -> void* { return &var->member; }

// The plain fields, in the order the writer writes them.
const VariableField VariableFields[] = {
    {11, FIELD_INT, VAR_FIELD(Column), 0, true},
    {12, FIELD_INT, VAR_FIELD(CategoryCount), 0, true},
    {27, FIELD_DOUBLE, VAR_FIELD(Importance), 0, true},
    {46, FIELD_DOUBLE, VAR_FIELD(SeriesImportance), 0, true},
    {13, FIELD_FLAG, VAR_FIELD(IsCategorical), 0, true},
    {31, FIELD_FLAG, VAR_FIELD(IsCharacter), 0, true},
    {28, FIELD_FLAG, VAR_FIELD(CreatedByXfm), 0, true},
    {32, FIELD_FLAG, VAR_FIELD(IsGenerated), 0, true},
    {44, FIELD_FLAG, VAR_FIELD(IsPcaComponent), 0, true},
    {45, FIELD_FLAG, VAR_FIELD(IsPcaInput), 0, true},
    {40, FIELD_INT, VAR_FIELD(GeneratedKind), 0, true},
    {33, FIELD_INT, VAR_FIELD(GeneratedSpan), 0, true},
    {34, FIELD_INT, VAR_FIELD(SourceColumn), -1, true},
    {39, FIELD_INT, VAR_FIELD(GeneratedVariables), 0, true},
    {16, FIELD_FLAG, VAR_FIELD(ForcedInitialSplit), 0, true},
    {17, FIELD_FLAG, VAR_FIELD(PreferredSplitter), 0, true},
    {18, FIELD_FLAG, VAR_FIELD(ValuesScanned), 0, false},
    {43, FIELD_INT, VAR_FIELD(LcaPartition), 0, true},
    {21, FIELD_FLAG, VAR_FIELD(ScoreOutput), 1, true},
    {22, FIELD_DOUBLE, VAR_FIELD(VariableWeight), 1.0, true},
    {23, FIELD_DOUBLE, VAR_FIELD(BinLow), 0, true},
    {24, FIELD_DOUBLE, VAR_FIELD(BinHigh), 0, true},
    {25, FIELD_DOUBLE, VAR_FIELD(BinWidth), 0, true},
    {26, FIELD_FLAG, VAR_FIELD(IsBinned), 0, true},
    {14, FIELD_INT, VAR_FIELD(Role), 0, true},
    {15, FIELD_INT, VAR_FIELD(FunctionTreeSetting), 0, true},
    {29, FIELD_DOUBLE, VAR_FIELD(RangeLow), DefaultIsMissingCode, true},
    {30, FIELD_DOUBLE, VAR_FIELD(RangeHigh), DefaultIsMissingCode, true},
    {35, FIELD_DOUBLE, VAR_FIELD(DefaultValue), DefaultIsMissingCode, true},
    {47, FIELD_DOUBLE, VAR_FIELD(Variance), DefaultIsMissingCode, true},
    {36, FIELD_DOUBLE, VAR_FIELD(Spread), DefaultIsMissingCode, true},
    {37, FIELD_DOUBLE, VAR_FIELD(Mean), DefaultIsMissingCode, true},
    {38, FIELD_DOUBLE, VAR_FIELD(StdDev), DefaultIsMissingCode, true},
    {41, FIELD_DOUBLE, VAR_FIELD(Centre), DefaultIsMissingCode, true},
    {42, FIELD_DOUBLE, VAR_FIELD(HalfRange), DefaultIsMissingCode, true},
};

#undef VAR_FIELD

// Reads the plain fields of one variable; absent and unusable items take
// their defaults.
void ReadVariableFields(ProjectClass* project, VarClass* var, TioListView list)
{
  for (const VariableField& field : VariableFields)
  {
    void* address = field.Field(var);
    double fallback = field.Default == DefaultIsMissingCode ? project->MissingValueCode : field.Default;
    switch (field.Kind)
    {
    case FIELD_INT:
    {
      int32_t value = 0;
      *static_cast<int*>(address) = ReadTioInt(list, field.Tag, &value) ? value : (int)fallback;
      break;
    }
    case FIELD_FLAG:
    {
      bool value = false;
      *static_cast<bool*>(address) = ReadTioBool(list, field.Tag, &value) ? value : fallback != 0.0;
      break;
    }
    case FIELD_DOUBLE:
    {
      double value = 0.0;
      *static_cast<double*>(address) = ReadTioDouble(list, field.Tag, &value) ? value : fallback;
      break;
    }
    }
  }
  // Absent items that default to another field.
  if (GetTioItemLength(list, VAR_CHARACTER) < 0)
    var->IsCharacter = var->IsCategorical;
  if (GetTioItemLength(list, VAR_CENTRE) < 0)
    var->Centre = var->DefaultValue;
  if (GetTioItemLength(list, VAR_HALF_RANGE) < 0)
    var->HalfRange = var->Spread;
}

// Copies a text value into a fixed field of size bytes, cut to fit.
void CopyItemText(const unsigned char* value, size_t length, char* out, size_t size)
{
  size_t kept = length < size - 1 ? length : size - 1;
  if (kept > 0)
    memcpy(out, value, kept);
  out[kept] = '\0';
}

// A heap copy (malloc) of a text value with its NUL; null when memory runs out.
char* CopyItemTextAlloc(const unsigned char* value, size_t length)
{
  char* text = static_cast<char*>(malloc(length + 1));
  if (text)
    CopyItemText(value, length, text, length + 1);
  return text;
}

// Appends a category of index i to the variable's list (kept in index
// order by the caller). false when memory runs out.
bool AppendCategory(ProjectClass* project, VarClass* var, CategoryEntry*** tail, int index,
                    double value, double high, const unsigned char* name, size_t nameLength)
{
  CategoryEntry* entry = project->GetCategoryObject(0);
  if (!entry)
    return false;
  entry->Index = index;
  entry->Value = value;
  entry->RangeHigh = high;
  entry->Name = name ? CopyItemTextAlloc(name, nameLength) : nullptr;
  **tail = entry;
  *tail = &entry->Next;
  return !name || entry->Name;
}

// Categories from the older tag-20 form: the names separated by byte 1.
bool ReadCategoryNames(ProjectClass* project, VarClass* var, const unsigned char* names, size_t length)
{
  CategoryEntry** tail = &var->Categories;
  int index = 0;
  size_t start = 0;
  while (start < length)
  {
    size_t end = start;
    while (end < length && names[end] != LabelValueEnd)
      end++;
    if (index >= MaxCategoryCount)
      return false;
    if (!AppendCategory(project, var, &tail, index, index, index, names + start, end - start))
      return false;
    index++;
    start = end + 1;
  }
  var->CategoryCount = index;
  return true;
}

// Categories 20000 + i (or, failing that, 1000 + i) for i below the
// category count, in index order; an index with neither is skipped.
bool ReadCategoryItems(ProjectClass* project, VarClass* var, const TioIndex& index)
{
  CategoryEntry** tail = &var->Categories;
  for (int i = 0; i < var->CategoryCount; i++)
  {
    TioListView category;
    if (!index.GetList(VAR_CATEGORY + i, &category) && !index.GetList(VAR_OLD_CATEGORY + i, &category))
      continue;
    if (CheckTioList(category.Data, VariableRecordHighestTag, category.Size, category.Size) != 0)
      return false;
    double value = 0.0, high = 0.0;
    ReadTioDouble(category, CATEGORY_VALUE, &value);
    ReadTioDouble(category, CATEGORY_HIGH, &high);
    // The value of a category of a categorical variable is its code, read
    // back as an int wherever the category is looked up.
    if (var->IsCategorical && !(value > -2147483648.0 && value < 2147483648.0))
      return false;
    size_t nameLength = 0;
    const unsigned char* name = FindTioItem(category, CATEGORY_NAME, &nameLength);
    if (!AppendCategory(project, var, &tail, i, value, high, name, nameLength))
      return false;
  }
  return true;
}

// The label text: value, byte 1, label, byte 2, for each label.
bool ReadCategoryLabels(VarClass* var, const unsigned char* text, size_t length)
{
  size_t position = 0;
  while (position < length)
  {
    size_t valueEnd = position;
    while (valueEnd < length && text[valueEnd] != LabelValueEnd)
      valueEnd++;
    size_t labelStart = valueEnd < length ? valueEnd + 1 : valueEnd;
    size_t labelEnd = labelStart;
    while (labelEnd < length && text[labelEnd] != LabelEnd)
      labelEnd++;
    char* value = CopyItemTextAlloc(text + position, valueEnd - position);
    char* label = CopyItemTextAlloc(text + labelStart, labelEnd - labelStart);
    bool added = value && label && var->AddCategoryLabel(value, label);
    free(value);
    free(label);
    if (!added)
      return false;
    position = labelEnd + 1;
  }
  return true;
}

} // namespace

bool ReadSurrogateEntryItems(TioListView list, SurrogateEntry* entry)
{
  ReadTioStringBounded(list, SURROGATE_PREDICTOR, entry->PredictorName, sizeof(entry->PredictorName));
  ReadTioStringBounded(list, SURROGATE_NAME, entry->SurrogateName, sizeof(entry->SurrogateName));
  ReadTioStringBounded(list, SURROGATE_CATEGORY, entry->CategoryText, sizeof(entry->CategoryText));
  int32_t column = -1;
  entry->Column = ReadTioInt(list, SURROGATE_COLUMN, &column) ? column : -1;
  ReadTioDouble(list, SURROGATE_ASSOCIATION, &entry->Association);
  int32_t degree = 0;
  if (!ReadTioInt(list, SURROGATE_DEGREE, &degree))
  {
    entry->Degree = 1;
    entry->Coefficients[0] = 0.0;
    entry->Coefficients[1] = 1.0;
    return true;
  }
  const int largestDegree = (int)(sizeof(entry->Coefficients) / sizeof(entry->Coefficients[0])) - 1;
  if (degree < 0 || degree > largestDegree)
    return false;
  entry->Degree = degree;
  for (int i = 0; i <= degree; i++)
    ReadTioDouble(list, SURROGATE_COEFFICIENT + i, &entry->Coefficients[i]);
  return true;
}

namespace
{

// Reads surrogate entry lists 3000, 3001, ... until one is absent. false
// when an entry is damaged or its degree has no room for its coefficients.
bool ReadSurrogates(VarClass* var, const TioIndex& index)
{
  SurrogateEntry** tail = &var->SavedSurrogates;
  while (*tail)
    tail = &(*tail)->Next;
  TioListView list;
  for (int k = 0; index.GetList(VAR_SURROGATE + k, &list); k++)
  {
    if (CheckTioList(list.Data, VariableRecordHighestTag, list.Size, list.Size) != 0)
      return false;
    SurrogateEntry* entry = new (std::nothrow) SurrogateEntry();
    if (!entry)
      return false;
    memset(entry, 0, sizeof(*entry));
    *tail = entry;
    tail = &entry->Next;
    entry->CategoryIndex = -1;
    entry->Spare = -1;
    if (!ReadSurrogateEntryItems(list, entry))
      return false;
  }
  return true;
}

} // namespace

bool AddSurrogateEntryList(TioItemList* outer, int tag, const SurrogateEntry* entry)
{
  TioItemList entryItems;
  bool ok = entryItems.AddString(SURROGATE_PREDICTOR, entry->PredictorName, false) &&
            entryItems.AddInt(SURROGATE_COLUMN, entry->Column) &&
            entryItems.AddString(SURROGATE_NAME, entry->SurrogateName, false) &&
            entryItems.AddString(SURROGATE_CATEGORY, entry->CategoryText, false) &&
            entryItems.AddDouble(SURROGATE_ASSOCIATION, entry->Association) &&
            entryItems.AddInt(SURROGATE_DEGREE, entry->Degree);
  const int largestDegree = (int)(sizeof(entry->Coefficients) / sizeof(entry->Coefficients[0])) - 1;
  for (int i = 0; ok && i <= entry->Degree && i <= largestDegree; i++)
    ok = entryItems.AddDouble(SURROGATE_COEFFICIENT + i, entry->Coefficients[i]);
  return ok && AddSerialisedList(outer, tag, &entryItems);
}

namespace
{

// Reads one variable from its list. false when the list is damaged.
bool ReadVariable(ProjectClass* project, VarClass* var, TioListView list, bool* categoriesFailed)
{
  if (CheckTioList(list.Data, VariableRecordHighestTag, list.Size, list.Size) != 0)
    return false;
  TioIndex index;
  if (!index.Build(list))
    return false;
  char name[200];
  ReadTioStringBounded(list, VAR_NAME, name, sizeof(name));
  CopyStringBounded(var->Name, name, sizeof(var->Name));
  ReadVariableFields(project, var, list);
  if (var->CategoryCount < 0 || var->CategoryCount > MaxCategoryCount || var->Column < 0 ||
      var->Column >= LargestStoredColumn)
    return false;
  if (!ReadSurrogates(var, index))
    return false;

  size_t length = 0;
  const unsigned char* names = FindTioItem(list, VAR_OLD_CATEGORY_NAMES, &length);
  bool read = names || GetTioItemLength(list, VAR_OLD_CATEGORY_NAMES) == 0
                  ? ReadCategoryNames(project, var, names, length)
                  : ReadCategoryItems(project, var, index);
  if (!read)
    return false;
  if (var->IsCategorical && !project->SetupCategoricalVariable(var))
    *categoriesFailed = true;

  const unsigned char* labels = FindTioItem(list, VAR_LABELS, &length);
  return !labels || ReadCategoryLabels(var, labels, length);
}

// Adds the fields, surrogates, categories and labels of one variable.
bool AddVariableItems(ProjectClass* project, VarClass* var, TioItemList* items)
{
  bool ok = items->AddString(VAR_NAME, var->Name, false);
  for (const VariableField& field : VariableFields)
  {
    if (!ok)
      break;
    if (!field.Written)
      continue;
    void* address = field.Field(var);
    switch (field.Kind)
    {
    case FIELD_INT:
      ok = items->AddInt(field.Tag, *static_cast<int*>(address));
      break;
    case FIELD_FLAG:
      ok = items->AddFlag(field.Tag, *static_cast<bool*>(address));
      break;
    case FIELD_DOUBLE:
      ok = items->AddDouble(field.Tag, *static_cast<double*>(address));
      break;
    }
  }

  if (project->SurrogatesComputed)
  {
    SurrogateEntry* first = var->Surrogates ? var->Surrogates : var->SavedSurrogates;
    int k = 0;
    for (SurrogateEntry* entry = first; ok && entry; entry = entry->Next, k++)
      ok = AddSurrogateEntryList(items, VAR_SURROGATE + k, entry);
  }

  for (CategoryEntry* entry = var->Categories; ok && entry; entry = entry->Next)
  {
    if (entry->Index < 0 || entry->Index >= var->CategoryCount)
      continue;
    TioItemList categoryItems;
    ok = categoryItems.AddDouble(CATEGORY_VALUE, entry->Value) &&
         categoryItems.AddDouble(CATEGORY_HIGH, entry->RangeHigh) &&
         categoryItems.AddString(CATEGORY_NAME, entry->Name, false) &&
         AddSerialisedList(items, VAR_CATEGORY + entry->Index, &categoryItems);
  }

  if (ok && var->Labels)
  {
    size_t length = 0;
    for (CategoryLabel* label = var->Labels; label; label = label->Next)
      length += strlen(label->ValueText ? label->ValueText : "") +
                strlen(label->LabelText ? label->LabelText : "") + 2;
    char* text = static_cast<char*>(malloc(length + 1));
    if (!text)
      return false;
    char* position = text;
    for (CategoryLabel* label = var->Labels; label; label = label->Next)
    {
      position = stpcpy(position, label->ValueText ? label->ValueText : "");
      *position++ = LabelValueEnd;
      position = stpcpy(position, label->LabelText ? label->LabelText : "");
      *position++ = LabelEnd;
    }
    ok = items->AddBlob(VAR_LABELS, text, length, true);
    free(text);
  }
  return ok;
}

} // namespace

bool AddSerialisedList(TioItemList* outer, int tag, TioItemList* inner)
{
  size_t length = 0;
  unsigned char* bytes = inner->Serialise(&length);
  if (!bytes)
    return false;
  bool added = outer->AddBlob(tag, bytes, length, true);
  free(bytes);
  return added;
}

bool ReadVariableList(ProjectClass* project, TioListView body, bool* categoriesFailed)
{
  *categoriesFailed = false;
  project->VariableCount = 0;
  project->LongestVariableName = 0;

  TioListView list;
  if (!FindTioList(body, TagVariableList, &list))
    return true;
  if (list.Size == 0 || CheckTioList(list.Data, VariableRecordHighestTag, list.Size, list.Size) != 0)
    return false;
  TioIndex index;
  if (!index.Build(list))
    return false;

  VarClass** tail = &project->Variables;
  while (*tail)
    tail = &(*tail)->Next;
  TioListView one;
  for (int k = 0; index.GetList(TagFirstVariable + k, &one); k++)
  {
    VarClass* var = new (std::nothrow) VarClass(project);
    if (!var)
      return false;
    *tail = var;
    tail = &var->Next;
    if (!ReadVariable(project, var, one, categoriesFailed))
      return false;
    project->VariableCount++;
    if (var->Column >= project->ColumnCount)
      project->ColumnCount = var->Column + 1;
    int nameLength = (int)strlen(var->Name);
    if (nameLength > project->LongestVariableName)
      project->LongestVariableName = nameLength;
    if (var->Role == ROLE_TARGET)
    {
      project->TargetVariable = var;
      project->TargetColumn = var->Column;
      project->TargetCategoryCount = var->CategoryCount;
      project->TargetIsCategorical = var->IsCategorical;
    }
  }

  LinkGeneratedVariables(project);
  // The largest lag in use is not stored: it follows from the generated
  // variables' roles.
  project->LargestLagInUse = project->ComputeLargestLagInUse();
  return true;
}

void LinkGeneratedVariables(ProjectClass* project)
{
  // The source link is not stored: a generated variable finds its source
  // by the column it keeps.
  for (VarClass* var = project->Variables; var; var = var->Next)
    if (var->IsGenerated)
      var->SourceVariable = project->FindVariableByColumn(var->SourceColumn);
}

int RemovePcaVariables(ProjectClass* project, bool all)
{
  int removed = 0, left = 0;
  for (VarClass** link = &project->Variables; *link;)
  {
    VarClass* var = *link;
    if (var->IsPcaComponent && (all || !var->KeepMark))
    {
      *link = var->Next;
      if (project->TargetVariable == var)
        project->TargetVariable = nullptr;
      // The bound transformation borrows its component variables.
      PcaModel* model = project->BoundPca;
      for (int k = 0; model && model->ComponentVariables && k < model->ComponentCount; k++)
        if (model->ComponentVariables[k] == var)
          model->ComponentVariables[k] = nullptr;
      var->Next = nullptr;
      DeleteVariableChain(var);
      removed++;
    }
    else
    {
      left++;
      link = &var->Next;
    }
  }
  project->VariableCount = left;
  project->ColumnCount = left;
  project->BuildVariableArray();
  return removed;
}

bool AddVariableListItem(ProjectClass* project, TioItemList* items)
{
  TioItemList variables;
  int k = 0;
  for (VarClass* var = project->Variables; var; var = var->Next)
  {
    if (var->CreatedByXfm && !project->XfmProgramEnabled)
      continue;
    TioItemList fields;
    if (!AddVariableItems(project, var, &fields) ||
        !AddSerialisedList(&variables, TagFirstVariable + k, &fields))
      return false;
    k++;
  }
  return AddSerialisedList(items, TagVariableList, &variables);
}
