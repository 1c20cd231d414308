// Pending items of a TIO list, serialised in one pass.
//
// Items are added in the order they should be written; Serialise writes them
// into one new buffer of exactly the size they take, ends the list and
// empties the list. A string, blob or matrix item either references the
// caller's data (which must then outlive Serialise) or holds a copy made when
// it is added. A null text or blob becomes an owned empty value. Names of
// named items have at most TioItemNameSize - 1 characters.
#pragma once

#include "projectfile/Tio.h"

#include <newmat/newmat.h>

// Room for a name and its NUL in a pending item.
const int TioItemNameSize = 20;

// What a pending item holds.
enum TioItemKind
{
  TioKindInt = 1,
  TioKindDouble = 2,
  TioKindString = 3,
  TioKindFlag = 4,
  TioKindBlob = 5,
  TioKindNamedInt = 6,
  TioKindNamedDouble = 7,
  TioKindNamedString = 8,
  TioKindNamedFlag = 9,
  TioKindNamedBlob = 10,
  TioKindMatrix = 11,
  TioKindDiagonalMatrix = 12,
  TioKindSymmetricMatrix = 13
};

// One item waiting to be written.
struct TioPendingItem
{
  TioPendingItem* Next;                   // next item in adding order, or null
  int Tag;                                // tag of a numbered item (0 for named items)
  char Name[TioItemNameSize];             // name of a named item, empty otherwise
  int Kind;                               // a TioItemKind
  size_t Length;                          // value bytes (integers and flags: 4 and 1)
  int32_t IntValue;                       // value of an integer or flag item
  double DoubleValue;                     // value of a double item
  const unsigned char* Bytes;             // text or bytes of a string or blob item
  const NEWMAT::Matrix* MatrixValue;              // matrix of a matrix item
  const NEWMAT::SymmetricMatrix* SymmetricValue;  // matrix of a symmetric matrix item
  const NEWMAT::DiagonalMatrix* DiagonalValue;    // matrix of a diagonal matrix item
  bool Owns;                              // the bytes or matrix are this item's own copy
};

class TioItemList
{
public:
  TioItemList();
  ~TioItemList();

  TioItemList(const TioItemList&) = delete;
  TioItemList& operator=(const TioItemList&) = delete;

  // Each add returns false, adding nothing, when the tag is below 1, a name
  // is too long, a value is too long for an item, or memory runs out.
  bool AddInt(int tag, int32_t value);
  bool AddDouble(int tag, double value);
  bool AddString(int tag, const char* text, bool copy);
  bool AddBlob(int tag, const void* bytes, size_t byteCount, bool copy);
  bool AddFlag(int tag, bool value);
  bool AddMatrix(int tag, const NEWMAT::Matrix& matrix, bool copy);
  bool AddSymmetricMatrix(int tag, const NEWMAT::SymmetricMatrix& matrix, bool copy);
  bool AddDiagonalMatrix(int tag, const NEWMAT::DiagonalMatrix& matrix, bool copy);
  bool AddNamedInt(const char* name, int32_t value);
  bool AddNamedDouble(const char* name, double value);
  bool AddNamedFlag(const char* name, bool value);
  bool AddNamedString(const char* name, const char* text, bool copy);
  bool AddNamedBlob(const char* name, const void* bytes, size_t byteCount, bool copy);

  // A new heap buffer (release with free) holding the items in adding order
  // and the end byte; length out = its size. The list is empty afterwards.
  // Null (length 0, the items kept) when memory runs out or the list would
  // be too long.
  unsigned char* Serialise(size_t* lengthOut);

  // Drops every pending item and its owned copies.
  void Clear();

  int GetCount() const { return count; }

private:
  // A new item of the kind, tag and name, or null (nothing added) when they
  // are invalid or memory runs out.
  TioPendingItem* NewItem(int kind, int tag, const char* name);
  // Appends the item at the tail.
  void Append(TioPendingItem* item);
  // An integer, flag or double item of the kind.
  bool AddValue(int kind, int tag, const char* name, size_t length, int32_t intValue,
                double doubleValue);
  // A matrix item of the kind whose matrix goes into slot: a reference, or
  // an owned copy of the same matrix type.
  template <typename MatrixType>
  bool AddMatrixItem(int kind, int tag, const MatrixType& matrix, size_t length, bool copy,
                     const MatrixType* TioPendingItem::*slot);
  // A bytes item of the kind: a copy when copy is set or bytes is null.
  bool AddBytes(int kind, int tag, const char* name, const void* bytes, size_t byteCount,
                bool copy);
  // Frees the item and what it owns.
  static void FreeItem(TioPendingItem* item);

  TioPendingItem* head; // first pending item, or null
  TioPendingItem* tail; // last pending item, or null
  int count;            // number of pending items
};
