// The formatted writers (PRINTF, DBPRINTF, FORMAT, FPRINTF) and scanners
// (READ, SCAN, SCANF, FSCANF, SSCANF). A program runs once per record and
// never waits on a terminal: its standard input is always empty.
#include "xfm/library/XfmBuiltinFamilies.h"
#include "xfm/library/XfmBuiltinTable.h"
#include "xfm/library/XfmFormattedIo.h"
#include "xfm/library/XfmHandleTable.h"
#include "xfm/library/XfmSocketIo.h"
#include "xfm/runtime/XfmRuntime.h"

#include <string>

namespace
{
// Longest input and format a scanner looks at.
const size_t MaxScanInput = 99999;
// One more than MaxScanInput; FSCANF passes it to both line readers.
const int ScanLineCapacity = 100000;

// Copies by length, so NUL bytes inside the argument survive, and frees the argument's string
// before returning. A null string becomes an empty one.
std::string Text(XfmProcess* p, int index, int argc, XfmStacks& st, const uint8_t* d)
{
  XfmString s = XfmArgString(p, index, argc, st, d, nullptr);
  std::string text(s.text ? s.text : "", s.text ? s.length : 0);
  XfmFreeTemporary(s);
  return text;
}

void PrintF(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  std::string text;
  int next = 0;
  // The finished text goes through "%s", so percent signs in it are not read as conversions again.
  // Without a text nothing is printed, but the result 0 is still pushed.
  if (XfmFormatText(p, argc, st, d, 0, &text, &next))
    p->runtime->Print("%s", text.c_str());
  // next was set by the engine to the first argument it did not consume, so only the surplus ones
  // are dropped.
  XfmDiscardArgs(next, argc, st, d);
  st.PushI(0);
}

void DbPrintF(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  // Through PRINTF, a lone "50% done" would be read as the conversion "% d" and stop the program
  // for want of an argument.
  if (argc > 1)
  {
    PrintF(p, argc, st, d);
    return;
  }
  // A lone format is written as it is.
  std::string text = Text(p, 0, argc, st, d);
  p->runtime->Print("%s", text.c_str());
  st.PushI(0);
}

// EVPRINTF and ERRPRINTF have nowhere to write in this system.
void NoPrint(XfmProcess*, int argc, XfmStacks& st, const uint8_t* d)
{
  XfmDiscardArgs(0, argc, st, d);
  st.PushI(0);
}

void Format(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  std::string text;
  int next = 0;
  // The return value is not needed: when there is no text the engine leaves it empty, and an empty
  // string is pushed.
  XfmFormatText(p, argc, st, d, 0, &text, &next);
  XfmDiscardArgs(next, argc, st, d);
  st.PushS(XfmMakeString(text.data(), (int32_t)text.size()));
}

// The handle is argument 0 and the format argument 1. With a handle that does not pass the check
// the remaining arguments are discarded and 0 is pushed.
void FPrintF(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int handle = XfmArgInteger(p, 0, argc, st, d, nullptr);
  XfmHandle* h = XfmCheckHandle(p, handle, XfmHandleForWrite);
  if (!h)
  {
    XfmDiscardArgs(1, argc, st, d);
    st.PushI(0);
    return;
  }
  std::string text;
  int next = 1;
  bool made = XfmFormatText(p, argc, st, d, 1, &text, &next);
  XfmDiscardArgs(next, argc, st, d);
  int code = 0;
  if (made)
  {
    // Text handles go to the text writer with its last argument true. For binary handles the order
    // matters: a socket or unused slot is refused with 6 first, then a console gets the text
    // writer with false, and the rest receive plain bytes.
    if (!(h->mode & XfmModeBinary))
      code = XfmWriteText(p, h, text.data(), text.size(), true);
    else if (!(h->state & XfmHandleInUse) || (h->state & XfmHandleSocket))
      code = 6;
    else if (h->state & XfmHandleConsole)
      code = XfmWriteText(p, h, text.data(), text.size(), false);
    else
      code = XfmWriteBytes(h, text.data(), text.size());
  }
  p->lastError = code;
  st.PushI(code);
}

// Standard input is empty: a read finds the end at once.
void Read(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  // The slots start out with defaults, so each output argument receives an empty text or a zero.
  std::vector<XfmOutputValue> outputs = XfmOutputSlots(0, argc, d);
  XfmDiscardArgs(0, argc, st, d);
  p->lastError = 3;
  st.PushI(0);
  XfmPushOutputs(st, outputs);
}

// The result is 0 whether or not a value was found, and the last error is not set here. An empty
// text skips the parser and leaves the outputs at their defaults.
void Scan(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  std::string text = Text(p, 0, argc, st, d).substr(0, MaxScanInput);
  XfmDiscardArgs(1, argc, st, d);
  std::vector<XfmOutputValue> outputs = XfmOutputSlots(1, argc, d);
  if (!text.empty())
    XfmParseValueList(text, outputs);
  st.PushI(0);
  XfmPushOutputs(st, outputs);
}

void ScanF(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  std::string format = Text(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  std::vector<XfmOutputValue> outputs = XfmOutputSlots(1, argc, d);
  // Standard input is empty: nothing is converted.
  p->lastError = format.empty() ? 21 : 3;
  // A result of 21 is the code for an empty format, not a count of conversions.
  st.PushI(format.empty() ? 21 : 0);
  XfmPushOutputs(st, outputs);
}

// Takes one line per call. What the format does not use of that line is dropped with the local
// string.
void FScanF(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int handle = XfmArgInteger(p, 0, argc, st, d, nullptr);
  std::string format = Text(p, 1, argc, st, d).substr(0, MaxScanInput);
  XfmDiscardArgs(2, argc, st, d);
  std::vector<XfmOutputValue> outputs = XfmOutputSlots(2, argc, d);
  XfmHandle* h = XfmCheckHandle(p, handle, XfmHandleForRead);
  int count = 0;
  // Tested before reading, so an empty format does not use up a line of the input.
  if (h && format.empty())
  {
    count = 21;
    p->lastError = 21;
  }
  else if (h)
  {
    std::string line;
    int code = (h->state & XfmHandleSocket) ? XfmSocketReadLine(p, h, &line, ScanLineCapacity)
                                             : XfmReadLine(p, h, &line, ScanLineCapacity);
    // A failed read leaves the count at 0 and puts the reason in the last error.
    if (code != 0)
      p->lastError = code;
    else
      count = XfmScanText(p, line, format, outputs);
  }
  st.PushI(count);
  XfmPushOutputs(st, outputs);
}

// An empty input or an empty format gives 21 both as the result and as the last error. Otherwise
// the result is the number of values stored.
void SScanF(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  std::string input = Text(p, 0, argc, st, d).substr(0, MaxScanInput);
  std::string format = Text(p, 1, argc, st, d).substr(0, MaxScanInput);
  XfmDiscardArgs(2, argc, st, d);
  std::vector<XfmOutputValue> outputs = XfmOutputSlots(2, argc, d);
  int count = 21;
  if (input.empty() || format.empty())
    p->lastError = 21;
  else
    count = XfmScanText(p, input, format, outputs);
  st.PushI(count);
  XfmPushOutputs(st, outputs);
}
} // namespace

// Numbers 998 and 999 share one handler, since both only discard their arguments.
void XfmInstallFormatBuiltins()
{
  XfmRegisterBuiltin(0, PrintF);
  XfmRegisterBuiltin(943, DbPrintF);
  XfmRegisterBuiltin(998, NoPrint);
  XfmRegisterBuiltin(999, NoPrint);
  XfmRegisterBuiltin(40, Format);
  XfmRegisterBuiltin(68, FPrintF);
  XfmRegisterBuiltin(72, Read);
  XfmRegisterBuiltin(77, Scan);
  XfmRegisterBuiltin(73, ScanF);
  XfmRegisterBuiltin(70, FScanF);
  XfmRegisterBuiltin(76, SScanF);
}
