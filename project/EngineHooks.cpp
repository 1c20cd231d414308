// ProjectClass: calls through the hook table, and the engine side of the
// progress-window factory.
#include "project/EngineHooks.h"

#include "foundation/DateTime.h"

#include <atomic>
#include <new>

#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/StatusClass.h"

namespace
{

// Indexed directly by model type code, hence the extra slot. Entries are null until a maker is
// registered, and are atomic so that registering and reading may happen on different threads.
std::atomic<ProgressWindowMaker> WindowMakers[LastModelType + 1];

} // namespace

bool ModelTypeHasProgressWindow(int modelType)
{
  return ModelTypeHas(modelType, MODEL_FLAG_PROGRESS_WINDOW);
}

bool SetProgressWindowMaker(int modelType, ProgressWindowMaker maker)
{
  // This test also guards the array index below.
  if (!ModelTypeHasProgressWindow(modelType))
    return false;
  WindowMakers[modelType].store(maker);
  return true;
}

StatusClass* CreateModelProgress(int modelType, bool categoricalTarget)
{
  StatusClass* status = new (std::nothrow) StatusClass();
  if (!status)
    return nullptr;
  status->StartTime = GetLocalDateTime();
  status->ModelType = modelType;
  status->CategoricalTarget = categoricalTarget;
  if (ModelTypeHasProgressWindow(modelType))
  {
    // The maker is loaded once, so the pointer tested is the one called even if another
    // registration comes in between.
    ProgressWindowMaker maker = WindowMakers[modelType].load();
    if (maker)
      status->Window = maker(status, categoricalTarget);
  }
  return status;
}

void GuiDestroyStatus(StatusClass* status)
{
  if (!status)
    return;
  ProgressWindow* window = status->Window;
  // The window is detached before it is deleted, so a refresh during its destruction finds none.
  // The block goes last, since the window was made with a pointer to it.
  status->Window = nullptr;
  delete window;
  delete status;
}

void RefreshRunningProgressDialog(StatusClass* status)
{
  if (status && status->Window)
    status->Window->UpdateFromStatus();
}

void ProjectClass::SetPopupHooks(void (*create)(const char*, int), void (*text)(const char*),
                                 void (*position)(int), bool (*cancelled)(),
                                 void (*destroy)())
{
  Hooks.PopupCreate = create;
  Hooks.PopupText = text;
  Hooks.PopupPosition = position;
  Hooks.PopupCancelled = cancelled;
  Hooks.PopupDestroy = destroy;
}

StatusClass* ProjectClass::CreateStatus(int modelType)
{
  // A project holds one status block, so the previous one is ended before its pointer is
  // overwritten.
  if (Status)
    DestroyStatus();
  if (Hooks.CreateStatus)
  {
    Status = Hooks.CreateStatus(modelType, TargetIsCategorical);
  }
  else
  {
    // Without a hook the project makes a plain block and gives it no window. Allocation failure
    // returns null, as in CreateModelProgress.
    Status = new (std::nothrow) StatusClass();
    if (Status)
    {
      Status->StartTime = GetLocalDateTime();
      Status->ModelType = modelType;
      Status->CategoricalTarget = TargetIsCategorical;
    }
  }
  return Status;
}

void ProjectClass::DestroyStatus()
{
  // The member is cleared first, so RefreshProgress calls made during the teardown do nothing.
  StatusClass* status = Status;
  Status = nullptr;
  if (!status)
    return;
  // A block from the create hook may carry a window, which GuiDestroyStatus deletes; the two hooks
  // belong together.
  if (Hooks.DestroyStatus)
    Hooks.DestroyStatus(status);
  else
    delete status;
}

void ProjectClass::RefreshProgress()
{
  if (Status && Hooks.RefreshProgress)
    Hooks.RefreshProgress(Status);
}

void ProjectClass::NotifyAnalysisFinished()
{
  if (Hooks.AnalysisFinished)
    Hooks.AnalysisFinished(this);
}

void ProjectClass::NotifyActionTree(int code, int lParam)
{
  if (Hooks.ActionTreeCommand)
    Hooks.ActionTreeCommand(code, lParam);
}
