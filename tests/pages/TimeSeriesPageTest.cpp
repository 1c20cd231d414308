// The Time series page: a one-column file becomes a series, the automatic
// model choice of the wizard, the lag bounds, the generated-variable cells
// and the refusal to leave a series without predictors.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <string>
#include <vector>

#include "PagesTestSupport.h"
#include "pages/CheckList.h"
#include "pages/ModelDialog.h"
#include "pages/TimeSeriesPage.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{
const int SeriesIndex = 4;

struct TimeSeriesPageTest : PageTest
{
  void OpenSheet()
  {
    Sheet = new CModelDialog(Frame, SeriesIndex);
    Page = dynamic_cast<CModelTimeSeries2*>(Sheet->Page(SeriesIndex));
    ASSERT_NE(Page, nullptr);
  }
  void TearDown() override
  {
    delete Sheet;
    PageTest::TearDown();
  }
  void UseData(const char* text)
  {
    std::string data = folder.Path("series.csv");
    WriteFileText(data, text);
    snprintf(CurrentProject->DataFileName, sizeof(CurrentProject->DataFileName), "%s", data.c_str());
  }
  ShellFolder folder;
  CModelDialog* Sheet = nullptr;
  CModelTimeSeries2* Page = nullptr;
};
} // namespace

TEST_F(TimeSeriesPageTest, AOneColumnFileBecomesASeriesOfItsLags)
{
  UseData("sales\n1\n2\n3\n4\n5\n");
  CurrentProject->WizardActive = true;
  CurrentProject->ModelType = MODEL_SINGLE_TREE;
  OpenSheet();
  VarClass* sales = CurrentProject->Variables;
  ASSERT_NE(sales, nullptr);
  EXPECT_EQ(sales->Role, ROLE_TARGET);
  EXPECT_TRUE(CurrentProject->TimeSeriesMode);
  EXPECT_EQ(sales->GeneratedVariables, GENERATE_LAG);
  EXPECT_EQ(CurrentProject->ModelType, MODEL_GEP); // the wizard's automatic choice
  EXPECT_TRUE(CurrentProject->GepUseRandomConstants);
  EXPECT_TRUE(Page->List->isVisible() || !Page->isVisible());
  // Forecasting is offered, with its count and file as it is switched on.
  EXPECT_TRUE(Page->Forecast->isEnabled());
  Page->Forecast->setChecked(!CurrentProject->TimeSeriesForecast);
  Page->Forecast->click();
  EXPECT_TRUE(CurrentProject->TimeSeriesForecast);
  EXPECT_TRUE(Page->ForecastCountBox->isEnabled());
  EXPECT_TRUE(Page->WriteForecastFile->isEnabled());

  // Without any generated variable the page refuses to be left.
  Page->List->ClickCell(0, 1);
  EXPECT_EQ(sales->GeneratedVariables, 0);
  EXPECT_FALSE(Sheet->SelectPage(0));
  EXPECT_EQ(CountMessages("No predictor variables"), 1);
  // Leaving makes the asked-for variables: moving averages over spans 2 to 4.
  Page->List->ClickCell(0, 2); // SMA
  Page->MaxLagBox->setText("4");
  EXPECT_TRUE(Sheet->SelectPage(0));
  std::vector<std::string> generated;
  for (VarClass* v = CurrentProject->Variables; v; v = v->Next)
    if (v->IsGenerated)
    {
      generated.push_back(v->Name);
      EXPECT_EQ(v->Role, ROLE_PREDICTOR) << v->Name;
      EXPECT_EQ(v->SourceVariable, sales);
    }
  EXPECT_EQ(generated, (std::vector<std::string>{"sales_SMA_2", "sales_SMA_3", "sales_SMA_4"}));
}

TEST_F(TimeSeriesPageTest, ATypePickedOnThePageIsKept)
{
  UseData("a,b\n1,2\n2,3\n");
  CurrentProject->WizardActive = true;
  CurrentProject->ModelType = MODEL_FOREST;
  OpenSheet();
  int single = Page->ModelTypeList->findData(MODEL_SINGLE_TREE);
  ASSERT_GE(single, 0);
  Page->ModelTypeList->setCurrentIndex(single);
  emit Page->ModelTypeList->activated(single);
  EXPECT_EQ(CurrentProject->ModelType, MODEL_SINGLE_TREE);
  // The lag boxes and their labels are greyed outside a time series.
  QLabel* minLagLabel = nullptr;
  for (QLabel* label : Page->findChildren<QLabel*>())
    if (label->buddy() == Page->MinLagBox)
      minLagLabel = label;
  ASSERT_NE(minLagLabel, nullptr);
  EXPECT_FALSE(minLagLabel->isEnabled());
  Page->ChooseMode(true);
  EXPECT_TRUE(CurrentProject->TimeSeriesMode);
  EXPECT_EQ(CurrentProject->ModelType, MODEL_SINGLE_TREE);
  EXPECT_TRUE(Page->MinLagBox->isEnabled());
  EXPECT_TRUE(minLagLabel->isEnabled());
}

TEST_F(TimeSeriesPageTest, LagBoundsAndCategoricalCells)
{
  UseData("a,b\n1,x\n2,y\n");
  CurrentProject->TimeSeriesMode = 1;
  ASSERT_EQ(CurrentProject->LoadVariablesFromDataFile(), 0);
  VarClass* a = CurrentProject->FindVariableByName("a");
  VarClass* b = CurrentProject->FindVariableByName("b");
  a->Role = ROLE_TARGET;
  a->GeneratedVariables = GENERATE_LAG;
  b->IsCategorical = true;
  OpenSheet();
  CurrentProject->DataRead = true;
  Page->List->ClickCell(1, 2); // SMA of a categorical variable
  EXPECT_EQ(b->GeneratedVariables, 0);
  EXPECT_EQ(Page->List->Image(1, 2), CHECK_IMAGE_NONE);
  EXPECT_FALSE(CurrentProject->DataRead);
  Page->List->ClickCell(1, 1);
  EXPECT_EQ(b->GeneratedVariables, GENERATE_LAG);

  Page->MinLagBox->setText("5");
  Page->MaxLagBox->setText("3");
  Page->ValidationCountBox->setText("0");
  Page->TrendRadios[0]->click();
  EXPECT_FALSE(Page->StabilizeVariance->isEnabled());
  Sheet->accept();
  EXPECT_EQ(CurrentProject->TimeSeriesMinLag, 5);
  EXPECT_EQ(CurrentProject->TimeSeriesMaxLag, 5);
  EXPECT_EQ(CurrentProject->TimeSeriesValidationCount, 1);
  EXPECT_EQ(CurrentProject->TimeSeriesTrendRemoval, 0);
}

// The page's groups carry their captions, the trend radios and "Stabilize
// variance" stand in "Automatic removal of trend", and without a series
// every group but the mode choice is disabled.
TEST_F(TimeSeriesPageTest, ControlsStandInTheirNamedGroups)
{
  UseData("sales,price\n1,2\n2,3\n3,5\n");
  OpenSheet();
  struct Case
  {
    QGroupBox* group;
    const char* title;
    QWidget* member;
  } cases[] = {{Page->GeneratedGroup, "Generated variables", Page->List},
               {Page->LagGroup, "Lag range", Page->MaxLagBox},
               {Page->ValidationGroup, "Validation", Page->PrintValidation},
               {Page->ForecastGroup, "Forecast", Page->ForecastFileBox},
               {Page->TrendGroup, "Automatic removal of trend", Page->StabilizeVariance}};
  for (const Case& c : cases)
  {
    EXPECT_EQ(c.group->title().toStdString(), c.title);
    EXPECT_TRUE(c.group->isAncestorOf(c.member)) << c.title;
  }
  for (QRadioButton* radio : Page->TrendRadios)
    EXPECT_EQ(radio->parentWidget(), Page->TrendGroup);
  EXPECT_EQ(Page->TrendRadios[2]->text().toStdString(), "Exponential");
  Page->ChooseMode(false);
  for (const Case& c : cases)
    EXPECT_FALSE(c.group->isEnabled()) << c.title;
  Page->ChooseMode(true);
  for (const Case& c : cases)
    EXPECT_TRUE(c.group->isEnabled()) << c.title;
}
