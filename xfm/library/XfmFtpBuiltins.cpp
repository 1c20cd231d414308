// FTP built-ins: FTPOPEN makes an FTP handle in the handle table, the others
// connect, log on, move between folders, list, send, fetch, rename and
// delete files. Results are the codes themselves; texts that would break a
// command line are refused with 120 before anything is sent.
#include "xfm/library/XfmBuiltinFamilies.h"
#include "xfm/library/XfmBuiltinTable.h"
#include "xfm/library/XfmFtpSession.h"
#include "xfm/library/XfmHandleTable.h"
#include "xfm/library/XfmSocketIo.h"
#include "xfm/runtime/XfmNetworkSeam.h"
#include "xfm/runtime/XfmRuntime.h"
#include "xfm/runtime/XfmUtilities.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace
{
// These limits cut a longer text and do not refuse it. MaxOutput applies to the folder and system
// texts, not to file listings.
const size_t MaxHost = 199;
const size_t MaxLogon = 99;
const size_t MaxPath = 299;
const size_t MaxFileName = 399;
const size_t MaxType = 49;
const size_t MaxOutput = 1023;
const size_t MaxExtended = 199;
// Bytes moved per piece of a transfer.
const size_t TransferPiece = 1024;

// The limit counts bytes: a host argument of 250 bytes is used as its first 199.
std::string Text(XfmProcess* p, int index, int argc, XfmStacks& st, const uint8_t* d, size_t limit)
{
  XfmString s = XfmArgString(p, index, argc, st, d, nullptr);
  std::string text(s.text ? s.text : "", s.text ? s.length : 0);
  XfmFreeTemporary(s);
  return text.size() > limit ? text.substr(0, limit) : text;
}

int32_t Integer(XfmProcess* p, int index, int argc, XfmStacks& st, const uint8_t* d)
{
  return XfmArgInteger(p, index, argc, st, d, nullptr);
}

void PushText(XfmStacks& st, const std::string& text)
{
  st.PushS(XfmMakeString(text.data(), (int32_t)text.size()));
}

// Stored in the handle as its release function. The process is taken out of the session first, so
// Disconnect runs without one.
void ReleaseSession(void* session)
{
  XfmFtpSession* s = (XfmFtpSession*)session;
  s->SetProcess(nullptr);
  s->Disconnect();
  delete s;
}

// The session of an FTP handle, or null (result 35).
XfmFtpSession* Session(XfmProcess* p, int handle)
{
  XfmHandleTable* table = XfmHandles(p);
  // Handle 0 is never valid: Open uses it to report failure.
  if (!table || handle < 1 || handle >= XfmHandleSlots)
    return nullptr;
  XfmHandle* h = &table->slots[handle];
  // The slot must hold a session made by Open. Comparing the release function confirms this before
  // the untyped pointer is cast.
  if (!(h->state & XfmHandleInUse) || (h->state & XfmHandleSocket) || !h->ftpSession ||
      h->releaseFtp != ReleaseSession)
    return nullptr;
  XfmFtpSession* s = (XfmFtpSession*)h->ftpSession;
  // The session is tied to the calling process again on each lookup, so a handler needs to come
  // through here before using it.
  s->SetProcess(p);
  return s;
}

// A command on the control connection ends at a line break, so an argument containing one would be
// taken as two commands.
bool AnyLineBreak(std::initializer_list<const std::string*> texts)
{
  for (const std::string* t : texts)
    if (XfmHasLineBreak(*t))
      return true;
  return false;
}

void Open(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  XfmDiscardArgs(0, argc, st, d);
  int handle = XfmAllocateHandle(p);
  // With nothrow a failed allocation gives null and shares the error path with a full handle
  // table.
  XfmFtpSession* session = handle ? new (std::nothrow) XfmFtpSession() : nullptr;
  if (!session)
  {
    // The slot was already taken if only the session could not be made, so it is given back.
    if (handle)
      XfmCloseHandle(p, handle);
    char message[80];
    snprintf(message, sizeof message, "Attempt to open more than %d files.", XfmHandleSlots);
    p->runtime->FatalError(p, message);
    st.PushI(0);
    return;
  }
  XfmHandle* h = &XfmHandles(p)->slots[handle];
  h->ftpSession = session;
  h->releaseFtp = ReleaseSession;
  st.PushI(handle);
}

// FTPCONNECT steps 2 to 5.
int Logon(XfmFtpSession* s, const std::string& host, const std::string& user, const std::string& password,
          std::string* greeting)
{
  // Any earlier connection of this session is dropped before the new one is made.
  s->Disconnect();
  uint32_t address = XfmLookupHost(s->Process(), host.c_str());
  if (address == 0)
    return 7;
  int code = s->ConnectControl(address, XfmNetwork().ftpPort);
  if (code != 0)
    return code;
  int reply = s->ReadReply();
  *greeting = s->TakeLastReply();
  // The server speaks first, and anything but a 2xx greeting ends the attempt. FTP replies have
  // three digits, so 29 cannot come from the server; it is passed on as it is, and other answers
  // become 8.
  if (reply < 200 || reply > 299)
  {
    s->CloseControl();
    return reply == 29 ? 29 : 8;
  }
  reply = s->CommandReply("USER " + user);
  // Each further step is sent only while the server answers 3xx. With 331 to USER and 230 to PASS,
  // ACCT is skipped; a 230 straight after USER skips the password as well.
  if (reply >= 300 && reply <= 399)
    reply = s->CommandReply("PASS " + password);
  if (reply >= 300 && reply <= 399)
    reply = s->CommandReply("ACCT " + user);
  if (reply >= 200 && reply <= 299)
  {
    s->flags |= XfmFtpLoggedOn;
    return 0;
  }
  s->CloseControl();
  return reply == 29 ? 29 : 34;
}

void Connect(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int handle = Integer(p, 0, argc, st, d);
  std::string host = Text(p, 1, argc, st, d, MaxHost);
  std::string user = Text(p, 2, argc, st, d, MaxLogon);
  std::string password = Text(p, 3, argc, st, d, MaxLogon);
  XfmDiscardArgs(4, argc, st, d);
  std::string greeting;
  XfmFtpSession* s = Session(p, handle);
  // Stays 35 when the handle has no session. Otherwise one of the branches below replaces it.
  int code = 35;
  if (s && AnyLineBreak({&host, &user, &password}))
    code = 120;
  else if (s && (code = XfmStartSockets()) == 0)
  {
    code = Logon(s, host, user, password, &greeting);
    SetXfmExtendedError(p, s->LastReply().substr(0, MaxExtended).c_str());
  }
  st.PushI(code);
  // The greeting is pushed only when the call has a fifth argument, and then on failure too,
  // possibly empty.
  if (argc > 4)
    PushText(st, greeting);
}

void Disconnect(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int handle = Integer(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  XfmFtpSession* s = Session(p, handle);
  if (s)
    s->Disconnect();
  st.PushI(s ? 0 : 35);
}

// Pushes no result, unlike Disconnect. A number that is not an FTP handle is ignored.
void Close(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int handle = Integer(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  if (Session(p, handle))
    XfmCloseHandle(p, handle);
}

// A command with one path or name.
void PathCommand(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d, const char* verb)
{
  int handle = Integer(p, 0, argc, st, d);
  // With the handle alone the verb is sent without a parameter.
  std::string path = argc > 1 ? Text(p, 1, argc, st, d, MaxPath) : "";
  XfmDiscardArgs(2, argc, st, d);
  XfmFtpSession* s = Session(p, handle);
  if (!s)
    st.PushI(35);
  else if (XfmHasLineBreak(path))
    st.PushI(120);
  else
    st.PushI(s->Command(argc > 1 ? std::string(verb) + " " + path : std::string(verb)));
}

void Cwd(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d) { PathCommand(p, argc, st, d, "CWD"); }
void Cdup(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d) { PathCommand(p, argc, st, d, "CDUP"); }
void Mkd(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d) { PathCommand(p, argc, st, d, "MKD"); }
void Rmd(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d) { PathCommand(p, argc, st, d, "RMD"); }
void Dele(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d) { PathCommand(p, argc, st, d, "DELE"); }

void Rename(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int handle = Integer(p, 0, argc, st, d);
  std::string from = Text(p, 1, argc, st, d, MaxPath);
  std::string to = Text(p, 2, argc, st, d, MaxPath);
  XfmDiscardArgs(3, argc, st, d);
  XfmFtpSession* s = Session(p, handle);
  int code = 35;
  if (s && AnyLineBreak({&from, &to}))
    code = 120;
  else if (s)
  {
    int reply = s->CommandReply("RNFR " + from);
    // RNTO may follow only a 3xx answer to RNFR. A 550 to RNFR is reported as 15 and any other
    // answer as 37.
    code = reply == 550 ? 15 : reply >= 300 && reply <= 399 ? s->Command("RNTO " + to) : 37;
  }
  st.PushI(code);
}

// FTPGETDIR and FTPGETSYSTEM: a command and a text taken from its reply.
void ReplyText(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d, bool folder)
{
  int handle = Integer(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  XfmFtpSession* s = Session(p, handle);
  int code = s ? s->Command(folder ? "PWD" : "SYST") : 35;
  std::string text;
  if (code == 0)
  {
    const std::string& reply = s->LastReply();
    size_t at = reply.find(' ');
    // Skips the reply code and the blanks after it. A reply without a blank gives an empty text.
    at = at == std::string::npos ? reply.size() : reply.find_first_not_of(' ', at);
    if (at == std::string::npos)
      at = reply.size();
    text = reply.substr(at);
    if (folder && !text.empty() && text[0] == '"')
    {
      // For the reply 257 "/home/x" is current, the text starts at the first quote and the second
      // is at 8, so seven characters from position 1 give /home/x. Without a closing quote the
      // rest of the reply is taken.
      size_t end = text.find('"', 1);
      text = text.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    }
    // The system text runs to the end of the reply, so its line ending has to be removed: 215 UNIX
    // Type: L8 becomes UNIX Type: L8.
    while (!folder && !text.empty() && (text.back() == '\n' || text.back() == '\r'))
      text.pop_back();
    text = text.substr(0, MaxOutput);
  }
  st.PushI(code);
  PushText(st, text);
}

void GetDir(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d) { ReplyText(p, argc, st, d, true); }
void GetSystem(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d) { ReplyText(p, argc, st, d, false); }

// Receives the data connection into a file descriptor or a text: 0 or 6.
int ReceiveData(XfmFtpSession* s, XfmProcess* p, int file, std::string* text)
{
  char piece[TransferPiece];
  for (;;)
  {
    size_t got = 0;
    int code = XfmReceiveSome(p, s->Data(), piece, sizeof piece, XfmNetwork().replyLimitSeconds, &got);
    if (code == XfmSocketClosedCode)
      return 0;
    if (code != 0)
      return code == XfmSocketTimeoutCode ? 29 : 6;
    if (text)
      text->append(piece, got);
    else if (write(file, piece, got) != (ssize_t)got)
      return 6;
  }
}

// FTPSENDFILE and FTPGETFILE.
void Transfer(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d, bool send)
{
  int handle = Integer(p, 0, argc, st, d);
  std::string local = Text(p, 1, argc, st, d, MaxFileName);
  std::string remote = argc > 2 ? Text(p, 2, argc, st, d, MaxFileName) : "";
  std::string type = argc > 3 ? Text(p, 3, argc, st, d, MaxType) : "";
  XfmDiscardArgs(4, argc, st, d);
  // Without a remote name the local one is used on both sides.
  if (remote.empty())
    remote = local;
  XfmFtpSession* s = Session(p, handle);
  if (!s || AnyLineBreak({&local, &remote}))
  {
    st.PushI(s ? 120 : 35);
    return;
  }
  if (!s->Connected())
  {
    st.PushI(36);
    return;
  }
  // Any a or A in the type selects ASCII; everything else, an empty type included, is sent as
  // binary.
  bool ascii = type.find_first_of("aA") != std::string::npos;
  // The file to send is opened first, so a missing one costs no command.
  int file = -1;
  // The shared lock is tried without waiting, so a file that another process has locked
  // exclusively with flock gives 15 at once.
  if (send && ((file = open(local.c_str(), O_RDONLY | O_CLOEXEC)) < 0 || flock(file, LOCK_SH | LOCK_NB) != 0))
  {
    if (file >= 0)
      close(file);
    st.PushI(15);
    return;
  }
  std::string temporary;
  // The data port has to be open before STOR or RETR is sent, because the connection is accepted
  // on it afterwards.
  int code = s->OpenDataPort();
  if (code == 0 && (code = s->Command(ascii ? "TYPE A" : "TYPE I")) != 0)
    s->CloseData();
  if (code == 0)
  {
    s->flags = ascii ? (s->flags | XfmFtpAscii) : (s->flags & ~XfmFtpAscii);
    int reply = s->CommandReply((send ? "STOR " : "RETR ") + remote);
    // Only a 1xx answer announces a transfer. A 550 to RETR is reported as 15, but to STOR as 37.
    if (reply < 100 || reply > 199)
    {
      s->CloseData();
      code = !send && reply == 550 ? 15 : 37;
    }
  }
  if (code == 0)
    code = s->AcceptData();
  if (code == 0 && !send)
  {
    // Fetched bytes go to a private file beside the target, renamed over it when complete.
    temporary = local + ".XXXXXX";
    // mkostemp writes the final name over the X characters, so temporary then names the real file.
    // It is cleared on failure so that the cleanup at the end has nothing to rename or unlink.
    file = mkostemp(&temporary[0], O_CLOEXEC);
    if (file < 0)
    {
      temporary.clear();
      code = 15;
    }
  }
  if (code == 0 && send)
  {
    char piece[TransferPiece];
    ssize_t n;
    while (code == 0 && (n = read(file, piece, sizeof piece)) != 0)
    {
      // An interrupted read sets code back to 0, which makes the loop try again.
      if (n < 0)
        code = errno == EINTR ? 0 : 6;
      else if (XfmSendAll(p, s->Data(), piece, (size_t)n, XfmNetwork().replyLimitSeconds) != 0)
        code = 6;
    }
  }
  else if (code == 0)
    code = ReceiveData(s, p, file, nullptr);
  // A write error may show up only at close, so a failure here spoils a transfer that looked good.
  // An earlier error is kept.
  if (file >= 0 && close(file) != 0 && code == 0)
    code = 6;
  if (code == 0 || code == 6 || code == 29)
  {
    bool transferred = code == 0;
    // Closing the data connection tells the server that a sent file is complete, and its final
    // reply comes after that. Waiting for the reply first would stall both sides.
    s->CloseData();
    // Read after a failed transfer too, so that the next command does not take this reply for its
    // own; the earlier error code is then kept.
    int reply = s->ReadReply();
    if (transferred)
      code = reply >= 200 && reply <= 299 ? 0 : reply == 29 ? 29 : 37;
  }
  // Covers the paths that skipped the block above. After a normal transfer it is a second call.
  s->CloseData();
  if (!temporary.empty())
  {
    // The target is replaced only after the server has confirmed the transfer. A failed rename
    // sets code, so the test below then removes the temporary file.
    if (code == 0 && rename(temporary.c_str(), local.c_str()) != 0)
      code = 15;
    if (code != 0)
      unlink(temporary.c_str());
  }
  st.PushI(code);
}

void SendFile(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d) { Transfer(p, argc, st, d, true); }
void GetFile(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d) { Transfer(p, argc, st, d, false); }

// FTPFILELIST and FTPFILENAMES.
void List(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d, const char* verb)
{
  int handle = Integer(p, 0, argc, st, d);
  // The path is the third argument; the second is not read here.
  std::string path = argc > 2 ? Text(p, 2, argc, st, d, MaxPath) : "";
  XfmDiscardArgs(3, argc, st, d);
  XfmFtpSession* s = Session(p, handle);
  std::string text;
  // The data port is opened only when both the handle and the path have passed.
  int code = !s ? 35 : XfmHasLineBreak(path) ? 120 : s->OpenDataPort();
  if (code == 0)
  {
    int reply = s->CommandReply(path.empty() ? std::string(verb) : std::string(verb) + " " + path);
    if (reply >= 100 && reply <= 199)
    {
      code = s->AcceptData();
      if (code == 0)
        code = ReceiveData(s, p, -1, &text);
      s->CloseData();
      if (code == 0)
      {
        reply = s->ReadReply();
        code = reply >= 200 && reply <= 299 ? 0 : reply == 29 ? 29 : 37;
      }
    }
    else
    {
      s->CloseData();
      // A 2xx answer without a data connection counts as an empty listing.
      code = reply >= 200 && reply <= 299 ? 0 : reply == 29 ? 29 : 37;
    }
  }
  // A listing that broke off is not handed out in part.
  if (code != 0)
    text.clear();
  std::string clean;
  // Carriage returns are dropped, so lines end in a bare line feed.
  for (char c : text)
    if (c != '\r')
      clean.push_back(c);
  st.PushI(code);
  PushText(st, clean);
}

void FileList(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d) { List(p, argc, st, d, "LIST"); }
void FileNames(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d) { List(p, argc, st, d, "NLST"); }
} // namespace

// FTPFILELIST and FTPFILENAMES differ only in the verb, as do the five path commands; each has its
// own small function because the table takes handlers without extra parameters.
void XfmInstallFtpBuiltins()
{
  XfmRegisterBuiltin(800, Open);
  XfmRegisterBuiltin(801, Connect);
  XfmRegisterBuiltin(802, Close);
  XfmRegisterBuiltin(804, Cwd);
  XfmRegisterBuiltin(805, Cdup);
  XfmRegisterBuiltin(807, Disconnect);
  XfmRegisterBuiltin(808, SendFile);
  XfmRegisterBuiltin(810, GetFile);
  XfmRegisterBuiltin(811, Rename);
  XfmRegisterBuiltin(812, Dele);
  XfmRegisterBuiltin(813, Rmd);
  XfmRegisterBuiltin(814, Mkd);
  XfmRegisterBuiltin(815, GetDir);
  XfmRegisterBuiltin(816, FileList);
  XfmRegisterBuiltin(817, FileNames);
  XfmRegisterBuiltin(818, GetSystem);
}
