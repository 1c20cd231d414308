/*
 * Sets up the page tests on top of the shell and holds the helpers they share. Two UI hooks stand
 * in for the program's own: one passes a page's change to the open document's modified flag, the
 * other answers file dialogs from a path kept in this file. Project files are built in a local
 * ProjectClass and saved to disk; a test then opens the saved file through the frame, or runs it
 * and compares the report text.
 */
#include "PagesTestSupport.h"

#include <QComboBox>

#include <regex>
#include <sstream>

#include "app/shell/KavexDocument.h"
#include "app/shell/MainFrame.h"
#include "app/shell/MainView.h"
#include "foundation/UiHooks.h"
#include "pages/InstallPages.h"
#include "pages/PageFields.h"
#include "project/ModelSettings.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/VarClass.h"

namespace
{
// Answering a dialog does not use the path up: later dialogs get it too, until SetChosenFile or
// the next SetUp replaces it.
std::string Chosen;

void SetModifiedFlag(bool modified)
{
  // The hook is a plain function without access to the fixture's Frame, so it goes through the
  // global document and does nothing when there is none.
  if (TheDocument)
    TheDocument->SetModified(modified);
}

bool AnswerFileDialog(const FileDialogRequest&, std::vector<std::string>& paths)
{
  if (Chosen.empty())
    return false;
  paths.push_back(Chosen);
  return true;
}
} // namespace

void SetChosenFile(const std::string& path) { Chosen = path; }

void PageTest::SetUp()
{
  ShellTest::SetUp();
  InstallModelPages();
  UiHookTable hooks;
  hooks.setDocumentModified = SetModifiedFlag;
  hooks.chooseFiles = AnswerFileDialog;
  SetUiHookTable(&hooks);
  Chosen.clear();
  ClearModified();
}

void PageTest::TearDown()
{
  SetUiHookTable(nullptr);
  ShellTest::TearDown();
}

bool PageTest::Modified() const { return Frame->Document()->IsModified(); }

void PageTest::ClearModified() { Frame->Document()->SetModified(false); }

ProjectClass* PageTest::OpenProject(const std::string& path)
{
  if (!Frame->OpenDocumentFile(QString::fromStdString(path)))
    return nullptr;
  // Whatever opening did to the flag and the messages is dropped, so a test sees only what its own
  // steps cause.
  ClearModified();
  ClearMessages();
  return CurrentProject;
}

void PageTest::SaveProject(const std::string& path)
{
  char message[400] = "";
  // A failed ASSERT leaves only this function; the calling test goes on.
  ASSERT_EQ(CurrentProject->SaveProjectFile(path.c_str(), message, sizeof(message)), RESULT_SUCCESS)
      << message;
}

std::string CopyExample(const ShellFolder& folder, const std::string& name)
{
  std::string path = folder.Path(name);
  WriteFileText(path, ReadFileText(std::string(KAVEX_SOURCE_DIR "/examples/") + name));
  return path;
}

std::string MakeDataProject(const ShellFolder& folder, const std::string& data, const char* target,
                            bool categoricalTarget, int modelType,
                            const std::function<void(ProjectClass&)>& adjust,
                            const std::string& name)
{
  ProjectClass project;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", data.c_str());
  EXPECT_EQ(project.LoadVariablesFromDataFile(), RESULT_SUCCESS);
  for (VarClass* variable = project.Variables; variable; variable = variable->Next)
    variable->Role = ROLE_PREDICTOR;
  VarClass* chosen = project.FindVariableByName(target);
  EXPECT_NE(chosen, nullptr) << target;
  if (!chosen)
    return "";
  chosen->Role = ROLE_TARGET;
  // Both flags are assigned, not just set, so false also clears what loading the data may have
  // detected.
  chosen->IsCategorical = chosen->IsCharacter = categoricalTarget;
  project.TargetVariable = chosen;
  project.TargetColumn = chosen->Column;
  project.TargetIsCategorical = categoricalTarget;
  project.ModelType = modelType;
  // Runs last before the save, so it can override everything above, and results of an analysis run
  // here are in the project when it is saved.
  if (adjust)
    adjust(project);
  std::string path = folder.Path(name);
  char message[400] = "";
  EXPECT_EQ(project.SaveProjectFile(path.c_str(), message, sizeof(message)), RESULT_SUCCESS)
      << message;
  return path;
}

// The report without its times and without the lines that name the project file.
// The training phases' elapsed times (a network's "Conjugate gradient
// 00:00:00.5" line) vary from run to run as the clock lines do.
std::string ComparableReport(const std::string& report)
{
  static const std::regex elapsed("[0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]+)?");
  std::string out;
  std::istringstream lines(std::regex_replace(MaskTimes(report), elapsed, "<time>"));
  std::string line;
  // Every kept line ends in a newline, so reports differing only in a final newline compare equal.
  while (std::getline(lines, line))
    if (line.find(".kvx") == std::string::npos)
      out += line + "\n";
  return out;
}

// The report of a run of the iris project with the settings stored by
// name, as kavex-template -set= stores them.
std::string TemplateRunReport(const ShellFolder& folder,
                              const std::vector<std::pair<const char*, double>>& settings)
{
  std::string path = MakeIrisProject(folder, "template.kvx");
  {
    // The inner scope destroys this project before the saved file is run.
    ProjectClass project;
    EXPECT_EQ(project.OpenProject(path.c_str(), nullptr, nullptr), 0);
    for (const auto& setting : settings)
      EXPECT_TRUE(SetSettingNumber(&project, SettingOf(setting.first), setting.second)) << setting.first;
    char message[400] = "";
    EXPECT_EQ(project.SaveProjectFile(path.c_str(), message, sizeof(message)), 0) << message;
  }
  return RunAsCommandFile(path);
}

// The report the desktop program shows after its run.
std::string DesktopReport(CMainFrame* frame)
{
  ProcessPendingEvents();
  return frame->View()->GetText().toStdString();
}

void ChooseModelType(QComboBox* combo, int type)
{
  int item = combo->findData(type);
  combo->setCurrentIndex(item);
  // Qt sends activated only for a user's choice, not for setCurrentIndex, so it is emitted by
  // hand. A type not in the list gives item -1, which clears the selection.
  emit combo->activated(item);
}
