#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "deploy/InstallModelTypes.h"
#include "deploy/ScoreInterfaces.h"
#include "deploy/RecordScoring.h"
#include "deploy/ScorePredictors.h"
#include "ScoreTestSupport.h"
#include "models/trees/core/TreeModels.h"
#include "project/PcaModel.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/RowPredictors.h"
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

// The records of a CSV text read by the rules of RFC 4180: fields separated
// by commas, a field in double quotes may hold commas, quotes (doubled) and
// line ends; records end at CR LF or LF outside quotes.
std::vector<std::vector<std::string>> ReadCsvRecords(const std::string& text)
{
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  bool quoted = false, inField = false;
  for (size_t i = 0; i < text.size(); i++)
  {
    char c = text[i];
    if (quoted)
    {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"')
        field += '"', i++;
      else if (c == '"')
        quoted = false;
      else
        field += c;
      continue;
    }
    if (c == '"' && field.empty())
      quoted = inField = true;
    else if (c == ',')
    {
      record.push_back(field);
      field.clear();
      inField = true;
    }
    else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
      continue;
    else if (c == '\n')
    {
      record.push_back(field);
      records.push_back(record);
      record.clear();
      field.clear();
      inField = false;
    }
    else
      field += c, inField = true;
  }
  if (inField || !field.empty())
  {
    record.push_back(field);
    records.push_back(record);
  }
  return records;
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
    return AppendScoreVariable(project, name, role, column);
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

// The residual column is actual minus predicted: rows the model misses
// above and below (predictions 2 and 8 against 3 and 1) give +1 and -7, and
// the statistics add the same residuals (hand sums: 1 + 49 = 50, 1 + 7 = 8).
TEST_F(ScoreDataFileTest, ResidualIsActualMinusPredicted)
{
  AddVariable("x", ROLE_PREDICTOR, 0);
  VarClass* y = AddVariable("y", ROLE_TARGET, 1);
  project.TargetVariable = y;
  project.TargetColumn = 1;
  project.TargetIsCategorical = false;
  project.ModelType = 14;
  project.ScoreOutputFlags = 1 | 2;
  SetScorePredictor(14, PredictTwice);

  std::string input = Write("in.csv", "x,y\n1,3\n4,1\n");
  ScoreStatistics statistics;
  int rows = -1;
  ASSERT_EQ(project.ScoreDataFile(input.c_str(), (folder + "/out.csv").c_str(), &rows, &statistics),
            RESULT_SUCCESS);
  EXPECT_EQ(ReadText(folder + "/out.csv"), "x,y,PredictedValue,ResidualValue\r\n"
                                           "1,3,2,1\r\n"
                                           "4,1,8,-7\r\n");
  EXPECT_DOUBLE_EQ(statistics.SumSquaredResidual, 50.0);
  EXPECT_DOUBLE_EQ(statistics.SumAbsoluteResidual, 8.0);
  EXPECT_DOUBLE_EQ(statistics.MaxAbsoluteResidual, 7.0);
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

  AddVariable("z", ROLE_PREDICTOR, 2);
  // Without the target column: no misclassification figures.
  std::string input = Write("in.csv", "z,other\n7,8\n");
  ScoreStatistics statistics;
  statistics.IsClassification = 1;
  statistics.CategoryCount = 2;
  int rows = 0;
  ASSERT_EQ(project.ScoreDataFile(input.c_str(), (folder + "/out.csv").c_str(), &rows, &statistics),
            RESULT_SUCCESS);
  // x is added (missing in every row); the target is not written when added.
  EXPECT_EQ(ReadText(folder + "/out.csv"), "z,x,Prob_a,Prob_b,PredictedValue,Misclassified\r\n"
                                           "7,?,0.7500000000,0.2500000000,a,?\r\n");
  EXPECT_EQ(statistics.TargetProvided, 0);
  EXPECT_EQ(statistics.MissingTargetRows, 1);

  // With the target: a category text is matched, an unknown one is missing.
  input = Write("in2.csv", "species,x\nA,1\nb,2\nzz,3\n");
  ScoreStatistics second;
  second.IsClassification = 1;
  second.CategoryCount = 2;
  ASSERT_EQ(project.ScoreDataFile(input.c_str(), (folder + "/out2.csv").c_str(), &rows, &second),
            RESULT_SUCCESS);
  EXPECT_EQ(ReadText(folder + "/out2.csv"), "species,x,z,Prob_a,Prob_b,PredictedValue,Misclassified\r\n"
                                            "A,1,?,0.7500000000,0.2500000000,a,0\r\n"
                                            "b,2,?,0.7500000000,0.2500000000,a,1\r\n"
                                            "zz,3,?,0.7500000000,0.2500000000,a,?\r\n");
  EXPECT_EQ(second.TargetProvided, 1);
  EXPECT_EQ(second.RowsEvaluated, 2);
}

TEST_F(ScoreDataFileTest, FailuresGiveTheirResultCodes)
{
  struct RestorePredictor
  {
    ScorePredictFunction saved = GetScorePredictor(14);
    ~RestorePredictor() { SetScorePredictor(14, saved); }
  } restore;
  // The cases before the program's score a type without a predictor, whatever
  // an earlier test installed; from the program's case on it predicts twice.
  SetScorePredictor(14, nullptr);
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
      // A header that names none of the model's predictors.
      {"X1,y\n1,2\n", out, false, RESULT_SCORE_NO_PREDICTORS},
      {"\"x {P}\",y\n1,2\n", out, false, RESULT_SCORE_NO_PREDICTORS},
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
    remove(out.c_str());
    EXPECT_EQ(project.ScoreDataFile(input.c_str(), c.output.c_str(), &rows, &statistics),
              c.expected)
        << (c.input ? c.input : "none");
    EXPECT_EQ(rows, 0);
    if (c.input)
    {
      EXPECT_EQ(ReadText(input), c.input);
    }
    // Nothing is written before the header has been read and matched.
    if (c.expected != RESULT_CANNOT_SCORE && c.expected != RESULT_XFM_PROGRAM_ERROR)
    {
      EXPECT_NE(access(out.c_str(), F_OK), 0) << (c.input ? c.input : "none");
    }
  }
  // A predictor that the program makes is not looked for in the file.
  project.Variables->CreatedByXfm = true;
  project.XfmProgramEnabled = false;
  ScoreStatistics made;
  int madeRows = 0;
  EXPECT_EQ(project.ScoreDataFile(Write("in2.csv", "X1,y\n1,2\n").c_str(), out.c_str(), &madeRows,
                                  &made),
            RESULT_SUCCESS);
  // The report says why a file without the model's predictors was refused.
  std::string report = project.ReportBuffer ? std::string(project.ReportBuffer->GetBytes(), project.ReportBuffer->GetLength()) : "";
  EXPECT_NE(report.find("--> Error: None of the predictor variables of the model is named in the "
                        "header of the scoring file " + folder + "/in.csv."),
            std::string::npos)
      << report;
}

// The training file itself, header attributes and all, scored with the
// single tree built from it: every row gets the prediction the analysis
// stored for it. The file is R's kyphosis data (see fixtures/README.md).
TEST_F(ScoreDataFileTest, TheTrainingFileWithHeaderAttributesScoresAsTheAnalysisPredicted)
{
  InstallAllModelTypes();
  std::string data = Write("kyphosis.csv", ReadText(KAVEX_FIXTURES "/kyphosis.csv"));
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", data.c_str());
  project.ModelType = 1;
  ASSERT_EQ(project.ValidateProjectSettings(true), RESULT_SUCCESS);
  ASSERT_EQ(project.RunAnalysis(), RESULT_SUCCESS);
  ASSERT_TRUE(project.SingleTree);
  ASSERT_EQ(project.RowCount, 81);
  project.ScoreOutputFlags = 1 | 4;

  ScoreStatistics statistics;
  statistics.ModelType = 1;
  ASSERT_TRUE(statistics.PrepareClassification(project.TargetCategoryCount, project.LiftGainCategory));
  statistics.IsClassification = 1;
  int rows = 0;
  std::string out = folder + "/scored.csv";
  ASSERT_EQ(project.ScoreDataFile(data.c_str(), out.c_str(), &rows, &statistics), RESULT_SUCCESS);
  EXPECT_EQ(rows, 81);
  EXPECT_EQ(statistics.TargetProvided, 1);
  std::vector<std::vector<std::string>> records = ReadCsvRecords(ReadText(out));
  ASSERT_EQ(records.size(), 82u);
  EXPECT_EQ(records[0], (std::vector<std::string>{"Kyphosis", "Age", "Number", "Start",
                                                  "PredictedValue", "RowNumber"}));
  std::set<std::string> predicted;
  for (int row = 0; row < 81; row++)
  {
    const std::vector<std::string>& record = records[row + 1];
    ASSERT_EQ(record.size(), 6u) << row;
    char text[200];
    project.TargetVariable->GetCategoryText(static_cast<int>(project.TrainingPredictions[row]),
                                            text, sizeof(text), false, false);
    EXPECT_EQ(record[4], text) << "row " << row + 1;
    EXPECT_EQ(record[5], std::to_string(row + 1));
    predicted.insert(record[4]);
  }
  // Both categories are predicted: the tree did not leave every row at its root.
  EXPECT_EQ(predicted.size(), 2u);
}

// Category texts and names holding the delimiter, quotes and blanks are
// quoted with inner quotes doubled, in the header and in the rows, so that a
// CSV reader finds the same number of fields in every line.
TEST_F(ScoreDataFileTest, TextsWithDelimitersAndQuotesAreQuotedCsvFields)
{
  VarClass* x = AddVariable("x", ROLE_PREDICTOR, 0);
  x->IsCategorical = x->IsCharacter = true;
  ASSERT_EQ(x->AddCategory(-1, "a,b", 2), 0);
  ASSERT_EQ(x->AddCategory(-1, "say \"hi\"", 2), 1);
  VarClass* target = AddVariable("the \"class\"", ROLE_TARGET, 1);
  target->IsCategorical = target->IsCharacter = true;
  ASSERT_EQ(target->AddCategory(-1, "yes, sure", 2), 0);
  ASSERT_EQ(target->AddCategory(-1, "no \"way\"", 2), 1);
  project.TargetVariable = target;
  project.TargetColumn = 1;
  project.TargetIsCategorical = true;
  project.TargetCategoryCount = 2;
  project.ModelType = 4;
  project.ScoreOutputFlags = 1 | 16 | 32;
  // Predicts the category of x's index.
  SetScorePredictor(4, [](ProjectClass* p, const double* values, double* probabilities,
                          ScorePrediction* out) {
    out->Value = values[0] == p->MissingValueCode ? 0 : values[0];
    if (probabilities)
      probabilities[0] = 1 - out->Value, probabilities[1] = out->Value;
  });
  std::string input = Write("in.csv", "\"the \"\"class\"\"\",x\n"
                                      "\"yes, sure\",\"a,b\"\n"
                                      "\"yes, sure\",\"say \"\"hi\"\"\"\n");
  ScoreStatistics statistics;
  statistics.IsClassification = 1;
  statistics.CategoryCount = 2;
  int rows = 0;
  ASSERT_EQ(project.ScoreDataFile(input.c_str(), (folder + "/out.csv").c_str(), &rows, &statistics),
            RESULT_SUCCESS);
  std::vector<std::vector<std::string>> records = ReadCsvRecords(ReadText(folder + "/out.csv"));
  const std::vector<std::vector<std::string>> expected = {
      {"the \"class\"", "x", "Prob_no \"way\"", "Prob_yes, sure", "PredictedValue", "Misclassified"},
      {"yes, sure", "a,b", "0.0000000000", "1.0000000000", "yes, sure", "0"},
      {"yes, sure", "say \"hi\"", "1.0000000000", "0.0000000000", "no \"way\"", "1"}};
  EXPECT_EQ(records, expected) << ReadText(folder + "/out.csv");
}

// A write that fails (a full disk) ends the run with its own result code.
TEST_F(ScoreDataFileTest, AFailedWriteIsReportedAsAWriteFailure)
{
  if (access("/dev/full", W_OK) != 0)
    GTEST_SKIP() << "no /dev/full";
  AddVariable("x", ROLE_PREDICTOR, 0);
  project.ModelType = 14;
  project.ScoreOutputFlags = 1;
  SetScorePredictor(14, PredictTwice);
  std::string text = "x\n";
  for (int i = 0; i < 20000; i++)
    text += "1.5\n";
  std::string input = Write("in.csv", text);
  ScoreStatistics statistics;
  int rows = 0;
  EXPECT_EQ(project.ScoreDataFile(input.c_str(), "/dev/full", &rows, &statistics),
            RESULT_SCORE_WRITE_FAILED);
  EXPECT_STRNE(ResultCodeText(RESULT_SCORE_WRITE_FAILED), ResultCodeText(RESULT_SCORE_OUTPUT_FAILED));
}

// A bound PCA transformation: each record gets its component scores before
// it is predicted. Inputs: u (continuous, missing values filled from its
// surrogate, the categorical variable c) and the indicator of c = "hi".
// PC1 = 1 + 2u + 10[c = hi]. The surrogate of u is 5 + 3[c = "lo"]; its
// category index is looked up again before the records are read.
TEST_F(ScoreDataFileTest, BoundPcaComponentsAreComputedForEveryRecord)
{
  AddVariable("u", ROLE_UNUSED, 0);
  VarClass* c = AddVariable("c", ROLE_UNUSED, 1);
  c->IsCategorical = c->IsCharacter = true;
  ASSERT_EQ(c->AddCategory(-1, "lo", 2), 0);
  ASSERT_EQ(c->AddCategory(-1, "hi", 2), 1);
  VarClass* pc = AddVariable("PC1", ROLE_PREDICTOR, 2);
  pc->IsPcaComponent = true;
  pc->PcaComponentIndex = 0;
  AddVariable("y", ROLE_TARGET, 3);
  project.TargetColumn = 3;
  project.TargetIsCategorical = false;
  PcaModel* model = new PcaModel();
  ASSERT_TRUE(model->Allocate(2, 1));
  snprintf(model->Inputs[0].VariableName, sizeof(model->Inputs[0].VariableName), "U");
  model->Inputs[0].Kind = CORRELATION_CONTINUOUS;
  model->Inputs[0].DefaultValue = 100;
  snprintf(model->Inputs[1].VariableName, sizeof(model->Inputs[1].VariableName), "c");
  snprintf(model->Inputs[1].CategoryText, sizeof(model->Inputs[1].CategoryText), "hi");
  snprintf(model->Inputs[1].DefaultCategoryText, sizeof(model->Inputs[1].DefaultCategoryText), "lo");
  model->Inputs[1].Kind = CORRELATION_INDICATOR;
  model->Coefficient(0, 0) = 2;
  model->Coefficient(1, 0) = 10;
  model->Coefficient(2, 0) = 1;
  PcaSurrogateList* list = model->AddSurrogateList("u");
  ASSERT_TRUE(list);
  SurrogateEntry* entry = new SurrogateEntry();
  snprintf(entry->SurrogateName, sizeof(entry->SurrogateName), "C");
  snprintf(entry->CategoryText, sizeof(entry->CategoryText), "lo");
  entry->CategoryIndex = 1;   // stale: "lo" is category 0 now
  entry->Degree = 1;
  entry->Coefficients[0] = 5;
  entry->Coefficients[1] = 3;
  list->First = entry;
  project.BoundPca = model;
  project.UseBoundPca = 1;
  project.ModelType = 14;
  project.ScoreOutputFlags = 1;
  // The model predicts PC1 itself.
  SetScorePredictor(14, [](ProjectClass*, const double* values, double*, ScorePrediction* out) {
    out->Value = values[2];
  });
  std::string input = Write("in.csv", "u,c\n1,hi\n2,lo\n,lo\n,hi\n");
  ScoreStatistics statistics;
  int rows = 0;
  ASSERT_EQ(project.ScoreDataFile(input.c_str(), (folder + "/out.csv").c_str(), &rows, &statistics),
            RESULT_SUCCESS);
  // 1+2+10; 1+4; u from its surrogate 5+3 = 8: 1+16; surrogate 5: 1+10+10.
  EXPECT_EQ(ReadText(folder + "/out.csv"), "u,c,PC1,PredictedValue\r\n"
                                           "1,hi,13,13\r\n"
                                           "2,lo,5,5\r\n"
                                           "?,lo,17,17\r\n"
                                           "?,hi,21,21\r\n");
}

// The network model's evaluation buffers are prepared once before the
// records and freed once after them.
TEST_F(ScoreDataFileTest, NetworkBuffersArePreparedAroundTheRecords)
{
  static int prepared, released;
  prepared = released = 0;
  SetNetworkBufferHandlers([](NetworkModel*) { prepared++; }, [](NetworkModel*) { released++; });
  AddVariable("x", ROLE_PREDICTOR, 0);
  project.ModelType = 14;
  SetScorePredictor(14, PredictTwice);
  static char standIn;
  project.Network = reinterpret_cast<NetworkModel*>(&standIn);
  std::string input = Write("in.csv", "x\n1\n2\n3\n");
  ScoreStatistics statistics;
  int rows = 0;
  EXPECT_EQ(project.ScoreDataFile(input.c_str(), (folder + "/out.csv").c_str(), &rows, &statistics),
            RESULT_SUCCESS);
  project.Network = nullptr;
  SetNetworkBufferHandlers(nullptr, nullptr);
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(prepared, 1);
  EXPECT_EQ(released, 1);
}

// A saved project opened for record-by-record scoring: its buffers are set
// up for its columns and categories; a project without a model gives 7, a
// file that never opens the reader's result after the retries, and an
// enabled program that does not load gives 8.
TEST_F(ScoreDataFileTest, ProjectsOpenForRecordScoring)
{
  InstallAllModelTypes();
  std::string data = Write("kyphosis.csv", ReadText(KAVEX_FIXTURES "/kyphosis.csv"));
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", data.c_str());
  project.ModelType = 1;
  char message[400] = "";
  ASSERT_EQ(project.SaveProjectFile((folder + "/empty.kvx").c_str(), message, sizeof(message)),
            RESULT_SUCCESS)
      << message;
  ASSERT_EQ(project.ValidateProjectSettings(true), RESULT_SUCCESS);
  ASSERT_EQ(project.RunAnalysis(), RESULT_SUCCESS);
  ASSERT_EQ(project.SaveProjectFile((folder + "/built.kvx").c_str(), message, sizeof(message)),
            RESULT_SUCCESS)
      << message;

  ProjectClass scoring;
  ASSERT_EQ(scoring.OpenProjectForScoring((folder + "/built.kvx").c_str(), nullptr), RESULT_SUCCESS);
  RecordScoringState* state = dynamic_cast<RecordScoringState*>(scoring.RecordScoring);
  ASSERT_NE(state, nullptr);
  ASSERT_EQ(scoring.ColumnCount, 4);
  EXPECT_EQ(state->Values, std::vector<double>(4, scoring.MissingValueCode));
  EXPECT_EQ(state->Probabilities.size(), 2u);
  EXPECT_TRUE(state->Votes.empty());
  ASSERT_EQ(state->Fields.size(), 4u);
  EXPECT_STREQ(state->Fields[2].Variable->Name, "Number");

  // An enabled program that a build without the XFM engine cannot load.
  ScoreProgramInterface engine = TheScoreProgram;
  TheScoreProgram = ScoreProgramInterface();
  scoring.XfmProgramEnabled = 1;
  EXPECT_EQ(scoring.PrepareRecordScoring(), RESULT_XFM_PROGRAM_ERROR);
  TheScoreProgram = engine;

  ProjectClass unbuilt;
  EXPECT_EQ(unbuilt.OpenProjectForScoring((folder + "/empty.kvx").c_str(), nullptr), RESULT_NO_MODEL);
  ProjectClass absent;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(absent.OpenProjectForScoring((folder + "/absent.kvx").c_str(), nullptr),
            RESULT_PROJECT_OPEN_FAILED);
  // Six attempts, each followed by half a second.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900));
}
