/*
 * Replaces, appends or removes one item of a list inside the caller's buffer, allocating nothing.
 * The public setters work out the value length, wrap the matching Tio writer in a lambda and pass
 * both through SetNumbered or SetNamed to SetItem; the deleters go to DeleteItem. Both paths first
 * walk the whole list with FindTarget, then let ResizeTarget shift the tail. Every check that can
 * refuse the edit comes before the first byte is moved, which is what keeps the list unchanged
 * when -1 is returned.
 */
#include "projectfile/TioEdit.h"

#include "projectfile/TioNamed.h"

#include <cstring>
#include <strings.h>

namespace
{

// Where the item to edit lies in the list.
struct EditTarget
{
  // Points into the caller's writable buffer, so it goes stale once the list is resized.
  unsigned char* Start; // first byte of the item (its tag), null when none matched
  size_t Size;          // bytes of the whole item
};

// Walks the whole list for its length and the first item that match
// accepts. false when the list is damaged.
template <typename Match>
bool FindTarget(unsigned char* list, size_t capacity, Match match, EditTarget* target,
                size_t* listLength)
{
  *target = EditTarget{nullptr, 0};
  // The view spans the whole capacity, not the list, whose length is unknown until the end byte is
  // met.
  TioListView at = MakeTioListView(list, capacity);
  for (;;)
  {
    TioItemView item;
    TioListView next;
    int tag = ParseTioItem(at, &item, &next);
    if (tag < 0)
      return false;
    // At the end byte next begins just after it, so the length counts that byte.
    if (tag == 0)
    {
      *listLength = static_cast<size_t>(next.Data - list);
      return true;
    }
    // Only the first match is kept, but the walk goes on: the list length is still needed, and
    // damage behind the match must also refuse the edit.
    if (!target->Start && match(item))
    {
      // Measured from tag to next item, so the tag and length varints are included.
      size_t size = static_cast<size_t>(next.Data - at.Data);
      *target = EditTarget{list + (at.Data - list), size};
    }
    at = next;
  }
}

// Moves the bytes after the target so that itemSize bytes lie between the
// target's start and them; returns the new list length.
size_t ResizeTarget(unsigned char* list, size_t listLength, const EditTarget& target, size_t itemSize)
{
  // The tail includes the end byte. In a 10-byte list with a 4-byte target at offset 3, after is
  // 3; an itemSize of 6 moves those bytes from offset 7 to 9 and gives a length of 12.
  size_t after = listLength - static_cast<size_t>(target.Start - list) - target.Size;
  std::memmove(target.Start + itemSize, target.Start + target.Size, after);
  return listLength - target.Size + itemSize;
}

// Common path of the setters. write receives a start and an end position and must produce exactly
// the item that tag and valueLength describe, because the gap is sized from these two before write
// runs.
template <typename Match, typename Write>
long SetItem(unsigned char* list, size_t capacity, Match match, int tag, size_t valueLength,
             Write write)
{
  if (!list || tag < 1 || valueLength > TioLargestValue)
    return -1;
  EditTarget target;
  size_t listLength = 0;
  if (!FindTarget(list, capacity, match, &target, &listLength))
    return -1;
  size_t itemSize = GetTioEncodedItemSize(tag, valueLength);
  // Without a match target.Size is 0, so the full item is added. Changing tag 5 from 200 to 300
  // grows the item from 3 to 4 bytes and the list by 1.
  size_t newLength = listLength - target.Size + itemSize;
  if (newLength > capacity)
    return -1;
  if (target.Start)
  {
    // Replaced where it stands, so it stays the first item of its tag.
    ResizeTarget(list, listLength, target, itemSize);
    // The end passed is the end of the gap, so the writer cannot run into the items that follow.
    write(target.Start, target.Start + itemSize);
  }
  else
  {
    // The new item starts on the old end byte, and a fresh end byte follows it. Both fit, since
    // listLength - 1 + itemSize + 1 is the newLength already checked against capacity.
    unsigned char* end = list + capacity;
    EndTioList(write(list + listLength - 1, end), end);
  }
  return static_cast<long>(newLength);
}

template <typename Write>
long SetNumbered(unsigned char* list, size_t capacity, int tag, size_t valueLength, Write write)
{
  auto match = [tag](const TioItemView& item) { return item.Tag == tag; };
  return SetItem(list, capacity, match, tag, valueLength, write);
}

// Accepts named items of the type (0: types 1 to 5) whose name matches.
struct NameMatch
{
  int Type;         // type sought, 0 for any of 1 to 5
  const char* Name; // name sought
  bool operator()(const TioItemView& item) const
  {
    // Setters pass their own type, so an item with the same name but another type is left alone
    // and the new one is appended beside it.
    bool typeMatches =
        Type == 0 ? item.Tag >= TioNamedInt && item.Tag <= TioNamedDateTime : item.Tag == Type;
    // named is read only after the split succeeds; an item that cannot be split never matches.
    // Case is ignored, so setting "width" replaces an item named "Width".
    TioNamedItemView named;
    return typeMatches && SplitTioNamedItem(item, &named) && strcasecmp(named.Name, Name) == 0;
  }
};

// datumLength leaves out the name; GetTioNamedValueLength combines the two into the value length
// that SetItem needs.
template <typename Write>
long SetNamed(unsigned char* list, size_t capacity, int type, const char* name, size_t datumLength,
              Write write)
{
  name = name ? name : "";
  return SetItem(list, capacity, NameMatch{type, name}, type,
                 GetTioNamedValueLength(name, datumLength), write);
}

template <typename Match>
long DeleteItem(unsigned char* list, size_t capacity, Match match)
{
  if (!list)
    return -1;
  EditTarget target;
  size_t listLength = 0;
  if (!FindTarget(list, capacity, match, &target, &listLength))
    return -1;
  // A size of 0 closes the gap completely. Bytes beyond the returned length keep their old
  // contents.
  if (target.Start)
    listLength = ResizeTarget(list, listLength, target, 0);
  return static_cast<long>(listLength);
}

} // namespace

// The item size depends on the value: 200 takes one value byte, -1 takes four, so replacing one by
// the other moves the tail.
long SetTioInt(unsigned char* list, size_t capacity, int tag, int32_t value)
{
  return SetNumbered(list, capacity, tag, static_cast<size_t>(GetTioIntLength(value)),
                     [&](unsigned char* p, unsigned char* e) { return WriteTioInt(p, e, tag, value); });
}

long SetTioDouble(unsigned char* list, size_t capacity, int tag, double value)
{
  return SetNumbered(list, capacity, tag, 8,
                     [&](unsigned char* p, unsigned char* e) { return WriteTioDouble(p, e, tag, value); });
}

long SetTioString(unsigned char* list, size_t capacity, int tag, const char* text)
{
  return SetNumbered(list, capacity, tag, text ? std::strlen(text) : 0,
                     [&](unsigned char* p, unsigned char* e) { return WriteTioString(p, e, tag, text); });
}

long SetTioBlob(unsigned char* list, size_t capacity, int tag, const void* bytes, size_t count)
{
  return SetNumbered(list, capacity, tag, bytes ? count : 0, [&](unsigned char* p, unsigned char* e) {
    return WriteTioBlob(p, e, tag, bytes, count);
  });
}

// The datum is sized at 4 bytes whatever the value, unlike the numbered form.
long SetTioNamedInt(unsigned char* list, size_t capacity, const char* name, int32_t value)
{
  return SetNamed(list, capacity, TioNamedInt, name, 4, [&](unsigned char* p, unsigned char* e) {
    return WriteTioNamedInt(p, e, name, value);
  });
}

long SetTioNamedDouble(unsigned char* list, size_t capacity, const char* name, double value)
{
  return SetNamed(list, capacity, TioNamedDouble, name, 8, [&](unsigned char* p, unsigned char* e) {
    return WriteTioNamedDouble(p, e, name, value);
  });
}

long SetTioNamedDateTime(unsigned char* list, size_t capacity, const char* name, double value)
{
  return SetNamed(list, capacity, TioNamedDateTime, name, 8, [&](unsigned char* p, unsigned char* e) {
    return WriteTioNamedDateTime(p, e, name, value);
  });
}

long SetTioNamedFlag(unsigned char* list, size_t capacity, const char* name, bool value)
{
  return SetNamed(list, capacity, TioNamedFlag, name, 4, [&](unsigned char* p, unsigned char* e) {
    return WriteTioNamedFlag(p, e, name, value);
  });
}

long SetTioNamedString(unsigned char* list, size_t capacity, const char* name, const char* text)
{
  return SetNamed(list, capacity, TioNamedString, name, text ? std::strlen(text) : 0,
                  [&](unsigned char* p, unsigned char* e) { return WriteTioNamedString(p, e, name, text); });
}

long SetTioNamedBlob(unsigned char* list, size_t capacity, const char* name, const void* bytes,
                     size_t count)
{
  return SetNamed(list, capacity, TioNamedBlob, name, bytes ? count : 0,
                  [&](unsigned char* p, unsigned char* e) {
                    return WriteTioNamedBlob(p, e, name, bytes, count);
                  });
}

// Later items of the same tag stay, and the next of them becomes the one readers find.
long DeleteTioItem(unsigned char* list, size_t capacity, int tag)
{
  return DeleteItem(list, capacity, [tag](const TioItemView& item) { return item.Tag == tag; });
}

// Type 0 lets the first item of that name go, whichever of the named types it has.
long DeleteTioNamedItem(unsigned char* list, size_t capacity, const char* name)
{
  return DeleteItem(list, capacity, NameMatch{0, name ? name : ""});
}
