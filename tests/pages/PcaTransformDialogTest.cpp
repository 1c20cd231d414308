// Binding the PCA transformation of another project file: the dialog's
// messages, loading, clearing and switching off, the component values the
// next read gives, save and reopen, and the "Set PCA transform" buttons of
// the Data and Project pages.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "deploy/InstallModelTypes.h"
#include "PagesTestSupport.h"
#include "models/stat/StatModels.h"
#include "pages/DataPage.h"
#include "pages/ModelDialog.h"
#include "pages/PcaTransformDialog.h"
#include "pages/ProjectPage.h"
#include "project/ModelTypes.h"
#include "project/PcaModel.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/VarClass.h"

namespace
{
std::string ProjectedPath;

struct PcaTransformDialogTest : PageTest
{
  void SetUp() override
  {
    PageTest::SetUp();
    InstallAllModelTypes();
    // The source: principal components of iris's four measurements, two
    // kept, with the transformation and the projected data written.
    ProjectedPath = folder.Path("projected.csv");
    std::string data = CopyExample(folder, "iris.csv");
    Source = MakeDataProject(
        folder, data, "species", true, MODEL_CORRELATION,
        [](ProjectClass& p) {
          p.PcaExtractionMethod = 1;
          p.PcaLimitExplainedVariance = 0;
          p.PcaLimitMinEigenvalue = 0;
          p.PcaLimitMaxFactors = 1;
          p.PcaMaxFactors = 2;
          p.PcaRotation = 0;
          p.PcaComputeTransform = 1;
          p.PcaWriteProjectedData = 1;
          snprintf(p.PcaProjectedDataFileName, sizeof(p.PcaProjectedDataFileName), "%s",
                   ProjectedPath.c_str());
          EXPECT_EQ(p.ValidateProjectSettings(ModelTypeNeedsTarget(MODEL_CORRELATION)),
                    RESULT_SUCCESS);
          EXPECT_EQ(p.RunAnalysis(), RESULT_SUCCESS);
        },
        "source.kvx");
    ASSERT_NE(OpenProject(MakeIrisProject(folder, "current.kvx")), nullptr);
  }
  // PC1 and PC2 of every row of the projected-data file.
  std::vector<std::vector<double>> Projected()
  {
    std::vector<std::vector<double>> rows;
    std::ifstream in(ProjectedPath);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line))
    {
      std::vector<std::string> fields;
      std::stringstream split(line);
      for (std::string field; std::getline(split, field, ',');)
        fields.push_back(field);
      rows.push_back({atof(fields[fields.size() - 2].c_str()), atof(fields.back().c_str())});
    }
    return rows;
  }
  ShellFolder folder;
  std::string Source;
};
} // namespace

TEST_F(PcaTransformDialogTest, MessagesOfTheLoadButton)
{
  CSetPcaTransform dialog(Frame);
  EXPECT_FALSE(dialog.PathBox->isEnabled());
  dialog.EnableBox->click();
  EXPECT_TRUE(dialog.PathBox->isEnabled());
  EXPECT_TRUE(dialog.LoadButton->isEnabled());

  dialog.LoadButton->click();
  EXPECT_EQ(CountMessages("Missing file specification"), 1);

  // A file that is no project file: the loader's reason, nothing bound.
  dialog.PathBox->setText(QString::fromStdString(folder.Path("iris.csv")));
  dialog.LoadButton->click();
  ASSERT_EQ(CountMessages("Unable to load PCA transformation"), 1);
  EXPECT_EQ(CurrentProject->BoundPca, nullptr);
  EXPECT_STREQ(CurrentProject->BoundPcaFileName, "");

  // A project without a transformation names that.
  dialog.PathBox->setText(QString::fromStdString(folder.Path("current.kvx")));
  dialog.LoadButton->click();
  ASSERT_EQ(CountMessages("Unable to load PCA transformation"), 2);
  EXPECT_EQ(Messages().back().Text,
            "There is no PCA transform information in the auxiliary PCA project");

  // An absent file, its name completed with ".kvx".
  dialog.PathBox->setText(QString::fromStdString(folder.Path("absent")));
  dialog.LoadButton->click();
  EXPECT_EQ(Messages().back().Text, "Auxiliary project with PCA transformation cannot be opened: " +
                                        folder.Path("absent.kvx"));
  EXPECT_EQ(CurrentProject->BoundPca, nullptr);
}

TEST_F(PcaTransformDialogTest, ABoundTransformationGivesItsComponentsAndTravels)
{
  {
    CSetPcaTransform dialog(Frame);
    dialog.EnableBox->click();
    dialog.PathBox->setText(QString::fromStdString(folder.Path("source")));
    dialog.LoadButton->click();
    EXPECT_EQ(CountMessages("Success"), 1);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(CountMessages("Success"), 1); // the same file is not loaded again
  }
  ProjectClass* project = CurrentProject;
  ASSERT_NE(project->BoundPca, nullptr);
  EXPECT_TRUE(project->UseBoundPca);
  EXPECT_EQ(std::string(project->BoundPcaFileName), Source);
  EXPECT_TRUE(Modified());
  VarClass* pc1 = project->FindVariableByName("PC1");
  VarClass* pc2 = project->FindVariableByName("PC2");
  ASSERT_NE(pc1, nullptr);
  ASSERT_NE(pc2, nullptr);
  EXPECT_EQ(project->FindVariableByName("PC3"), nullptr);
  pc1->Role = pc2->Role = ROLE_PREDICTOR;

  // The next read computes the components: the source's projected data.
  ASSERT_EQ(project->LoadData(false), RESULT_SUCCESS);
  std::vector<std::vector<double>> expected = Projected();
  ASSERT_EQ(static_cast<int>(expected.size()), project->RowCount);
  pc1 = project->FindVariableByName("PC1");
  pc2 = project->FindVariableByName("PC2");
  for (int r = 0; r < project->RowCount; r++)
  {
    EXPECT_NEAR(project->GetDataValue(r, pc1->Column), expected[r][0], 1e-9) << r;
    EXPECT_NEAR(project->GetDataValue(r, pc2->Column), expected[r][1], 1e-9) << r;
  }

  // Saved and reopened, the binding stays.
  std::string saved = folder.Path("bound.kvx");
  SaveProject(saved);
  project = OpenProject(saved);
  ASSERT_NE(project, nullptr);
  ASSERT_NE(project->BoundPca, nullptr);
  EXPECT_TRUE(project->UseBoundPca);
  EXPECT_EQ(std::string(project->BoundPcaFileName), Source);
  EXPECT_NE(project->FindVariableByName("PC2"), nullptr);

  // Switched off, the transformation is kept but not used.
  {
    CSetPcaTransform dialog(Frame);
    EXPECT_TRUE(dialog.EnableBox->isChecked());
    EXPECT_EQ(dialog.PathBox->text().toStdString(), Source);
    dialog.EnableBox->click();
    dialog.accept();
  }
  EXPECT_FALSE(project->UseBoundPca);
  EXPECT_NE(project->BoundPca, nullptr);
  EXPECT_FALSE(project->IsPcaTransformApplied());

  // Cleared, it is gone.
  ClearModified();
  {
    CSetPcaTransform dialog(Frame);
    dialog.ClearButton->click();
    EXPECT_TRUE(dialog.PathBox->text().isEmpty());
  }
  EXPECT_EQ(project->BoundPca, nullptr);
  EXPECT_TRUE(Modified());
}

TEST_F(PcaTransformDialogTest, ThePagesButtonsOpenTheDialogAndShowTheBoundFile)
{
  // Each page's button opens the dialog; the box shows the bound file. The
  // dialog is found once it is shown, and bound and accepted there.
  auto bindWhenShown = [this]() {
    auto* timer = new QTimer();
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [this, timer]() {
      for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* dialog = dynamic_cast<CSetPcaTransform*>(widget); dialog && dialog->isVisible())
        {
          timer->stop();
          timer->deleteLater();
          dialog->EnableBox->setChecked(true);
          dialog->PathBox->setText(QString::fromStdString(Source));
          dialog->accept();
          return;
        }
    });
    timer->start();
  };
  auto* sheet = new CModelDialog(Frame, 1);
  auto* data = dynamic_cast<CModelData*>(sheet->Page(1));
  ASSERT_NE(data, nullptr);
  EXPECT_TRUE(data->PcaBox->text().isEmpty());
  bindWhenShown();
  for (QPushButton* button : data->findChildren<QPushButton*>())
    if (button->text() == "Set PCA transform")
      button->click();
  EXPECT_EQ(data->PcaBox->text().toStdString(), Source);
  EXPECT_NE(CurrentProject->BoundPca, nullptr);
  delete sheet;

  // The wizard's Project page reads the data first, then binds.
  CModelStart start;
  start.EnsureInitialised();
  EXPECT_EQ(start.PcaBox->text().toStdString(), Source);
  start.DataFileBox->setText(QString::fromStdString(folder.Path("iris.csv")));
  CurrentProject->DataRead = false;
  bindWhenShown();
  for (QPushButton* button : start.findChildren<QPushButton*>())
    if (button->text() == "Set PCA transform")
      button->click();
  EXPECT_EQ(start.PcaBox->text().toStdString(), Source);
  EXPECT_EQ(CountMessages("Error reading data file"), 0);
}
