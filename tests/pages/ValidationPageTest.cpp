// The Validation page: only categorical variables are offered, a new
// variable empties the category, "(none)" binds nothing, and a chosen
// control category validates exactly its rows.
#include <QCheckBox>
#include <QComboBox>

#include <sstream>

#include "PagesTestSupport.h"
#include "pages/ModelDialog.h"
#include "pages/ValidationPage.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/VarClass.h"

namespace
{
// The page's position in the sheet, used to open the dialog and to fetch the page.
const int ValidationIndex = 3;

struct ValidationPageTest : PageTest
{
  // iris with a column `part`: rows cycle through a, b, c.
  void SetUp() override
  {
    PageTest::SetUp();
    std::istringstream in(ReadFileText(KAVEX_SOURCE_DIR "/examples/iris.csv"));
    std::ostringstream out;
    std::string line;
    // The header is read apart from the loop, so it gets the new column's name and the row count
    // starts at the first data row.
    std::getline(in, line);
    out << line << ",part\n";
    // Row 0 gets a, row 1 gets b, row 2 gets c, and row 3 starts again with a. Thus b stands where
    // row % 3 is 1, which the test of the validated rows relies on.
    for (int row = 0; std::getline(in, line); row++)
      if (!line.empty())
        out << line << "," << "abc"[row % 3] << "\n";
    std::string data = folder.Path("iris.csv");
    WriteFileText(data, out.str());
    // The new column is kept out of the predictors but made categorical, which is what gets it
    // offered on the page. Validation method 7 is set here because no test in this file picks a
    // method.
    std::string path = MakeDataProject(folder, data, "species", true, 1, [](ProjectClass& p) {
      VarClass* part = p.FindVariableByName("part");
      part->Role = ROLE_UNUSED;
      part->IsCategorical = part->IsCharacter = true;
      p.TreeValidationMethod = 7;
    }, "iris.kvx");
    ASSERT_NE(OpenProject(path), nullptr);
  }
  ShellFolder folder;
};

// Selects an entry by its text and then emits activated(), which Qt does not do for a change made
// from code. A missing text ends this helper, not the calling test.
void Choose(QComboBox* combo, const char* text)
{
  int index = combo->findText(QString::fromUtf8(text));
  ASSERT_GE(index, 0) << text;
  combo->setCurrentIndex(index);
  emit combo->activated(index);
}
} // namespace

TEST_F(ValidationPageTest, OffersCategoricalVariablesAndBindsTheChosenOne)
{
  CModelDialog sheet(Frame, ValidationIndex);
  auto* page = dynamic_cast<CModelValidation*>(sheet.Page(ValidationIndex));
  ASSERT_NE(page, nullptr);
  QStringList offered;
  for (int i = 0; i < page->VariableList->count(); i++)
    offered << page->VariableList->itemText(i);
  EXPECT_EQ(offered, QStringList({"(none)", "species", "part"}));
  Choose(page->VariableList, "species");
  Choose(page->CategoryList, "versicolor");
  // A category of species is chosen first, so there is something to empty. The old "versicolor"
  // does not occur in part and must not stay behind; the list now offers a, b and c.
  Choose(page->VariableList, "part");
  EXPECT_STREQ(CurrentProject->ValidationControlVariableName, "part");
  EXPECT_STREQ(CurrentProject->ValidationControlCategory, "");
  EXPECT_EQ(page->CategoryList->count(), 3);
  Choose(page->CategoryList, "b");
  sheet.accept();
  EXPECT_STREQ(CurrentProject->ValidationControlCategory, "b");
  EXPECT_STREQ(CurrentProject->CvControlVariableName, ""); // "(none)" stores an empty name
  EXPECT_EQ(CurrentProject->ValidationControlVariable, CurrentProject->FindVariableByName("part"));
  EXPECT_TRUE(Modified());

  // The choice validates exactly the rows marked b.
  ASSERT_EQ(CurrentProject->ValidateProjectSettings(true), RESULT_SUCCESS);
  ASSERT_EQ(CurrentProject->RunAnalysis(), RESULT_SUCCESS);
  const BitSet& rows = CurrentProject->ValidationRows;
  int marked = 0;
  for (int row = 0; row < 150; row++)
  {
    // Rows 1, 4, 7 and so on up to 148 must be marked, and no others, which makes 50 of the 150.
    EXPECT_EQ(rows.TestBit(row), row % 3 == 1) << row;
    marked += rows.TestBit(row);
  }
  EXPECT_EQ(marked, 50);
}

TEST_F(ValidationPageTest, NoneClearsTheVariableAndTheCvBoxForcesARead)
{
  {
    CModelDialog sheet(Frame, ValidationIndex);
    auto* page = dynamic_cast<CModelValidation*>(sheet.Page(ValidationIndex));
    // A variable is bound first, so that "(none)" has a name, a pointer and a category list to
    // clear.
    Choose(page->VariableList, "part");
    Choose(page->VariableList, "(none)");
    EXPECT_STREQ(CurrentProject->ValidationControlVariableName, "");
    EXPECT_EQ(CurrentProject->ValidationControlVariable, nullptr);
    EXPECT_EQ(page->CategoryList->count(), 0);
    // Checked before the click, so the flag found cleared afterwards was cleared by the click.
    ASSERT_TRUE(CurrentProject->CategoriesReady);
    page->UseCvControl->click();
    EXPECT_TRUE(CurrentProject->UseCvControlVariable);
    EXPECT_FALSE(CurrentProject->DataRead);
    EXPECT_FALSE(CurrentProject->CategoriesReady);
    sheet.accept();
  }
  // Accepting the sheet must not bring the cleared variable back.
  EXPECT_STREQ(CurrentProject->ValidationControlVariableName, "");
}
