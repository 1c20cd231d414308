// VarClass: construction, the category list and its index arrays, category
// entries and labels, surrogate lists.
#include "project/VarClass.h"

#include <strings.h>

#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <utility>

#include "foundation/HeapSort.h"
#include "project/ProjectClass.h"

namespace
{
// A new category entry: from the owner's pool, or from the heap for a
// variable without a project.
CategoryEntry* TakeEntry(ProjectClass* owner)
{
  // The same owner must be given to ReturnEntry later, since it decides between pool and heap
  // again.
  if (owner)
    return owner->GetCategoryObject(0);
  return new (std::nothrow) CategoryEntry();
}

// Gives an entry back to where TakeEntry got it.
void ReturnEntry(ProjectClass* owner, CategoryEntry* entry)
{
  if (owner)
  {
    owner->FreeCategoryObject(entry);
    return;
  }
  // The name comes from strdup and therefore goes back through free, while the entry itself came
  // from new.
  free(entry->Name);
  delete entry;
}

// Returns a chain of entries.
void ReturnEntries(ProjectClass* owner, CategoryEntry* first)
{
  while (first)
  {
    // The link is read first, because the entry may be gone or reused once it is returned.
    CategoryEntry* next = first->Next;
    ReturnEntry(owner, first);
    first = next;
  }
}

// Counts a row of a category. Rows arrive in ascending order, so a row
// given twice in a row is counted once.
void AddRowToEntry(CategoryEntry* entry, int row)
{
  // Only the latest row is remembered: rows 4, 4, 5 count as two, but 4, 5, 4 would count as
  // three.
  if (row == entry->LastRow)
    return;
  entry->LastRow = row;
  entry->RowCount++;
}

char* DuplicateText(const char* text)
{
  // Null becomes an empty text, so a null result can only mean that memory ran out.
  return strdup(text ? text : "");
}
} // namespace

// ---- CategoryEntry

CategoryEntry::CategoryEntry()
    : Next(nullptr), Index(-1), Value(0.0), RangeHigh(0.0), RowCount(0), LastRow(-1),
      Name(nullptr)
{
}

// Copies the contents but not the Next link, which the caller sets. The shift and the row limit
// have no effect on the copied counts.
bool CategoryEntry::CopyShifted(const CategoryEntry& source, int shift, int rowLimit)
{
  (void)shift;
  (void)rowLimit;
  free(Name);
  // On failure Name is null, so the entry can still be given back in the normal way.
  Name = source.Name ? strdup(source.Name) : nullptr;
  if (source.Name && !Name)
    return false;
  Index = source.Index;
  Value = source.Value;
  RangeHigh = source.RangeHigh;
  RowCount = source.RowCount;
  // The row count is carried over, but no row counts as seen last, so the next row added is
  // counted.
  LastRow = -1;
  return true;
}

// ---- CategoryLabel

CategoryLabel::CategoryLabel() : Next(nullptr), ValueText(nullptr), LabelText(nullptr) {}

bool CategoryLabel::Copy(const CategoryLabel& source)
{
  // The old texts go first, so the source must be a different label; copying a label onto itself
  // would lose its texts.
  FreeTexts();
  Next = nullptr;
  ValueText = DuplicateText(source.ValueText);
  LabelText = DuplicateText(source.LabelText);
  return ValueText && LabelText;
}

void CategoryLabel::FreeTexts()
{
  free(ValueText);
  free(LabelText);
  // The null pointers make a second call harmless, as free accepts null.
  ValueText = LabelText = nullptr;
}

// ---- VariablePtrList

void VariablePtrList::Init()
{
  // Only resets the pointers and frees no nodes, so a filled list has to go through Clear first.
  Head = Tail = nullptr;
}

bool VariablePtrList::Append(VarClass* variable)
{
  // The node holds just the pointer; Clear deletes the nodes and leaves the variables alone.
  Node* node = new (std::nothrow) Node{variable, nullptr};
  if (!node)
    return false;
  if (Tail)
    Tail->Next = node;
  else
    Head = node;
  Tail = node;
  return true;
}

void VariablePtrList::Clear()
{
  while (Head)
  {
    Node* next = Head->Next;
    delete Head;
    Head = next;
  }
  // Append takes a null Tail as an empty list. A stale Tail would make it write into a deleted
  // node.
  Tail = nullptr;
}

// ---- VarClass

VarClass::VarClass(ProjectClass* owner)
    : Next(nullptr), Owner(owner), Labels(nullptr), LinkedVariable(nullptr),
      SourceVariable(nullptr), SourceColumn(-1), Role(ROLE_UNUSED), Column(0),
      TranslationIndex(-1), MissingRows(0), CategoryCount(0), BinLow(0.0), BinHigh(0.0),
      BinWidth(0.0), IsCategorical(false), IsCharacter(false), HasTextValues(false),
      ValuesScanned(false), IsKept(false), FunctionTreeSetting(1), Categories(nullptr),
      ByIndex(nullptr), ByIndexSecond(nullptr), ByName(nullptr), RowCategories(nullptr),
      SavedCategoryCount(0), SavedCategories(nullptr), IsBinned(false),
      ForcedInitialSplit(false), PreferredSplitter(false), VariableWeight(1.0),
      ScoreOutput(true), GeneratedVariables(0), LcaPartition(0), Importance(0.0),
      SecondImportance(0.0), SeriesImportance(0.0), FoldImportances(nullptr), FoldCount(0),
      SeenInHeader(false), KeepMark(false), CreatedByXfm(false), IsPcaComponent(false),
      IsPcaInput(false), IsGenerated(false), PcaComponentIndex(-1), GeneratedKind(0),
      GeneratedSpan(0), ScoreColumn(-1), Surrogates(nullptr), SavedSurrogates(nullptr)
{
  // Statistics not yet computed start at the project's own missing code, so they compare equal to
  // it; a variable without a project uses the default code.
  const double missing = owner ? owner->MissingValueCode : DefaultMissingValueCode;
  Name[0] = '\0';
  RangeLow = RangeHigh = missing;
  CvImportance = missing;
  Mean = DefaultValue = PcaDefaultValue = Spread = missing;
  Centre = HalfRange = StdDev = Variance = missing;
}

VarClass::~VarClass()
{
  // Entries go back to the owner's pool, so the project must still exist when its variables are
  // destroyed.
  ReleaseCategories();
  FreeSavedCategories();
  free(FoldImportances);
  FreeCategoryLabels();
  FreeSurrogates();
  FreeSavedSurrogates();
}

void VarClass::FreeSurrogates()
{
  while (Surrogates)
  {
    SurrogateEntry* next = Surrogates->Next;
    delete Surrogates;
    Surrogates = next;
  }
}

void VarClass::FreeSavedSurrogates()
{
  while (SavedSurrogates)
  {
    SurrogateEntry* next = SavedSurrogates->Next;
    delete SavedSurrogates;
    SavedSurrogates = next;
  }
}

bool VarClass::AllocateFoldImportance(int folds)
{
  // The array, count and total are reset before the allocation, so a failure leaves zero folds and
  // a null pointer that agree with each other.
  free(FoldImportances);
  FoldImportances = nullptr;
  FoldCount = 0;
  CvImportance = 0.0;
  if (folds <= 0)
    return true;
  FoldImportances = static_cast<double*>(calloc(folds, sizeof(double)));
  if (!FoldImportances)
    return false;
  FoldCount = folds;
  return true;
}

// ---- Categories

// Category lists at least this long are searched through a hash of their
// case-folded texts when the reader adds categories.
const int TextLookupMinimum = 32;

// A cache beside the category list, built on demand by GetTextLookup. It holds plain pointers to
// entries and owns none, so it must be dropped before the entries are returned or moved to another
// list.
struct VarClass::TextLookup
{
  std::unordered_map<std::string, std::pair<CategoryEntry*, int>> Positions; // entry and list position by folded text
  CategoryEntry* Head;   // first entry of the list as looked up
  CategoryEntry* Tail;   // last entry of that list
  int Length;            // entries in that list
  int Count;             // CategoryCount when last brought up to date
};

namespace
{
// The text with ASCII letters in lower case: equal keys are the texts that
// compare equal without regard to case.
std::string FoldText(const char* text)
{
  std::string key(text);
  for (char& c : key)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return key;
}
} // namespace

void VarClass::FreeTextLookup() const
{
  delete CategoryLookup;
  CategoryLookup = nullptr;
}

VarClass::TextLookup* VarClass::GetTextLookup() const
{
  // Short lists are scanned directly. The 32nd category is still added by a scan, as the count is
  // then 31; the next call builds the hash.
  if (CategoryCount < TextLookupMinimum)
  {
    FreeTextLookup();
    return nullptr;
  }
  TextLookup* lookup = CategoryLookup;
  // The cache is current when list head and count both match. Renaming an entry in place changes
  // neither, so such a change would need FreeTextLookup.
  if (lookup && lookup->Head == Categories && lookup->Count == CategoryCount)
    return lookup;
  FreeTextLookup();
  try
  {
    lookup = new TextLookup();
    lookup->Head = Categories;
    lookup->Tail = nullptr;
    lookup->Length = 0;
    lookup->Count = CategoryCount;
    for (CategoryEntry* entry = Categories; entry; entry = entry->Next)
    {
      // Insertion keeps the first entry of a repeated text, the same one a scan of the list would
      // find.
      if (entry->Name)
        lookup->Positions.emplace(FoldText(entry->Name), std::make_pair(entry, lookup->Length));
      lookup->Tail = entry;
      lookup->Length++;
    }
  }
  catch (const std::bad_alloc&)
  {
    delete lookup;
    return nullptr;
  }
  CategoryLookup = lookup;
  return lookup;
}

// Finds the text without regard to case or appends it, and returns its list position in both
// cases. A negative row adds or finds the category without counting a row. Failed allocation gives
// -1, a full list CategoryLimitReached.
int VarClass::AddCategory(int row, const char* text, int growthHint)
{
  (void)growthHint;  // entries keep counts only; the per-row index is sized at set-up
  if (!text)
    text = "";
  int position = 0;
  CategoryEntry* last = nullptr;
  TextLookup* lookup = GetTextLookup();
  if (lookup)
  {
    auto found = lookup->Positions.find(FoldText(text));
    if (found != lookup->Positions.end())
    {
      if (row >= 0)
        AddRowToEntry(found->second.first, row);
      return found->second.second;
    }
    // After a miss the cache supplies the tail and the length, so appending needs no walk through
    // a long list.
    last = lookup->Tail;
    position = lookup->Length;
  }
  else
  {
    // A scan without a match ends with last at the tail and position at the list length, just what
    // the append below needs.
    for (CategoryEntry* entry = Categories; entry; entry = entry->Next, position++)
    {
      last = entry;
      if (entry->Name && strcasecmp(entry->Name, text) == 0)
      {
        if (row >= 0)
          AddRowToEntry(entry, row);
        return position;
      }
    }
  }

  // The limit is tested after the search, so rows of known categories are still counted when the
  // list is full.
  if (CategoryCount >= MaxCategoryCount)
    return CategoryLimitReached;
  CategoryEntry* entry = TakeEntry(Owner);
  if (!entry)
    return -1;
  entry->Name = strdup(text);
  if (!entry->Name)
  {
    ReturnEntry(Owner, entry);
    return -1;
  }
  entry->Next = nullptr;
  // The count before the increment serves as index, value and upper range: the third category gets
  // 2.
  entry->Index = CategoryCount;
  entry->Value = CategoryCount;
  entry->RangeHigh = CategoryCount;
  entry->RowCount = 0;
  entry->LastRow = -1;
  if (last)
    last->Next = entry;
  else
    Categories = entry;
  CategoryCount++;
  if (lookup)
  {
    try
    {
      lookup->Positions.emplace(FoldText(text), std::make_pair(entry, position));
      lookup->Tail = entry;
      lookup->Length++;
      // Without this update the count test in GetTextLookup would fail, and the whole hash would
      // be rebuilt for each new category.
      lookup->Count = CategoryCount;
    }
    catch (const std::bad_alloc&)
    {
      // The entry is already linked and valid, so only the incomplete cache is dropped; a later
      // search builds it anew.
      FreeTextLookup();
    }
  }
  if (row >= 0)
    AddRowToEntry(entry, row);
  return position;
}

CategoryEntry* VarClass::FindCategoryEntry(const char* text, int* position) const
{
  *position = -1;
  if (!text)
    return nullptr;
  // Both ways give the first entry whose text matches regardless of case; the scan below serves
  // short lists and lists whose hash could not be built.
  if (TextLookup* lookup = GetTextLookup())
  {
    auto found = lookup->Positions.find(FoldText(text));
    if (found == lookup->Positions.end())
      return nullptr;
    *position = found->second.second;
    return found->second.first;
  }
  int k = 0;
  for (CategoryEntry* entry = Categories; entry; entry = entry->Next, k++)
    if (entry->Name && strcasecmp(entry->Name, text) == 0)
    {
      *position = k;
      return entry;
    }
  return nullptr;
}

// Returns the position in the list, or -1, whereas LookupCategoryValue returns the code stored in
// the entry's Value.
int VarClass::FindCategory(const char* text) const
{
  int position;
  FindCategoryEntry(text, &position);
  return position;
}

namespace
{
// The category code of an entry's value; -1 for a value no int holds (a
// damaged project file can carry any double there).
int CategoryValueCode(double value)
{
  // Converting a double outside the int range is undefined, so the range is tested first. 3.7
  // gives 3, 1e12 gives -1, and so does NaN, since both comparisons are false for it.
  return value > -2147483648.0 && value < 2147483648.0 ? static_cast<int>(value) : -1;
}
} // namespace

int VarClass::LookupCategoryValue(const char* text) const
{
  if (!text)
    return -1;
  // The binary search relies on ByName holding CategoryCount entries in strcasecmp order, with an
  // unnamed entry placed as an empty text. A miss here is final; the list is not searched again.
  if (ByName && CategoryCount > 0)
  {
    int low = 0;
    int high = CategoryCount - 1;
    while (low <= high)
    {
      int middle = (low + high) / 2;
      const CategoryEntry* entry = ByName[middle];
      int order = strcasecmp(entry && entry->Name ? entry->Name : "", text);
      if (order == 0)
        return CategoryValueCode(entry->Value);
      if (order < 0)
        low = middle + 1;
      else
        high = middle - 1;
    }
    return -1;
  }
  int position;
  const CategoryEntry* entry = FindCategoryEntry(text, &position);
  return entry ? CategoryValueCode(entry->Value) : -1;
}

CategoryEntry* VarClass::GetCategoryEntry(int index) const
{
  if (index < 0 || index >= CategoryCount)
    return nullptr;
  // The array is trusted to cover CategoryCount entries; without it the list is walked, which
  // costs time in proportion to the index.
  if (ByIndex)
    return ByIndex[index];
  CategoryEntry* entry = Categories;
  for (int k = 0; entry && k < index; k++)
    entry = entry->Next;
  return entry;
}

CategoryEntry* VarClass::FindSavedCategory(int index) const
{
  const CategoryEntry* current = GetCategoryEntry(index);
  if (!current || !current->Name)
    return nullptr;
  // The lists are matched by name, because a category may have another index in the saved list
  // than in the current one.
  for (CategoryEntry* saved = SavedCategories; saved; saved = saved->Next)
    if (saved->Name && strcasecmp(saved->Name, current->Name) == 0)
      return saved;
  return nullptr;
}

// Sorts category indexes and leaves the list itself untouched. The caller frees the array; null
// means no categories, no memory or a failed sort.
int* VarClass::GetSortedCategoryOrder(bool useLabels) const
{
  if (CategoryCount <= 0)
    return nullptr;
  int* order = static_cast<int*>(malloc(CategoryCount * sizeof(int)));
  if (!order)
    return nullptr;
  for (int k = 0; k < CategoryCount; k++)
    order[k] = k;
  CategorySortContext context = {Owner, this, useLabels};
  if (!HeapSortRecords(order, sizeof(int), CategoryCount, CompareCategoryIndexes, &context, nullptr))
  {
    free(order);
    return nullptr;
  }
  return order;
}

void VarClass::FreeIndexArrays()
{
  free(ByIndex);
  free(ByIndexSecond);
  free(ByName);
  free(RowCategories);
  // With null arrays GetCategoryEntry and LookupCategoryValue go back to searching the list
  // instead of reading freed memory.
  ByIndex = ByIndexSecond = ByName = nullptr;
  RowCategories = nullptr;
}

void VarClass::ReleaseCategories()
{
  // The cache and the index arrays refer to entries, so they go before the entries do.
  FreeTextLookup();
  FreeIndexArrays();
  ReturnEntries(Owner, Categories);
  Categories = nullptr;
  CategoryCount = 0;
}

void VarClass::SaveCategories()
{
  FreeSavedCategories();
  FreeTextLookup();
  // The entries are moved, not copied. Categories must be null before ReleaseCategories runs,
  // which then frees only the index arrays; otherwise it would return the entries just saved.
  SavedCategories = Categories;
  SavedCategoryCount = CategoryCount;
  Categories = nullptr;
  CategoryCount = 0;
  ReleaseCategories();
}

void VarClass::FreeSavedCategories()
{
  ReturnEntries(Owner, SavedCategories);
  SavedCategories = nullptr;
  SavedCategoryCount = 0;
}

bool VarClass::CopyCategories(const VarClass* source, int rowCount)
{
  // The old list goes first, so the source must be another variable. A null source simply leaves
  // this one without categories.
  ReleaseCategories();
  if (!source)
    return true;
  const int shift = GeneratedSpan > 0 ? GeneratedSpan : 0;
  CategoryEntry* last = nullptr;
  for (const CategoryEntry* from = source->Categories; from; from = from->Next)
  {
    CategoryEntry* entry = TakeEntry(Owner);
    if (!entry || !entry->CopyShifted(*from, shift, rowCount))
    {
      // The failed entry is not linked yet, so ReleaseCategories would not reach it and it has to
      // be returned here.
      if (entry)
        ReturnEntry(Owner, entry);
      ReleaseCategories();
      return false;
    }
    entry->Next = nullptr;
    if (last)
      last->Next = entry;
    else
      Categories = entry;
    last = entry;
  }
  CategoryCount = source->CategoryCount;
  IsCharacter = source->IsCharacter;
  HasTextValues = source->HasTextValues;
  if (source->RowCategories && rowCount > 0)
  {
    RowCategories = static_cast<uint16_t*>(malloc(rowCount * sizeof(uint16_t)));
    if (!RowCategories)
    {
      ReleaseCategories();
      return false;
    }
    // The categories move down by the shift: with a shift of 2, rows 0 and 1 get NoCategory and
    // row 5 takes that of source row 3. The source array must therefore cover rowCount - shift
    // rows.
    for (int row = 0; row < rowCount; row++)
      RowCategories[row] = row < shift ? NoCategory : source->RowCategories[row - shift];
  }
  return true;
}

// ---- Labels

const CategoryLabel* VarClass::FindLabel(const char* valueText) const
{
  if (!valueText)
    return nullptr;
  for (const CategoryLabel* label = Labels; label; label = label->Next)
    if (label->ValueText && strcasecmp(label->ValueText, valueText) == 0)
      return label;
  return nullptr;
}

bool VarClass::AddCategoryLabel(const char* valueText, const char* labelText)
{
  CategoryLabel* label = new (std::nothrow) CategoryLabel();
  if (!label)
    return false;
  label->ValueText = DuplicateText(valueText);
  label->LabelText = DuplicateText(labelText);
  if (!label->ValueText || !label->LabelText)
  {
    label->FreeTexts();
    delete label;
    return false;
  }
  // Walks the links themselves, so an empty list needs no special case. Appending at the end means
  // that FindLabel returns the first label given for a value.
  CategoryLabel** tail = &Labels;
  while (*tail)
    tail = &(*tail)->Next;
  *tail = label;
  return true;
}

void VarClass::FreeCategoryLabels()
{
  while (Labels)
  {
    CategoryLabel* next = Labels->Next;
    Labels->FreeTexts();
    delete Labels;
    Labels = next;
  }
}

void DeleteVariableChain(VarClass* chain)
{
  while (chain)
  {
    // Read before the delete, which destroys the link. The destructor releases the categories
    // again, but finds both lists empty by then.
    VarClass* next = chain->Next;
    chain->ReleaseCategories();
    chain->FreeSavedCategories();
    delete chain;
    chain = next;
  }
}
