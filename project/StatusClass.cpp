/*
 * Keeps the progress texts of a run and passes stop requests back to the code that reports. The
 * three text setters hand their variable arguments to one shared routine, which stores the line,
 * pumps window messages and returns the stop state, so a caller can leave its loop on the result
 * of a report. The thread that constructs the block is recorded as its owner; line writes from
 * other threads are counted but still carried out.
 */
#include "project/StatusClass.h"

#include <cstdio>
#include <cstring>

#include "platform/MessagePump.h"
#include "project/EngineHooks.h"

void FormatStatusLine(char* out, int size, const char* format, va_list args)
{
  if (!out || size <= 0)
    return;
  char area[600];
  vsnprintf(area, sizeof(area), format ? format : "", args);
  size_t length = strlen(area);
  while (length > 0 &&
         (area[length - 1] == '\r' || area[length - 1] == '\n' || area[length - 1] == ' '))
    length--;
  if (length > (size_t)(size - 1))
    length = size - 1;
  memcpy(out, area, length);
  out[length] = '\0';
}

StatusClass::StatusClass()
    : Stop(false), StopEvolving(false), StopSearch(false), SearchRunning(false),
      CategoricalTarget(true), MaxDepth(0), TerminalNodes(0), StartTime(0.0), TreeCount(0),
      Iterations(0), Evaluations(0.0), HiddenNeurons1(0), HiddenNeurons2(0), Layer(0),
      ParameterDelta(0.0), VarianceExplained(0.0), Misclassification(1.0), CurrentError(0.0),
      Generations(0), StaleGenerations(0), BestFitness(0.0), AverageFitness(0.0), ModelType(0),
      Window(nullptr), OwnerThread(std::this_thread::get_id()), ForeignLineWrites(0)
{
  StageLine[0] = StepLine[0] = ActivityLine[0] = StopText[0] = '\0';
}

StatusClass::~StatusClass()
{
  // The window belongs to the user interface, which deletes it
  // (GuiDestroyStatus) before the block.
}

bool StatusClass::SetLineV(char* line, const char* format, va_list args)
{
  // Worker threads leave the lines to the thread that waits for them; a
  // write from elsewhere races with the progress window and is counted.
  if (std::this_thread::get_id() != OwnerThread)
    ForeignLineWrites++;
  FormatStatusLine(line, StatusLineSize, format, args);
  // The pump runs before the flag is read, so a stop requested while messages are handled already
  // shows in the returned value.
  PumpUiMessages();
  return IsStopped();
}

bool StatusClass::SetStageText(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  bool stop = SetLineV(StageLine, format, args);
  va_end(args);
  return stop;
}

bool StatusClass::SetStepText(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  bool stop = SetLineV(StepLine, format, args);
  va_end(args);
  return stop;
}

bool StatusClass::SetActivityText(const char* format, ...)
{
  va_list args;
  va_start(args, format);
  bool stop = SetLineV(ActivityLine, format, args);
  va_end(args);
  return stop;
}

void StatusClass::RequestStop(const char* text)
{
  // The text is stored before the flag, so a thread that sees the flag set by this call finds the
  // message in place. A null text keeps the earlier message.
  if (text)
    snprintf(StopText, sizeof(StopText), "%s", text);
  Stop.store(true);
}
