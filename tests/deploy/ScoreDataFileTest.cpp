#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "deploy/ScoreInterfaces.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/ScoreStatistics.h"

namespace
{
std::string ReadText(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Continuous model: twice the first data column.
void PredictTwice(ProjectClass* project, const double* values, double*, ScorePrediction* out)
{
  out->Value = values[0] == project->MissingValueCode ? project->MissingValueCode : 2 * values[0];
}

// Categorical model: category 1 ("a") with probabilities 0.25 and 0.75.
void PredictA(ProjectClass*, const double*, double* probabilities, ScorePrediction* out)
{
  out->Value = 1;
  if (probabilities)
  {
    probabilities[0] = 0.25;
    probabilities[1] = 0.75;
  }
}

struct ScoreDataFileTest : ::testing::Test
{
  ProjectClass project;
  std::string folder;

  void SetUp() override
  {
    char pattern[] = "/tmp/kavex-score-XXXXXX";
    folder = mkdtemp(pattern);
  }
  void TearDown() override
  {
    SetScorePredictor(14, nullptr);
    SetScorePredictor(4, nullptr);
    std::string command = "rm -rf '" + folder + "'";
    EXPECT_EQ(system(command.c_str()), 0);
  }
  std::string Write(const std::string& name, const std::string& text)
  {
    std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  VarClass* AddVariable(const char* name, int role, int column)
  {
    VarClass* variable = new VarClass(&project);
    snprintf(variable->Name, sizeof(variable->Name), "%s", name);
    variable->Role = role;
    variable->SetColumn(column);
    variable->ScoreOutput = true;
    VarClass** tail = &project.Variables;
    while (*tail)
      tail = &(*tail)->Next;
    *tail = variable;
    project.ColumnCount = column + 1;
    return variable;
  }
};
} // namespace

TEST_F(ScoreDataFileTest, ContinuousTargetColumnsAndStatistics)
{
  AddVariable("x", ROLE_PREDICTOR, 0);
  VarClass* y = AddVariable("y", ROLE_TARGET, 1);
  project.TargetVariable = y;
  project.TargetColumn = 1;
  project.TargetIsCategorical = false;
  project.ModelType = 14;
  project.ScoreOutputFlags = 1 | 2 | 4;
  SetScorePredictor(14, PredictTwice);

  std::string input = Write("in.csv", "X{cm},extra,y\n1,a,2\n2.5,b,5\n?,c,1\n\n");
  ScoreStatistics statistics;
  int rows = -1;
  ASSERT_EQ(project.ScoreDataFile(input.c_str(), (folder + "/out.csv").c_str(), &rows, &statistics),
            RESULT_SUCCESS);
  EXPECT_EQ(rows, 3);
  // The file-only column is not written; a name with a brace matches x.
  // Lines end in CR LF, as every file of the buffered writer.
  EXPECT_EQ(ReadText(folder + "/out.csv"), "X,y,PredictedValue,ResidualValue,RowNumber\r\n"
                                           "1,2,2,0,1\r\n"
                                           "2.5,5,5,0,2\r\n"
                                           "?,1,?,?,3\r\n");
  EXPECT_EQ(statistics.TargetProvided, 1);
  EXPECT_EQ(statistics.RowsScored, 3);
  EXPECT_EQ(statistics.RowsEvaluated, 2);
  EXPECT_EQ(statistics.MissingPredictionRows, 1);
  EXPECT_DOUBLE_EQ(statistics.SumActual, 7.0);
  EXPECT_DOUBLE_EQ(statistics.SumSquaredResidual, 0.0);
}

TEST_F(ScoreDataFileTest, CategoricalProbabilitiesInCategoryOrderAndAddedVariables)
{
  AddVariable("x", ROLE_PREDICTOR, 0);
  VarClass* species = AddVariable("species", ROLE_TARGET, 1);
  species->IsCategorical = species->IsCharacter = true;
  ASSERT_EQ(species->AddCategory(-1, "b", 2), 0);
  ASSERT_EQ(species->AddCategory(-1, "a", 2), 1);
  project.TargetVariable = species;
  project.TargetColumn = 1;
  project.TargetIsCategorical = true;
  project.TargetCategoryCount = 2;
  project.ModelType = 4;
  project.ScoreOutputFlags = 1 | 16 | 32;
  SetScorePredictor(4, PredictA);

  // Without the target column: no misclassification figures.
  std::string input = Write("in.csv", "other\n7\n");
  ScoreStatistics statistics;
  statistics.IsClassification = 1;
  statistics.CategoryCount = 2;
  int rows = 0;
  ASSERT_EQ(project.ScoreDataFile(input.c_str(), (folder + "/out.csv").c_str(), &rows, &statistics),
            RESULT_SUCCESS);
  // x is added (missing in every row); the target is not written when added.
  EXPECT_EQ(ReadText(folder + "/out.csv"), "x,Prob_a,Prob_b,PredictedValue,Misclassified\r\n"
                                           "?,0.7500000000,0.2500000000,a,?\r\n");
  EXPECT_EQ(statistics.TargetProvided, 0);
  EXPECT_EQ(statistics.MissingTargetRows, 1);

  // With the target: a category text is matched, an unknown one is missing.
  input = Write("in2.csv", "species,x\nA,1\nb,2\nzz,3\n");
  ScoreStatistics second;
  second.IsClassification = 1;
  second.CategoryCount = 2;
  ASSERT_EQ(project.ScoreDataFile(input.c_str(), (folder + "/out2.csv").c_str(), &rows, &second),
            RESULT_SUCCESS);
  EXPECT_EQ(ReadText(folder + "/out2.csv"), "species,x,Prob_a,Prob_b,PredictedValue,Misclassified\r\n"
                                            "A,1,0.7500000000,0.2500000000,a,0\r\n"
                                            "b,2,0.7500000000,0.2500000000,a,1\r\n"
                                            "zz,3,0.7500000000,0.2500000000,a,?\r\n");
  EXPECT_EQ(second.TargetProvided, 1);
  EXPECT_EQ(second.RowsEvaluated, 2);
}

TEST_F(ScoreDataFileTest, FailuresGiveTheirResultCodes)
{
  AddVariable("x", ROLE_PREDICTOR, 0);
  project.ModelType = 14;
  std::string out = folder + "/out.csv";
  struct Case
  {
    const char* input; // null: no file
    std::string output;
    bool program;
    int expected;
  };
  const Case cases[] = {
      {nullptr, out, false, RESULT_DATA_FILE_OPEN_FAILED},
      {"x\n1\n", folder + "/no/dir/out.csv", false, RESULT_SCORE_OUTPUT_FAILED},
      {"\n", out, false, RESULT_SCORE_INPUT_EMPTY},
      {"1,2\n3,4\n", out, false, RESULT_NO_HEADER_ROW},
      {"x\n1\n", out, false, RESULT_CANNOT_SCORE},
      {"x\n1\n", out, true, RESULT_XFM_PROGRAM_ERROR},
      // Scoring onto the input would empty it before its first row.
      {"x\n1\n", folder + "/./in.csv", false, RESULT_OUTPUT_IS_INPUT},
  };
  for (const Case& c : cases)
  {
    std::string input = folder + "/absent.csv";
    if (c.input)
      input = Write("in.csv", c.input);
    if (c.program)
      SetScorePredictor(14, PredictTwice);
    project.XfmProgramEnabled = c.program;
    ScoreStatistics statistics;
    int rows = -1;
    EXPECT_EQ(project.ScoreDataFile(input.c_str(), c.output.c_str(), &rows, &statistics),
              c.expected)
        << (c.input ? c.input : "none");
    EXPECT_EQ(rows, 0);
    if (c.input)
      EXPECT_EQ(ReadText(input), c.input);
  }
}
