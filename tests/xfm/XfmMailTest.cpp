// E-mail built-ins against a scripted SMTP server on 127.0.0.1: the
// dialogue line for line, the captured messages, the result codes in their
// order, and refusals of texts that would break a line.
#include "tests/xfm/XfmBuiltinCaller.h"
#include "tests/xfm/XfmLoopbackServer.h"
#include "xfm/library/XfmMailMessage.h"
#include "xfm/runtime/XfmNetworkSeam.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace
{
// A scripted SMTP server: the greeting, the addresses it refuses, and what it heard.
struct SmtpServer
{
  // Set this and refused before Start(), because the server's thread reads them. A greeting that
  // does not begin with 220 ends the conversation as soon as it is sent.
  std::string greeting = "220 mail.test ready";
  std::vector<std::string> refused;   // RCPT addresses answered 550
  std::vector<std::string> commands;  // every command line, in order
  std::vector<std::string> messages;  // DATA of each transaction, lines joined by LF
  // Held by the server's thread while it handles a command. The tests read commands and messages
  // without it, after Wait() has joined that thread.
  std::mutex lock;
  std::unique_ptr<LoopbackServer> server;
  // Copied when the object is built, before Start() changes the mail port, so that the destructor
  // can put the settings back for later tests.
  XfmNetworkSettings saved = XfmNetwork();

  void Start()
  {
    // The listening socket is bound inside this constructor, so server->port is already set on the
    // next line.
    server.reset(new LoopbackServer([this](int fd) { Serve(fd); }));
    XfmNetwork().mailPort = server->port;
    XfmNetwork().replyLimitSeconds = 5;
  }
  ~SmtpServer()
  {
    // Joins the thread first, since it uses the vectors and the mutex that are destroyed after
    // this body.
    server.reset();
    XfmNetwork() = saved;
  }
  // Answers one command per line until QUIT or a closed connection. HELO gets a two-line reply,
  // 250- and then 250 with a blank, so the client has to read on to the last line before its next
  // command.
  void Serve(int fd)
  {
    SendText(fd, greeting + "\r\n");
    if (greeting.compare(0, 3, "220") != 0)
      return;
    std::string line;
    while (ReceiveLine(fd, &line))
    {
      std::lock_guard<std::mutex> hold(lock);
      commands.push_back(line);
      if (line == "DATA")
      {
        SendText(fd, "354 go ahead\r\n");
        std::string body, data;
        // A line holding just a dot ends the message. Doubled dots are kept as they arrive, so a
        // test can see the stuffing: .dotted line is captured as ..dotted line.
        while (ReceiveLine(fd, &data) && data != ".")
          body += data + "\n";
        messages.push_back(body);
        SendText(fd, "250 queued\r\n");
      }
      else if (line.compare(0, 8, "RCPT TO:") == 0)
      {
        bool no = false;
        for (const std::string& r : refused)
          no = no || line == "RCPT TO:<" + r + ">";
        SendText(fd, no ? "550 no such user\r\n" : "250 ok\r\n");
      }
      else if (line == "QUIT")
      {
        SendText(fd, "221 bye\r\n");
        return;
      }
      else
        SendText(fd, line.compare(0, 4, "HELO") == 0 ? "250-mail.test\r\n250 hello\r\n" : "250 ok\r\n");
    }
  }
  // Call it after a send that connected and finished. Without a connection the thread goes on
  // polling and the join does not return, because the stop flag is set only in the destructor of
  // LoopbackServer.
  void Wait() { server->Join(); }
};

// Lines of a captured message without its Date line.
std::string WithoutDate(const std::string& message)
{
  // The date changes from run to run and would defeat an exact comparison. A body line that begins
  // with Date: is dropped as well.
  std::istringstream in(message);
  std::string line, out;
  while (std::getline(in, line))
    if (line.compare(0, 6, "Date: ") != 0)
      out += line + "\n";
  return out;
}

std::string ReadFile(const std::string& path)
{
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& bytes)
{
  std::ofstream file(path, std::ios::binary);
  file << bytes;
}

// The message still lacks a body part, so callers must add one before EMSEND can succeed.
// Recipients are numbered from 1: to = 2 gives user1 and user2.
int NewMessage(BuiltinCaller& c, int to = 1)
{
  int m = c.Call("EMSTART", {}).integer;
  c.Call("EMSERVER", {Int(m), Text("127.0.0.1")});
  c.Call("EMSENDER", {Int(m), Text("robot@kavex.test")});
  for (int k = 1; k <= to; k++)
    c.Call("EMRECIPIENT", {Int(m), Text("user" + std::to_string(k) + "@kavex.test")});
  return m;
}
} // namespace

// Each To recipient gets a transaction of its own over one connection. The Cc address is named in
// RCPT of the first transaction alone, so boss receives one copy, yet the Cc header stands in both
// messages.
TEST(XfmMail, TwoToRecipientsAndACcGiveTwoTransactionsLineForLine)
{
  SmtpServer smtp;
  smtp.Start();
  BuiltinCaller c;
  int m = NewMessage(c, 2);
  c.Call("EMCCRECIP", {Int(m), Text("boss@kavex.test")});
  c.Call("EMDOMAIN", {Int(m), Text("kavex.test")});
  c.Call("EMREALNAME", {Int(m), Text("Report Robot")});
  c.Call("EMSUBJECT", {Int(m), Text("Nightly scores")});
  c.Call("EMHEADER", {Int(m), Text("X-Run: 7")});
  // Mixes LF with CR LF and has an empty line and a line with a leading dot. The expected body has
  // no empty line between First line and the dotted one.
  c.Call("EMTEXT", {Int(m), Text("\nFirst line\r\n\r\n.dotted line\nlast")});
  EXPECT_EQ(c.Call("EMSEND", {Int(m)}).integer, 0);
  smtp.Wait();
  std::vector<std::string> dialogue = {"HELO kavex.test",
                                       "MAIL FROM:<robot@kavex.test>",
                                       "RCPT TO:<user1@kavex.test>",
                                       "RCPT TO:<boss@kavex.test>",
                                       "DATA",
                                       "MAIL FROM:<robot@kavex.test>",
                                       "RCPT TO:<user2@kavex.test>",
                                       "DATA",
                                       "QUIT"};
  EXPECT_EQ(smtp.commands, dialogue);
  ASSERT_EQ(smtp.messages.size(), 2u);
  // One text part: no multipart header, the part headers follow at once;
  // the line that begins with a dot travels stuffed.
  std::string body = "Mime-version: 1.0\n"
                     "X-Run: 7\n"
                     "Content-type: text/plain; charset=US-ASCII\n"
                     "Content-Transfer-Encoding: 7bit\n"
                     "\n"
                     "\n"
                     "First line\n"
                     "..dotted line\n"
                     "last\n";
  EXPECT_EQ(WithoutDate(smtp.messages[0]),
            "From: Report Robot <robot@kavex.test>\nTo: user1@kavex.test\nCc: boss@kavex.test\n"
            "Subject: Nightly scores\n" + body);
  EXPECT_EQ(WithoutDate(smtp.messages[1]),
            "From: Report Robot <robot@kavex.test>\nTo: user2@kavex.test\nCc: boss@kavex.test\n"
            "Subject: Nightly scores\n" + body);
  EXPECT_NE(smtp.messages[0].find("\nDate: "), std::string::npos);
  // The message is spent.
  EXPECT_EQ(c.Call("EMSEND", {Int(m)}).integer, 35);
}

// The rows with refused recipients also have a missing attachment, yet expect 110 and 109: a
// refusal takes precedence over 112.
TEST(XfmMail, ResultCodesComeInTheirOrder)
{
  struct Case
  {
    const char* what;
    std::string greeting;
    std::vector<std::string> refused;
    bool missingFile;
    int result;
  } cases[] = {
    {"greeting 554", "554 go away", {}, false, 111},
    {"every recipient refused", "220 ready", {"user1@kavex.test", "user2@kavex.test"}, true, 110},
    {"one of two refused", "220 ready", {"user2@kavex.test"}, true, 109},
    {"a missing attachment", "220 ready", {}, true, 112},
    {"all well", "220 ready", {}, false, 0},
  };
  for (const Case& k : cases)
  {
    SmtpServer smtp;
    smtp.greeting = k.greeting;
    smtp.refused = k.refused;
    smtp.Start();
    BuiltinCaller c;
    int m = NewMessage(c, 2);
    c.Call("EMTEXT", {Int(m), Text("body")});
    if (k.missingFile)
      c.Call("EMFILE", {Int(m), Text(c.h.folder.File("missing.csv")), Int(20), Int(2), Int(1)});
    EXPECT_EQ(c.Call("EMSEND", {Int(m)}).integer, k.result) << k.what;
  }
}

TEST(XfmMail, MissingDataAndLineBreaksAreRefusedBeforeAnythingIsSent)
{
  SmtpServer smtp;
  smtp.Start();
  BuiltinCaller c;
  // The NUL row gives its length of 10 explicitly (8 characters, the NUL and x), because a string
  // built from the plain literal would end at the NUL.
  struct Case
  {
    const char* what;
    const char* setter; // the setter given the bad text, or "" for a missing item
    std::string text;
  } cases[] = {
    {"subject with CR LF", "EMSUBJECT", "Hi\r\nBcc: x@evil.test"},
    {"recipient with LF", "EMRECIPIENT", "a@b.test>\nRCPT TO:<c@d.test"},
    {"sender with NUL", "EMSENDER", std::string("a@b.test\0x", 10)},
    {"display name with CR", "EMREALNAME", "Robot\rX"},
    {"domain with LF", "EMDOMAIN", "kavex.test\nMAIL FROM:<x>"},
    {"extra header with LF", "EMHEADER", "X-A: 1\nX-B: 2"},
    {"charset with LF", "EMCHARSET", "utf-8\nX-C: 3"},
  };
  for (const Case& k : cases)
  {
    // The message is complete apart from the bad text, so 101 points to that text. The setter's
    // own result is not checked; the refusal has to show at EMSEND.
    int m = NewMessage(c);
    c.Call(k.setter, {Int(m), Text(k.text)});
    c.Call("EMTEXT", {Int(m), Text("body")});
    EXPECT_EQ(c.Call("EMSEND", {Int(m)}).integer, 101) << k.what;
  }
  int noServer = c.Call("EMSTART", {}).integer;
  c.Call("EMRECIPIENT", {Int(noServer), Text("a@b.test")});
  c.Call("EMTEXT", {Int(noServer), Text("body")});
  EXPECT_EQ(c.Call("EMSEND", {Int(noServer)}).integer, 101);
  int noPart = NewMessage(c);
  EXPECT_EQ(c.Call("EMSEND", {Int(noPart)}).integer, 101);
  EXPECT_EQ(smtp.server->accepted, 0) << "no connection was made";
  // Unknown handles: the setters do nothing, EMSEND gives 35.
  c.Call("EMSUBJECT", {Int(12345), Text("x")});
  EXPECT_EQ(c.Call("EMSEND", {Int(12345)}).integer, 35);
  EXPECT_EQ(c.Call("EMSEND", {Int(0)}).integer, 35);
}

TEST(XfmMail, NoMimeSendsTheBodiesAlone)
{
  SmtpServer smtp;
  smtp.Start();
  BuiltinCaller c;
  int m = NewMessage(c);
  c.Call("EMNOMIME", {Int(m)});
  c.Call("EMTEXT", {Int(m), Text("one")});
  c.Call("EMTEXT", {Int(m), Text("two")});
  EXPECT_EQ(c.Call("EMSEND", {Int(m)}).integer, 0);
  smtp.Wait();
  ASSERT_EQ(smtp.messages.size(), 1u);
  // Without MIME, each body follows a blank line and no Mime-version or Content lines appear. With
  // no display name set, From holds the bare address.
  EXPECT_EQ(WithoutDate(smtp.messages[0]), "From: robot@kavex.test\nTo: user1@kavex.test\n\none\n\ntwo\n");
}

// The multipart message of this test, as the server received it, was
// parsed with Python's e-mail parser (fixtures/mail_parts.txt, made by
// fixtures/make_mail_parts.py from mail_multipart.eml and the two files).
TEST(XfmMail, AMultipartMessageCarriesItsFilesAsThePythonParserReadsThem)
{
  SmtpServer smtp;
  smtp.Start();
  BuiltinCaller c;
  std::string binary;
  // 37 is odd, so k * 37 + 11 modulo 256 takes on every byte value within 256 steps, NUL, CR and
  // LF included. The first values are 11, 48 and 85.
  for (int k = 0; k < 1000; k++)
    binary += (char)((k * 37 + 11) & 0xff);
  std::string csv = "a,b\r\n1,2\r\n.3,4\r\n";
  WriteFile(c.h.folder.File("scores.bin"), binary);
  WriteFile(c.h.folder.File("out.csv"), csv);
  int m = NewMessage(c);
  c.Call("EMSUBJECT", {Int(m), Text("Files")});
  c.Call("EMTEXT", {Int(m), Text("See the files.")});
  // Applies to parts added from here on: the first text stays us-ascii, while the CSV and HTML
  // parts get utf-8.
  c.Call("EMCHARSET", {Int(m), Text("utf-8")});
  c.Call("EMFILE", {Int(m), Text(c.h.folder.File("scores.bin")), Int(20), Int(2), Int(1)});
  c.Call("EMFILE", {Int(m), Text(c.h.folder.File("out.csv")), Int(1), Int(1), Int(0)});
  c.Call("EMTEXT", {Int(m), Text("<p>html</p>"), Int(21), Text(""), Int(1), Int(1)});
  EXPECT_EQ(c.Call("EMSEND", {Int(m)}).integer, 0);
  smtp.Wait();
  ASSERT_EQ(smtp.messages.size(), 1u);
  std::string message = WithoutDate(smtp.messages[0]);
  // With this variable set, the received message and both files are written out as new fixtures.
  // This comes before the comparison, so they are saved even when the message no longer matches.
  if (const char* keep = getenv("KAVEX_WRITE_MAIL_FIXTURE"))
  {
    WriteFile(keep, message);
    WriteFile(std::string(keep) + ".bin", binary);
    WriteFile(std::string(keep) + ".csv", csv);
  }
  EXPECT_EQ(message, ReadFile(std::string(KAVEX_FIXTURES) + "/mail_multipart.eml"));
  // A stored result, not parsed here: when mail_multipart.eml is replaced, this file has to be
  // made again with the Python script.
  std::string parts = ReadFile(std::string(KAVEX_FIXTURES) + "/mail_parts.txt");
  EXPECT_EQ(parts, "multipart/mixed parts=4\n"
                   "text/plain charset=us-ascii filename=None disposition=None equal=text\n"
                   "application/octet-stream charset=None filename=scores.bin disposition=attachment equal=scores.bin\n"
                   "text/plain charset=utf-8 filename=out.csv disposition=inline equal=out.csv\n"
                   "text/html charset=utf-8 filename=None disposition=None equal=text\n");
}

TEST(XfmMail, FileNamesLoseTheirFolderAndBase64KeepsItsLines)
{
  XfmMailPart part{};
  part.kind = 1;
  part.charset = "US-ASCII";
  EXPECT_EQ(XfmMailContentType(part), "Content-type: text/plain; charset=US-ASCII");
  part.kind = 23;
  EXPECT_EQ(XfmMailContentType(part), "Content-type: ");
  // 57 bytes fill a line of 76 characters (57 / 3 * 4), so the 58th byte falls on a second line,
  // where a single a becomes YQ==.
  std::vector<std::string> lines = XfmBase64Lines(std::string(58, 'a'));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].size(), 76u);
  EXPECT_EQ(lines[1], "YQ==");

  SmtpServer smtp;
  smtp.Start();
  BuiltinCaller c;
  int m = NewMessage(c);
  c.Call("EMTEXT", {Int(m), Text("x")});
  // The path has backslashes, and the name sent must be just out.csv. The attachment gives 112,
  // but the message is still delivered with that part's headers.
  c.Call("EMFILE", {Int(m), Text("c:\\data\\out.csv"), Int(20), Int(2), Int(1)});
  c.Call("EMTEXT", {Int(m), Text("y")});
  c.Call("EMCHARSET", {Int(m), Text("utf-8")});
  EXPECT_EQ(c.Call("EMSEND", {Int(m)}).integer, 112);
  smtp.Wait();
  ASSERT_EQ(smtp.messages.size(), 1u);
  EXPECT_NE(smtp.messages[0].find("Content-disposition: attachment; filename=\"out.csv\"\n"), std::string::npos);
  EXPECT_EQ(smtp.messages[0].find("charset=utf-8"), std::string::npos) << "a later charset leaves earlier parts";
}
