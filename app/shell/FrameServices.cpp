/*
 * Helpers shared by dialogs and pages fill the model-type combo, place windows over their owner,
 * apply the hide and minimize options, and run project steps. CenterOnFrame places a window at
 * once and attaches a filter that repeats the placement at each show. The step functions run one
 * project method and hand its result to ShowStepResult, which shows a box for anything but
 * success. A null project takes the same path as a failed step, with the result code for no open
 * project.
 */
#include "app/shell/FrameServices.h"
#include "project/ModelTypes.h"

#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "app/batch/CommandLine.h"
#include "app/shell/MainFrame.h"
#include "platform/MessageBox.h"
#include "project/AnalysisRun.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"


void FillModelTypeCombo(ProjectClass* project, QComboBox* combo, int selectedType)
{
  if (!combo)
    return;
  combo->clear();
  bool timeSeries = project && project->TimeSeriesMode;
  int codes[LastModelType + 1];
  int count = ListOfferedModelTypes(timeSeries, codes);
  int selected = 0;
  for (int i = 0; i < count; i++)
  {
    // A type whose builder is not part of this build cannot run.
    if (!GetModelBuilder(codes[i]))
      continue;
    // The row is the combo's count before the item is added, not i, since skipped types shift the
    // rows: with the first type skipped, a match at i = 2 lands in row 1.
    if (codes[i] == selectedType)
      selected = combo->count();
    combo->addItem(QString::fromUtf8(FindModelTypeRow(codes[i])->MenuName), codes[i]);
  }
  if (combo->count() > 0)
    combo->setCurrentIndex(selected);
}

namespace
{
// The window a dialog is centred on: its parent's, else the main frame.
QWidget* OwnerOf(QWidget* window)
{
  QWidget* parent = window->parentWidget();
  if (parent)
    return parent->window();
  // Null when there is no main frame either; callers test for it.
  return TheMainFrame;
}

void PlaceOverOwner(QWidget* window)
{
  QWidget* owner = OwnerOf(window);
  if (!owner)
    return;
  // Before a window is first mapped its frame is not known: the owner's own
  // title bar and borders stand in for it.
  QSize size = window->frameGeometry().size();
  // Equal sizes mean no frame is known yet. If the owner measures 800 x 600 inside and 808 x 630
  // with its frame, 8 x 30 is added.
  if (size == window->size())
    size += owner->frameGeometry().size() - owner->size();
  const QRect frame = owner->frameGeometry();
  // Example: an owner at left 100 and 1000 wide centres a window 400 wide at 100 + 300 = 400.
  int left = frame.left() + (frame.width() - size.width()) / 2;
  int top = frame.top() + (frame.height() - size.height()) / 2;
  QScreen* screen = owner->screen() ? owner->screen() : QGuiApplication::primaryScreen();
  if (screen)
  {
    const QRect area = screen->availableGeometry();
    // QRect::right() is left + width - 1, hence the + 1. On an area from 0 to 1919, a window 400
    // wide at 1700 moves back to 1520. The max comes last, so a window wider than the area keeps
    // its left edge visible.
    left = std::max(std::min(left, area.right() + 1 - size.width()), area.left());
    top = std::max(std::min(top, area.bottom() + 1 - size.height()), area.top());
  }
  // For a top-level window move() sets the corner of the frame, so the size used above includes
  // the frame.
  window->move(left, top);
}

// Places its window each time the window shows: a dialog is laid out and
// sized only then.
class ShowPlacement : public QObject
{
public:
  // The window is the QObject parent and deletes this filter with itself.
  explicit ShowPlacement(QWidget* window) : QObject(window)
  {
    setObjectName(Name);
    window->installEventFilter(this);
  }
  static constexpr const char* Name = "ShowPlacement";

  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (event->type() == QEvent::Show && watched == parent())
      PlaceOverOwner(static_cast<QWidget*>(watched));
    // The event is only observed; returning true would keep it from the window.
    return false;
  }
};
} // namespace

void CenterOnFrame(QWidget* window)
{
  if (!window || !OwnerOf(window))
    return;
  PlaceOverOwner(window);
  // The name search keeps repeated calls from stacking filters. It looks at direct children only,
  // so the filter of a nested dialog is not taken for this window's own.
  if (!window->findChild<QObject*>(QLatin1String(ShowPlacement::Name), Qt::FindDirectChildrenOnly))
    new ShowPlacement(window);
}

bool HideOrMinimizeWindow(QWidget* window)
{
  if (!window)
    return false;
  // Hiding wins when both options are set.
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

std::string StepFailureText(int result, const char* dataFile)
{
  std::string text = ResultCodeText(result);
  if (result == RESULT_DATA_FILE_OPEN_FAILED && dataFile && dataFile[0])
    text += std::string("\n") + dataFile;
  return text;
}

namespace
{
// The step has already run as an argument of this call, so the file name is read from the project
// as the step left it.
bool ShowStepResult(ProjectClass* project, int result, const char* caption)
{
  if (result == RESULT_SUCCESS)
    return true;
  ShowMessageBox(StepFailureText(result, project ? project->DataFileName : nullptr).c_str(), caption,
                 MESSAGE_ICON_ERROR);
  return false;
}
} // namespace

bool CheckVariablesOrShowError(ProjectClass* project)
{
  return ShowStepResult(project, project ? project->EnsureVariablesLoaded() : RESULT_NO_PROJECT_OPEN,
                        "Error checking variables");
}

bool ReadDataOrShowError(ProjectClass* project, bool notify)
{
  return ShowStepResult(project, project ? project->LoadData(notify) : RESULT_NO_PROJECT_OPEN,
                        "Error reading data file");
}

bool SetupCategoriesOrShowError(ProjectClass* project, bool includeContinuousTarget)
{
  return ShowStepResult(project, project ? project->SetupCategories(includeContinuousTarget)
                                : RESULT_NO_PROJECT_OPEN,
                        "Error setting up categories");
}

bool EnsureCategoriesOrShowError(ProjectClass* project, bool includeContinuousTarget)
{
  return ShowStepResult(project, project ? project->EnsureCategories(includeContinuousTarget)
                                : RESULT_NO_PROJECT_OPEN,
                        "Error setting up categories");
}

bool ValidateProjectOrShowError(ProjectClass* project, bool requireTarget)
{
  return ShowStepResult(project, project ? project->ValidateProjectSettings(requireTarget)
                                : RESULT_NO_PROJECT_OPEN,
                        "Error in project");
}

void ShowOutOfMemoryBox()
{
  // The text keeps the system's long-standing spelling.
  ShowMessageBox("There is insufficient virtual memory space avaiailable to continue.",
                 "Out of memory", MESSAGE_ICON_ERROR);
}
