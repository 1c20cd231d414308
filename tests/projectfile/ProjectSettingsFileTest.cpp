// Settings in the project file: every setting of the table survives a save
// and an open; settings missing from a file take their documented values;
// stored zeros read as their corrections.
#include "ProjectFileTestSupport.h"

#include <cstring>
#include <string>

#include "foundation/Config.h"
#include "project/ModelSettings.h"

namespace
{


// Gives every setting of the table a value other than its default.
void SetEverySetting(ProjectClass* project)
{
  for (int i = 0; i < ModelSettingsCount; i++)
  {
    const SettingRow* row = &ModelSettingsTable[i];
    void* field = row->Field(project);
    switch (row->Type)
    {
    // Numbers run from 3 to 9, one higher where that equals the default: row 4 gets 7, or 8 if 7
    // is its default. Starting at 3 keeps clear of stored values that are corrected on opening,
    // such as 0 folds (read as 10) or a K-Means search validation of 1 (read as 2).
    case SETTING_INT:
      *static_cast<int*>(field) = 3 + i % 7 + (row->Default == 3 + i % 7 ? 1 : 0);
      break;
    // Every row gets its own number, 0.25 for row 0 and 5.25 for row 5, so two doubles swapped in
    // the file show up. Quarters are exact in binary, which lets the comparison after reopening
    // use plain equality.
    case SETTING_DOUBLE:
      *static_cast<double*>(field) = 0.25 + i;
      break;
    // A flag that is off by default is turned on, and one that is on is turned off.
    case SETTING_FLAG:
      *static_cast<unsigned char*>(field) = row->Default == 0.0;
      break;
    case SETTING_CHAR:
      *static_cast<char*>(field) = (char)('a' + i % 26);
      break;
    // The text carries the row's name, so a text that lands in another row's field fails the
    // comparison.
    case SETTING_TEXT:
    case SETTING_HEAP_TEXT:
      SetSettingText(project, row, ("text of " + std::string(row->Name)).c_str());
      break;
    }
  }
  // Values the reader derives from others are set consistently.
  project->TimeSeriesMaxLag = project->TimeSeriesMinLag + 5;
  // No cost matrix is supplied here, and a cost-matrix flag without one can affect what tag 140
  // reads as: in the corrections test below, the flag alone gives 1.
  project->UseCostMatrix = 0;
  // The path is absolute and outside the scratch folder because a data file beside the project is
  // stored by name and gets the project's folder back on opening. This one returns unchanged, so
  // it can be compared as text.
  strcpy(project->DataFileName, "/elsewhere/data.csv");
}

TEST(ProjectSettingsFile, EverySettingOfTheTableSurvivesSaveAndOpen)
{
  ScratchFolder folder;
  ProjectClass project;
  SetEverySetting(&project);
  std::unique_ptr<ProjectClass> reopened = SaveAndOpen(&project, folder);
  ASSERT_TRUE(reopened);

  // No derived names are passed, so every row with a positive tag is compared except 624, 171 and
  // 654. The version and tag 171 therefore get checks of their own below.
  ExpectSameSettings(&project, reopened.get());
  EXPECT_STREQ(reopened->VersionText, "KAVEX version 10.10.0");
  // Tag 171 is not read on opening, so 100.0 is expected whatever was saved.
  EXPECT_EQ(reopened->SvmSearchPHigh, 100.0);
}

TEST(ProjectSettingsFile, TimestampIsSetOnceAndKeptAcrossSaves)
{
  ScratchFolder folder;
  ProjectClass project;
  std::unique_ptr<ProjectClass> first = SaveAndOpen(&project, folder, "a.kvx");
  // A missing stamp reads as fourteen zeros, which has the right length too; the next check tells
  // a real stamp from that text.
  EXPECT_EQ(strlen(first->StampText), 14u);
  EXPECT_STRNE(first->StampText, "00000000000000");
  // The second save starts from the reopened project, so the stamp has to survive being read from
  // one file and written to the next.
  std::unique_ptr<ProjectClass> second = SaveAndOpen(first.get(), folder, "b.kvx");
  EXPECT_STREQ(second->StampText, first->StampText);
}

// Tag 605 holds two settings one after the other: each comes back as saved,
// the flag no longer taken from the class count.
TEST(ProjectSettingsFile, BothSettingsOfTag605ComeBackAsSaved)
{
  ScratchFolder folder;
  const struct
  {
    int classCount;
    unsigned char constrain;
  } cases[] = {{3, 0}, {2, 1}, {5, 1}};
  // A flag derived from a non-zero class count would come back set for {3, 0}, and a flag lost on
  // the way would fail {2, 1} and {5, 1}.
  for (const auto& c : cases)
  {
    ProjectClass project;
    project.LcaClassCount = c.classCount;
    project.PnnConstrainMinSigma = c.constrain;
    std::unique_ptr<ProjectClass> reopened = SaveAndOpen(&project, folder);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->LcaClassCount, c.classCount);
    EXPECT_EQ(reopened->PnnConstrainMinSigma, c.constrain) << c.classCount;
  }
}

// An empty main record: every setting takes its value for a missing item.
TEST(ProjectSettingsFile, MissingItemsTakeTheirDocumentedValues)
{
  ScratchFolder folder;
  // A missing tag 54 takes its model type from GlobalConfig, which the tests of this process
  // share. The 9 expected below depends on the type set here, while the corrections test expects 1
  // for the same tag.
  int savedType = GlobalConfig.DefModelType;
  GlobalConfig.DefModelType = MODEL_MLP;
  int result = -1;
  // The single 0 is the list's end byte: the body holds no items but is well formed, so opening
  // gives 0 and not 2.
  std::unique_ptr<ProjectClass> project = OpenBody(folder, FileBytes{0}, &result);
  // Restored ahead of the ASSERT, because a failed ASSERT leaves the test at once and would hand
  // the changed default to later tests.
  GlobalConfig.DefModelType = savedType;
  ASSERT_EQ(result, 0);

  struct
  {
    int Tag;
    double Value;
  } numbers[] = {
      // Without tags 11 and 13 the split criterion reads as 0 and then as
      // Gini (2); the minimum node to split stays 0, and the TreeBoost and
      // function-tree minimums (107, 217) copy it.
      {54, 9},      {84, 200},  {55, 400},  {19, 2},    {20, 10},   {21, 20},  {24, 1},
      {25, 0.5},    {18, 2},    {22, 200},  {23, 1000}, {140, 1},   {141, -1}, {584, -1},
      {11, 2},      {13, 0},    {107, 0},   {217, 0},   {634, 1},   {196, 1},   {52, '.'},  {53, ','}, {143, '?'},
      {222, 43},    {223, 791}, {224, 941}, {225, 1948}, {458, 3},  {170, 0.001},
      {579, 5},     {582, 0.6}, {278, 5},   {605, 2},   {603, 500}, {142, 0.5}, {573, 10},
      {596, 1},
  };
  for (const auto& expected : numbers)
  {
    SCOPED_TRACE(expected.Tag);
    // Two settings share tag 605. The lookup by tag gives the class count, expected at 2, so the
    // flag is checked through its field afterwards.
    EXPECT_EQ(GetSettingNumber(project.get(), FindSettingByTag(expected.Tag)), expected.Value);
  }
  // The second item of tag 605, absent here: the flag's default.
  EXPECT_EQ(project->PnnConstrainMinSigma, 0);
  EXPECT_STREQ(project->StampText, "00000000000000");
  EXPECT_STREQ(project->PredictedColumnName, "PredictedValue");
  EXPECT_STREQ(project->ResidualColumnName, "ResidualValue");
  EXPECT_STREQ(project->MisclassifiedColumnName, "Misclassified");
  EXPECT_STREQ(project->RowNumberColumnName, "RowNumber");
  EXPECT_STREQ(project->NodeNumberColumnName, "NodeNumber");
  EXPECT_STREQ(project->MissingCategoryName, "Missing");
  EXPECT_EQ(project->CalibrationCount, 10);
  // The count reads as 10 even though there is no table behind it, so code using the count has to
  // test this pointer first.
  EXPECT_EQ(project->CalibrationCorrections, nullptr);
  EXPECT_EQ(project->FirstCategoryThreshold, 0.5);
  EXPECT_EQ(project->Variables, nullptr);

  ProjectClass fresh;
  EXPECT_FALSE(fresh.PlotPredictedLine); // a new project plots no predicted line
  EXPECT_STREQ(project->XfmProgramText, fresh.XfmProgramText);
  // Both pointers are tested with ASSERT because the memcmp calls read GepSelectionSize bytes
  // through them.
  ASSERT_TRUE(project->GepFunctionSelected && project->GepLinkingSelected);
  EXPECT_EQ(memcmp(project->GepFunctionSelected, fresh.GepFunctionSelected, GepSelectionSize), 0);
  EXPECT_EQ(memcmp(project->GepLinkingSelected, fresh.GepLinkingSelected, GepSelectionSize), 0);
  // OpenBody writes hand.kvx; the cluster file name is that path with the extension replaced by
  // "_Clusters.csv".
  EXPECT_EQ(project->KMeansCenterFileName, folder.Path("hand_Clusters.csv"));
}

TEST(ProjectSettingsFile, StoredValuesAndTheirCorrections)
{
  ScratchFolder folder;
  struct Case
  {
    const char* Name;
    void (*Add)(TioItemList* items);
    // The tag to read back, which may differ from the one added: adding 13 with the value 17 is
    // checked through 107 and 217, which follow it when they are absent.
    int Tag;
    double Expected;
  } cases[] = {
      {"old model type alone gives the program default",
       [](TioItemList* items) { items->AddInt(10, 3); }, 54, 1},
      {"zero folds read as 10", [](TioItemList* items) { items->AddInt(20, 0); }, 20, 10},
      {"negative S.E. allowance reads as 0.5", [](TioItemList* items) { items->AddDouble(25, -1.0); },
       25, 0.5},
      {"zero priors read as 2", [](TioItemList* items) { items->AddInt(191, 0); }, 191, 2},
      {"K-Means search validation 1 reads as 2", [](TioItemList* items) { items->AddInt(481, 1); },
       481, 2},
      {"maximum lag raised to the minimum",
       [](TioItemList* items) { items->AddInt(448, 6); items->AddInt(210, 2); }, 210, 6},
      {"cost-matrix flag makes the missing mode 2 but no matrix gives equal costs",
       [](TioItemList* items) { items->AddFlag(30, true); }, 140, 1},
      {"lift/gain category follows the focus category",
       [](TioItemList* items) { items->AddInt(141, 1); }, 584, 1},
      {"boost minimum node follows the tree's", [](TioItemList* items) { items->AddInt(13, 17); },
       107, 17},
      {"function-tree minimum node follows the tree's",
       [](TioItemList* items) { items->AddInt(13, 17); }, 217, 17},
      {"a stored boost minimum node is kept", [](TioItemList* items) { items->AddInt(107, 4); },
       107, 4},
      {"the tree's minimum node absent beside it reads as 0",
       [](TioItemList* items) { items->AddInt(107, 4); }, 13, 0},
      {"zero split criterion reads as Gini", [](TioItemList* items) { items->AddInt(11, 0); }, 11,
       2},
      {"stored split criterion is kept", [](TioItemList* items) { items->AddInt(11, 3); }, 11, 3},
      {"a double item of 4 bytes counts as missing",
       [](TioItemList* items) { items->AddBlob(58, "\0\0\0\0", 4, true); }, 58, 0.05},
      {"an integer item of 5 bytes counts as missing",
       [](TioItemList* items) { items->AddBlob(84, "\1\0\0\0\0", 5, true); }, 84, 200},
      {"fixed threshold mode survives without a matrix",
       [](TioItemList* items) { items->AddInt(140, 3); }, 140, 3},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.Name);
    // A fresh list for each case keeps the items of one case out of the next; whatever the case
    // does not add is read as missing.
    TioItemList items;
    c.Add(&items);
    int result = -1;
    std::unique_ptr<ProjectClass> project = OpenBody(folder, SerialiseItems(&items), &result);
    // An item of the wrong length does not make the open fail. The 4-byte blob under tag 58 still
    // gives result 0, and the setting reads 0.05 as if the item were absent.
    ASSERT_EQ(result, 0);
    EXPECT_EQ(GetSettingNumber(project.get(), FindSettingByTag(c.Tag)), c.Expected);
  }
}

TEST(ProjectSettingsFile, TextsAreCutToTheirFieldsAndStoredPathsUseSlashes)
{
  ScratchFolder folder;
  TioItemList items;
  std::string longTitle(150, 'x');
  items.AddString(17, longTitle.c_str(), true);
  // The doubled backslashes are C++ escapes, so the file holds single ones. Tag 15 is a path and
  // comes back with slashes; tag 306 below holds backslashes too but must keep them.
  items.AddString(15, "C:\\data\\sales.csv", false);
  items.AddString(306, "#include \"..\\scoring.h\"", false);
  items.AddString(33, "notes\r\nmore notes", false);
  items.AddString(14, "report text", false);
  int result = -1;
  std::unique_ptr<ProjectClass> project = OpenBody(folder, SerialiseItems(&items), &result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(std::string(project->ProjectTitle), std::string(99, 'x'));
  EXPECT_STREQ(project->DataFileName, "C:/data/sales.csv");
  EXPECT_STREQ(project->TranslationExtraLine, "#include \"..\\scoring.h\"") << "not a path";
  EXPECT_STREQ(project->ProjectNotes, "notes\r\nmore notes");
  // The returned text belongs to the caller and is released with free, not delete.
  char* report = project->GetReportText();
  EXPECT_STREQ(report, "report text");
  free(report);
}

TEST(ProjectSettingsFile, GepSelectionsAreLaidOverTheDefaults)
{
  ScratchFolder folder;
  ProjectClass fresh;
  // Differs from the defaults in its second byte: they start 0, 1, 1, as the second case expects.
  // That byte shows whether the stored table was applied.
  unsigned char shortTable[3] = {0, 0, 1};
  struct Case
  {
    const char* Name;
    bool WithFunctions;
    bool WithLinking;
    unsigned char FirstExpected[3];
  } cases[] = {
      {"both present: a short table covers the start", true, true, {0, 0, 1}},
      {"linking table missing: both keep the defaults", true, false, {0, 1, 1}},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.Name);
    TioItemList items;
    if (c.WithFunctions)
      items.AddBlob(394, shortTable, sizeof(shortTable), false);
    // Without tag 395 the function table under tag 394 is ignored as well, although it is present
    // in the file.
    if (c.WithLinking)
      items.AddBlob(395, shortTable, sizeof(shortTable), false);
    int result = -1;
    std::unique_ptr<ProjectClass> project = OpenBody(folder, SerialiseItems(&items), &result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(memcmp(project->GepFunctionSelected, c.FirstExpected, 3), 0);
    // The bytes after the three stored ones must equal a new project's in both cases, so a short
    // table neither clears nor shortens the selection.
    EXPECT_EQ(memcmp(project->GepFunctionSelected + 3, fresh.GepFunctionSelected + 3, GepSelectionSize - 3), 0);
  }
}

} // namespace
