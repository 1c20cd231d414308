// Socket transfers of the XFM built-ins. Every wait polls in short steps so
// that a stop request of the program ends it; a limit in seconds (<= 0: none)
// bounds the waits of the FTP and mail dialogues. Sockets are non-blocking
// IPv4 stream sockets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct XfmProcess;
struct XfmHandle;

// Codes of the socket layer (XFM run-time error codes).
const int XfmSocketClosedCode = 3;  // the peer closed the connection
const int XfmSocketIoCode = 6;      // a failed, short or stopped transfer
const int XfmSocketTimeoutCode = 29;

// True when the program or the thread running this process is asked to stop.
bool XfmSocketStopRequested(XfmProcess* process);

// A new non-blocking stream socket (close-on-exec), -1 when none can be made.
int XfmMakeStreamSocket();
// Linger on for 120 seconds and keep-alive on.
void XfmSetSocketOptions(int socket);
// Shuts a socket down in both directions and closes it (-1 does nothing).
void XfmCloseSocket(int socket);

// Waits until the socket is ready for the poll events: 0, 29 past the limit,
// 6 on a stop request or a poll failure.
int XfmWaitSocket(XfmProcess* process, int socket, short events, double limit);
// Connects to an address (network order) and port: 0, or 30 address in use,
// 27 not available, 29 timed out, 28 refused, 8 anything else.
int XfmConnectSocket(XfmProcess* process, int socket, uint32_t address, int port, double limit);
// Accepts one connection: its socket, or -1 with the code (6 stopped, 29 past
// the limit, 26 failed). The peer's address goes to *peer when given.
int XfmAcceptSocket(XfmProcess* process, int listener, double limit, uint32_t* peer, int* code);
// Sends every byte: 0, 6 on a failure or stop, 29 past the limit.
int XfmSendAll(XfmProcess* process, int socket, const void* bytes, size_t count, double limit);
// One receive of at most count bytes: 0 with *got above 0, 3 when the peer
// closed, 6 on a failure or stop, 29 past the limit.
int XfmReceiveSome(XfmProcess* process, int socket, void* bytes, size_t count, double limit, size_t* got);

// Transfers on a socket handle under the handle's time-out (the watcher
// enforces it). A time-out marks the handle failed: it and every later
// transfer give 6 until FCLOSE.
int XfmHandleSend(XfmProcess* process, XfmHandle* handle, const void* bytes, size_t count, double timeout);
int XfmHandleReceive(XfmProcess* process, XfmHandle* handle, void* bytes, size_t count, double timeout,
                     size_t* got);
// One line received a byte at a time: carriage returns dropped, a line feed
// ends it, at most capacity - 1 bytes kept (then the line ends there).
// 0, 3 when the peer closed before any byte, 6.
int XfmSocketReadLine(XfmProcess* process, XfmHandle* handle, std::string* line, int capacity);
