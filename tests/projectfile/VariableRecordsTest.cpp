// Variables, categories, labels, surrogates and the per-category tables in
// the project file: a round trip of a small project, hand-built lists for
// the older and shorter forms, and damaged lists that make a file corrupt.
#include "ProjectFileTestSupport.h"

#include <cstring>
#include <string>

#include "projectfile/VariableRecords.h"

namespace
{

// Appends a variable at the end of the project's list, so the list order is the order of the
// calls. The helper does not touch VariableCount or ColumnCount; a test that works on the project
// in memory has to set them itself.
VarClass* AddVariable(ProjectClass* project, const char* name, int column, int role, bool categorical)
{
  VarClass* var = new VarClass(project);
  snprintf(var->Name, sizeof(var->Name), "%s", name);
  var->Column = column;
  var->Role = role;
  var->IsCategorical = categorical;
  var->IsCharacter = categorical;
  // Walking the address of the link rather than the entry lets an empty list and a filled one take
  // the same path.
  VarClass** tail = &project->Variables;
  while (*tail)
    tail = &(*tail)->Next;
  *tail = var;
  return var;
}

// Appends a surrogate for var, named by text and column only; its Surrogate pointer stays null.
// The degree must fit the Coefficients array, because degree + 1 values are written: degree 2
// gives 1.5, 2.5 and 3.5.
SurrogateEntry* AddSurrogate(VarClass* var, const char* name, int column, int degree)
{
  SurrogateEntry* entry = new SurrogateEntry();
  // The cleared Next is what ends the list once this entry has been appended.
  memset(entry, 0, sizeof(*entry));
  snprintf(entry->PredictorName, sizeof(entry->PredictorName), "%s", var->Name);
  snprintf(entry->SurrogateName, sizeof(entry->SurrogateName), "%s", name);
  snprintf(entry->CategoryText, sizeof(entry->CategoryText), "North");
  entry->Column = column;
  entry->Degree = degree;
  entry->Association = 0.75;
  for (int i = 0; i <= degree; i++)
    entry->Coefficients[i] = 1.5 + i;
  SurrogateEntry** tail = &var->Surrogates;
  while (*tail)
    tail = &(*tail)->Next;
  *tail = entry;
  return entry;
}

// A project with a continuous predictor, a categorical target with labels,
// a categorical predictor and a variable made by the XFM program.
void BuildProject(ProjectClass* project)
{
  // The numbers given to this variable differ from one another, so a field saved or read under
  // another one's tag shows up as a wrong value. The fractions are exact in binary, which lets the
  // test compare with EXPECT_EQ.
  VarClass* age = AddVariable(project, "Age", 0, ROLE_PREDICTOR, false);
  age->RangeLow = 18;
  age->RangeHigh = 90;
  age->Mean = 41.5;
  age->StdDev = 12.25;
  age->Variance = 150.0625;
  age->DefaultValue = 40;
  age->Spread = 11;
  age->Centre = 39;
  age->HalfRange = 36;
  age->Importance = 100;
  age->SeriesImportance = 7;
  age->VariableWeight = 2.5;
  age->ForcedInitialSplit = true;
  // A file without this item reads back as true, so only false proves that the setting was stored.
  age->ScoreOutput = false;
  age->FunctionTreeSetting = 3;
  age->LcaPartition = 4;
  age->GeneratedVariables = 5;
  AddSurrogate(age, "Income", 4, 2);
  AddSurrogate(age, "Region", 3, 1);

  VarClass* target = AddVariable(project, "Class", 1, ROLE_TARGET, true);
  target->AddCategory(-1, "Low", 0);
  target->AddCategory(-1, "High", 0);
  target->CategoryCount = 2;
  target->AddCategoryLabel("Low", "Below 100");
  // An empty label still has to come back as an entry of its own, not vanish from the list.
  target->AddCategoryLabel("High", "");

  VarClass* made = AddVariable(project, "Made", 2, ROLE_PREDICTOR, false);
  // It stands in the middle of the list, so leaving it out must still keep the variables on both
  // sides of it in order.
  made->CreatedByXfm = true;

  VarClass* region = AddVariable(project, "Region", 3, ROLE_PREDICTOR, true);
  region->AddCategory(-1, "North", 0);
  region->AddCategory(-1, "South", 0);
  region->AddCategory(-1, "East", 0);
  region->CategoryCount = 3;
  AddVariable(project, "Income", 4, ROLE_UNUSED, false);

  project->SurrogatesComputed = 1;
  project->TargetCategoryCount = 2;
  project->UserCostMatrixSize = 2;
  project->UserCostMatrix = static_cast<double*>(malloc(4 * sizeof(double)));
  // The two costs off the diagonal differ, so a transposed matrix would be noticed.
  double costs[4] = {0, 5, 1, 0};
  memcpy(project->UserCostMatrix, costs, sizeof(costs));
  project->MisclassificationMode = 2;
  project->UseCostMatrix = 1;
  project->CategoryWeightCount = 2;
  project->CategoryWeights = static_cast<double*>(malloc(2 * sizeof(double)));
  project->CategoryWeights[0] = 0.25;
  project->CategoryWeights[1] = 0.75;
  project->CategoryWeightTotals = static_cast<double*>(malloc(2 * sizeof(double)));
  project->CategoryWeightTotals[0] = 30;
  project->CategoryWeightTotals[1] = 12.5;
  project->CalibrationCount = 3;
  project->CalibrationCorrections = static_cast<double*>(malloc(3 * sizeof(double)));
  for (int i = 0; i < 3; i++)
    project->CalibrationCorrections[i] = 0.1 * (i + 1);
}

std::vector<std::string> VariableNames(ProjectClass* project)
{
  std::vector<std::string> names;
  for (VarClass* var = project->Variables; var; var = var->Next)
    names.push_back(var->Name);
  return names;
}

TEST(VariableRecords, VariablesCategoriesLabelsAndSurrogatesSurviveSaveAndOpen)
{
  ScratchFolder folder;
  ProjectClass project;
  BuildProject(&project);
  std::unique_ptr<ProjectClass> reopened = SaveAndOpen(&project, folder);
  ASSERT_TRUE(reopened);

  EXPECT_EQ(VariableNames(reopened.get()), (std::vector<std::string>{"Age", "Class", "Region", "Income"}))
      << "the XFM variable is left out while the program is disabled";
  EXPECT_EQ(reopened->VariableCount, 4);
  // "Region" and "Income" are the longest names, with six letters each.
  EXPECT_EQ(reopened->LongestVariableName, 6);
  EXPECT_TRUE(reopened->VariablesRead);

  VarClass* age = reopened->Variables;
  EXPECT_EQ(age->Column, 0);
  EXPECT_EQ(age->Role, ROLE_PREDICTOR);
  EXPECT_FALSE(age->IsCategorical);
  EXPECT_EQ(age->RangeLow, 18);
  EXPECT_EQ(age->RangeHigh, 90);
  EXPECT_EQ(age->Mean, 41.5);
  EXPECT_EQ(age->StdDev, 12.25);
  EXPECT_EQ(age->Variance, 150.0625);
  EXPECT_EQ(age->DefaultValue, 40);
  EXPECT_EQ(age->Spread, 11);
  EXPECT_EQ(age->Centre, 39);
  EXPECT_EQ(age->HalfRange, 36);
  EXPECT_EQ(age->Importance, 100);
  EXPECT_EQ(age->SeriesImportance, 7);
  EXPECT_EQ(age->VariableWeight, 2.5);
  EXPECT_TRUE(age->ForcedInitialSplit);
  EXPECT_FALSE(age->ScoreOutput);
  EXPECT_EQ(age->FunctionTreeSetting, 3);
  EXPECT_EQ(age->LcaPartition, 4);
  EXPECT_EQ(age->GeneratedVariables, 5);

  // Surrogates are saved from the Surrogates list but come back in SavedSurrogates.
  ASSERT_NE(age->SavedSurrogates, nullptr);
  SurrogateEntry* first = age->SavedSurrogates;
  EXPECT_STREQ(first->PredictorName, "Age");
  EXPECT_STREQ(first->SurrogateName, "Income");
  EXPECT_STREQ(first->CategoryText, "North");
  EXPECT_EQ(first->Column, 4);
  EXPECT_EQ(first->Degree, 2);
  EXPECT_EQ(first->Association, 0.75);
  EXPECT_EQ(first->Coefficients[0], 1.5);
  EXPECT_EQ(first->Coefficients[2], 3.5);
  // "Income" stands behind "Age" in the list, so this pointer can be set only when the later
  // variables exist too. It must point into the reopened project, not at the one that was saved.
  EXPECT_EQ(first->Surrogate, reopened->FindVariableByName("Income"));
  ASSERT_NE(first->Next, nullptr);
  EXPECT_STREQ(first->Next->SurrogateName, "Region");
  EXPECT_EQ(first->Next->Surrogate, reopened->FindVariableByName("Region"));
  EXPECT_EQ(first->Next->Next, nullptr);

  VarClass* target = age->Next;
  // BuildProject sets neither TargetVariable nor TargetColumn; it only gives one variable the
  // target role.
  EXPECT_EQ(reopened->TargetVariable, target);
  EXPECT_EQ(reopened->TargetColumn, 1);
  EXPECT_EQ(reopened->TargetCategoryCount, 2);
  EXPECT_TRUE(reopened->TargetIsCategorical);
  ASSERT_EQ(target->CategoryCount, 2);
  ASSERT_NE(target->Categories, nullptr);
  EXPECT_STREQ(target->Categories->Name, "Low");
  EXPECT_EQ(target->Categories->Index, 0);
  EXPECT_STREQ(target->Categories->Next->Name, "High");
  EXPECT_EQ(target->Categories->Next->Index, 1);
  ASSERT_NE(target->Labels, nullptr);
  EXPECT_STREQ(target->Labels->ValueText, "Low");
  EXPECT_STREQ(target->Labels->LabelText, "Below 100");
  ASSERT_NE(target->Labels->Next, nullptr);
  EXPECT_STREQ(target->Labels->Next->ValueText, "High");
  EXPECT_STREQ(target->Labels->Next->LabelText, "");

  VarClass* region = target->Next;
  ASSERT_EQ(region->CategoryCount, 3);
  EXPECT_STREQ(region->Categories->Next->Next->Name, "East");

  ASSERT_EQ(reopened->UserCostMatrixSize, 2);
  EXPECT_EQ(reopened->UserCostMatrix[1], 5);
  EXPECT_EQ(reopened->UserCostMatrix[2], 1);
  EXPECT_EQ(reopened->MisclassificationMode, 2);
  ASSERT_EQ(reopened->CategoryWeightCount, 2);
  EXPECT_EQ(reopened->CategoryWeights[1], 0.75);
  ASSERT_NE(reopened->CategoryWeightTotals, nullptr);
  EXPECT_EQ(reopened->CategoryWeightTotals[1], 12.5);
  ASSERT_EQ(reopened->CalibrationCount, 3);
  // Written as the same product as in BuildProject, because 0.1 * 3 in doubles is not the literal
  // 0.3.
  EXPECT_EQ(reopened->CalibrationCorrections[2], 0.1 * 3);

  // Saving the same project again shows that the first save left "Made" out of the file only, not
  // out of the project in memory; it returns at its old place in the list.
  project.XfmProgramEnabled = 1;
  std::unique_ptr<ProjectClass> withXfm = SaveAndOpen(&project, folder);
  EXPECT_EQ(VariableNames(withXfm.get()),
            (std::vector<std::string>{"Age", "Class", "Made", "Region", "Income"}));
}

// A main record whose item 16 holds these variable lists at these tags.
FileBytes VariableListBody(std::vector<std::pair<int, FileBytes>> variables,
                           void (*more)(TioItemList*) = nullptr)
{
  // Lists are nested as blobs: each variable is a serialised list stored under its tag, and the
  // list of variables is itself serialised into item 16. An empty argument still writes item 16,
  // holding an empty list.
  TioItemList list;
  for (auto& variable : variables)
    list.AddBlob(variable.first, variable.second.data(), variable.second.size(), true);
  FileBytes listBytes = SerialiseItems(&list);
  TioItemList body;
  body.AddBlob(16, listBytes.data(), listBytes.size(), true);
  // The callback adds items to the main record, beside the variable list and not inside it. It is
  // a plain function pointer, so only lambdas without captures can be passed.
  if (more)
    more(&body);
  return SerialiseItems(&body);
}

// Serialises one variable with its name in item 10 and whatever the callback adds. The name alone
// is enough for the variable to be read; fields without an item take their defaults.
FileBytes NamedVariable(const char* name, void (*more)(TioItemList*) = nullptr)
{
  TioItemList items;
  items.AddString(10, name, true);
  if (more)
    more(&items);
  return SerialiseItems(&items);
}

// A binned predictor keeps its bin fields, each under its own tag: with
// distinct values, a field read from another's tag (or not at all) moves
// the divided range, and the reopened predictor no longer finds the bin of
// its lowest value, 0.5, or refuses values inside the range.
TEST(VariableRecords, BinnedPredictorKeepsItsBinsThroughSaveAndOpen)
{
  ScratchFolder folder;
  ProjectClass project;
  VarClass* dose = AddVariable(&project, "Dose", 0, ROLE_PREDICTOR, false);
  AddVariable(&project, "Response", 1, ROLE_TARGET, false);
  // Four bins of width 1.25 from 0.5; the largest value is 4.25.
  dose->IsBinned = true;
  dose->BinLow = 0.5;
  dose->BinHigh = 4.25;
  dose->BinWidth = 1.25;
  CategoryEntry** tail = &dose->Categories;
  for (int k = 0; k < 4; k++)
  {
    CategoryEntry* bin = project.GetCategoryObject(0);
    ASSERT_NE(bin, nullptr);
    bin->Index = k;
    // The bins start at 0.5, 1.75, 3.0 and 4.25, each ending where the next begins. The last one
    // runs to 5.5, past BinHigh, which is the largest value and not the end of a bin.
    bin->Value = 0.5 + 1.25 * k;
    bin->RangeHigh = 0.5 + 1.25 * (k + 1);
    *tail = bin;
    tail = &bin->Next;
  }
  dose->CategoryCount = 4;

  std::unique_ptr<ProjectClass> reopened = SaveAndOpen(&project, folder);
  ASSERT_TRUE(reopened);
  VarClass* again = reopened->FindVariableByName("Dose");
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->IsBinned);
  EXPECT_EQ(again->BinLow, 0.5);
  EXPECT_EQ(again->BinHigh, 4.25);
  EXPECT_EQ(again->BinWidth, 1.25);
  ASSERT_EQ(again->CategoryCount, 4);
  // 2.0 lies 1.2 widths above the low end, so it is in bin 1, and 4.0 lies 2.8 widths above it, in
  // bin 2. Values outside BinLow to BinHigh give -1, and so 4.5 is refused although the fourth bin
  // would reach it.
  const struct
  {
    double Value;
    int Bin;
  } lookups[] = {{0.5, 0}, {2.0, 1}, {4.0, 2}, {0.25, -1}, {4.5, -1}};
  for (const auto& lookup : lookups)
    EXPECT_EQ(reopened->FindValueCategory(again, lookup.Value), lookup.Bin) << lookup.Value;

  // The tags stored files use: 23 low end, 24 high end, 25 width, 26 binned.
  FileBytes stored = NamedVariable("Stored", [](TioItemList* items) {
    // The tags are written out as numbers because a round trip alone would also pass if saving and
    // reading agreed on a wrong tag.
    items->AddDouble(23, 0.5);
    items->AddDouble(24, 4.25);
    items->AddDouble(25, 1.25);
    items->AddFlag(26, true);
  });
  int result = -1;
  std::unique_ptr<ProjectClass> opened = OpenBody(folder, VariableListBody({{10, stored}}), &result);
  ASSERT_EQ(result, 0);
  ASSERT_NE(opened->Variables, nullptr);
  EXPECT_EQ(opened->Variables->BinLow, 0.5);
  EXPECT_EQ(opened->Variables->BinHigh, 4.25);
  EXPECT_EQ(opened->Variables->BinWidth, 1.25);
  EXPECT_TRUE(opened->Variables->IsBinned);
}

TEST(VariableRecords, ShortAndOlderForms)
{
  ScratchFolder folder;
  int result = -1;

  // Variables at tags 10, 11 and 13: the gap ends the list.
  std::unique_ptr<ProjectClass> gap = OpenBody(
      folder, VariableListBody({{10, NamedVariable("A")}, {11, NamedVariable("B")}, {13, NamedVariable("D")}}),
      &result);
  // The gap is no error: the file opens, and the variable behind the gap is dropped.
  ASSERT_EQ(result, 0);
  EXPECT_EQ(VariableNames(gap.get()), (std::vector<std::string>{"A", "B"}));
  VarClass* a = gap->Variables;
  // These fields have no items in the file, so their defaults show: the project's missing value
  // code for the range, weight 1, score output on and no source column.
  EXPECT_EQ(a->RangeLow, gap->MissingValueCode);
  EXPECT_EQ(a->VariableWeight, 1.0);
  EXPECT_TRUE(a->ScoreOutput);
  EXPECT_EQ(a->SourceColumn, -1);

  FileBytes older = NamedVariable("Old", [](TioItemList* items) {
    // Item 12 is the number of categories, 13 the categorical flag and 14 the role, where 2 makes
    // this variable the target.
    items->AddInt(12, 3);
    items->AddFlag(13, true);
    items->AddInt(14, 2);
    items->AddDouble(35, 4.5);
    items->AddDouble(36, 2.0);
    // Here all category names share one string, separated by the byte 1, and a name's position
    // gives its index: "blue" is 2. The three names match the count in item 12.
    items->AddString(20, "red\001green\001blue", true);
    // Labels share a string too: the byte 1 parts a value from its label, and the byte 2 ends the
    // pair.
    items->AddString(19, "1\001Low\002" "2\001High\002", true);
    TioItemList surrogate;
    // The surrogate has no item 14, which would be its degree, so it is read with degree 1 and the
    // coefficients 0 and 1: 0 + 1 * x gives x back.
    surrogate.AddString(15, "Other", true);
    surrogate.AddInt(10, 7);
    FileBytes bytes = SerialiseItems(&surrogate);
    items->AddBlob(3000, bytes.data(), bytes.size(), true);
  });
  std::unique_ptr<ProjectClass> old = OpenBody(folder, VariableListBody({{10, older}}), &result);
  ASSERT_EQ(result, 0);
  VarClass* var = old->Variables;
  EXPECT_TRUE(var->IsCharacter) << "the character flag follows the categorical flag";
  EXPECT_EQ(var->Centre, 4.5) << "centre and scale follow the median and spread";
  EXPECT_EQ(var->HalfRange, 2.0);
  EXPECT_EQ(old->TargetVariable, var);
  EXPECT_EQ(old->TargetCategoryCount, 3);
  ASSERT_EQ(var->CategoryCount, 3);
  EXPECT_STREQ(var->Categories->Next->Next->Name, "blue");
  EXPECT_EQ(var->Categories->Next->Next->Index, 2);
  ASSERT_NE(var->Labels, nullptr);
  EXPECT_STREQ(var->Labels->ValueText, "1");
  EXPECT_STREQ(var->Labels->LabelText, "Low");
  EXPECT_STREQ(var->Labels->Next->ValueText, "2");
  EXPECT_STREQ(var->Labels->Next->LabelText, "High");
  ASSERT_NE(var->SavedSurrogates, nullptr);
  EXPECT_EQ(var->SavedSurrogates->Degree, 1) << "without a degree the surrogate is the identity";
  EXPECT_EQ(var->SavedSurrogates->Coefficients[0], 0.0);
  EXPECT_EQ(var->SavedSurrogates->Coefficients[1], 1.0);

  // Categories 1000 + i stand in for a missing 20000 + i.
  FileBytes mixed = NamedVariable("Mixed", [](TioItemList* items) {
    // With two categories the reader needs one entry for each index. Index 0 has nothing at 20000
    // and is taken from 1000, while index 1 is found at 20001, so both forms can occur in one
    // variable.
    items->AddInt(12, 2);
    TioItemList category;
    category.AddDouble(10, 1.0);
    category.AddString(12, "one", true);
    FileBytes bytes = SerialiseItems(&category);
    items->AddBlob(1000, bytes.data(), bytes.size(), true);
    // The same list object is filled again for the second category. The null name expected below
    // holds only if item 12 of the first category is not carried over.
    category.AddDouble(10, 2.0);
    category.AddDouble(11, 3.0);
    bytes = SerialiseItems(&category);
    items->AddBlob(20001, bytes.data(), bytes.size(), true);
  });
  std::unique_ptr<ProjectClass> categories = OpenBody(folder, VariableListBody({{10, mixed}}), &result);
  ASSERT_EQ(result, 0);
  CategoryEntry* entry = categories->Variables->Categories;
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->Name, "one");
  ASSERT_NE(entry->Next, nullptr);
  EXPECT_EQ(entry->Next->Index, 1);
  EXPECT_EQ(entry->Next->RangeHigh, 3.0);
  EXPECT_EQ(entry->Next->Name, nullptr);

  // A cost-matrix order without the matrix leaves equal costs.
  std::unique_ptr<ProjectClass> costs = OpenBody(
      folder, VariableListBody({}, [](TioItemList* body) {
        body->AddInt(28, 3);
        body->AddInt(140, 2);
        body->AddFlag(30, true);
      }),
      &result);
  ASSERT_EQ(result, 0);
  // A missing matrix is tolerated: the mode goes back to 1, the matrix is switched off and the
  // file still opens. A matrix that is present but has the wrong size makes the file corrupt, as
  // the next test shows.
  EXPECT_EQ(costs->MisclassificationMode, 1);
  EXPECT_EQ(costs->UseCostMatrix, 0);
  EXPECT_EQ(costs->UserCostMatrix, nullptr);
}

TEST(VariableRecords, DamagedListsMakeTheFileCorrupt)
{
  ScratchFolder folder;
  // Each body carries a single kind of damage, so a case fails through its own check and not
  // through another one's. OpenBody reports a corrupt file as 2, where a good one gives 0.
  struct Case
  {
    const char* Name;
    FileBytes Body;
  } cases[] = {
      {"variable item is no list", VariableListBody({{10, FileBytes{10, 5, 'a'}}})},
      {"more categories than a row index holds",
       VariableListBody({{10, NamedVariable("V", [](TioItemList* i) { i->AddInt(12, 70000); })}})},
      {"negative column", VariableListBody({{10, NamedVariable("V", [](TioItemList* i) { i->AddInt(11, -1); })}})},
      {"surrogate degree beyond its coefficients",
       VariableListBody({{10, NamedVariable("V", [](TioItemList* i) {
                            TioItemList s;
                            // Reading degree + 1 coefficients from this entry would run past the
                            // array that holds them.
                            s.AddInt(14, 9);
                            FileBytes b = SerialiseItems(&s);
                            i->AddBlob(3000, b.data(), b.size(), true);
                          })}})},
      {"damaged category list",
       VariableListBody({{10, NamedVariable("V", [](TioItemList* i) {
                            i->AddInt(12, 1);
                            // The length is given as 2 so that the literal's closing NUL does not
                            // become part of the blob.
                            i->AddBlob(20000, "\x0a\x09", 2, true);
                          })}})},
      {"category of a categorical variable whose value no int holds",
       VariableListBody({{10, NamedVariable("V", [](TioItemList* i) {
                            i->AddInt(12, 1);
                            i->AddInt(13, 1);
                            TioItemList category;
                            // The variable is categorical through item 13, so its category value
                            // has to fit an int. Converting a double outside the range of int is
                            // undefined in C++, which means the range must be tested before the
                            // conversion.
                            category.AddDouble(10, -1.58e29);
                            category.AddString(12, "A", true);
                            FileBytes b = SerialiseItems(&category);
                            i->AddBlob(20000, b.data(), b.size(), true);
                          })}})},
      {"cost matrix of 2 x 2 holding 3 doubles", VariableListBody({}, [](TioItemList* body) {
         body->AddInt(28, 2);
         // Order 2 needs 4 doubles or 32 bytes, and 24 are given.
         body->AddBlob(29, std::string(24, '\0').data(), 24, true);
       })},
      {"huge cost-matrix order", VariableListBody({}, [](TioItemList* body) {
         // The order is chosen for its overflow: its square, cut to 32 bits, is 1, and one double
         // is exactly the 8 bytes given. A size check in 32-bit arithmetic would accept this
         // matrix.
         body->AddInt(28, 0x7FFFFFFF);
         body->AddBlob(29, std::string(8, '\0').data(), 8, true);
       })},
      {"category weights count and bytes differ", VariableListBody({}, [](TioItemList* body) {
         // Three weights need 24 bytes, while 16 hold only two.
         body->AddInt(32, 3);
         body->AddBlob(31, std::string(16, '\0').data(), 16, true);
       })},
      {"calibration bins without their corrections",
       VariableListBody({}, [](TioItemList* body) { body->AddInt(654, 4); })},
      {"category totals without a target", VariableListBody({}, [](TioItemList* body) {
         // The list of variables is empty, so there is no target whose category count the two
         // totals could be checked against.
         body->AddBlob(83, std::string(16, '\0').data(), 16, true);
       })},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.Name);
    // Set anew for each case, so that the 2 of the case before cannot pass for this one's result.
    int result = -1;
    OpenBody(folder, c.Body, &result);
    EXPECT_EQ(result, 2);
  }
}

} // namespace

// The list operations no file read needs: generated variables find their
// source by its column, and the principal-component variables leave the
// list (all of them, or those without the keep mark), the counts and the
// array by column following the list that is left.
TEST(VariableRecords, GeneratedLinksAndRemovingComponentVariables)
{
  ProjectClass project;
  VarClass* x = AddVariable(&project, "x", 0, ROLE_PREDICTOR, false);
  VarClass* pc1 = AddVariable(&project, "PC1", 1, ROLE_PREDICTOR, false);
  VarClass* lag = AddVariable(&project, "x_lag1", 2, ROLE_PREDICTOR, false);
  VarClass* pc2 = AddVariable(&project, "PC2", 3, ROLE_PREDICTOR, false);
  VarClass* orphan = AddVariable(&project, "gone_lag1", 4, ROLE_UNUSED, false);
  lag->IsGenerated = true;
  // The link is looked up by column: 0 is the column of "x".
  lag->SourceColumn = 0;
  orphan->IsGenerated = true;
  // No variable has column 9. The pointer set on the next line is stale on purpose, to show that
  // linking clears a source it cannot find instead of leaving the old one.
  orphan->SourceColumn = 9;
  orphan->SourceVariable = x;
  pc1->IsPcaComponent = pc2->IsPcaComponent = true;
  pc2->KeepMark = true;
  // AddVariable keeps no counts, and RemovePcaVariables is expected to lower both of these.
  project.ColumnCount = project.VariableCount = 5;

  LinkGeneratedVariables(&project);
  EXPECT_EQ(lag->SourceVariable, x);
  EXPECT_EQ(orphan->SourceVariable, nullptr);

  // With false only components without the keep mark go, here "PC1"; the result is the number
  // removed.
  EXPECT_EQ(RemovePcaVariables(&project, false), 1);
  std::string names;
  for (VarClass* v = project.Variables; v; v = v->Next)
    names += std::string(v->Name) + " ";
  EXPECT_EQ(names, "x x_lag1 PC2 gone_lag1 ");
  EXPECT_EQ(project.VariableCount, 4);
  EXPECT_EQ(project.ColumnCount, 4);
  ASSERT_NE(project.VariableArray, nullptr);
  // The array closes up behind the removed variable: "PC2" moves from place 3 to 2 and the orphan
  // from 4 to 3.
  EXPECT_EQ(project.VariableArray[2], pc2);
  EXPECT_EQ(project.VariableArray[3], orphan);

  // With true the keep mark no longer protects "PC2". A further call finds no component left and
  // returns 0.
  EXPECT_EQ(RemovePcaVariables(&project, true), 1);
  EXPECT_EQ(project.VariableCount, 3);
  EXPECT_EQ(project.VariableArray[2], orphan);
  EXPECT_EQ(RemovePcaVariables(&project, true), 0);
}
