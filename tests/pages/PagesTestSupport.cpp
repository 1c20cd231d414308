#include "PagesTestSupport.h"

#include "app/shell/KavexDocument.h"
#include "app/shell/MainFrame.h"
#include "foundation/UiHooks.h"
#include "pages/InstallPages.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"

namespace
{
std::string Chosen;

void SetModifiedFlag(bool modified)
{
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
  ClearModified();
  ClearMessages();
  return CurrentProject;
}

void PageTest::SaveProject(const std::string& path)
{
  char message[400] = "";
  ASSERT_EQ(CurrentProject->SaveProjectFile(path.c_str(), message, sizeof(message)), RESULT_SUCCESS)
      << message;
}

std::string CopyExample(const ShellFolder& folder, const std::string& name)
{
  std::string path = folder.Path(name);
  WriteFileText(path, ReadFileText(std::string(KAVEX_SOURCE_DIR "/examples/") + name));
  return path;
}
