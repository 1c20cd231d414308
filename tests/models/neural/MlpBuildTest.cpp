// Builds of the perceptron as a user runs them: reports, validation,
// failures, thread counts.
#include "NeuralTestSupport.h"

#include "project/ModelSizeTable.h"

// Data that cannot give a network: the build fails with its line and
// leaves no model.
TEST(MlpBuild, UnbuildableDataFailsWithItsLine)
{
  struct Case
  {
    const char* Data;
    const char* Line;
  };
  const Case cases[] = {
      {"y{T},x{P}\n5,1\n5,2\n5,3\n5,4\n5,5\n5,6\n", "\nError: All of the target values are the same.\n"},
      // One usable row: no predictor can vary.
      {"y{T},x{P}\n1,1\n", "There are no predictor variables with more than one"},
      // Rows without weight leave first: the one row left varies in nothing.
      {"y{T},x{P},w{W}\n1,1,1\n2,2,0\n3,3,0\n", "There are no predictor variables with more than one"},
      {"y{T},x{P}\n1,1\n2,\n", "There are no predictor variables with more than one"},
      {"y{T},x{P}\n1,2\n2,2\n3,2\n", "There are no predictor variables with more than one"},
      {"y{T},x{P}\n1,1\n2,2\n3,3\n4,4\n5,5\n6,6\n7,7\n8,8\n9,9\n10,10\n",
       "--> There are too few training rows (10) to do overfitting proection with holdout data.\n"},
  };
  const Case refused = {"y{T},x{P}\n1,1\n2,2\n",
                        "\nError: The maximum number of hidden layer 1 neurons (2) is less than the minimum (3).\n"};
  {
    ScratchFolder folder;
    std::string path = folder.Path("check.csv");
    std::ofstream(path, std::ios::binary) << refused.Data;
    ProjectClass project;
    EXPECT_NE(RunPerceptron(project, path, 1,
                            [](ProjectClass& p) {
                              p.MlpOptimizeLayer1 = 1;
                              p.MlpSearchMinNeurons = 3;
                              p.MlpSearchMaxNeurons = 2;
                            }),
              RESULT_SUCCESS);
    EXPECT_EQ(project.Network, nullptr);
    EXPECT_NE(StableReport(project).find(refused.Line), std::string::npos);
  }
  for (const Case& c : cases)
  {
    ScratchFolder folder;
    std::string path = folder.Path("check.csv");
    std::ofstream(path, std::ios::binary) << c.Data;
    ProjectClass project;
    int result = RunPerceptron(project, path, 1, [](ProjectClass& p) { p.MlpMissingValues = 0; });
    EXPECT_NE(result, RESULT_SUCCESS) << c.Line;
    EXPECT_EQ(project.Network, nullptr) << c.Line;
    std::string report = StableReport(project);
    EXPECT_NE(report.find(c.Line), std::string::npos) << c.Line << "\n" << report;
  }
}

// Validation folds and the size search run on worker threads: one thread
// or four give the same report.
TEST(MlpBuild, SameReportWithOneAndFourThreads)
{
  ScratchFolder folder;
  std::string data = MarkedCopy(folder, ExampleFile("iris.csv"), {{"species", "{T,CAT}"}});
  std::string reports[2];
  for (int i = 0; i < 2; i++)
  {
    ProjectClass project;
    ASSERT_EQ(RunPerceptron(project, data, i == 0 ? 1 : 4,
                            [](ProjectClass& p) {
                              p.MlpValidationMethod = 2;
                              p.MlpCvFolds = 4;
                              p.MlpOptimizeLayer1 = 1;
                              p.MlpSearchMinNeurons = 1;
                              p.MlpSearchMaxNeurons = 3;
                              p.MlpSearchCvFolds = 3;
                              p.MlpComputeImportance = 1;
                            }),
              RESULT_SUCCESS);
    reports[i] = StableReport(project);
  }
  EXPECT_EQ(reports[0], reports[1]);
  EXPECT_NE(reports[0].find("Model Size Summary Report"), std::string::npos);
  EXPECT_NE(reports[0].find(" <-- Optimal size"), std::string::npos);
  EXPECT_NE(reports[0].find("---  Validation Data  ---"), std::string::npos);
}

// Every validation method and training method runs to a model with its
// report sections; training methods other than scaled conjugate gradient
// list their phases.
TEST(MlpBuild, EachValidationAndTrainingMethodRuns)
{
  struct Case
  {
    const char* Name;
    void (*Configure)(ProjectClass&);
    const char* Line;
  } cases[] = {
      {"none", [](ProjectClass& p) { p.MlpValidationMethod = 1; }, "Validation method: None"},
      {"v-fold", [](ProjectClass& p) { p.MlpValidationMethod = 2; }, "---  Validation Data  ---"},
      {"hold-out", [](ProjectClass& p) { p.MlpValidationMethod = 3; }, "---  Validation Data  ---"},
      {"leave-one-out", [](ProjectClass& p) { p.MlpValidationMethod = 5; },
       "---  Validation Data  ---"},
      {"control variable", [](ProjectClass& p) { p.MlpValidationMethod = 7; },
       "---  Validation Data  ---"},
      {"traditional conjugate gradient", [](ProjectClass& p) { p.MlpTrainingMethod = 2; },
       "Conjugate gradient  "},
      {"differential evolution",
       [](ProjectClass& p) {
         p.MlpStartMethod = 2;
         p.DePopulation = 20;
         p.DeOverPopulation = 20;
         p.DeMaxGenerations = 3;
         p.DeCgSteps = 2;
       },
       "Differential evolution  "},
      {"enhanced differential evolution",
       [](ProjectClass& p) {
         p.MlpStartMethod = 2;
         p.MlpTrainingMethod = 2;
         p.DeUseMethod1 = 0;
         p.DeUseMethod2 = 1;
         p.DePopulation = 20;
         p.DeOverPopulation = 20;
         p.DeMaxGenerations = 3;
       },
       "Enhanced Diff. Ev.      "},
  };
  ScratchFolder folder;
  std::string data = MarkedCopy(folder, ExampleFile("iris.csv"), {{"species", "{T,CAT}"}});
  for (const Case& c : cases)
  {
    ProjectClass project;
    ASSERT_EQ(RunPerceptron(project, data, 2, c.Configure), RESULT_SUCCESS) << c.Name;
    ASSERT_NE(project.Network, nullptr) << c.Name;
    std::string report = StableReport(project);
    EXPECT_NE(report.find(c.Line), std::string::npos) << c.Name << "\n" << report;
    // The network predicts the training rows well whatever trained it.
    int wrong = 0;
    for (int r = project.RunRowsCopy.NextSetBit(-1); r >= 0; r = project.RunRowsCopy.NextSetBit(r))
      if (static_cast<int>(project.TrainingPredictions[r]) != static_cast<int>(project.GetTargetValue(r)))
        wrong++;
    EXPECT_LT(wrong, 30) << c.Name;
  }
}

// The size table's order by hand: the validation error decides, then the
// second validation figure; rows equal in both compare equal.
TEST(MlpSizeSearch, CompareSizeRowsByErrorThenSecondFigure)
{
  ProjectClass project;
  project.ModelSizeRows = static_cast<ModelSizeRow*>(calloc(4, sizeof(ModelSizeRow)));
  project.ModelSizeRowCount = 4;
  const double figures[4][2] = {{0.3, 0.1}, {0.2, 0.5}, {0.3, 0.1}, {0.3, 0.05}};
  for (int i = 0; i < 4; i++)
  {
    project.ModelSizeRows[i].validationError = figures[i][0];
    project.ModelSizeRows[i].validationMeasure2 = figures[i][1];
  }
  const struct { int a, b, order; } cases[] = {
      {0, 1, 1}, {1, 0, -1}, {0, 2, 0}, {2, 0, 0}, {0, 3, 1}, {3, 0, -1}, {1, 3, -1}, {3, 3, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(CompareSizeRows(&project, c.a, c.b), c.order) << c.a << " " << c.b;
}

// Search validation 3: the rows of the control variable's category score
// networks trained on the other rows. Here those rows carry the opposite
// class of their neighbours, so a network trained without them misses
// nearly all of them (about 100% misclassified), while one scored on its
// own training rows misses at most a quarter.
TEST(MlpSizeSearch, ControlVariableRowsScoreTheOtherRowsNetworks)
{
  ScratchFolder folder;
  std::string path = folder.Path("control.csv");
  {
    std::ofstream out(path, std::ios::binary);
    out << "x{P},set{UNUSED,CAT},y{T,CAT}\n";
    for (int x = 1; x <= 40; x++)
    {
      const bool held = x % 4 == 0;
      const int y = (x > 20) != held ? 1 : 0;
      out << x << "," << (held ? "test" : "train") << "," << y << "\n";
    }
  }
  ProjectClass project;
  ASSERT_EQ(RunPerceptron(project, path, 1,
                          [](ProjectClass& p) {
                            p.MlpOptimizeLayer1 = 1;
                            p.MlpSearchMinNeurons = 2;
                            p.MlpSearchMaxNeurons = 3;
                            p.MlpSearchStep = 1;
                            p.MlpSearchValidation = 3;
                            p.MlpMaxIterations = 200;
                            snprintf(p.ValidationControlVariableName, 60, "%s", "set");
                            snprintf(p.ValidationControlCategory, 150, "%s", "test");
                          }),
            RESULT_SUCCESS);
  ASSERT_GE(project.ModelSizeRowCount, 4);
  for (int size = 2; size <= 3; size++)
    EXPECT_GT(project.ModelSizeRows[size].validationError, 60.0) << "size " << size;
  EXPECT_NE(StableReport(project).find(
                "Network size evaluation was performed using training data.\n"),
            std::string::npos);
}
