// The predictor coverage dialog (missing values and category imbalance)
// and the predictor range dialog.
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

#include <fstream>
#include <map>
#include <sstream>

#include "PagesTestSupport.h"
#include "pages/PredictorDialogs.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/VarClass.h"

namespace
{
// Fixture for both dialogs. A test calls MakeProject first, since the other helpers walk or search
// the variable list that it loads.
struct CoverageTest : PageTest
{
  // A project of the data with every column a predictor, nothing categorical
  // unless named.
  void MakeProject(const std::string& data, const std::vector<std::string>& categorical = {})
  {
    snprintf(CurrentProject->DataFileName, sizeof(CurrentProject->DataFileName), "%s", data.c_str());
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(CurrentProject->LoadVariablesFromDataFile(), RESULT_SUCCESS);
    for (VarClass* v = CurrentProject->Variables; v; v = v->Next)
      v->Role = ROLE_PREDICTOR;
    // The lookup result is used unchecked, so each name must be a column of the data.
    for (const std::string& name : categorical)
      CurrentProject->FindVariableByName(name.c_str())->IsCategorical = true;
  }
  // Undoes the removals of an earlier scan, so that the next one starts again with the full set of
  // predictors.
  void AllPredictors()
  {
    for (VarClass* v = CurrentProject->Variables; v; v = v->Next)
      v->Role = ROLE_PREDICTOR;
  }
  bool IsPredictor(const char* name)
  {
    return CurrentProject->FindVariableByName(name)->Role == ROLE_PREDICTOR;
  }
  ShellFolder folder;
};

// R's count of missing values per airquality column.
std::map<std::string, int> ReadMissingCounts()
{
  std::map<std::string, int> counts;
  std::ifstream in(KAVEX_FIXTURES "/airquality-missing.csv");
  std::string line;
  // Drops the header line, whose second field std::stoi could not convert.
  std::getline(in, line);
  while (std::getline(in, line))
  {
    size_t comma = line.find(',');
    counts[line.substr(0, comma)] = std::stoi(line.substr(comma + 1));
  }
  return counts;
}
} // namespace

TEST_F(CoverageTest, MissingValueScanOfAirqualityFollowsRsCounts)
{
  MakeProject(KAVEX_FIXTURES "/airquality.csv");
  std::map<std::string, int> missing = ReadMissingCounts();
  // The size is checked before the lookup below, because operator[] would add a missing name with
  // a count of 0.
  ASSERT_EQ(missing.size(), 6u);
  ASSERT_EQ(missing["Ozone"], 37);
  // The limit is 153 x percent / 100 cut to a whole number: 20 gives 30.
  for (double percent : {20.0, 4.0, 4.6, 0.0, 25.0, 100.0})
  {
    AllPredictors();
    // Leaves just the messages of this pass, so the count of one below holds for each percentage.
    ClearMessages();
    CPredictorCoverage dialog(Frame);
    dialog.PercentBox->setText(QString::number(percent));
    dialog.ScanMissing();
    // 25 percent gives 38.25, cut to 38, so Ozone with 37 missing values stays; 20 percent gives
    // 30 and it goes.
    int limit = static_cast<int>(153 * percent / 100);
    int removed = 0;
    for (const auto& column : missing)
    {
      // A count equal to the limit is enough for removal. At 0 percent the limit is 0, which every
      // column reaches, so the second condition keeps the columns without missing values.
      bool expectRemoved = column.second >= limit && column.second >= 1;
      removed += expectRemoved;
      EXPECT_EQ(IsPredictor(column.first.c_str()), !expectRemoved) << column.first << " at " << percent;
    }
    ASSERT_EQ(Messages().size(), 1u);
    char expected[200];
    snprintf(expected, sizeof(expected),
             "Number of predictors removed because of missing values = %d\n\nNumber of predictors "
             "remaining = %d",
             removed, 6 - removed);
    EXPECT_EQ(Messages()[0].Text, expected);
    EXPECT_EQ(Messages()[0].Caption, "Finished");
    // Exact equality works because these percentages have few digits and survive the trip through
    // the text box unchanged.
    EXPECT_EQ(CurrentProject->CoveragePercent1, percent);
  }
  // At 20 percent Ozone goes and Solar.R stays.
  AllPredictors();
  CPredictorCoverage dialog(Frame);
  dialog.PercentBox->setText("20");
  dialog.ScanMissing();
  EXPECT_FALSE(IsPredictor("Ozone"));
  EXPECT_TRUE(IsPredictor("Solar.R"));
  EXPECT_FALSE(CurrentProject->DataRead);
  EXPECT_TRUE(Modified());
}

// A new dialog shows 25 and 50. The percentage is held at 0 or above and the ratio at 1 or above,
// so -5 becomes 0 and 0.5 becomes 1. The missing value scan stores both limits, although its own
// removals are checked against the percentage alone.
TEST_F(CoverageTest, TheLimitsAreClampedWhenRead)
{
  MakeProject(KAVEX_FIXTURES "/airquality.csv");
  CPredictorCoverage dialog(Frame);
  EXPECT_EQ(dialog.PercentBox->text().toStdString(), "25");
  EXPECT_EQ(dialog.RatioBox->text().toStdString(), "50");
  dialog.PercentBox->setText("-5");
  dialog.RatioBox->setText("0.5");
  dialog.ScanMissing();
  EXPECT_EQ(CurrentProject->CoveragePercent1, 0.0);
  EXPECT_EQ(CurrentProject->CoveragePercent2, 1.0);
}

// The ratio limit is left at the dialog's initial 50. Column b sits exactly on it and stays, so
// only a larger ratio removes a predictor. Column e tells the least popular category from the
// second: 295/5 is 59, but 295/6 is about 49 and would have stayed. Column c has no second
// category to form a ratio with and is removed all the same.
TEST_F(CoverageTest, ImbalancedOrSingleCategoryPredictorsAreRemoved)
{
  // 306 rows: a 301/5 (ratio 60.2), b 300/6 (50), c one category,
  // d 150/150/6 (25), e 295/6/5 (59, most over least popular).
  std::ostringstream text;
  text << "a,b,c,d,e\n";
  // The row thresholds set the counts: in e, rows 0 to 294 are s, 295 to 300 are t and 301 to 305
  // are u, giving 295, 6 and 5.
  for (int row = 0; row < 306; row++)
    text << (row < 301 ? "x" : "y") << "," << (row < 300 ? "x" : "y") << ",k,"
         << (row < 150 ? "p" : row < 300 ? "q" : "r") << ","
         << (row < 295 ? "s" : row < 301 ? "t" : "u") << "\n";
  std::string data = folder.Path("balance.csv");
  WriteFileText(data, text.str());
  MakeProject(data, {"a", "b", "c", "d", "e"});
  CPredictorCoverage dialog(Frame);
  dialog.ScanImbalance();
  EXPECT_FALSE(IsPredictor("a"));
  EXPECT_TRUE(IsPredictor("b"));
  EXPECT_FALSE(IsPredictor("c"));
  EXPECT_TRUE(IsPredictor("d"));
  EXPECT_FALSE(IsPredictor("e"));
  ASSERT_FALSE(Messages().empty());
  // The summary is the last message, so the check holds even if others come before it.
  EXPECT_EQ(Messages().back().Text,
            "Number of predictors removed because of category imbalance = 3\n\nNumber of "
            "predictors remaining = 2");
}

TEST_F(CoverageTest, TheRangeDialogSetsRolesFromFirstToLast)
{
  MakeProject(CopyExample(folder, "iris.csv"));
  // Gives the last block a variable that is not a predictor to convert.
  CurrentProject->FindVariableByName("sepal_length")->Role = ROLE_TARGET;
  {
    CPredictorRange dialog(Frame);
    // The second choice takes the predictor role away. First and last are both index 1, so the
    // range is sepal_width alone and its neighbour petal_length keeps its role.
    dialog.SecondChoice->setChecked(true);
    dialog.FirstChoice->setChecked(false);
    dialog.FirstList->setCurrentIndex(1);
    dialog.LastList->setCurrentIndex(1);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(IsPredictor("sepal_width"));
    EXPECT_TRUE(IsPredictor("petal_length"));
  }
  {
    CPredictorRange dialog(Frame);
    // A first variable that comes after the last one is refused with a message, and the dialog is
    // not accepted.
    dialog.FirstList->setCurrentIndex(3);
    dialog.LastList->setCurrentIndex(1);
    dialog.accept();
    EXPECT_EQ(CountMessages("Wrong order"), 1);
    EXPECT_NE(dialog.result(), QDialog::Accepted);
  }
  {
    // From the target to the last variable: the target becomes a predictor too.
    CPredictorRange dialog(Frame);
    dialog.FirstList->setCurrentIndex(0);
    dialog.LastList->setCurrentIndex(4);
    dialog.accept();
    // Indexes 0 to 4 span all five columns, so this also shows sepal_width regaining the role it
    // lost in the first block.
    for (VarClass* v = CurrentProject->Variables; v; v = v->Next)
      EXPECT_EQ(v->Role, ROLE_PREDICTOR) << v->Name;
  }
}
