// ProjectClass: the status services of a running build and the popup
// progress window. Every service is a no-op returning false without a
// status block; the text setters and the setters marked below pump pending
// window messages before they return the stop flag.
#include <cstring>

#include "platform/MessagePump.h"
#include "platform/StopSignals.h"
#include "project/ProjectClass.h"
#include "project/StatusClass.h"

namespace
{

// Pumps when asked and returns the block's stop flag.
bool Finish(StatusClass* status, bool pump)
{
  // Pumping comes before the flag is read, so a stop request raised by a message handled here is
  // returned by this same call instead of the next one.
  if (pump)
    PumpUiMessages();
  return status->IsStopped();
}

} // namespace

bool ProjectClass::SetStageText(const char* format, ...)
{
  if (!Status)
    return false;
  va_list args;
  va_start(args, format);
  // The result is held in a local because va_end has to run before the function returns.
  bool stop = Status->SetLineV(Status->StageLine, format, args);
  va_end(args);
  return stop;
}

bool ProjectClass::SetStepText(const char* format, ...)
{
  if (!Status)
    return false;
  va_list args;
  va_start(args, format);
  bool stop = Status->SetLineV(Status->StepLine, format, args);
  va_end(args);
  return stop;
}

bool ProjectClass::SetActivityText(const char* format, ...)
{
  if (!Status)
    return false;
  va_list args;
  va_start(args, format);
  bool stop = Status->SetLineV(Status->ActivityLine, format, args);
  va_end(args);
  return stop;
}

bool ProjectClass::SetStatusError(double value)
{
  if (!Status)
    return false;
  // Stores the value without pumping, which keeps frequent calls cheap. The returned flag
  // therefore reflects only messages that some earlier call has handled.
  Status->CurrentError = value;
  return Finish(Status, false);
}

bool ProjectClass::SetStatusHiddenNeurons(int layer1, int layer2)
{
  if (!Status)
    return false;
  Status->HiddenNeurons1 = layer1;
  Status->HiddenNeurons2 = layer2;
  return Finish(Status, false);
}

bool ProjectClass::SetStatusLayer(int layer)
{
  if (!Status)
    return false;
  Status->Layer = layer;
  return Finish(Status, false);
}

bool ProjectClass::SetStatusEvaluations(double count)
{
  if (!Status)
    return false;
  // Replaces the running total that AddStatusEvaluations builds on: setting 100 and then adding 5
  // twice leaves 110.
  Status->Evaluations = count;
  return Finish(Status, true);
}

// With pump false a tight loop can count without handling window messages each time. Such a loop
// needs a pumping call now and then, or a stop requested in the window goes unnoticed.
bool ProjectClass::AddStatusEvaluations(int count, bool pump)
{
  if (!Status)
    return false;
  Status->Evaluations += count;
  return Finish(Status, pump);
}

bool ProjectClass::SetStatusIterations(int count, bool pump)
{
  if (!Status)
    return false;
  // An absolute count, so passing 0 restarts the total that AddStatusIterations extends.
  Status->Iterations = count;
  return Finish(Status, pump);
}

bool ProjectClass::AddStatusIterations(int count, bool pump)
{
  if (!Status)
    return false;
  Status->Iterations += count;
  return Finish(Status, pump);
}

bool ProjectClass::AddStatusTerminalNodes(int count, bool pump)
{
  if (!Status)
    return false;
  Status->TerminalNodes += count;
  return Finish(Status, pump);
}

bool ProjectClass::UpdateStatusMaxDepth(int level)
{
  if (!Status)
    return false;
  // Keeps the deepest level reported: levels 3, 5 and 4 leave 5. A smaller level never lowers it,
  // so this method cannot reset the depth for a new tree.
  if (level > Status->MaxDepth)
    Status->MaxDepth = level;
  return Finish(Status, false);
}

bool ProjectClass::SetStatusTreeCount(int count)
{
  if (!Status)
    return false;
  Status->TreeCount = count;
  return Finish(Status, false);
}

bool ProjectClass::SetStatusParameterDelta(double value)
{
  if (!Status)
    return false;
  Status->ParameterDelta = value;
  return Finish(Status, false);
}

bool ProjectClass::SetStatusGenerations(int count)
{
  if (!Status)
    return false;
  Status->Generations = count;
  return Finish(Status, true);
}

bool ProjectClass::SetStatusStaleGenerations(int count)
{
  if (!Status)
    return false;
  Status->StaleGenerations = count;
  return Finish(Status, true);
}

bool ProjectClass::SetStatusBestFitness(double value)
{
  if (!Status)
    return false;
  Status->BestFitness = value;
  return Finish(Status, true);
}

bool ProjectClass::SetStatusAverageFitness(double value)
{
  if (!Status)
    return false;
  Status->AverageFitness = value;
  return Finish(Status, true);
}

bool ProjectClass::SetStatusVarianceExplained(double value)
{
  if (!Status)
    return false;
  Status->VarianceExplained = value;
  return Finish(Status, true);
}

bool ProjectClass::SetStatusMisclassification(double value)
{
  if (!Status)
    return false;
  Status->Misclassification = value;
  return Finish(Status, true);
}

// Changes no status value. It is the poll for long stretches of work that have nothing to report,
// and it keeps the window responsive meanwhile.
bool ProjectClass::CheckStop()
{
  if (!Status)
    return false;
  return Finish(Status, true);
}

// Reads a flag of its own, separate from the one CheckStop returns, so a loop that must obey both
// has to ask both.
bool ProjectClass::CheckStopEvolving()
{
  if (!Status)
    return false;
  PumpUiMessages();
  return Status->IsStopEvolving();
}

bool ProjectClass::CheckStopSearch()
{
  if (!Status)
    return false;
  PumpUiMessages();
  // Like the evolving check, this does not consult the general stop flag; false here says nothing
  // about CheckStop.
  return Status->IsStopSearch();
}

// Returns nothing and does not unwind the caller: the running code has to leave its own loops.
void ProjectClass::StopAnalysis(const char* text)
{
  if (Status)
    Status->RequestStop(text);
}

void ProjectClass::SetStopEvolving(bool value)
{
  if (Status)
    Status->SetStopEvolving(value);
}

void ProjectClass::SetSearchRunning(bool value)
{
  if (Status)
    Status->SetSearchRunning(value);
}

void ProjectClass::OpenPopupProgress(const char* title, int kind)
{
  // Without a create hook no window is made and PopupOpen keeps its value, so the flag is set only
  // after the hook has been called.
  if (!Hooks.PopupCreate)
    return;
  Hooks.PopupCreate(title, kind);
  PopupOpen = true;
}

void ProjectClass::SetPopupText(const char* format, ...)
{
  if (!Hooks.PopupText)
    return;
  char text[600];
  va_list args;
  va_start(args, format);
  FormatStatusLine(text, sizeof(text), format, args);
  va_end(args);
  // The hook gets a pointer into this stack buffer, which is gone once the method returns; a hook
  // that needs the text later must copy it.
  Hooks.PopupText(text);
  // The build occupies the thread, so messages are pumped here to let the window show the new
  // text.
  PumpUiMessages();
}

void ProjectClass::SetPopupPosition(int percent)
{
  // The percentage is passed on as given, with no range check, and no messages are pumped, unlike
  // SetPopupText.
  if (Hooks.PopupPosition)
    Hooks.PopupPosition(percent);
}

bool ProjectClass::IsPopupCancelled()
{
  // A stop signal of a batch run cancels as the button does.
  if (StopSignalReceived())
    return true;
  // Reached only without a stop signal. With no hook there is no button to ask, so the answer is
  // false; the signal test above works even then.
  return Hooks.PopupCancelled ? Hooks.PopupCancelled() : false;
}

void ProjectClass::ClosePopupProgress()
{
  if (Hooks.PopupDestroy)
    Hooks.PopupDestroy();
  // Cleared even when there is no destroy hook, so the flag cannot stay set after a close.
  PopupOpen = false;
}
