// The FTP client's control and data connections.
#include "xfm/library/XfmFtpSession.h"
#include "xfm/library/XfmSocketIo.h"
#include "xfm/runtime/XfmNetworkSeam.h"
#include "xfm/runtime/XfmUtilities.h"

#include <arpa/inet.h>
#include <cstdio>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
// Longest command text.
const size_t MaxCommand = 1023;

// Read from the network seam at each call, so a changed limit applies from the next wait on.
double Limit()
{
  return XfmNetwork().replyLimitSeconds;
}
} // namespace

bool XfmHasLineBreak(const std::string& text)
{
  // The explicit length 3 keeps the NUL in the search set. A plain literal would end there and let
  // a NUL through.
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

XfmFtpSession::~XfmFtpSession()
{
  CloseData();
  CloseControl();
}

std::string XfmFtpSession::TakeLastReply()
{
  std::string text;
  text.swap(lastReply);
  return text;
}

int XfmFtpSession::SendCommand(const std::string& command)
{
  // Refused before anything is sent, since the server would take the text after a line break as a
  // second command.
  if (XfmHasLineBreak(command))
    return 120;
  // The cut comes before CR LF is added, so even an overlong command ends as a proper line of at
  // most 1025 bytes.
  std::string line = command.substr(0, MaxCommand) + "\r\n";
  return XfmSendAll(process, control, line.data(), line.size(), Limit()) == 0 ? 0 : 6;
}

int XfmFtpSession::ReceiveLine(std::string* line, size_t size)
{
  line->clear();
  for (;;)
  {
    char c = 0;
    size_t got = 0;
    // One byte at a time, because the session keeps no receive buffer: bytes after the LF must
    // stay in the socket for the next line.
    int code = XfmReceiveSome(process, control, &c, 1, Limit(), &got);
    if (code == XfmSocketClosedCode)
      return 32;
    if (code != 0)
      return code == XfmSocketTimeoutCode ? 29 : 6;
    if (c == '\n')
      return 0;
    if (c == '\r')
      continue;
    // With the default size of 512, a line may hold 510 characters and the 511th gives 33. The
    // subtraction is unsigned, so size must be at least 2.
    if (line->size() >= size - 2)
      return 33;
    line->push_back(c);
  }
}

int XfmFtpSession::ReadReply()
{
  std::string line;
  int error = ReceiveLine(&line);
  if (error != 0)
    return error;
  std::string text = line;
  // A hyphen after the code opens a reply of several lines. "230-Hi" makes the key "230 ", and
  // lines are collected until one starts with it. "230-Hi", "more", "230 Done" become "230 Hi",
  // "more", "Done", each with CR LF.
  if (line.size() >= 4 && line[3] == '-')
  {
    line[3] = ' ';
    std::string key = line.substr(0, 4);
    text = line + "\r\n";
    for (;;)
    {
      if ((error = ReceiveLine(&line)) != 0)
        return error;
      if (line.compare(0, 4, key) == 0)
      {
        text += line.substr(4) + "\r\n";
        break;
      }
      text += line + "\r\n";
    }
  }
  // Stored only once the reply is complete, so a receive error leaves the earlier text in place.
  lastReply = text;
  return XfmParseDigits(text.data(), (int)text.size());
}

int XfmFtpSession::Command(const std::string& command)
{
  int code = CommandReply(command);
  // Other failures fold into 37: receive errors such as 32, and replies outside 2xx, such as 331
  // or 550.
  if (code == 36 || code == 120 || code == 29)
    return code;
  return code >= 200 && code <= 299 ? 0 : 37;
}

int XfmFtpSession::CommandReply(const std::string& command)
{
  if (!Connected())
    return 36;
  int sent = SendCommand(command);
  if (sent != 0)
    return sent;
  return ReadReply();
}

int XfmFtpSession::ConnectControl(uint32_t address, int port)
{
  control = XfmMakeStreamSocket();
  if (control < 0)
    return 23;
  int code = XfmConnectSocket(process, control, address, port, Limit());
  if (code != 0)
  {
    CloseControl();
    // Codes 30 and 27 both become 27, 29 stays, and the rest become 8.
    return code == 30 || code == 27 ? 27 : code == 29 ? 29 : 8;
  }
  struct linger lingerTime = {1, 120};
  setsockopt(control, SOL_SOCKET, SO_LINGER, &lingerTime, sizeof lingerTime);
  // AcceptData compares each caller with this address.
  serverAddress = address;
  return 0;
}

void XfmFtpSession::CloseControl()
{
  XfmCloseSocket(control);
  control = -1;
}

void XfmFtpSession::CloseData()
{
  XfmCloseSocket(data);
  data = -1;
}

void XfmFtpSession::Disconnect()
{
  if ((flags & XfmFtpLoggedOn) && Connected())
  {
    // The reply is not waited for.
    const char quit[] = "QUIT\r\n";
    // MSG_DONTWAIT keeps a full send buffer from blocking the close, and MSG_NOSIGNAL keeps a
    // broken connection from raising SIGPIPE.
    send(control, quit, sizeof quit - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    flags &= ~XfmFtpLoggedOn;
  }
  CloseData();
  CloseControl();
  lastReply.clear();
}

int XfmFtpSession::OpenDataPort()
{
  if (!Connected())
    return 36;
  CloseData();
  data = XfmMakeStreamSocket();
  if (data < 0)
    return 23;
  XfmSetSocketOptions(data);
  struct sockaddr_in local = {};
  socklen_t size = sizeof local;
  getsockname(control, (struct sockaddr*)&local, &size);
  // Port 0 lets the system choose a free port; the second getsockname below reads which one it
  // chose.
  local.sin_port = 0;
  if (bind(data, (struct sockaddr*)&local, sizeof local) != 0)
  {
    CloseData();
    return 24;
  }
  size = sizeof local;
  if (getsockname(data, (struct sockaddr*)&local, &size) != 0 || listen(data, 5) != 0)
  {
    CloseData();
    return 25;
  }
  const uint8_t* a = (const uint8_t*)&local.sin_addr.s_addr;
  int port = ntohs(local.sin_port);
  char command[80];
  // The port goes out as high and low byte: 50000 is sent as 195,80.
  snprintf(command, sizeof command, "PORT %d,%d,%d,%d,%d,%d", a[0], a[1], a[2], a[3], port >> 8, port & 0xff);
  int code = Command(command);
  if (code != 0)
    CloseData();
  return code;
}

int XfmFtpSession::AcceptData()
{
  // The listener leaves the member first, so data stays -1 unless a connection from the server is
  // accepted.
  int listener = data;
  data = -1;
  int code = 26;
  for (;;)
  {
    uint32_t peer = 0;
    int connection = XfmAcceptSocket(process, listener, Limit(), &peer, &code);
    if (connection < 0)
      break;
    if (peer == serverAddress)
    {
      data = connection;
      code = 0;
      break;
    }
    // A connection from any other address is not the server's.
    XfmCloseSocket(connection);
  }
  XfmCloseSocket(listener);
  return code == 0 ? 0 : code == XfmSocketTimeoutCode ? 29 : 26;
}
