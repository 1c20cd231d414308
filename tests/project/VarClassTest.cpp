/*
 * Exercises a project's variables and their category lists: adding, finding, sorting, labelling,
 * saving and copying categories, and building display and model input names. AddVariable appends
 * to the project's linked list, and the tests then call methods on the variable or the project and
 * inspect the list entries directly. A category's index is its position in the list, and that
 * index ties together entries, sorted orders, row codes and name lookups. Several calls hand back
 * arrays or detached chains that the tests release themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/HeapSort.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{
// Appends a variable of the project with the given name, role and column.
VarClass* AddVariable(ProjectClass& project, const char* name, int role, bool categorical)
{
  VarClass* variable = new VarClass(&project);
  snprintf(variable->Name, sizeof(variable->Name), "%s", name);
  variable->Role = role;
  variable->IsCategorical = categorical;
  // Holding the address of the link, not of a node, lets an empty list and a filled one share the
  // same append step.
  VarClass** link = &project.Variables;
  int column = 0;
  while (*link)
  {
    link = &(*link)->Next;
    column++;
  }
  // The column equals the number of variables already in the list, so columns run from 0 without
  // gaps and ColumnCount stays one above the last.
  variable->Column = column;
  *link = variable;
  project.ColumnCount = column + 1;
  return variable;
}

// The size includes the terminating null: with size 3, "Yes" comes back as "Ye".
std::string CategoryText(const VarClass* variable, int index, bool useLabels, int size = 150)
{
  std::vector<char> text(size);
  variable->GetCategoryText(index, text.data(), size, useLabels, false);
  return text.data();
}

// Element k of the returned order is the index of the category reported in place k. The array
// comes from the C heap and is the caller's to free.
std::vector<std::string> SortedTexts(const VarClass* variable, bool useLabels)
{
  std::vector<std::string> texts;
  int* order = variable->GetSortedCategoryOrder(useLabels);
  for (int k = 0; k < variable->CategoryCount; k++)
    texts.push_back(CategoryText(variable, order[k], useLabels));
  free(order);
  return texts;
}
} // namespace

TEST(VarClassCategories, AddCategoryFindsTextsWithoutRegardToCaseAndCountsRows)
{
  ProjectClass project;
  project.RowCount = 10;
  VarClass* colour = AddVariable(project, "Colour", ROLE_PREDICTOR, true);
  // AddCategory returns the index of the entry found or added. A text differing only in case
  // reuses the entry, and the spelling seen first is the one kept.
  EXPECT_EQ(colour->AddCategory(0, "ABC", 10), 0);
  EXPECT_EQ(colour->AddCategory(1, "red", 10), 1);
  EXPECT_EQ(colour->AddCategory(2, "abc", 10), 0);
  EXPECT_EQ(colour->AddCategory(2, "Abc", 10), 0); // the same row twice counts once
  EXPECT_EQ(colour->AddCategory(-1, "blue", 10), 2); // a category without a row
  EXPECT_EQ(colour->CategoryCount, 3);

  CategoryEntry* abc = colour->Categories;
  EXPECT_STREQ(abc->Name, "ABC");
  // Rows 0 and 2 count; the second call for row 2 does not.
  EXPECT_EQ(abc->RowCount, 2);
  CategoryEntry* blue = abc->Next->Next;
  EXPECT_EQ(blue->Index, 2);
  // A new entry's value equals its index, and LookupCategoryValue returns that value as an
  // integer.
  EXPECT_EQ(blue->Value, 2.0);
  EXPECT_EQ(blue->RowCount, 0);
  EXPECT_EQ(colour->FindCategory("RED"), 1);
  EXPECT_EQ(colour->FindCategory("green"), -1);
  EXPECT_EQ(colour->LookupCategoryValue("BLUE"), 2);

  // A damaged project file can give a category any value: one no int holds
  // is no category (its conversion was undefined).
  for (double value : {-1.58e29, 3e9, std::nan("")})
  {
    blue->Value = value;
    EXPECT_EQ(colour->LookupCategoryValue("BLUE"), -1) << value;
  }
}

TEST(VarClassCategories, EntriesCountRowsWithoutARowSet)
{
  // Far rows cost an entry nothing: it keeps a count, not a set of rows.
  ProjectClass project;
  VarClass* colour = AddVariable(project, "Colour", ROLE_PREDICTOR, true);
  // Rows 5000 and 100000 lie beyond the 1000 passed as the last argument, yet both are counted and
  // LastRow follows them.
  colour->AddCategory(5, "a", 1000);
  colour->AddCategory(5000, "a", 1000);
  colour->AddCategory(100000, "a", 1000);
  CategoryEntry* a = colour->Categories;
  EXPECT_EQ(a->RowCount, 3);
  EXPECT_EQ(a->LastRow, 100000);
  EXPECT_EQ(sizeof(CategoryEntry) < 64, true);
}

TEST(VarClassCategories, ReportOrderPutsNumbersByValueAndTextsWithoutCase)
{
  ProjectClass project;
  VarClass* v = AddVariable(project, "Grade", ROLE_TARGET, true);
  // Row -1 adds a category without counting a row. The texts go in unsorted, so the expected order
  // can only come from the sort.
  for (const char* text : {"10", "Banana", "2", "apple", "1.5", "cherry"})
    v->AddCategory(-1, text, 0);
  EXPECT_EQ(SortedTexts(v, false),
            (std::vector<std::string>{"1.5", "2", "10", "apple", "Banana", "cherry"}));

  // With labels the label texts decide.
  ASSERT_TRUE(v->AddCategoryLabel("apple", "zz last"));
  // The label turns the number 10 into a text, so it leaves its place after 2 and sorts among the
  // words, ahead of Banana.
  ASSERT_TRUE(v->AddCategoryLabel("10", "aa first"));
  EXPECT_EQ(SortedTexts(v, true),
            (std::vector<std::string>{"1.5", "2", "aa first", "Banana", "cherry", "zz last"}));
}

TEST(VarClassCategories, CategoryTextComparisonTable)
{
  // Numbers compare by value, so 2 precedes 10 and "2.50" equals "2.5", and a leading blank does
  // no harm. "1e3" sorts before "2", which shows that exponent notation is not read as 1000 here.
  const struct
  {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"2", "10", -1},      {"10", "2", 1},         {"-3", "2", -1},     {"2.50", "2.5", 0},
      {"apple", "Banana", -1}, {"ABC", "abc", 0},   {"1e3", "2", -1},    {" 7", "10", -1},
  };
  for (const auto& c : cases)
  {
    // Only the sign of the result matters, so it is reduced to -1, 0 or 1 before the comparison.
    int result = CompareCategoryTexts(c.a, c.b);
    EXPECT_EQ((result > 0) - (result < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(VarClassCategories, NumberTestTable)
{
  // A sign may stand at the start or right after the exponent letter, so "1e-5" passes and "1-5"
  // fails. Digits are needed before the exponent, the decimal character must be the given one, and
  // it may occur only once.
  const struct
  {
    const char* text;
    bool exponent;
    char point;
    bool number;
  } cases[] = {
      {"12", false, '.', true},    {" -1.5", false, '.', true}, {"1,5", false, ',', true},
      {"1,5", false, '.', false},  {"1e5", true, '.', true},    {"1e5", false, '.', false},
      {"1e-5", true, '.', true},   {"1-5", true, '.', false},   {"e5", true, '.', false},
      {"1.2.3", false, '.', false}, {"", false, '.', false},    {"-", false, '.', false},
      {"+1e+5", true, '.', true},  {"12a", false, '.', false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsNumberText(c.text, c.exponent, c.point), c.number) << '"' << c.text << '"';
}

TEST(VarClassTexts, LabelsNamesAndIdentifiers)
{
  ProjectClass project;
  VarClass* v = AddVariable(project, "Pay ($ net)", ROLE_PREDICTOR, true);
  v->AddCategory(-1, "y", 0);
  v->AddCategory(-1, "n", 0);
  v->AddCategory(-1, "u", 0);
  // Labels are attached by category text without regard to case: "Y" reaches the category "y".
  ASSERT_TRUE(v->AddCategoryLabel("Y", "Yes"));
  ASSERT_TRUE(v->AddCategoryLabel("n", "N"));

  char text[200];
  // Each character that cannot stand in an identifier becomes one underscore, so the length is
  // unchanged: the blank, bracket, dollar sign and blank after Pay give four.
  v->GetIdentifierName(text, sizeof(text));
  EXPECT_STREQ(text, "Pay____net_");
  EXPECT_EQ(strlen(text), strlen(v->Name));
  EXPECT_EQ(CategoryText(v, 0, true), "Yes");
  EXPECT_EQ(CategoryText(v, 0, false), "y");
  EXPECT_EQ(CategoryText(v, 3, true), ""); // out of range
  EXPECT_EQ(CategoryText(v, 0, true, 3), "Ye"); // cut to the size

  v->GetCategoryValueAndLabel(0, text, sizeof(text));
  EXPECT_STREQ(text, "y  (Yes)");
  v->GetCategoryValueAndLabel(1, text, sizeof(text)); // label equals the value but for case
  EXPECT_STREQ(text, "n");
  // When value and label do not fit together, the label is dropped whole instead of being cut.
  v->GetCategoryValueAndLabel(0, text, 8); // "y  (Yes)" needs 9 bytes
  EXPECT_STREQ(text, "y");

  // Here the name appears in its identifier form and the category as its label, in braces.
  v->GetNameWithCategory(0, text, sizeof(text), true, true);
  EXPECT_STREQ(text, "Pay____net_{Yes}");
  v->GetDisplayName(text, sizeof(text), 2, false, true);
  EXPECT_STREQ(text, "Pay ($ net)");
  // The widest text with labels is "Yes"; "N" and the unlabelled "u" are shorter.
  EXPECT_EQ(v->GetCategoryTextWidth(true), 3);
}

TEST(VarClassTexts, ModelInputNamesDropBracesOnlyForPlainBinaryIndicators)
{
  // Braces disappear when the two categories are 0 and 1, or false and true in any case, the code
  // picks the 1 or true one, and it has no label. The order of the categories does not matter: in
  // {"1", "0"} the plain name belongs to code 0. Code -1 names the variable as a whole.
  const struct
  {
    std::vector<const char*> categories;
    int code;
    bool labelled;
    const char* name;
  } cases[] = {
      {{"0", "1"}, 1, false, "Flag"},
      {{"false", "TRUE"}, 1, false, "Flag"},
      {{"1", "0"}, 0, false, "Flag"},
      {{"0", "1"}, 0, false, "Flag{0}"},
      {{"No", "Yes"}, 1, false, "Flag{Yes}"},
      {{"0", "1"}, 1, true, "Flag{one}"},
      {{"0", "1", "2"}, 1, false, "Flag{1}"},
      {{"0", "1"}, -1, false, "Flag"},
  };
  for (const auto& c : cases)
  {
    // A fresh project for each case keeps categories and labels of one case out of the next.
    ProjectClass project;
    VarClass* v = AddVariable(project, "Flag", ROLE_PREDICTOR, true);
    for (const char* text : c.categories)
      v->AddCategory(-1, text, 0);
    if (c.labelled)
      v->AddCategoryLabel("1", "one");
    ModelInput input = {v->Column, v, c.code, v->CategoryCount, 0.0, 1.0};
    char name[200];
    GetModelInputName(&input, name, sizeof(name), true, false);
    EXPECT_STREQ(name, c.name) << c.categories[0] << "," << c.categories[1] << " code " << c.code;
  }
}

TEST(VarClassTexts, ValueCategoriesAreWrittenAsNumbers)
{
  ProjectClass project;
  VarClass* v = AddVariable(project, "Age", ROLE_PREDICTOR, false);
  // These entries are linked by hand because they carry a value and no name, so the text has to be
  // produced from the number. CategoryCount must be raised with each link.
  CategoryEntry** link = &v->Categories;
  for (double value : {100.0, 2.5})
  {
    CategoryEntry* entry = project.GetCategoryObject(0);
    entry->Value = entry->RangeHigh = value;
    *link = entry;
    link = &entry->Next;
    v->CategoryCount++;
  }
  EXPECT_EQ(CategoryText(v, 0, true), "100");
  EXPECT_EQ(CategoryText(v, 1, true), "2.5");
}

TEST(VarClassCategories, SavedCategoriesAreFoundByTextAndCopiesShiftTheRowIndex)
{
  ProjectClass project;
  project.RowCount = 6;
  VarClass* v = AddVariable(project, "Sex", ROLE_PREDICTOR, true);
  v->AddCategory(0, "M", 6);
  v->AddCategory(1, "F", 6);
  v->AddCategory(2, "M", 6);
  // Saving moves the list aside and leaves the variable empty, so indexes start again at 0 for the
  // categories added next.
  v->SaveCategories();
  EXPECT_EQ(v->CategoryCount, 0);
  EXPECT_EQ(v->SavedCategoryCount, 2);
  v->AddCategory(0, "f", 6);
  v->AddCategory(1, "X", 6);
  // The argument is an index in the current list, and the match is made by text: current 0 is "f",
  // found as saved "F" with index 1. "X" was not saved and index 7 does not exist, so both give
  // null.
  ASSERT_NE(v->FindSavedCategory(0), nullptr);
  EXPECT_EQ(v->FindSavedCategory(0)->Index, 1);
  EXPECT_EQ(v->FindSavedCategory(1), nullptr);
  EXPECT_EQ(v->FindSavedCategory(7), nullptr);
  v->FreeSavedCategories();
  EXPECT_EQ(v->SavedCategories, nullptr);

  // A lag-2 copy moves every row two places on and drops rows past the end.
  VarClass* lag = AddVariable(project, "Sex_Lag2", ROLE_PREDICTOR, true);
  lag->GeneratedSpan = 2;
  v->AddCategory(5, "f", 6);
  v->RowCategories = static_cast<uint16_t*>(malloc(6 * sizeof(uint16_t)));
  // With a span of 2, the codes of rows 0 and 1 move to rows 2 and 3, and that of row 5 would land
  // on row 7 and is dropped. Rows 0 and 1 have no source row and get NoCategory.
  const uint16_t rows[6] = {0, 1, NoCategory, NoCategory, NoCategory, 0};
  memcpy(v->RowCategories, rows, sizeof(rows));
  ASSERT_TRUE(lag->CopyCategories(v, 6));
  EXPECT_EQ(lag->CategoryCount, 2);
  EXPECT_STREQ(lag->Categories->Name, "f");
  const uint16_t shifted[6] = {NoCategory, NoCategory, 0, 1, NoCategory, NoCategory};
  EXPECT_EQ(memcmp(lag->RowCategories, shifted, sizeof(shifted)), 0);
}

TEST(ProjectVariables, FindVariableMatchesExactCaseOnly)
{
  ProjectClass project;
  VarClass* income = AddVariable(project, "Income", ROLE_PREDICTOR, false);
  AddVariable(project, "income", ROLE_UNUSED, false);
  EXPECT_EQ(project.FindVariable("Income"), income);
  EXPECT_EQ(project.FindVariable("income"), income->Next);
  EXPECT_EQ(project.FindVariable("INCOME"), nullptr);
  // The lookup that ignores case returns the first match in list order, which is Income and not
  // income.
  EXPECT_EQ(project.FindVariableByName("INCOME"), income);
}

TEST(ProjectVariables, DetachingDerivedVariablesKeepsOrderAndRecountsColumns)
{
  ProjectClass project;
  AddVariable(project, "a", ROLE_PREDICTOR, false);
  AddVariable(project, "lag1", ROLE_PREDICTOR, false)->IsGenerated = true;
  AddVariable(project, "pc1", ROLE_PREDICTOR, false)->IsPcaComponent = true;
  AddVariable(project, "b", ROLE_TARGET, false);
  AddVariable(project, "lag2", ROLE_PREDICTOR, false)->IsGenerated = true;

  // Five variables lose the two generated ones here and then the component, so ColumnCount goes
  // from 5 to 3 to 2. The removed variables stay chained through Next in their old order.
  VarClass* generated = project.DetachGeneratedVariables();
  ASSERT_NE(generated, nullptr);
  EXPECT_STREQ(generated->Name, "lag1");
  EXPECT_STREQ(generated->Next->Name, "lag2");
  EXPECT_EQ(generated->Next->Next, nullptr);
  EXPECT_EQ(project.ColumnCount, 3);
  VarClass* pca = project.DetachPcaVariables();
  EXPECT_STREQ(pca->Name, "pc1");
  EXPECT_EQ(project.ColumnCount, 2);
  EXPECT_STREQ(project.Variables->Next->Name, "b");
  EXPECT_EQ(project.DetachPcaVariables(), nullptr);
  // Detached chains are no longer reached through the project, so they are deleted here. Next is
  // read before each delete because the node is gone afterwards.
  for (VarClass* chain : {generated, pca})
    while (chain)
    {
      VarClass* next = chain->Next;
      delete chain;
      chain = next;
    }
}

TEST(ProjectVariables, ModelInputsAreBoundByColumn)
{
  ProjectClass project;
  AddVariable(project, "a", ROLE_PREDICTOR, false);
  VarClass* b = AddVariable(project, "b", ROLE_PREDICTOR, true);
  // The first field is the column that decides the binding. Column 1 finds b although its pointer
  // was null, while columns 5 and -1 match nothing and must lose the pointer they came with.
  ModelInput inputs[3] = {{1, nullptr, 0, 2, 0, 1}, {5, b, -1, 1, 0, 1}, {-1, b, -1, 1, 0, 1}};
  project.BindModelInputs(inputs, 3);
  EXPECT_EQ(inputs[0].Variable, b);
  EXPECT_EQ(inputs[1].Variable, nullptr);
  EXPECT_EQ(inputs[2].Variable, nullptr);
}

TEST(ProjectVariables, NameColumnWidthCountsCategoriesWhenAsked)
{
  ProjectClass project;
  // Without variables the width is 1, not 0.
  EXPECT_EQ(project.GetNameColumnWidth(true, true), 1);
  AddVariable(project, "Age", ROLE_PREDICTOR, false);
  AddVariable(project, "LongTargetName", ROLE_TARGET, false);
  VarClass* sex = AddVariable(project, "Sex", ROLE_PREDICTOR, true);
  sex->AddCategory(-1, "Female", 0);
  // The first flag includes the target and the second the category names. Without both, "Age" and
  // "Sex" give 3; LongTargetName gives 14.
  EXPECT_EQ(project.GetNameColumnWidth(false, false), 3);
  EXPECT_EQ(project.GetNameColumnWidth(true, false), 14);
  EXPECT_EQ(project.GetNameColumnWidth(false, true), 11); // Sex{Female}
}

TEST(ProjectVariables, ListedEntriesSortInReportOrder)
{
  ProjectClass project;
  VarClass* v = AddVariable(project, "Size", ROLE_PREDICTOR, true);
  for (const char* text : {"10", "9", "b", "A"})
    v->AddCategory(-1, text, 0);
  // The caller frees the array only, because the entries still belong to the variable. A variable
  // without categories still gets an array, with null in its first slot.
  CategoryEntry** list = project.ListCategoryEntries(v, true);
  std::vector<std::string> names;
  for (int k = 0; k < 4; k++)
    names.push_back(list[k]->Name);
  free(list);
  EXPECT_EQ(names, (std::vector<std::string>{"9", "10", "A", "b"}));
  VarClass* empty = AddVariable(project, "Empty", ROLE_PREDICTOR, true);
  list = project.ListCategoryEntries(empty, true);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list[0], nullptr);
  free(list);
}

TEST(VarClassCategories, LongCategoryListsKeepPositionsAndCounts)
{
  ProjectClass project;
  project.RowCount = 4;
  VarClass* id = AddVariable(project, "Id", ROLE_PREDICTOR, true);
  const int count = 50000;
  // Each new text must return its own position k, so a false match among the many similar keys
  // would show at once.
  for (int k = 0; k < count; k++)
    ASSERT_EQ(id->AddCategory(-1, ("Key" + std::to_string(k)).c_str(), 0), k);
  EXPECT_EQ(id->AddCategory(2, "KEY49999", 4), count - 1);
  EXPECT_EQ(id->AddCategory(3, "key7", 4), 7);
  EXPECT_EQ(id->CategoryCount, count);
  EXPECT_EQ(id->FindCategory("kEy7"), 7);
  EXPECT_EQ(id->FindCategory("key49999"), count - 1);
  EXPECT_EQ(id->FindCategory("key50000"), -1);
  EXPECT_EQ(id->LookupCategoryValue("KEY123"), 123);
  // "KEY" is a prefix of every stored text but equals none, so only whole texts match.
  EXPECT_EQ(id->LookupCategoryValue("KEY"), -1);

  // Entries appended to the list by other code are found as well.
  CategoryEntry* last = id->Categories;
  while (last->Next)
    last = last->Next;
  EXPECT_EQ(last->RowCount, 1);
  // An entry linked by hand needs an index equal to its position and a raised CategoryCount; the
  // next new text then gets count + 1.
  last->Next = project.GetCategoryObject(0);
  last->Next->Name = strdup("Outside");
  last->Next->Index = count;
  id->CategoryCount++;
  EXPECT_EQ(id->AddCategory(1, "OUTSIDE", 4), count);
  EXPECT_EQ(last->Next->RowCount, 1);
  EXPECT_EQ(id->AddCategory(-1, "new", 4), count + 1);

  // After a release the list starts again from nothing.
  id->ReleaseCategories();
  // The old list had key7 at 7, so a result of 0 shows that no earlier position is remembered.
  EXPECT_EQ(id->AddCategory(0, "key7", 4), 0);
}

// A variable takes at most MaxCategoryCount categories: a further new text
// is refused without being added, a known one is still found.
TEST(VarClassCategories, NewTextsBeyondTheLimitAreRefused)
{
  ProjectClass project;
  VarClass* id = AddVariable(project, "Id", ROLE_PREDICTOR, true);
  // The texts are the numbers from 0, so each text equals its index, and the last one accepted,
  // "65534", is at MaxCategoryCount - 1.
  for (int k = 0; k < MaxCategoryCount; k++)
    ASSERT_EQ(id->AddCategory(-1, std::to_string(k).c_str(), 0), k);
  EXPECT_EQ(id->AddCategory(0, "one too many", 0), CategoryLimitReached);
  EXPECT_EQ(id->CategoryCount, MaxCategoryCount);
  EXPECT_EQ(id->AddCategory(0, "65534", 0), MaxCategoryCount - 1);
}

TEST(VarClassCategories, ComparatorsOfVariablesAndValueEntries)
{
  ProjectClass project;
  VarClass* a = AddVariable(project, "a", ROLE_PREDICTOR, false);
  VarClass* b = AddVariable(project, "b", ROLE_PREDICTOR, false);
  VarClass* c = AddVariable(project, "c", ROLE_PREDICTOR, false);
  a->Importance = 0.2;
  b->Importance = 0.9;
  c->Importance = 0.5;
  void* byImportance[3] = {a, b, c};
  // The comparator puts the highest importance first: 0.9, 0.5, 0.2.
  HeapSortPointers(byImportance, 3, CompareVariablesByImportance, nullptr, nullptr);
  EXPECT_EQ(byImportance[0], b);
  EXPECT_EQ(byImportance[1], c);
  EXPECT_EQ(byImportance[2], a);

  // Entries of a continuous variable sort by value, not by their text.
  CategoryEntry* entries[3];
  const double values[3] = {10.0, -2.0, 9.5};
  for (int k = 0; k < 3; k++)
  {
    entries[k] = project.GetCategoryObject(0);
    entries[k]->Value = values[k];
  }
  // The context names the variable whose entries are compared; a is continuous, which selects
  // comparison by value. As texts, "10" would come before "9.5".
  CategorySortContext context = {&project, a, false};
  HeapSortPointers(reinterpret_cast<void**>(entries), 3, CompareCategoryEntries, &context, nullptr);
  EXPECT_EQ(entries[0]->Value, -2.0);
  EXPECT_EQ(entries[2]->Value, 10.0);
  // These entries were never linked into a variable's list, so they are handed back to the project
  // one by one.
  for (CategoryEntry* entry : entries)
    project.FreeCategoryObject(entry);
}
