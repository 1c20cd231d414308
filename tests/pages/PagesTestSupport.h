// Set-up of the page tests: the shell's main frame, the document's
// modified flag driven by the pages, and file dialogs that answer with a
// prepared path.
#pragma once

#include <functional>
#include <string>

#include "ShellTestSupport.h"
#include "app/shell/MainFrame.h"

class ProjectClass;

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
