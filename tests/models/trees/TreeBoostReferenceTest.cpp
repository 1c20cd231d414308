// TreeBoost series against scikit-learn's gradient boosting with the same
// trees: two categories (TreeBoost's score is half the log-odds), many
// categories (softmax from zero scores) and Huber regression (quantiles
// without averaging). Every row's prediction through the row predictor and
// the stored training figures agree to 1e-9.
#include "BoostTestSupport.h"

#include <cmath>

#include "models/trees/boost/TreeBoostSeries.h"
#include "platform/MessagePump.h"

using namespace boosttest;

namespace
{

int PumpCalls = 0;
int CountPump()
{
  PumpCalls++;
  return 1;
}

struct ReferenceCase
{
  const char* Data;       // data file of the fixtures
  bool Categorical;       // categorical target
  int Series;             // series in the model
};

const ReferenceCase ReferenceCases[] = {
    {"breast_cancer", true, 1},
    {"wine", true, 3},
    {"diabetes", false, 1},
};

} // namespace

TEST(TreeBoostReference, EveryRowEqualsScikitLearnGradientBoosting)
{
  const int savedThreads = GlobalConfig.MaxThreads;
  for (const ReferenceCase& c : ReferenceCases)
  {
    SCOPED_TRACE(c.Data);
    Folder folder;
    ProjectClass project;
    ReferenceSettings(project);
    const std::string data =
        MarkedCopy(folder, FixturePath(std::string(c.Data) + ".csv"), c.Categorical, "data.csv");
    ASSERT_EQ(RunBoost(project, data), RESULT_SUCCESS);
    ASSERT_NE(project.BoostSeries, nullptr);
    EXPECT_EQ(CountSeries(project.BoostSeries), c.Series);
    EXPECT_EQ(project.BoostSeries->TreeCount, 20);
    const auto expected = ReadNumberRows(FixturePath(std::string(c.Data) + "_sklearn.csv"));
    ASSERT_EQ(static_cast<int>(expected.size()), project.RowCount);
    std::vector<double> p(8, 0.0);
    for (int row = 0; row < project.RowCount; row++)
    {
      const double predicted = project.PredictRow(row, nullptr, p.data());
      if (!c.Categorical)
      {
        ASSERT_NEAR(predicted, expected[row][0], 1e-9 * std::fabs(expected[row][0])) << row;
        ASSERT_NEAR(project.TrainingPredictions[row], expected[row][0],
                    1e-9 * std::fabs(expected[row][0])) << row;
        continue;
      }
      for (size_t k = 0; k < expected[row].size(); k++)
        ASSERT_NEAR(p[k], expected[row][k], 1e-9) << row << " category " << k;
      if (project.LiftGainCategory >= 0)
      {
        ASSERT_NEAR(project.TrainingProbabilities[row], expected[row][project.LiftGainCategory],
                    1e-9) << row;
      }
    }
    // The series predictor chosen by the target's kind gives the same rows:
    // the value, or the most probable category (equal costs) and the
    // probability of the first category.
    BitSet all(project.RowCount);
    all.SetRange(0, project.RowCount - 1);
    std::vector<double> predicted(project.RowCount, -1.0), probability(project.RowCount, -1.0);
    PumpCalls = 0;
    SetUiPumpThread(CountPump);
    PredictSeries(&project, project.BoostSeries, all, predicted.data(), probability.data(), 0,
                  nullptr);
    SetUiPumpThread(nullptr);
    // The category predictors keep the window live every 500 rows
    // (breast_cancer's 569 rows: once; wine's 178: never).
    if (c.Categorical)
    {
      EXPECT_EQ(PumpCalls, project.RowCount / 500);
    }
    for (int row = 0; row < project.RowCount; row++)
    {
      if (!c.Categorical)
      {
        ASSERT_NEAR(predicted[row], expected[row][0], 1e-9 * std::fabs(expected[row][0])) << row;
        continue;
      }
      size_t best = 0;
      for (size_t k = 1; k < expected[row].size(); k++)
        if (expected[row][k] > expected[row][best])
          best = k;
      ASSERT_EQ(predicted[row], static_cast<double>(best)) << row;
      ASSERT_NEAR(probability[row], expected[row][0], 1e-9) << row;
    }
  }
  GlobalConfig.MaxThreads = savedThreads;
}

TEST(TreeBoostReference, HoldoutErrorNearGbm)
{
  // The data with a column v that marks every fifth row for validation.
  Folder folder;
  const std::string marked = MarkedCopy(folder, FixturePath("breast_cancer.csv"), true, "m.csv");
  std::ifstream in(marked);
  std::string line;
  std::string path = folder.Path("data.csv");
  std::ofstream out(path, std::ios::binary);
  for (int row = -1; std::getline(in, line); row++)
    out << line << (row < 0 ? ",v{UNUSED,CAT}" : (row % 5 == 0 ? ",1" : ",0")) << "\n";
  out.close();

  ProjectClass project;
  project.BoostMaxTrees = 100;
  project.BoostTreeDepth = 5;
  project.BoostRowProportion = 0.5;
  project.BoostAutoShrink = false;
  project.BoostShrinkFactor = 0.1;
  project.BoostMinNodeToSplit = 10;
  project.TreeMinRowsInNode = 5;
  project.BoostPruneSeries = 4;
  project.BoostValidationMethod = 7;
  snprintf(project.ValidationControlVariableName, sizeof(project.ValidationControlVariableName),
           "%s", "v");
  snprintf(project.ValidationControlCategory, sizeof(project.ValidationControlCategory), "%s", "1");
  ASSERT_EQ(RunBoost(project, path), RESULT_SUCCESS);
  ASSERT_EQ(project.BoostSeries->TreeCount, 100);
  int rows = 0, wrong = 0;
  for (int row = project.ValidationRows.NextSetBit(-1); row >= 0;
       row = project.ValidationRows.NextSetBit(row))
  {
    rows++;
    wrong += project.ValidationPredictions[row] != project.GetActualCategory(row);
  }
  ASSERT_EQ(rows, 114);
  const double gbm = std::stod(ReadText(FixturePath("gbm_holdout.txt")));
  EXPECT_NEAR(100.0 * wrong / rows, gbm, 2.0);
}
