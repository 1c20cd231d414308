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

bool IsNamedKind(int kind) { return kind >= TioKindNamedInt && kind <= TioKindNamedBlob; }

// Value bytes an item takes when written.
size_t EncodedValueLength(const TioPendingItem& item)
{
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
  if (IsNamedKind(kind))
  {
    if (!name || std::strlen(name) >= static_cast<size_t>(TioItemNameSize))
      return nullptr;
    tag = 0;
  }
  else if (tag < 1)
    return nullptr;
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
    unsigned char* own = static_cast<unsigned char*>(std::malloc(byteCount > 0 ? byteCount : 1));
    if (!own)
    {
      delete item;
      return false;
    }
    if (byteCount > 0)
      std::memcpy(own, bytes, byteCount);
    item->Bytes = own;
    item->Owns = true;
  }
  Append(item);
  return true;
}

bool TioItemList::AddInt(int tag, int32_t value)
{
  TioPendingItem* item = NewItem(TioKindInt, tag, nullptr);
  if (!item)
    return false;
  item->Length = 4;
  item->IntValue = value;
  Append(item);
  return true;
}

bool TioItemList::AddFlag(int tag, bool value)
{
  TioPendingItem* item = NewItem(TioKindFlag, tag, nullptr);
  if (!item)
    return false;
  item->Length = 1;
  item->IntValue = value ? 1 : 0;
  Append(item);
  return true;
}

bool TioItemList::AddDouble(int tag, double value)
{
  TioPendingItem* item = NewItem(TioKindDouble, tag, nullptr);
  if (!item)
    return false;
  item->Length = 8;
  item->DoubleValue = value;
  Append(item);
  return true;
}

bool TioItemList::AddString(int tag, const char* text, bool copy)
{
  return AddBytes(TioKindString, tag, nullptr, text, text ? std::strlen(text) : 0, copy);
}

bool TioItemList::AddBlob(int tag, const void* bytes, size_t byteCount, bool copy)
{
  return AddBytes(TioKindBlob, tag, nullptr, bytes, byteCount, copy);
}

bool TioItemList::AddNamedInt(const char* name, int32_t value)
{
  TioPendingItem* item = NewItem(TioKindNamedInt, 0, name);
  if (!item)
    return false;
  item->Length = 4;
  item->IntValue = value;
  Append(item);
  return true;
}

bool TioItemList::AddNamedFlag(const char* name, bool value)
{
  TioPendingItem* item = NewItem(TioKindNamedFlag, 0, name);
  if (!item)
    return false;
  item->Length = 1;
  item->IntValue = value ? 1 : 0;
  Append(item);
  return true;
}

bool TioItemList::AddNamedDouble(const char* name, double value)
{
  TioPendingItem* item = NewItem(TioKindNamedDouble, 0, name);
  if (!item)
    return false;
  item->Length = 8;
  item->DoubleValue = value;
  Append(item);
  return true;
}

bool TioItemList::AddNamedString(const char* name, const char* text, bool copy)
{
  return AddBytes(TioKindNamedString, 0, name, text, text ? std::strlen(text) : 0, copy);
}

bool TioItemList::AddNamedBlob(const char* name, const void* bytes, size_t byteCount, bool copy)
{
  return AddBytes(TioKindNamedBlob, 0, name, bytes, byteCount, copy);
}

namespace
{

// Adds a matrix item of the kind: a reference, or an owned copy of the
// same matrix type.
template <typename MatrixType>
TioPendingItem* MakeMatrixItem(TioPendingItem* item, const MatrixType& matrix, bool copy,
                               const MatrixType** slot)
{
  const MatrixType* value = &matrix;
  if (copy)
  {
    try
    {
      value = new MatrixType(matrix);
    }
    catch (...)
    {
      value = nullptr;
    }
    if (!value)
    {
      delete item;
      return nullptr;
    }
    item->Owns = true;
  }
  *slot = value;
  return item;
}

} // namespace

bool TioItemList::AddMatrix(int tag, const Matrix& matrix, bool copy)
{
  size_t length = GetTioMatrixLength(matrix);
  TioPendingItem* item = length > 0 ? NewItem(TioKindMatrix, tag, nullptr) : nullptr;
  if (!item || !MakeMatrixItem(item, matrix, copy, &item->MatrixValue))
    return false;
  item->Length = length;
  Append(item);
  return true;
}

bool TioItemList::AddSymmetricMatrix(int tag, const SymmetricMatrix& matrix, bool copy)
{
  size_t length = GetTioSymmetricMatrixLength(matrix);
  TioPendingItem* item = length > 0 ? NewItem(TioKindSymmetricMatrix, tag, nullptr) : nullptr;
  if (!item || !MakeMatrixItem(item, matrix, copy, &item->SymmetricValue))
    return false;
  item->Length = length;
  Append(item);
  return true;
}

bool TioItemList::AddDiagonalMatrix(int tag, const DiagonalMatrix& matrix, bool copy)
{
  size_t length = GetTioDiagonalMatrixLength(matrix);
  TioPendingItem* item = length > 0 ? NewItem(TioKindDiagonalMatrix, tag, nullptr) : nullptr;
  if (!item || !MakeMatrixItem(item, matrix, copy, &item->DiagonalValue))
    return false;
  item->Length = length;
  Append(item);
  return true;
}

unsigned char* TioItemList::Serialise(size_t* lengthOut)
{
  *lengthOut = 0;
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
    TioPendingItem* next = head->Next;
    FreeItem(head);
    head = next;
  }
  tail = nullptr;
  count = 0;
}
