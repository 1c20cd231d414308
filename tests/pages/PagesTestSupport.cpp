#include "PagesTestSupport.h"

#include "app/shell/KavexDocument.h"
#include "app/shell/MainFrame.h"
#include "foundation/UiHooks.h"
#include "pages/InstallPages.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/VarClass.h"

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
  chosen->IsCategorical = chosen->IsCharacter = categoricalTarget;
  project.TargetVariable = chosen;
  project.TargetColumn = chosen->Column;
  project.TargetIsCategorical = categoricalTarget;
  project.ModelType = modelType;
  if (adjust)
    adjust(project);
  std::string path = folder.Path(name);
  char message[400] = "";
  EXPECT_EQ(project.SaveProjectFile(path.c_str(), message, sizeof(message)), RESULT_SUCCESS)
      << message;
  return path;
}
