#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "DataTestSupport.h"
#include "foundation/BufferedFile.h"
#include "foundation/DataCache.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"

namespace
{

// Reads a stored fixture into a fresh project and returns the result.
int LoadFixture(ProjectClass* project, const char* name)
{
  SetDataFile(project, DataFixture(name));
  return project->LoadData(false);
}

// The names of the variables in column order.
std::vector<std::string> VariableNames(ProjectClass* project)
{
  std::vector<std::string> names;
  for (VarClass* variable = project->Variables; variable; variable = variable->Next)
    names.push_back(variable->Name);
  return names;
}

// The stored values of one column.
std::vector<double> ColumnValues(ProjectClass* project, int column)
{
  std::vector<double> values;
  for (int row = 0; row < project->RowCount; row++)
    values.push_back(project->GetDataValue(row, column));
  return values;
}

// The category texts of a column's stored rows.
std::vector<std::string> ColumnTexts(ProjectClass* project, int column)
{
  VarClass* variable = project->FindVariableByColumn(column);
  std::vector<std::string> texts;
  for (int row = 0; row < project->RowCount; row++)
  {
    double value = project->GetDataValue(row, column);
    CategoryEntry* entry = value == project->MissingValueCode ? nullptr : variable->GetCategoryEntry(static_cast<int>(value));
    texts.push_back(entry && entry->Name ? entry->Name : "<missing>");
  }
  return texts;
}

// Each data-file error gives its result code and its exact report lines.
TEST(DataFileRead, ErrorsGiveTheirResultAndReportLines)
{
  struct Case
  {
    const char* fixture;
    int result;
    const char* report;
  };
  const Case cases[] = {
      {"empty.csv", RESULT_NO_HEADER_ROW,
       "\n--> Error: Unable to find variable names on the first row of the data file.\n\n"},
      {"error_35_no_names.csv", RESULT_NO_HEADER_ROW,
       "\n--> Error: Unable to find variable names on the first row of the data file.\n\n"},
      {"error_36_duplicate_name.csv", RESULT_DUPLICATE_VARIABLE,
       "\n--> Error: The same variable name appears more than once in the data file: y\n\n"},
      {"error_36_bad_attribute.csv", RESULT_DUPLICATE_VARIABLE, "Unrecognized attribute for B: \"BOGUS\"\n"},
      {"error_58_too_few_columns.csv", RESULT_TOO_FEW_COLUMNS,
       "\n--> Error on data record 2: There are 2 columns in the data record but 3 variables were defined.\n\n"
       "Record: 1,2\n\n"},
      {"error_59_too_many_columns.csv", RESULT_TOO_MANY_COLUMNS,
       "\n--> Error on data record 1: There are 3 columns in the data record but only 1 variables were defined.\n\n"
       "Record: 1,2,3\n\n"},
      {"no_such_file.csv", RESULT_DATA_FILE_OPEN_FAILED, "\n--> Error: Unable to open the input data file.\n\n"},
      // A NUL byte once ended a line, so one followed by a line end ended
      // the data without a word; now it names its record.
      {"nul_line_ends.csv", RESULT_DATA_READ_ERROR,
       "\n--> Error: The first row of the data file holds a NUL byte (character code 0).\n\n"},
      {"error_12_nul_in_record.csv", RESULT_DATA_READ_ERROR,
       "\n--> Error on data record 3: The data record holds a NUL byte (character code 0).\n\n"},
  };
  for (const Case& c : cases)
  {
    ProjectClass project;
    EXPECT_EQ(LoadFixture(&project, c.fixture), c.result) << c.fixture;
    EXPECT_EQ(ReportText(&project), c.report) << c.fixture;
    EXPECT_FALSE(project.DataRead) << c.fixture;
  }

  ProjectClass project;
  EXPECT_EQ(project.LoadData(false), RESULT_NO_DATA_FILE);
  EXPECT_EQ(ReportText(&project), "\n--> Error: No input data file was specified.\n\n");
  EXPECT_EQ(project.EnsureVariablesLoaded(), RESULT_NO_ROWS);
  EXPECT_EQ(project.LoadVariablesFromDataFile(), RESULT_NO_DATA_FILE);
}

TEST(DataFileRead, HeaderOnlyAndEmptyFilesGiveNoRows)
{
  ProjectClass project;
  ASSERT_EQ(LoadFixture(&project, "header_only.csv"), RESULT_SUCCESS);
  EXPECT_EQ(VariableNames(&project), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(project.RowCount, 0);
  EXPECT_TRUE(project.DataRead);
}

TEST(DataFileRead, HeaderAttributesSetRolesAndTypes)
{
  ProjectClass project;
  ASSERT_EQ(LoadFixture(&project, "header_attributes.csv"), RESULT_SUCCESS);
  EXPECT_EQ(VariableNames(&project), (std::vector<std::string>{"Age", "Sex", "Income, net"}));
  VarClass* age = project.FindVariableByColumn(0);
  VarClass* sex = project.FindVariableByColumn(1);
  VarClass* income = project.FindVariableByColumn(2);
  EXPECT_EQ(age->Role, ROLE_TARGET);
  EXPECT_EQ(project.TargetVariable, age);
  EXPECT_EQ(project.TargetColumn, 0);
  EXPECT_EQ(sex->Role, ROLE_UNUSED);
  EXPECT_TRUE(sex->IsCategorical);
  EXPECT_EQ(income->Role, ROLE_PREDICTOR);
  EXPECT_EQ(ColumnValues(&project, 0), (std::vector<double>{31, 45}));
  // "2,500" is one quoted field; with '.' as decimal point it is no number,
  // but the predictor is in use, so it became categorical on a second pass.
  EXPECT_TRUE(income->IsCategorical);
  EXPECT_EQ(project.WidestVariableName, 11);
}

TEST(DataFileRead, LaterAttributesOverrideEarlierOnesAndTargetsMoveOn)
{
  DataTestFolder folder;
  ProjectClass project;
  SetDataFile(&project, folder.Write("roles.csv", "A{T},B{ W },C{cat, cont, p},D{STRING}\n1,2,3,x\n"));
  ASSERT_EQ(project.LoadData(false), RESULT_SUCCESS);
  EXPECT_EQ(project.FindVariableByColumn(0)->Role, ROLE_TARGET);
  EXPECT_EQ(project.FindVariableByColumn(1)->Role, ROLE_WEIGHT);
  EXPECT_FALSE(project.FindVariableByColumn(2)->IsCategorical);
  EXPECT_EQ(project.FindVariableByColumn(2)->Role, ROLE_PREDICTOR);
  EXPECT_TRUE(project.FindVariableByColumn(3)->IsCharacter);
  EXPECT_DOUBLE_EQ(project.RowWeight(0), 2.0);

  // A second file names another target: the old one is unused now, and a
  // variable the file no longer has is gone with the project's reference.
  SetDataFile(&project, folder.Write("roles2.csv", "B{TARGET},C\n1,2\n"));
  ASSERT_EQ(project.LoadData(false), RESULT_SUCCESS);
  EXPECT_EQ(VariableNames(&project), (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(project.TargetVariable, project.FindVariableByColumn(0));
  EXPECT_EQ(project.FindVariableByColumn(1)->Role, ROLE_PREDICTOR);
  EXPECT_DOUBLE_EQ(project.RowWeight(0), 1.0);
}

TEST(DataFileRead, NamesAreMatchedWithoutCaseAndKeepTheirSettings)
{
  DataTestFolder folder;
  ProjectClass project;
  SetDataFile(&project, folder.Write("a.csv", "Income{P},Y\n1,2\n"));
  ASSERT_EQ(project.LoadData(false), RESULT_SUCCESS);
  VarClass* income = project.FindVariableByColumn(0);
  VarClass* y = project.FindVariableByColumn(1);
  y->Role = ROLE_WEIGHT;
  SetDataFile(&project, folder.Write("b.csv", "y,INCOME,New\n1,2,3\n"));
  ASSERT_EQ(project.LoadData(false), RESULT_SUCCESS);
  EXPECT_EQ(VariableNames(&project), (std::vector<std::string>{"y", "INCOME", "New"}));
  EXPECT_EQ(project.FindVariableByColumn(1), income);
  EXPECT_EQ(income->Role, ROLE_PREDICTOR);
  EXPECT_EQ(project.FindVariableByColumn(0), y);
  EXPECT_EQ(y->Role, ROLE_WEIGHT);
  EXPECT_DOUBLE_EQ(project.RowWeight(0), 1.0);
  EXPECT_EQ(project.FindVariableByColumn(2)->Role, ROLE_UNUSED);
  EXPECT_EQ(ColumnValues(&project, 1), (std::vector<double>{2}));
}

TEST(DataFileRead, TextInAnInUseNumericColumnReadsTheFileAgain)
{
  ProjectClass project;
  ASSERT_EQ(LoadFixture(&project, "error_24_text_in_numeric.csv"), RESULT_SUCCESS);
  EXPECT_EQ(ReportText(&project),
            "\nNote: Numeric variable X has a non-numeric value on data record 5: abc. "
            "It is read as a categorical variable.\n\n");
  VarClass* x = project.FindVariableByColumn(1);
  EXPECT_TRUE(x->IsCategorical);
  EXPECT_TRUE(x->IsCharacter);
  EXPECT_EQ(project.RowCount, 6);
  EXPECT_EQ(ColumnTexts(&project, 1), (std::vector<std::string>{"10", "11", "12", "13", "abc", "15"}));
  // Z is unused: its text makes it categorical without a second pass.
  EXPECT_TRUE(project.FindVariableByColumn(2)->IsCategorical);
  EXPECT_EQ(ColumnValues(&project, 0), (std::vector<double>{1, 2, 3, 4, 5, 6}));
}

TEST(DataFileRead, TextInTheTargetMakesItACategoricalTarget)
{
  DataTestFolder folder;
  ProjectClass project;
  project.SplitCriterion = 1;
  SetDataFile(&project, folder.Write("t.csv", "Y{T},X{P}\n1,2\nyes,3\n"));
  ASSERT_EQ(project.LoadData(false), RESULT_SUCCESS);
  EXPECT_TRUE(project.TargetIsCategorical);
  EXPECT_EQ(project.SplitCriterion, 2);
  EXPECT_EQ(ColumnTexts(&project, 0), (std::vector<std::string>{"1", "yes"}));
}

// A re-read that finds the target's categories in another order carries
// the user's costs and category weights over to the new order.
TEST(DataFileRead, TargetSettingsFollowTheirCategoriesAcrossARead)
{
  DataTestFolder folder;
  ProjectClass project;
  SetDataFile(&project, folder.Write("ab.csv", "X{P},Y{T,cat}\n1,a\n2,b\n"));
  ASSERT_EQ(project.LoadData(false), RESULT_SUCCESS);
  project.UserCostMatrix = static_cast<double*>(malloc(4 * sizeof(double)));
  const double costs[4] = {0, 2, 5, 0};
  memcpy(project.UserCostMatrix, costs, sizeof(costs));
  project.UserCostMatrixSize = 2;
  project.CategoryWeights = static_cast<double*>(malloc(2 * sizeof(double)));
  project.CategoryWeights[0] = 0.25;
  project.CategoryWeights[1] = 0.75;
  project.CategoryWeightCount = 2;

  SetDataFile(&project, folder.Write("ba.csv", "X{P},Y{T,cat}\n1,B\n2,A\n"));
  ASSERT_EQ(project.LoadData(false), RESULT_SUCCESS);
  ASSERT_EQ(project.TargetVariable->FindCategory("b"), 0);
  EXPECT_EQ(std::vector<double>(project.UserCostMatrix, project.UserCostMatrix + 4),
            (std::vector<double>{0, 5, 2, 0}));
  EXPECT_EQ(std::vector<double>(project.CategoryWeights, project.CategoryWeights + 2),
            (std::vector<double>{0.75, 0.25}));
  EXPECT_EQ(project.TargetVariable->SavedCategories, nullptr);
}

TEST(DataFileRead, MissingTokens)
{
  ProjectClass project;
  ASSERT_EQ(LoadFixture(&project, "missing_tokens.csv"), RESULT_SUCCESS);
  const double m = project.MissingValueCode;
  // The line of two empty fields holds only a comma and is skipped.
  EXPECT_EQ(ColumnValues(&project, 0), (std::vector<double>{m, m, m, m, m, m, m, 7}));
  EXPECT_EQ(ColumnTexts(&project, 1),
            (std::vector<std::string>{"<missing>", "x", "<missing>", "<missing>", "<missing>", "y", "z", "w"}));
  EXPECT_FALSE(project.FindVariableByColumn(0)->IsCategorical);
}

TEST(DataFileRead, ProjectMissingIndicatorBecomesACategoryOfPredictors)
{
  DataTestFolder folder;
  ProjectClass project;
  project.MissingAsCategory = 1;
  CopyStringBounded(project.MissingCategoryName, "Absent", sizeof(project.MissingCategoryName));
  project.UseCustomMissingChar = 1;
  project.CustomMissingChar = '*';
  SetDataFile(&project, folder.Write("m.csv", "P{cat,P},U{cat},N{P}\na,a,*\n*,*,1\nNULL,,2\n"));
  ASSERT_EQ(project.LoadData(false), RESULT_SUCCESS);
  EXPECT_EQ(ColumnTexts(&project, 0), (std::vector<std::string>{"a", "Absent", "Absent"}));
  const double m = project.MissingValueCode;
  EXPECT_EQ(ColumnValues(&project, 1), (std::vector<double>{0, m, m}));
  EXPECT_EQ(ColumnValues(&project, 2), (std::vector<double>{m, 1, 2}));
}

TEST(DataFileRead, SeparatorsDecimalCommaQuotesAndLineEnds)
{
  {
    ProjectClass project;
    project.DecimalPointChar = ',';
    project.ColumnDelimiter = '\t';
    ASSERT_EQ(LoadFixture(&project, "tab_decimal_comma.txt"), RESULT_SUCCESS);
    EXPECT_EQ(ColumnValues(&project, 0), (std::vector<double>{3.25, -0.5}));
  }
  {
    ProjectClass project;
    ASSERT_EQ(LoadFixture(&project, "quoted_fields.csv"), RESULT_SUCCESS);
    EXPECT_EQ(ColumnTexts(&project, 1), (std::vector<std::string>{"say \"hi\", then go", "padded", "plain text"}));
  }
  for (const char* fixture : {"bom_crlf.csv", "cr_only.csv"})
  {
    ProjectClass project;
    ASSERT_EQ(LoadFixture(&project, fixture), RESULT_SUCCESS) << fixture;
    EXPECT_EQ(VariableNames(&project), (std::vector<std::string>{"A", "B"})) << fixture;
    EXPECT_EQ(ColumnValues(&project, 1), (std::vector<double>{2, 4})) << fixture;
  }
}

// A record longer than the record buffer says so (it was read as a record
// of one column).
TEST(DataFileRead, ARecordLongerThanTheBufferNamesItself)
{
  DataTestFolder folder;
  std::string data = "a,b,c,d,e,f,g,h\n1,2,3,4,5,6,7,8\n" + std::string(600000, '9') + ",2,3,4,5,6,7,8\n";
  ProjectClass project;
  SetDataFile(&project, folder.Write("long.csv", data));
  EXPECT_EQ(project.LoadData(false), RESULT_DATA_READ_ERROR);
  EXPECT_EQ(ReportText(&project), "\n--> Error on data record 2: The data record is longer than 499999 characters.\n\n");
}

// Each row remembers the record it came from, also across continued,
// skipped and subsetted lines.
TEST(DataFileRead, ContinuationEmptyLinesAndSourceRecords)
{
  {
    ProjectClass project;
    ASSERT_EQ(LoadFixture(&project, "continuation.csv"), RESULT_SUCCESS);
    EXPECT_EQ(project.RowCount, 2);
    EXPECT_EQ(ColumnValues(&project, 1), (std::vector<double>{2, 5}));
    EXPECT_EQ(project.RowSourceRecords[1], 1);
  }
  {
    ProjectClass project;
    ASSERT_EQ(LoadFixture(&project, "empty_line_ends_data.csv"), RESULT_SUCCESS);
    EXPECT_EQ(ColumnValues(&project, 0), (std::vector<double>{1, 3}));
    EXPECT_EQ(project.RowSourceRecords[0], 0);
    EXPECT_EQ(project.RowSourceRecords[1], 1);
  }
}

TEST(DataFileRead, BareDataFileNameIsFoundInTheProjectFolder)
{
  DataTestFolder folder;
  folder.Write("data.csv", "A,B\n1,2\n");
  ProjectClass project;
  std::string projectFile = folder.path + "/sub/../project.kvx";
  CopyStringBounded(project.OpenedProjectPath, (folder.path + "/project.kvx").c_str(), sizeof(project.OpenedProjectPath));
  SetDataFile(&project, "data.csv");
  ASSERT_EQ(project.LoadData(false), RESULT_SUCCESS);
  EXPECT_EQ(project.RowCount, 1);

  // A path stored by a Windows build reads with '/'.
  std::string stored = folder.path + "\\data.csv";
  SetDataFile(&project, stored);
  ASSERT_EQ(project.LoadData(false), RESULT_SUCCESS);
  EXPECT_EQ(project.RowCount, 1);
}

TEST(DataFileRead, HeaderOnlyReadForThePages)
{
  DataTestFolder folder;
  ProjectClass project;
  SetDataFile(&project, folder.Write("h.csv", "A{T},B\n1,2\n"));
  ASSERT_EQ(project.EnsureVariablesLoaded(), RESULT_SUCCESS);
  EXPECT_TRUE(project.VariablesRead);
  EXPECT_FALSE(project.DataRead);
  EXPECT_EQ(project.ColumnCount, 2);
  EXPECT_EQ(project.FindVariableColumn("b"), 1);
  EXPECT_EQ(project.FindVariableColumn("c"), -1);
  EXPECT_EQ(project.EnsureVariablesLoaded(), RESULT_SUCCESS);

  ProjectClass missing;
  SetDataFile(&missing, folder.path + "/none.csv");
  EXPECT_EQ(missing.LoadVariablesFromDataFile(), RESULT_DATA_FILE_OPEN_FAILED);
  EXPECT_EQ(ReportText(&missing), "\n--> Error: Unable to open data file: " + folder.path + "/none.csv\n\n");
}

// A data file of n rows: x = row, y = row % 2, with a header.
std::string NumberedRows(int n)
{
  std::string text = "X{P},Y{T}\n";
  for (int row = 0; row < n; row++)
    text += std::to_string(row) + "," + std::to_string(row % 2) + "\n";
  return text;
}

TEST(DataFileRead, SubsettingIsReproducibleFromTheSeed)
{
  DataTestFolder folder;
  std::string path = folder.Write("rows.csv", NumberedRows(1000));
  auto subset = [&](int seed, double percent) {
    ProjectClass project;
    SetDataFile(&project, path);
    project.RandomRowSubset = 1;
    project.RowSubsetPercent = percent;
    project.SeedSubsetRows = seed;
    EXPECT_EQ(project.LoadData(false), RESULT_SUCCESS);
    std::vector<double> kept = ColumnValues(&project, 0);
    for (int row = 0; row < project.RowCount; row++)
      EXPECT_EQ(project.RowSourceRecords[row], static_cast<int>(kept[row]));
    return kept;
  };
  std::vector<double> first = subset(791, 30.0);
  EXPECT_EQ(subset(791, 30.0), first);
  EXPECT_NE(subset(792, 30.0), first);
  EXPECT_GT(first.size(), 240u);
  EXPECT_LT(first.size(), 360u);
  EXPECT_EQ(subset(791, 100.0).size(), 1000u);
  EXPECT_EQ(subset(791, 0.0).size(), 0u);
}

TEST(DataFileRead, StoreGrowsPastItsFirstCapacity)
{
  DataTestFolder folder;
  ProjectClass project;
  SetDataFile(&project, folder.Write("many.csv", NumberedRows(12000)));
  ASSERT_EQ(project.LoadData(false), RESULT_SUCCESS);
  ASSERT_EQ(project.RowCount, 12000);
  EXPECT_GE(project.AllocatedRows, 12000);
  EXPECT_EQ(project.GetDataValue(11999, 0), 11999.0);
  EXPECT_EQ(project.GetDataValue(11999, 1), 1.0);
  EXPECT_EQ(project.LastRowCount, 12000);
  // Outside the store there is nothing.
  EXPECT_EQ(project.GetDataValue(-1, 0), project.MissingValueCode);
  EXPECT_EQ(project.GetDataValue(0, 2), project.MissingValueCode);
}

// The growth hint of a file over 2 GiB is taken in 64 bits: the store is
// sized from it, never from a wrapped negative size.
TEST(DataFileRead, FilesOver2GiBGiveAPlainGrowthHint)
{
  DataTestFolder folder;
  std::string text = "A{P},B\n";
  for (int row = 0; row < 1100; row++)
    text += std::to_string(row) + "," + std::string(4990, 'x') + "\n";
  ProjectClass project;
  SetDataFile(&project, folder.Write("wide.csv", text));
  BufferedFile file;
  ASSERT_TRUE(project.OpenDataFile(&file, nullptr));
  ASSERT_EQ(project.ReadDataHeader(&file), RESULT_SUCCESS);
  const int64_t size = int64_t(3) << 30;
  ASSERT_EQ(project.ReadDataFile(&file, size, 0, nullptr), RESULT_SUCCESS);
  file.Close();
  EXPECT_EQ(project.RowCount, 1100);
  // Past the first 1000 rows the store grew to about size / 5000 rows with
  // a fifth more room.
  EXPECT_GT(project.AllocatedRows, 600000);
  EXPECT_LT(project.AllocatedRows, 900000);
  EXPECT_EQ(project.GetDataValue(1099, 0), 1099.0);
}

TEST(DataFileRead, StoreValueGrowingChecksItsArguments)
{
  DataTestFolder folder;
  ProjectClass project;
  SetDataFile(&project, folder.Write("s.csv", "A,B\n1,2\n"));
  ASSERT_EQ(project.LoadData(false), RESULT_SUCCESS);
  EXPECT_EQ(project.StoreValueGrowing(2, 0, 1.0, 0, true), RESULT_BAD_VARIABLE_INDEX);
  EXPECT_EQ(project.StoreValueGrowing(0, -1, 1.0, 0, true), RESULT_BAD_ROW_INDEX);
  int far = project.AllocatedRows + 20000;
  ASSERT_EQ(project.StoreValueGrowing(1, far, 5.0, 0, true), RESULT_SUCCESS);
  EXPECT_EQ(project.RowCount, far + 1);
  EXPECT_EQ(project.GetDataValue(far, 1), 5.0);
  EXPECT_EQ(project.GetDataValue(far - 1, 0), project.MissingValueCode);
  EXPECT_DOUBLE_EQ(project.RowWeight(far), 1.0);
  EXPECT_EQ(project.RowLinks[far], -1);
}

TEST(DataFileRead, DiskCacheHoldsTheSameData)
{
  DataTestFolder folder;
  std::string path = folder.Write("cache.csv", NumberedRows(3000));
  ProjectClass project;
  SetDataFile(&project, path);
  project.UseDiskDataCache = 1;
  project.DataCacheMegabytes = 1;
  ASSERT_EQ(project.LoadData(false), RESULT_SUCCESS);
  ASSERT_NE(project.Cache, nullptr);
  EXPECT_EQ(project.DataMatrix, nullptr);
  for (int row : {0, 1, 1500, 2999})
  {
    EXPECT_EQ(project.GetDataValue(row, 0), row);
    EXPECT_EQ(project.GetDataValue(row, 1), row % 2);
  }
  std::string cacheFile = project.Cache->GetFilePath();
  EXPECT_NE(cacheFile, path);
  project.ResetData(true, false);
  EXPECT_EQ(project.Cache, nullptr);
  EXPECT_NE(access(cacheFile.c_str(), F_OK), 0);
}

TEST(DataFileRead, DiskCacheWithoutMemoryEndsTheReadWithItsResult)
{
  DataTestFolder folder;
  ProjectClass project;
  SetDataFile(&project, folder.Write("big.csv", "A,B\n1,2\n"));
  project.UseDiskDataCache = 1;
  project.DataCacheMegabytes = 100000000;
  EXPECT_EQ(project.LoadData(false), RESULT_OUT_OF_MEMORY);
  EXPECT_EQ(ReportText(&project),
            "\n--> Error: Unable to allocate sufficient memory space.  102400000000000 bytes needed.\n\n");
  EXPECT_FALSE(project.DataRead);
  EXPECT_EQ(project.Cache, nullptr);
}

TEST(DataFileRead, MalformedFilesGiveClearResults)
{
  DataTestFolder folder;
  struct Case
  {
    const char* what;
    std::string bytes;
    int result;
  };
  const Case cases[] = {
      {"ragged rows", "A,B,C\n1,2,3\n1,2,3,4\n", RESULT_TOO_MANY_COLUMNS},
      {"bad number in use", "A{P},B\n1,2\n1e5e5,2\n", RESULT_SUCCESS},
      {"binary junk", std::string("\xff\xfe\x01\x02\x03", 5), RESULT_NO_HEADER_ROW},
      // A line longer than the reader's buffer names itself (its cut record
      // once read as one with too few columns).
      {"huge line", "A,B\n" + std::string(700000, '7') + ",1\n", RESULT_DATA_READ_ERROR},
      // A header longer than its buffer would define other variables than
      // the file holds.
      {"huge header", std::string(600000, 'h') + ",B\n1,2\n", RESULT_DATA_READ_ERROR},
      {"many columns", [] {
         std::string text;
         for (int k = 0; k < 6000; k++)
           text += (k ? ",V" : "V") + std::to_string(k);
         return text + "\n1\n";
       }(), RESULT_TOO_FEW_COLUMNS},
  };
  for (const Case& c : cases)
  {
    ProjectClass project;
    SetDataFile(&project, folder.Write("bad.csv", c.bytes));
    EXPECT_EQ(project.LoadData(false), c.result) << c.what;
  }
}

TEST(DataFileRead, CancelWhileSettingUpCategoriesAborts)
{
  static int polls;
  polls = 0;
  DataTestFolder folder;
  ProjectClass project;
  project.SetPopupHooks([](const char*, int) {}, [](const char*) {}, [](int) {},
                        [] { return ++polls >= 1; }, [] {});
  SetDataFile(&project, folder.Write("c.csv", "A,B\n1,2\n"));
  EXPECT_EQ(project.LoadData(false), RESULT_ABORTED);
  EXPECT_FALSE(project.DataRead);
  EXPECT_EQ(project.RowCount, 1);
}

}  // namespace

// The header cut is said as such, not as a later column or name error.
TEST(DataFileRead, HeaderLongerThanItsBufferIsAnError)
{
  DataTestFolder folder;
  ProjectClass project;
  // Short names, so that the cut falls between two of them.
  std::string header;
  for (int k = 0; header.size() < 500100; k++)
    header += (k ? ",V" : "V") + std::to_string(k);
  SetDataFile(&project, folder.Write("wide.csv", header + "\n"));
  EXPECT_EQ(project.LoadData(false), RESULT_DATA_READ_ERROR);
  EXPECT_NE(ReportText(&project).find(
                "--> Error: The first row of the data file is longer than 499999 characters."),
            std::string::npos)
      << ReportText(&project).substr(0, 400);
}

// A wide header reads in time linear in its size: names are looked up by
// hash, without regard to case, and a repeated name is still found at the
// far end of the header.
TEST(DataFileRead, WideHeadersMatchNamesByHash)
{
  DataTestFolder folder;
  std::string header;
  const int columns = 60000; // a header of about 400,000 characters
  for (int k = 0; k < columns; k++)
    header += (k ? ",v" : "v") + std::to_string(k);
  ProjectClass project;
  SetDataFile(&project, folder.Write("wide.csv", header + "\n"));
  ASSERT_EQ(project.LoadVariablesFromDataFile(), RESULT_SUCCESS);
  EXPECT_EQ(project.ColumnCount, columns);
  // A second read in other case keeps the variables and their settings.
  project.FindVariableByColumn(44444)->Role = ROLE_TARGET;
  std::string upper = header;
  for (char& c : upper)
    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  SetDataFile(&project, folder.Write("wide2.csv", upper + "\n"));
  ASSERT_EQ(project.LoadVariablesFromDataFile(), RESULT_SUCCESS);
  EXPECT_EQ(project.ColumnCount, columns);
  EXPECT_STREQ(project.FindVariableByColumn(44444)->Name, "V44444");
  EXPECT_EQ(project.FindVariableByColumn(44444)->Role, ROLE_TARGET);

  SetDataFile(&project, folder.Write("twice.csv", header + ",V3\n"));
  EXPECT_EQ(project.LoadVariablesFromDataFile(), RESULT_DUPLICATE_VARIABLE);
  EXPECT_NE(ReportText(&project).find(
                "The same variable name appears more than once in the data file: V3"),
            std::string::npos);
}

// More distinct texts than a variable may have categories end the read at
// the first text too many, before memory grows with them.
TEST(DataFileRead, CategoryLimitIsMetWhileReading)
{
  DataTestFolder folder;
  std::string text = "code{CAT,P},kind{T}\n";
  for (int row = 0; row < 70000; row++)
    text += "c" + std::to_string(row) + (row % 2 ? ",a\n" : ",b\n");
  ProjectClass project;
  SetDataFile(&project, folder.Write("codes.csv", text));
  EXPECT_EQ(project.LoadData(false), RESULT_BAD_CATEGORY);
  EXPECT_NE(ReportText(&project).find("\n--> Error: Variable code has 65536 categories.  A "
                                      "variable may have at most 65535 categories.\n\n"),
            std::string::npos)
      << ReportText(&project).substr(0, 400);
  EXPECT_FALSE(project.DataRead);
}


// A quote that is never closed takes the rest of the line into one value;
// the read says so instead of blaming a short record.
TEST(DataFileRead, UnclosedQuoteIsNamedAsTheFault)
{
  DataTestFolder folder;
  struct Case
  {
    const char* text;
    int result;
    const char* line;
  };
  const Case cases[] = {
      {"A{P},B,C\n1,2,3\n\"abc,4,5\n", RESULT_DATA_READ_ERROR,
       "--> Error on data record 2: The value of variable A opens a quote that is never closed."},
      {"A,B,C\n1,\"2\"\"x,3\n", RESULT_DATA_READ_ERROR,
       "--> Error on data record 1: The value of variable B opens a quote that is never closed."},
      // A closed quote holding a delimiter is a value like any other.
      {"A,B,C\n1,\"2,x\",3\n", RESULT_SUCCESS, ""},
      // A record that is just short is still named so.
      {"A,B,C\n1,2\n", RESULT_TOO_FEW_COLUMNS,
       "There are 2 columns in the data record but 3 variables were defined."},
  };
  for (const Case& c : cases)
  {
    ProjectClass project;
    SetDataFile(&project, folder.Write("quote.csv", c.text));
    EXPECT_EQ(project.LoadData(false), c.result) << c.text;
    EXPECT_NE(ReportText(&project).find(c.line), std::string::npos) << ReportText(&project);
  }
}
