/*
 * Packs the groups and splits of a tree into one block of bytes, and gives them back either as
 * live groups or as views read in place. CompactTreeGroups lists the groups in preorder, turns the
 * tree down if something in it has no place in the format, and hangs the block on the tree.
 * DropCompactedGroups can then delete the live groups, and ExpandTreeGroups rebuilds them, while
 * CompactGroupCursor walks the same bytes without building any. The records carry no field tags or
 * lengths, so PutGroup and PutSplit, ExpandTreeGroups and GetSplit, and Next and ViewSplit must
 * agree on the order and width of every field.
 */
#include "models/trees/core/CompactTree.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeClass.h"
#include "project/ProjectClass.h"

// The block: a header, then the groups in preorder (a group, its left
// subtree, its right subtree), each a record of fields, the optional ones
// only when a flag says they are there.
struct CompactGroups
{
  unsigned char* Bytes;   // the records (malloc)
  long Size;              // bytes of Bytes
  int Count;              // groups
  // At least 1, also for a target without categories. The records do not repeat it, so a reader
  // takes the length of the probabilities from here.
  int Probabilities;      // doubles of each group's class probabilities
  // Stays true after a renumbering, because the records still hold the four bytes that a reader
  // has to step over.
  bool NumbersInRecords;  // each record holds its group's number
  bool Consecutive;       // the numbers are NumberBase + 1 + preorder position, not the records'
  int NumberBase;         // see Consecutive
};

namespace
{

// Group flags.
enum : uint16_t
{
  // A clear bit for an optional field means the default named beside it, and the field then takes
  // no bytes in the record.
  HAS_LEFT = 1,
  HAS_RIGHT = 2,
  ROUTING_SET = 4,
  SURROGATES_EVALUATED = 8,
  PRUNED = 16,
  HAS_PROBABILITIES = 32,
  VOTE_WEIGHT = 64,      // GroupWeight is not 1
  MEAN = 128,            // Mean is not +0.0
  ROUTING = 256,         // RoutingProbability is not +0.0
  WEIGHT = 512,          // Weight is not +0.0
  TARGET_MEAN = 1024,    // TargetMean is not +0.0
  LEVEL = 2048,          // Level is not 0
  CATEGORY = 4096        // AssignedCategory is not -1
};

// Split flags and the fields present.
enum : uint16_t
{
  // Written as 0 for an empty slot, so that a null split costs two bytes and the slots after it
  // keep their positions.
  SPLIT_PRESENT = 1,
  SPLIT_CONTINUOUS = 2,
  SPLIT_REVERSED = 4,
  SPLIT_EXPLICIT_CUT = 8,
  SPLIT_SUPER_CLASS = 16,
  SPLIT_SORTED_INDEX = 32,
  SPLIT_CUT = 64,
  SPLIT_WITHIN = 128,
  SPLIT_IMPROVEMENT = 256,
  SPLIT_WEIGHTED = 512,
  SPLIT_ASSOCIATION = 1024,
  SPLIT_RANKS = 2048,
  SPLIT_FACTOR = 4096,   // Factor is not 1
  SPLIT_SETS = 8192,     // a category set has a count
  SPLIT_LOOK_AHEAD = 16384
};

// A double that is not +0.0, bit for bit.
bool IsSet(double value)
{
  // The bits are compared because -0.0 == 0.0 holds: a plain comparison would drop the sign of a
  // negative zero, and the value would come back as +0.0.
  uint64_t bits;
  memcpy(&bits, &value, sizeof(bits));
  return bits != 0;
}

// Appends the records to the bytes of a CompactWork, which keep their room
// from tree to tree: Used counts the bytes written, and the bytes past it
// are room (each record writes every byte it takes).
class Writer
{
public:
  explicit Writer(std::vector<unsigned char>* bytes) : Bytes(*bytes) {}
  std::vector<unsigned char>& Bytes;
  size_t Used = 0;
  // Room for n more bytes; where they start.
  unsigned char* Take(size_t n)
  {
    // Used never exceeds the size, so the subtraction cannot wrap. The size at least doubles,
    // which keeps copying rare over many small fields: an empty buffer asked for 2 bytes grows to
    // 4098. Growing may move the buffer, so a pointer from Take is good only until the next call.
    if (n > Bytes.size() - Used)
      Bytes.resize(std::max(Bytes.size() * 2, Used + n + 4096));
    unsigned char* at = Bytes.data() + Used;
    Used += n;
    return at;
  }
  // Copied with memcpy because the fields are packed without padding, so a double may start at any
  // address.
  template <typename T> void Put(const T& value) { memcpy(Take(sizeof(T)), &value, sizeof(T)); }
  void PutSet(const BitSet& set)
  {
    // The count comes first, then one bit per category rounded up to whole bytes: 10 categories
    // take 4 + 2 bytes, an empty set only the 4 of its count.
    const int count = set.GetSize();
    Put<int32_t>(count);
    if (count <= 0)
      return;
    set.ExportBytes(Take((size_t)(count + 7) / 8), count);
  }
};

class Reader
{
public:
  // The place of the next field. No end is kept with it: reads stay inside the block only as long
  // as they mirror the writes.
  const unsigned char* At;
  template <typename T> T Get()
  {
    T value;
    memcpy(&value, At, sizeof(T));
    At += sizeof(T);
    return value;
  }
  // An empty set leaves the target as it was constructed. Otherwise the position moves past the
  // bytes whether or not the import succeeded.
  bool GetSet(BitSet* set)
  {
    const int count = Get<int32_t>();
    if (count <= 0)
      return true;
    bool ok = set->ImportBytes(At, count);
    At += (count + 7) / 8;
    return ok;
  }
};

// False for what the block does not keep of a split.
bool Keepable(const SplitRecord* split)
{
  // One split with any of these fields in use keeps the whole tree from being compacted, since the
  // field would be lost on expansion. A new field of SplitRecord needs either a place in the
  // format or a test here.
  return !split->FunctionFit && !split->SplitRows && !split->Residuals && !split->Next &&
         split->Spare == 0 && split->Spare16 == 0 && !IsSet(split->ChildVariance) &&
         !IsSet(split->ChildSumOfSquares) && !IsSet(split->ChildWithinSumOfSquares) &&
         !IsSet(split->ChildMean) && !IsSet(split->ChildWeight);
}

void PutSplit(Writer& w, const SplitRecord* split)
{
  if (!split)
  {
    w.Put<uint16_t>(0);
    return;
  }
  uint16_t flags = SPLIT_PRESENT;
  if (split->Continuous)
    flags |= SPLIT_CONTINUOUS;
  if (split->Reversed)
    flags |= SPLIT_REVERSED;
  if (split->ExplicitCut)
    flags |= SPLIT_EXPLICIT_CUT;
  if (split->SuperClass)
    flags |= SPLIT_SUPER_CLASS;
  if (split->SortedIndex != 0)
    flags |= SPLIT_SORTED_INDEX;
  if (IsSet(split->CutValue))
    flags |= SPLIT_CUT;
  if (IsSet(split->WithinSumOfSquares))
    flags |= SPLIT_WITHIN;
  if (IsSet(split->LookAheadSumOfSquares))
    flags |= SPLIT_LOOK_AHEAD;
  if (IsSet(split->Improvement))
    flags |= SPLIT_IMPROVEMENT;
  if (IsSet(split->WeightedImprovement))
    flags |= SPLIT_WEIGHTED;
  if (IsSet(split->Association))
    flags |= SPLIT_ASSOCIATION;
  if (split->RankKey1 != 0 || split->RankKey2 != 0)
    flags |= SPLIT_RANKS;
  if (split->Factor != 1.0f)
    flags |= SPLIT_FACTOR;
  // One bit covers the three sets: if any has a count, all three are written, the empty ones as a
  // count alone.
  if (split->LeftCategories.GetSize() > 0 || split->RightCategories.GetSize() > 0 ||
      split->SuperClassCategories.GetSize() > 0)
    flags |= SPLIT_SETS;
  w.Put<uint16_t>(flags);
  // The pointer itself is stored, so a block is usable only within this process and while the
  // variable objects stay where they are.
  w.Put<VarClass*>(split->Variable);
  if (flags & SPLIT_SORTED_INDEX)
    w.Put<int32_t>(split->SortedIndex);
  if (flags & SPLIT_CUT)
    w.Put<double>(split->CutValue);
  if (flags & SPLIT_WITHIN)
    w.Put<double>(split->WithinSumOfSquares);
  if (flags & SPLIT_LOOK_AHEAD)
    w.Put<double>(split->LookAheadSumOfSquares);
  if (flags & SPLIT_IMPROVEMENT)
    w.Put<double>(split->Improvement);
  if (flags & SPLIT_WEIGHTED)
    w.Put<double>(split->WeightedImprovement);
  if (flags & SPLIT_ASSOCIATION)
    w.Put<double>(split->Association);
  if (flags & SPLIT_RANKS)
  {
    w.Put<int32_t>(split->RankKey1);
    w.Put<int32_t>(split->RankKey2);
  }
  if (flags & SPLIT_FACTOR)
    w.Put<float>(split->Factor);
  if (flags & SPLIT_SETS)
  {
    w.PutSet(split->LeftCategories);
    w.PutSet(split->RightCategories);
    w.PutSet(split->SuperClassCategories);
  }
}

// The split of a record, or null for an empty slot; *ok false when memory
// runs out.
SplitRecord* GetSplit(Reader& r, bool* ok)
{
  // An empty slot ends after these two bytes and leaves *ok alone, which tells it from a null
  // returned for want of memory.
  const uint16_t flags = r.Get<uint16_t>();
  if (!(flags & SPLIT_PRESENT))
    return nullptr;
  SplitRecord* made = new (std::nothrow) SplitRecord();
  // Without memory the record is still read through, into a scratch record.
  SplitRecord scratch;
  SplitRecord* split = made ? made : &scratch;
  if (!made)
    *ok = false;
  split->Continuous = (flags & SPLIT_CONTINUOUS) != 0;
  split->Reversed = (flags & SPLIT_REVERSED) != 0;
  split->ExplicitCut = (flags & SPLIT_EXPLICIT_CUT) != 0;
  split->SuperClass = (flags & SPLIT_SUPER_CLASS) != 0;
  split->Variable = r.Get<VarClass*>();
  // Every field is assigned, present or not, so the result does not depend on what the SplitRecord
  // constructor sets.
  split->SortedIndex = (flags & SPLIT_SORTED_INDEX) ? r.Get<int32_t>() : 0;
  split->CutValue = (flags & SPLIT_CUT) ? r.Get<double>() : 0.0;
  split->WithinSumOfSquares = (flags & SPLIT_WITHIN) ? r.Get<double>() : 0.0;
  split->LookAheadSumOfSquares = (flags & SPLIT_LOOK_AHEAD) ? r.Get<double>() : 0.0;
  split->Improvement = (flags & SPLIT_IMPROVEMENT) ? r.Get<double>() : 0.0;
  split->WeightedImprovement = (flags & SPLIT_WEIGHTED) ? r.Get<double>() : 0.0;
  split->Association = (flags & SPLIT_ASSOCIATION) ? r.Get<double>() : 0.0;
  if (flags & SPLIT_RANKS)
  {
    split->RankKey1 = r.Get<int32_t>();
    split->RankKey2 = r.Get<int32_t>();
  }
  else
    split->RankKey1 = split->RankKey2 = 0;
  split->Factor = (flags & SPLIT_FACTOR) ? r.Get<float>() : 1.0f;
  if (flags & SPLIT_SETS)
    *ok = r.GetSet(&split->LeftCategories) && r.GetSet(&split->RightCategories) &&
          r.GetSet(&split->SuperClassCategories) && *ok;
  return made;
}

// Writes the group's own fields and its splits, but no links: the child flags and the preorder are
// enough to restore Left, Right and Parent. The caller must have passed the group through Keepable
// first.
void PutGroup(Writer& w, const GroupClass* group, bool numbered, int probabilities)
{
  uint16_t flags = 0;
  if (group->Left)
    flags |= HAS_LEFT;
  if (group->Right)
    flags |= HAS_RIGHT;
  if (group->RoutingProbabilitySet)
    flags |= ROUTING_SET;
  if (group->SurrogatesEvaluated)
    flags |= SURROGATES_EVALUATED;
  if (group->Pruned)
    flags |= PRUNED;
  if (group->ClassProbabilities)
    flags |= HAS_PROBABILITIES;
  if (group->GroupWeight != 1.0)
    flags |= VOTE_WEIGHT;
  if (IsSet(group->Mean))
    flags |= MEAN;
  if (IsSet(group->RoutingProbability))
    flags |= ROUTING;
  if (IsSet(group->Weight))
    flags |= WEIGHT;
  if (IsSet(group->TargetMean))
    flags |= TARGET_MEAN;
  if (group->Level != 0)
    flags |= LEVEL;
  if (group->AssignedCategory != -1)
    flags |= CATEGORY;
  w.Put<uint16_t>(flags);
  // The mark of the row set is kept although the rows are not; Keepable lets only groups with an
  // empty row set through.
  w.Put<char>(group->Rows.GetMark());
  if (numbered)
    w.Put<int32_t>(group->Number);
  if (flags & LEVEL)
    w.Put<int32_t>(group->Level);
  if (flags & CATEGORY)
    w.Put<int32_t>(group->AssignedCategory);
  if (flags & VOTE_WEIGHT)
    w.Put<double>(group->GroupWeight);
  if (flags & MEAN)
    w.Put<double>(group->Mean);
  if (flags & ROUTING)
    w.Put<double>(group->RoutingProbability);
  if (flags & WEIGHT)
    w.Put<double>(group->Weight);
  if (flags & TARGET_MEAN)
    w.Put<double>(group->TargetMean);
  // The array must hold as many doubles as the caller's count, which is the same for all groups of
  // the tree.
  if (flags & HAS_PROBABILITIES)
    for (int k = 0; k < probabilities; k++)
      w.Put<double>(group->ClassProbabilities[k]);
  // Each count is narrowed to one byte. Keepable has bounded them by MaxGroupSplits and
  // MaxGroupSurrogates, so neither limit may be raised above 255 without widening these fields and
  // their readers.
  w.Put<uint8_t>(static_cast<uint8_t>(group->SplitCount));
  w.Put<uint8_t>(static_cast<uint8_t>(group->SurrogateCount));
  for (int i = 0; i < group->SplitCount; i++)
    PutSplit(w, group->Splits[i]);
  for (int i = 0; i < group->SurrogateCount; i++)
    PutSplit(w, group->Surrogates[i]);
}

// False for what the block does not keep of a group.
bool Keepable(const GroupClass* group)
{
  // Row-level data has no place in the block, so a group still holding rows, residuals or
  // validation data is refused. The range tests on the counts also protect the loops below, which
  // index the fixed slots.
  if (group->Residuals || group->OwnsResiduals || group->Validation || group->CategoryShares ||
      !group->Rows.IsEmpty() || group->SplitCount < 0 || group->SplitCount > MaxGroupSplits ||
      group->SurrogateCount < 0 || group->SurrogateCount > MaxGroupSurrogates)
    return false;
  for (int i = 0; i < group->SplitCount; i++)
    if (group->Splits[i] && !Keepable(group->Splits[i]))
      return false;
  for (int i = 0; i < group->SurrogateCount; i++)
    if (group->Surrogates[i] && !Keepable(group->Surrogates[i]))
      return false;
  return true;
}

// The groups of a tree in preorder into out (emptied first).
bool ListPreorder(GroupClass* root, std::vector<GroupClass*>* pending, std::vector<GroupClass*>* out)
{
  // An explicit stack replaces recursion, so a deep tree does not use up the call stack. Clearing
  // the vectors keeps their room for the next tree.
  try
  {
    out->clear();
    pending->clear();
    if (root)
      pending->push_back(root);
    while (!pending->empty())
    {
      GroupClass* group = pending->back();
      pending->pop_back();
      out->push_back(group);
      // Right is pushed first so that Left is popped first. A root A with children B and C, where
      // B has children D and E, comes out as A, B, D, E, C.
      if (group->Right)
        pending->push_back(group->Right);
      if (group->Left)
        pending->push_back(group->Left);
    }
  }
  catch (const std::bad_alloc&)
  {
    return false;
  }
  return true;
}

} // namespace

// For a single tree; the working buffers go away on return. For many trees, passing one
// CompactWork to the other overload reuses them.
bool CompactTreeGroups(TreeClass* tree)
{
  CompactWork work;
  return CompactTreeGroups(tree, &work);
}

// On false the tree is as before, including any earlier block. On success the live groups stay
// too, until DropCompactedGroups is called. A tree without a root gets a block of no groups.
bool CompactTreeGroups(TreeClass* tree, CompactWork* work)
{
  std::vector<GroupClass*>& groups = work->Groups;
  if (!ListPreorder(tree->Root, &work->Pending, &groups))
    return false;
  for (GroupClass* group : groups)
    if (!Keepable(group))
      return false;
  // Numbers that rise by one in preorder need no bytes in the records. 5, 6, 7 give a NumberBase
  // of 4, and position 2 gives back 4 + 1 + 2 = 7; with 5, 6, 8 the test fails at position 2 and
  // each record holds its number.
  bool consecutive = true;
  for (size_t i = 0; i < groups.size() && consecutive; i++)
    consecutive = groups[i]->Number == groups[0]->Number + static_cast<int>(i);
  const int probabilities =
      tree->Project->TargetCategoryCount > 0 ? tree->Project->TargetCategoryCount : 1;
  CompactGroups* block = static_cast<CompactGroups*>(calloc(1, sizeof(CompactGroups)));
  if (!block)
    return false;
  try
  {
    Writer w(&work->Bytes);
    for (GroupClass* group : groups)
      PutGroup(w, group, !consecutive, probabilities);
    block->Size = static_cast<long>(w.Used);
    // Asks for at least one byte because malloc(0) may return null, which would look like a
    // failure.
    block->Bytes = static_cast<unsigned char*>(malloc(w.Used > 0 ? w.Used : 1));
    if (!block->Bytes)
    {
      free(block);
      return false;
    }
    if (w.Used > 0)
      memcpy(block->Bytes, w.Bytes.data(), w.Used);
  }
  catch (const std::bad_alloc&)
  {
    // Only the writing above can throw, before Bytes is allocated, so the header is all there is
    // to free.
    free(block);
    return false;
  }
  block->Count = static_cast<int>(groups.size());
  block->Probabilities = probabilities;
  block->NumbersInRecords = !consecutive;
  block->Consecutive = consecutive;
  block->NumberBase = groups.empty() ? 0 : groups[0]->Number - 1;
  // The earlier block goes only now that the new one is complete.
  FreeCompactGroups(tree->Compact);
  tree->Compact = block;
  return true;
}

void DropCompactedGroups(TreeClass* tree)
{
  // Without a block the live groups are the only copy, so they are kept. With one, changes made to
  // the groups since they were compacted are lost here.
  if (!tree->Compact)
    return;
  delete tree->Root;
  tree->Root = nullptr;
}

bool ExpandTreeGroups(TreeClass* tree)
{
  const CompactGroups* block = tree->Compact;
  // Live groups take precedence over the block. True also covers a tree with nothing to expand, so
  // a caller may still find Root null.
  if (tree->Root || !block || block->Count == 0)
    return true;
  // Where the next group goes: the left or right child of a group, or the
  // root.
  struct Slot
  {
    GroupClass* Parent;
    bool Right;
  };
  Reader r = {block->Bytes};
  GroupClass* root = nullptr;
  bool ok = true;
  try
  {
    // Holds the child places still to be filled. Since the records are in preorder, the place on
    // top is the one the next record belongs to.
    std::vector<Slot> pending;
    pending.push_back(Slot{nullptr, false});
    for (int i = 0; ok && i < block->Count && !pending.empty(); i++)
    {
      const Slot slot = pending.back();
      pending.pop_back();
      GroupClass* group = new (std::nothrow) GroupClass();
      if (!group)
      {
        ok = false;
        break;
      }
      // The group is linked to its parent before its fields are read, so a failure further on
      // still finds it under root when the partial tree is deleted.
      group->Parent = slot.Parent;
      if (!slot.Parent)
        root = group;
      else if (slot.Right)
        slot.Parent->Right = group;
      else
        slot.Parent->Left = group;
      const uint16_t flags = r.Get<uint16_t>();
      group->Rows.SetMark(r.Get<char>());
      // Read even when Consecutive overrides it: after a renumbering the old number is still in
      // the record, and skipping the read would shift every later field.
      const int32_t number = block->NumbersInRecords ? r.Get<int32_t>() : 0;
      group->Number = block->Consecutive ? block->NumberBase + 1 + i : number;
      group->RoutingProbabilitySet = (flags & ROUTING_SET) != 0;
      group->SurrogatesEvaluated = (flags & SURROGATES_EVALUATED) != 0;
      group->Pruned = (flags & PRUNED) != 0;
      // Unlike in GetSplit, an absent field is left as the GroupClass constructor set it. Those
      // initial values must therefore match the defaults behind the flags: level 0, category -1,
      // group weight 1 and zero for the rest.
      if (flags & LEVEL)
        group->Level = r.Get<int32_t>();
      if (flags & CATEGORY)
        group->AssignedCategory = r.Get<int32_t>();
      if (flags & VOTE_WEIGHT)
        group->GroupWeight = r.Get<double>();
      if (flags & MEAN)
        group->Mean = r.Get<double>();
      if (flags & ROUTING)
        group->RoutingProbability = r.Get<double>();
      if (flags & WEIGHT)
        group->Weight = r.Get<double>();
      if (flags & TARGET_MEAN)
        group->TargetMean = r.Get<double>();
      if (flags & HAS_PROBABILITIES)
      {
        group->ClassProbabilities =
            static_cast<double*>(malloc(sizeof(double) * block->Probabilities));
        if (!group->ClassProbabilities)
          ok = false;
        // The doubles are read even without an array to put them in, so that the splits after them
        // are found at the right place.
        for (int k = 0; k < block->Probabilities; k++)
        {
          const double p = r.Get<double>();
          if (group->ClassProbabilities)
            group->ClassProbabilities[k] = p;
        }
      }
      group->SplitCount = r.Get<uint8_t>();
      group->SurrogateCount = r.Get<uint8_t>();
      for (int s = 0; s < group->SplitCount; s++)
        group->Splits[s] = GetSplit(r, &ok);
      for (int s = 0; s < group->SurrogateCount; s++)
        group->Surrogates[s] = GetSplit(r, &ok);
      // Preorder: the left subtree comes before the right one.
      if (flags & HAS_RIGHT)
        pending.push_back(Slot{group, true});
      if (flags & HAS_LEFT)
        pending.push_back(Slot{group, false});
    }
  }
  catch (const std::bad_alloc&)
  {
    ok = false;
  }
  if (!ok)
  {
    delete root;
    return false;
  }
  // Set only when every record was read. The block stays on the tree, so unchanged groups can be
  // dropped again without packing them anew.
  tree->Root = root;
  return true;
}

void FreeCompactGroups(CompactGroups* groups)
{
  if (!groups)
    return;
  free(groups->Bytes);
  free(groups);
}

// Gives the groups new numbers in preorder without touching the records: with *counter at 10 and
// three groups they become 11, 12 and 13, and *counter ends at 13 for the next tree. Live groups
// of the tree are not renumbered.
void RenumberCompactGroups(CompactGroups* groups, int* counter)
{
  if (!groups)
    return;
  // Numbers the records hold are read past from now on.
  groups->Consecutive = true;
  groups->NumberBase = *counter;
  *counter += groups->Count;
}

// Counts the records alone, not the CompactGroups header.
long CompactGroupBytes(const CompactGroups* groups)
{
  return groups ? groups->Size : 0;
}

namespace
{

// Reads a category set of a split record: its count, then its bytes.
void ViewSet(Reader& r, const unsigned char** bytes, int* count)
{
  *count = r.Get<int32_t>();
  *bytes = nullptr;
  // The count is returned as stored, with null bytes when it is not positive.
  if (*count <= 0)
    return;
  *bytes = r.At;
  r.At += (*count + 7) / 8;
}

// A split record as GetSplit reads it, in place; false for an empty slot.
bool ViewSplit(Reader& r, CompactSplitView* view)
{
  // The sets of the view point into the block, so the view must not outlive it. Fields the view
  // lacks are still stepped over, because the next record starts right after them.
  const uint16_t flags = r.Get<uint16_t>();
  if (!(flags & SPLIT_PRESENT))
    return false;
  view->Continuous = (flags & SPLIT_CONTINUOUS) != 0;
  view->Reversed = (flags & SPLIT_REVERSED) != 0;
  // Keepable refuses splits with a function fit, so none can be in a block.
  view->Function = false;
  view->Variable = r.Get<VarClass*>();
  if (flags & SPLIT_SORTED_INDEX)
    r.Get<int32_t>();
  view->CutValue = (flags & SPLIT_CUT) ? r.Get<double>() : 0.0;
  // Of the search statistics only the improvement is read (for the
  // variables' importance); the others route nothing.
  r.At += (((flags & SPLIT_WITHIN) != 0) + ((flags & SPLIT_LOOK_AHEAD) != 0)) * sizeof(double);
  view->Improvement = (flags & SPLIT_IMPROVEMENT) ? r.Get<double>() : 0.0;
  r.At += (((flags & SPLIT_WEIGHTED) != 0) + ((flags & SPLIT_ASSOCIATION) != 0)) * sizeof(double);
  if (flags & SPLIT_RANKS)
    r.At += 2 * sizeof(int32_t);
  if (flags & SPLIT_FACTOR)
    r.At += sizeof(float);
  view->Left = view->Right = nullptr;
  view->LeftCount = view->RightCount = 0;
  if (flags & SPLIT_SETS)
  {
    // The super class set is read only to move past it.
    const unsigned char* superClass;
    int superCount;
    ViewSet(r, &view->Left, &view->LeftCount);
    ViewSet(r, &view->Right, &view->RightCount);
    ViewSet(r, &superClass, &superCount);
  }
  return true;
}

} // namespace

// Copies the header's fields, so a renumbering after this point is not seen, and the block must
// outlive the cursor. A null block behaves like an empty one.
CompactGroupCursor::CompactGroupCursor(const CompactGroups* block)
    : At(block ? block->Bytes : nullptr), Total(block ? block->Count : 0), Read(0),
      Probabilities(block ? block->Probabilities : 0), Numbered(block && block->NumbersInRecords),
      Consecutive(block && block->Consecutive), NumberBase(block ? block->NumberBase : 0)
{
}

// Delivers the groups one by one in preorder. No links are given: the caller follows the tree's
// shape through HasLeft and HasRight, a left subtree coming complete before the right one.
bool CompactGroupCursor::Next(CompactGroupView* view)
{
  if (Read >= Total)
    return false;
  // The fields in the order PutGroup writes them.
  Reader r = {At};
  const uint16_t flags = r.Get<uint16_t>();
  r.Get<char>();
  const int32_t number = Numbered ? r.Get<int32_t>() : 0;
  view->Number = Consecutive ? NumberBase + 1 + Read : number;
  Read++;
  view->HasLeft = (flags & HAS_LEFT) != 0;
  view->HasRight = (flags & HAS_RIGHT) != 0;
  view->Pruned = (flags & PRUNED) != 0;
  view->RoutingSet = (flags & ROUTING_SET) != 0;
  view->SurrogatesEvaluated = (flags & SURROGATES_EVALUATED) != 0;
  view->Level = (flags & LEVEL) ? r.Get<int32_t>() : 0;
  view->AssignedCategory = (flags & CATEGORY) ? r.Get<int32_t>() : -1;
  view->GroupWeight = (flags & VOTE_WEIGHT) ? r.Get<double>() : 1.0;
  // The view has no place for Mean, so it is only passed over.
  if (flags & MEAN)
    r.Get<double>();
  view->RoutingProbability = (flags & ROUTING) ? r.Get<double>() : 0.0;
  view->Weight = (flags & WEIGHT) ? r.Get<double>() : 0.0;
  view->TargetMean = (flags & TARGET_MEAN) ? r.Get<double>() : 0.0;
  view->ClassProbabilities = nullptr;
  view->ProbabilityCount = 0;
  if (flags & HAS_PROBABILITIES)
  {
    // Points at packed bytes that need not be aligned for a double, so the values have to be
    // copied out, not read through a double pointer.
    view->ClassProbabilities = r.At;
    view->ProbabilityCount = Probabilities;
    r.At += (size_t)Probabilities * sizeof(double);
  }
  const int splits = r.Get<uint8_t>();
  const int surrogates = r.Get<uint8_t>();
  view->SplitCount = splits;
  view->HasPrimary = false;
  for (int s = 0; s < splits; s++)
  {
    // Every split is parsed, since its length is known only from its flags, but just the one in
    // slot 0 is handed on. When that slot is empty, Primary keeps its old contents and HasPrimary
    // must be tested first.
    CompactSplitView split;
    const bool present = ViewSplit(r, &split);
    if (s == 0 && present)
    {
      view->Primary = split;
      view->HasPrimary = true;
    }
  }
  view->SurrogateCount = surrogates;
  // An empty slot leaves its view unfilled, so SurrogatePresent has to be checked before
  // Surrogates is used.
  for (int s = 0; s < surrogates; s++)
    view->SurrogatePresent[s] = ViewSplit(r, &view->Surrogates[s]);
  At = r.At;
  return true;
}
