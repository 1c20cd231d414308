#include "models/trees/core/CompactTreeRecord.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "foundation/BitSet.h"
#include "models/trees/core/CompactTree.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeRecordTags.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"
#include "projectfile/ProjectFile.h"
#include "projectfile/Tio.h"

namespace
{

// A list's items appended as TioItemList::Serialise writes them: the same
// value lengths for the same calls (an integer in its shortest bytes, a
// flag in one, a double in eight, a text or blob as its bytes).
class ListBytes
{
public:
  std::vector<unsigned char> Bytes; // the items so far in its first Used bytes
  size_t Used = 0;                  // bytes the items fill
  bool Sound = true;                // every item was written

  // Empties the list, keeping its room (a group's list is made again and
  // again without filling new room).
  void Clear() { Used = 0; }
  void Int(int tag, int32_t value)
  {
    unsigned char* at = Grow(tag, (size_t)GetTioIntLength(value));
    Check(at, WriteTioInt(at, End(), tag, value));
  }
  void Flag(int tag, bool value)
  {
    unsigned char* at = Grow(tag, 1);
    Check(at, WriteTioBool(at, End(), tag, value));
  }
  void Double(int tag, double value)
  {
    unsigned char* at = Grow(tag, 8);
    Check(at, WriteTioDouble(at, End(), tag, value));
  }
  void Blob(int tag, const void* bytes, size_t count)
  {
    if (count > TioLargestValue)
    {
      Sound = false;
      return;
    }
    unsigned char* at = Grow(tag, count);
    Check(at, WriteTioBlob(at, End(), tag, bytes, count));
  }
  void Text(int tag, const char* text) { Blob(tag, text, strlen(text)); }
  // A nested list: its items and its end byte as one blob.
  void List(int tag, ListBytes* inner)
  {
    inner->EndList();
    Sound = Sound && inner->Sound;
    Blob(tag, inner->Bytes.data(), inner->Used);
  }
  void EndList()
  {
    unsigned char* at = Grow(1);
    Check(at, EndTioList(at, End()));
  }

  // The items alone in Bytes.
  void Trim() { Bytes.resize(Used); }

private:
  unsigned char* Grow(int tag, size_t valueLength) { return Grow(GetTioEncodedItemSize(tag, valueLength)); }
  // Room for size more bytes at the end of the items.
  unsigned char* Grow(size_t size)
  {
    if (Used + size > Bytes.size())
      Bytes.resize(std::max(Used + size, 2 * Bytes.size()));
    unsigned char* at = Bytes.data() + Used;
    Used += size;
    return at;
  }
  unsigned char* End() { return Bytes.data() + Used; }
  // The writer must have filled exactly the room made for the item.
  void Check(unsigned char* at, unsigned char* after)
  {
    (void)at;
    if (after != End())
      Sound = false;
  }
};

// Where a group stands in the tree: what the links of its list name.
struct GroupPlace
{
  int Number;    // the group's number
  int Parent;    // index of its parent, -1 for the root
  int Left;      // index of its left child, -1 for none
  int Right;     // index of its right child, -1 for none
  bool Split;    // it has a left child and is not pruned: its children are listed
  bool Listed;   // every group above it is split: it is in the list
};

// The places of the block's groups in preorder, as ExpandTreeGroups links
// them; false when the block's links do not make one tree.
bool PlaceGroups(const CompactGroups* block, std::vector<GroupPlace>* places)
{
  struct Slot
  {
    int Parent;
    bool Right;
  };
  CompactGroupCursor cursor(block);
  places->clear();
  places->reserve((size_t)cursor.Count());
  std::vector<Slot> pending(1, Slot{-1, false});
  CompactGroupView view;
  while (cursor.Next(&view))
  {
    if (pending.empty())
      return false;
    const Slot slot = pending.back();
    pending.pop_back();
    const int index = static_cast<int>(places->size());
    GroupPlace place{view.Number, slot.Parent, -1, -1, view.HasLeft && !view.Pruned, true};
    if (slot.Parent >= 0)
    {
      GroupPlace& parent = (*places)[(size_t)slot.Parent];
      (slot.Right ? parent.Right : parent.Left) = index;
      place.Listed = parent.Listed && parent.Split;
    }
    places->push_back(place);
    if (view.HasRight)
      pending.push_back(Slot{index, true});
    if (view.HasLeft)
      pending.push_back(Slot{index, false});
  }
  return pending.empty();
}

// A split in the forest's form, as AddSplitItem writes one that is not a
// function split (a block never holds one): the variable, the flags that
// are set, the function id 0, then the cut or the two category sets in the
// bytes of the variable's categories.
void AddSplit(ListBytes* list, int tag, const CompactSplitView& split, BitSet* scratch,
              std::vector<unsigned char>* setBytes, ListBytes* fields)
{
  fields->Clear();
  fields->Text(SPLIT_VARIABLE, split.Variable ? split.Variable->Name : "");
  if (split.Continuous)
    fields->Flag(SPLIT_CONTINUOUS, true);
  if (split.Reversed)
    fields->Flag(SPLIT_REVERSED, true);
  fields->Int(SPLIT_FUNCTION, 0);
  if (split.Continuous)
    fields->Double(SPLIT_CUT_VALUE, split.CutValue);
  else
  {
    // The sets as the split's own bit sets export them.
    const int n = split.Variable ? split.Variable->CategoryCount : 0;
    const size_t bytes = n > 0 ? ((size_t)n + 7) / 8 : 0;
    setBytes->assign(2 * std::max<size_t>(bytes, 1), 0);
    if (!scratch->ImportBytes(split.Left, split.LeftCount))
      fields->Sound = false;
    else
      scratch->ExportBytes(setBytes->data(), n);
    if (!scratch->ImportBytes(split.Right, split.RightCount))
      fields->Sound = false;
    else
      scratch->ExportBytes(setBytes->data() + bytes, n);
    fields->Blob(SPLIT_LEFT_SET, setBytes->data(), bytes);
    fields->Blob(SPLIT_RIGHT_SET, setBytes->data() + bytes, bytes);
  }
  list->List(tag, fields);
}

// True for +0.0, the value a double field absent from a list reads as.
bool IsUnset(double value) { return value == 0.0 && !std::signbit(value); }

} // namespace

bool SerialiseCompactForestTree(ProjectClass* project, const TreeClass* tree,
                                std::vector<unsigned char>* body)
{
  const CompactGroups* block = tree->Compact;
  if (tree->Root || !block)
    return false;
  const bool categorical = project->TargetIsCategorical;
  const int categories = project->TargetCategoryCount;
  VarClass* target = project->TargetVariable;
  try
  {
    std::vector<GroupPlace> places;
    if (!PlaceGroups(block, &places))
      return false;
    int listed = 0;
    for (const GroupPlace& place : places)
      listed += place.Listed ? 1 : 0;
    ListBytes list, group, split;
    list.Bytes.resize((size_t)listed * 64);
    list.Int(TREE_GROUP_COUNT, listed);
    list.Int(TREE_ROW_COUNT, tree->RowCount);
    list.Double(TREE_TOTAL_WEIGHT, tree->TotalWeight);
    list.Double(TREE_ROOT_VARIANCE, tree->RootVariance);
    // The names of the assigned categories, each made once.
    std::vector<std::string> names(categorical && target && categories > 0 ? (size_t)categories : 0);
    std::vector<char> named(names.size(), 0);
    BitSet scratch;
    std::vector<unsigned char> setBytes;
    std::vector<unsigned char> shares;
    CompactGroupCursor cursor(block);
    CompactGroupView view;
    int k = 0;
    for (size_t index = 0; cursor.Next(&view); index++)
    {
      const GroupPlace& place = places[index];
      if (!place.Listed)
        continue;
      // The fields in AddGroupItem's order: the links, the split and
      // surrogate counts, the forest's fields, the category name, the class
      // probabilities, the primary split and the surrogates.
      group.Clear();
      group.Int(GROUP_NUMBER, place.Number);
      group.Int(GROUP_LEFT, place.Split ? places[(size_t)place.Left].Number : -1);
      group.Int(GROUP_RIGHT, place.Split && place.Right >= 0 ? places[(size_t)place.Right].Number : -1);
      group.Int(GROUP_PARENT, place.Parent >= 0 ? places[(size_t)place.Parent].Number : -1);
      const int splits = place.Split && std::min(view.SplitCount, MaxGroupSplits) > 0 && view.HasPrimary ? 1 : 0;
      const int surrogates = place.Split ? std::min(view.SurrogateCount, MaxGroupSurrogates) : 0;
      if (splits > 0)
        group.Int(GROUP_SPLIT_COUNT, splits);
      if (surrogates > 0)
        group.Int(GROUP_SURROGATE_COUNT, view.SurrogateCount);
      if (view.Level != 0)
        group.Int(GROUP_LEVEL, view.Level);
      if (!IsUnset(view.Weight))
        group.Double(GROUP_WEIGHT, view.Weight);
      if (!categorical && !IsUnset(view.TargetMean))
        group.Double(GROUP_TARGET_MEAN, view.TargetMean);
      if (view.RoutingSet)
      {
        group.Double(GROUP_ROUTING_PROBABILITY, view.RoutingProbability);
        group.Flag(GROUP_ROUTING_SET, true);
      }
      if (view.GroupWeight != 1.0)
        group.Double(GROUP_VOTE_WEIGHT, view.GroupWeight);
      if (categorical && target && view.AssignedCategory >= 0)
      {
        const int c = view.AssignedCategory;
        char name[150] = "";
        if (c < static_cast<int>(names.size()) && named[(size_t)c])
          std::strcpy(name, names[(size_t)c].c_str());
        else
        {
          target->GetCategoryText(c, name, sizeof(name), false, false);
          if (c < static_cast<int>(names.size()))
          {
            names[(size_t)c] = name;
            named[(size_t)c] = 1;
          }
        }
        if (name[0])
          group.Text(GROUP_CATEGORY_NAME, name);
      }
      if (categorical && view.ClassProbabilities && categories > 0)
      {
        // The block keeps as many as the project's categories; another
        // count is the groups' to write.
        if (view.ProbabilityCount != categories)
          return false;
        shares.resize((size_t)categories * 8);
        for (int c = 0; c < categories; c++)
        {
          double share;
          std::memcpy(&share, view.ClassProbabilities + (size_t)c * sizeof(double), sizeof(double));
          EncodeFileDouble(share, shares.data() + (size_t)c * 8);
        }
        group.Blob(GROUP_CLASS_PROBABILITIES, shares.data(), shares.size());
      }
      if (splits > 0)
        AddSplit(&group, GROUP_SPLIT, view.Primary, &scratch, &setBytes, &split);
      for (int j = 0; j < surrogates; j++)
        if (view.SurrogatePresent[j])
          AddSplit(&group, GROUP_SURROGATE + j, view.Surrogates[j], &scratch, &setBytes, &split);
      list.List(TREE_GROUP + k, &group);
      k++;
    }
    list.EndList();
    if (!list.Sound)
      return false;
    list.Trim();
    body->swap(list.Bytes);
  }
  catch (const std::bad_alloc&)
  {
    return false;
  }
  return true;
}
