/*
 * Checks the table of project settings and the functions that find, read, set and validate
 * settings through it. A row ties a name and an optional tag to a field inside a project, with its
 * type, default and bounds, so one loop over the rows can reach the fields of a freshly built
 * ProjectClass. The tests compare new projects with the table, the table with itself and with
 * literal values, and then try the setters and the bounds check. The model type and the random
 * seeds come from global defaults instead, which one test changes and must put back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "foundation/Config.h"
#include "project/ModelSettings.h"
#include "project/ProjectClass.h"


// Reads the fields of a fresh project through the rows and compares them with the defaults in the
// same rows. This shows that construction applies the table, not that the table holds the intended
// values; literal values are checked in KnownDefaultsOfEachModelType.
TEST(ModelSettings, NewProjectHoldsEveryDefaultOfTheTable)
{
  ProjectClass project;
  for (int i = 0; i < ModelSettingsCount; i++)
  {
    const SettingRow* row = &ModelSettingsTable[i];
    std::string name = row->Name;
    // With a start position of 0, rfind can match only at the beginning, so this is a test for the
    // prefix "Seed".
    if (name == "ModelType" || name.rfind("Seed", 0) == 0)
      continue; // from the system settings and the seed defaults, checked below
    if (row->Type == SETTING_TEXT || row->Type == SETTING_HEAP_TEXT)
    {
      EXPECT_STREQ(GetSettingText(&project, row), row->DefaultText) << name;
    }
    else
    {
      EXPECT_EQ(GetSettingNumber(&project, row), row->Default) << name;
    }
  }
}

// Guards the rules a new row can break: a unique name, a field of its own within the project, a
// unique tag, and a default that its own limits allow.
TEST(ModelSettings, RowsAreConsistent)
{
  ProjectClass project;
  const char* begin = reinterpret_cast<const char*>(&project);
  const char* end = begin + sizeof(project);
  std::set<std::string> names;
  std::map<const void*, std::string> fields;
  std::map<int, int> tagUses;
  for (int i = 0; i < ModelSettingsCount; i++)
  {
    const SettingRow* row = &ModelSettingsTable[i];
    EXPECT_TRUE(names.insert(row->Name).second) << "name twice: " << row->Name;
    // This is the address of the member itself, for heap text too, so it must lie between begin
    // and end. Two rows with one address would overwrite each other's value.
    const char* field = static_cast<const char*>(row->Field(&project));
    EXPECT_TRUE(field >= begin && field < end) << row->Name;
    EXPECT_TRUE(fields.emplace(field, row->Name).second)
        << row->Name << " shares its field with " << fields[field];
    // Rows without a positive tag are left out of the count, so several of them may exist.
    if (row->Tag > 0)
      tagUses[row->Tag]++;
    if (row->Type != SETTING_TEXT && row->Type != SETTING_HEAP_TEXT)
    {
      // A default outside its bounds would make an untouched project fail FindSettingOutOfBounds.
      EXPECT_LE(row->Low, row->Default) << row->Name;
      EXPECT_GE(row->High, row->Default) << row->Name;
    }
    if (row->Type == SETTING_TEXT)
    {
      // Strictly less, to leave room for the terminating null in the fixed-size field.
      EXPECT_LT(strlen(row->DefaultText), (size_t)row->TextSize) << row->Name;
    }
    // The lookup ignores case, so two names differing only in case would pass the set above but
    // fail here for one of the rows.
    EXPECT_EQ(FindSettingByName(row->Name), row);
  }
  // One tag is shared by exactly two rows; a further duplicate would make a tag lookup ambiguous.
  for (const auto& use : tagUses)
    EXPECT_EQ(use.second, use.first == SharedSettingTag ? 2 : 1) << "tag " << use.first;
}

TEST(ModelSettings, SharedTagReadsAsTheLatentClassCount)
{
  // Stored files hold the latent-class count first and the PNN/GRNN flag
  // later under the same tag; a reader takes the first item.
  const SettingRow* first = FindSettingByTag(SharedSettingTag);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first->Name, "LcaClassCount");
  const SettingRow* flag = FindSettingByName("PnnConstrainMinSigma");
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(flag->Tag, SharedSettingTag);
  // Both pointers lead into ModelSettingsTable, so comparing them compares positions. The order of
  // these two rows matters, because the lookup by tag must give the latent-class count.
  EXPECT_GT(flag, first);
}

// The expected values are written out here instead of being read from the table, so an accidental
// change of a default in the table is noticed.
TEST(ModelSettings, KnownDefaultsOfEachModelType)
{
  const struct
  {
    const char* name;
    // Character settings are compared as numbers, so '.' stands for its character code.
    double value;
  } expected[] = {
      {"SplitCriterion", 2},         {"MisclassificationMode", 1},
      {"ProbabilityThreshold", 0.5}, {"DataCacheMegabytes", 800},
      {"DecimalPointChar", '.'},     {"ColumnDelimiter", ','},
      {"CustomMissingChar", '?'},    {"CategoryLimit", 1000},
      {"CategorySetupSetting", 200}, {"CoveragePercent1", 25.0},
      {"CoveragePercent2", 50.0},    {"RowSubsetPercent", 100.0},
      {"FocusCategory", -1},         {"ChartFocusCategory", -1},
      {"TreeValidationMethod", 2},   {"TreeCvFolds", 10},
      {"TreePruneSeAllowance", 0.5}, {"TreeSmoothSpikesPoints", 3},
      {"TreeMinNodeToSplit", 10},    {"TreeMinRowsInNode", 5},
      {"BoostValidationMethod", 3},  {"BoostCvFolds", 4},
      {"BoostPruneSeries", 1},       {"BoostMaxTrees", 400},
      {"BoostShrinkFactor", 0.05},   {"BoostHuberQuantile", 0.95},
      {"BoostAutoShrink", 1},        {"BoostSmoothSpikesPoints", 5},
      {"ForestTreeCount", 200},      {"ForestMaxLevels", 50},
      {"ForestMinNodeToSplit", 2},   {"FunTreePreference", 3},
      {"FunTreeMinVariance", 0.02},  {"FunTreeMinImprovement", 0.05},
      {"LogisticTolerance", 0.0001}, {"LogisticMaxIterations", 100},
      {"LinearConfidenceLevel", 0.95}, {"LcaKeptSetting", 500},
      {"LcaClassCount", 2},          {"PnnConstrainMinSigma", 0},
      {"KMeansSearchMaxClusters", 200}, {"KMeansSearchHoldoutFraction", 0.2},
      {"GmdhFunctionMask", 64},      {"GmdhFixedNeurons", 20},
      {"RbfAbsoluteTolerance", 1e-06}, {"RbfMaxRadius", 400.0},
      {"GepValidationMethod", 1},    {"GepMaxInitialTries", 10000},
      {"GepMutationRate", 0.044},    {"GepConstantMin", -10.0},
      {"GepRefineTolerance", 1e-08}, {"CascadeCandidateEpsilon", 100.0},
      {"CascadeOutputEpsilon", 1.0}, {"MlpLayer1Neurons", 6},
      {"MlpCgTolerance", 1e-07},     {"MlpConvergenceTolerance", 1e-05},
      {"DeMinWeight", -20.0},        {"PnnValidationMethod", 5},
      {"PnnInnerValidation", 5},     {"PnnMaxIterations", 5000},
      {"SvmKernel", 3},              {"SvmGamma", -1.0},
      {"SvmCacheSizeMb", 256.0},     {"SvmSearchCHigh", 5000.0},
      {"PcaExtractionMethod", 2},    {"PcaExplainedVarianceFraction", 0.8},
      {"TimeSeriesMaxLag", 12},      {"TimeSeriesTrendRemoval", 3},
      {"DifferencingRow", -2},       {"PowerTransformExponent", 0.5},
      {"ScoreOutputFlags", 1},       {"TranslationMaxFileKb", 1000},
      {"CalibrationCount", 10},      {"SurrogateMinAssociation", 0.6},
  };
  ProjectClass project;
  for (const auto& row : expected)
  {
    const SettingRow* setting = FindSettingByName(row.name);
    ASSERT_NE(setting, nullptr) << row.name;
    EXPECT_EQ(GetSettingNumber(&project, setting), row.value) << row.name;
  }
  EXPECT_STREQ(project.PredictedColumnName, "PredictedValue");
  EXPECT_STREQ(project.ResidualColumnName, "ResidualValue");
  EXPECT_STREQ(project.MisclassifiedColumnName, "Misclassified");
  EXPECT_STREQ(project.RowNumberColumnName, "RowNumber");
  EXPECT_STREQ(project.NodeNumberColumnName, "NodeNumber");
  EXPECT_STREQ(project.MissingCategoryName, "Missing");
  EXPECT_EQ(project.MissingValueCode, -1e35);
}

TEST(ModelSettings, ModelTypeAndSeedsComeFromTheSystemDefaults)
{
  // These globals are shared by the tests of the process, so their values are saved before being
  // changed.
  int savedType = GlobalConfig.DefModelType;
  int savedSeeds[4];
  memcpy(savedSeeds, DefaultRandomSeeds, sizeof(savedSeeds));
  {
    ProjectClass project;
    EXPECT_EQ(project.ModelType, GlobalConfig.DefModelType);
    EXPECT_EQ(project.SeedModelBuild, 43);
    EXPECT_EQ(project.SeedSubsetRows, 791);
    EXPECT_EQ(project.SeedVariableImportance, 941);
    EXPECT_EQ(project.SeedValidation, 1948);
  }
  // The globals are read while a project is constructed, so they must be changed before the next
  // one is created. Element 3 of the seeds feeds SeedValidation.
  GlobalConfig.DefModelType = MODEL_GEP;
  DefaultRandomSeeds[3] = 77;
  {
    ProjectClass project;
    EXPECT_EQ(project.ModelType, 13);
    EXPECT_EQ(project.SeedValidation, 77);
  }
  // The checks above are EXPECT, which continue after a failure, so the restoring is still
  // reached. An ASSERT there would return early and leave the changed defaults to later tests.
  GlobalConfig.DefModelType = savedType;
  memcpy(DefaultRandomSeeds, savedSeeds, sizeof(savedSeeds));
}

TEST(ModelSettings, DefaultXfmProgramAndGepSelections)
{
  ProjectClass project;
  EXPECT_STREQ(project.XfmProgramText,
               "/* Insert global variable definitions here */\r\n\r\n/* ---- Main XFM program "
               "---- */\r\nint main()\r\n{\r\n\t/* Insert your program code here */\r\n\r\n\t"
               "return(1);\t/* Return(1) to keep the record.  Return(0) to exclude the record. "
               "*/\r\n}\r\n");
  // ASSERT is needed here because the loop below reads through both pointers.
  ASSERT_NE(project.GepFunctionSelected, nullptr);
  ASSERT_NE(project.GepLinkingSelected, nullptr);
  for (int id = 0; id < GepSelectionSize; id++)
  {
    // Functions 1 to 5 and linking functions 1 to 4 start selected; the other ids, 0 included,
    // must be clear.
    EXPECT_EQ(project.GepFunctionSelected[id], id >= 1 && id <= 5 ? 1 : 0) << id;
    EXPECT_EQ(project.GepLinkingSelected[id], id >= 1 && id <= 4 ? 1 : 0) << id;
  }
  // The text is replaced first, so that the check below can only pass if SetDefaultXfmProgram
  // really restores it.
  SetSettingText(&project, FindSettingByName("XfmProgramText"), "int main() { return 0; }");
  project.SetDefaultXfmProgram();
  EXPECT_EQ(strncmp(project.XfmProgramText, "/* Insert global", 16), 0);
}

TEST(ModelSettings, SettersKeepBoundsTypesAndSizes)
{
  ProjectClass project;
  // The name is given in lower case to show that the lookup ignores case while the row keeps its
  // own spelling.
  const SettingRow* percent = FindSettingByName("treevalidationpercent");
  ASSERT_NE(percent, nullptr);
  EXPECT_STREQ(percent->Name, "TreeValidationPercent");
  EXPECT_TRUE(SetSettingNumber(&project, percent, 90));
  // The bounds 5 and 90 are inclusive, and an integer setting refuses a fraction even within them.
  // A refused value leaves the field alone, so 90 remains.
  EXPECT_FALSE(SetSettingNumber(&project, percent, 91));
  EXPECT_FALSE(SetSettingNumber(&project, percent, 4));
  EXPECT_FALSE(SetSettingNumber(&project, percent, 33.5));
  EXPECT_EQ(project.TreeValidationPercent, 90);

  const SettingRow* flag = FindSettingByName("TreeSmoothSpikes");
  EXPECT_FALSE(SetSettingNumber(&project, flag, 2));
  EXPECT_TRUE(SetSettingNumber(&project, flag, 0));
  EXPECT_EQ(project.TreeSmoothSpikes, 0);

  const SettingRow* shrink = FindSettingByName("BoostShrinkFactor");
  EXPECT_TRUE(SetSettingNumber(&project, shrink, 0.125));
  EXPECT_EQ(project.BoostShrinkFactor, 0.125);

  const SettingRow* title = FindSettingByName("ProjectTitle");
  EXPECT_FALSE(SetSettingNumber(&project, title, 1));
  // Text that is too long is cut to the field size less the terminator, and the setter still
  // reports success.
  std::string longTitle(250, 'x');
  EXPECT_TRUE(SetSettingText(&project, title, longTitle.c_str()));
  EXPECT_EQ(strlen(project.ProjectTitle), sizeof(project.ProjectTitle) - 1);

  const SettingRow* constants = FindSettingByName("GepFixedConstants");
  EXPECT_TRUE(SetSettingText(&project, constants, "1, 2.5 3"));
  EXPECT_STREQ(project.GepFixedConstants, "1, 2.5 3");
  EXPECT_EQ(FindSettingByName("NoSuchSetting"), nullptr);
  // Tag 0 must find nothing, not a row that has no tag.
  EXPECT_EQ(FindSettingByTag(0), nullptr);
  EXPECT_EQ(FindSettingByTag(54), FindSettingByName("ModelType"));
}

// A value outside its row's bounds is named with the bounds as the table
// holds them: decimal bounds in their shortest exact text (0.05, not
// 0.050000000000000003), and a value just past a bound told apart from it.
TEST(ModelSettings, ASettingOutOfBoundsIsNamedWithItsBounds)
{
  {
    ProjectClass project;
    std::string message;
    EXPECT_EQ(FindSettingOutOfBounds(&project, &message), nullptr) << message;
  }
  const struct
  {
    const char* setting;
    double value;
    const char* line;
  } cases[] = {
      {"MlpSearchHoldoutFraction", 0.01,
       "The setting MlpSearchHoldoutFraction is 0.01; it must be from 0.05 to 0.95."},
      {"MlpSearchHoldoutFraction", std::nextafter(0.95, 1.0),
       "The setting MlpSearchHoldoutFraction is 0.9500000000000001; it must be from 0.05 to 0.95."},
      {"TreeValidationPercent", 91, "The setting TreeValidationPercent is 91; it must be from 5 to 90."},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.line);
    // A new project for each case, so that the bad value of an earlier case cannot be the one
    // found.
    ProjectClass project;
    const SettingRow* row = FindSettingByName(c.setting);
    ASSERT_NE(row, nullptr);
    // StoreSettingNumber writes without checking the bounds; SetSettingNumber would refuse these
    // values.
    StoreSettingNumber(&project, row, c.value);
    std::string message;
    EXPECT_EQ(FindSettingOutOfBounds(&project, &message), row);
    EXPECT_EQ(message, c.line);
  }
}
