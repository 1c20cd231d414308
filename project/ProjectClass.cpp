// ProjectClass: construction, clearing the models, resetting the data and
// destruction.
#include "project/ProjectClass.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

#include "foundation/BitSetPool.h"
#include "foundation/Config.h"
#include "foundation/DataCache.h"
#include "foundation/WholeFileOutput.h"
#include "project/OwnedObjects.h"
#include "project/StatusClass.h"

// Owns the project's models, data, variables and buffers, and gives them a known state at
// construction, between runs and at destruction. ClearModels drops the models and their results,
// ResetData drops the rows and what was computed from them, and FreeVariables drops the variable
// list with its target settings; the destructor runs all three in that order. The release helpers
// null the pointer they free, so these methods may overlap and be called again. Variables is a
// linked list that ResetData still walks, so it has to outlive that call.
int DefaultRandomSeeds[4] = {43, 791, 941, 1948};
ProjectClass* CurrentProject = nullptr;

extern const char DefaultXfmProgramText[];

namespace
{

// Only for memory from malloc or calloc; objects made with new go through delete or Release.
// Taking the pointer by reference lets a second call on the same member do nothing.
template <class T> void FreeArray(T*& pointer)
{
  free(pointer);
  pointer = nullptr;
}

template <class T> void Release(OwnedObjectKind kind, T*& object)
{
  // ClearModels passes its slots here whether filled or not, so the release function is also
  // called with null.
  ReleaseOwnedObject(kind, object);
  object = nullptr;
}

void CloseStream(FILE*& stream)
{
  if (stream)
    fclose(stream);
  stream = nullptr;
}

// Drops an output that was never finished: the file it would have
// replaced stays as it was.
void AbandonOutput(WholeFileOutput*& output, FILE*& stream)
{
  // The stream is only forgotten here, not closed with fclose as CloseStream does; deleting the
  // output is all that ends it.
  delete output;
  output = nullptr;
  stream = nullptr;
}

} // namespace

// Stores a private copy of the path, with null taken as an empty text. On failure Path is null and
// Next is already set, so the node can simply be deleted.
bool PathListNode::Init(const char* path)
{
  Next = nullptr;
  size_t length = strlen(path ? path : "");
  Path = static_cast<char*>(malloc(length + 1));
  if (!Path)
    return false;
  // The extra byte copies the terminator: a path of 2 characters takes 3 bytes.
  memcpy(Path, path ? path : "", length + 1);
  return true;
}

// Pointers start as null because the setup calls in the body, and later the destructor, free
// whatever the members hold.
ProjectClass::ProjectClass()
    : OwnerWindow(nullptr), HasBuiltModel(false), SpareText(nullptr), Xfm(nullptr),
      XfmBindingBuffer(nullptr), SingleTree(nullptr), BoostSeries(nullptr), Forest(nullptr),
      Svm(nullptr), Lda(nullptr), Rbf(nullptr), Gep(nullptr), Cascade(nullptr),
      Logistic(nullptr), LogitBoost(nullptr), Linear(nullptr), KMeans(nullptr), Gmdh(nullptr),
      Lca(nullptr), Pca(nullptr), Network(nullptr), TrainingPredictions(nullptr),
      ValidationPredictions(nullptr), TrainingProbabilities(nullptr),
      ValidationProbabilities(nullptr), BoundPcaSettingsSlot(0), TimeSeriesTable(nullptr),
      TimeSeriesTableCount(0), Variables(nullptr), VariableArray(nullptr),
      TargetVariable(nullptr), CvControlVariable(nullptr), ValidationControlVariable(nullptr),
      ValidationControlCategoryIndex(-1), AuxiliaryObject(nullptr), CatGroupPool(nullptr),
      CategoryPool(nullptr), CatGroupVectorPool(nullptr), TargetColumn(0),
      TargetIsCategorical(false), WidestCategoryCount(0), LongestReportLine(0),
      TargetCategoryCount(0), Priors(nullptr), CategoryWeights(nullptr),
      CategoryWeightCount(0), AlteredPriors(nullptr), CategoryWeightFactors(nullptr),
      CalibrationCorrections(nullptr), CategoryTotals(nullptr), CategoryWeightTotals(nullptr),
      CategoryIndexes(nullptr), CostMatrix(nullptr), CostMatrixSize(0), UserCostMatrix(nullptr),
      UserCostMatrixSize(0), DataMatrix(nullptr), RowWeights(nullptr),
      BalancedRowWeights(nullptr), ForestRowArray(nullptr), LagHistory(nullptr),
      RowFlags(nullptr), RowLinks(nullptr), Cache(nullptr),
      MissingValueCode(DefaultMissingValueCode), ColumnCount(0), LongestDataLine(0),
      AllocatedRows(0), RowCount(0), SecondRowCount(0), MissingTargetRows(0), AnyMissingRows(0),
      ReportBuffer(nullptr), XmlBuffer(nullptr), RawWorkBuffer(nullptr),
      ConvertedWorkBuffer(nullptr), WorkBufferSize(0), ReportLogFile(nullptr),
      ReportLogOutput(nullptr),
      SecondReportFile(nullptr), XfmOutputHeadingWritten(false), DataRead(false),
      DataCurrent(false), VariablesRead(false), CategoriesReady(false),
      MediansWithSpread(false), DataFileChanged(false),
      WizardActive(false), Status(nullptr), PopupOpen(false), GeneratedPaths(nullptr),
      XfmStream(nullptr), BoundPca(nullptr), ModelSizeRows(nullptr), TrainingConfusion(nullptr),
      ValidationConfusion(nullptr), ForestMaxDepth(0), ForestAverageSplits(0),
      GepFunctionSelected(nullptr), GepLinkingSelected(nullptr), SvmVectorBuffer(nullptr),
      ThreadCount(1), FoldCounters(nullptr), FoldCounterLength(0), CategoryCounters(nullptr),
      CategoryCounterLength(0), ValidationRowFile(nullptr), ValidationRowOutput(nullptr)
{
  memset(TargetStatistics, 0, sizeof(TargetStatistics));
  memset(CostMatrixCopies, 0, sizeof(CostMatrixCopies));
  memset(ReaderCounters, 0, sizeof(ReaderCounters));
  memset(ScoreBlocks, 0, sizeof(ScoreBlocks));
  RecordScoring = nullptr;
  memset(ChartBuffers, 0, sizeof(ChartBuffers));
  memset(XfmProgramObjects, 0, sizeof(XfmProgramObjects));
  XfmRunErrorText[0] = '\0';
  memset(TranslationWork, 0, sizeof(TranslationWork));
  memset(&Hooks, 0, sizeof(Hooks));
  SpareFileName[0] = ProjectFileName[0] = OpenedProjectPath[0] = XfmProgramSourcePath[0] = '\0';
  FurtherFileName[0] = SecondReportFileName[0] = EncryptionPassword[0] = '\0';
  ReportLogPath[0] = FailedOutputMessage[0] = '\0';

  // Runs before the defaults are applied, so that no text setting still holds an uninitialised
  // pointer by then.
  NullSettingTexts(this);
  ApplySettingDefaults(this);
  // The model type and the seeds are set after the general defaults, so these values are the ones
  // that stand.
  ModelType = GlobalConfig.DefModelType;
  SeedModelBuild = DefaultRandomSeeds[0];
  SeedSubsetRows = DefaultRandomSeeds[1];
  SeedVariableImportance = DefaultRandomSeeds[2];
  SeedValidation = DefaultRandomSeeds[3];

  // A failed allocation leaves null here instead of throwing, so a constructed project may lack
  // its report buffers.
  ReportBuffer = new (std::nothrow) ExpandableString(500, 1000);
  XmlBuffer = new (std::nothrow) ExpandableString(500, 1000);
  SetDefaultGepFunctions();
}

ProjectClass::~ProjectClass()
{
  ClearModels();
  // Clears the models a second time, which finds the slots empty but calls the ModelsReleased hook
  // again.
  ResetData(true, true);
  AbandonOutput(ReportLogOutput, ReportLogFile);
  CloseStream(SecondReportFile);
  FreeArray(SpareText);
  FreeSettingTexts(this);
  for (void*& block : ChartBuffers)
    FreeArray(block);
  for (void*& block : ScoreBlocks)
    FreeArray(block);
  delete RecordScoring;
  RecordScoring = nullptr;
  delete DataPass;
  DataPass = nullptr;
  Release(OWNED_CONFUSION_MATRIX, TrainingConfusion);
  Release(OWNED_CONFUSION_MATRIX, ValidationConfusion);
  while (GeneratedPaths)
  {
    // The next pointer is saved before the node goes. Path came from malloc and the node from new,
    // hence free for one and delete for the other.
    PathListNode* next = GeneratedPaths->Next;
    free(GeneratedPaths->Path);
    delete GeneratedPaths;
    GeneratedPaths = next;
  }
  SharedBitSetPool.FreeAllBlocks();
  for (OwnedObject*& object : XfmProgramObjects)
  {
    delete object;
    object = nullptr;
  }
  CloseStream(XfmStream);
  FreeArray(Priors);
  FreeArray(CategoryWeights);
  CategoryWeightCount = 0;
  FreeArray(CostMatrix);
  FreeArray(UserCostMatrix);
  CostMatrixSize = UserCostMatrixSize = 0;
  for (double*& copy : CostMatrixCopies)
    FreeArray(copy);
  FreeArray(CalibrationCorrections);
  CalibrationCount = 10;
  FreeArray(GepFunctionSelected);
  FreeArray(GepLinkingSelected);
  Release(OWNED_PCA, BoundPca);
  delete AuxiliaryObject;
  AuxiliaryObject = nullptr;
  FreeArray(LagHistory);
  FreeArray(TimeSeriesTable);
  TimeSeriesTableCount = 0;
  // Hands the categories back before the next call frees all category objects; the other way
  // round, the variables' lists would point to freed entries.
  FreeVariables();
  FreeAllCategoryObjects();
  delete ReportBuffer;
  ReportBuffer = nullptr;
  delete XmlBuffer;
  XmlBuffer = nullptr;
  FreeArray(RawWorkBuffer);
  FreeArray(ConvertedWorkBuffer);
  WorkBufferSize = 0;
  if (Status)
    DestroyStatus();
  // Another project may have become the current one, so the global is cleared only when it points
  // to this object.
  if (CurrentProject == this)
    CurrentProject = nullptr;
}

// Empties the model slots and everything that depends on a model, leaving data and variables in
// place. It may be called with no model built.
void ProjectClass::ClearModels()
{
  // The hook runs first, while the model objects still exist and can be looked at.
  if (Hooks.ModelsReleased)
    Hooks.ModelsReleased(this);
  Release(OWNED_TREE, SingleTree);
  Release(OWNED_TREEBOOST, BoostSeries);
  Release(OWNED_FOREST, Forest);
  Release(OWNED_SVM, Svm);
  Release(OWNED_LDA, Lda);
  Release(OWNED_RBF, Rbf);
  Release(OWNED_GEP, Gep); // also empties the GEP node pool
  Release(OWNED_CASCADE, Cascade);
  Release(OWNED_LOGISTIC, Logistic);
  Release(OWNED_LOGITBOOST, LogitBoost);
  Release(OWNED_LINEAR, Linear);
  Release(OWNED_KMEANS, KMeans);
  Release(OWNED_GMDH, Gmdh);
  Release(OWNED_LCA, Lca);
  Release(OWNED_PCA, Pca);
  Release(OWNED_NETWORK, Network);
  FreeRowResults();
  FreeArray(ModelSizeRows);
  ModelSizeRowCount = 0;
  Release(OWNED_XFM_RUNTIME, Xfm);
  FreeArray(XfmBindingBuffer);
  FreeCatGroupVectors();
  FreeArray(SvmVectorBuffer);
  SvmVectorBufferLength = 0;
  FreeArray(FoldCounters);
  FreeArray(CategoryCounters);
  FoldCounterLength = CategoryCounterLength = 0;
  AbandonOutput(ValidationRowOutput, ValidationRowFile);
  ModelSizeStep = 1;
  ForestMaxDepth = ForestAverageSplits = 0;
  ValidationOptimalSize = TrainingOptimalSize = SelectedModelSize = 0;
  // No tree is left: the next model's groups are numbered from 1 again, so
  // a model gets the same numbers whatever was built before it.
  NextGroupNumber = 0;
}

void ProjectClass::FreeRowResults()
{
  FreeArray(TrainingPredictions);
  // The marks in ValidationRows belong to the validation predictions, so the pointer is tested
  // before the array is freed and nulled.
  if (ValidationPredictions)
    ValidationRows.ClearAll();
  FreeArray(ValidationPredictions);
  FreeArray(TrainingProbabilities);
  FreeArray(ValidationProbabilities);
}

// Without freeData the matrix, weights and cache stay allocated and AllocatedRows keeps its value,
// yet RowCount becomes 0 and the data count as unread. The variables themselves remain in either
// case.
void ProjectClass::ResetData(bool freeData, bool clearModels)
{
  if (clearModels)
    ClearModels();
  if (freeData)
  {
    AllocatedRows = 0;
    FreeArray(DataMatrix);
    FreeArray(LagHistory);
    FreeArray(TimeSeriesTable);
    TimeSeriesTableCount = 0;
    if (Cache)
    {
      Cache->CloseFile(true);
      delete Cache;
      Cache = nullptr;
    }
    FreeArray(RowWeights);
    FreeArray(BalancedRowWeights);
    FreeArray(RowFlags);
    FreeArray(RowLinks);
    FreeArray(RowSourceRecords);
    ReplicatedRowCount = 0;
  }
  RowCount = 0;
  SecondRowCount = 0;
  DataRead = false;
  DataCurrent = false;
  VariablesRead = false;
  CategoriesReady = false;
  // Statistics of the old rows no longer hold; ComputePredictorMedians sets MediansComputed again.
  MediansComputed = MediansComputed2 = StdDevsComputed = RangesComputed = 0;
  MediansWithSpread = false;
  StatisticsFlag578 = 0;
  ClearSurrogates();
  for (VarClass* variable = Variables; variable; variable = variable->Next)
  {
    // A kept variable retains its text mark, while its scanned values and range are reset like the
    // others'.
    if (!variable->IsKept)
      variable->HasTextValues = false;
    variable->ValuesScanned = false;
    variable->RangeLow = MissingValueCode;
    variable->RangeHigh = MissingValueCode;
  }
}

void ProjectClass::ClearSurrogates()
{
  for (VarClass* variable = Variables; variable; variable = variable->Next)
    variable->FreeSurrogates();
  SurrogatesComputed = 0;
}

// Unlinks entries from the head, saving each successor before the entry is returned, so the list
// is valid at every step.
void ProjectClass::ReturnVariableCategories()
{
  for (VarClass* variable = Variables; variable; variable = variable->Next)
  {
    while (variable->Categories)
    {
      CategoryEntry* next = variable->Categories->Next;
      FreeCategoryObject(variable->Categories);
      variable->Categories = next;
    }
    variable->CategoryCount = 0;
    variable->ReleaseCategories(); // the index arrays
  }
}

void ProjectClass::FreeVariables()
{
  // Must come before the variables are deleted, since the category lists are reached only through
  // them.
  ReturnVariableCategories();
  while (Variables)
  {
    VarClass* next = Variables->Next;
    delete Variables;
    Variables = next;
  }
  FreeArray(VariableArray);
  FreeAllCatGroups();
  FreeCatGroupVectors();
  FreeArray(Priors);
  FreeArray(CategoryWeights);
  CategoryWeightCount = 0;
  FreeArray(AlteredPriors);
  FreeArray(CategoryWeightFactors);
  FreeArray(CategoryTotals);
  FreeArray(CategoryWeightTotals);
  FreeArray(CategoryIndexes);
  FreeCategorySetup();
  ProbabilityThreshold = 0.5;
  FirstCategoryThreshold = 0.5;
  TargetVariable = nullptr;
  TargetColumn = -1;
  // With -1, PredictAndTallyRows stores no focus probabilities, and mode 1 below makes it ignore
  // the cost matrix.
  FocusCategory = -1;
  MisclassificationMode = 1;
}

// Fills the array in list order, which need not be column order. It holds borrowed pointers, so it
// must be rebuilt when the list changes; after a failed allocation it is null.
void ProjectClass::BuildVariableArray()
{
  FreeArray(VariableArray);
  // One slot more than the columns: 4 columns give 5 slots, and with 4 variables the last stays
  // null. A count of 0 or less still gives 1 slot.
  int slots = (ColumnCount > 0 ? ColumnCount : 0) + 1;
  VariableArray = static_cast<VarClass**>(calloc(slots, sizeof(VarClass*)));
  if (!VariableArray)
    return;
  int index = 0;
  for (VarClass* variable = Variables; variable && index < slots; variable = variable->Next)
    VariableArray[index++] = variable;
}

VarClass* ProjectClass::FindVariableByColumn(int column)
{
  for (VarClass* variable = Variables; variable; variable = variable->Next)
    if (variable->Column == column)
      return variable;
  return nullptr;
}

// Ignores letter case and returns the first match in list order, so of two names that differ only
// in case the later one is never found.
VarClass* ProjectClass::FindVariableByName(const char* name)
{
  if (!name)
    return nullptr;
  for (VarClass* variable = Variables; variable; variable = variable->Next)
    if (strcasecmp(variable->Name, name) == 0)
      return variable;
  return nullptr;
}

void ProjectClass::SetDefaultXfmProgram()
{
  SetSettingText(this, FindSettingByName("XfmProgramText"), DefaultXfmProgramText);
}

void ProjectClass::SetDefaultGepFunctions()
{
  FreeArray(GepFunctionSelected);
  FreeArray(GepLinkingSelected);
  GepFunctionSelected = static_cast<unsigned char*>(calloc(GepSelectionSize, 1));
  GepLinkingSelected = static_cast<unsigned char*>(calloc(GepSelectionSize, 1));
  // Ids 1 to 5 are switched on and entry 0 stays off. The pointer test in the condition skips the
  // loop when the allocation failed.
  for (int id = 1; id <= 5 && GepFunctionSelected; id++)
    GepFunctionSelected[id] = 1;
  for (int id = 1; id <= 4 && GepLinkingSelected; id++)
    GepLinkingSelected[id] = 1;
}

// Appends a copy of the path at the end, keeping the order of the calls; a path added twice is
// listed twice. False means out of memory, with the list unchanged.
bool ProjectClass::AddGeneratedPath(const char* path)
{
  PathListNode* node = new (std::nothrow) PathListNode;
  if (!node)
    return false;
  if (!node->Init(path))
  {
    delete node;
    return false;
  }
  // Walking the address of the link, not the node, lets an empty list and a filled one take the
  // same final assignment.
  PathListNode** end = &GeneratedPaths;
  while (*end)
    end = &(*end)->Next;
  *end = node;
  return true;
}
