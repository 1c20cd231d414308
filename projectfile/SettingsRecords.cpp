// The project's settings, texts and per-category tables in the main record.
//
// Every setting of the project's settings table (project/ModelSettings.def)
// with a tag is one item; the table gives its kind, field and default. A
// few items mean more than "use the default" when they are absent or hold a
// stored zero; those rules follow the loop, keyed by tag.
#include "projectfile/ProjectFile.h"

#include <cstdlib>
#include <cstring>

#include "foundation/Config.h"
#include "foundation/DateTime.h"
#include "foundation/PathFunctions.h"
#include "foundation/TextFunctions.h"
#include "project/ModelSettings.h"
#include "project/ProjectClass.h"
#include "project/ValidationMethods.h"
#include "projectfile/TioIndex.h"
#include "projectfile/TioItemList.h"

const char ProjectFileVersionText[] = "KAVEX version 10.10.0";

void EncodeFileDouble(double value, unsigned char* out)
{
  uint64_t bits;
  memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; i++)
    out[i] = (unsigned char)(bits >> (8 * i));
}

double* ReadDoubleTable(TioListView body, int tag, long long count, bool* valid)
{
  size_t length = 0;
  const unsigned char* bytes = FindTioItem(body, tag, &length);
  *valid = bytes && count > 0 && length == (size_t)count * 8;
  if (!*valid)
    return nullptr;
  double* table = static_cast<double*>(malloc(length));
  if (table)
    for (long long i = 0; i < count; i++)
      DecodeTioDouble(bytes + 8 * i, 8, &table[i]);
  return table;
}

bool AddDoubleTable(TioItemList* items, int tag, const double* values, size_t count)
{
  unsigned char* bytes = static_cast<unsigned char*>(malloc(count * 8));
  if (!bytes)
    return false;
  for (size_t i = 0; i < count; i++)
    EncodeFileDouble(values[i], bytes + 8 * i);
  bool added = items->AddBlob(tag, bytes, count * 8, true);
  free(bytes);
  return added;
}


namespace
{

// Items of the main record that are not settings of the table.
enum MainRecordTag
{
  TAG_OLD_MODEL_TYPE = 10,
  TAG_REPORT_TEXT = 14,
  TAG_COST_MATRIX_ORDER = 28,
  TAG_COST_MATRIX = 29,
  TAG_CATEGORY_WEIGHTS = 31,
  TAG_CATEGORY_WEIGHT_COUNT = 32,
  TAG_CATEGORY_TOTALS = 83,
  TAG_GEP_FUNCTIONS = 394,
  TAG_GEP_LINKING = 395,
  TAG_CALIBRATION_CORRECTIONS = 655
};

// Tags of settings with a rule of their own.
enum SettingTag
{
  TAG_SPLIT_CRITERION = 11,
  TAG_SPLIT_MIN_NODE = 13,
  TAG_PRIORS = 18,
  TAG_TREE_VALIDATION = 19,
  TAG_TREE_FOLDS = 20,
  TAG_TREE_PERCENT = 21,
  TAG_CATEGORY_SETUP = 22,
  TAG_CATEGORY_LIMIT = 23,
  TAG_PRUNE_METHOD = 24,
  TAG_PRUNE_SE = 25,
  TAG_USE_COST_MATRIX = 30,
  TAG_MODEL_TYPE = 54,
  TAG_BOOST_PERCENT = 65,
  TAG_PRIORS_COPY_B = 95,
  TAG_PRIORS_COPY_A = 96,
  TAG_BOOST_MIN_NODE = 107,
  TAG_XFM_PROGRAM = 131,
  TAG_MISCLASSIFICATION = 140,
  TAG_FOCUS_CATEGORY = 141,
  TAG_SVM_P_HIGH = 171,
  TAG_LDA_PRIORS = 191,
  TAG_MAX_LAG = 210,
  TAG_FUNTREE_MIN_NODE = 217,
  TAG_SEED_FIRST = 222,
  TAG_SEED_LAST = 225,
  TAG_MIN_LAG = 448,
  TAG_KMEANS_PRIORS = 475,
  TAG_KMEANS_SEARCH_VALIDATION = 481,
  TAG_KMEANS_CENTER_FILE = 500,
  TAG_TIMESTAMP = 505,
  TAG_LIFT_GAIN_CATEGORY = 584,
  TAG_VERSION = 624,
  TAG_CALIBRATION_COUNT = 654
};

// Settings whose value when absent from a file differs from the project's
// default: a file without them predates the settings and means these values.
struct AbsentValue
{
  int Tag;      // the setting's tag
  double Value; // its value when the item is absent
};
const AbsentValue AbsentValues[] = {
    {TAG_SPLIT_CRITERION, 0.0}, // corrected below, as a stored 0 is
    {TAG_SPLIT_MIN_NODE, 0.0},  // any group may be split; the TreeBoost and
                                // function-tree minimums follow it
    {170, 0.001}, // low end of the P search range
    {458, 3.0},   // stabilise the variance of a time series
    {596, 1.0},   // the data plot draws the predicted target line
};

// Stored zeros that mean "not set": the value they read as. A split
// criterion of 0 names no impurity, so a tree could never split: it reads
// as Gini, the criterion of a new project (a continuous target's run makes
// it least squares).
struct ZeroCorrection
{
  int Tag;      // the setting's tag
  double Value; // what a stored 0 becomes
};
const ZeroCorrection ZeroCorrections[] = {
    {TAG_PRIORS, 2},         {TAG_PRIORS_COPY_B, 2},  {TAG_PRIORS_COPY_A, 2},
    {TAG_TREE_VALIDATION, 2}, {TAG_LDA_PRIORS, 2},    {TAG_KMEANS_PRIORS, 2},
    {TAG_TREE_FOLDS, 10},    {TAG_TREE_PERCENT, 20},  {TAG_BOOST_PERCENT, 20},
    {TAG_PRUNE_METHOD, 1},   {TAG_CATEGORY_SETUP, 200}, {TAG_CATEGORY_LIMIT, 1000},
    {TAG_SPLIT_CRITERION, 2},
};

// Highest tag + 1 of the settings the reader tracks as absent.
const int TrackedTags = MainRecordHighestTag + 1;

// Most entries a per-category table may have (a category index is 16 bits).
const int LargestCategoryTable = 65535;

void StoreSettingByTag(ProjectClass* project, int tag, double value)
{
  const SettingRow* row = FindSettingByTag(tag);
  if (row)
    StoreSettingNumber(project, row, value);
}

double GetSettingByTag(ProjectClass* project, int tag)
{
  const SettingRow* row = FindSettingByTag(tag);
  return row ? GetSettingNumber(project, row) : 0.0;
}

// True for the settings that hold a file path (a 300-byte text named a file).
bool IsPathSetting(const SettingRow* row)
{
  return row->Type == SETTING_TEXT && row->TextSize == 300 && strstr(row->Name, "File") != nullptr;
}

// Reads one setting of the table from the index of the main record; false
// when its item is absent or unusable (an integer longer than 4 bytes, a
// double not 8 bytes long).
bool ReadSetting(ProjectClass* project, const TioIndex& index, const SettingRow* row)
{
  // Rows that share a tag (605: the latent-class count, then the PNN/GRNN
  // minimum-sigma flag) are written in table order; each reads its own item.
  int occurrence = 0;
  for (const SettingRow* earlier = ModelSettingsTable; earlier < row; earlier++)
    if (earlier->Tag == row->Tag)
      occurrence++;
  const TioIndexEntry* item = index.FindEntry(row->Tag, occurrence);
  if (!item)
    return false;
  switch (row->Type)
  {
  case SETTING_INT:
  case SETTING_CHAR:
  case SETTING_FLAG:
  {
    int32_t value = 0;
    if (!DecodeTioInt(item->Value, item->Length, &value))
      return false;
    StoreSettingNumber(project, row, value);
    return true;
  }
  case SETTING_DOUBLE:
  {
    double value = 0.0;
    if (!DecodeTioDouble(item->Value, item->Length, &value))
      return false;
    StoreSettingNumber(project, row, value);
    return true;
  }
  case SETTING_TEXT:
  {
    char* field = static_cast<char*>(row->Field(project));
    size_t kept = item->Length < (size_t)row->TextSize - 1 ? item->Length : (size_t)row->TextSize - 1;
    memcpy(field, item->Value, kept);
    field[kept] = '\0';
    if (IsPathSetting(row))
      NormalizeStoredPath(field);
    return true;
  }
  case SETTING_HEAP_TEXT:
  {
    char* text = static_cast<char*>(malloc(item->Length + 1));
    if (!text)
      return false;
    memcpy(text, item->Value, item->Length);
    text[item->Length] = '\0';
    bool stored = SetSettingText(project, row, text);
    free(text);
    return stored;
  }
  }
  return false;
}

// Gives an absent setting its value when absent.
void ApplyAbsentSetting(ProjectClass* project, const SettingRow* row)
{
  if (row->Type == SETTING_TEXT || row->Type == SETTING_HEAP_TEXT)
  {
    SetSettingText(project, row, row->DefaultText);
    return;
  }
  double value = row->Default;
  for (const AbsentValue& absent : AbsentValues)
    if (absent.Tag == row->Tag)
      value = absent.Value;
  StoreSettingNumber(project, row, value);
}

// The settings whose value when absent comes from another setting or from
// the program, and the corrections of stored zeros.
void ApplySettingRules(ProjectClass* project, const bool* absent)
{
  if (absent[TAG_MODEL_TYPE])
    project->ModelType = GlobalConfig.DefModelType;
  if (absent[TAG_TIMESTAMP])
    ClearTimestampText(project->StampText);
  if (absent[TAG_MISCLASSIFICATION])
    project->MisclassificationMode = project->UseCostMatrix ? 2 : 1;
  if (absent[TAG_LIFT_GAIN_CATEGORY])
    project->LiftGainCategory = project->FocusCategory;
  if (absent[TAG_BOOST_MIN_NODE])
    project->BoostMinNodeToSplit = project->TreeMinNodeToSplit;
  if (absent[TAG_FUNTREE_MIN_NODE])
    project->FunTreeMinNodeToSplit = project->TreeMinNodeToSplit;
  for (int tag = TAG_SEED_FIRST; tag <= TAG_SEED_LAST; tag++)
    if (absent[tag])
      StoreSettingByTag(project, tag, DefaultRandomSeeds[tag - TAG_SEED_FIRST]);
  if (project->KMeansCenterFileName[0] == '\0' && project->ProjectFileName[0] != '\0')
  {
    char path[sizeof(project->KMeansCenterFileName)];
    CopyStringBounded(path, project->ProjectFileName, sizeof(path));
    if (ReplaceExtension(path, sizeof(path), "_Clusters.csv"))
      CopyStringBounded(project->KMeansCenterFileName, path, sizeof(path));
  }

  for (const ZeroCorrection& zero : ZeroCorrections)
    if (GetSettingByTag(project, zero.Tag) == 0.0)
      StoreSettingByTag(project, zero.Tag, zero.Value);
  if (project->TreePruneSeAllowance <= 0.0)
    project->TreePruneSeAllowance = 0.5;
  if (project->KMeansSearchValidation == VALIDATION_NONE)
    project->KMeansSearchValidation = VALIDATION_CROSS_VALIDATION;
  if (project->TimeSeriesMaxLag < project->TimeSeriesMinLag)
    project->TimeSeriesMaxLag = project->TimeSeriesMinLag;
  project->FirstCategoryThreshold = project->FocusCategory != 0
                                        ? 1.0 - project->ProbabilityThreshold
                                        : project->ProbabilityThreshold;
}

// The two GEP function selections: both take their defaults first; a
// stored table is laid over the start of its default (its first 75 bytes
// when longer); when either item is absent both keep their defaults.
void ReadGepSelections(ProjectClass* project, TioListView body)
{
  project->SetDefaultGepFunctions();
  size_t functionLength = 0, linkingLength = 0;
  const unsigned char* functions = FindTioItem(body, TAG_GEP_FUNCTIONS, &functionLength);
  const unsigned char* linking = FindTioItem(body, TAG_GEP_LINKING, &linkingLength);
  if (!functions || !linking || !project->GepFunctionSelected || !project->GepLinkingSelected)
    return;
  memcpy(project->GepFunctionSelected, functions,
         functionLength < (size_t)GepSelectionSize ? functionLength : GepSelectionSize);
  memcpy(project->GepLinkingSelected, linking,
         linkingLength < (size_t)GepSelectionSize ? linkingLength : GepSelectionSize);
}

} // namespace

bool ReadSettingItems(ProjectClass* project, TioListView body)
{
  TioIndex index;
  if (!index.Build(body))
    return false;
  bool absent[TrackedTags] = {};
  for (int i = 0; i < ModelSettingsCount; i++)
  {
    const SettingRow* row = &ModelSettingsTable[i];
    if (row->Tag <= 0 || row->Tag == TAG_SVM_P_HIGH || row->Tag == TAG_CALIBRATION_COUNT)
      continue;
    if (!ReadSetting(project, index, row))
    {
      if (row->Tag < TrackedTags)
        absent[row->Tag] = true;
      ApplyAbsentSetting(project, row);
    }
  }
  ApplySettingRules(project, absent);

  size_t reportLength = 0;
  const unsigned char* report = FindTioItem(body, TAG_REPORT_TEXT, &reportLength);
  if (report && project->ReportBuffer)
    project->ReportBuffer->AppendBytes(report, (int)reportLength);
  if (!project->XfmProgramText || project->XfmProgramText[0] == '\0')
    project->SetDefaultXfmProgram();
  ReadGepSelections(project, body);
  return true;
}

bool ReadCategoryTables(ProjectClass* project, TioListView body)
{
  bool valid = false;
  free(project->CategoryWeightTotals);
  project->CategoryWeightTotals = nullptr;
  if (GetTioItemLength(body, TAG_CATEGORY_TOTALS) >= 0)
  {
    project->CategoryWeightTotals =
        ReadDoubleTable(body, TAG_CATEGORY_TOTALS, project->TargetCategoryCount, &valid);
    if (!valid)
      return false;
  }

  int32_t order = 0;
  ReadTioInt(body, TAG_COST_MATRIX_ORDER, &order);
  free(project->UserCostMatrix);
  project->UserCostMatrix = nullptr;
  project->UserCostMatrixSize = 0;
  if (order > 0 && GetTioItemLength(body, TAG_COST_MATRIX) >= 0)
  {
    if (order > LargestCategoryTable)
      return false;
    project->UserCostMatrix = ReadDoubleTable(body, TAG_COST_MATRIX, (long long)order * order, &valid);
    if (!valid)
      return false;
    project->UserCostMatrixSize = project->UserCostMatrix ? order : 0;
  }
  if (project->UserCostMatrix)
  {
    project->SetupCostMatrix(project->TargetVariable);
  }
  else
  {
    // Without a matrix the cost-matrix mode has nothing to use.
    if (project->MisclassificationMode == 2)
      project->MisclassificationMode = 1;
    project->UseCostMatrix = 0;
  }

  int32_t weightCount = 0;
  ReadTioInt(body, TAG_CATEGORY_WEIGHT_COUNT, &weightCount);
  free(project->CategoryWeights);
  project->CategoryWeights = nullptr;
  project->CategoryWeightCount = 0;
  if (weightCount > 0 && GetTioItemLength(body, TAG_CATEGORY_WEIGHTS) >= 0)
  {
    if (weightCount > LargestCategoryTable)
      return false;
    project->CategoryWeights = ReadDoubleTable(body, TAG_CATEGORY_WEIGHTS, weightCount, &valid);
    if (!valid)
      return false;
    project->CategoryWeightCount = project->CategoryWeights ? weightCount : 0;
  }

  free(project->CalibrationCorrections);
  project->CalibrationCorrections = nullptr;
  project->CalibrationCount = 10;
  int32_t bins = 0;
  if (ReadTioInt(body, TAG_CALIBRATION_COUNT, &bins))
  {
    if (bins < 0 || bins > LargestCategoryTable)
      return false;
    project->CalibrationCount = bins;
    if (bins > 0)
    {
      project->CalibrationCorrections = ReadDoubleTable(body, TAG_CALIBRATION_CORRECTIONS, bins, &valid);
      if (!valid)
        return false;
    }
  }
  return true;
}

bool AddSettingItems(ProjectClass* project, TioItemList* items, const char* dataFileText)
{
  bool ok = items->AddString(TAG_TIMESTAMP, project->StampText, false) &&
            items->AddString(TAG_VERSION, ProjectFileVersionText, false) &&
            items->AddInt(TAG_OLD_MODEL_TYPE, project->ModelType);
  for (int i = 0; ok && i < ModelSettingsCount; i++)
  {
    const SettingRow* row = &ModelSettingsTable[i];
    if (row->Tag <= 0 || row->Tag == TAG_TIMESTAMP || row->Tag == TAG_VERSION ||
        row->Tag == TAG_CALIBRATION_COUNT)
      continue;
    const char* text = GetSettingText(project, row);
    if (row->Tag == 15)
      text = dataFileText;
    switch (row->Type)
    {
    case SETTING_INT:
    case SETTING_CHAR:
      ok = items->AddInt(row->Tag, (int32_t)GetSettingNumber(project, row));
      break;
    case SETTING_FLAG:
      ok = items->AddFlag(row->Tag, GetSettingNumber(project, row) != 0.0);
      break;
    case SETTING_DOUBLE:
      ok = items->AddDouble(row->Tag, GetSettingNumber(project, row));
      break;
    case SETTING_TEXT:
    case SETTING_HEAP_TEXT:
      ok = items->AddString(row->Tag, text, false);
      break;
    }
  }
  if (ok && project->ReportBuffer && project->ReportBuffer->GetLength() > 0)
    ok = items->AddBlob(TAG_REPORT_TEXT, project->ReportBuffer->GetBytes(),
                        project->ReportBuffer->GetLength(), false);
  else if (ok)
    ok = items->AddString(TAG_REPORT_TEXT, "", false);
  unsigned char noSelection[GepSelectionSize] = {};
  const unsigned char* functions = project->GepFunctionSelected ? project->GepFunctionSelected : noSelection;
  const unsigned char* linking = project->GepLinkingSelected ? project->GepLinkingSelected : noSelection;
  return ok && items->AddBlob(TAG_GEP_FUNCTIONS, functions, GepSelectionSize, true) &&
         items->AddBlob(TAG_GEP_LINKING, linking, GepSelectionSize, true);
}

bool AddCategoryTableItems(ProjectClass* project, TioItemList* items)
{
  int order = project->UserCostMatrix ? project->UserCostMatrixSize : 0;
  int weights = project->CategoryWeights ? project->CategoryWeightCount : 0;
  int totals = project->CategoryWeightTotals ? project->TargetCategoryCount : 0;
  int bins = project->CalibrationCorrections ? project->CalibrationCount : 0;
  return items->AddInt(TAG_COST_MATRIX_ORDER, order) &&
         items->AddInt(TAG_CATEGORY_WEIGHT_COUNT, weights) &&
         (order <= 0 || AddDoubleTable(items, TAG_COST_MATRIX, project->UserCostMatrix,
                                       (size_t)order * order)) &&
         (weights <= 0 || AddDoubleTable(items, TAG_CATEGORY_WEIGHTS, project->CategoryWeights, weights)) &&
         (totals <= 0 || AddDoubleTable(items, TAG_CATEGORY_TOTALS, project->CategoryWeightTotals, totals)) &&
         (bins <= 0 || (items->AddInt(TAG_CALIBRATION_COUNT, bins) &&
                        AddDoubleTable(items, TAG_CALIBRATION_CORRECTIONS,
                                       project->CalibrationCorrections, bins)));
}
