// Formatting front ends of the minimiser status interface.
#include "foundation/minimise/MinimizerStatus.h"

#include <cstdarg>
#include <cstdio>

#include "platform/MessagePump.h"

namespace
{

// The texts of the minimisers are short; a longer one is cut, never overrun.
const int StatusTextSize = 512;

} // namespace

bool MinimizerActivity(MinimizerStatus* status, const char* format, ...)
{
  if (!status)
    return false;
  char text[StatusTextSize];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return status->ShowMinimizerActivity(text);
}

void MinimizerReport(MinimizerStatus* status, const char* format, ...)
{
  if (!status)
    return;
  char text[StatusTextSize];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  status->WriteMinimizerReport(text);
}

bool MinimizerStopped(MinimizerStatus* status)
{
  if (!status)
  {
    PumpUiMessages();
    return false;
  }
  return status->IsMinimizerStopped();
}
