// Built-ins of the dispatcher itself: the error state, the run time's
// random generator and the host's store-data call.
#include "xfm/library/XfmBuiltinFamilies.h"
#include "xfm/library/XfmBuiltinTable.h"
#include "xfm/runtime/XfmRuntime.h"

#include <mutex>

namespace
{
void LastError(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  XfmDiscardArgs(0, argc, st, d);
  st.PushI(p->lastError);
}

void ErrorMessage(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int code = argc > 0 ? XfmArgInteger(p, 0, argc, st, d, nullptr) : p->lastError;
  XfmDiscardArgs(1, argc, st, d);
  char text[200] = "";
  if (code != 0)
    XfmRuntimeErrorText(code, text, sizeof text);
  XfmPushStringCopy(st, text);
}

void ExtendedError(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  XfmDiscardArgs(0, argc, st, d);
  XfmPushStringCopy(st, p->extendedError);
}

void Random(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  XfmDiscardArgs(0, argc, st, d);
  // The program's threads draw from the one generator of the run time.
  static std::mutex draw;
  std::lock_guard<std::mutex> hold(draw);
  st.PushR(p->runtime->Random().NextDouble());
}

void StoreData(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  XfmDiscardArgs(0, argc, st, d);
  p->runtime->StoreData();
}
} // namespace

void XfmInstallErrorStateBuiltins()
{
  XfmRegisterBuiltin(114, LastError);
  XfmRegisterBuiltin(348, ErrorMessage);
  XfmRegisterBuiltin(803, ExtendedError);
  XfmRegisterBuiltin(34, Random);
  XfmRegisterBuiltin(1025, StoreData);
}
