// The table of model types and the registration records: the lists the
// user interface offers, the texts that depend on the target, the owner of
// each model object kind, and where the setters of the older tables store
// their entries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "project/AnalysisRun.h"
#include "project/ModelRegistration.h"
#include "project/OwnedObjects.h"
#include "project/ProjectClass.h"
#include "project/RowPredictors.h"

namespace
{

// Keeps the order in which ListOfferedModelTypes wrote the codes, so a comparison with an expected
// vector checks the order of the menu as well as its contents.
std::vector<std::string> OfferedNames(bool timeSeries)
{
  // One slot per code up to LastModelType is enough: 0 and negative numbers are no model types, so
  // no more distinct codes can be listed.
  int codes[LastModelType];
  int count = ListOfferedModelTypes(timeSeries, codes);
  std::vector<std::string> names;
  // The row is used without a null test, which relies on each listed code having a row in the
  // table.
  for (int i = 0; i < count; i++)
    names.push_back(FindModelTypeRow(codes[i])->MenuName);
  return names;
}

// At namespace scope because a release function is a plain pointer that receives only the object
// and can carry no state of its own. Set it to 0 just before the calls to be counted.
int ReleasedObjects = 0;
// Ignores its argument, so the test can pass the address of a local int as a model object.
void CountRelease(void*) { ReleasedObjects++; }

} // namespace

TEST(ModelTypes, EveryCodeHasItsRowAndOnlyTheUnusedCodeHasNoRegistration)
{
  for (int code = FirstModelType; code <= LastModelType; code++)
  {
    const ModelTypeRow* row = FindModelTypeRow(code);
    // ASSERT rather than EXPECT: the next line dereferences the row.
    ASSERT_NE(row, nullptr) << code;
    EXPECT_EQ(row->Code, code);
    // Comparing two truth values tests both directions at once: MODEL_UNUSED must have no
    // registration, and every other code must have one.
    EXPECT_EQ(EditModelRegistration(code) == nullptr, code == MODEL_UNUSED) << code;
  }
  // Codes outside the table at both ends: 0 and -1 lie below it, 20 above it.
  for (int code : {0, -1, 20})
  {
    EXPECT_EQ(FindModelTypeRow(code), nullptr) << code;
    EXPECT_EQ(EditModelRegistration(code), nullptr) << code;
    // For an unknown code the read access still yields a record, with a null Build, so a caller
    // may look at its members directly. The edit access gives null instead, so there is nothing to
    // write into.
    EXPECT_EQ(GetModelRegistration(code).Build, nullptr) << code;
    EXPECT_EQ(DispatchedModelType(code), MODEL_SINGLE_TREE) << code;
  }
  // MODEL_UNUSED has a row but is dispatched like an unknown code, as a single tree. LogitBoost is
  // missing from the menus too, yet it is dispatched as itself.
  EXPECT_EQ(DispatchedModelType(MODEL_UNUSED), MODEL_SINGLE_TREE);
  EXPECT_EQ(DispatchedModelType(MODEL_LOGITBOOST), MODEL_LOGITBOOST);
}

TEST(ModelTypes, TheUserInterfaceOffersFifteenTypesAndTenForATimeSeries)
{
  EXPECT_EQ(OfferedNames(false),
            (std::vector<std::string>{"Single decision tree", "TreeBoost", "Decision tree forest",
                                      "Multilayer Perceptron", "PNN/GRNN neural network",
                                      "RBF network", "GMDH polynomial network",
                                      "Cascade correlation", "Support Vector Machine",
                                      "Gene Expression Programming", "Discriminant analysis",
                                      "K-Means clustering", "Linear regression",
                                      "Logistic regression",
                                      "Correlation, PCA, Factor Analysis"}));
  // Five of the fifteen names drop out for a time series: decision tree forest, discriminant
  // analysis, K-Means, logistic regression and correlation. The others keep their relative order.
  EXPECT_EQ(OfferedNames(true),
            (std::vector<std::string>{"Single decision tree", "TreeBoost",
                                      "Multilayer Perceptron", "PNN/GRNN neural network",
                                      "RBF network", "GMDH polynomial network",
                                      "Cascade correlation", "Support Vector Machine",
                                      "Gene Expression Programming", "Linear regression"}));
  for (int code : {MODEL_FUNCTION_TREE, MODEL_LCA, MODEL_LOGITBOOST, MODEL_UNUSED})
    EXPECT_FALSE(ModelTypeIsOffered(code)) << code;
}

TEST(ModelTypes, TextsFollowTheTarget)
{
  // A null text in a case means that the table must hold no text there, which is different from an
  // empty string.
  struct Case
  {
    int code;
    bool categorical;
    const char* report;
    const char* source;
    const char* define;
  } cases[] = {
      {MODEL_PNN_GRNN, true, "Probabilistic Neural Network (PNN)", "Probabilistic Neural Network",
       "PNN"},
      {MODEL_PNN_GRNN, false, "General Regression Neural Network (GRNN)",
       "General Regression Neural Network", "GRNN"},
      {MODEL_SINGLE_TREE, false, "Single tree", "Single-tree", "SINGLETREE"},
      {MODEL_LOGITBOOST, true, "Boosted Logistic regression (LogitBoost)", nullptr, nullptr},
      {MODEL_CORRELATION, false, nullptr, nullptr, nullptr},
      {MODEL_UNUSED, true, nullptr, nullptr, nullptr},
      {42, true, nullptr, nullptr, nullptr},
  };
  // Equal pointers cover the case of two nulls. Otherwise both must be non-null before a
  // std::string is made, because constructing one from null is undefined.
  auto same = [](const char* a, const char* b) {
    return a == b || (a && b && std::string(a) == b);
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.code);
    // The result is a reference even for the unknown code 42, whose three texts are all expected
    // to be null.
    const ModelTypeTexts& texts = GetModelTypeTexts(c.code, c.categorical);
    EXPECT_TRUE(same(texts.Report, c.report)) << (texts.Report ? texts.Report : "null");
    EXPECT_TRUE(same(texts.Source, c.source)) << (texts.Source ? texts.Source : "null");
    EXPECT_TRUE(same(texts.Define, c.define)) << (texts.Define ? texts.Define : "null");
  }
}

TEST(ModelTypes, ModelObjectsBelongToTheFirstTypeThatHoldsThem)
{
  EXPECT_EQ(ModelTypeOfObjectKind(OWNED_TREE), MODEL_SINGLE_TREE);
  EXPECT_EQ(ModelTypeOfObjectKind(OWNED_NETWORK), MODEL_MLP);
  EXPECT_EQ(ModelTypeOfObjectKind(OWNED_PCA), MODEL_CORRELATION);
  // 0 is the answer for a kind that belongs to no model type; it is also a code without a row, so
  // it cannot be mistaken for a type.
  EXPECT_EQ(ModelTypeOfObjectKind(OWNED_CONFUSION_MATRIX), 0);

  // The release of a model object kind is its owner's registration entry,
  // which frees the slot of every type that shares it.
  ModelRegistration* mlp = EditModelRegistration(MODEL_MLP);
  // The registration outlives this test, so the real release is kept here and put back at the end.
  OwnedObjectRelease saved = mlp->Release;
  SetOwnedObjectRelease(OWNED_NETWORK, CountRelease);
  EXPECT_EQ(mlp->Release, CountRelease);
  // PNN/GRNN uses the same network slot as the multilayer perceptron, but its own entry stays
  // null: the release is found through the owner alone.
  EXPECT_EQ(GetModelRegistration(MODEL_PNN_GRNN).Release, nullptr);
  {
    // The inner scope destroys the project while CountRelease is still registered, before the real
    // release returns.
    ProjectClass project;
    project.ModelType = MODEL_PNN_GRNN;
    int fake = 0;
    project.Network = reinterpret_cast<NetworkModel*>(&fake);
    EXPECT_EQ(ModelObjectOfType(&project, MODEL_PNN_GRNN), &fake);
    EXPECT_EQ(ModelObjectOfType(&project, MODEL_MLP), &fake);
    EXPECT_TRUE(project.IsModelBuilt());
    ReleasedObjects = 0;
    project.ClearModels();
    // Several types share the slot, yet clearing the models releases the object once. A second
    // release of a real network would free it twice.
    EXPECT_EQ(ReleasedObjects, 1);
    EXPECT_FALSE(project.IsModelBuilt());
  }
  mlp->Release = saved;
}

TEST(ModelTypes, OlderSettersFillTheRegistrationOfTheirType)
{
  // A lambda without captures converts to the plain function pointer that the registration stores.
  RowPredictor predict = [](ProjectClass*, void*, double*, double*) { return 1.0; };
  SetRowPredictor(ROW_PREDICTOR_CASCADE, predict);
  EXPECT_EQ(GetModelRegistration(MODEL_CASCADE).Predict, predict);
  SetRowPredictor(ROW_PREDICTOR_CASCADE, nullptr);
  // Looping to ROW_PREDICTOR_KIND_COUNT also covers a kind added later that was given no model
  // type.
  for (int kind = 0; kind < ROW_PREDICTOR_KIND_COUNT; kind++)
    EXPECT_TRUE(IsModelTypeCode(ModelTypeOfPredictorKind(static_cast<RowPredictorKind>(kind))))
        << kind;

  ModelBuildFunction build = [](ProjectClass*, BitSet*, double*) { return true; };
  // Saved because the builder table is shared with the tests that run afterwards.
  ModelBuildFunction saved = GetModelBuilder(MODEL_GMDH);
  SetModelBuilder(MODEL_GMDH, build);
  EXPECT_EQ(GetModelRegistration(MODEL_GMDH).Build, build);
  SetModelBuilder(MODEL_GMDH, saved);
  // There is no registration to store this builder in, so the call must have no effect and the
  // lookup still gives null.
  SetModelBuilder(MODEL_UNUSED, build);
  EXPECT_EQ(GetModelBuilder(MODEL_UNUSED), nullptr);
}
