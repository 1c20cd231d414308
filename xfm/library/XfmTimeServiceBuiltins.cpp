// GETSTANDARDTIME (GETSERVERTIME) and PARSEUNIXTIME.
#include "xfm/library/XfmBuiltinFamilies.h"
#include "xfm/library/XfmBuiltinTable.h"
#include "xfm/library/XfmDateTime.h"
#include "xfm/library/XfmSocketIo.h"
#include "xfm/library/XfmTimeService.h"
#include "xfm/runtime/XfmRuntime.h"
#include "xfm/runtime/XfmUtilities.h"

namespace
{
void GetStandardTime(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  char server[300] = "";
  if (argc > 0)
  {
    XfmString s = XfmArgString(p, 0, argc, st, d, nullptr);
    // Longer names are cut to 299 bytes, which leaves the last byte of the buffer for the ending
    // NUL.
    int n = s.length < 299 ? s.length : 299;
    for (int i = 0; i < n; i++)
      server[i] = s.text[i];
    server[n > 0 ? n : 0] = 0;
    XfmFreeTemporary(s);
  }
  int keepUtc = argc > 1 ? XfmArgInteger(p, 1, argc, st, d, nullptr) : 0;
  XfmDiscardArgs(2, argc, st, d);
  int code = XfmStartSockets();
  char answer[XfmDaytimeAnswerSize];
  int length = 0;
  if (code == 0)
  {
    // An empty name, like a missing argument, selects the configured server list.
    if (server[0])
      code = QueryDaytimeServer(p, server, answer, &length);
    else
    {
      // This stays the result when the list is empty.
      code = 7;
      // The first answer or a stop request ends the round; when every server fails, the code of
      // the last one asked is reported.
      for (const std::string& name : XfmDaytime().servers)
        if ((code = QueryDaytimeServer(p, name.c_str(), answer, &length)) == 0 || XfmSocketStopRequested(p))
          break;
    }
  }
  if (code != 0)
  {
    // A failed query still pushes a value, 0.0, so the caller must look at the last error.
    p->lastError = code;
    st.PushR(0.0);
    return;
  }
  double t = XfmDaytimeAnswerTime(answer, length);
  if (!keepUtc)
  {
    XfmRuntime* rt = p->runtime;
    // The offset is read once per runtime and reused by later calls.
    if (!rt->utcOffsetRead)
    {
      rt->utcOffset = XfmReadUtcOffset();
      rt->utcOffsetRead = true;
    }
    // The offset counts as UTC minus local time, hence the subtraction.
    t -= rt->utcOffset;
  }
  st.PushR(t);
}

// Seconds since 1970 (before it, too) as a UTC time value.
void ParseUnixTime(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int32_t seconds = XfmArgInteger(p, 0, argc, st, d, nullptr);
  XfmDiscardArgs(1, argc, st, d);
  st.PushR(XfmTimeOf1970 + seconds);
}
} // namespace

void XfmInstallTimeServiceBuiltins()
{
  XfmRegisterBuiltin(920, GetStandardTime);
  XfmRegisterBuiltin(1027, ParseUnixTime);
}
