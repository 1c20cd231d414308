// The record-by-record data pass and record prediction: a host feeding the
// records through the C interface gets the data, the report and the
// predictions that reading the same records from a data file gives.
#include "TranslateTestSupport.h"

#include <cmath>

#include "deploy/HostInterface.h"
#include "deploy/ScoreInterfaces.h"
#include "project/DataRecord.h"
#include "project/ResultCodes.h"

using namespace translate_test;

namespace
{

struct HostVariable
{
  std::string Name;
  int Role;
  bool Categorical;
};

// The example data with the roles written into the header for the file
// road and handed to the host road.
struct DataSet
{
  const char* File;                    // in examples/
  std::vector<HostVariable> Variables;
};

const DataSet Iris = {"iris.csv",
                      {{"sepal_length", KAVEX_ROLE_PREDICTOR, false},
                       {"sepal_width", KAVEX_ROLE_PREDICTOR, false},
                       {"petal_length", KAVEX_ROLE_PREDICTOR, false},
                       {"petal_width", KAVEX_ROLE_PREDICTOR, false},
                       {"species", KAVEX_ROLE_TARGET, true}}};

const DataSet Diabetes = {"diabetes.csv",
                          {{"age", KAVEX_ROLE_PREDICTOR, false},
                           {"sex", KAVEX_ROLE_PREDICTOR, true},
                           {"bmi", KAVEX_ROLE_PREDICTOR, false},
                           {"bp", KAVEX_ROLE_PREDICTOR, false},
                           {"s1", KAVEX_ROLE_PREDICTOR, false},
                           {"s2", KAVEX_ROLE_PREDICTOR, false},
                           {"s3", KAVEX_ROLE_PREDICTOR, false},
                           {"s4", KAVEX_ROLE_PREDICTOR, false},
                           {"s5", KAVEX_ROLE_PREDICTOR, false},
                           {"s6", KAVEX_ROLE_PREDICTOR, false},
                           {"progression", KAVEX_ROLE_TARGET, false}}};

std::vector<std::string> DataLines(const DataSet& set)
{
  std::istringstream in(ReadFileText(std::string(KAVEX_SOURCE_DIR) + "/examples/" + set.File));
  std::vector<std::string> lines;
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line))
    if (!line.empty())
      lines.push_back(line);
  return lines;
}

// The report with its date and time lines and the data file's name masked.
std::string MaskedReport(char* text)
{
  std::string report = text ? text : "";
  free(text);
  std::istringstream in(report);
  std::string line, out;
  while (std::getline(in, line))
  {
    for (const char* key : {"analysis at", "run time", "Input data file"})
      if (line.find(key) != std::string::npos)
        line = "(masked)";
    out += line + "\n";
  }
  return out;
}

class DataPass : public TranslationFixture
{
protected:
  void SetUp() override
  {
    TranslationFixture::SetUp();
    kavex_initialize();
    Host = kavex_create_project();
    ASSERT_TRUE(Host);
  }
  void TearDown() override
  {
    kavex_free_project(Host);
    TranslationFixture::TearDown();
  }

  // The file road: the records under a header that carries the roles.
  void ReadFile(const DataSet& set, double subset)
  {
    std::string header;
    for (const HostVariable& v : set.Variables)
      header += (header.empty() ? "" : ",") + v.Name +
                (v.Role == KAVEX_ROLE_TARGET ? "{TARGET" : "{P") + (v.Categorical ? ",CAT}" : "}");
    std::string text = header + "\n";
    for (const std::string& line : DataLines(set))
      text += line + "\n";
    WriteFileText(Folder + "/" + set.File, text);
    snprintf(project.DataFileName, sizeof(project.DataFileName), "%s/%s", Folder.c_str(), set.File);
    project.ProjectFileName[0] = '\0';
    project.ModelType = 1;
    project.RandomRowSubset = subset < 100;
    project.RowSubsetPercent = subset;
  }

  // The host road through the C interface; the data pass's result.
  int FeedHost(const DataSet& set, double subset)
  {
    EXPECT_EQ(kavex_reset_data_pass(Host), 0);
    for (const HostVariable& v : set.Variables)
      EXPECT_EQ(kavex_add_variable(Host, v.Name.c_str(), v.Role, v.Categorical), 0);
    EXPECT_EQ(kavex_finish_variables(Host), 0);
    EXPECT_EQ(kavex_set_model_type(Host, 1), 0);
    EXPECT_EQ(kavex_set_row_subset(Host, subset), 0);
    EXPECT_EQ(kavex_start_data_pass(Host, "", 0), 0);
    int number = 1;
    for (const std::string& line : DataLines(set))
    {
      int result = kavex_pass_record(Host, line.c_str(), number++);
      if (result != 0)
        return result;
    }
    return kavex_end_data_pass(Host);
  }

  ProjectClass& HostProject() { return *KavexProjectObject(Host); }

  // Both roads build the model: the reports match, and every row predicted
  // record by record through the host's current record gives the file
  // road's prediction.
  void CompareRoads(const DataSet& set)
  {
    ReadFile(set, 100);
    ASSERT_EQ(project.ValidateProjectSettings(true), RESULT_SUCCESS);
    ASSERT_EQ(project.RunAnalysis(), RESULT_SUCCESS);
    ASSERT_EQ(FeedHost(set, 100), 0);
    ASSERT_EQ(kavex_build_model(Host), 0);
    EXPECT_EQ(MaskedReport(kavex_report_text(Host)), MaskedReport(project.GetReportText()));

    ASSERT_EQ(kavex_prepare_prediction(Host), 0);
    std::vector<std::string> lines = DataLines(set);
    ASSERT_EQ(project.RowCount, static_cast<int>(lines.size()));
    for (size_t r = 0; r < lines.size(); r++)
    {
      std::istringstream fields(lines[r]);
      std::string text;
      for (int column = 0; std::getline(fields, text, ','); column++)
        ASSERT_EQ(kavex_set_text(Host, column, text.c_str()), 0);
      double hosted = 0;
      ASSERT_EQ(kavex_predict(Host, &hosted), 0);
      double filed = project.PredictRow(static_cast<int>(r), nullptr, nullptr);
      if (project.TargetIsCategorical)
      {
        char a[160], b[160];
        kavex_category_text(Host, static_cast<int>(hosted), a, sizeof(a));
        project.TargetVariable->GetCategoryText(static_cast<int>(filed), b, sizeof(b), false, false);
        EXPECT_STREQ(a, b) << "row " << r;
      }
      else
        EXPECT_EQ(hosted, filed) << "row " << r;
    }
  }

  KavexProject* Host = nullptr;
};

TEST_F(DataPass, IrisByRecordGivesTheFileReadsReportAndPredictions)
{
  CompareRoads(Iris);
}

TEST_F(DataPass, DiabetesByRecordGivesTheFileReadsReportAndPredictions)
{
  CompareRoads(Diabetes);
}

// A random subset of 30 percent keeps the same rows on both roads.
TEST_F(DataPass, SubsetKeepsTheFileReadersRows)
{
  ReadFile(Iris, 30);
  ASSERT_EQ(project.LoadData(false), RESULT_SUCCESS);
  ASSERT_EQ(FeedHost(Iris, 30), 0);
  ProjectClass& host = HostProject();
  ASSERT_EQ(host.RowCount, project.RowCount);
  EXPECT_GT(project.RowCount, 25);
  EXPECT_LT(project.RowCount, 75);
  for (int row = 0; row < project.RowCount; row++)
    for (int column = 0; column < project.ColumnCount; column++)
      ASSERT_EQ(host.GetDataValue(row, column), project.GetDataValue(row, column))
          << row << " " << column;
  ASSERT_TRUE(host.TargetVariable);
  EXPECT_TRUE(host.TargetVariable->IsCategorical);
  EXPECT_EQ(host.TargetVariable->CategoryCount, 3);
  ASSERT_EQ(host.TargetCategoryCount, project.TargetCategoryCount);
}

TEST_F(DataPass, VariableNamesAndRecordsAreChecked)
{
  ASSERT_EQ(kavex_reset_data_pass(Host), 0);
  EXPECT_EQ(kavex_finish_variables(Host), RESULT_NO_HEADER_ROW);
  EXPECT_EQ(kavex_add_variable(Host, std::string(60, 'a').c_str(), KAVEX_ROLE_PREDICTOR, 0),
            RESULT_BAD_NAME_LENGTH);
  EXPECT_EQ(kavex_add_variable(Host, "", KAVEX_ROLE_PREDICTOR, 0), RESULT_BAD_NAME_LENGTH);
  EXPECT_EQ(kavex_add_variable(Host, std::string(59, 'a').c_str(), KAVEX_ROLE_PREDICTOR, 0), 0);
  EXPECT_EQ(kavex_add_variable(Host, "Size", KAVEX_ROLE_TARGET, 0), 0);
  EXPECT_EQ(kavex_add_variable(Host, "SIZE", KAVEX_ROLE_PREDICTOR, 0), RESULT_DUPLICATE_VARIABLE);
  ASSERT_EQ(kavex_finish_variables(Host), 0);
  ASSERT_EQ(kavex_start_data_pass(Host, ";", 0), 0);
  EXPECT_EQ(kavex_pass_record(Host, "1;2", 1), 0);
  EXPECT_EQ(kavex_pass_record(Host, "1", 2), RESULT_TOO_FEW_COLUMNS);
  EXPECT_EQ(kavex_pass_record(Host, "1;2;3", 3), RESULT_TOO_MANY_COLUMNS);
  EXPECT_EQ(kavex_pass_record(Host, "1;big", 4), RESULT_TEXT_FOR_CONTINUOUS);
  EXPECT_EQ(kavex_pass_record(Host, "3;4", 5), 0);
  EXPECT_EQ(kavex_end_data_pass(Host), 0);
  EXPECT_EQ(HostProject().RowCount, 2);
  EXPECT_EQ(HostProject().GetDataValue(1, 0), 3.0);

  // Without a model the current record cannot be predicted; a bad column
  // gives 4 and the missing code.
  double value = 0;
  EXPECT_EQ(kavex_predict(Host, &value), RESULT_NO_MODEL);
  EXPECT_EQ(kavex_get_value(Host, -1, &value), RESULT_NO_MODEL);
}

// A stand-in program run-time: drops records whose first value is below 2,
// creates "double" (twice the first value) and puts text into it for the
// record numbered 7; the record numbered 6 prints a line and stores itself
// once more (STOREDATA) before it is kept.
struct StandInProgram
{
  void* OutputContext = nullptr;
  void (*Print)(void*, const char*) = nullptr;
  void* StoreContext = nullptr;
  int (*Store)(void*) = nullptr;
  double Doubled = 0;
  int RecordNumber = 0;
  int Runs = 0;
};
StandInProgram Program;

void* LoadStandIn(ProjectClass*)
{
  Program = StandInProgram();
  return &Program;
}

int RunStandIn(void* runtime, RecordField* fields, int, int recordNumber, bool* keep)
{
  StandInProgram* p = static_cast<StandInProgram*>(runtime);
  p->Runs++;
  p->RecordNumber = recordNumber;
  p->Doubled = fields[0].Value * 2;
  *keep = fields[0].Value >= 2;
  if (recordNumber == 6)
  {
    p->Print(p->OutputContext, "record 6 seen\n");
    if (p->Store(p->StoreContext) != 0)
      return 43;
  }
  return 0;
}

void OutputStandIn(void* runtime, void* context, void (*print)(void*, const char*))
{
  static_cast<StandInProgram*>(runtime)->OutputContext = context;
  static_cast<StandInProgram*>(runtime)->Print = print;
}

void StoreStandIn(void* runtime, int (*store)(void*), void* context)
{
  static_cast<StandInProgram*>(runtime)->Store = store;
  static_cast<StandInProgram*>(runtime)->StoreContext = context;
}

int ReadStandIn(void* runtime, const RecordField* field, char* text, int size, double* value)
{
  StandInProgram* p = static_cast<StandInProgram*>(runtime);
  if (p->RecordNumber == 7)
  {
    snprintf(text, size, "many");
    return PROGRAM_GLOBAL_TEXT;
  }
  *value = p->Doubled;
  return PROGRAM_GLOBAL_NUMBER;
}

TEST_F(DataPass, ProgramDropsRecordsCreatesAVariableAndRefusesText)
{
  ScoreProgramInterface saved = TheScoreProgram;
  TheScoreProgram = ScoreProgramInterface();
  TheScoreProgram.Load = LoadStandIn;
  TheScoreProgram.RunRecord = RunStandIn;
  TheScoreProgram.ReadGlobal = ReadStandIn;
  TheScoreProgram.SetOutputCallback = OutputStandIn;
  TheScoreProgram.SetStoreCallback = StoreStandIn;
  ProjectClass& host = HostProject();
  host.XfmProgramEnabled = 1;
  VarClass* created = new VarClass(&host);
  snprintf(created->Name, sizeof(created->Name), "double");
  created->CreatedByXfm = true;
  created->Role = ROLE_PREDICTOR;
  host.Variables = created;

  ASSERT_EQ(kavex_reset_data_pass(Host), 0);
  ASSERT_EQ(kavex_add_variable(Host, "x", KAVEX_ROLE_PREDICTOR, 0), 0);
  ASSERT_EQ(kavex_add_variable(Host, "y", KAVEX_ROLE_TARGET, 0), 0);
  ASSERT_EQ(kavex_finish_variables(Host), 0);
  ASSERT_EQ(host.ColumnCount, 3);
  ASSERT_EQ(host.FindVariableColumn("double"), 2);
  ASSERT_EQ(kavex_start_data_pass(Host, ",", 0), 0);
  EXPECT_EQ(kavex_pass_record(Host, "1,10", 5), 0);   // dropped
  EXPECT_EQ(kavex_pass_record(Host, "2,20", 6), 0);
  EXPECT_EQ(kavex_pass_record(Host, "3,30", 7), RESULT_TEXT_FOR_CONTINUOUS);
  EXPECT_TRUE(created->IsCategorical);
  EXPECT_EQ(Program.Runs, 3);
  EXPECT_EQ(kavex_end_data_pass(Host), 0);
  TheScoreProgram = saved;
  // Record 6 was stored by its program and then kept: two rows from the
  // second record passed.
  ASSERT_EQ(host.RowCount, 2);
  for (int row = 0; row < 2; row++)
  {
    EXPECT_EQ(host.GetDataValue(row, 0), 2.0);
    EXPECT_EQ(host.GetDataValue(row, 1), 20.0);
    EXPECT_EQ(host.GetDataValue(row, 2), 4.0);
    ASSERT_NE(host.RowSourceRecords, nullptr);
    EXPECT_EQ(host.RowSourceRecords[row], 1);
  }
  // The printed line went into the report under its heading, closed by an
  // empty line when the pass ended.
  char* text = host.GetReportText();
  std::string report;
  for (const char* c = text; c && *c; c++)
    if (*c != '\r')
      report += *c;
  free(text);
  const std::string printed = "\n============  XFM Program Output  ============\nrecord 6 seen\n\n\n";
  ASSERT_GE(report.size(), printed.size());
  EXPECT_EQ(report.substr(report.size() - printed.size()), printed);
}

} // namespace
