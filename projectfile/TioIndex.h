// Sorted index of the items of one TIO list, for lookups by binary search.
//
// The entries point into the list's buffer, which must outlive the index.
// Entries are sorted by tag and, among items of one tag, in list order, so
// a lookup finds the first item of a tag, as the list readers do.
#pragma once

#include "projectfile/Tio.h"

// One item of the indexed list.
struct TioIndexEntry
{
  int Tag;                    // the item's tag
  const unsigned char* Value; // first value byte, inside the list's buffer
  size_t Length;              // value bytes
};

class TioIndex
{
public:
  TioIndex();
  ~TioIndex();

  TioIndex(const TioIndex&) = delete;
  TioIndex& operator=(const TioIndex&) = delete;

  // Indexes every item of the list, replacing any earlier index. false
  // (the index empty) when the list is damaged or memory runs out.
  bool Build(TioListView list);

  // The first item of the tag, or null.
  const TioIndexEntry* FindEntry(int tag) const;
  // The item of that tag that stands `occurrence` items of the same tag
  // after the first (0: the first), or null.
  const TioIndexEntry* FindEntry(int tag, int occurrence) const;

  // Value bytes of the item, or null; length out = value length (0 when absent).
  const unsigned char* GetBlob(int tag, size_t* length = nullptr) const;

  // The value of the item as a nested list; false (a null view) when absent.
  bool GetList(int tag, TioListView* nested) const;

  // The value, or 0.0 and null when absent or not 8 bytes long; returns the
  // value pointer otherwise.
  const unsigned char* GetDouble(int tag, double* out) const;

  // The value, or 0 and null when absent or longer than 4 bytes.
  const unsigned char* GetInt(int tag, int32_t* out) const;

  // Drops the entries.
  void Free();

  int GetCount() const { return count; }

private:
  int count;               // number of entries
  TioIndexEntry* entries;  // entries sorted by tag, then list order; null when empty
};
