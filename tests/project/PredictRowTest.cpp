/*
 * Checks how a project turns a row into a prediction, and how predictions are tallied against the
 * actual values. PredictRow picks a predictor from the model slots that are filled and from
 * ModelType, reads the row's values and calls the function registered for that kind; without a
 * model or a function it returns the missing value code. PredictAndTallyRows uses the same route
 * for a set of rows and fills the confusion matrix, the cost figures and the stored validation
 * results. The predictors are fakes in a table shared by all projects, and the models are mere
 * addresses, so each test must empty the slots before its project is destroyed.
 */
#include <gtest/gtest.h>

#include "TableTestSupport.h"
#include "project/RowPredictors.h"

namespace
{

// Predictor of kind K: 100 + K, and 0.25 as the probability of category 1.
template <int K> double FakePredictor(ProjectClass*, void*, double*, double* probabilities)
{
  // The array is optional: callers that want only the prediction pass null.
  if (probabilities)
  {
    probabilities[0] = 0.75;
    probabilities[1] = 0.25;
  }
  // The result names the function that ran, so comparing it with 100 plus a kind shows which
  // predictor was chosen.
  return 100 + K;
}

// The kind is a template argument and must be known at compile time, so a run-time loop cannot do
// this. The fold expression makes one call for each number of the sequence.
template <int... K> void RegisterFakes(std::integer_sequence<int, K...>)
{
  (SetRowPredictor(static_cast<RowPredictorKind>(K), FakePredictor<K>), ...);
}

// A project with a fake predictor registered for every kind; the model
// slots it sets are cleared again before the project is deleted.
class DispatchTest : public ::testing::Test
{
protected:
  DispatchTest() : data(3, {"No", "Yes"})
  {
    RegisterFakes(std::make_integer_sequence<int, ROW_PREDICTOR_KIND_COUNT>());
  }
  // The body of a destructor runs before the members are destroyed, so the slots are already null
  // when the project in data goes away and the address of marker is never released as a model.
  ~DispatchTest() override
  {
    ProjectClass& p = data.project;
    p.BoostSeries = nullptr;
    p.Forest = nullptr;
    p.SingleTree = nullptr;
    p.Lda = nullptr;
    p.Logistic = nullptr;
    p.LogitBoost = nullptr;
    p.Network = nullptr;
    p.Cascade = nullptr;
    for (int k = 0; k < ROW_PREDICTOR_KIND_COUNT; k++)
      SetRowPredictor(static_cast<RowPredictorKind>(k), nullptr);
  }
  template <class T> T* Fake() { return reinterpret_cast<T*>(&marker); }

  TableProject data;
  int marker = 0; // address handed out as a model object
};

} // namespace

// The models are added from the weakest to the strongest claim, and each new one takes over
// although the earlier ones remain: discriminant analysis, tree, forest, TreeBoost.
TEST_F(DispatchTest, FirstModelPresentDecidesThePredictor)
{
  ProjectClass& p = data.project;
  EXPECT_EQ(p.PredictRow(0, nullptr, nullptr), p.MissingValueCode);
  p.ModelType = MODEL_LDA;
  p.Lda = Fake<LdaModel>();
  EXPECT_EQ(p.PredictRow(0, nullptr, nullptr), 100 + ROW_PREDICTOR_LDA);
  p.SingleTree = Fake<TreeClass>();
  EXPECT_EQ(p.PredictRow(0, nullptr, nullptr), 100 + ROW_PREDICTOR_TREE);
  // The same tree object is sent to another predictor when the model type is a function tree.
  p.ModelType = MODEL_FUNCTION_TREE;
  EXPECT_EQ(p.PredictRow(0, nullptr, nullptr), 100 + ROW_PREDICTOR_FUNCTION_TREE);
  p.Forest = Fake<ForestClass>();
  EXPECT_EQ(p.PredictRow(0, nullptr, nullptr), 100 + ROW_PREDICTOR_FOREST);
  p.BoostSeries = Fake<TreeBoostSeries>();
  EXPECT_EQ(p.PredictRow(0, nullptr, nullptr), 100 + ROW_PREDICTOR_TREEBOOST);
}

// No tree, forest or TreeBoost series is present here, so ModelType alone decides among the four
// filled slots.
TEST_F(DispatchTest, ModelTypeSelectsAmongTheOtherModels)
{
  ProjectClass& p = data.project;
  p.Network = Fake<NetworkModel>();
  p.Cascade = Fake<CascadeClass>();
  p.Logistic = Fake<LogisticModel>();
  p.LogitBoost = Fake<LogitBoostModel>();
  struct
  {
    int type;
    double expected;
  } cases[] = {
      {9, 100 + ROW_PREDICTOR_NEURAL}, {10, 100 + ROW_PREDICTOR_PNN},
      {12, 100 + ROW_PREDICTOR_CASCADE}, {4, 100 + ROW_PREDICTOR_LOGISTIC},
      {11, p.MissingValueCode}, // no RBF network in the project
      {19, p.MissingValueCode}, // LogitBoost is not predicted here
  };
  for (const auto& c : cases)
  {
    p.ModelType = c.type;
    EXPECT_EQ(p.PredictRow(1, nullptr, nullptr), c.expected) << c.type;
  }
  // The cascade model is still there, but without a registered function the result is the missing
  // value code rather than a call through null.
  SetRowPredictor(ROW_PREDICTOR_CASCADE, nullptr);
  p.ModelType = MODEL_CASCADE;
  EXPECT_EQ(p.PredictRow(1, nullptr, nullptr), p.MissingValueCode);
}

TEST_F(DispatchTest, RowValuesAreReadIntoTheCallersBufferOrAWideInternalOne)
{
  ProjectClass& p = data.project;
  data.SetTarget(2, 1);
  // Row 2, column 1 of a matrix stored by rows with two columns: index 2 * 2 + 1 = 5.
  p.DataMatrix[2 * 2 + 1] = 7.5;
  p.ModelType = MODEL_LDA;
  p.Lda = Fake<LdaModel>();
  double values[2] = {0, 0};
  double probabilities[2] = {0, 0};
  p.PredictRow(2, values, probabilities);
  EXPECT_EQ(values[0], 1);
  EXPECT_EQ(values[1], 7.5);
  EXPECT_EQ(probabilities[1], 0.25);

  // More columns than the stack buffer holds.
  SetRowPredictor(ROW_PREDICTOR_LDA, [](ProjectClass* project, void*, double* v, double*) {
    // Returning the last column shows that the whole row was read, not only the part that fits the
    // stack buffer.
    return v[project->ColumnCount - 1];
  });
  const int columns = 400;
  free(p.DataMatrix);
  // Allocated with calloc to match the free above, since the project takes over the new matrix.
  p.DataMatrix = static_cast<double*>(calloc(3 * columns, sizeof(double)));
  p.ColumnCount = columns;
  p.DataMatrixColumns = columns;
  // The last column of row 1, at index 400 + 399 = 799.
  p.DataMatrix[1 * columns + columns - 1] = 42;
  EXPECT_EQ(p.PredictRow(1, nullptr, nullptr), 42);
}

TEST(PredictAndTallyRowsTest, SkipsUnknownRowsAndChargesRowMajorCosts)
{
  TableProject data(5, {"No", "Yes"});
  ProjectClass& p = data.project;
  const double missing = DefaultMissingValueCode;
  // actual, stored prediction, weight
  double rows[5][3] = {{0, 1, 1.5}, {1, 0, 2}, {1, 1, 1}, {missing, 1, 1}, {0, missing, 1}};
  for (int r = 0; r < 5; r++)
  {
    data.SetTarget(r, rows[r][0]);
    // Column 1 holds the prediction wanted for the row, and the predictor registered below just
    // returns it.
    p.DataMatrix[r * 2 + 1] = rows[r][1];
    data.SetWeight(r, rows[r][2]);
  }
  SetRowPredictor(ROW_PREDICTOR_LDA, [](ProjectClass*, void*, double* v, double* probabilities) {
    if (probabilities)
      probabilities[1] = v[1] == 1 ? 0.8 : 0.3;
    return v[1];
  });
  p.ModelType = MODEL_LDA;
  int marker = 0;
  p.Lda = reinterpret_cast<LdaModel*>(&marker);
  // The stored probability is that of the focus category, here category 1, the one entry the
  // predictor fills.
  p.FocusCategory = 1;
  p.MisclassificationMode = 2;
  p.CostMatrixSize = 2;
  p.CostMatrix = static_cast<double*>(malloc(4 * sizeof(double)));
  // Costs are stored by rows, actual * 2 + predicted, while the cells of the confusion matrix are
  // addressed as actual + predicted * 2. Mixing the two would swap the costs 5 and 2.
  p.CostMatrix[0 * 2 + 1] = 5; // actual No predicted Yes
  p.CostMatrix[1 * 2 + 0] = 2; // actual Yes predicted No
  p.CostMatrix[0] = p.CostMatrix[3] = 0;
  p.ValidationPredictions = static_cast<double*>(malloc(5 * sizeof(double)));
  p.ValidationProbabilities = static_cast<double*>(malloc(5 * sizeof(double)));
  // -7 is never produced as a prediction or probability here, so finding it afterwards means that
  // the row was not written.
  for (int r = 0; r < 5; r++)
    p.ValidationPredictions[r] = p.ValidationProbabilities[r] = -7;
  p.ValidationRows = BitSet(5);

  ConfusionMatrix m;
  m.Init(0);
  m.Resize(2, 0);
  MisclassificationRow* figures = p.PredictAndTallyRows(&data.all, &m);
  ASSERT_NE(figures, nullptr);
  EXPECT_EQ(m.tallyCount, 1);
  // Rows 0, 1 and 2 count: 1.5 + 2 + 1 = 4.5. Row 3 has no actual value and row 4 no prediction.
  EXPECT_DOUBLE_EQ(m.totalWeight, 4.5);
  EXPECT_DOUBLE_EQ(m.cells[0 + 1 * 2], 1.5); // actual No, predicted Yes
  EXPECT_DOUBLE_EQ(m.cells[1 + 0 * 2], 2.0); // actual Yes, predicted No
  EXPECT_DOUBLE_EQ(figures[0].cost, 1.5 * 5);
  // Row 1 costs its weight 2 times 2; row 2 is predicted correctly and adds nothing. Both are in
  // the count of 2 and the weight of 3.
  EXPECT_DOUBLE_EQ(figures[1].cost, 2 * 2);
  EXPECT_DOUBLE_EQ(figures[1].count, 2);
  EXPECT_DOUBLE_EQ(figures[1].weight, 3);
  EXPECT_DOUBLE_EQ(figures[1].misclassifiedCount, 1);
  EXPECT_EQ(p.ValidationPredictions[0], 1);
  EXPECT_EQ(p.ValidationProbabilities[0], 0.8);
  EXPECT_EQ(p.ValidationPredictions[3], -7); // missing actual
  EXPECT_EQ(p.ValidationPredictions[4], -7); // missing prediction
  EXPECT_TRUE(p.ValidationRows.TestBit(2));
  EXPECT_FALSE(p.ValidationRows.TestBit(4));
  // The figures belong to the caller, who releases them with free.
  free(figures);

  // Without the cost matrix every misclassified row costs 1.
  p.MisclassificationMode = 1;
  figures = p.PredictAndTallyRows(&data.all, &m);
  EXPECT_DOUBLE_EQ(figures[0].cost, 1.5);
  free(figures);
  m.Free();
  p.Lda = nullptr;
  SetRowPredictor(ROW_PREDICTOR_LDA, nullptr);
}

TEST(ModelStateTest, BuiltModelAndValidationPredictionsByType)
{
  TableProject data(1, {"No", "Yes"});
  ProjectClass& p = data.project;
  int marker = 0;
  p.ModelType = MODEL_PNN_GRNN;
  EXPECT_FALSE(p.IsModelBuilt());
  p.Network = reinterpret_cast<NetworkModel*>(&marker);
  EXPECT_TRUE(p.IsModelBuilt());
  // For this model type the validation method alone settles the answer: no array of predictions
  // has been allocated yet.
  p.PnnValidationMethod = 2;
  EXPECT_TRUE(p.HasValidationPredictions());
  p.PnnValidationMethod = 1;
  EXPECT_FALSE(p.HasValidationPredictions());
  p.ModelType = MODEL_FOREST;
  p.Forest = reinterpret_cast<ForestClass*>(&marker);
  EXPECT_TRUE(p.IsModelBuilt());
  EXPECT_FALSE(p.HasValidationPredictions()); // out-of-bag validation
  // ModelType still names the forest. With a tree present and validation method 2, the answer now
  // turns on whether the prediction array exists.
  p.SingleTree = reinterpret_cast<TreeClass*>(&marker);
  p.TreeValidationMethod = 2;
  EXPECT_FALSE(p.HasValidationPredictions()); // no validation predictions yet
  p.ValidationPredictions = static_cast<double*>(malloc(sizeof(double)));
  EXPECT_TRUE(p.HasValidationPredictions());
  // The slots hold the address of a local variable, so they are emptied before the project's
  // destructor could release them.
  p.Network = nullptr;
  p.Forest = nullptr;
  p.SingleTree = nullptr;
}
