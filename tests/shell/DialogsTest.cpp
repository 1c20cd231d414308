// Preferences, popup progress, loading box, scoring and translation
// dialogs.
#include "ShellTestSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include "app/shell/GuiHooks.h"
#include "app/shell/MainFrame.h"
#include "app/shell/PopupProgress.h"
#include "app/shell/ScoreCommand.h"
#include "app/shell/SysPref.h"
#include "app/shell/TranslationDialogs.h"
#include "foundation/Config.h"
#include "platform/MessagePump.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"

namespace
{
// Reads the whole settings file back as text, so that a test can compare it before and after a
// dialog closes. XDG_CONFIG_HOME has to be set, since a std::string cannot be built from a null
// pointer.
std::string SettingsFileText()
{
  return ReadFileText(std::string(getenv("XDG_CONFIG_HOME")) + "/kavex/settings.ini");
}
} // namespace

TEST_F(ShellTest, PreferencesWriteOnlyWhatChanged)
{
  // The stored 24 is above what the program accepts: after Load the configuration holds 16, and
  // the dialog preselects that. The stored priority of -2 comes up as "Low".
  ASSERT_EQ(WriteRegistryDword("MaxThreads", 24), 1);
  ASSERT_EQ(WriteRegistryDword("ExecutionPriority", -2), 1);
  GlobalConfig.Load();
  EXPECT_EQ(GlobalConfig.MaxThreads, 16);
  // Taken after the writes and the load, so that whatever those put in the file is already there
  // and only the dialog itself can make a difference.
  std::string before = SettingsFileText();
  {
    CSysPref dialog(Frame);
    EXPECT_EQ(dialog.ThreadList()->currentData().toInt(), 16);
    EXPECT_EQ(dialog.ThreadList()->itemText(0).toStdString(), " 1");
    EXPECT_EQ(dialog.PriorityList()->currentText().toStdString(), "Low");
    EXPECT_EQ(dialog.ModelTypeList()->currentData().toInt(), 1);
    dialog.accept();
  }
  EXPECT_EQ(SettingsFileText(), before) << "OK without a change writes nothing";

  {
    CSysPref dialog(Frame);
    // Entry 0 reads " 1", so index 3 is the fourth entry and sets 4 threads.
    dialog.ThreadList()->setCurrentIndex(3);
    dialog.PriorityList()->setCurrentIndex(0);
    dialog.accept();
  }
  EXPECT_EQ(GlobalConfig.MaxThreads, 4);
  EXPECT_EQ(GlobalConfig.ExecutionPriority, 0);
  int stored = 0;
  ASSERT_EQ(ReadRegistryDword("MaxThreads", &stored), 1);
  EXPECT_EQ(stored, 4);
  // stored still holds 4 from the read above, so the 0 expected next can only come from this read.
  ASSERT_EQ(ReadRegistryDword("ExecutionPriority", &stored), 1);
  EXPECT_EQ(stored, 0);
}

// The default encryption password rides in a hidden group; OK takes what
// its box holds and marks the settings changed, though it is never stored.
TEST_F(ShellTest, PreferencesCarryTheHiddenPassword)
{
  // The password is a global array. The guard empties it when the test ends, and being declared
  // before the dialog it is destroyed after it.
  struct PasswordGuard
  {
    ~PasswordGuard() { DefaultEncryptionPassword[0] = 0; }
  } guard;
  snprintf(DefaultEncryptionPassword, sizeof DefaultEncryptionPassword, "%s", "Secret");
  CSysPref dialog(Frame);
  // Without show() each child would report isVisible() as false, and the check of the password box
  // would prove nothing.
  dialog.show();
  EXPECT_EQ(dialog.PasswordGroup()->title().toStdString(), "Default encryption password");
  // isHidden() asks for the widget's own flag, while isVisible() also depends on its parents:
  // hiding the group is enough to keep the box inside it from showing.
  EXPECT_TRUE(dialog.PasswordGroup()->isHidden());
  EXPECT_FALSE(dialog.PasswordBox()->isVisible());
  EXPECT_EQ(dialog.PasswordBox()->text().toStdString(), "Secret");
  dialog.PasswordBox()->setText(QStringLiteral("other"));
  dialog.accept();
  EXPECT_STREQ(DefaultEncryptionPassword, "other");
  EXPECT_EQ(SettingsFileText().find("other"), std::string::npos);
}

TEST_F(ShellTest, PopupShowsWhatItsFlagsAskAndCancelSticks)
{
  struct Case
  {
    // The flags add up: 4 shows only the Cancel button, 1 only the text, and 7 = 1 + 2 + 4 all
    // three, which leaves 2 for the bar.
    int flags;
    bool text, bar, cancel;
  } cases[] = {{4, false, false, true}, {1, true, false, false}, {7, true, true, true}};
  for (const Case& c : cases)
  {
    GuiCreatePopup("Reading data values...", c.flags);
    CPopupProgress* popup = ThePopupProgress;
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(popup->TextLine()->isVisible(), c.text) << c.flags;
    EXPECT_EQ(popup->Bar()->isVisible(), c.bar) << c.flags;
    EXPECT_EQ(popup->CancelButton()->isVisible(), c.cancel) << c.flags;
    if (c.text)
    {
      EXPECT_EQ(popup->TextLine()->text().toStdString(), "Reading data values...");
    }
    EXPECT_FALSE(GuiIsPopupCancelled());
    // Called directly rather than by a click, so that the case with flags 1, whose button is not
    // visible, goes through the same steps.
    popup->OnCancel();
    EXPECT_TRUE(GuiIsPopupCancelled());
    EXPECT_FALSE(popup->CancelButton()->isEnabled());
    // A text that arrives after the cancel must not replace the pending notice; without the text
    // flag the line stays empty.
    GuiSetPopupText("Rows read: 100");
    EXPECT_EQ(popup->TextLine()->text().toStdString(), c.text ? "Cancel pending..." : "");
    GuiDestroyPopup();
    EXPECT_EQ(ThePopupProgress, nullptr);
  }
  // The last popup was cancelled before it was destroyed, so a true here would mean that the
  // cancel had outlived its popup and could end the next operation.
  EXPECT_FALSE(GuiIsPopupCancelled()) << "no popup open";
}

TEST_F(ShellTest, CancellingTheDataReadEndsItWithResult46)
{
  ShellFolder folder;
  std::string path = MakeIrisProject(folder);
  ASSERT_TRUE(Frame->OpenDocumentFile(QString::fromStdString(path)));
  // Cancel as soon as the read's popup appears.
  CurrentProject->SetPopupHooks(
      [](const char* title, int kind) {
        GuiCreatePopup(title, kind);
        // The popup exists only once GuiCreatePopup has returned. Cancelling inside the hook puts
        // the cancel in place before the load can ask for it through GuiIsPopupCancelled.
        ThePopupProgress->OnCancel();
      },
      GuiSetPopupText, GuiSetPopupPosition, GuiIsPopupCancelled, GuiDestroyPopup);
  EXPECT_EQ(CurrentProject->LoadData(true), RESULT_ABORTED);
  EXPECT_STREQ(ResultCodeText(RESULT_ABORTED), "Analysis aborted.");
  EXPECT_EQ(ThePopupProgress, nullptr);
}

TEST_F(ShellTest, LoadingBoxShowsItsBarOnlyOnceTheLoadHasProgressed)
{
  int percent = 0;
  // The box keeps the address of percent and reads it at each tick, so the variable has to outlive
  // the box. The ticks are called by hand, which spares the test from waiting for a timer.
  CLoadingProject box(&percent, Frame);
  box.show();
  box.OnTimerTick();
  EXPECT_FALSE(box.Bar()->isVisible());
  percent = 40;
  box.OnTimerTick();
  EXPECT_TRUE(box.Bar()->isVisible());
  EXPECT_EQ(box.Bar()->value(), 40);
}

TEST_F(ShellTest, ScoringWithoutAModelOrWithABadFileSaysSo)
{
  ShellFolder folder;
  std::string path = MakeIrisProject(folder);
  ASSERT_TRUE(Frame->OpenDocumentFile(QString::fromStdString(path)));
  snprintf(CurrentProject->ScoreInputFileName, sizeof(CurrentProject->ScoreInputFileName), "%s",
           folder.Path("missing.csv").c_str());
  snprintf(CurrentProject->ScoreOutputFileName, sizeof(CurrentProject->ScoreOutputFileName), "%s",
           folder.Path("scored.csv").c_str());
  // The input file is missing as well, yet the message is about the model: that check comes first.
  EXPECT_FALSE(WriteScoreReportInteractive(Frame));
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].Caption, "No model");
  EXPECT_EQ(Messages()[0].Text,
            "You must run an analysis and generate a model before you can score data.");

  Frame->OnRunAnalysis();
  // Messages from the analysis run are dropped, so that the count of one below covers the scoring
  // alone.
  ClearMessages();
  EXPECT_FALSE(WriteScoreReportInteractive(Frame));
  ASSERT_EQ(Messages().size(), 1u);
  EXPECT_EQ(Messages()[0].Caption, "Error scoring data");
  // The result code's text, then the file that could not be opened.
  EXPECT_EQ(Messages()[0].Text, std::string(ResultCodeText(RESULT_DATA_FILE_OPEN_FAILED)) + "\n" +
                                    CurrentProject->ScoreInputFileName);

  // A file that scores: the report dialog opens with the summary.
  snprintf(CurrentProject->ScoreInputFileName, sizeof(CurrentProject->ScoreInputFileName), "%s",
           folder.Path("iris.csv").c_str());
  std::string shown;
  // Queued before the call, because the report dialog is modal and the call does not return until
  // it closes. The dialog's own event loop runs this function; if no report is active, shown stays
  // empty and the check below fails.
  QTimer::singleShot(0, [&shown]() {
    auto* report = dynamic_cast<CScoreReport*>(QApplication::activeModalWidget());
    if (!report)
      return;
    shown = report->ReportWindow()->toPlainText().toStdString();
    report->OnCopyReport();
    // Ends the modal loop. The text has been copied out by then, as the dialog cannot be read
    // after the call returns.
    report->accept();
  });
  ClearMessages();
  EXPECT_TRUE(WriteScoreReportInteractive(Frame));
  EXPECT_FALSE(shown.empty());
  EXPECT_EQ(CountMessages("Report copied to clipboard"), 1);
}

TEST(TranslationDialogs, FailureTextsAndTheSortedFileList)
{
  EnsureShellApplication();
  struct Case
  {
    // An empty message gets a text chosen by language, 1 for C, 2 for C++ and 3 for SAS; any other
    // message comes back unchanged.
    const char* message;
    int language;
    const char* expected;
  } cases[] = {{"", 3, "This model type cannot be translated to SAS."},
               {"", 1, "This model type cannot be translated to C."},
               {"", 2, "This model type cannot be translated to C++."},
               {"Unable to create /x/y.c", 1, "Unable to create /x/y.c"}};
  for (const Case& c : cases)
    EXPECT_EQ(TranslationFailureText(c.message, c.language).toStdString(), c.expected);

  PathListNode nodes[3];
  const char* paths[] = {"/out/model_2.c", "/out/model.h", "/out/model_1.c"};
  for (int i = 0; i < 3; i++)
  {
    nodes[i].Next = i < 2 ? &nodes[i + 1] : nullptr;
    // Path is a non-const pointer but refers to a string literal here, so the report may only read
    // through it.
    nodes[i].Path = const_cast<char*>(paths[i]);
  }
  CTransReport report(nodes, nullptr);
  QTreeWidget* list = report.FileList();
  ASSERT_EQ(list->topLevelItemCount(), 3);
  // The nodes arrive as model_2.c, model.h, model_1.c. The header comes first because '.' has a
  // lower character code than '_'.
  EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), "/out/model.h");
  EXPECT_EQ(list->topLevelItem(1)->text(0).toStdString(), "/out/model_1.c");
  EXPECT_EQ(list->topLevelItem(2)->text(0).toStdString(), "/out/model_2.c");
  EXPECT_EQ(list->headerItem()->text(0).toStdString(), "Generated source files");
}

namespace
{
int PumpCalls = 0;
// Counts its calls and handles no events, so the number shows how often the load gives the window
// a turn.
int CountingPump()
{
  PumpCalls++;
  return 1;
}
} // namespace

TEST_F(ShellTest, ReadingALargeDataFileKeepsTheWindowAliveFromTheStart)
{
  // A quick read never reaches the one-second popup; the window must still
  // get its messages while the records stream in.
  ShellFolder folder;
  std::string text = "x,y\n";
  for (int i = 0; i < 5000; i++)
    text += std::to_string(i % 97) + "," + std::to_string(i % 3) + "\n";
  WriteFileText(folder.Path("rows.csv"), text);
  ProjectClass project;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", folder.Path("rows.csv").c_str());
  ASSERT_EQ(project.LoadVariablesFromDataFile(), RESULT_SUCCESS);
  // Reading the variables above happens before the pump is installed and the count starts at zero
  // here, so only LoadData is measured.
  PumpCalls = 0;
  SetUiPumpThread(CountingPump);
  int result = project.LoadData(false);
  SetUiPumpThread(nullptr);
  EXPECT_EQ(result, RESULT_SUCCESS);
  // For 5000 records this asks for a turn at least once per 1000 on average; more calls are fine.
  EXPECT_GE(PumpCalls, 5);
}
