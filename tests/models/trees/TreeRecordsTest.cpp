// Tree records in the project file: hand-built tree lists read into groups
// and splits (the older category-name form, packed split slots, defaults),
// damaged and hostile lists that make the file corrupt, and the tree item
// of a saved project.
#include "tests/projectfile/ProjectFileTestSupport.h"
#include "deploy/InstallModelTypes.h"

#include <cstring>
#include <string>

#include "models/trees/core/GroupClass.h"
#include "models/trees/core/SplitRecord.h"
#include "models/trees/core/TreeClass.h"
#include "models/trees/core/TreeModels.h"
#include "models/trees/core/TreeRecords.h"
#include "project/ResultCodes.h"
#include "project/VarClass.h"
#include "projectfile/ProjectFile.h"
#include "projectfile/TioItemList.h"

namespace
{

// The project file reads and writes the tree item through the single
// tree's registration.
const bool ModelTypesInstalled = (InstallAllModelTypes(), true);

// A list built item by item (copies share their items).
class ListBytes
{
public:
  ListBytes& Int(int tag, int32_t value) { return Check(items->AddInt(tag, value)); }
  ListBytes& Double(int tag, double value) { return Check(items->AddDouble(tag, value)); }
  ListBytes& Text(int tag, const char* text) { return Check(items->AddString(tag, text, true)); }
  ListBytes& Blob(int tag, const FileBytes& bytes) { return Check(items->AddBlob(tag, bytes.data(), bytes.size(), true)); }
  FileBytes Bytes() { return SerialiseItems(items.get()); }

private:
  ListBytes& Check(bool added)
  {
    EXPECT_TRUE(added);
    return *this;
  }
  std::shared_ptr<TioItemList> items = std::make_shared<TioItemList>(); // items added so far
};

// Tags of the tree, group and split lists.
const int TreeGroupCount = 10, TreeGroup = 1000;
const int GroupNumber = 10, GroupLeft = 11, GroupRight = 12, GroupParent = 13;
const int GroupSplitCount = 14, GroupSurrogateCount = 15, GroupCategory = 22, GroupMean = 25;
const int GroupWeight = 36, GroupProbabilities = 38, GroupSplit = 1000, GroupSurrogate = 10000;
const int SplitVariable = 10, SplitOrdered = 11, SplitReversed = 14, SplitCut = 23;
const int SplitLeftSet = 26, SplitRightSet = 27, SplitOldLeft = 1000, SplitOldRight = 2000;

// An ordered split of x at cut.
FileBytes OrderedSplit(double cut, bool reversed = false)
{
  return ListBytes().Text(SplitVariable, "x").Int(SplitOrdered, 1).Int(SplitReversed, reversed)
      .Double(SplitCut, cut).Bytes();
}

// A category split of c with its sets as bytes.
FileBytes CategorySplit(const FileBytes& left, const FileBytes& right)
{
  return ListBytes().Text(SplitVariable, "c").Int(SplitOrdered, 0).Blob(SplitLeftSet, left)
      .Blob(SplitRightSet, right).Bytes();
}

// A group list: its links and counts, then whatever more.
ListBytes Group(int number, int left, int right, int parent, int splits = 0, int surrogates = 0)
{
  ListBytes group;
  group.Int(GroupNumber, number).Int(GroupLeft, left).Int(GroupRight, right).Int(GroupParent, parent)
      .Int(GroupSplitCount, splits).Int(GroupSurrogateCount, surrogates);
  return group;
}

// A tree list of the groups in order, with the group count given.
FileBytes Tree(const std::vector<FileBytes>& groups, int count)
{
  ListBytes tree;
  tree.Int(TreeGroupCount, count).Int(13, 40).Double(11, 40.0).Double(12, 0.25);
  for (size_t k = 0; k < groups.size(); k++)
    tree.Blob(TreeGroup + (int)k, groups[k]);
  return tree.Bytes();
}
FileBytes Tree(const std::vector<FileBytes>& groups) { return Tree(groups, (int)groups.size()); }

// Two class probabilities as stored.
FileBytes ProbabilityBytes(double a, double b)
{
  FileBytes bytes(16);
  EncodeFileDouble(a, bytes.data());
  EncodeFileDouble(b, bytes.data() + 8);
  return bytes;
}

// A chain of n groups, each the left child of the one before (the
// function-tree form), its right child none.
FileBytes Chain(int n)
{
  std::vector<FileBytes> groups;
  for (int k = 1; k <= n; k++)
    groups.push_back(Group(k, k < n ? k + 1 : -1, -1, k > 1 ? k - 1 : -1, 1).Blob(GroupSplit, OrderedSplit(1)).Bytes());
  return Tree(groups);
}

// A root split on x at 2.5 into two terminal groups, the left one with the
// class probabilities and assigned category "yes".
std::vector<FileBytes> SoundGroups()
{
  return {Group(1, 2, 3, -1, 1, 1).Blob(GroupSplit, OrderedSplit(2.5))
              .Blob(GroupSurrogate, CategorySplit({0x03}, {0x04})).Bytes(),
          Group(2, -1, -1, 1).Text(GroupCategory, "YES").Double(GroupMean, 0.75)
              .Blob(GroupProbabilities, ProbabilityBytes(0.25, 0.75)).Double(GroupWeight, 2.0).Bytes(),
          Group(3, -1, -1, 1).Text(GroupCategory, "no").Bytes()};
}

VarClass* AddVariable(ProjectClass* project, const char* name, int column, int role,
                      std::vector<const char*> categories)
{
  VarClass* var = new VarClass(project);
  snprintf(var->Name, sizeof(var->Name), "%s", name);
  var->Column = column;
  var->Role = role;
  var->IsCategorical = var->IsCharacter = !categories.empty();
  for (const char* text : categories)
    var->AddCategory(-1, text, 0);
  var->CategoryCount = (int)categories.size();
  VarClass** tail = &project->Variables;
  while (*tail)
    tail = &(*tail)->Next;
  *tail = var;
  return var;
}

// The main body of a project with a continuous predictor x, a categorical
// predictor c (red, green, blue) and a categorical target y (no, yes).
FileBytes BaseBody()
{
  ProjectClass project;
  AddVariable(&project, "x", 0, ROLE_PREDICTOR, {});
  AddVariable(&project, "c", 1, ROLE_PREDICTOR, {"red", "green", "blue"});
  AddVariable(&project, "y", 2, ROLE_TARGET, {"no", "yes"});
  project.TargetCategoryCount = 2;
  size_t length = 0;
  int result = 0;
  unsigned char* body = BuildMainRecordBody(&project, "/tmp/base.kvx", &length, &result, nullptr, 0);
  EXPECT_NE(body, nullptr);
  FileBytes bytes(body, body + length);
  free(body);
  return bytes;
}

// The base body with the tree list as item 36 in front of its items.
FileBytes BodyWithTree(const FileBytes& tree)
{
  FileBytes body = ListBytes().Blob(36, tree).Bytes();
  body.pop_back(); // its end byte: the base items follow
  FileBytes base = BaseBody();
  body.insert(body.end(), base.begin(), base.end());
  return body;
}

TEST(TreeRecords, HandBuiltTreeIsReadWithItsLinksSplitsAndGroupFields)
{
  ScratchFolder folder;
  int result = -1;
  auto project = OpenBody(folder, BodyWithTree(Tree(SoundGroups())), &result);
  ASSERT_EQ(result, RESULT_SUCCESS);
  KeepCorpusSample("seed_tree_hand_built", MakeMainRecord(BodyWithTree(Tree(SoundGroups()))));
  TreeClass* tree = project->SingleTree;
  ASSERT_NE(tree, nullptr);
  EXPECT_TRUE(tree->Grown);
  EXPECT_EQ(tree->RowCount, 40);
  EXPECT_EQ(tree->TotalWeight, 40.0);
  EXPECT_EQ(tree->RootVariance, 0.25);

  GroupClass* root = tree->Root;
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->Number, 1);
  EXPECT_EQ(root->Parent, nullptr);
  ASSERT_TRUE(root->IsSplit());
  EXPECT_EQ(root->Left->Number, 2);
  EXPECT_EQ(root->Right->Number, 3);
  EXPECT_EQ(root->Left->Parent, root);
  EXPECT_EQ(root->GroupWeight, 1.0) << "absent group weight";
  EXPECT_TRUE(root->SurrogatesEvaluated) << "stored surrogates are not searched again";

  ASSERT_EQ(root->SplitCount, 1);
  SplitRecord* primary = root->Splits[0];
  EXPECT_EQ(primary->Variable, project->FindVariable("x"));
  EXPECT_TRUE(primary->Continuous);
  EXPECT_TRUE(primary->ExplicitCut);
  EXPECT_EQ(primary->CutValue, 2.5);
  ASSERT_EQ(root->SurrogateCount, 1);
  SplitRecord* surrogate = root->Surrogates[0];
  EXPECT_EQ(surrogate->Variable, project->FindVariable("c"));
  EXPECT_FALSE(surrogate->Continuous);
  EXPECT_TRUE(surrogate->LeftCategories.TestBit(0));
  EXPECT_TRUE(surrogate->LeftCategories.TestBit(1));
  EXPECT_FALSE(surrogate->LeftCategories.TestBit(2));
  EXPECT_TRUE(surrogate->RightCategories.TestBit(2));

  GroupClass* left = root->Left;
  EXPECT_EQ(left->AssignedCategory, 1) << "category names compare without regard to case";
  EXPECT_EQ(left->TargetMean, 0.75);
  EXPECT_EQ(left->GroupWeight, 2.0);
  ASSERT_NE(left->ClassProbabilities, nullptr);
  EXPECT_EQ(left->ClassProbabilities[1], 0.75);
  EXPECT_EQ(root->Right->AssignedCategory, 0);
  EXPECT_EQ(root->Right->ClassProbabilities, nullptr);

  // Routing through the stored splits: x below the cut goes left; x missing
  // follows the category surrogate.
  double values[3] = {1.0, 2.0, 0.0};
  EXPECT_EQ(project->FindTerminalGroupForValues(tree, values), left);
  values[0] = project->MissingValueCode;
  project->UseSurrogateSplitters = 1;
  EXPECT_EQ(project->FindTerminalGroupForValues(tree, values), root->Right);
}

TEST(TreeRecords, ByteFixtureOfAOneGroupTreeAndTheOlderCategoryForm)
{
  ScratchFolder folder;
  // A pruned root: one group whose children are -1, written byte by byte:
  // 10 group count 1, then item 1000 (E8 07) holding 10 number 7, 11 and 12
  // -1, 13 -1.
  const FileBytes oneGroup = {0x0A, 0x01, 0x01, 0xE8, 0x07, 0x16, 0x0A, 0x01, 0x07, 0x0B,
                              0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x0C, 0x04, 0xFF, 0xFF, 0xFF,
                              0xFF, 0x0D, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
  int result = -1;
  auto project = OpenBody(folder, BodyWithTree(oneGroup), &result);
  ASSERT_EQ(result, RESULT_SUCCESS);
  ASSERT_NE(project->SingleTree->Root, nullptr);
  EXPECT_EQ(project->SingleTree->Root->Number, 7);
  EXPECT_FALSE(project->SingleTree->Root->IsSplit());

  // Category sets by name (older files), looked up in the split variable.
  FileBytes oldSplit = ListBytes().Text(SplitVariable, "c").Int(SplitOrdered, 0)
                           .Text(SplitOldLeft, "BLUE").Text(SplitOldLeft + 1, "red")
                           .Text(SplitOldRight, "green").Text(SplitOldRight + 1, "violet").Bytes();
  project = OpenBody(folder,
                     BodyWithTree(Tree({Group(1, 2, 3, -1, 1).Blob(GroupSplit, oldSplit).Bytes(),
                                        Group(2, -1, -1, 1).Bytes(), Group(3, -1, -1, 1).Bytes()})),
                     &result);
  ASSERT_EQ(result, RESULT_SUCCESS);
  KeepCorpusSample("seed_tree_category_names", ReadWholeFile(folder.Path("hand.kvx")));
  SplitRecord* split = project->SingleTree->Root->Splits[0];
  EXPECT_EQ(split->LeftCategories.CountSetBits(0, -1), 2);
  EXPECT_TRUE(split->LeftCategories.TestBit(0));
  EXPECT_TRUE(split->LeftCategories.TestBit(2));
  EXPECT_EQ(split->RightCategories.CountSetBits(0, -1), 1);
  EXPECT_TRUE(split->RightCategories.TestBit(1));
}

TEST(TreeRecords, AbsentSplitRecordsLeaveTheSlotsPacked)
{
  ScratchFolder folder;
  // Three split slots with the second record missing, two surrogate slots
  // with only the second present, an unknown split variable.
  FileBytes unknown = ListBytes().Text(SplitVariable, "gone").Int(SplitOrdered, 1).Double(SplitCut, 9).Bytes();
  FileBytes root = Group(1, 2, 3, -1, 3, 2).Blob(GroupSplit, OrderedSplit(2.5))
                       .Blob(GroupSplit + 2, OrderedSplit(4.5)).Blob(GroupSurrogate + 1, unknown).Bytes();
  int result = -1;
  auto project = OpenBody(folder,
                          BodyWithTree(Tree({root, Group(2, -1, -1, 1).Bytes(), Group(3, -1, -1, 1).Bytes()})),
                          &result);
  ASSERT_EQ(result, RESULT_SUCCESS);
  KeepCorpusSample("seed_tree_packed_slots", ReadWholeFile(folder.Path("hand.kvx")));
  GroupClass* group = project->SingleTree->Root;
  ASSERT_EQ(group->SplitCount, 2);
  EXPECT_EQ(group->Splits[0]->CutValue, 2.5);
  EXPECT_EQ(group->Splits[1]->CutValue, 4.5);
  EXPECT_EQ(group->Splits[2], nullptr);
  ASSERT_EQ(group->SurrogateCount, 1);
  EXPECT_EQ(group->Surrogates[0]->Variable, nullptr);
  EXPECT_EQ(group->Surrogates[0]->CutValue, 9.0);

  // A child number without a group gives no child: the group is terminal.
  project = OpenBody(folder, BodyWithTree(Tree({Group(5, 0x7FFFFFF0, 0x7FFFFFF1, -1, 1)
                                                    .Blob(GroupSplit, OrderedSplit(1)).Bytes()})),
                     &result);
  ASSERT_EQ(result, RESULT_SUCCESS);
  EXPECT_FALSE(project->SingleTree->Root->IsSplit());
}

TEST(TreeRecords, AChainOfTenThousandLevelsIsTheDeepestTreeRead)
{
  ScratchFolder folder;
  int result = -1;
  auto project = OpenBody(folder, BodyWithTree(Chain(10000)), &result);
  ASSERT_EQ(result, RESULT_SUCCESS);
  int levels = 0;
  for (GroupClass* group = project->SingleTree->Root; group; group = group->Left)
    levels++;
  EXPECT_EQ(levels, 10000);
}

TEST(TreeRecords, DamagedOrHostileTreeListsMakeTheFileCorrupt)
{
  const FileBytes two = Group(2, -1, -1, 1).Bytes(), three = Group(3, -1, -1, 1).Bytes();
  const FileBytes split = OrderedSplit(2.5);
  auto root = [&](int left, int right, int splits = 1) {
    return Group(1, left, right, -1, splits).Blob(GroupSplit, split).Bytes();
  };
  FileBytes cutGroup = two;
  cutGroup.resize(cutGroup.size() - 3);
  FileBytes cutSplit = split;
  cutSplit.resize(cutSplit.size() - 4);
  FileBytes cutTree = Tree({root(2, 3), two, three});
  cutTree.resize(cutTree.size() - 2);
  struct Case
  {
    const char* what;
    FileBytes tree;
  } cases[] = {
      {"fewer groups than the count says", Tree({root(2, 3), two}, 3)},
      {"more groups than the count says", Tree({root(2, 3), two, three, Group(4, -1, -1, 3).Bytes()}, 3)},
      {"a group list cut short", Tree({root(2, 3), cutGroup, three})},
      {"a split list cut short",
       Tree({Group(1, 2, 3, -1, 1).Blob(GroupSplit, cutSplit).Bytes(), two, three})},
      {"a tree list cut short", cutTree},
      {"seven split slots", Tree({root(2, 3, 7), two, three})},
      {"a negative surrogate count", Tree({Group(1, 2, 3, -1, 1, -1).Blob(GroupSplit, split).Bytes(), two, three})},
      {"a split group without its primary split", Tree({root(2, 3, 0), two, three})},
      {"a repeated group number", Tree({root(2, 3), two, Group(2, -1, -1, 1).Bytes()})},
      {"two roots", Tree({root(2, 3), two, Group(3, -1, -1, -1).Bytes()})},
      {"a child naming another parent", Tree({root(2, 3), two, Group(3, -1, -1, 2).Bytes()})},
      {"a parent number without a group", Tree({root(2, 3), two, three, Group(4, -1, -1, 99).Bytes()}, 4)},
      {"a right child alone", Tree({root(-1, 3), three})},
      {"the same child twice", Tree({root(2, 2), two})},
      {"groups the root does not reach",
       Tree({root(2, 3), two, three, Group(4, 5, -1, 5, 1).Blob(GroupSplit, split).Bytes(),
             Group(5, 4, -1, 4, 1).Blob(GroupSplit, split).Bytes()})},
      {"no root", Tree({Group(1, -1, -1, 2).Bytes()})},
      {"a chain of groups deeper than any grown tree", Chain(10001)},
      {"a category set shorter than the category count",
       Tree({Group(1, 2, 3, -1, 1).Blob(GroupSplit, CategorySplit({}, {0x04})).Bytes(), two, three})},
      {"class probabilities of one category",
       Tree({Group(1, -1, -1, -1).Blob(GroupProbabilities, FileBytes(8, 0)).Bytes()})},
      {"class probabilities of three categories",
       Tree({Group(1, -1, -1, -1).Blob(GroupProbabilities, FileBytes(24, 0)).Bytes()})},
  };
  ScratchFolder folder;
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    int result = -1;
    auto project = OpenBody(folder, BodyWithTree(c.tree), &result);
    EXPECT_EQ(result, RESULT_PROJECT_CORRUPT);
    char name[40];
    snprintf(name, sizeof(name), "seed_tree_corrupt_%02d", (int)(&c - cases));
    if (c.tree.size() < 4096)
      KeepCorpusSample(name, ReadWholeFile(folder.Path("hand.kvx")));
  }
}

// Number of groups of a tree.
int CountTreeGroups(const GroupClass* group)
{
  return group ? 1 + CountTreeGroups(group->Left) + CountTreeGroups(group->Right) : 0;
}

// Deletes a chain of trees.
void DeleteTrees(TreeClass* tree)
{
  while (tree)
  {
    TreeClass* next = tree->NextTree;
    delete tree;
    tree = next;
  }
}

TEST(TreeRecords, TreeRecordsFollowingTheMainRecordWithTheLoadPercent)
{
  ScratchFolder folder;
  int result = -1;
  auto project = OpenBody(folder, BodyWithTree(Tree(SoundGroups())), &result);
  ASSERT_EQ(result, RESULT_SUCCESS);
  TreeClass* tree = project->SingleTree;

  // Writes records of the given (series, tree) indexes.
  auto writeRecords = [&](const std::vector<std::pair<int, int>>& indexes) {
    std::string path = folder.Path("records.kvx");
    ProjectFileSink sink = {OpenFileHandle(path.c_str(), FILE_CREATE_ALWAYS), false};
    EXPECT_NE(sink.Handle, NO_FILE_HANDLE);
    for (const auto& index : indexes)
      EXPECT_TRUE(WriteTreeRecord(project.get(), tree, index.first, index.second, &sink));
    CloseFileHandle(sink.Handle);
    return path;
  };
  struct Case
  {
    const char* what;
    std::vector<std::pair<int, int>> records;
    int series, seriesCount, count;
    bool read;
    int trees, percent;
  } cases[] = {
      {"a forest", {{0, 0}, {0, 1}, {0, 2}}, 0, 0, 3, true, 3, 100},
      {"a forest whose fourth record carries index 4", {{0, 0}, {0, 1}, {0, 2}, {0, 4}}, 0, 0, 4, false, 3, 75},
      {"a forest of more trees than the file holds", {{0, 0}, {0, 1}}, 0, 0, 3, false, 2, 66},
      {"the second of two series", {{1, 0}, {1, 1}, {1, 2}}, 1, 2, 3, true, 3, 100},
      {"a series record of another series", {{1, 0}, {0, 1}}, 1, 2, 2, false, 1, 75},
  };
  // Read on one thread, and decoded on eight a batch at a time: the same
  // trees, percent and result.
  for (const Case& c : cases)
    for (int threads : {1, 8})
    {
      SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
      std::string path = writeRecords(c.records);
      FILE* file = fopen(path.c_str(), "rb");
      ASSERT_NE(file, nullptr);
      TreeClass* first = nullptr;
      int percent = 0;
      EXPECT_EQ(ReadTreeRecords(project.get(), file, c.series, c.seriesCount, c.count, &first, &percent,
                                nullptr, nullptr, threads),
                c.read);
      fclose(file);
      EXPECT_EQ(percent, c.percent);
      int trees = 0;
      for (TreeClass* t = first; t; t = t->NextTree, trees++)
      {
        EXPECT_EQ(t->Index, trees);
        ASSERT_NE(t->Root, nullptr);
        EXPECT_EQ(CountTreeGroups(t->Root), 3);
        EXPECT_EQ(t->Root->Splits[0]->CutValue, 2.5);
      }
      EXPECT_EQ(trees, c.trees);
      DeleteTrees(first);
    }

  // A body length beyond the end of the file.
  std::string path = writeRecords({{0, 0}});
  FileBytes bytes = ReadWholeFile(path);
  bytes.resize(bytes.size() - 1);
  WriteWholeFile(path, bytes);
  FILE* file = fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(ReadTreeRecord(project.get(), file, 0, 0), nullptr);
  fclose(file);

  struct Percent
  {
    int tree, trees, series, seriesCount, percent;
  } percents[] = {{0, 3, 0, 0, 33}, {3, 10, 0, 0, 40}, {0, 3, 1, 2, 66}, {2, 3, 0, 2, 50}, {1, 4, 0, 1, 50}};
  for (const Percent& p : percents)
    EXPECT_EQ(p.seriesCount > 0 ? GetSeriesLoadPercent(p.tree, p.trees, p.series, p.seriesCount)
                                : GetForestLoadPercent(p.tree, p.trees),
              p.percent)
        << p.tree << " of " << p.trees;
}

} // namespace
