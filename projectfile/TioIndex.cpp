/*
 * Builds a sorted array of entries over a list so that lookups take a binary search instead of a
 * walk. Build parses the list twice, once to count and validate and once to fill the array, then
 * sorts it; the getters all go through FindEntry and decode straight from the list's buffer. Until
 * Build succeeds the index is empty and each lookup reports the tag as absent.
 */
#include "projectfile/TioIndex.h"

#include "foundation/HeapSort.h"

#include <climits>
#include <cstdlib>

namespace
{

// By tag, then by position in the list.
int CompareEntries(const void* a, const void* b, void* context, void* user)
{
  const TioIndexEntry* first = static_cast<const TioIndexEntry*>(a);
  const TioIndexEntry* second = static_cast<const TioIndexEntry*>(b);
  if (first->Tag != second->Tag)
    return first->Tag < second->Tag ? -1 : 1;
  // Values all lie in one buffer, so address order is list order. Heap sort does not keep equal
  // elements in order, so without this tie-break the first item of a tag could not be told from
  // its duplicates.
  if (first->Value != second->Value)
    return first->Value < second->Value ? -1 : 1;
  return 0;
}

} // namespace

TioIndex::TioIndex() : count(0), entries(nullptr) {}

TioIndex::~TioIndex() { Free(); }

// Leaves a valid empty index, so it may be called repeatedly and before a rebuild.
void TioIndex::Free()
{
  std::free(entries);
  entries = nullptr;
  count = 0;
}

bool TioIndex::Build(TioListView list)
{
  Free();
  size_t items = 0;
  TioListView at = list;
  for (;;)
  {
    int tag = ParseTioItem(at, nullptr, &at);
    if (tag < 0)
      return false;
    if (tag == 0)
      break;
    items++;
  }
  // A list with only its end byte succeeds with null entries; count 0 keeps the search loop from
  // running.
  if (items == 0)
    return true;
  if (items > INT_MAX)
    return false;
  entries = static_cast<TioIndexEntry*>(std::malloc(items * sizeof(TioIndexEntry)));
  if (!entries)
    return false;
  at = list;
  TioItemView item;
  for (size_t i = 0; i < items; i++)
  {
    // The result needs no check, as the first pass parsed these same bytes.
    ParseTioItem(at, &item, &at);
    entries[i] = TioIndexEntry{item.Tag, item.Value, item.Length};
  }
  count = static_cast<int>(items);
  if (!HeapSortRecords(entries, sizeof(TioIndexEntry), count, CompareEntries, nullptr, nullptr))
  {
    Free();
    return false;
  }
  return true;
}

const TioIndexEntry* TioIndex::FindEntry(int tag) const
{
  // The lowest entry with the tag: the first item of that tag in the list.
  int low = 0;
  int high = count - 1;
  const TioIndexEntry* found = nullptr;
  while (low <= high)
  {
    int middle = low + (high - low) / 2;
    if (entries[middle].Tag < tag)
      low = middle + 1;
    else
    {
      // A match does not end the search; it continues to the left. With tags 2, 5, 5, 9 and tag 5,
      // middle 1 matches, middle 0 is too low, and entry 1 is returned.
      if (entries[middle].Tag == tag)
        found = &entries[middle];
      high = middle - 1;
    }
  }
  return found;
}

const TioIndexEntry* TioIndex::FindEntry(int tag, int occurrence) const
{
  // In that example occurrence 1 gives entry 2, while occurrence 2 lands on tag 9 and gives null.
  const TioIndexEntry* first = FindEntry(tag);
  if (!first || occurrence < 0)
    return nullptr;
  // Entries of one tag lie together in list order.
  long at = (first - entries) + (long)occurrence;
  return at < count && entries[at].Tag == tag ? &entries[at] : nullptr;
}

const unsigned char* TioIndex::GetBlob(int tag, size_t* length) const
{
  const TioIndexEntry* entry = FindEntry(tag);
  if (length)
    *length = entry ? entry->Length : 0;
  return entry ? entry->Value : nullptr;
}

bool TioIndex::GetList(int tag, TioListView* nested) const
{
  // The nested view ends with the value, so reading it cannot stray into the items after it.
  const TioIndexEntry* entry = FindEntry(tag);
  *nested = entry ? TioListView{entry->Value, entry->Length} : TioListView{nullptr, 0};
  return entry != nullptr;
}

const unsigned char* TioIndex::GetDouble(int tag, double* out) const
{
  const TioIndexEntry* entry = FindEntry(tag);
  *out = 0.0;
  if (!entry || !DecodeTioDouble(entry->Value, entry->Length, out))
    return nullptr;
  // This is the start of the value, whereas ReadTioDouble returns the position past the item.
  return entry->Value;
}

const unsigned char* TioIndex::GetInt(int tag, int32_t* out) const
{
  const TioIndexEntry* entry = FindEntry(tag);
  *out = 0;
  if (!entry || !DecodeTioInt(entry->Value, entry->Length, out))
    return nullptr;
  return entry->Value;
}
