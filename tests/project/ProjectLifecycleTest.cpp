// Clearing, resetting and destroying a project that holds every kind of
// owned object. Fake objects own heap blocks of their own, so the sanitizer
// run reports any object that is not freed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/DataCache.h"
#include "project/OwnedObjects.h"
#include "project/ProjectClass.h"

namespace
{

// Its address is stored in the model slots in place of a real model. The separate payload makes a
// release that frees only the outer block show up as a leak.
struct FakeObject
{
  int kind;        // the OwnedObjectKind it stands for
  double* payload; // something the object owns
};

// Filled by the release functions, which receive nothing but the object. Tests that build on it
// clear it between steps.
std::vector<int> ReleaseOrder;

// A release function gets a bare pointer, so the kind it was registered for is fixed as a template
// argument. Comparing it with the kind stored in the object catches a slot that is released
// through the wrong entry.
template <int Kind> void ReleaseFake(void* object)
{
  FakeObject* fake = static_cast<FakeObject*>(object);
  EXPECT_EQ(fake->kind, Kind);
  ReleaseOrder.push_back(Kind);
  delete[] fake->payload;
  delete fake;
}

template <int Kind> void Register()
{
  SetOwnedObjectRelease((OwnedObjectKind)Kind, ReleaseFake<Kind>);
}

// Makes a separate release function for each kind, from 0 to the last number of the sequence.
template <int... Kinds> void RegisterAll(std::integer_sequence<int, Kinds...>)
{
  (Register<Kinds>(), ...);
}

// The compiler cannot check that the type and the kind belong together; a wrong pair fails the
// check in ReleaseFake. The pointer may only be stored and released, never used as a T.
template <class T> T* Fake(OwnedObjectKind kind)
{
  return reinterpret_cast<T*>(new FakeObject{kind, new double[16]});
}

// For slots whose objects are deleted through the OwnedObject base class instead of a registered
// release function. The counter it points to must outlive it.
class CountingObject : public OwnedObject
{
public:
  explicit CountingObject(int* deletions) : deletions(deletions) {}
  ~CountingObject() override { ++*deletions; }
  int* deletions;
};

class ProjectLifecycle : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // The real functions have to be read before RegisterAll overwrites them.
    for (int kind = 0; kind < OWNED_KIND_COUNT; ++kind)
      realReleases[kind] = GetOwnedObjectRelease((OwnedObjectKind)kind);
    RegisterAll(std::make_integer_sequence<int, OWNED_KIND_COUNT>());
    ReleaseOrder.clear();
  }

  // The fakes free only fake objects: the suites after this one free real
  // models through the releases their subsystems registered.
  void TearDown() override
  {
    // This runs after the test body, so a project local to a test is destroyed while the fakes are
    // still registered.
    for (int kind = 0; kind < OWNED_KIND_COUNT; ++kind)
      SetOwnedObjectRelease((OwnedObjectKind)kind, realReleases[kind]);
  }

  OwnedObjectRelease realReleases[OWNED_KIND_COUNT] = {};

  // Fills every model slot with a fake model.
  static void FillModels(ProjectClass& project)
  {
    // Each kind must match its slot. The 17 objects made here are the number that a full release
    // is expected to report.
    project.SingleTree = Fake<TreeClass>(OWNED_TREE);
    project.BoostSeries = Fake<TreeBoostSeries>(OWNED_TREEBOOST);
    project.Forest = Fake<ForestClass>(OWNED_FOREST);
    project.Svm = Fake<svm_model>(OWNED_SVM);
    project.Lda = Fake<LdaModel>(OWNED_LDA);
    project.Rbf = Fake<RbfNetwork>(OWNED_RBF);
    project.Gep = Fake<GepModel>(OWNED_GEP);
    project.Cascade = Fake<CascadeClass>(OWNED_CASCADE);
    project.Logistic = Fake<LogisticModel>(OWNED_LOGISTIC);
    project.LogitBoost = Fake<LogitBoostModel>(OWNED_LOGITBOOST);
    project.Linear = Fake<LinearModel>(OWNED_LINEAR);
    project.KMeans = Fake<KMeansModel>(OWNED_KMEANS);
    project.Gmdh = Fake<GmdhModel>(OWNED_GMDH);
    project.Lca = Fake<LcaModel>(OWNED_LCA);
    project.Pca = Fake<PcaModel>(OWNED_PCA);
    project.Network = Fake<NetworkModel>(OWNED_NETWORK);
    project.Xfm = Fake<XfmRuntime>(OWNED_XFM_RUNTIME);
  }

  // Adds variables with categories and surrogates, data and per-run arrays.
  static void FillData(ProjectClass& project, int rows, int columns)
  {
    project.RowCount = rows;
    project.ColumnCount = columns;
    // link points at the pointer to fill next, so variables are appended without a special case
    // for the first. The list then runs in column order, with V0 at its head.
    VarClass** link = &project.Variables;
    for (int c = 0; c < columns; c++)
    {
      VarClass* variable = new VarClass();
      snprintf(variable->Name, sizeof(variable->Name), "V%d", c);
      variable->Column = c;
      variable->HasTextValues = true;
      variable->ValuesScanned = true;
      // Only V0 is marked as kept, which gives the reset test one variable of each sort to
      // compare.
      variable->IsKept = (c == 0);
      variable->RangeLow = 1.0;
      variable->RangeHigh = 2.0;
      for (int k = 0; k < 3; k++)
      {
        // The entries come from the project's own pool, so freeing the variables can hand them
        // back to it. Each is pushed at the front of the list, three for each variable.
        CategoryEntry* entry = project.GetCategoryObject(rows);
        entry->Name = strdup("category");
        entry->Next = variable->Categories;
        variable->Categories = entry;
        variable->CategoryCount++;
      }
      SurrogateEntry* surrogate = new SurrogateEntry();
      variable->Surrogates = surrogate;
      *link = variable;
      link = &variable->Next;
    }
    // Called once the list is complete, since the array has to reach every variable by its column.
    project.BuildVariableArray();
    project.SurrogatesComputed = 1;
    project.DataMatrix = static_cast<double*>(calloc(rows * columns, sizeof(double)));
    project.RowWeights = static_cast<double*>(calloc(rows, sizeof(double)));
    project.BalancedRowWeights = static_cast<double*>(calloc(rows, sizeof(double)));
    project.RowFlags = static_cast<unsigned char*>(calloc(rows, 1));
    project.RowLinks = static_cast<int*>(calloc(rows, sizeof(int)));
    project.LagHistory = static_cast<double*>(calloc(4 * columns, sizeof(double)));
    project.TimeSeriesTable = reinterpret_cast<TimeSeriesRow*>(calloc(rows, 32));
    project.TimeSeriesTableCount = rows;
    project.Cache = new DataCache();
    // The sizes are set before the file is opened. One page of the two stays resident.
    project.Cache->SetRowBytes(columns * 8);
    project.Cache->SetPageSize(4096);
    project.Cache->SetResidentPageCount(1);
    project.Cache->SetCachePageCount(2);
    // With a null path the cache chooses its own file, which the tests can find through
    // GetFilePath.
    EXPECT_TRUE(project.Cache->OpenFile(nullptr));
    // Kept apart from RowCount: a reset that retains the memory sets RowCount to 0 but leaves this
    // figure.
    project.AllocatedRows = rows;
    project.DataRead = project.DataCurrent = project.CategoriesReady = true;
    project.MediansComputed = project.RangesComputed = 1;
    project.TrainingPredictions = static_cast<double*>(calloc(rows, sizeof(double)));
    project.ValidationPredictions = static_cast<double*>(calloc(rows, sizeof(double)));
    project.TrainingProbabilities = static_cast<double*>(calloc(rows, sizeof(double)));
    project.ValidationProbabilities = static_cast<double*>(calloc(rows, sizeof(double)));
    project.ValidationRows.Resize(rows);
    // A set bit is needed to see later that ClearModels empties the set.
    project.ValidationRows.SetBitGrowing(1, 0);
    project.ModelSizeRows = reinterpret_cast<ModelSizeRow*>(malloc(64));
    project.ModelSizeRowCount = 4;
    project.ModelSizeStep = 5;
    project.ValidationOptimalSize = project.SelectedModelSize = 3;
    project.XfmBindingBuffer = malloc(32);
    project.SvmVectorBuffer = malloc(32);
    project.AllocateRunningCounters(5);
  }
};

} // namespace

TEST_F(ProjectLifecycle, ClearModelsFreesEveryModelInSlotOrder)
{
  ProjectClass project;
  FillModels(project);
  FillData(project, 20, 3);
  project.ClearModels();

  const std::vector<int> order = {OWNED_TREE,     OWNED_TREEBOOST, OWNED_FOREST,     OWNED_SVM,
                                  OWNED_LDA,      OWNED_RBF,       OWNED_GEP,        OWNED_CASCADE,
                                  OWNED_LOGISTIC, OWNED_LOGITBOOST, OWNED_LINEAR,    OWNED_KMEANS,
                                  OWNED_GMDH,     OWNED_LCA,       OWNED_PCA,        OWNED_NETWORK,
                                  OWNED_XFM_RUNTIME};
  // Comparing whole vectors checks the order and also that each model was released exactly once.
  EXPECT_EQ(ReleaseOrder, order);
  EXPECT_EQ(project.SingleTree, nullptr);
  EXPECT_EQ(project.Network, nullptr);
  EXPECT_EQ(project.Xfm, nullptr);
  EXPECT_EQ(project.TrainingPredictions, nullptr);
  EXPECT_EQ(project.ValidationPredictions, nullptr);
  EXPECT_FALSE(project.ValidationRows.TestBit(1));
  EXPECT_EQ(project.ModelSizeRows, nullptr);
  EXPECT_EQ(project.ModelSizeRowCount, 0);
  // The step returns to 1, not to 0 like the counts beside it.
  EXPECT_EQ(project.ModelSizeStep, 1);
  EXPECT_EQ(project.SelectedModelSize, 0);
  EXPECT_EQ(project.FoldCounters, nullptr);
  EXPECT_EQ(project.FoldCounterLength, 0);
  // Settings and data stay.
  EXPECT_NE(project.DataMatrix, nullptr);
  EXPECT_TRUE(project.DataRead);
  ReleaseOrder.clear();
  // The slots are null after the first call, so a second one must release nothing. A slot left
  // filled would be freed twice.
  project.ClearModels();
  EXPECT_TRUE(ReleaseOrder.empty());
}

TEST_F(ProjectLifecycle, ResetWithoutFreeingKeepsDataAndModelsButMarksThemUnread)
{
  ProjectClass project;
  FillModels(project);
  FillData(project, 10, 2);
  // The address is remembered to prove that the same block is still in place, not a new one.
  double* data = project.DataMatrix;
  project.ResetData(false, false);
  EXPECT_TRUE(ReleaseOrder.empty());
  EXPECT_EQ(project.DataMatrix, data);
  EXPECT_NE(project.SingleTree, nullptr);
  EXPECT_EQ(project.RowCount, 0);
  // The block still has room for 10 rows although none are in use now.
  EXPECT_EQ(project.AllocatedRows, 10);
  EXPECT_FALSE(project.DataRead);
  EXPECT_FALSE(project.DataCurrent);
  EXPECT_FALSE(project.CategoriesReady);
  EXPECT_EQ(project.MediansComputed, 0);
  EXPECT_EQ(project.RangesComputed, 0);
  EXPECT_EQ(project.SurrogatesComputed, 0);
  VarClass* kept = project.Variables;
  VarClass* plain = kept->Next;
  // The text flag survives the reset for the kept variable alone. The scan mark, the surrogates
  // and the range are reset for both variables, as the loop below checks.
  EXPECT_TRUE(kept->HasTextValues);
  EXPECT_FALSE(plain->HasTextValues);
  for (VarClass* variable : {kept, plain})
  {
    EXPECT_FALSE(variable->ValuesScanned);
    EXPECT_EQ(variable->Surrogates, nullptr);
    EXPECT_EQ(variable->RangeLow, project.MissingValueCode);
    EXPECT_EQ(variable->RangeHigh, project.MissingValueCode);
  }
}

TEST_F(ProjectLifecycle, ResetFreeingDataKeepsModelsUnlessAsked)
{
  ProjectClass project;
  FillModels(project);
  FillData(project, 10, 2);
  // Copied into a string because the reset deletes the cache that supplies the path.
  std::string cacheFile = project.Cache->GetFilePath();
  // The file must exist at this point, or its absence after the reset would prove nothing.
  ASSERT_EQ(access(cacheFile.c_str(), F_OK), 0);
  project.ResetData(true, false);
  EXPECT_TRUE(ReleaseOrder.empty());
  EXPECT_NE(access(cacheFile.c_str(), F_OK), 0); // the cache file is gone
  EXPECT_EQ(project.DataMatrix, nullptr);
  EXPECT_EQ(project.LagHistory, nullptr);
  EXPECT_EQ(project.TimeSeriesTable, nullptr);
  EXPECT_EQ(project.TimeSeriesTableCount, 0);
  EXPECT_EQ(project.Cache, nullptr);
  EXPECT_EQ(project.RowLinks, nullptr);
  EXPECT_EQ(project.AllocatedRows, 0);
  EXPECT_NE(project.Forest, nullptr);

  ReleaseOrder.clear();
  // The data is already gone, so this call also shows that freeing copes with null pointers. The
  // models are now released, one for each slot that FillModels filled.
  project.ResetData(true, true);
  EXPECT_EQ(ReleaseOrder.size(), 17u);
  EXPECT_EQ(project.Forest, nullptr);
}

TEST_F(ProjectLifecycle, DestroyingAFullProjectFreesEverything)
{
  int auxiliaryDeletions = 0;
  // On the heap so that the destructor runs at the delete below, while the counters can still be
  // read.
  ProjectClass* project = new ProjectClass();
  // The global pointer must not outlast the project it refers to; the destructor is expected to
  // set it to null.
  CurrentProject = project;
  FillModels(*project);
  FillData(*project, 50, 4);
  // Two slots share one kind, so its release function has to run once for each of them.
  project->TrainingConfusion = Fake<ConfusionMatrix>(OWNED_CONFUSION_MATRIX);
  project->ValidationConfusion = Fake<ConfusionMatrix>(OWNED_CONFUSION_MATRIX);
  // Separate from the Pca slot that FillModels filled, which is why two releases of this kind are
  // expected.
  project->BoundPca = Fake<PcaModel>(OWNED_PCA);
  project->AuxiliaryObject = new CountingObject(&auxiliaryDeletions);
  project->XfmProgramObjects[0] = new CountingObject(&auxiliaryDeletions);
  project->XfmProgramObjects[1] = new CountingObject(&auxiliaryDeletions);
  project->SpareText = strdup("spare");
  // Only one element of each of these arrays is filled, so the destructor meets null elements as
  // well as real blocks.
  project->ScoreBlocks[2] = malloc(10);
  project->ChartBuffers[0] = malloc(10);
  project->CostMatrix = static_cast<double*>(calloc(4, sizeof(double)));
  project->UserCostMatrix = static_cast<double*>(calloc(4, sizeof(double)));
  project->CostMatrixCopies[1] = static_cast<double*>(calloc(4, sizeof(double)));
  project->Priors = static_cast<double*>(calloc(2, sizeof(double)));
  project->CategoryWeights = static_cast<double*>(calloc(2, sizeof(double)));
  project->CalibrationCorrections = static_cast<double*>(calloc(10, sizeof(double)));
  ASSERT_TRUE(project->AddGeneratedPath("out/model.c"));
  ASSERT_TRUE(project->AddGeneratedPath("out/model.h"));
  // The second path follows the first, so paths are kept in the order they were added.
  EXPECT_STREQ(project->GeneratedPaths->Next->Path, "out/model.h");
  // With nine categories the group gets its own array for the categories, which has to be freed
  // along with the pooled group.
  project->TargetCategoryCount = 9;
  CatGroup* group = project->GetCatGroup();
  project->FreeCatGroup(group);
  CatGroupVector* vector = new CatGroupVector{nullptr, 4, 0, static_cast<CatGroup**>(calloc(4, sizeof(CatGroup*)))};
  project->FreeCatGroupVector(vector);
  project->CreateStatus(MODEL_SINGLE_TREE);

  // The group and the vector have been handed back by now, so whatever the pools hold must go with
  // the project.
  delete project;
  EXPECT_EQ(CurrentProject, nullptr);
  EXPECT_EQ(auxiliaryDeletions, 3);
  int confusionReleases = 0, pcaReleases = 0;
  for (int kind : ReleaseOrder)
  {
    // The comparison adds 1 or 0.
    confusionReleases += kind == OWNED_CONFUSION_MATRIX;
    pcaReleases += kind == OWNED_PCA;
  }
  EXPECT_EQ(confusionReleases, 2);
  EXPECT_EQ(pcaReleases, 2);
}

TEST_F(ProjectLifecycle, FreeingVariablesResetsTargetAndThresholds)
{
  ProjectClass project;
  FillData(project, 8, 3);
  project.TargetVariable = project.Variables->Next;
  project.TargetColumn = 1;
  project.FocusCategory = 1;
  project.ProbabilityThreshold = 0.3;
  project.FirstCategoryThreshold = 0.7;
  project.MisclassificationMode = 4;
  // The lookup by column agrees with the array, and a column beyond the last variable gives null.
  EXPECT_EQ(project.FindVariableByColumn(2), project.VariableArray[2]);
  EXPECT_EQ(project.FindVariableByColumn(7), nullptr);
  // The name differs in case from "V1" and is still found: this lookup ignores case.
  EXPECT_EQ(project.FindVariableByName("v1"), project.Variables->Next);
  EXPECT_EQ(project.FindVariableByName("V9"), nullptr);

  project.FreeVariables();
  EXPECT_EQ(project.Variables, nullptr);
  EXPECT_EQ(project.VariableArray, nullptr);
  EXPECT_EQ(project.TargetVariable, nullptr);
  // -1 stands for no column, since 0 is a real one. The focus category is reset in the same way.
  EXPECT_EQ(project.TargetColumn, -1);
  EXPECT_EQ(project.FocusCategory, -1);
  EXPECT_EQ(project.ProbabilityThreshold, 0.5);
  EXPECT_EQ(project.FirstCategoryThreshold, 0.5);
  EXPECT_EQ(project.MisclassificationMode, 1);
  // The categories went back to the pool for reuse.
  int pooled = 0;
  for (CategoryEntry* entry = project.CategoryPool; entry; entry = entry->Next)
    pooled++;
  // Three variables with three categories each give nine entries.
  EXPECT_EQ(pooled, 9);
}
