// Socket built-ins: TCP clients (CONNECT, CONNECTIP), servers (BIND, LISTEN,
// ACCEPT), name lookup (DNSGETIP) and the time-out of a handle (SETTIMEOUT).
#include "xfm/library/XfmBuiltinFamilies.h"
#include "xfm/library/XfmBuiltinTable.h"
#include "xfm/library/XfmHandleTable.h"
#include "xfm/library/XfmSocketIo.h"
#include "xfm/runtime/XfmRuntime.h"
#include "xfm/runtime/XfmUtilities.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <strings.h>
#include <sys/socket.h>

namespace
{
// Longest host texts kept by CONNECT, BIND and DNSGETIP.
const size_t MaxConnectHost = 399;
// A longer text is cut to this many bytes by Text, without an error.
const size_t MaxBindHost = 79;
const size_t MaxLookupName = 299;
// Backlog of LISTEN without one.
const int DefaultBacklog = 5;

// Reads a text argument as a C string of at most limit bytes. The bytes are copied before
// XfmFreeTemporary, since the temporary must not be read after it is released.
std::string Text(XfmProcess* p, int index, int argc, XfmStacks& st, const uint8_t* d, size_t limit)
{
  XfmString s = XfmArgString(p, index, argc, st, d, nullptr);
  std::string text(s.text ? s.text : "", s.text ? s.length : 0);
  XfmFreeTemporary(s);
  // The text ends at its first NUL or at limit, whichever comes first: with a limit of 79, a
  // 100-byte host keeps its first 79 bytes.
  return text.substr(0, strnlen(text.c_str(), limit));
}

int32_t Integer(XfmProcess* p, int index, int argc, XfmStacks& st, const uint8_t* d)
{
  return XfmArgInteger(p, index, argc, st, d, nullptr);
}

// An empty host (and for CONNECT "localhost") is this machine's own address.
uint32_t HostAddress(XfmProcess* p, const std::string& host, bool localName)
{
  // With localName false, as in BIND and DNSGETIP, "localhost" takes the normal lookup and only an
  // empty host means this machine. Callers read a result of 0 as not found.
  if (host.empty() || (localName && strcasecmp(host.c_str(), "localhost") == 0))
    return XfmOwnHostAddress(p);
  return XfmLookupHost(p, host.c_str());
}

// Gives a slot its connected socket and read buffer.
bool MakeSocketHandle(XfmHandle* h, int socket)
{
  // The buffer comes first, so on failure the slot has not taken the socket and the caller must
  // close it.
  if (!XfmSetHandleBuffer(h, XfmHandleBufferSize))
    return false;
  h->socket = socket;
  h->state |= XfmHandleSocket;
  h->mode = 0;
  return true;
}

// CONNECT and CONNECTIP after their arguments: the handle, or 0 with the code.
int32_t Connect(XfmProcess* p, bool lookup, const std::string& host, uint32_t address, int port)
{
  // The slot is reserved before any network work. Having none is fatal here, while Bind and Accept
  // only set lastError to 22.
  int handle = XfmAllocateHandle(p);
  if (!handle)
  {
    char message[80];
    snprintf(message, sizeof message, "Attempt to open more than %d files.", XfmHandleSlots);
    p->runtime->FatalError(p, message);
    return 0;
  }
  // The steps form a chain: each runs only while code is 0, so the first failure decides
  // lastError. CONNECTIP passes lookup as false and keeps the address it was given.
  int code = XfmStartSockets();
  if (code == 0 && lookup && (address = HostAddress(p, host, true)) == 0)
    code = 7;
  // Stays -1 until a socket exists, which lets the failure path call XfmCloseSocket whatever step
  // failed.
  int socket = -1;
  if (code == 0 && (socket = XfmMakeStreamSocket()) < 0)
    code = 23;
  if (code == 0)
  {
    // Only the low 16 bits of the port count, so 65616 connects to port 80. The limit of 0 sets no
    // deadline: the wait ends with the system's answer or a stop request.
    code = XfmConnectSocket(p, socket, address, port & 0xffff, 0);
    if (code == 0)
    {
      XfmSetSocketOptions(socket);
      if (!MakeSocketHandle(&XfmHandles(p)->slots[handle], socket))
        code = 6;
    }
  }
  // Every failure gives back both the socket and the reserved slot; otherwise repeated failed
  // connects would use up the handle table.
  if (code != 0)
  {
    XfmCloseSocket(socket);
    XfmCloseHandle(p, handle);
    p->lastError = code;
    return 0;
  }
  return handle;
}

void ConnectByName(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  std::string host = Text(p, 0, argc, st, d, MaxConnectHost);
  int port = Integer(p, 1, argc, st, d);
  // Arguments are read before they are discarded, and the result is pushed after that. The other
  // built-ins here keep the same order.
  XfmDiscardArgs(2, argc, st, d);
  st.PushI(Connect(p, true, host, 0, port));
}

void ConnectIp(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  uint32_t value = (uint32_t)Integer(p, 0, argc, st, d);
  int port = Integer(p, 1, argc, st, d);
  XfmDiscardArgs(2, argc, st, d);
  // The lowest byte is the first number of the dotted form: as it lies in memory.
  uint8_t bytes[4] = {(uint8_t)value, (uint8_t)(value >> 8), (uint8_t)(value >> 16), (uint8_t)(value >> 24)};
  uint32_t address;
  // Copying the bytes in memory order gives network order on any machine: 16777343 (0x0100007F)
  // becomes 127, 0, 0, 1, the address 127.0.0.1.
  memcpy(&address, bytes, 4);
  st.PushI(Connect(p, false, "", address, port));
}

// Makes a handle whose socket is bound but not yet listening; Listen must follow before Accept can
// take connections from it.
void Bind(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  std::string host = Text(p, 0, argc, st, d, MaxBindHost);
  int port = Integer(p, 1, argc, st, d);
  XfmDiscardArgs(2, argc, st, d);
  int handle = XfmAllocateHandle(p);
  if (!handle)
  {
    p->lastError = 22;
    st.PushI(0);
    return;
  }
  XfmHandle* h = &XfmHandles(p)->slots[handle];
  // The buffer is obtained before the socket layer is started; without it the code is 6 and no
  // later step runs.
  int code = XfmSetHandleBuffer(h, XfmHandleBufferSize) ? XfmStartSockets() : 6;
  uint32_t address = 0;
  // Address 0 counts as a failed lookup, so the socket is bound to one specific address and never
  // to the wildcard address.
  if (code == 0 && (address = HostAddress(p, host, false)) == 0)
    code = 7;
  int socket = -1;
  if (code == 0 && (socket = XfmMakeStreamSocket()) < 0)
    code = 23;
  if (code == 0)
  {
    int on = 1;
    // Must precede bind to have an effect: it lets a restarted server take its port again while
    // old connections are still in TIME_WAIT.
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    struct sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_port = htons((uint16_t)(port & 0xffff));
    at.sin_addr.s_addr = address;
    if (bind(socket, (struct sockaddr*)&at, sizeof at) != 0)
      code = 24;
  }
  if (code != 0)
  {
    XfmCloseSocket(socket);
    XfmCloseHandle(p, handle);
    p->lastError = code;
    st.PushI(0);
    return;
  }
  XfmSetSocketOptions(socket);
  // The slot receives the socket only after bind succeeded, so the failure path above closes it
  // through the local variable alone.
  h->socket = socket;
  h->state |= XfmHandleSocket;
  st.PushI(handle);
}

// The server handle of LISTEN and ACCEPT; null after the fatal error.
XfmHandle* ServerHandle(XfmProcess* p, int handle, const char* misuse)
{
  XfmHandle* h = XfmCheckHandle(p, handle, XfmHandleForWrite);
  if (!h)
    return nullptr;
  // A socket of -1 is what a failed LISTEN leaves behind, so later LISTEN and ACCEPT calls on that
  // handle end in the misuse error.
  if (!(h->state & XfmHandleInUse) || !(h->state & XfmHandleSocket) || h->socket < 0)
  {
    p->runtime->FatalError(p, misuse);
    return nullptr;
  }
  return h;
}

void Listen(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int handle = Integer(p, 0, argc, st, d);
  int backlog = argc > 1 ? Integer(p, 1, argc, st, d) : DefaultBacklog;
  XfmDiscardArgs(2, argc, st, d);
  XfmHandle* h = ServerHandle(p, handle, "listen function used with non-socket handle");
  if (!h)
  {
    st.PushI(0);
    return;
  }
  if (listen(h->socket, backlog) != 0)
  {
    // The slot stays in use with its socket closed.
    XfmCloseSocket(h->socket);
    h->socket = -1;
    p->lastError = 25;
    st.PushI(0);
    return;
  }
  st.PushI(1);
}

void Accept(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int handle = Integer(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  XfmHandle* h = ServerHandle(p, handle, "accept function used with non-socket handle");
  if (!h)
  {
    st.PushI(0);
    return;
  }
  // The limit of 0 means ACCEPT waits without a deadline, whatever SETTIMEOUT stored in the
  // handle. A stop request ends the wait with code 6 and leaves the server handle open.
  int code = 0;
  int connection = XfmAcceptSocket(p, h->socket, 0, nullptr, &code);
  if (connection < 0)
  {
    if (code == 26)
    {
      // A failed accept ends the server handle.
      XfmCloseHandle(p, handle);
    }
    p->lastError = code;
    st.PushI(0);
    return;
  }
  XfmSetSocketOptions(connection);
  int taken = XfmAllocateHandle(p);
  // A slot without a buffer has not taken the connection, so it is closed separately from the
  // slot. The code tells the cases apart: 22 for no slot, 6 for no buffer.
  if (!taken || !MakeSocketHandle(&XfmHandles(p)->slots[taken], connection))
  {
    // No slot for the connection: it is closed at once.
    XfmCloseSocket(connection);
    if (taken)
      XfmCloseHandle(p, taken);
    p->lastError = taken ? 6 : 22;
    st.PushI(0);
    return;
  }
  st.PushI(taken);
}

// An empty name gives this machine's own address. When no address is found the result is an empty
// string.
void DnsGetIp(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  std::string name = Text(p, 0, argc, st, d, MaxLookupName);
  XfmDiscardArgs(1, argc, st, d);
  int code = XfmStartSockets();
  uint32_t address = code == 0 ? HostAddress(p, name, false) : 0;
  if (code != 0)
    p->lastError = code;
  char dotted[20] = "";
  if (address != 0)
  {
    // The address is in network order, so its bytes in memory are already the dotted numbers from
    // left to right. The longest form has 15 characters and fits the buffer.
    const uint8_t* b = (const uint8_t*)&address;
    snprintf(dotted, sizeof dotted, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  }
  st.PushS(XfmMakeString(dotted, (int32_t)strlen(dotted)));
}

// Pushes no result. The stored seconds bound each later watched transfer on the handle, not a
// connect or an accept.
void SetTimeout(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int handle = Integer(p, 0, argc, st, d);
  double seconds = XfmArgReal(p, 1, argc, st, d, nullptr);
  XfmDiscardArgs(2, argc, st, d);
  XfmHandle* h = XfmCheckHandle(p, handle, XfmHandleForRead);
  // Zero stands for no time-out. The comparison also turns negative values and NaN into 0.
  if (h)
    h->timeout = seconds > 0 ? seconds : 0;
}
} // namespace

void XfmInstallSocketBuiltins()
{
  XfmRegisterBuiltin(510, ConnectByName);
  XfmRegisterBuiltin(691, ConnectIp);
  XfmRegisterBuiltin(924, Bind);
  XfmRegisterBuiltin(925, Listen);
  XfmRegisterBuiltin(513, Accept);
  XfmRegisterBuiltin(546, DnsGetIp);
  XfmRegisterBuiltin(1017, SetTimeout);
}
