// Perceptrons against R's nnet on the same data: cross-validated
// misclassification of two classification sets and the hold-out R^2 of a
// regression (fixtures/nnet_reference.R).
#include "NeuralTestSupport.h"

namespace
{

double Reference(const std::string& name)
{
  std::ifstream in(NeuralFixture("nnet_reference.txt"));
  std::string key;
  double value;
  while (in >> key >> value)
    if (key == name)
      return value;
  ADD_FAILURE() << "no reference figure " << name;
  return NAN;
}

void FourNeurons(ProjectClass& p)
{
  p.MlpLayer1Neurons = 4;
  p.MlpConvergenceTries = 2;
  p.MlpMaxIterations = 300;
}

double ValidationMisclassification(ProjectClass& project)
{
  int n = 0, wrong = 0;
  for (int r = project.ValidationRows.NextSetBit(-1); r >= 0; r = project.ValidationRows.NextSetBit(r))
  {
    n++;
    if (static_cast<int>(project.ValidationPredictions[r]) != static_cast<int>(project.GetTargetValue(r)))
      wrong++;
  }
  return n > 0 ? static_cast<double>(wrong) / n : 1;
}

} // namespace

TEST(MlpReference, TenFoldMisclassificationNearNnet)
{
  struct Case
  {
    const char* File;
    const char* Target;
    const char* Figure;
  } cases[] = {
      {"breast_cancer.csv", "diagnosis", "breast_cancer_cv_misclassification"},
      {"wine.csv", "cultivar", "wine_cv_misclassification"},
  };
  for (const Case& c : cases)
  {
    ScratchFolder folder;
    std::string data = MarkedCopy(folder, ExampleFile(c.File), {{c.Target, "{T,CAT}"}});
    ProjectClass project;
    ASSERT_EQ(RunPerceptron(project, data, 4,
                            [](ProjectClass& p) {
                              FourNeurons(p);
                              p.MlpValidationMethod = 2;
                              p.MlpCvFolds = 10;
                            }),
              RESULT_SUCCESS);
    EXPECT_EQ(project.ValidationRows.CountSetBits(0, -1), project.RowCount);
    const double ours = ValidationMisclassification(project);
    EXPECT_LE(fabs(ours - Reference(c.Figure)), 0.04) << c.File;
  }
}

TEST(MlpReference, DiabetesHoldoutRSquaredNearNnet)
{
  ScratchFolder folder;
  std::string data = MarkedCopy(folder, ExampleFile("diabetes.csv"), {{"progression", "{T}"}});
  ProjectClass project;
  ASSERT_EQ(RunPerceptron(project, data, 4,
                          [](ProjectClass& p) {
                            FourNeurons(p);
                            p.MlpValidationMethod = 3;
                          }),
            RESULT_SUCCESS);
  // The hold-out rows are the ones the reference fitted without.
  std::ifstream in(NeuralFixture("diabetes_validation_rows.txt"));
  std::vector<int> held;
  int row;
  while (in >> row)
    held.push_back(row);
  std::vector<int> ours;
  for (int r = project.ValidationRows.NextSetBit(-1); r >= 0; r = project.ValidationRows.NextSetBit(r))
    ours.push_back(r);
  if (getenv("KAVEX_PRINT_VALIDATION_ROWS"))
    for (int r : ours)
      printf("%d\n", r);
  ASSERT_EQ(ours, held);
  double mean = 0, ss = 0, sse = 0;
  for (int r : ours)
    mean += project.GetTargetValue(r) / ours.size();
  for (int r : ours)
  {
    const double y = project.GetTargetValue(r);
    ss += (y - mean) * (y - mean);
    sse += (y - project.ValidationPredictions[r]) * (y - project.ValidationPredictions[r]);
  }
  const double r2 = 1 - sse / ss;
  // nnet without decay overfits these rows: its fits range widely by
  // seed. The system's network (early stopping on) is no worse than
  // nnet's mean by more than 0.05 and no better than its best by more.
  EXPECT_GE(r2, Reference("diabetes_holdout_r2") - 0.05);
  EXPECT_LE(r2, Reference("diabetes_holdout_r2_best") + 0.05);
}
