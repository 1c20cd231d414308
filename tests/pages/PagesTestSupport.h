// Set-up of the page tests: the shell's main frame, the document's
// modified flag driven by the pages, and file dialogs that answer with a
// prepared path.
#pragma once

#include <QApplication>
#include <QObject>
#include <QTimer>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "ShellTestSupport.h"
#include "app/shell/MainFrame.h"

class ProjectClass;
class QComboBox;

struct PageTest : ShellTest
{
  void SetUp() override;
  void TearDown() override;

  // The document's modified flag, and clearing it.
  bool Modified() const;
  void ClearModified();
  // Opens a project file as the shell does; the project or null.
  ProjectClass* OpenProject(const std::string& path);
  // Saves the current project to path.
  void SaveProject(const std::string& path);
};

// The path the next file dialog answers with ("" answers Cancel).
void SetChosenFile(const std::string& path);

// A copy of examples/<name> in the folder; its path.
std::string CopyExample(const ShellFolder& folder, const std::string& name);

// Saves a project of the data file as <name> in the folder: every column a
// predictor, the target (categorical and character when asked), the model
// type, then whatever adjust changes. Returns the project file's path.
std::string MakeDataProject(const ShellFolder& folder, const std::string& data, const char* target,
                            bool categoricalTarget, int modelType,
                            const std::function<void(ProjectClass&)>& adjust,
                            const std::string& name);

// The report without its times and without the lines that name the project file.
std::string ComparableReport(const std::string& report);
// The report of a run of the iris project with the settings stored by
// name, as kavex-template -set= stores them.
std::string TemplateRunReport(const ShellFolder& folder,
                              const std::vector<std::pair<const char*, double>>& settings);
// The report the desktop program shows after its run.
std::string DesktopReport(CMainFrame* frame);
// Chooses the model type in a page's combo as a user does.
void ChooseModelType(QComboBox* combo, int type);

// Runs `action` while the next modal dialog is answered by `answer`;
// true when a dialog of type D came.
template <typename D>
bool WithModalDialog(const std::function<void()>& action, const std::function<void(D*)>& answer)
{
  // Polls until the dialog is up: message pumps before it (a progress box)
  // run the timer early.
  bool shown = false;
  QTimer poll;
  poll.setInterval(5);
  QObject::connect(&poll, &QTimer::timeout, [&shown, &answer, &poll]() {
    auto* dialog = dynamic_cast<D*>(QApplication::activeModalWidget());
    if (!dialog)
      return;
    poll.stop();
    shown = true;
    answer(dialog);
    dialog->accept();
  });
  poll.start();
  action();
  poll.stop();
  return shown;
}
