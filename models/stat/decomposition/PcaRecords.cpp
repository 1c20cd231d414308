// The PCA transformation in a project file: the project's own model (item
// 607), the transformation bound from another project (item 610), and the
// reading of item 607 of another project file as a transformation.
#include "models/stat/decomposition/PcaRecords.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/stat.h>

#include "foundation/TextFunctions.h"
#include "models/stat/decomposition/CorrelationAnalysis.h"
#include "project/ProjectClass.h"
#include "projectfile/ProjectFile.h"
#include "projectfile/ProjectRecordHeader.h"
#include "projectfile/Tio.h"
#include "projectfile/TioItemList.h"
#include "projectfile/TioMatrix.h"
#include "projectfile/VariableRecords.h"

namespace
{

// A model is one list: counts at 10 and 11, the coefficient matrix at 16, one nested list per
// input column and one per surrogate list. AddPcaModelItem writes this layout and ReadPcaModel
// reads it back, so a changed base or tag makes existing project files unreadable. Input 3, for
// example, is at 1003.
const int ColumnBase = 1000;        // column c at 1000 + c
const int SurrogateListBase = 100000; // surrogate list k at 100000 + k
// Entry tags are local to their surrogate list, so they need to stay clear only of that list's own
// name at tag 10.
const int SurrogateEntryBase = 100; // entry k of a surrogate list at 100 + k
// Counts beyond these cannot come from an analysis the system ran.
const int MostColumns = 1000000;

void SetMessage(char* message, int size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

void SetMessage(char* message, int size, const char* format, ...)
{
  // A null message is how ReadPcaItems asks for no text, so the call must then do nothing. Longer
  // texts are cut to size and still terminated by vsnprintf.
  if (!message || size <= 0)
    return;
  va_list args;
  va_start(args, format);
  vsnprintf(message, size, format, args);
  va_end(args);
}

// Reads one column list into column; false (with the message when a buffer
// is given) when it names no variable of the project or is damaged.
bool ReadPcaColumn(ProjectClass* project, TioListView list, CorrelationColumn* column,
                   char* message, int size)
{
  // The results of these reads are not tested, so the variables get starting values first, and
  // kind is checked against the range of the column kinds below.
  char name[200] = "";
  ReadTioStringBounded(list, 15, name, sizeof(name));
  int32_t dataColumn = -1, kind = 1;
  ReadTioInt(list, 10, &dataColumn);
  ReadTioInt(list, 12, &kind);
  // No message is set here. ReadPcaModel puts its general corruption text into a buffer that is
  // still empty.
  if (kind < CORRELATION_CONTINUOUS || kind > CORRELATION_CATEGORICAL)
    return false;
  VarClass* variable = project->FindVariable(name);
  if (!variable)
  {
    // The message buffer also selects how strict the binding is. With one, as for a transformation
    // taken from another project file, an unknown name is an error, because a column number of
    // that file means nothing here. Without one, as for the project's own items, the stored column
    // number is tried next, which still finds a variable whose name has changed.
    if (message)
    {
      SetMessage(message, size, "PCA transform variable not found in current project variable list: %s",
                 name);
      return false;
    }
    variable = project->FindVariableByColumn(dataColumn);
    if (!variable)
      return false;
    // The name kept with the column becomes that of the variable found by number, so VariableName
    // and Variable agree.
    snprintf(name, sizeof(name), "%s", variable->Name);
  }
  column->Variable = variable;
  CopyStringBounded(column->VariableName, name, sizeof(column->VariableName));
  column->Kind = kind;
  column->IndicatorCategory = -1;
  if (variable->IsCategorical)
  {
    ReadTioStringBounded(list, 16, column->CategoryText, sizeof(column->CategoryText));
    ReadTioStringBounded(list, 18, column->DefaultCategoryText,
                         sizeof(column->DefaultCategoryText));
    // The index comes from the category's text and not from item 11, which the writer stores but
    // this reader ignores, so it follows the category numbering of the current project. Other
    // kinds of column keep -1.
    if (kind == CORRELATION_INDICATOR)
      column->IndicatorCategory = variable->LookupCategoryValue(column->CategoryText);
  }
  else
  {
    column->CategoryText[0] = '\0';
    column->DefaultCategoryText[0] = '\0';
  }
  ReadTioDouble(list, 17, &column->DefaultValue);
  ReadTioDouble(list, 13, &column->Mean);
  ReadTioDouble(list, 14, &column->StdDev);
  return true;
}

bool ReadPcaSurrogateLists(PcaModel* model, TioListView list)
{
  // The search ends at the first absent tag, so lists and entries must be numbered without gaps:
  // with 100000, 100001 and 100003 present, the last one would not be read.
  TioListView nested;
  for (int k = 0; FindTioList(list, SurrogateListBase + k, &nested); k++)
  {
    char name[200] = "";
    ReadTioStringBounded(nested, 10, name, sizeof(name));
    PcaSurrogateList* surrogates = model->AddSurrogateList(name);
    if (!surrogates)
      return false;
    // tail points at the link to fill next, first the list head and then the Next of the latest
    // entry, so entries keep their file order without a walk to the end.
    SurrogateEntry** tail = &surrogates->First;
    TioListView entryList;
    for (int e = 0; FindTioList(nested, SurrogateEntryBase + e, &entryList); e++)
    {
      SurrogateEntry* entry = new (std::nothrow) SurrogateEntry();
      if (!entry)
        return false;
      // Zeroing also clears Next, which ends the chain at this entry until another is appended. It
      // requires SurrogateEntry to remain a plain structure.
      memset(entry, 0, sizeof(*entry));
      entry->CategoryIndex = -1;
      entry->Spare = -1;
      *tail = entry;
      // The entry is linked before its items are read, so after a failed read it is still
      // reachable from the model, which the caller deletes.
      tail = &entry->Next;
      if (!ReadSurrogateEntryItems(entryList, entry))
        return false;
    }
  }
  return true;
}

bool AddPcaModelItem(TioItemList* items, int tag, const PcaModel* model)
{
  // The model holds its coefficients row by row from 0, while NEWMAT counts from 1. Row n, after
  // the n inputs, is the intercept. With n = 2 and m = 2 the intercept of the second component is
  // Transform[5] and goes to transform(3, 2).
  const int n = model->InputCount, m = model->ComponentCount;
  NEWMAT::Matrix transform(n + 1, m > 0 ? m : 1);
  transform = 0.0;
  for (int i = 0; i <= n; i++)
    for (int c = 0; c < m; c++)
      transform(i + 1, c + 1) = model->Transform[i * m + c];
  TioItemList list;
  bool ok = list.AddInt(10, n) && list.AddInt(11, m) && list.AddMatrix(16, transform, true);
  // The first failed addition clears ok, which ends the loops and skips what follows, so a partly
  // built list is not added to items.
  for (int i = 0; ok && i < n; i++)
  {
    const CorrelationColumn& column = model->Inputs[i];
    TioItemList columnItems;
    ok = columnItems.AddString(15, column.VariableName, false) &&
         columnItems.AddInt(10, column.Variable ? column.Variable->Column : -1) &&
         columnItems.AddInt(11, column.IndicatorCategory) && columnItems.AddInt(12, column.Kind) &&
         columnItems.AddDouble(17, column.DefaultValue) && columnItems.AddDouble(13, column.Mean) &&
         columnItems.AddDouble(14, column.StdDev) &&
         columnItems.AddString(16, column.CategoryText, false) &&
         columnItems.AddString(18, column.DefaultCategoryText, false) &&
         AddSerialisedList(&list, ColumnBase + i, &columnItems);
  }
  int k = 0;
  for (const PcaSurrogateList* surrogates = model->SurrogateLists; ok && surrogates;
       surrogates = surrogates->Next, k++)
  {
    TioItemList listItems;
    ok = listItems.AddString(10, surrogates->VariableName, false);
    int e = 0;
    for (const SurrogateEntry* entry = surrogates->First; ok && entry; entry = entry->Next, e++)
      ok = AddSurrogateEntryList(&listItems, SurrogateEntryBase + e, entry);
    ok = ok && AddSerialisedList(&list, SurrogateListBase + k, &listItems);
  }
  return ok && AddSerialisedList(items, tag, &list);
}

} // namespace

PcaModel* ReadPcaModel(ProjectClass* project, TioListView list, char* message, int size)
{
  PcaModel* model = new (std::nothrow) PcaModel;
  if (!model)
    return nullptr;
  // Zero counts fail the range test below, so a list that supplies no counts is rejected.
  int32_t n = 0, m = 0;
  ReadTioInt(list, 10, &n);
  ReadTioInt(list, 11, &m);
  NEWMAT::Matrix transform;
  if (GetTioItemLength(list, 16) < 0 || !ReadTioMatrix(list, 16, &transform) ||
      transform.Nrows() == 0)
  {
    SetMessage(message, size, "PCA model does not include a PCA transformation matrix");
    delete model;
    return nullptr;
  }
  // A matrix that does not fit the counts is damage, not a transformation.
  if (n < 1 || n > MostColumns || m < 1 || m > n + 1 || transform.Nrows() != n + 1 ||
      transform.Ncols() != m || !model->Allocate(n, m))
  {
    // For n inputs the matrix needs n + 1 rows and between 1 and n + 1 columns; three inputs need
    // four rows. The counts are tested before Allocate in the same condition, so no memory is
    // requested for counts out of range.
    SetMessage(message, size, "The project file is corrupt.");
    delete model;
    return nullptr;
  }
  for (int i = 0; i <= n; i++)
    for (int c = 0; c < m; c++)
      model->Coefficient(i, c) = transform(i + 1, c + 1);
  project->MarkPcaInputVariables(model);
  for (int c = 0; c < n; c++)
  {
    TioListView columnList;
    if (!FindTioList(list, ColumnBase + c, &columnList))
    {
      SetMessage(message, size, "Unable to find variable records in PCA model descriptor");
      delete model;
      return nullptr;
    }
    if (!ReadPcaColumn(project, columnList, &model->Inputs[c], message, size))
    {
      // An empty buffer means ReadPcaColumn failed without naming a variable. This relies on the
      // caller clearing the buffer first, as LoadPcaTransformFile does.
      if (message && !message[0])
        SetMessage(message, size, "The project file is corrupt.");
      delete model;
      return nullptr;
    }
  }
  if (!ReadPcaSurrogateLists(model, list))
  {
    SetMessage(message, size, "The project file is corrupt.");
    delete model;
    return nullptr;
  }
  // A categorical input newly marked needs its category index arrays.
  if (project->MarkPcaInputVariables(model))
  {
    project->DataRead = false;
    project->CategoriesReady = false;
  }
  // This comes last because it works on the model as a whole, with its columns bound and its
  // surrogate lists read.
  ResolvePcaSurrogateLists(project, model);
  return model;
}

bool ReadPcaItems(ProjectClass* project, const TioListView* body, FILE*, int*)
{
  TioListView list;
  if (FindTioList(*body, PcaModelItemTag, &list))
  {
    PcaModel* model = ReadPcaModel(project, list, nullptr, 0);
    if (model)
    {
      // The former model is deleted only once its replacement has been read, so a failed read
      // leaves it in place. The function returns true in either case.
      delete project->Pca;
      project->Pca = model;
    }
  }
  if (FindTioList(*body, BoundPcaItemTag, &list))
  {
    PcaModel* model = ReadPcaModel(project, list, nullptr, 0);
    if (model)
    {
      delete project->BoundPca;
      project->BoundPca = model;
    }
  }
  return true;
}

bool AddPcaItems(ProjectClass* project, TioItemList* items)
{
  // A model without components is not written, since ReadPcaModel would reject a component count
  // below 1.
  if (project->Pca && project->Pca->ComponentCount > 0 && project->Pca->Transform &&
      !AddPcaModelItem(items, PcaModelItemTag, project->Pca))
    return false;
  if (project->BoundPca && project->BoundPca->ComponentCount > 0 && project->BoundPca->Transform &&
      !AddPcaModelItem(items, BoundPcaItemTag, project->BoundPca))
    return false;
  return true;
}

PcaModel* ProjectClass::LoadPcaTransformFile(const char* path, char* message, int size)
{
  if (message && size > 0)
    message[0] = '\0';
  struct stat info;
  // Only a regular file is opened, because fopen can succeed on a directory on some systems. The
  // size from stat then bounds the length given in the header.
  FILE* file = stat(path, &info) == 0 && S_ISREG(info.st_mode) ? fopen(path, "rb") : nullptr;
  if (!file || info.st_size <= 0)
  {
    if (file)
      fclose(file);
    SetMessage(message, size, "Auxiliary project with PCA transformation cannot be opened: %s",
               path);
    return nullptr;
  }
  ProjectRecordHeader header;
  int64_t length = ReadProjectHeader(file, &header);
  if (length <= 0 || length > info.st_size)
  {
    // Without a usable header length the whole file is taken as the body, read from its start. A
    // header that claims 5000 bytes in a file of 4000 therefore leads to a read of 4000 from
    // offset 0.
    fseek(file, 0, SEEK_SET);
    length = info.st_size;
  }
  unsigned char* body = static_cast<unsigned char*>(malloc(static_cast<size_t>(length)));
  bool read = body && fread(body, 1, static_cast<size_t>(length), file) == static_cast<size_t>(length);
  fclose(file);
  if (!read)
  {
    free(body);
    SetMessage(message, size, "The project file is corrupt.");
    return nullptr;
  }
  PcaModel* model = nullptr;
  // The list structure is checked over its full length before an item is looked up in it.
  TioListView view = MakeTioListView(body, static_cast<size_t>(length));
  TioListView list;
  if (CheckTioList(body, MainRecordHighestTag, static_cast<size_t>(length),
                   static_cast<size_t>(length)) != 0)
    SetMessage(message, size, "The project file is corrupt.");
  else if (!FindTioList(view, PcaModelItemTag, &list))
    SetMessage(message, size, "There is no PCA transform information in the auxiliary PCA project");
  else
    model = ReadPcaModel(this, list, message, size);
  // The views refer to these bytes, so they are released only after the model has been built. The
  // model is not stored in the project here; the caller receives it.
  free(body);
  return model;
}
