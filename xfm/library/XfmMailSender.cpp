// The SMTP sender of EMSEND: the dialogue, one transaction per To
// recipient, the header lines and the MIME body.
#include "xfm/library/XfmDateTime.h"
#include "xfm/library/XfmMailMessage.h"
#include "xfm/library/XfmSocketIo.h"
#include "xfm/runtime/XfmNetworkSeam.h"
#include "xfm/runtime/XfmProgram.h"
#include "xfm/runtime/XfmUtilities.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace
{
// Longest reply line kept.
const size_t MaxReplyLine = 800;
// Longest piece of a plain file line.
const size_t MaxFileLine = 511;

// A connection to the mail server with its receive buffer.
class XfmMailConnection
{
public:
  XfmMailConnection(XfmProcess* process, int socket) : p(process), socket(socket) {}
  ~XfmMailConnection() { XfmCloseSocket(socket); }

  // Sends the text and CR LF; after a failure nothing more is sent.
  bool SendMailLine(const std::string& text)
  {
    if (failed)
      return false;
    std::string line = text + "\r\n";
    if (XfmSendAll(p, socket, line.data(), line.size(), XfmNetwork().replyLimitSeconds) != 0)
      failed = true;
    return !failed;
  }

  // A line between DATA and ".": one more '.' before a leading '.'.
  bool SendDataLine(const std::string& text) { return SendMailLine(!text.empty() && text[0] == '.' ? "." + text : text); }

  // One line without CR LF; false on a failure or a closed connection.
  bool ReadMailLine(std::string* line)
  {
    line->clear();
    for (;;)
    {
      if (position >= filled)
      {
        if (failed)
          return false;
        size_t got = 0;
        if (XfmReceiveSome(p, socket, buffer, sizeof buffer, XfmNetwork().replyLimitSeconds, &got) != 0)
        {
          failed = true;
          return false;
        }
        position = 0;
        filled = got;
      }
      char c = buffer[position++];
      if (c == '\n')
      {
        if (!line->empty() && line->back() == '\r')
          line->pop_back();
        return true;
      }
      if (line->size() < MaxReplyLine)
        line->push_back(c);
    }
  }

  // The code of a reply (its last line), 0 when reading fails.
  int ReadMailReply()
  {
    std::string line;
    for (;;)
    {
      if (!ReadMailLine(&line))
        return 0;
      size_t digits = 0;
      while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9')
        digits++;
      if (digits < line.size() && line[digits] == '-')
        continue;
      return XfmParseDigits(line.data(), (int)line.size());
    }
  }

private:
  XfmProcess* p;
  int socket;
  char buffer[512];
  size_t position = 0;
  size_t filled = 0;
  bool failed = false;
};

// A code other than the wanted one: 104 for a permanent refusal, else 108.
int RefusalCode(int reply)
{
  return reply >= 500 && reply <= 599 ? 104 : 108;
}

bool HasLineBreak(const std::string& text)
{
  return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// Texts that become protocol or header lines may not break a line.
bool MessageIsClean(const XfmMailMessage& m)
{
  for (const std::string* text : {&m.sender, &m.realName, &m.server, &m.domain, &m.subject, &m.charset})
    if (HasLineBreak(*text))
      return false;
  for (const XfmMailRecipient& r : m.recipients)
    if (HasLineBreak(r.address))
      return false;
  for (const std::string& header : m.headers)
    if (HasLineBreak(header))
      return false;
  for (const XfmMailPart& part : m.parts)
    if (HasLineBreak(part.name) || HasLineBreak(part.charset))
      return false;
  return true;
}

// The file name of a path without its folder.
std::string BaseName(const std::string& path)
{
  size_t cut = path.find_last_of(":\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool ReadWholeFile(const std::string& path, std::string* bytes)
{
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  char chunk[65536];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0)
    bytes->append(chunk, (size_t)n);
  close(fd);
  return n == 0;
}

// The body of one part; false when its file could not be opened.
bool SendPartBody(XfmMailConnection& c, const XfmMailPart& part)
{
  if (part.file)
  {
    std::string bytes;
    if (!ReadWholeFile(part.name, &bytes))
      return false;
    if (part.base64)
    {
      for (const std::string& line : XfmBase64Lines(bytes))
        c.SendDataLine(line);
      return true;
    }
    // Text lines end at LF (a CR before it is dropped); long lines go in pieces.
    size_t start = 0;
    while (start < bytes.size())
    {
      size_t end = bytes.find('\n', start);
      size_t next = end == std::string::npos ? bytes.size() : end + 1;
      if (end == std::string::npos)
        end = bytes.size();
      std::string line = bytes.substr(start, end - start);
      if (!line.empty() && line.back() == '\r')
        line.pop_back();
      if (line.empty())
        c.SendDataLine(line);
      for (size_t at = 0; at < line.size(); at += MaxFileLine)
        c.SendDataLine(line.substr(at, MaxFileLine));
      start = next;
    }
    return true;
  }
  if (part.base64)
  {
    for (const std::string& line : XfmBase64Lines(part.text))
      c.SendDataLine(line);
    return true;
  }
  // The text is cut at every run of CR and LF characters.
  const char* breaks = "\r\n";
  size_t start = 0;
  for (;;)
  {
    size_t end = part.text.find_first_of(breaks, start);
    c.SendDataLine(part.text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos)
      break;
    start = part.text.find_first_not_of(breaks, end);
    if (start == std::string::npos)
      break;
  }
  return true;
}

// Header lines and parts of one copy of the message.
bool SendContent(XfmMailConnection& c, const XfmMailMessage& m, const std::string& to)
{
  bool allFilesOpened = true;
  if (!m.sender.empty())
    c.SendDataLine(m.realName.empty() ? "From: " + m.sender : "From: " + m.realName + " <" + m.sender + ">");
  char date[80];
  XfmFormatTime(date, sizeof date, "%u", XfmNow());
  c.SendDataLine(std::string("Date: ") + date);
  c.SendDataLine("To: " + to);
  for (const XfmMailRecipient& r : m.recipients)
    if (r.kind == 1)
      c.SendDataLine("Cc: " + r.address);
  if (!m.subject.empty())
    c.SendDataLine("Subject: " + m.subject);
  bool multipart = !m.noMime && m.parts.size() > 1;
  if (!m.noMime)
  {
    c.SendDataLine("Mime-version: 1.0");
    if (multipart)
      c.SendDataLine(std::string("Content-Type: Multipart/mixed; boundary=\"") + XfmMailBoundary + "\"");
  }
  for (const std::string& header : m.headers)
    c.SendDataLine(header);
  for (const XfmMailPart& part : m.parts)
  {
    if (multipart)
    {
      c.SendDataLine("");
      c.SendDataLine(std::string("--") + XfmMailBoundary);
    }
    if (!m.noMime)
    {
      c.SendDataLine(XfmMailContentType(part));
      c.SendDataLine(part.base64 ? "Content-Transfer-Encoding: BASE64" : "Content-Transfer-Encoding: 7bit");
      if (part.file)
      {
        const char* disposition = part.disposition == 1 ? "inline; " : part.disposition == 2 ? "attachment; " : "";
        c.SendDataLine(std::string("Content-disposition: ") + disposition + "filename=\"" + BaseName(part.name) + "\"");
      }
    }
    c.SendDataLine("");
    if (!SendPartBody(c, part))
      allFilesOpened = false;
  }
  if (multipart)
  {
    c.SendDataLine("");
    c.SendDataLine(std::string("--") + XfmMailBoundary + "--");
  }
  return allFilesOpened;
}
} // namespace

int XfmSendMail(XfmProcess* p, const XfmMailMessage& m)
{
  int code = XfmStartSockets();
  if (code != 0)
    return 9;
  if (m.server.empty() || m.parts.empty())
    return 101;
  bool anyTo = false;
  for (const XfmMailRecipient& r : m.recipients)
    anyTo = anyTo || r.kind == 0;
  // Without a To recipient no copy would be sent.
  if (!anyTo || !MessageIsClean(m))
    return 101;
  uint32_t address = XfmLookupHost(p, m.server.c_str());
  if (address == 0)
    return 7;
  int socket = XfmMakeStreamSocket();
  if (socket < 0)
    return 9;
  const XfmNetworkSettings& net = XfmNetwork();
  if (XfmConnectSocket(p, socket, address, net.mailPort, net.replyLimitSeconds) != 0)
  {
    XfmCloseSocket(socket);
    return 8;
  }
  XfmMailConnection c(p, socket);
  if (c.ReadMailReply() != 220)
    return 111;
  c.SendMailLine(m.domain.empty() ? "HELO" : "HELO " + m.domain);
  int reply = c.ReadMailReply();
  if (reply == 0)
    return 106;
  if (reply != 220 && reply != 250)
    return 107;

  int remembered = 0, accepted = 0, refused = 0;
  bool rcptSent = false, filesOpened = true, first = true, ended = false;
  for (const XfmMailRecipient& to : m.recipients)
  {
    if (to.kind != 0)
      continue;
    if (!m.sender.empty())
    {
      c.SendMailLine("MAIL FROM:<" + m.sender + ">");
      reply = c.ReadMailReply();
      if (reply == 0)
      {
        remembered = 106;
        ended = true;
        break;
      }
      if (reply != 250)
        remembered = RefusalCode(reply);
    }
    // The recipients of this transaction: its To, and in the first all Cc.
    std::vector<const XfmMailRecipient*> given = {&to};
    if (first)
      for (const XfmMailRecipient& cc : m.recipients)
        if (cc.kind == 1)
          given.push_back(&cc);
    for (const XfmMailRecipient* r : given)
    {
      c.SendMailLine("RCPT TO:<" + r->address + ">");
      rcptSent = true;
      reply = c.ReadMailReply();
      if (reply == 0)
      {
        remembered = 106;
        ended = true;
        break;
      }
      if (reply == 250 || reply == 251)
        accepted++;
      else
        refused++;
    }
    first = false;
    if (ended)
      break;
    c.SendMailLine("DATA");
    reply = c.ReadMailReply();
    if (reply != 354)
    {
      remembered = reply == 0 ? 106 : RefusalCode(reply);
      ended = true;
      break;
    }
    if (!SendContent(c, m, to.address))
      filesOpened = false;
    c.SendMailLine(".");
    reply = c.ReadMailReply();
    if (reply != 250)
    {
      remembered = reply == 0 ? 106 : RefusalCode(reply);
      ended = true;
      break;
    }
  }
  if (!ended)
  {
    c.SendMailLine("QUIT");
    c.ReadMailReply();
  }
  if (!rcptSent)
    return remembered;
  if (accepted == 0)
    return 110;
  if (refused > 0)
    return 109;
  if (!filesOpened)
    return 112;
  return remembered;
}
