/*
 * Checks the row files a project writes: the validation file with actual and predicted values, and
 * the copy of the data records used for training. Validation rows go through an open, write, close
 * sequence on the project, while WriteTrainingRows() does its work in one call and returns the
 * number of rows written. The tests read the files back and compare them byte for byte, line ends
 * included. Projects are either filled by hand or, in the balancing test, loaded from a real file.
 */
#include <gtest/gtest.h>

#include <string>

#include "RunTestSupport.h"
#include "project/ProjectClass.h"

TEST(RowFiles, ValidationRowsAreWrittenWithTheirLineEnds)
{
  RunTestFolder folder;
  ProjectClass project;
  FillProject(project, {{"Y", ROLE_TARGET, true}, {"X", ROLE_PREDICTOR, false}},
              {{"A", "1"}, {"B", "2"}, {"A", "3"}});
  // The variable list starts with Y, the first column given to FillProject(), so its head is the
  // target.
  project.TargetVariable = project.Variables;
  project.WriteValidationRows = 1;

  snprintf(project.ValidationRowsFileName, 300, "%s", folder.File("values.csv").c_str());
  project.TargetIsCategorical = false;
  ASSERT_TRUE(project.OpenValidationDataFile());
  // Row numbers are passed from 0 and written from 1. The residual is actual minus predicted, 3.5
  // - 3.25 = 0.25, and becomes "?" as soon as either value is missing.
  project.WriteValidationValueRow(0, 3.5, 3.25);
  project.WriteValidationValueRow(4, project.MissingValueCode, 2.0);
  project.WriteValidationValueRow(5, -1.0, project.MissingValueCode);
  project.CloseValidationDataFile();
  EXPECT_EQ(ReadWholeFile(folder.File("values.csv")),
            "Row, Actual, Predicted, Residual\r\n1, 3.5, 3.25, 0.25\r\n5, ?, 2, ?\r\n"
            "6, -1, ?, ?\r\n");

  snprintf(project.ValidationRowsFileName, 300, "%s", folder.File("classes.csv").c_str());
  project.TargetIsCategorical = true;
  ASSERT_TRUE(project.OpenValidationDataFile());
  // The arguments are row, actual category and predicted category, with A as 0 and B as 1. The
  // last column is 1 for a match and 0 otherwise. A category of -1 is written as "?", and so is
  // its result.
  project.WriteValidationCategoryRow(1, 0, 1);
  project.WriteValidationCategoryRow(2, 1, 1);
  project.WriteValidationCategoryRow(3, -1, 0);
  project.CloseValidationDataFile();
  project.WriteValidationCategoryRow(9, 0, 0); // closed: nothing
  EXPECT_EQ(ReadWholeFile(folder.File("classes.csv")),
            "Row, Actual, Predicted, Correct\r\n2, A, B, 0\r\n3, B, B, 1\r\n4, ?, A, ?\r\n");

  // The subfolder does not exist, so the file cannot be created: opening returns false and the
  // report gets an error line.
  snprintf(project.ValidationRowsFileName, 300, "%s/missing/folder.csv", folder.path.c_str());
  EXPECT_FALSE(project.OpenValidationDataFile());
  EXPECT_NE(ReportWithoutCr(project).find("\n-->Error:  Unable to create validation data file: "),
            std::string::npos);
  // With the option off, opening returns false even though this name could be created.
  project.WriteValidationRows = 0;
  snprintf(project.ValidationRowsFileName, 300, "%s", folder.File("off.csv").c_str());
  EXPECT_FALSE(project.OpenValidationDataFile());
}

// Category texts with the delimiter or quotes are quoted CSV fields (inner
// quotes doubled) right after the comma, so that a CSV reader sees four
// fields in every line.
TEST(RowFiles, ValidationCategoriesWithCommasAndQuotesAreQuoted)
{
  RunTestFolder folder;
  ProjectClass project;
  FillProject(project, {{"Y", ROLE_TARGET, true}, {"X", ROLE_PREDICTOR, false}},
              {{"a,b", "1"}, {"say \"no\"", "2"}});
  project.TargetVariable = project.Variables;
  project.WriteValidationRows = 1;
  project.TargetIsCategorical = true;
  snprintf(project.ValidationRowsFileName, 300, "%s", folder.File("classes.csv").c_str());
  ASSERT_TRUE(project.OpenValidationDataFile());
  // Actual category 0 is a,b and predicted category 1 is say "no". Both need quotes, the first for
  // its comma and the second for its inner quotes.
  project.WriteValidationCategoryRow(0, 0, 1);
  project.CloseValidationDataFile();
  EXPECT_EQ(ReadWholeFile(folder.File("classes.csv")),
            "Row, Actual, Predicted, Correct\r\n1,\"a,b\",\"say \"\"no\"\"\", 0\r\n");
}

TEST(RowFiles, TrainingRowsCopyTheRecordsEachRowCameFrom)
{
  RunTestFolder folder;
  // A skipped line of commas and a record continued on the next line: the
  // data records are "1,x", "2,y" and "3,z".
  std::string data = folder.Write("data.csv", "A,B\r\n1,x\r\n,,\r\n2,\\\r\ny\r\n3,z\r\n");
  ProjectClass project;
  FillProject(project, {{"A", ROLE_TARGET, false}, {"B", ROLE_PREDICTOR, true}},
              {{"2", "y"}, {"3", "z"}, {"3", "z"}});
  snprintf(project.DataFileName, 300, "%s", data.c_str());
  // The first record was left out by subsetting; row 2 replicates row 1.
  ASSERT_NE(project.RowSourceRecords, nullptr);
  // The numbers count data records from 0, without the header and the skipped line of commas: 1 is
  // "2,y" and 2 is "3,z". They must be set after FillProject(), which makes the rows they belong
  // to.
  project.RowSourceRecords[0] = 1;
  project.RowSourceRecords[1] = 2;
  project.RowSourceRecords[2] = 2;

  BitSet rows(3);
  // Rows 0 and 2 are selected, which came from records 1 and 2. The continued record is written as
  // the single line "2,y".
  rows.SetBitGrowing(0, 0);
  rows.SetBitGrowing(2, 0);
  EXPECT_EQ(project.WriteTrainingRows(folder.File("train.csv").c_str(), &rows), 2);
  EXPECT_EQ(ReadWholeFile(folder.File("train.csv")), "A,B\r\n2,y\r\n3,z\r\n");

  // Both ends of the range are included, so this selects rows 0, 1 and 2. Rows 1 and 2 share
  // record 2, which is therefore written twice.
  rows.SetRange(0, 2);
  EXPECT_EQ(project.WriteTrainingRows(folder.File("all.csv").c_str(), &rows), 3);
  EXPECT_EQ(ReadWholeFile(folder.File("all.csv")), "A,B\r\n2,y\r\n3,z\r\n3,z\r\n");

  // An empty file name writes nothing and counts no rows.
  EXPECT_EQ(project.WriteTrainingRows("", &rows), 0);
  snprintf(project.DataFileName, 300, "%s", folder.File("absent.csv").c_str());
  EXPECT_EQ(project.WriteTrainingRows(folder.File("none.csv").c_str(), &rows), 0);
  EXPECT_NE(access(folder.File("none.csv").c_str(), F_OK), 0) << "no copy without the data file";
}

// Row files aimed at the data file are refused and leave it as it was; a
// full disk fails the run (FailedOutputMessage) instead of passing as
// written.
TEST(RowFiles, RowFilesNamingTheDataFileOrAFullDiskFail)
{
  RunTestFolder folder;
  const std::string text = "A,B\r\n2,y\r\n3,z\r\n";
  std::string data = folder.Write("data.csv", text);
  ProjectClass project;
  FillProject(project, {{"A", ROLE_TARGET, false}, {"B", ROLE_PREDICTOR, true}},
              {{"2", "y"}, {"3", "z"}});
  snprintf(project.DataFileName, 300, "%s", data.c_str());
  project.TargetVariable = project.Variables;
  project.WriteValidationRows = 1;
  BitSet rows(2);
  rows.SetRange(0, 1);
  struct Case
  {
    std::string path;
    const char* message;
  };
  // On Linux /dev/full can be opened, but writing to it fails with "no space left", which stands
  // in for a full disk.
  const Case cases[] = {{data, "The validation data file is the data file: "},
                        {"/dev/full", "Unable to write validation data file: "}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.path);
    // The message is emptied before each of the two writers, so that neither check can pass on
    // text left by the other or by the previous case.
    project.FailedOutputMessage[0] = '\0';
    EXPECT_EQ(project.WriteTrainingRows(c.path.c_str(), &rows), 0);
    EXPECT_EQ(std::string(project.FailedOutputMessage), c.message + c.path);

    project.FailedOutputMessage[0] = '\0';
    snprintf(project.ValidationRowsFileName, 300, "%s", c.path.c_str());
    // Covers both ways to fail: the open may already be refused, or it succeeds and the error
    // shows when the row is written or the file is closed. The same message is expected either
    // way.
    if (project.OpenValidationDataFile())
    {
      project.WriteValidationValueRow(0, 2.0, 2.5);
      project.CloseValidationDataFile();
    }
    EXPECT_EQ(std::string(project.FailedOutputMessage), c.message + c.path);
    EXPECT_EQ(ReadWholeFile(data), text);
  }
}

TEST(RowFiles, TrainingRowsOfABalancedReadMatchTheirRows)
{
  RunTestFolder folder;
  // Category b has one row against three of a: balancing by replication
  // copies its row twice. A skipped line and a continued record come first.
  std::string data =
      folder.Write("balanced.csv", "X{P},Y{TARGET,CAT}\n,,\n1,\\\na\n2,b\n3,a\n4,a\n");
  ProjectClass project;
  snprintf(project.DataFileName, 300, "%s", data.c_str());
  project.TargetBalancing = 2;
  project.TargetIsCategorical = true;
  // Three rows of a and one of b become 3 + 3 = 6 rows, because the row of b gets two copies.
  ASSERT_EQ(project.LoadData(false), 0);
  ASSERT_EQ(project.RowCount, 6);

  BitSet rows(project.RowCount);
  rows.SetRange(0, project.RowCount - 1);
  ASSERT_EQ(project.WriteTrainingRows(folder.File("copy.csv").c_str(), &rows), project.RowCount);
  std::string expected = "X{P},Y{TARGET,CAT}\r\n";
  // The expected text is built from the loaded matrix, so each written record has to match the row
  // at the same position. In this data x is 2 only for category b.
  for (int row = 0; row < project.RowCount; row++)
  {
    int x = static_cast<int>(project.GetDataValue(row, 0));
    expected += std::to_string(x) + (x == 2 ? ",b\r\n" : ",a\r\n");
  }
  EXPECT_EQ(ReadWholeFile(folder.File("copy.csv")), expected);
  // The loop above would follow any row order. This fixed text also pins the order itself: the
  // copies of b stand right after their original.
  EXPECT_EQ(expected, "X{P},Y{TARGET,CAT}\r\n1,a\r\n2,b\r\n2,b\r\n2,b\r\n3,a\r\n4,a\r\n");
}
