// libFuzzer target for TIO lists read from a project file: the structural
// check, the readers, the item index, and (on lists the check accepts) the
// copy and in-place edits. Nested values are taken as lists in turn. Any
// read out of bounds is caught by the sanitizers; where two ways of reading
// the same list disagree, the target aborts.
#include "projectfile/Tio.h"
#include "projectfile/TioEdit.h"
#include "projectfile/TioIndex.h"
#include "projectfile/TioItemList.h"
#include "projectfile/TioMatrix.h"
#include "projectfile/TioNamed.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

const int FuzzHighestTag = 1000000; // highest tag of any list of a project file
const int FuzzMaxDepth = 3;         // nesting depth to which values are read as lists
const int FuzzMaxItems = 256;       // items of one list that are read one by one

void Require(bool condition)
{
  if (!condition)
    std::abort();
}

// Every reader on the item's tag (and, for small tags, its named form).
void ReadItem(TioListView list, const TioItemView& item)
{
  int32_t number;
  double real;
  bool flag;
  char text[16];
  std::string whole;
  unsigned char bytes[32];
  size_t count;
  ReadTioInt(list, item.Tag, &number);
  ReadTioBool(list, item.Tag, &flag);
  ReadTioDouble(list, item.Tag, &real);
  ReadTioStringBounded(list, item.Tag, text, sizeof text);
  Require(ReadTioString(list, item.Tag, &whole) != nullptr);
  ReadTioBlob(list, item.Tag, bytes, sizeof bytes, &count);
  std::free(ReadTioStringAlloc(list, item.Tag));
  int stored = 0;
  std::free(ReadTioBlobAlloc(list, item.Tag, &stored));
  Require(stored >= 0);

  // The first item of the tag is what every reader sees.
  size_t length = 0;
  const unsigned char* value = FindTioItem(list, item.Tag, &length);
  Require(value != nullptr && value <= item.Value);
  Require(GetTioItemLength(list, item.Tag) == static_cast<int>(length));
  Require(whole.size() == length);

  NEWMAT::Matrix matrix;
  NEWMAT::SymmetricMatrix symmetric;
  NEWMAT::DiagonalMatrix diagonal;
  ReadTioMatrix(list, item.Tag, &matrix);
  ReadTioSymmetricMatrix(list, item.Tag, &symmetric);
  ReadTioDiagonalMatrix(list, item.Tag, &diagonal);

  TioNamedItemView named;
  if (item.Tag <= TioNamedFlag && SplitTioNamedItem(item, &named))
  {
    ReadTioNamedInt(list, named.Name, &number);
    ReadTioNamedDouble(list, named.Name, &real);
    ReadTioNamedDateTime(list, named.Name, &real);
    ReadTioNamedFlag(list, named.Name, &flag);
    ReadTioNamedString(list, named.Name, text, sizeof text);
    ReadTioNamedBlob(list, named.Name, bytes, sizeof bytes, &count);
    FindTioNamedBlob(list, named.Name, &count);
    Require(LocateTioNamedItem(list, item.Tag, named.Name, &named));
  }
}

// A copy of a list that the check accepted, with every item re-added to a
// pending list, serialises to a list holding the same items.
void CheckRewrite(TioListView list)
{
  TioItemList pending;
  TioListView at = list;
  TioItemView item;
  while (ParseTioItem(at, &item, &at) > 0)
    Require(pending.AddBlob(item.Tag, item.Value, item.Length, false));
  size_t length = 0;
  unsigned char* rewritten = pending.Serialise(&length);
  Require(rewritten != nullptr);
  Require(CheckTioList(rewritten, FuzzHighestTag, length, length) == TioListWellFormed);
  TioListView copy = MakeTioListView(rewritten, length);
  TioItemView copied;
  at = list;
  while (ParseTioItem(at, &item, &at) > 0)
  {
    Require(ParseTioItem(copy, &copied, &copy) == item.Tag);
    Require(copied.Length == item.Length && std::memcmp(copied.Value, item.Value, item.Length) == 0);
  }
  Require(ParseTioItem(copy, nullptr, nullptr) == 0);
  std::free(rewritten);
}

// Copying and editing a list the check accepted.
void CheckEdits(TioListView list)
{
  size_t length = GetTioListLength(list);
  Require(length > 0 && length <= list.Size);
  std::vector<unsigned char> buffer(length + 64);
  unsigned char* end = buffer.data() + buffer.size();
  unsigned char* open = AppendTioList(list, buffer.data(), end);
  Require(open == buffer.data() + length - 1);
  Require(std::memcmp(buffer.data(), list.Data, length) == 0);

  long edited = SetTioInt(buffer.data(), buffer.size(), 7, 123456);
  Require(edited > 0);
  Require(CheckTioList(buffer.data(), FuzzHighestTag, buffer.size(), buffer.size()) == TioListWellFormed);
  int32_t number = 0;
  Require(ReadTioInt(MakeTioListView(buffer.data(), buffer.size()), 7, &number) != nullptr && number == 123456);
  edited = SetTioNamedString(buffer.data(), buffer.size(), "fuzz", "x");
  Require(edited > 0);
  Require(DeleteTioItem(buffer.data(), buffer.size(), 7) > 0);
  Require(DeleteTioNamedItem(buffer.data(), buffer.size(), "FUZZ") > 0);
  Require(CheckTioList(buffer.data(), FuzzHighestTag, buffer.size(), buffer.size()) == TioListWellFormed);
}

void ExerciseList(TioListView list, int depth)
{
  int check = CheckTioList(list.Data, FuzzHighestTag, list.Size, list.Size);
  Require(check >= TioListWellFormed && check <= TioPastEnd);
  size_t length = GetTioListLength(list);

  TioIndex index;
  bool indexed = index.Build(list);
  Require(indexed == (length > 0));

  TioListView at = list;
  TioItemView item;
  int items = 0;
  while (items < FuzzMaxItems && ParseTioItem(at, &item, &at) > 0)
  {
    items++;
    ReadItem(list, item);
    if (indexed)
    {
      const TioIndexEntry* entry = index.FindEntry(item.Tag);
      Require(entry != nullptr && entry->Value == FindTioItem(list, item.Tag, nullptr));
      int32_t number;
      double real;
      index.GetInt(item.Tag, &number);
      index.GetDouble(item.Tag, &real);
    }
    if (depth < FuzzMaxDepth && item.Length > 0)
      ExerciseList(TioListView{item.Value, item.Length}, depth + 1);
  }

  char names[64];
  ListTioNames(list, names, sizeof names);
  Require(std::strlen(names) < sizeof names);

  if (check == TioListWellFormed)
  {
    CheckEdits(list);
    CheckRewrite(list);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  ExerciseList(MakeTioListView(data, size), 0);
  return 0;
}
