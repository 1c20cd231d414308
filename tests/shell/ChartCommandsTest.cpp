// The chart commands of the View menu after an iris run: every enabled
// command opens its chart window (the two dialogs theirs), the rules
// disable the others; a reopened project's dialog says why it has no chart.
#include "ShellTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRadioButton>
#include <QTimer>
#include <QTreeWidgetItem>
#include <cstdio>
#include <map>
#include <memory>

#include "app/shell/ActionTree.h"
#include "app/shell/KavexDocument.h"
#include "app/shell/MainFrame.h"
#include "charts/model/ChartDialogTables.h"
#include "charts/windows/ChartDialogs.h"
#include "charts/windows/ChartView.h"
#include "foundation/UiHooks.h"
#include "models/trees/core/TreeClass.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"

namespace
{
std::map<std::string, QAction*> ViewCommands(CMainFrame* frame)
{
  std::map<std::string, QAction*> commands;
  for (QAction* menu : frame->menuBar()->actions())
    if (menu->text() == QStringLiteral("&View"))
      for (QAction* action : menu->menu()->actions())
        commands[action->text().toStdString()] = action;
  return commands;
}

// Runs the command of a modal dialog: while the dialog is open, "Display
// large chart" is pressed and the dialog cancelled; the chart window it
// opened, or null.
CChartView* OpenFromDialog(QAction* command)
{
  // The command may first read the data file (a reopened project's per-row
  // results), pumping messages: the dialog is waited for until it opens.
  CChartView* opened = nullptr;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&opened, &poll]() {
    auto* dialog = dynamic_cast<CResultChartDialog*>(QApplication::activeModalWidget());
    if (!dialog)
      return;
    poll.stop();
    dialog->OnOK();
    opened = dialog->LastChartView();
    dialog->reject();
  });
  poll.start(5);
  command->trigger();
  poll.stop();
  return opened;
}
} // namespace

TEST_F(ShellTest, ChartCommandsFollowTheirRules)
{
  ShellFolder folder;
  std::string project = MakeIrisProject(folder);
  ASSERT_TRUE(Frame->OpenDocumentFile(QString::fromStdString(project)));
  std::map<std::string, QAction*> commands = ViewCommands(Frame);
  const char* const names[] = {"View generated &tree", "Model size", "Variable importance",
                               "Focus category impurity", "Focus category loss", "Lift && Gain",
                               "ROC, Threshold && Probability", "Actual vs. Predicted"};
  Frame->UpdateChartCommandStates();
  for (const char* name : names)
  {
    ASSERT_EQ(commands.count(name), 1u) << name;
    EXPECT_FALSE(commands[name]->isEnabled()) << name << " before the run";
  }
  EXPECT_EQ(commands["Lift && Gain"]->statusTip().toStdString(), "Display lift and gain chart");
  EXPECT_EQ(commands["X-Y Data plot"]->statusTip().toStdString(), "X-Y plot of two variables");

  CurrentProject->TreeValidationMethod = 2;
  CurrentProject->ChartFocusCategory = 1;
  CurrentProject->FocusCategory = 1; // versicolor's probabilities per row
  Frame->OnRunAnalysis();
  ASSERT_NE(CurrentProject->SingleTree, nullptr);
  // The run itself enables the commands (the toolbar shows them without a
  // look into the View menu first).
  // Three species: no ROC; a categorical target: no actual-versus-predicted.
  const std::map<std::string, std::string> expected = {
      {"View generated &tree", "KAVEX - Generated Decision Tree"},
      {"Model size", "Error rate versus number of terminal nodes"},
      {"Variable importance", "Relative importance of variables"},
      {"Focus category impurity", "Purity of focus category versus number of terminal nodes"},
      {"Focus category loss", "Misclassification of focus category versus number of terminal nodes"},
      {"Lift && Gain", "KAVEX Lift and Gain Charts"},
  };
  for (const char* name : names)
  {
    auto title = expected.find(name);
    EXPECT_EQ(commands[name]->isEnabled(), title != expected.end()) << name;
    if (title == expected.end())
      continue;
    CChartView* view = nullptr;
    if (std::string(name) == "Lift && Gain")
      view = OpenFromDialog(commands[name]);
    else
    {
      Frame->LastChartView.clear();
      commands[name]->trigger();
      view = Frame->LastChartView;
    }
    ASSERT_NE(view, nullptr) << name;
    EXPECT_EQ(view->windowTitle().toStdString(), title->second);
    ASSERT_NE(view->Chart(), nullptr) << name;
    EXPECT_FALSE(view->Chart()->Bitmap().isNull()) << name;
    view->close();
  }
  // A disabled command does nothing even when called.
  Frame->LastChartView.clear();
  Frame->OnChartActualVsPredicted();
  EXPECT_TRUE(Frame->LastChartView.isNull());

  // The lift-and-gain dialog: the bins box stores at least 5, a type button
  // sets the chart type and makes the preview again.
  {
    CLiftGainControl dialog(CurrentProject, Frame);
    ASSERT_TRUE(dialog.OnInitDialog());
    EXPECT_TRUE(dialog.Test->isEnabled()); // cross-validation predicts every row once
    EXPECT_TRUE(dialog.Category->isEnabled());
    EXPECT_EQ(dialog.Category->count(), 3);
    dialog.Bins->setText(QStringLiteral("2"));
    dialog.OnBinsChanged();
    EXPECT_EQ(CurrentProject->LiftGainChartBins, 5);
    dialog.TypeButtons[1]->click();
    EXPECT_EQ(CurrentProject->LiftGainChartType, 1);
    EXPECT_EQ(dialog.PreviewChart(), nullptr); // made again at the next paint
    dialog.PreviewPane->grab();
    ASSERT_NE(dialog.PreviewChart(), nullptr);
    EXPECT_EQ(dialog.PreviewChart()->Title.rfind("Lift for species = ", 0), 0u);
  }

  // The ROC dialog (its command needs two categories) draws versicolor
  // against the others; each chart type opens its own window.
  {
    CurrentProject->RocChartCategory = 1;
    CRocControl dialog(CurrentProject, Frame);
    ASSERT_TRUE(dialog.OnInitDialog());
    ASSERT_EQ(dialog.TypeButtons.size(), 9u);
    EXPECT_TRUE(dialog.TypeButtons[2]->isEnabled());
    const std::pair<int, const char*> types[] = {{0, "Receiver Operating Characteristic (ROC) Chart"},
                                                 {3, "Probability Calibration Chart"},
                                                 {5, "Positive Predictive Value / Negative Predictive Value Chart"}};
    for (const auto& type : types)
    {
      dialog.TypeButtons[type.first]->click();
      EXPECT_EQ(CurrentProject->RocChartType, type.first);
      dialog.OnOK();
      ASSERT_NE(dialog.LastChartView(), nullptr);
      EXPECT_EQ(dialog.LastChartView()->windowTitle().toStdString(), type.second);
      EXPECT_FALSE(dialog.LastChartView()->Chart()->SeriesPoints.empty());
      dialog.LastChartView()->close();
    }
  }

  // Reopened, the project has its tree but no per-row results: they are
  // made again from the data file and the dialog draws.
  char message[400] = "";
  ASSERT_EQ(CurrentProject->SaveProjectFile(folder.Path("saved.kvx").c_str(), message, sizeof message), 0);
  ASSERT_TRUE(Frame->OpenDocumentFile(QString::fromStdString(folder.Path("saved.kvx"))));
  Frame->UpdateChartCommandStates();
  EXPECT_TRUE(commands["Lift && Gain"]->isEnabled());
  EXPECT_TRUE(commands["Model size"]->isEnabled()); // the model-size table is kept
  ClearMessages();
  CChartView* lift = OpenFromDialog(commands["Lift && Gain"]);
  ASSERT_NE(lift, nullptr);
  ASSERT_NE(lift->Chart(), nullptr);
  EXPECT_FALSE(lift->Chart()->SeriesPoints.empty());
  EXPECT_EQ(CountMessages(CannotGenerateChartCaption), 0);
  lift->close();
}

// The lift-and-gain and ROC dialogs left with Cancel put back every
// setting they showed and leave the document unmarked; a large chart
// applies what it was drawn with.
TEST_F(ShellTest, ChartDialogsLeftWithCancelChangeAndMarkNothing)
{
  ShellFolder folder;
  ASSERT_TRUE(Frame->OpenDocumentFile(QString::fromStdString(MakeIrisProject(folder))));
  ProjectClass* project = CurrentProject;
  project->TreeValidationMethod = 2;
  project->FocusCategory = project->RocChartCategory = 1; // versicolor against the others
  Frame->OnRunAnalysis();
  ASSERT_NE(project->SingleTree, nullptr);
  // The dialogs mark the document through the hook the program installs.
  struct ModifiedHook
  {
    ModifiedHook()
    {
      UiHookTable hooks;
      hooks.setDocumentModified = [](bool modified) { TheDocument->SetModified(modified); };
      SetUiHookTable(&hooks);
    }
    ~ModifiedHook() { SetUiHookTable(nullptr); }
  } hook;
  for (bool roc : {false, true})
  {
    SCOPED_TRACE(roc ? "ROC" : "lift and gain");
    std::unique_ptr<CResultChartDialog> dialog;
    if (roc)
      dialog.reset(new CRocControl(project, Frame));
    else
      dialog.reset(new CLiftGainControl(project, Frame));
    const int& type = roc ? project->RocChartType : project->LiftGainChartType;
    const unsigned char& test = roc ? project->RocChartTestData : project->LiftGainChartTestData;
    const int& category = roc ? project->RocChartCategory : project->LiftGainChartCategory;
    const int type0 = type, category0 = category, bins0 = project->LiftGainChartBins;
    const bool test0 = test != 0;
    Frame->Document()->SetModified(false);
    ASSERT_TRUE(dialog->OnInitDialog());
    // Chart types every model offers: cumulative lift or lift, calibration or PPV.
    const int other = roc ? (type0 == 3 ? 5 : 3) : (type0 == 1 ? 2 : 1);
    dialog->TypeButtons[other]->click();
    (test0 ? dialog->Training : dialog->Test)->click();
    dialog->Category->setCurrentIndex(dialog->Category->findData(category0 == 2 ? 0 : 2));
    emit dialog->Category->activated(dialog->Category->currentIndex());
    if (auto* lift = dynamic_cast<CLiftGainControl*>(dialog.get()))
    {
      lift->Bins->setText(QString::number(bins0 + 3));
      lift->OnBinsChanged();
      EXPECT_EQ(project->LiftGainChartBins, bins0 + 3);
    }
    EXPECT_EQ(type, other); // the preview shows the choice
    dialog->reject();
    EXPECT_EQ(type, type0);
    EXPECT_EQ(test != 0, test0);
    EXPECT_EQ(category, category0);
    EXPECT_EQ(project->LiftGainChartBins, bins0);
    EXPECT_FALSE(Frame->Document()->IsModified());

    // A large chart applies the type it was drawn with; Cancel keeps it.
    ASSERT_TRUE(dialog->OnInitDialog());
    dialog->TypeButtons[other]->click();
    EXPECT_FALSE(Frame->Document()->IsModified());
    dialog->OnOK();
    ASSERT_NE(dialog->LastChartView(), nullptr);
    dialog->LastChartView()->close();
    EXPECT_TRUE(Frame->Document()->IsModified());
    dialog->reject();
    EXPECT_EQ(type, other);
  }
}

// A run that fails leaves "View generated tree" enabled only when a tree
// is still there to show.
TEST_F(ShellTest, ViewTreeFollowsTheTreeAfterAFailedRun)
{
  ShellFolder folder;
  ASSERT_TRUE(Frame->OpenDocumentFile(QString::fromStdString(MakeIrisProject(folder))));
  QAction* view = ViewCommands(Frame)["View generated &tree"];
  ASSERT_NE(view, nullptr);
  Frame->OnRunAnalysis();
  ASSERT_NE(CurrentProject->SingleTree, nullptr);
  EXPECT_TRUE(view->isEnabled());
  // The data file is gone: reading it again for the next run fails.
  std::remove(folder.Path("iris.csv").c_str());
  CurrentProject->DataRead = false;
  ClearMessages();
  Frame->OnRunAnalysis();
  EXPECT_EQ(Messages().size(), 1u);
  const bool tree = CurrentProject->SingleTree && CurrentProject->SingleTree->Root;
  EXPECT_FALSE(tree);
  EXPECT_EQ(view->isEnabled(), tree);
}

// Reopened, the lift/gain and ROC dialogs offer "Test" again where the
// validation rows can be chosen again (a random percent), and say why not
// where they cannot (V-fold cross-validation).
TEST_F(ShellTest, ReopenedChartDialogsOfferTestOrSayWhyNot)
{
  ShellFolder folder;
  const struct
  {
    int method;
    bool test;
  } cases[] = {{3, true}, {2, false}};
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.method);
    ASSERT_TRUE(Frame->OpenDocumentFile(QString::fromStdString(MakeIrisProject(folder))));
    CurrentProject->TreeValidationMethod = c.method;
    CurrentProject->TreeValidationPercent = 30;
    CurrentProject->FocusCategory = 1;
    Frame->OnRunAnalysis();
    ASSERT_NE(CurrentProject->SingleTree, nullptr);
    char message[400] = "";
    const std::string saved = folder.Path("reopen.kvx");
    ASSERT_EQ(CurrentProject->SaveProjectFile(saved.c_str(), message, sizeof message), 0) << message;
    ASSERT_TRUE(Frame->OpenDocumentFile(QString::fromStdString(saved)));
    ASSERT_TRUE(Frame->EnsureRowResults());
    for (bool roc : {false, true})
    {
      std::unique_ptr<CResultChartDialog> dialog;
      if (roc)
        dialog.reset(new CRocControl(CurrentProject, Frame));
      else
        dialog.reset(new CLiftGainControl(CurrentProject, Frame));
      ASSERT_TRUE(dialog->OnInitDialog());
      dialog->show();
      ProcessPendingEvents();
      EXPECT_EQ(dialog->Test->isEnabled(), c.test) << roc;
      EXPECT_EQ(dialog->TestMissing->isVisible(), !c.test) << roc;
      if (!c.test)
      {
        EXPECT_TRUE(dialog->TestMissing->text().contains(QStringLiteral("cross-validated")));
      }
    }
  }
}

// Releasing the model (a change of model type applied) takes at once every
// command and Results item that needs it: "View generated tree", the
// importance chart and the "Generated tree" item; a TreeBoost run that
// follows a tree brings no "Generated tree" back.
TEST_F(ShellTest, CommandsAndResultItemsFollowTheModelsPresence)
{
  ShellFolder folder;
  ASSERT_TRUE(Frame->OpenDocumentFile(QString::fromStdString(MakeIrisProject(folder))));
  std::map<std::string, QAction*> commands = ViewCommands(Frame);
  QAction* view = commands["View generated &tree"];
  QAction* importance = commands["Variable importance"];
  ASSERT_NE(view, nullptr);
  ASSERT_NE(importance, nullptr);
  auto generatedTreeItems = [this]() {
    int count = 0;
    QTreeWidgetItem* results = Frame->Tree()->ResultsItem();
    for (int i = 0; i < results->childCount(); i++)
      count += CActionTree::ItemKind(results->child(i)) == TREE_ITEM_GENERATED_TREE;
    return count;
  };
  EXPECT_EQ(generatedTreeItems(), 0);
  Frame->OnRunAnalysis();
  ProcessPendingEvents();
  ASSERT_TRUE(CurrentProject->IsModelBuilt());
  EXPECT_TRUE(view->isEnabled());
  EXPECT_TRUE(importance->isEnabled());
  EXPECT_EQ(generatedTreeItems(), 1);

  // As OK on the sheet applies another model type.
  CurrentProject->ModelType = MODEL_TREEBOOST;
  CurrentProject->ClearModels();
  ProcessPendingEvents();
  EXPECT_FALSE(view->isEnabled());
  EXPECT_FALSE(importance->isEnabled());
  EXPECT_EQ(generatedTreeItems(), 0);
  Frame->LastChartView.clear();
  Frame->OnChartImportance();
  EXPECT_TRUE(Frame->LastChartView.isNull());

  CurrentProject->ModelType = MODEL_SINGLE_TREE;
  Frame->OnRunAnalysis();
  ProcessPendingEvents();
  EXPECT_EQ(generatedTreeItems(), 1);
  CurrentProject->ModelType = MODEL_TREEBOOST;
  CurrentProject->BoostMaxTrees = 20; // a short series keeps the test quick
  Frame->OnRunAnalysis();
  ProcessPendingEvents();
  ASSERT_TRUE(CurrentProject->IsModelBuilt());
  EXPECT_FALSE(view->isEnabled());
  EXPECT_EQ(generatedTreeItems(), 0);
}
