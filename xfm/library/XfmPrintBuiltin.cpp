// PRINT, the plain printer: the non-empty texts to the host's output
// channel, one blank between them, then a line feed. (The formatted family
// around it, PRINTF and the rest, is a separate piece of the library.)
#include "xfm/library/XfmBuiltinFamilies.h"
#include "xfm/library/XfmBuiltinTable.h"
#include "xfm/runtime/XfmRuntime.h"

#include <string>

namespace
{
void Print(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  bool first = true;
  for (int i = 0; i < argc; i++)
  {
    XfmString s = XfmArgString(p, i, argc, st, d, nullptr);
    std::string text(s.text ? s.text : "", s.text ? s.length : 0);
    XfmFreeTemporary(s);
    if (text.empty())
      continue;
    // Each text, with its leading blank, reaches the channel as one piece.
    p->runtime->Print("%s%s", first ? "" : " ", text.c_str());
    first = false;
  }
  p->runtime->Print("\n");
  st.PushI(0);
}
} // namespace

void XfmInstallPrintBuiltin()
{
  XfmRegisterBuiltin(71, Print);
}
