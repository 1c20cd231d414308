/*
 * Builds the surroundings the shell tests run in and the helpers that produce and read back their
 * results. ShellTest::SetUp calls EnsureShellApplication, which does its work once per process,
 * and then resets the state that tests share: command-line options, batch runner, recorded
 * messages with their answer, and CurrentProject. RecordMessage, installed as the message box
 * hook, feeds that record and returns the chosen answer at once, so no test waits for a click.
 * RunAsCommandFile borrows the batch globals and puts them back before it returns.
 */
#include "ShellTestSupport.h"
#include "deploy/InstallModelTypes.h"

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/batch/BatchOperations.h"
#include "app/batch/BatchReportView.h"
#include "app/batch/BatchRunner.h"
#include "app/batch/CommandLine.h"
#include "app/shell/MainFrame.h"
#include "app/shell/ModelProgress.h"
#include "deploy/ScorePredictors.h"
#include "foundation/Config.h"
#include "models/trees/core/TreeModels.h"
#include "platform/MessageBox.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultCodes.h"
#include "project/VarClass.h"

namespace
{
std::vector<RecordedMessage> Recorded;
int Answer = MESSAGE_ANSWER_OK;
std::string SettingsRoot;

int RecordMessage(const char* text, const char* caption, int icon)
{
  // A null text or caption is stored as an empty string, because a std::string must not be built
  // from a null pointer.
  Recorded.push_back({text ? text : "", caption ? caption : "", icon});
  return Answer;
}
} // namespace

void EnsureShellApplication()
{
  if (QCoreApplication::instance())
    return;
  // The platform must be chosen before QApplication is constructed, which reads it then. A value
  // already in the environment wins, so the tests can also be run on a real display.
  if (!getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  char folder[] = "/tmp/kavex-shell-settings-XXXXXX";
  SettingsRoot = mkdtemp(folder);
  // Set before the registry key and the application are created, so that a lookup of the
  // configuration folder from here on finds the private one and not the user's.
  setenv("XDG_CONFIG_HOME", SettingsRoot.c_str(), 1);
  std::filesystem::create_directories(SettingsRoot + "/kavex");
  CreateProgramRegistryKey("/opt/kavex");
  // QApplication keeps a reference to argc and uses argv for its whole life, so these must be
  // static and not locals of this function.
  static int argc = 1;
  static char name[] = "test_shell";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
  InstallAllModelTypes();
  InstallProgressWindowMakers();
  RecordMessageBoxes();
}

void RecordMessageBoxes() { SetMessageBoxHook(RecordMessage); }

const std::vector<RecordedMessage>& Messages() { return Recorded; }
void ClearMessages() { Recorded.clear(); }
void SetMessageAnswer(int answer) { Answer = answer; }

int CountMessages(const char* caption)
{
  int count = 0;
  // Each exact match of the caption adds one, as the comparison gives 0 or 1.
  for (const RecordedMessage& message : Recorded)
    count += message.Caption == caption;
  return count;
}

ShellFolder::ShellFolder()
{
  char folder[] = "/tmp/kavex-shell-XXXXXX";
  Root = mkdtemp(folder);
}

ShellFolder::~ShellFolder()
{
  std::error_code ignored;
  // A test may have taken away the folder's write permission, which would block the removal of its
  // entries. Only Root itself gets its permissions back. The error_code overloads keep this
  // destructor from throwing.
  std::filesystem::permissions(Root, std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(Root, ignored);
}

std::string ShellFolder::Path(const std::string& name) const { return Root + "/" + name; }

std::string ReadFileText(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  // A file that can't be opened gives an empty string, just as an empty file does.
  text << in.rdbuf();
  return text.str();
}

void WriteFileText(const std::string& path, const std::string& text)
{
  std::ofstream out(path, std::ios::binary);
  out << text;
}

std::string RunCommand(const std::string& command)
{
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
    output.append(buffer, n);
  pclose(pipe);
  return output;
}

bool HavePoppler()
{
  return std::system("command -v pdfinfo > /dev/null 2>&1 && command -v pdftotext > /dev/null 2>&1") == 0;
}

int PdfPages(const std::string& path)
{
  std::string info = RunCommand("pdfinfo '" + path + "'");
  size_t at = info.find("Pages:");
  // The 6 skips "Pages:" and atoi then skips the blanks, so "Pages:   3" gives 3. Without pdfinfo
  // the output has no such label and the result is -1.
  return at == std::string::npos ? -1 : atoi(info.c_str() + at + 6);
}

std::string MakeIrisProject(const ShellFolder& folder, const std::string& name)
{
  std::string data = folder.Path("iris.csv");
  WriteFileText(data, ReadFileText(KAVEX_SOURCE_DIR "/examples/iris.csv"));
  ProjectClass project;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", data.c_str());
  EXPECT_EQ(project.LoadVariablesFromDataFile(), RESULT_SUCCESS);
  // Every column becomes a predictor first; the target's role is then overwritten below, so this
  // order matters.
  for (VarClass* variable = project.Variables; variable; variable = variable->Next)
    variable->Role = ROLE_PREDICTOR;
  VarClass* target = project.FindVariableByName("species");
  EXPECT_NE(target, nullptr);
  if (!target)
    return "";
  target->IsCategorical = true;
  target->IsCharacter = true;
  target->Role = ROLE_TARGET;
  // The project repeats the target's pointer, column and categorical flag in fields of its own,
  // which must agree with the variable set above.
  project.TargetVariable = target;
  project.TargetColumn = target->Column;
  project.TargetIsCategorical = true;
  project.ModelType = 1;
  std::string path = folder.Path(name);
  char message[400] = "";
  EXPECT_EQ(project.SaveProjectFile(path.c_str(), message, sizeof(message)), RESULT_SUCCESS)
      << message;
  return path;
}

std::string MaskTimes(const std::string& text)
{
  static const char* const labels[] = {"Starting run at ", "Starting analysis at ",
                                       "Finished the analysis at ", "Analysis run time:  "};
  std::istringstream in(text);
  std::string masked, line;
  while (std::getline(in, line))
  {
    // Dropping the carriage return lets texts with either kind of line ending compare equal.
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    for (const char* label : labels)
    {
      size_t at = line.find(label);
      if (at != std::string::npos)
      {
        // Text up to and including the label stays: "Starting run at 10:15" becomes "Starting run
        // at <time>". The first label found ends the search.
        line = line.substr(0, at + strlen(label)) + "<time>";
        break;
      }
    }
    masked += line + "\n";
  }
  return masked;
}

std::string RunAsCommandFile(const std::string& path)
{
  // The whole operations table is copied so that both replaced entries can be restored at the end.
  BatchOperations saved = TheBatchOperations;
  TheBatchOperations.ValidateProjectSettings = [](ProjectClass* p, bool requireTarget) {
    return p->ValidateProjectSettings(requireTarget);
  };
  TheBatchOperations.RunAnalysis = [](ProjectClass* p) { return p->RunAnalysis(); };
  ProjectClass* previous = CurrentProject;
  CurrentProject = new ProjectClass();
  EXPECT_EQ(CurrentProject->OpenProject(path.c_str(), nullptr, nullptr), RESULT_SUCCESS);
  BatchMode = true;
  EXPECT_TRUE(TheBatchRunner.RunAnalysisCommand());
  BatchMode = false;
  char* text = GetReportViewText();
  std::string report = text ? text : "";
  free(text);
  delete CurrentProject;
  CurrentProject = previous;
  TheBatchOperations = saved;
  return report;
}

void ProcessPendingEvents()
{
  // Handlers may queue further events, so a few passes are made; the fixed count keeps events that
  // requeue themselves from looping forever.
  for (int i = 0; i < 3; i++)
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void ShellTest::SetUp()
{
  EnsureShellApplication();
  ResetCommandLineOptions();
  TheBatchRunner.Reset();
  ClearMessages();
  SetMessageAnswer(MESSAGE_ANSWER_OK);
  delete CurrentProject;
  CurrentProject = nullptr;
  Frame = new CMainFrame();
  ProcessPendingEvents();
}

void ShellTest::TearDown()
{
  // Queued events run while the frame still exists; the second pass handles what its deletion
  // queued.
  ProcessPendingEvents();
  delete Frame;
  Frame = nullptr;
  ProcessPendingEvents();
}

// The font library that Qt loads keeps a few blocks it never frees; the
// leak checker of the sanitizer build is told so, and nothing else.
extern "C" const char* __lsan_default_suppressions()
{
  return "leak:libfontconfig.so\nleak:libdbus-1.so\n";
}
