// Tree, group and split lists.
//
// Tree list: 10 group count, 13 rows, 11 total weight, 12 root variance,
// 1000 + k group k in preorder. Group list: the fields of the table below,
// 22 the assigned category's name, 38 the class probabilities, 1000 + i
// split record i and 10000 + j surrogate split j. Split list: the fields of
// the split table, 26 and 27 the category sets as bytes.
#include "models/trees/core/TreeRecords.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "foundation/BitSet.h"
#include "platform/MessagePump.h"
#include "models/trees/functiontree/FunctionTreeFit.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeRecordTags.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"
#include "projectfile/ProjectFile.h"
#include "projectfile/TioItemList.h"
#include "projectfile/VariableRecords.h"

namespace
{

// Kinds of a stored field.
enum FieldKind
{
  FIELD_INT,
  FIELD_FLAG,
  FIELD_DOUBLE
};

// One plain field of a group or split record.
template <class Record> struct RecordField
{
  int Tag;                          // item tag
  FieldKind Kind;                   // int, bool or double field
  void* (*Field)(Record* record);   // address of the field
  double Default;                   // value when absent
};

#define GROUP_FIELD(member) [](GroupClass* group) -> void* { return &group->member; }
#define SPLIT_FIELD(member) [](SplitRecord* split) -> void* { return &split->member; }

// The plain fields of a group, in the order they are written.
const RecordField<GroupClass> GroupFields[] = {
    {GROUP_LEVEL, FIELD_INT, GROUP_FIELD(Level), 0},
    {GROUP_SPLIT_COUNT, FIELD_INT, GROUP_FIELD(SplitCount), 0},
    {GROUP_SURROGATE_COUNT, FIELD_INT, GROUP_FIELD(SurrogateCount), 0},
    {16, FIELD_INT, GROUP_FIELD(RowCount), 0},
    {17, FIELD_INT, GROUP_FIELD(MissingCount), 0},
    {18, FIELD_INT, GROUP_FIELD(MissingToSurrogates), 0},
    {19, FIELD_INT, GROUP_FIELD(MissingByTargetValues), 0},
    {31, FIELD_INT, GROUP_FIELD(MissingToMostProbable), 0},
    {20, FIELD_INT, GROUP_FIELD(MissingStopped), 0},
    {21, FIELD_DOUBLE, GROUP_FIELD(Mean), 0},
    {GROUP_WEIGHT, FIELD_DOUBLE, GROUP_FIELD(Weight), 0},
    {23, FIELD_DOUBLE, GROUP_FIELD(MisclassificationCost), 0},
    {24, FIELD_DOUBLE, GROUP_FIELD(MisclassifiedShare), 0},
    {GROUP_TARGET_MEAN, FIELD_DOUBLE, GROUP_FIELD(TargetMean), 0},
    {26, FIELD_DOUBLE, GROUP_FIELD(Variance), 0},
    {37, FIELD_DOUBLE, GROUP_FIELD(SumOfSquares), 0},
    {27, FIELD_DOUBLE, GROUP_FIELD(Impurity), 0},
    {28, FIELD_DOUBLE, GROUP_FIELD(Improvement), 0},
    {29, FIELD_DOUBLE, GROUP_FIELD(NodeProbability), 0},
    {32, FIELD_DOUBLE, GROUP_FIELD(NodeRisk), 0},
    {GROUP_ROUTING_PROBABILITY, FIELD_DOUBLE, GROUP_FIELD(RoutingProbability), 0},
    {GROUP_ROUTING_SET, FIELD_FLAG, GROUP_FIELD(RoutingProbabilitySet), 0},
    {GROUP_VOTE_WEIGHT, FIELD_DOUBLE, GROUP_FIELD(GroupWeight), 1.0},
};

// The plain fields of a split record, in the order they are written.
const RecordField<SplitRecord> SplitFields[] = {
    {SPLIT_CONTINUOUS, FIELD_FLAG, SPLIT_FIELD(Continuous), 0},
    {SPLIT_REVERSED, FIELD_FLAG, SPLIT_FIELD(Reversed), 0},
    {16, FIELD_FLAG, SPLIT_FIELD(SuperClass), 0},
    {17, FIELD_FLAG, SPLIT_FIELD(ExplicitCut), 0},
    {18, FIELD_DOUBLE, SPLIT_FIELD(ChildVariance), 0},
    {19, FIELD_DOUBLE, SPLIT_FIELD(WithinSumOfSquares), 0},
    {21, FIELD_DOUBLE, SPLIT_FIELD(Association), 0},
    {20, FIELD_DOUBLE, SPLIT_FIELD(Improvement), 0},
    {SPLIT_POSITION, FIELD_INT, SPLIT_FIELD(SortedIndex), 0},
};

#undef GROUP_FIELD
#undef SPLIT_FIELD

// The first item of every tag in [Base, Base + Count) of one list, found in
// one pass: the list readers take the first item of a tag, and so do these.
template <int Base, int Count> struct FirstItems
{
  TioItemView Items[Count]; // the item of tag Base + i
  bool Present[Count];      // whether one was found

  FirstItems() { std::fill(Present, Present + Count, false); }
  // Keeps the item when its tag is in range and not yet seen.
  void Offer(const TioItemView& item)
  {
    const long slot = (long)item.Tag - Base;
    if (slot >= 0 && slot < Count && !Present[slot])
    {
      Items[slot] = item;
      Present[slot] = true;
    }
  }
  const TioItemView* Find(int tag) const
  {
    const long slot = (long)tag - Base;
    return slot >= 0 && slot < Count && Present[slot] ? &Items[slot] : nullptr;
  }
  // The decoders of the list readers: false (out cleared) when the item is
  // absent or unusable.
  bool Int(int tag, int32_t* out) const
  {
    const TioItemView* item = Find(tag);
    *out = 0;
    return item && DecodeTioInt(item->Value, item->Length, out);
  }
  bool Flag(int tag, bool* out) const
  {
    int32_t value = 0;
    const bool found = Int(tag, &value);
    *out = value != 0;
    return found;
  }
  bool Double(int tag, double* out) const
  {
    const TioItemView* item = Find(tag);
    *out = 0.0;
    return item && DecodeTioDouble(item->Value, item->Length, out);
  }
  // The text cut to size - 1 characters; empty when absent.
  void Text(int tag, char* buffer, size_t size) const
  {
    const TioItemView* item = Find(tag);
    CopyTioText(item ? item->Value : nullptr, item ? item->Length : 0,
                item ? item->Value + item->Length : nullptr, buffer, size);
  }
  // The value as a nested list; false (a null view) when absent.
  bool List(int tag, TioListView* nested) const
  {
    const TioItemView* item = Find(tag);
    *nested = item ? TioListView{item->Value, item->Length} : TioListView{nullptr, 0};
    return item != nullptr;
  }
};

// Offers every item of a sound list to the tables, in list order.
template <class... Tables> void CollectFirstItems(TioListView list, Tables&... tables)
{
  TioItemView item;
  TioListView at = list;
  while (ParseTioItem(at, &item, &at) > 0)
    (tables.Offer(item), ...);
}

// The plain fields of a group or split list, each tag below 40.
typedef FirstItems<0, 40> FieldItems;

template <class Record>
void ReadFields(Record* record, const RecordField<Record>* fields, int count, const FieldItems& items)
{
  for (int i = 0; i < count; i++)
  {
    void* address = fields[i].Field(record);
    switch (fields[i].Kind)
    {
    case FIELD_INT:
    {
      int32_t value = 0;
      *static_cast<int*>(address) = items.Int(fields[i].Tag, &value) ? value : (int)fields[i].Default;
      break;
    }
    case FIELD_FLAG:
    {
      bool value = false;
      *static_cast<bool*>(address) = items.Flag(fields[i].Tag, &value) ? value : fields[i].Default != 0;
      break;
    }
    case FIELD_DOUBLE:
    {
      double value = 0.0;
      *static_cast<double*>(address) = items.Double(fields[i].Tag, &value) ? value : fields[i].Default;
      break;
    }
    }
  }
}

template <class Record>
bool AddFields(Record* record, const RecordField<Record>* fields, int count, TioItemList* items)
{
  bool ok = true;
  for (int i = 0; ok && i < count; i++)
  {
    void* address = fields[i].Field(record);
    switch (fields[i].Kind)
    {
    case FIELD_INT:
      ok = items->AddInt(fields[i].Tag, *static_cast<int*>(address));
      break;
    case FIELD_FLAG:
      ok = items->AddFlag(fields[i].Tag, *static_cast<bool*>(address));
      break;
    case FIELD_DOUBLE:
      ok = items->AddDouble(fields[i].Tag, *static_cast<double*>(address));
      break;
    }
  }
  return ok;
}

// Bytes of a category set of n categories.
size_t CategorySetBytes(int n) { return n > 0 ? ((size_t)n + 7) / 8 : 0; }

// A category set of a split from its item: n categories from the first
// (n + 7) / 8 bytes. false when the item is shorter or memory runs out.
bool ImportCategorySet(BitSet* set, const unsigned char* bytes, size_t length, int n)
{
  if (length < CategorySetBytes(n))
    return false;
  return set->ImportBytes(bytes, n);
}

// The category sets of the older form: names at base + k for k from 0 while
// present and below the category count.
void ReadCategoryNames(VarClass* variable, TioListView list, int base, BitSet* set)
{
  char name[CategoryTextLength + 1];
  for (int k = 0; k < variable->CategoryCount; k++)
  {
    if (!ReadTioStringBounded(list, base + k, name, sizeof(name)))
      break;
    int value = variable->LookupCategoryValue(name);
    if (value >= 0 && value < variable->CategoryCount)
      set->SetRange(value, value);
  }
}

// The fitted function of a function split (item 28 = id); false when the
// id is not a function's, the parameter count does not fit it or a
// parameter is missing.
bool ReadFunctionFit(ProjectClass* project, TioListView list, int id, SplitRecord* split)
{
  int32_t count = 0, column = -1;
  if (!FindFunctionTreeEvaluator(id) || !ReadTioInt(list, SPLIT_PARAMETER_COUNT, &count) ||
      count != FunctionTreeParameterCount(id))
    return false;
  ReadTioInt(list, SPLIT_FUNCTION_COLUMN, &column);
  FunctionTreeFit* fit = new (std::nothrow)
      FunctionTreeFit(project, id, count, project->FindVariableByColumn(column));
  if (!fit || !fit->Valid())
  {
    delete fit;
    return false;
  }
  split->FunctionFit = fit;
  for (int i = 0; i < count; i++)
    if (!ReadTioDouble(list, SPLIT_PARAMETERS + i, &fit->Parameters[i]))
      return false;
  return true;
}

// Reads one split record into a new record; null when it is damaged.
SplitRecord* ReadSplit(ProjectClass* project, TioListView list)
{
  if (CheckTioList(list.Data, VariableRecordHighestTag, list.Size, list.Size) != 0)
    return nullptr;
  SplitRecord* split = new (std::nothrow) SplitRecord();
  if (!split)
    return nullptr;
  FieldItems items;
  CollectFirstItems(list, items);
  char name[sizeof(split->Variable->Name)];
  items.Text(SPLIT_VARIABLE, name, sizeof(name));
  split->Variable = name[0] ? project->FindVariable(name) : nullptr;
  ReadFields(split, SplitFields, sizeof(SplitFields) / sizeof(SplitFields[0]), items);
  items.Double(SPLIT_CUT_VALUE, &split->CutValue);
  // The stored cut value holds even when the data change the value slots.
  split->ExplicitCut = true;
  int32_t id = 0;
  if (items.Int(SPLIT_FUNCTION, &id) && id != 0)
  {
    if (!ReadFunctionFit(project, list, id, split))
    {
      delete split;
      return nullptr;
    }
    return split;
  }
  if (split->Continuous || !split->Variable)
    return split;

  int n = split->Variable->CategoryCount;
  const TioItemView* left = items.Find(SPLIT_LEFT_SET);
  const TioItemView* right = items.Find(SPLIT_RIGHT_SET);
  bool sound = true;
  if (left)
  {
    sound = ImportCategorySet(&split->LeftCategories, left->Value, left->Length, n) &&
            split->RightCategories.Resize(n);
    if (sound && right)
      sound = ImportCategorySet(&split->RightCategories, right->Value, right->Length, n);
  }
  else
  {
    sound = split->LeftCategories.Resize(n) && split->RightCategories.Resize(n);
    if (sound)
    {
      ReadCategoryNames(split->Variable, list, SPLIT_OLD_LEFT_NAMES, &split->LeftCategories);
      ReadCategoryNames(split->Variable, list, SPLIT_OLD_RIGHT_NAMES, &split->RightCategories);
    }
  }
  if (!sound)
  {
    delete split;
    return nullptr;
  }
  return split;
}

// Reads the records base + i for i below count into the front of slots, in
// that order; an absent record is passed over, so the slots stay packed.
// Returns the number read, or -1 when one is damaged. *firstRead (may be
// null) tells whether record base itself was present.
template <class Records>
int ReadSplits(ProjectClass* project, const Records& records, int base, int count, SplitRecord** slots,
               bool* firstRead)
{
  int read = 0;
  if (firstRead)
    *firstRead = false;
  for (int i = 0; i < count; i++)
  {
    TioListView list;
    if (!records.List(base + i, &list))
      continue;
    SplitRecord* split = ReadSplit(project, list);
    if (!split)
      return -1;
    slots[read++] = split;
    if (i == 0 && firstRead)
      *firstRead = true;
  }
  return read;
}

// A group read from its list with the numbers it was stored with.
struct GroupLinks
{
  GroupClass* Group;  // the group read
  int Number;         // its number
  int Left;           // number of its left child, below 0 for none
  int Right;          // number of its right child, below 0 for none
  int Parent;         // number of its parent, below 0 for the root
  bool PrimaryRead;   // its primary split record was present
};

// Reads one group into links; false when it is damaged.
bool ReadGroup(ProjectClass* project, TioListView list, GroupLinks* links)
{
  links->Group = nullptr;
  if (CheckTioList(list.Data, VariableRecordHighestTag, list.Size, list.Size) != 0)
    return false;
  // One pass over the list finds the fields and the split records.
  FieldItems items;
  FirstItems<GROUP_SPLIT, MaxGroupSplits> splitItems;
  FirstItems<GROUP_SURROGATE, MaxGroupSurrogates> surrogateItems;
  CollectFirstItems(list, items, splitItems, surrogateItems);
  int32_t value = 0;
  links->Number = items.Int(GROUP_NUMBER, &value) ? value : 0;
  links->Left = items.Int(GROUP_LEFT, &value) ? value : 0;
  links->Right = items.Int(GROUP_RIGHT, &value) ? value : 0;
  links->Parent = items.Int(GROUP_PARENT, &value) ? value : 0;

  links->PrimaryRead = false;
  GroupClass* group = new (std::nothrow) GroupClass();
  if (!group)
    return false;
  group->Number = links->Number;
  ReadFields(group, GroupFields, sizeof(GroupFields) / sizeof(GroupFields[0]), items);
  // The stored surrogates are the group's; there are no rows to search again.
  group->SurrogatesEvaluated = true;
  int splits = group->SplitCount, surrogates = group->SurrogateCount;
  group->SplitCount = group->SurrogateCount = 0;
  bool sound = splits >= 0 && splits <= MaxGroupSplits && surrogates >= 0 &&
               surrogates <= MaxGroupSurrogates;

  VarClass* target = project->TargetVariable;
  bool categorical = project->TargetIsCategorical && target;
  char name[150];
  items.Text(GROUP_CATEGORY_NAME, name, sizeof(name));
  int category = categorical && name[0] ? target->LookupCategoryValue(name) : -1;
  group->AssignedCategory = category < project->TargetCategoryCount ? category : -1;
  int n = project->TargetCategoryCount;
  if (sound && categorical && n > 0 && items.Find(GROUP_CLASS_PROBABILITIES))
  {
    group->ClassProbabilities = ReadDoubleTable(list, GROUP_CLASS_PROBABILITIES, n, &sound);
    sound = sound && group->ClassProbabilities;
  }
  if (sound)
  {
    group->SplitCount = ReadSplits(project, splitItems, GROUP_SPLIT, splits, group->Splits, &links->PrimaryRead);
    sound = group->SplitCount >= 0;
  }
  if (sound)
  {
    group->SurrogateCount =
        ReadSplits(project, surrogateItems, GROUP_SURROGATE, surrogates, group->Surrogates, nullptr);
    sound = group->SurrogateCount >= 0;
  }
  if (!sound)
  {
    // The slots read so far are owned by the group.
    if (group->SplitCount < 0)
      group->SplitCount = 0;
    if (group->SurrogateCount < 0)
      group->SurrogateCount = 0;
    delete group;
    return false;
  }
  links->Group = group;
  return true;
}

// The group of a number among links sorted by number, or null.
GroupClass* FindLinkedGroup(const GroupLinks* links, int count, int number)
{
  int low = 0, high = count - 1;
  while (low <= high)
  {
    int middle = low + (high - low) / 2;
    if (links[middle].Number == number)
      return links[middle].Group;
    if (links[middle].Number < number)
      low = middle + 1;
    else
      high = middle - 1;
  }
  return nullptr;
}

// Deepest level a stored tree may have. Growing, walking and deleting a
// tree recurse once per level, so a deeper chain of groups (which only a
// damaged or hostile file holds) would exhaust the stack.
const int MaxStoredTreeLevels = 10000;

// One group waiting to be visited, with its level below the root (1).
struct PendingGroup
{
  GroupClass* Group; // the group
  int Level;         // its level
};

// Number of groups reached from the root, walked without recursion; at most
// count are visited, none deeper than MaxStoredTreeLevels (-1 then). stack
// has room for count + 1 entries.
int CountReachedGroups(GroupClass* root, PendingGroup* stack, int count)
{
  int reached = 0, depth = 0;
  stack[depth++] = PendingGroup{root, 1};
  while (depth > 0 && reached <= count)
  {
    PendingGroup pending = stack[--depth];
    if (pending.Level > MaxStoredTreeLevels)
      return -1;
    reached++;
    GroupClass* group = pending.Group;
    if (group->Right && depth < count + 1)
      stack[depth++] = PendingGroup{group->Right, pending.Level + 1};
    if (group->Left && depth < count + 1)
      stack[depth++] = PendingGroup{group->Left, pending.Level + 1};
  }
  return reached;
}

// Deletes groups one by one after cutting their links to each other.
void DeleteLinkedGroups(GroupLinks* links, int count)
{
  for (int i = 0; i < count; i++)
    links[i].Group->Left = links[i].Group->Right = nullptr;
  for (int i = 0; i < count; i++)
    delete links[i].Group;
}

// Links the groups by their stored numbers into one tree under a single
// root. false when the numbers do not describe one tree or memory runs out;
// the groups are deleted then.
bool LinkGroups(TreeClass* tree, GroupLinks* links, int count)
{
  // By number; two groups of one number make the tree unsound, so the order
  // among equal numbers does not matter.
  std::sort(links, links + count,
            [](const GroupLinks& a, const GroupLinks& b) { return a.Number < b.Number; });
  bool sound = true;
  for (int i = 1; sound && i < count; i++)
    if (links[i].Number == links[i - 1].Number)
      sound = false;
  GroupClass* root = nullptr;
  for (int i = 0; sound && i < count; i++)
  {
    GroupClass* group = links[i].Group;
    GroupClass* left = links[i].Left >= 0 ? FindLinkedGroup(links, count, links[i].Left) : nullptr;
    GroupClass* right = links[i].Right >= 0 ? FindLinkedGroup(links, count, links[i].Right) : nullptr;
    if (links[i].Parent < 0)
    {
      sound = root == nullptr;
      root = group;
    }
    else
    {
      group->Parent = FindLinkedGroup(links, count, links[i].Parent);
      sound = group->Parent != nullptr;
    }
    // A split group has a left child (function-tree groups only that one)
    // and its primary split.
    if ((right && !left) || left == group || (left && left == right) || (left && !links[i].PrimaryRead))
      sound = false;
    group->Left = left;
    group->Right = right;
  }
  // Every child names its group as parent, so no group is reached twice.
  for (int i = 0; sound && i < count; i++)
  {
    GroupClass* group = links[i].Group;
    if ((group->Left && group->Left->Parent != group) || (group->Right && group->Right->Parent != group))
      sound = false;
  }
  if (sound && !root)
    sound = false;
  if (sound)
  {
    PendingGroup* stack = static_cast<PendingGroup*>(malloc(sizeof(PendingGroup) * ((size_t)count + 1)));
    sound = stack && CountReachedGroups(root, stack, count) == count;
    free(stack);
  }
  if (!sound)
  {
    DeleteLinkedGroups(links, count);
    return false;
  }
  tree->Root = root;
  return true;
}

// The function id of a function split.
int FunctionIdOf(const SplitRecord* split)
{
  return static_cast<const FunctionTreeFit*>(split->FunctionFit)->Id;
}

// The items of a function split: its parameter count, the data column of
// its predictor and its parameters.
bool AddFunctionItems(const SplitRecord* split, TioItemList* fields)
{
  const FunctionTreeFit* fit = static_cast<const FunctionTreeFit*>(split->FunctionFit);
  bool ok = fields->AddInt(SPLIT_PARAMETER_COUNT, fit->ParameterCount) &&
            fields->AddInt(SPLIT_FUNCTION_COLUMN, fit->Predictor ? fit->Predictor->Column : -1);
  for (int i = 0; ok && i < fit->ParameterCount; i++)
    ok = fields->AddDouble(SPLIT_PARAMETERS + i, fit->Parameters[i]);
  return ok;
}

// Adds the rule of an ordered split (its cut value) or of a categorical one
// (its category sets as bytes).
bool AddSplitRule(TioItemList* fields, SplitRecord* split)
{
  if (split->Continuous)
    return fields->AddDouble(SPLIT_CUT_VALUE, split->CutValue);
  int n = split->Variable ? split->Variable->CategoryCount : 0;
  size_t bytes = CategorySetBytes(n);
  unsigned char* buffer = static_cast<unsigned char*>(calloc(2, bytes ? bytes : 1));
  if (!buffer)
    return false;
  split->LeftCategories.ExportBytes(buffer, n);
  split->RightCategories.ExportBytes(buffer + bytes, n);
  bool ok = fields->AddBlob(SPLIT_LEFT_SET, buffer, bytes, true) &&
            fields->AddBlob(SPLIT_RIGHT_SET, buffer + bytes, bytes, true);
  free(buffer);
  return ok;
}

// Adds one split record as a nested list: every field, or in the forest's
// form only what routes a row (the variable, the flags that are set, the
// function id and the rule). A function split is always written whole.
bool AddSplitItem(TioItemList* items, int tag, SplitRecord* split, TreeListForm form)
{
  TioItemList fields;
  const char* name = split->Variable ? split->Variable->Name : "";
  bool ok;
  if (form == TreeListForm::Forest && !split->IsFunction())
    ok = fields.AddString(SPLIT_VARIABLE, name, false) &&
         (!split->Continuous || fields.AddFlag(SPLIT_CONTINUOUS, true)) &&
         (!split->Reversed || fields.AddFlag(SPLIT_REVERSED, true)) && fields.AddInt(SPLIT_FUNCTION, 0);
  else
    ok = fields.AddString(SPLIT_VARIABLE, name, false) &&
         AddFields(split, SplitFields, sizeof(SplitFields) / sizeof(SplitFields[0]), &fields) &&
         fields.AddInt(SPLIT_ZERO_A, 0) && fields.AddInt(SPLIT_ZERO_B, 0) &&
         fields.AddInt(SPLIT_FUNCTION, split->IsFunction() ? FunctionIdOf(split) : 0);
  if (ok && split->IsFunction())
    ok = AddFunctionItems(split, &fields);
  else if (ok)
    ok = AddSplitRule(&fields, split);
  return ok && AddSerialisedList(items, tag, &fields);
}

// True for +0.0, the value a double field absent from a list reads as.
bool IsUnsetDouble(double value) { return value == 0.0 && !std::signbit(value); }

// The group fields of the forest's form: its level and what a forest
// prediction or translation reads (the weight and routing probability that
// choose the more probable child, the target mean of a continuous target,
// the vote weight), each only when it differs from the value an absent item
// reads as.
bool AddForestGroupFields(ProjectClass* project, GroupClass* group, TioItemList* fields)
{
  return (group->Level == 0 || fields->AddInt(GROUP_LEVEL, group->Level)) &&
         (IsUnsetDouble(group->Weight) || fields->AddDouble(GROUP_WEIGHT, group->Weight)) &&
         (project->TargetIsCategorical || IsUnsetDouble(group->TargetMean) ||
          fields->AddDouble(GROUP_TARGET_MEAN, group->TargetMean)) &&
         (!group->RoutingProbabilitySet ||
          (fields->AddDouble(GROUP_ROUTING_PROBABILITY, group->RoutingProbability) &&
           fields->AddFlag(GROUP_ROUTING_SET, true))) &&
         (group->GroupWeight == 1.0 || fields->AddDouble(GROUP_VOTE_WEIGHT, group->GroupWeight));
}

// Adds one group as a nested list: every field and split record, or in the
// forest's form the fields above, the primary split and the surrogates.
bool AddGroupItem(ProjectClass* project, TioItemList* items, int tag, GroupClass* group,
                  TreeListForm form)
{
  bool split = group->IsSplit();
  bool forest = form == TreeListForm::Forest;
  TioItemList fields;
  char name[150] = "";
  VarClass* target = project->TargetVariable;
  if (project->TargetIsCategorical && target && group->AssignedCategory >= 0)
    target->GetCategoryText(group->AssignedCategory, name, sizeof(name), false, false);
  bool ok = fields.AddInt(GROUP_NUMBER, group->Number) &&
            fields.AddInt(GROUP_LEFT, split ? group->Left->Number : -1) &&
            fields.AddInt(GROUP_RIGHT, split && group->Right ? group->Right->Number : -1) &&
            fields.AddInt(GROUP_PARENT, group->Parent ? group->Parent->Number : -1);
  // The forest's form keeps the primary split alone: its competitors are
  // never read once the tree is grown.
  int splits = split ? std::min(group->SplitCount, MaxGroupSplits) : 0;
  int surrogates = split ? std::min(group->SurrogateCount, MaxGroupSurrogates) : 0;
  if (forest)
  {
    splits = splits > 0 && group->Splits[0] ? 1 : 0;
    ok = ok && (splits == 0 || fields.AddInt(GROUP_SPLIT_COUNT, splits)) &&
         (surrogates == 0 || fields.AddInt(GROUP_SURROGATE_COUNT, group->SurrogateCount)) &&
         AddForestGroupFields(project, group, &fields) &&
         (!name[0] || fields.AddString(GROUP_CATEGORY_NAME, name, true));
  }
  else
    ok = ok && AddFields(group, GroupFields, sizeof(GroupFields) / sizeof(GroupFields[0]), &fields) &&
         fields.AddString(GROUP_CATEGORY_NAME, name, true);
  int n = project->TargetCategoryCount;
  if (ok && project->TargetIsCategorical && group->ClassProbabilities && n > 0)
    ok = AddDoubleTable(&fields, GROUP_CLASS_PROBABILITIES, group->ClassProbabilities, (size_t)n);
  for (int i = 0; ok && i < splits; i++)
    ok = !group->Splits[i] || AddSplitItem(&fields, GROUP_SPLIT + i, group->Splits[i], form);
  for (int j = 0; ok && j < surrogates; j++)
    ok = !group->Surrogates[j] || AddSplitItem(&fields, GROUP_SURROGATE + j, group->Surrogates[j], form);
  return ok && AddSerialisedList(items, tag, &fields);
}

} // namespace

bool ReadTree(ProjectClass* project, TioListView list, TreeClass** treeOut, bool pumpMessages)
{
  *treeOut = nullptr;
  if (list.Size == 0 || CheckTioList(list.Data, VariableRecordHighestTag, list.Size, list.Size) != 0)
    return false;
  // Every group is an item of the list, so the items bound their number.
  size_t items = 0;
  for (TioListView at = list; ParseTioItem(at, nullptr, &at) > 0;)
    items++;
  if (items >= (size_t)INT_MAX)
    return false;
  const int capacity = (int)items;
  // The first item of each tag, in one more pass: the figures, and group k
  // (tag 1000 + k) at place k.
  TioListView* groups = static_cast<TioListView*>(calloc((size_t)capacity + 1, sizeof(TioListView)));
  GroupLinks* links = static_cast<GroupLinks*>(malloc(sizeof(GroupLinks) * ((size_t)capacity + 1)));
  TreeClass* tree = groups && links ? new (std::nothrow) TreeClass(project, nullptr) : nullptr;
  if (!tree)
  {
    free(groups);
    free(links);
    return false;
  }
  FirstItems<TREE_GROUP_COUNT, TREE_ROW_COUNT - TREE_GROUP_COUNT + 1> figures;
  TioItemView item;
  for (TioListView at = list; ParseTioItem(at, &item, &at) > 0;)
  {
    figures.Offer(item);
    const long k = (long)item.Tag - TREE_GROUP;
    if (k >= 0 && k < capacity && !groups[k].Data)
      groups[k] = TioListView{item.Value, item.Length};
  }
  int32_t value = 0;
  tree->RowCount = figures.Int(TREE_ROW_COUNT, &value) ? value : 0;
  figures.Double(TREE_TOTAL_WEIGHT, &tree->TotalWeight);
  figures.Double(TREE_ROOT_VARIANCE, &tree->RootVariance);
  int32_t stated = 0;
  bool counted = figures.Int(TREE_GROUP_COUNT, &stated);

  int count = 0;
  bool sound = true;
  while (sound && count < capacity && groups[count].Data)
  {
    sound = ReadGroup(project, groups[count], &links[count]);
    if (sound)
      count++;
    if (pumpMessages)
      PumpUiMessages();
  }
  free(groups);
  // A list with fewer (or more) groups than it says was cut short or damaged.
  if (sound && counted && stated != count)
    sound = false;
  if (sound && count > 0)
    sound = LinkGroups(tree, links, count);
  else if (!sound)
    DeleteLinkedGroups(links, count);
  free(links);
  if (!sound)
  {
    delete tree;
    return false;
  }
  tree->Grown = tree->Root != nullptr;
  *treeOut = tree;
  return true;
}

bool AddTreeItems(ProjectClass* project, TreeClass* tree, TioItemList* items, TreeListForm form,
                  bool pumpMessages)
{
  GroupClass* last = nullptr;
  project->LinkGroupsPreorder(tree->Root, &last);
  int count = 0;
  for (GroupClass* group = tree->Root; group; group = group->ListLink)
    count++;
  bool ok = items->AddInt(TREE_GROUP_COUNT, count) && items->AddInt(TREE_ROW_COUNT, tree->RowCount) &&
            items->AddDouble(TREE_TOTAL_WEIGHT, tree->TotalWeight) &&
            items->AddDouble(TREE_ROOT_VARIANCE, tree->RootVariance);
  int k = 0;
  for (GroupClass* group = tree->Root; ok && group; group = group->ListLink, k++)
  {
    ok = AddGroupItem(project, items, TREE_GROUP + k, group, form);
    if (pumpMessages)
      PumpUiMessages();
  }
  return ok;
}
