/*
 * Collects typed values in a singly linked queue and encodes them later into one TIO list buffer.
 * The add methods check and build an item through NewItem, then hand it to Append, so a failed add
 * leaves the queue as it was. Serialise walks the queue twice, first to sum the encoded sizes and
 * then to write, and compares the end position with the computed one. The three helper switches
 * over the item kind must therefore agree with each other and with the writers they call. Items
 * that reference caller data need that data unchanged until Serialise has run.
 */
#include "projectfile/TioItemList.h"

#include "projectfile/TioMatrix.h"
#include "projectfile/TioNamed.h"

#include <cstdlib>
#include <cstring>
#include <new>

using NEWMAT::DiagonalMatrix;
using NEWMAT::Matrix;
using NEWMAT::SymmetricMatrix;

namespace
{

// Relies on the named kinds being consecutive in TioItemKind, 6 to 10. A named kind numbered
// outside that range would be treated as a numbered item.
bool IsNamedKind(int kind) { return kind >= TioKindNamedInt && kind <= TioKindNamedBlob; }

// Value bytes an item takes when written.
size_t EncodedValueLength(const TioPendingItem& item)
{
  // The size is taken from what the writer emits, not from Length alone. An integer's size depends
  // on its value, and a named flag takes a 4-byte datum although its Length is 1. A named integer
  // called "abc" gives 3 + 1 + 4 = 8.
  switch (item.Kind)
  {
  case TioKindInt:
    return static_cast<size_t>(GetTioIntLength(item.IntValue));
  case TioKindFlag:
    return 1;
  case TioKindNamedInt:
  case TioKindNamedFlag:
    return GetTioNamedValueLength(item.Name, 4);
  case TioKindNamedDouble:
    return GetTioNamedValueLength(item.Name, 8);
  case TioKindNamedString:
  case TioKindNamedBlob:
    return GetTioNamedValueLength(item.Name, item.Length);
  default:
    return item.Length; // doubles, strings, blobs, matrices
  }
}

// The tag an item is written with: its own, or the type of a named item.
int EncodedTag(const TioPendingItem& item)
{
  // Named items keep Tag 0 while pending, so the tag that goes into the size calculation has to be
  // derived from the kind here. It must be the same tag WriteItem ends up using.
  switch (item.Kind)
  {
  case TioKindNamedInt:
    return TioNamedInt;
  case TioKindNamedDouble:
    return TioNamedDouble;
  case TioKindNamedString:
    return TioNamedString;
  case TioKindNamedFlag:
    return TioNamedFlag;
  case TioKindNamedBlob:
    return TioNamedBlob;
  default:
    return item.Tag;
  }
}

unsigned char* WriteItem(unsigned char* position, unsigned char* end, const TioPendingItem& item)
{
  // Returns the position after the item, or null for a kind with no writer, which stops the
  // writing loop in Serialise. A new kind needs a case here and, where the defaults do not fit, in
  // EncodedValueLength and EncodedTag.
  switch (item.Kind)
  {
  case TioKindInt:
    return WriteTioInt(position, end, item.Tag, item.IntValue);
  case TioKindFlag:
    return WriteTioBool(position, end, item.Tag, item.IntValue != 0);
  case TioKindDouble:
    return WriteTioDouble(position, end, item.Tag, item.DoubleValue);
  case TioKindString:
  case TioKindBlob:
    return WriteTioBlob(position, end, item.Tag, item.Bytes, item.Length);
  case TioKindNamedInt:
    return WriteTioNamedInt(position, end, item.Name, item.IntValue);
  case TioKindNamedDouble:
    return WriteTioNamedDouble(position, end, item.Name, item.DoubleValue);
  case TioKindNamedFlag:
    return WriteTioNamedFlag(position, end, item.Name, item.IntValue != 0);
  case TioKindNamedString:
    return WriteTioNamedItem(position, end, TioNamedString, item.Name, item.Bytes, item.Length);
  case TioKindNamedBlob:
    return WriteTioNamedBlob(position, end, item.Name, item.Bytes, item.Length);
  case TioKindMatrix:
    return WriteTioMatrix(position, end, item.Tag, *item.MatrixValue);
  case TioKindSymmetricMatrix:
    return WriteTioSymmetricMatrix(position, end, item.Tag, *item.SymmetricValue);
  case TioKindDiagonalMatrix:
    return WriteTioDiagonalMatrix(position, end, item.Tag, *item.DiagonalValue);
  default:
    return nullptr;
  }
}

} // namespace

TioItemList::TioItemList() : head(nullptr), tail(nullptr), count(0) {}

TioItemList::~TioItemList() { Clear(); }

TioPendingItem* TioItemList::NewItem(int kind, int tag, const char* name)
{
  // A named item needs a name that fits with its NUL, so 19 characters pass and 20 are refused.
  // The tag argument is ignored for these kinds, while numbered items must have a tag of at least
  // 1.
  if (IsNamedKind(kind))
  {
    if (!name || std::strlen(name) >= static_cast<size_t>(TioItemNameSize))
      return nullptr;
    tag = 0;
  }
  else if (tag < 1)
    return nullptr;
  // The empty parentheses zero the whole struct. Append depends on Next being null, and FreeItem
  // depends on unused pointers being null and Owns being false.
  TioPendingItem* item = new (std::nothrow) TioPendingItem();
  if (!item)
    return nullptr;
  item->Kind = kind;
  item->Tag = tag;
  if (IsNamedKind(kind))
    std::strcpy(item->Name, name);
  return item;
}

void TioItemList::Append(TioPendingItem* item)
{
  // An empty list has a null tail, in which case the item becomes the head as well. The list takes
  // ownership of the item from here on.
  if (tail)
    tail->Next = item;
  else
    head = item;
  tail = item;
  count++;
}

bool TioItemList::AddBytes(int kind, int tag, const char* name, const void* bytes, size_t byteCount,
                           bool copy)
{
  // Null bytes are turned into a zero-length owned copy, whatever count and copy setting the
  // caller gave, so the item still gets a non-null Bytes pointer.
  if (!bytes)
  {
    byteCount = 0;
    copy = true;
  }
  if (byteCount > TioLargestValue)
    return false;
  TioPendingItem* item = NewItem(kind, tag, name);
  if (!item)
    return false;
  item->Length = byteCount;
  item->Bytes = static_cast<const unsigned char*>(bytes);
  if (copy)
  {
    // At least one byte is requested because malloc(0) may return null, which would look like
    // running out of memory for an empty value.
    unsigned char* own = static_cast<unsigned char*>(std::malloc(byteCount > 0 ? byteCount : 1));
    if (!own)
    {
      // Nothing is owned yet and the item is not linked, so deleting the struct alone is enough.
      delete item;
      return false;
    }
    if (byteCount > 0)
      std::memcpy(own, bytes, byteCount);
    // Bytes and Owns change together. Owns set while Bytes still pointed at the caller's data
    // would make FreeItem free memory that the list did not allocate.
    item->Bytes = own;
    item->Owns = true;
  }
  Append(item);
  return true;
}

bool TioItemList::AddValue(int kind, int tag, const char* name, size_t length, int32_t intValue,
                           double doubleValue)
{
  TioPendingItem* item = NewItem(kind, tag, name);
  if (!item)
    return false;
  // For integers and flags this length is only informative, since EncodedValueLength works theirs
  // out again. For a plain double it is the size that gets counted.
  item->Length = length;
  item->IntValue = intValue;
  item->DoubleValue = doubleValue;
  Append(item);
  return true;
}

bool TioItemList::AddInt(int tag, int32_t value) { return AddValue(TioKindInt, tag, nullptr, 4, value, 0.0); }

bool TioItemList::AddFlag(int tag, bool value)
{
  return AddValue(TioKindFlag, tag, nullptr, 1, value ? 1 : 0, 0.0);
}

bool TioItemList::AddDouble(int tag, double value) { return AddValue(TioKindDouble, tag, nullptr, 8, 0, value); }

bool TioItemList::AddNamedInt(const char* name, int32_t value)
{
  return AddValue(TioKindNamedInt, 0, name, 4, value, 0.0);
}

bool TioItemList::AddNamedFlag(const char* name, bool value)
{
  return AddValue(TioKindNamedFlag, 0, name, 1, value ? 1 : 0, 0.0);
}

bool TioItemList::AddNamedDouble(const char* name, double value)
{
  return AddValue(TioKindNamedDouble, 0, name, 8, 0, value);
}

bool TioItemList::AddString(int tag, const char* text, bool copy)
{
  // The NUL is not counted, so only the characters are stored. A null text skips strlen and is
  // handled by AddBytes.
  return AddBytes(TioKindString, tag, nullptr, text, text ? std::strlen(text) : 0, copy);
}

bool TioItemList::AddBlob(int tag, const void* bytes, size_t byteCount, bool copy)
{
  return AddBytes(TioKindBlob, tag, nullptr, bytes, byteCount, copy);
}

bool TioItemList::AddNamedString(const char* name, const char* text, bool copy)
{
  return AddBytes(TioKindNamedString, 0, name, text, text ? std::strlen(text) : 0, copy);
}

bool TioItemList::AddNamedBlob(const char* name, const void* bytes, size_t byteCount, bool copy)
{
  return AddBytes(TioKindNamedBlob, 0, name, bytes, byteCount, copy);
}

template <typename MatrixType>
bool TioItemList::AddMatrixItem(int kind, int tag, const MatrixType& matrix, size_t length, bool copy,
                                const MatrixType* TioPendingItem::*slot)
{
  // The matrix length functions return 0 for a matrix too large for an item, so a zero length is
  // refused before anything is allocated.
  TioPendingItem* item = length > 0 ? NewItem(kind, tag, nullptr) : nullptr;
  if (!item)
    return false;
  const MatrixType* value = &matrix;
  if (copy)
  {
    // Copying a newmat matrix can throw. The catch frees the unlinked item and reports the failure
    // as false, in line with the other adds.
    try
    {
      value = new MatrixType(matrix);
    }
    catch (...)
    {
      delete item;
      return false;
    }
    item->Owns = true;
  }
  // The member pointer picks which of the three matrix fields receives the value, so one template
  // serves all three types while the other two fields stay null.
  item->*slot = value;
  // The length is fixed when the item is added, but the writer measures the matrix again. A
  // referenced matrix that changes its dimensions in between makes the two sizes disagree.
  item->Length = length;
  Append(item);
  return true;
}

bool TioItemList::AddMatrix(int tag, const Matrix& matrix, bool copy)
{
  return AddMatrixItem(TioKindMatrix, tag, matrix, GetTioMatrixLength(matrix), copy,
                       &TioPendingItem::MatrixValue);
}

bool TioItemList::AddSymmetricMatrix(int tag, const SymmetricMatrix& matrix, bool copy)
{
  return AddMatrixItem(TioKindSymmetricMatrix, tag, matrix, GetTioSymmetricMatrixLength(matrix), copy,
                       &TioPendingItem::SymmetricValue);
}

bool TioItemList::AddDiagonalMatrix(int tag, const DiagonalMatrix& matrix, bool copy)
{
  return AddMatrixItem(TioKindDiagonalMatrix, tag, matrix, GetTioDiagonalMatrixLength(matrix), copy,
                       &TioPendingItem::DiagonalValue);
}

unsigned char* TioItemList::Serialise(size_t* lengthOut)
{
  *lengthOut = 0;
  // An empty list still produces a buffer, holding just the end byte.
  size_t total = 1; // the end byte
  for (const TioPendingItem* item = head; item; item = item->Next)
  {
    size_t valueLength = EncodedValueLength(*item);
    if (valueLength > TioLargestValue)
      return nullptr;
    total += GetTioEncodedItemSize(EncodedTag(*item), valueLength);
  }
  unsigned char* buffer = static_cast<unsigned char*>(std::malloc(total));
  if (!buffer)
    return nullptr;
  unsigned char* end = buffer + total;
  unsigned char* position = buffer;
  for (const TioPendingItem* item = head; item && position; item = item->Next)
    position = WriteItem(position, end, *item);
  position = EndTioList(position, end);
  // Reaching exactly the end proves that both passes agreed on the size. A failed write or any
  // difference discards the buffer and keeps the items, because Clear runs only after this test.
  if (position != end)
  {
    std::free(buffer);
    return nullptr;
  }
  Clear();
  *lengthOut = total;
  return buffer;
}

void TioItemList::FreeItem(TioPendingItem* item)
{
  // An item has at most one of these pointers set, and freeing or deleting null does nothing.
  // Bytes comes from malloc and the matrices from new, so each needs its own kind of release.
  if (item->Owns)
  {
    std::free(const_cast<unsigned char*>(item->Bytes));
    delete item->MatrixValue;
    delete item->SymmetricValue;
    delete item->DiagonalValue;
  }
  delete item;
}

void TioItemList::Clear()
{
  while (head)
  {
    // The link must be read before FreeItem destroys the node that holds it.
    TioPendingItem* next = head->Next;
    FreeItem(head);
    head = next;
  }
  // Without this reset, the next Append would link through a freed item instead of starting a new
  // list.
  tail = nullptr;
  count = 0;
}
