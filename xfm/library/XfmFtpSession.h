// The FTP client of an FTP handle: the control connection with its replies
// and the active data connection (the client listens and sends PORT).
// Every wait is limited, so a silent server ends a call with 29.
#pragma once

#include <cstdint>
#include <string>

struct XfmProcess;

// Flag bits of a session.
const int XfmFtpAscii = 0x1;    // the last transfer type was ASCII
const int XfmFtpLoggedOn = 0x2; // USER (PASS, ACCT) ended with a 2xx reply

class XfmFtpSession
{
public:
  XfmFtpSession() = default;
  ~XfmFtpSession();
  XfmFtpSession(const XfmFtpSession&) = delete;
  XfmFtpSession& operator=(const XfmFtpSession&) = delete;

  // The process whose stop request ends the waits of the current call.
  void SetProcess(XfmProcess* process) { this->process = process; }
  XfmProcess* Process() const { return process; }

  // Sends a command and CR LF: 0, 120 for a text holding CR, LF or NUL, 6.
  int SendCommand(const std::string& command);
  // One control line without CR and LF: 0, 33 too long, 32 closed, 6, 29.
  int ReceiveLine(std::string* line, size_t size = 512);
  // Reads a reply (one line or several) into the last reply text: its code,
  // or the receive error (below 100).
  int ReadReply();
  // 36 not connected; else the command and its reply: 0 for 2xx, 29 when
  // the server stays silent, else 37.
  int Command(const std::string& command);
  // 36 not connected; else the reply code of the command or its error.
  int CommandReply(const std::string& command);
  // Listens on the control connection's local address and sends PORT: 0 or a code.
  int OpenDataPort();
  // Accepts the data connection, only from the server's address: 0 or a code.
  int AcceptData();

  // Connects the control connection: 0, 23, 27, 29 or 8.
  int ConnectControl(uint32_t address, int port);
  void CloseControl();
  void CloseData();
  // QUIT when logged on, then both connections closed and the reply forgotten.
  void Disconnect();

  bool Connected() const { return control >= 0; }
  int Data() const { return data; }
  const std::string& LastReply() const { return lastReply; }
  std::string TakeLastReply();
  int flags = 0; // XfmFtp* bits

private:
  XfmProcess* process = nullptr;
  int control = -1;          // control socket, -1 when not connected
  int data = -1;             // data socket (listening, then accepted)
  std::string lastReply;     // text of the last reply
  uint32_t serverAddress = 0; // the server's IPv4 address (network order)
};

// True when a text would break a protocol line.
bool XfmHasLineBreak(const std::string& text);
