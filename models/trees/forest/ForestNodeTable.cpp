#include "models/trees/forest/ForestNodeTable.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/ParallelLoop.h"
#include "models/trees/core/CompactTree.h"
#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/forest/ForestClass.h"
#include "models/trees/forest/ForestPrediction.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{

// The category a value names for a category split, as ChildForSource
// takes it; -1 for none.
inline int CategoryOf(double x)
{
  return x >= 0.0 && x < 65535.0 ? static_cast<int>(x) : -1;
}

// The side of category k in the sets that start at words[first] (1 left,
// -1 right, 0 in neither), the left set first, as ChildForSource tests
// them.
inline int SideOfCategory(const uint64_t* words, int32_t first, int32_t count, int k)
{
  if (static_cast<unsigned>(k) >= static_cast<unsigned>(count) * 64u)
    return 0;
  const uint64_t bit = uint64_t{1} << (k & 63);
  if (words[first + (k >> 6)] & bit)
    return 1;
  if (words[first + count + (k >> 6)] & bit)
    return -1;
  return 0;
}

// The side of category k in the masks of a node (1 left, -1 right, 0 in
// neither), as SideOfCategory finds it in the set words.
inline int SideInMasks(uint32_t left, uint32_t right, int k)
{
  if (static_cast<unsigned>(k) >= 32u)
    return 0;
  if ((left >> k) & 1u)
    return 1;
  if ((right >> k) & 1u)
    return -1;
  return 0;
}

// The split of a group as the table reads it; the category sets are copied
// into the bytes (which must outlive the view).
void ViewOfSplit(const SplitRecord* split, std::vector<unsigned char>* left,
                 std::vector<unsigned char>* right, CompactSplitView* view)
{
  view->Variable = split->Variable;
  view->Continuous = split->Continuous;
  view->Reversed = split->Reversed;
  view->Function = split->IsFunction();
  view->CutValue = split->CutValue;
  view->Improvement = split->Improvement;
  view->LeftCount = split->LeftCategories.GetSize();
  view->RightCount = split->RightCategories.GetSize();
  left->assign(((size_t)std::max(view->LeftCount, 0) + 7) / 8 + 1, 0);
  right->assign(((size_t)std::max(view->RightCount, 0) + 7) / 8 + 1, 0);
  split->LeftCategories.ExportBytes(left->data(), view->LeftCount);
  split->RightCategories.ExportBytes(right->data(), view->RightCount);
  view->Left = view->LeftCount > 0 ? left->data() : nullptr;
  view->Right = view->RightCount > 0 ? right->data() : nullptr;
}

// A group as the table reads it, with the bytes that hold its split's
// category sets (two per split: the primary's, then each surrogate's).
struct GroupViewBytes
{
  CompactGroupView View;
  std::vector<unsigned char> Sets[2 * (1 + MaxGroupSurrogates)];
  void Read(const GroupClass* group)
  {
    View.Number = group->Number;
    View.Level = group->Level;
    View.ClassProbabilities = nullptr; // the table reads no class probabilities
    View.ProbabilityCount = 0;
    View.SplitCount = group->SplitCount;
    View.HasLeft = group->Left != nullptr;
    View.HasRight = group->Right != nullptr;
    View.Pruned = group->Pruned;
    View.RoutingSet = group->RoutingProbabilitySet;
    View.SurrogatesEvaluated = group->SurrogatesEvaluated;
    View.AssignedCategory = group->AssignedCategory;
    View.GroupWeight = group->GroupWeight;
    View.Weight = group->Weight;
    View.RoutingProbability = group->RoutingProbability;
    View.TargetMean = group->TargetMean;
    const SplitRecord* primary = group->PrimarySplit();
    View.HasPrimary = primary != nullptr;
    if (primary)
      ViewOfSplit(primary, &Sets[0], &Sets[1], &View.Primary);
    View.SurrogateCount = std::min(std::max(group->SurrogateCount, 0), MaxGroupSurrogates);
    for (int s = 0; s < View.SurrogateCount; s++)
    {
      View.SurrogatePresent[s] = group->Surrogates[s] != nullptr;
      if (group->Surrogates[s])
        ViewOfSplit(group->Surrogates[s], &Sets[2 + 2 * s], &Sets[3 + 2 * s], &View.Surrogates[s]);
    }
  }
};

} // namespace

void ForestNodeTable::AddSets(const unsigned char* left, int leftCount, const unsigned char* right,
                              int rightCount, int32_t* first, int32_t* words)
{
  const int count = std::max(std::max(leftCount, rightCount), 1);
  *words = (count + 63) / 64;
  *first = static_cast<int32_t>(SetWords.size());
  SetWords.resize(SetWords.size() + 2 * (size_t)*words, 0);
  // A set tests no category past its own count.
  auto put = [&](const unsigned char* bytes, int n, size_t at) {
    for (int k = 0; bytes && k < n; k++)
      if ((bytes[k >> 3] >> (k & 7)) & 1)
        SetWords[at + (k >> 6)] |= uint64_t{1} << (k & 63);
  };
  put(left, leftCount, *first);
  put(right, rightCount, *first + *words);
}

void ForestNodeTable::AddNode(const CompactGroupView& group)
{
  Node node;
  node.Number = group.TargetMean;
  node.Right = group.AssignedCategory;
  int32_t detail = -1;
  Detail d;
  d.Vote = group.GroupWeight;
  d.Mean = group.TargetMean;
  d.Category = group.AssignedCategory;
  d.Column = -1;
  d.FirstRule = static_cast<int32_t>(Rules.size());
  d.RuleCount = 0;
  d.Primary = 0;
  d.Otherwise = 0;
  d.LeftOnly = false;
  if (!group.HasLeft || group.Pruned)
  {
    // A terminal group, or one whose pruned mark makes it stop every row.
    node.Column = group.GroupWeight == 1.0 ? EndNode : WeightedEnd;
    if (node.Column == WeightedEnd)
    {
      detail = static_cast<int32_t>(Details.size());
      Details.push_back(d);
    }
  }
  else
  {
    node.Column = Routed;
    node.Right = -1;
    d.LeftOnly = !group.HasRight;
    const CompactSplitView& primary = group.Primary;
    if (!d.LeftOnly && group.HasPrimary && primary.Variable)
    {
      const int column = primary.Variable->Column;
      const bool inData = column >= 0 && column < ColumnCount;
      if (primary.Function)
      {
        // A function split sends every row with its value one way.
        d.Column = inData ? column : -1;
        d.Primary = primary.Reversed ? -1 : 1;
      }
      else if (inData && primary.Continuous)
      {
        node.Column = column;
        node.Number = primary.CutValue;
      }
      else if (inData && std::max(primary.LeftCount, primary.RightCount) <= 32)
      {
        // A set tests no category past its own count.
        auto mask = [](const unsigned char* bytes, int n) {
          uint32_t bits = 0;
          for (int k = 0; bytes && k < n; k++)
            if ((bytes[k >> 3] >> (k & 7)) & 1)
              bits |= uint32_t{1} << k;
          return bits;
        };
        node.Column = MaskFirst - column;
        node.Masks.Left = mask(primary.Left, primary.LeftCount);
        node.Masks.Right = mask(primary.Right, primary.RightCount);
      }
      else if (inData)
      {
        node.Column = CategoryFirst - column;
        AddSets(primary.Left, primary.LeftCount, primary.Right, primary.RightCount,
                &node.Sets.First, &node.Sets.Words);
      }
      // The surrogates, in order, that may ever take a row: a variable with
      // a value column, and for a category split a categorical one.
      for (int s = 0; Surrogates && s < group.SurrogateCount; s++)
      {
        const CompactSplitView& split = group.Surrogates[s];
        if (!group.SurrogatePresent[s] || !split.Variable)
          continue;
        const int at = split.Variable->Column;
        if (at < 0 || at >= ColumnCount)
          continue;
        Rule rule;
        rule.Cut = split.CutValue;
        rule.Column = at;
        rule.First = -1;
        rule.Words = 0;
        rule.Sign = split.Reversed ? -1 : 1;
        rule.Function = split.Function;
        if (!split.Function && !split.Continuous)
        {
          if (!split.Variable->IsCategorical)
            continue;
          AddSets(split.Left, split.LeftCount, split.Right, split.RightCount, &rule.First,
                  &rule.Words);
        }
        Rules.push_back(rule);
        d.RuleCount++;
      }
    }
    detail = static_cast<int32_t>(Details.size());
    Details.push_back(d);
  }
  Nodes.push_back(node);
  DetailOf.push_back(detail);
  ChildWeight.push_back(group.Weight);
  ChildRouting.push_back(group.RoutingProbability);
  ChildRoutingSet.push_back(group.RoutingSet ? 1 : 0);
}

bool ForestNodeTable::AddTree(TreeClass* tree, bool fromBlock)
{
  const int first = static_cast<int>(Nodes.size());
  const bool treeSurrogates = IsForestTree(tree) ? Project->ForestMissingValues == 1
                                                 : Project->UseSurrogateSplitters != 0;
  // A tree that kept its growth work would search a group's surrogates
  // the first time a row needs them; the table cannot.
  const bool couldSearch =
      tree->Predictors && tree->RowList && tree->RowSides && tree->SideMass && tree->Table;
  Surrogates = treeSurrogates;
  ChildWeight.clear();
  ChildRouting.clear();
  ChildRoutingSet.clear();
  // Where the next group goes: the right child of a split node, or not
  // linked (the root, a left child, a child of a node that stops every row).
  std::vector<int> rightOf;
  rightOf.push_back(-1);
  auto add = [&](const CompactGroupView& group) {
    if (treeSurrogates && couldSearch && !group.SurrogatesEvaluated && group.HasPrimary &&
        !group.Primary.Function && group.HasLeft && group.HasRight && !group.Pruned)
      return false;
    const int parent = rightOf.empty() ? -1 : rightOf.back();
    if (!rightOf.empty())
      rightOf.pop_back();
    const int index = static_cast<int>(Nodes.size());
    if (parent >= 0)
      Nodes[parent].Right = index;
    AddNode(group);
    const bool split = group.HasLeft && !group.Pruned;
    if (group.HasRight)
      rightOf.push_back(split ? index : -1);
    if (group.HasLeft)
      rightOf.push_back(-1);
    return true;
  };
  if (tree->Root && !(fromBlock && tree->Compact))
  {
    GroupViewBytes view;
    std::vector<GroupClass*> pending(1, tree->Root);
    while (!pending.empty())
    {
      GroupClass* group = pending.back();
      pending.pop_back();
      view.Read(group);
      if (!add(view.View))
        return false;
      if (group->Right)
        pending.push_back(group->Right);
      if (group->Left)
        pending.push_back(group->Left);
    }
  }
  else if (tree->Compact)
  {
    CompactGroupCursor cursor(tree->Compact);
    CompactGroupView view;
    while (cursor.Next(&view))
      if (!add(view))
        return false;
  }
  const int last = static_cast<int>(Nodes.size());
  Roots.push_back(last > first ? first : -1);
  // The larger-child rule of each split node, now that its children are in.
  for (int index = first; index < last; index++)
  {
    const Node& node = Nodes[index];
    if (node.Column == EndNode || node.Column == WeightedEnd || node.Right < 0)
      continue;
    const int left = index + 1 - first, right = node.Right - first;
    double a = ChildWeight[left], b = ChildWeight[right];
    if (tree->Categorical && ChildRoutingSet[left] && ChildRoutingSet[right])
    {
      a = ChildRouting[left];
      b = ChildRouting[right];
    }
    Details[DetailOf[index]].Otherwise = !ToLarger ? 0 : (b > a ? -1 : 1);
  }
  return true;
}

void ForestNodeTable::PlaceTable(const ForestNodeTable& part, const TablePlace& at)
{
  for (size_t i = 0; i < part.Nodes.size(); i++)
  {
    Node node = part.Nodes[i];
    // An end node's Right is its assigned category, not a node.
    const bool end = node.Column == EndNode || node.Column == WeightedEnd;
    if (!end && node.Right >= 0)
      node.Right += at.Node;
    if (node.Column <= CategoryFirst && node.Column > MaskFirst)
      node.Sets.First += at.Word;
    Nodes[at.Node + i] = node;
    const int32_t detail = part.DetailOf[i];
    DetailOf[at.Node + i] = detail >= 0 ? detail + at.Detail : detail;
  }
  for (size_t i = 0; i < part.Details.size(); i++)
  {
    Detail detail = part.Details[i];
    detail.FirstRule += at.Rule;
    Details[at.Detail + i] = detail;
  }
  for (size_t i = 0; i < part.Rules.size(); i++)
  {
    Rule rule = part.Rules[i];
    if (rule.First >= 0)
      rule.First += at.Word;
    Rules[at.Rule + i] = rule;
  }
  std::copy(part.SetWords.begin(), part.SetWords.end(), SetWords.begin() + at.Word);
  for (size_t i = 0; i < part.Roots.size(); i++)
    Roots[at.Root + i] = part.Roots[i] >= 0 ? part.Roots[i] + at.Node : -1;
}

bool ForestNodeTable::Build(ProjectClass* project, ForestClass* forest)
{
  return Make(project, forest, nullptr);
}

bool ForestNodeTable::BuildTree(ProjectClass* project, TreeClass* tree)
{
  return Make(project, nullptr, tree);
}

bool ForestNodeTable::Make(ProjectClass* project, ForestClass* forest, TreeClass* only)
{
  Project = project;
  Forest = forest;
  Categories = project->TargetIsCategorical && project->TargetCategoryCount > 0
                   ? project->TargetCategoryCount
                   : 0;
  ColumnCount = project->ColumnCount;
  Missing = project->MissingValueCode;
  ToLarger = project->MissingToMostProbableGroup != 0;
  TargetCategorical = project->TargetIsCategorical;
  ForestMissing = project->ForestMissingValues;
  TreeSurrogates = project->UseSurrogateSplitters;
  auto clear = [this]() {
    Nodes.clear();
    DetailOf.clear();
    Details.clear();
    Rules.clear();
    SetWords.clear();
    Roots.clear();
  };
  clear();
  bool made = forest != nullptr || only != nullptr;
  try
  {
    if (only)
      made = AddTree(only, true);
    else
    {
      // Each tree's table is made on the threads, its indices counted from
      // its own first node, then placed in the forest's order with its
      // indices moved along: the table a tree-by-tree build makes.
      std::vector<TreeClass*> trees;
      for (TreeClass* tree = forest ? forest->FirstTree : nullptr; tree; tree = tree->NextTree)
        trees.push_back(tree);
      std::vector<ForestNodeTable> parts(trees.size());
      std::vector<char> sound(trees.size(), 0);
      RunParallelLoop(static_cast<int>(trees.size()), ThreadLimit(0) - 1, [&](int item, int) {
        ForestNodeTable& part = parts[item];
        part.Project = project;
        part.Forest = forest;
        part.Categories = Categories;
        part.ColumnCount = ColumnCount;
        part.Missing = Missing;
        part.ToLarger = ToLarger;
        part.TargetCategorical = TargetCategorical;
        part.ForestMissing = ForestMissing;
        part.TreeSurrogates = TreeSurrogates;
        try
        {
          sound[item] = part.AddTree(trees[item], false) ? 1 : 0;
        }
        catch (const std::bad_alloc&)
        {
          sound[item] = 0;
        }
        part.ChildWeight = std::vector<double>();
        part.ChildRouting = std::vector<double>();
        part.ChildRoutingSet = std::vector<char>();
      });
      // Where each tree's part goes; the parts are then copied in on the
      // threads too.
      std::vector<TablePlace> places(parts.size());
      TablePlace end = {};
      for (size_t t = 0; t < parts.size() && made; t++)
      {
        made = sound[t] != 0;
        places[t] = end;
        end.Node += static_cast<int32_t>(parts[t].Nodes.size());
        end.Detail += static_cast<int32_t>(parts[t].Details.size());
        end.Rule += static_cast<int32_t>(parts[t].Rules.size());
        end.Word += static_cast<int32_t>(parts[t].SetWords.size());
        end.Root += static_cast<int32_t>(parts[t].Roots.size());
      }
      if (made)
      {
        Nodes.resize(end.Node);
        DetailOf.resize(end.Node);
        Details.resize(end.Detail);
        Rules.resize(end.Rule);
        SetWords.resize(end.Word);
        Roots.resize(end.Root);
        RunParallelLoop(static_cast<int>(parts.size()), ThreadLimit(0) - 1, [&](int item, int) {
          PlaceTable(parts[item], places[item]);
          parts[item] = ForestNodeTable();
        });
      }
    }
  }
  catch (const std::bad_alloc&)
  {
    made = false;
  }
  // A forest's table is made once; a tree's table is made again for the
  // next tree, in the same room.
  if (!only)
  {
    ChildWeight = std::vector<double>();
    ChildRouting = std::vector<double>();
    ChildRoutingSet = std::vector<char>();
  }
  if (!made)
    clear();
  return made;
}

size_t ForestNodeTable::Bytes() const
{
  return Nodes.capacity() * sizeof(Node) + DetailOf.capacity() * sizeof(int32_t) +
         Details.capacity() * sizeof(Detail) + Rules.capacity() * sizeof(Rule) +
         SetWords.capacity() * sizeof(uint64_t) + Roots.capacity() * sizeof(int);
}

bool ForestNodeTable::Fits(const ProjectClass* project) const
{
  const int categories = project->TargetIsCategorical && project->TargetCategoryCount > 0
                             ? project->TargetCategoryCount
                             : 0;
  // The missing-value code compared by its bits, as the walks compare it.
  return project == Project && categories == Categories && ColumnCount == project->ColumnCount &&
         std::memcmp(&Missing, &project->MissingValueCode, sizeof(double)) == 0 &&
         ToLarger == (project->MissingToMostProbableGroup != 0) &&
         TargetCategorical == project->TargetIsCategorical &&
         ForestMissing == project->ForestMissingValues &&
         TreeSurrogates == project->UseSurrogateSplitters;
}

void ForestNodeTable::EndVote(int index, double* vote, double* mean, int* category) const
{
  const Node& node = Nodes[index];
  if (node.Column == EndNode)
  {
    *vote = 1.0;
    *mean = node.Number;
    *category = node.Right;
    return;
  }
  const Detail& detail = Details[DetailOf[index]];
  *vote = detail.Vote;
  *mean = detail.Mean;
  *category = detail.Category;
}

int ForestNodeTable::DetailDirection(const Detail& detail, const double* values) const
{
  if (detail.LeftOnly)
    return 1;
  if (detail.Primary != 0 && detail.Column >= 0 && values[detail.Column] != Missing)
    return detail.Primary;
  // The first surrogate that takes the row's value decides.
  const Rule* rule = Rules.data() + detail.FirstRule;
  for (int s = 0; s < detail.RuleCount; s++, rule++)
  {
    const double x = values[rule->Column];
    if (x == Missing)
      continue;
    if (rule->Function)
      return rule->Sign;
    if (rule->First < 0)
      return x < rule->Cut ? rule->Sign : -rule->Sign;
    const int side = SideOfCategory(SetWords.data(), rule->First, rule->Words, CategoryOf(x));
    if (side != 0)
      return side * rule->Sign;
  }
  return detail.Otherwise;
}

int ForestNodeTable::Walk(int index, const double* values) const
{
  if (index < 0)
    return -1;
  const Node* nodes = Nodes.data();
  const uint64_t* words = SetWords.data();
  for (;;)
  {
    const Node& node = nodes[index];
    const int32_t column = node.Column;
    if (column >= 0)
    {
      const double x = values[column];
      if (x != Missing)
      {
        index = x < node.Number ? index + 1 : node.Right;
        continue;
      }
    }
    else if (column <= MaskFirst)
    {
      const double x = values[MaskFirst - column];
      const int side = x == Missing ? 0 : SideInMasks(node.Masks.Left, node.Masks.Right, CategoryOf(x));
      if (side != 0)
      {
        index = side > 0 ? index + 1 : node.Right;
        continue;
      }
    }
    else if (column <= CategoryFirst)
    {
      const double x = values[CategoryFirst - column];
      const int side =
          x == Missing ? 0 : SideOfCategory(words, node.Sets.First, node.Sets.Words, CategoryOf(x));
      if (side != 0)
      {
        index = side > 0 ? index + 1 : node.Right;
        continue;
      }
    }
    else if (column == EndNode || column == WeightedEnd)
      return index;
    // The primary split does not route the row: the detail does, or the
    // walk stops at this group.
    const int side = DetailDirection(Details[DetailOf[index]], values);
    if (side == 0)
      return index;
    index = side > 0 ? index + 1 : node.Right;
  }
}

void ForestNodeTable::PredictRows(const double* values, size_t stride, int count, double* work,
                                  double* probabilities, size_t shareStride, double* predictions,
                                  char* done, bool mayEvaluate) const
{
  const int trees = static_cast<int>(Roots.size());
  const int K = Categories;
  const bool categorical = Project->TargetIsCategorical;
  // Per row: the votes of each category (categorical target) or the
  // weighted sum of the means (continuous target), and the total vote.
  const int width = K + 2;
  for (int i = 0; i < count; i++)
  {
    done[i] = 1;
    std::fill(work + (size_t)i * width, work + (size_t)(i + 1) * width, 0.0);
  }
  // Tree by tree, each row adding the votes in the forest's order. The
  // walks of a few rows go down together through the splits whose primary
  // split routes them, so the processor overlaps their reads; each then
  // finishes alone.
  const double missing = Missing;
  const Node* nodes = Nodes.data();
  const uint64_t* words = SetWords.data();
  const int together = 16;
  int at[together];
  for (int t = 0; t < trees; t++)
    for (int first = 0; first < count; first += together)
    {
      const int n = std::min(together, count - first);
      for (int r = 0; r < n; r++)
        at[r] = Roots[t];
      if (Roots[t] >= 0)
        for (bool moved = true; moved;)
        {
          moved = false;
          for (int r = 0; r < n; r++)
          {
            const Node& node = nodes[at[r]];
            const int32_t column = node.Column;
            const double* row = values + (size_t)(first + r) * stride;
            if (column >= 0)
            {
              const double x = row[column];
              if (x == missing)
                continue;
              at[r] = x < node.Number ? at[r] + 1 : node.Right;
              moved = true;
            }
            else if (column <= MaskFirst)
            {
              const double x = row[MaskFirst - column];
              const int side = x == missing ? 0
                                            : SideInMasks(node.Masks.Left, node.Masks.Right,
                                                          CategoryOf(x));
              if (side == 0)
                continue;
              at[r] = side > 0 ? at[r] + 1 : node.Right;
              moved = true;
            }
            else if (column <= CategoryFirst)
            {
              const double x = row[CategoryFirst - column];
              const int side = x == missing ? 0
                                            : SideOfCategory(words, node.Sets.First,
                                                             node.Sets.Words, CategoryOf(x));
              if (side == 0)
                continue;
              at[r] = side > 0 ? at[r] + 1 : node.Right;
              moved = true;
            }
          }
        }
      for (int r = 0; r < n; r++)
      {
        const int i = first + r;
        const int index = Walk(at[r], values + (size_t)i * stride);
        if (index < 0)
          continue;
        double* row = work + (size_t)i * width;
        double vote, mean;
        int category;
        EndVote(index, &vote, &mean, &category);
        if (categorical)
        {
          if (category < 0 || category >= K)
            continue;
          row[category] += vote;
          row[K] += vote;
        }
        else
        {
          row[0] += mean * vote;
          row[1] += vote;
        }
      }
    }
  for (int i = 0; i < count; i++)
  {
    double* row = work + (size_t)i * width;
    if (categorical)
    {
      double* shares = probabilities ? probabilities + (size_t)i * shareStride : nullptr;
      predictions[i] = FinishForestCategory(Project, row, K, row[K], shares);
    }
    else
      predictions[i] = FinishForestValue(Project, Forest, row[0], row[1]);
  }
}
