#include "app/shell/FrameServices.h"

#include <QComboBox>
#include <QWidget>
#include <algorithm>

#include "app/batch/CommandLine.h"
#include "app/shell/MainFrame.h"
#include "platform/MessageBox.h"
#include "project/AnalysisRun.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"

const ModelTypeRow ModelTypeTable[] = {
    {"Single decision tree", 1, true},
    {"TreeBoost", 2, true},
    {"Decision tree forest", 3, false},
    {"Multilayer Perceptron", 9, true},
    {"PNN/GRNN neural network", 10, true},
    {"RBF network", 11, true},
    {"GMDH polynomial network", 16, true},
    {"Cascade correlation", 12, true},
    {"Support Vector Machine", 5, true},
    {"Gene Expression Programming", 13, true},
    {"Discriminant analysis", 7, false},
    {"K-Means clustering", 15, false},
    {"Linear regression", 14, true},
    {"Logistic regression", 4, false},
    {"Correlation, PCA, Factor Analysis", 17, false},
    {nullptr, 0, false}};

void FillModelTypeCombo(ProjectClass* project, QComboBox* combo, int selectedType)
{
  if (!combo)
    return;
  combo->clear();
  bool timeSeries = project && project->TimeSeriesMode;
  int selected = 0;
  for (const ModelTypeRow* row = ModelTypeTable; row->Name; row++)
  {
    if (timeSeries && !row->TimeSeriesUsable)
      continue;
    // A type whose builder is not part of this build cannot run.
    if (!GetModelBuilder(row->Code))
      continue;
    if (row->Code == selectedType)
      selected = combo->count();
    combo->addItem(QString::fromUtf8(row->Name), row->Code);
  }
  if (combo->count() > 0)
    combo->setCurrentIndex(selected);
}

void CenterOnFrame(QWidget* window)
{
  if (!window || !TheMainFrame)
    return;
  QRect frame = TheMainFrame->frameGeometry();
  QSize size = window->frameGeometry().size();
  int left = frame.left() + (frame.width() - size.width()) / 2;
  int top = frame.top() + (frame.height() - size.height()) / 2;
  window->move(std::max(left, 1), std::max(top, 1));
}

bool HideOrMinimizeWindow(QWidget* window)
{
  if (!window)
    return false;
  if (HideOption)
  {
    window->hide();
    return true;
  }
  if (MinimizeOption)
  {
    window->showMinimized();
    return true;
  }
  return false;
}

namespace
{
bool ShowStepResult(int result, const char* caption)
{
  if (result == RESULT_SUCCESS)
    return true;
  ShowMessageBox(ResultCodeText(result), caption, MESSAGE_ICON_ERROR);
  return false;
}
} // namespace

bool CheckVariablesOrShowError(ProjectClass* project)
{
  return ShowStepResult(project ? project->EnsureVariablesLoaded() : RESULT_NO_PROJECT_OPEN,
                        "Error checking variables");
}

bool ReadDataOrShowError(ProjectClass* project, bool notify)
{
  return ShowStepResult(project ? project->LoadData(notify) : RESULT_NO_PROJECT_OPEN,
                        "Error reading data file");
}

bool SetupCategoriesOrShowError(ProjectClass* project, bool includeContinuousTarget)
{
  return ShowStepResult(project ? project->SetupCategories(includeContinuousTarget)
                                : RESULT_NO_PROJECT_OPEN,
                        "Error setting up categories");
}

bool EnsureCategoriesOrShowError(ProjectClass* project, bool includeContinuousTarget)
{
  return ShowStepResult(project ? project->EnsureCategories(includeContinuousTarget)
                                : RESULT_NO_PROJECT_OPEN,
                        "Error setting up categories");
}

bool ValidateProjectOrShowError(ProjectClass* project, bool requireTarget)
{
  return ShowStepResult(project ? project->ValidateProjectSettings(requireTarget)
                                : RESULT_NO_PROJECT_OPEN,
                        "Error in project");
}
