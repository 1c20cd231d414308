// The interpreter: one pass of the generated code per observation.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "foundation/Config.h"
#include "nlsq/language/WeskoProgram.h"

namespace WESKOlib
{
// Every run-time error ends the pass as a bad step for the solver; during a
// sweep search the messages are not printed.
void WeskoProgram::RuntimeError(const char* format, ...)
{
  char message[600];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  // A sweep search runs quietly, except for the error that aborts it.
  if (!sweeping || RunAborted())
  {
    if (runLine >= 0 && runLine < static_cast<int>(lines.size()))
    {
      const std::string& text = lines[runLine].text;
      size_t start = text.find_first_not_of(" \t");
      std::string excerpt = start == std::string::npos ? "" : text.substr(start, 70);
      Printf("Error executing line %d: %s\n", lines[runLine].number, excerpt.c_str());
    }
    Printf("Error: %s\n", message);
  }
  stop = true;
  badStep = true;
}

void WeskoProgram::DebugTrace(const char* format, ...)
{
  if (!debugTrace)
    return;
  char message[600];
  va_list args;
  va_start(args, format);
  vsnprintf(message, sizeof message, format, args);
  va_end(args);
  WriteRegistryString("DebugTrace", message);
}

// Work variables and their arrays back to their initial values, and the
// input variables to the first data row, before each sweep over the
// observations.
void WeskoProgram::ResetWorkVariables()
{
  if (!data.empty() && nObs > 0)
    for (WeskoSymbol* s : inputs)
      s->value = data[s->index];
  for (WeskoSymbol* s : works)
  {
    s->value = s->initial;
    if (s->dims > 0)
    {
      std::fill(s->elements.begin(), s->elements.end(), 0.0);
      for (size_t i = 0; i < s->initialElements.size() && i < s->elements.size(); i++)
        s->elements[i] = s->initialElements[i];
    }
  }
  badStep = false;
}

int WeskoProgram::EvaluateObservation(int observation, double* predictedOut, double* observedOut)
{
  return EvaluateObservation(observation, nullptr, predictedOut, observedOut);
}

int WeskoProgram::EvaluateObservation(int observation, const double* values,
                                      double* predictedOut, double* observedOut)
{
  if (values != nullptr)
    for (WeskoSymbol* s : inputs)
      s->value = values[s->index];
  else if (!inputs.empty() && observation >= 0 && observation < nObs)
    for (WeskoSymbol* s : inputs)
      s->value = data[static_cast<size_t>(observation) * inputs.size() + s->index];
  if (works.size() > 3)
    works[3]->value = observation + 1;
  // The host gives the model value of each observation.
  if (externalFunction && hooks.observation != nullptr && engine != nullptr)
    return engine->CallObservationFunction(observation, values, predictedOut, observedOut);
  // After an abort no pass runs; the first refusal says why.
  auto refuseAborted = [&]()
  {
    if (!RunAborted())
      return false;
    if (!abortReported)
    {
      abortReported = true;
      RuntimeError("Aborting analysis...");
    }
    runLine = -1;
    return true;
  };
  stop = false;
  badStep = false;
  functionRan = false;
  size_t pc = 0;
  long long budget = stepBudget;
  while (!badStep && pc < code.size())
  {
    if (refuseAborted())
      return -1;
    if (--budget < 0)
    {
      RuntimeError("The program runs too long for one observation");
      break;
    }
    const WeskoCodeItem& item = code[pc];
    size_t next = pc + 1;
    if (debugTrace)
    {
      const bool onLine = runLine >= 0 && runLine < static_cast<int>(lines.size());
      DebugTrace("Opcode = %d, line=%d", static_cast<int>(item.op),
                 onLine ? lines[runLine].number : 0);
    }
    switch (item.op)
    {
    case OpStop: stop = true; break;
    case OpLine:
      runLine = item.target;
      if (lineTrace && runLine >= 0 && runLine < static_cast<int>(lines.size()))
        Printf("--> Line %d: %s\n", lines[runLine].number, lines[runLine].text.c_str());
      break;
    case OpEvaluate: Evaluate(item.expression); break;
    case OpJump: next = static_cast<size_t>(item.target); break;
    case OpJumpIfZero:
      if (Evaluate(item.expression) == 0)
        next = static_cast<size_t>(item.target);
      break;
    case OpBadStep: badStep = true; break;
    case OpFunction:
    {
      double p = Evaluate(item.expression);
      double o = dependent != nullptr ? dependent->value : 0;
      passPredicted = p;
      passObserved = o;
      works[0]->value = p;
      works[1]->value = dependent != nullptr ? o - p : p;
      functionRan = true;
      break;
    }
    default:
      RuntimeError("Invalid opcode in generated code: %d", static_cast<int>(item.op));
      runLine = -1;
      return -1;
    }
    if (stop)
      break;
    pc = next;
  }
  if (refuseAborted())
    return -1;
  runLine = -1;
  if (!functionRan && !badStep)
    RuntimeError("FUNCTION statement was not executed.");
  if (predictedOut != nullptr)
    *predictedOut = passPredicted;
  if (observedOut != nullptr)
    *observedOut = passObserved;
  return badStep ? -1 : 0;
}

} // namespace WESKOlib
