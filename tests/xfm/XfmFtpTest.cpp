// FTP built-ins against a scripted FTP server on 127.0.0.1: the dialogue
// line for line, transfers byte for byte, the reply rules and codes, and
// refusals of texts that would break a command line.
#include "tests/xfm/XfmBuiltinCaller.h"
#include "tests/xfm/XfmLoopbackServer.h"
#include "xfm/runtime/XfmNetworkSeam.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

namespace
{
// A scripted FTP server with files in memory; it opens data connections to
// the PORT the client names.
struct FtpServer
{
  // Serve goes on to read commands only if this starts with 220 or holds a later line starting
  // with "220 ". Other greetings, such as "421 too busy", are sent and the connection then ends.
  std::string greeting = "220 ftp.test ready\r\n";
  bool wantAccount = false;                // PASS answered 332
  bool listAtOnce = false;                 // LIST answered 226 without data
  std::string dataFrom;                    // address the data connections come from
  // Shared by STOR, RETR, the listings, renames and deletes, so an upload can be fetched back
  // within one session. The map keeps names sorted, which fixes the listing order: big.bin comes
  // before notes.txt.
  std::map<std::string, std::string> files;
  std::vector<std::string> commands;       // every command line, in order
  std::mutex lock;                         // guards commands while the server runs
  std::unique_ptr<LoopbackServer> server;
  // Taken when the object is built, before Start changes the settings, so the destructor can put
  // them back for the next server or test.
  XfmNetworkSettings saved = XfmNetwork();

  // Points the client at this server's port. Greeting, flags and files have to be set before this
  // call, because Serve reads them as soon as a client connects.
  void Start()
  {
    server.reset(new LoopbackServer([this](int fd) { Serve(fd); }));
    XfmNetwork().ftpPort = server->port;
    XfmNetwork().replyLimitSeconds = 5;
  }
  // The server is taken down first because its handler works on this object's members; only then
  // are the client's settings put back.
  ~FtpServer()
  {
    server.reset();
    XfmNetwork() = saved;
  }
  // Opens a data connection to the client and returns a descriptor the caller must close, or -1
  // when the connect fails.
  int Dial(int port)
  {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (!dataFrom.empty())
    {
      // The source address has to be bound before connect, or the system would pick it. The port
      // stays 0, so the system still chooses a free one.
      struct sockaddr_in from = {};
      from.sin_family = AF_INET;
      from.sin_addr.s_addr = inet_addr(dataFrom.c_str());
      bind(fd, (struct sockaddr*)&from, sizeof from);
    }
    // The host numbers of the PORT command are not used: the target is the loopback address in
    // every case, and only the port comes from the client.
    struct sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_port = htons((uint16_t)port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, (struct sockaddr*)&to, sizeof to) != 0)
    {
      close(fd);
      return -1;
    }
    return fd;
  }
  // Takes the lock so that a test can count commands in the middle of a session, while Serve may
  // still be adding to the list.
  size_t CommandCount()
  {
    std::lock_guard<std::mutex> hold(lock);
    return commands.size();
  }
  // Runs one control connection until QUIT, a failed read, or a greeting that is no welcome.
  // Replies are fixed texts apart from the file commands, which look at the files map, and PASS
  // and LIST, which follow the flags.
  void Serve(int fd)
  {
    SendText(fd, greeting);
    if (greeting.compare(0, 3, "220") != 0 && greeting.find("\n220 ") == std::string::npos)
      return;
    // Both outlive a single command: RNFR leaves the old name for the RNTO after it, and PORT
    // leaves the port for the next transfer.
    std::string line, renameFrom;
    int dataPort = 0;
    while (ReceiveLine(fd, &line))
    {
      {
        // The command is stored before its reply goes out, so a client that has its reply can rely
        // on CommandCount including that command. The inner block frees the lock before any
        // sending.
        std::lock_guard<std::mutex> hold(lock);
        commands.push_back(line);
      }
      // Without a space find gives npos and substr returns the whole line, so a bare "NLST" yields
      // the verb NLST and an empty argument. The argument runs from the first space to the end,
      // which keeps names with spaces whole.
      std::string verb = line.substr(0, line.find(' '));
      std::string arg = line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
      if (verb == "USER")
        SendText(fd, "331 password please\r\n");
      else if (verb == "PASS")
        SendText(fd, wantAccount ? "332 account please\r\n" : "230 logged on\r\n");
      else if (verb == "ACCT")
        SendText(fd, "230 account ok\r\n");
      else if (verb == "PWD")
        SendText(fd, "257 \"/home/robot\" is the current folder\r\n");
      else if (verb == "SYST")
        SendText(fd, "215 UNIX Type: L8\r\n");
      else if (verb == "CWD" || verb == "TYPE" || verb == "MKD" || verb == "CDUP")
        SendText(fd, "250 ok\r\n");
      else if (verb == "PORT")
      {
        // PORT carries four address numbers and then the port as two bytes, high byte first.
        // "127,0,0,1,195,80" gives 195 * 256 + 80 = 50000.
        int a, b, c, d, hi, lo;
        sscanf(arg.c_str(), "%d,%d,%d,%d,%d,%d", &a, &b, &c, &d, &hi, &lo);
        dataPort = hi * 256 + lo;
        SendText(fd, "200 port ok\r\n");
      }
      else if (verb == "RETR" && !files.count(arg))
        SendText(fd, "550 no such file\r\n");
      else if (verb == "RETR" || verb == "STOR" || verb == "LIST" || verb == "NLST")
      {
        if (verb == "LIST" && listAtOnce)
        {
          // The client has already sent PORT and is listening, yet no connection comes. It must
          // take the 226 as the end of an empty list instead of waiting for data.
          SendText(fd, "226 nothing to list\r\n");
          continue;
        }
        SendText(fd, "150 opening data connection\r\n");
        int data = Dial(dataPort);
        if (verb == "RETR")
          SendText(data, files[arg]);
        else if (verb == "STOR")
        {
          // An upload runs one way, so the sending half is closed at once. ReceiveAll then
          // collects bytes until the client closes its end, which is the only mark of the end of
          // the file.
          shutdown(data, SHUT_WR);
          files[arg] = ReceiveAll(data);
        }
        else
        {
          // NLST sends bare names, LIST puts a made-up mode, owner and the real size in front. For
          // a file of 25 bytes the line is "-rw-r--r-- 1 robot 25 old.txt".
          for (auto& f : files)
            SendText(data, (verb == "LIST" ? "-rw-r--r-- 1 robot " + std::to_string(f.second.size()) + " " : "") +
                             f.first + "\r\n");
        }
        // For RETR and the listings this close tells the client that the data is complete. It
        // comes before the 226, so the final reply is not sent while the transfer is still open.
        close(data);
        SendText(fd, "226 transfer complete\r\n");
      }
      else if (verb == "RNFR")
      {
        renameFrom = arg;
        SendText(fd, files.count(arg) ? "350 ready for RNTO\r\n" : "550 no such file\r\n");
      }
      else if (verb == "RNTO")
      {
        // The content is copied to the new name before the old entry is erased; the other order
        // would lose it.
        files[arg] = files[renameFrom];
        files.erase(renameFrom);
        SendText(fd, "250 renamed\r\n");
      }
      else if (verb == "DELE")
        SendText(fd, files.erase(arg) ? "250 deleted\r\n" : "550 no such file\r\n");
      else if (verb == "QUIT")
      {
        SendText(fd, "221 bye\r\n");
        return;
      }
      else
        SendText(fd, "502 not implemented\r\n");
    }
  }
};

// Binary mode keeps CR LF pairs as they are in the file. A file that cannot be opened gives an
// empty string, not an error.
std::string ReadFile(const std::string& path)
{
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Returns the handle whether or not the connect succeeded. A test that cares about the outcome
// passes a CallResult and checks it there.
int OpenAndConnect(BuiltinCaller& c, CallResult* connected = nullptr)
{
  int h = c.Call("FTPOPEN", {}).integer;
  CallResult r = c.Call("FTPCONNECT", {Int(h), Text("127.0.0.1"), Text("robot"), Text("secret"), Output(XfmTypeString)});
  if (connected)
    *connected = r;
  return h;
}
} // namespace

TEST(XfmFtp, ASessionSendsFetchesListsRenamesAndDeletesLineForLine)
{
  FtpServer ftp;
  ftp.files["notes.txt"] = "first line\r\nsecond line\r\n";
  ftp.Start();
  // Built after the server, so it is destroyed before it: the client side goes away while the
  // server object still exists.
  BuiltinCaller c;
  // One megabyte takes many sends and receives. The k / 7 term breaks the 256-byte cycle that k *
  // 131 alone would have: byte 0 is 0 but byte 256 is 36, so a lost or repeated block shows in the
  // comparison.
  std::string binary(1 << 20, '\0');
  for (size_t k = 0; k < binary.size(); k++)
    binary[k] = (char)((k * 131 + k / 7) & 0xff);
  std::string local = c.h.folder.File("big.bin");
  // The temporary stream closes at the end of the statement, so the bytes are on disk before
  // FTPSENDFILE reads them.
  std::ofstream(local, std::ios::binary) << binary;

  CallResult connected;
  int h = OpenAndConnect(c, &connected);
  EXPECT_EQ(connected.integer, 0);
  EXPECT_EQ(connected.textOutputs, std::vector<std::string>{"220 ftp.test ready"});
  // The reply is 257 "/home/robot" is the current folder; only the part between the quotes is
  // handed to the program.
  CallResult dir = c.Call("FTPGETDIR", {Int(h), Output(XfmTypeString)});
  EXPECT_EQ(dir.textOutputs, std::vector<std::string>{"/home/robot"});
  EXPECT_EQ(c.Call("FTPGETSYSTEM", {Int(h), Output(XfmTypeString)}).textOutputs,
            std::vector<std::string>{"UNIX Type: L8"});
  EXPECT_EQ(c.Call("FTPCWD", {Int(h), Text("data")}).integer, 0);
  EXPECT_EQ(c.Call("FTPSENDFILE", {Int(h), Text(local), Text("big.bin")}).integer, 0);
  // Compared with == inside EXPECT_TRUE, so a mismatch does not print a megabyte of bytes.
  EXPECT_TRUE(ftp.files["big.bin"] == binary);
  std::string fetched = c.h.folder.File("fetched.bin");
  EXPECT_EQ(c.Call("FTPGETFILE", {Int(h), Text(fetched), Text("big.bin"), Text("I")}).integer, 0);
  EXPECT_TRUE(ReadFile(fetched) == binary);
  std::string text = c.h.folder.File("notes.txt");
  EXPECT_EQ(c.Call("FTPGETFILE", {Int(h), Text(text), Text("notes.txt"), Text("ascii")}).integer, 0);
  EXPECT_EQ(ReadFile(text), "first line\r\nsecond line\r\n");
  CallResult names = c.Call("FTPFILENAMES", {Int(h), Output(XfmTypeString)});
  // The server ends names with CR LF, the program gets them with LF alone.
  EXPECT_EQ(names.textOutputs, std::vector<std::string>{"big.bin\nnotes.txt\n"});
  EXPECT_EQ(c.Call("FTPRENAME", {Int(h), Text("notes.txt"), Text("old.txt")}).integer, 0);
  EXPECT_EQ(c.Call("FTPDELETE", {Int(h), Text("big.bin")}).integer, 0);
  CallResult list = c.Call("FTPFILELIST", {Int(h), Output(XfmTypeString), Text(".")});
  // Only the renamed file is left. Its size is 12 bytes for "first line" and 13 for "second line",
  // each with CR LF: 25.
  EXPECT_EQ(list.textOutputs, std::vector<std::string>{"-rw-r--r-- 1 robot 25 old.txt\n"});
  EXPECT_EQ(c.Call("FTPDISCONNECT", {Int(h)}).integer, 0);
  // Waits for the connection handler to end, so the QUIT is recorded and commands can be read
  // below without the lock.
  ftp.server->Join();
  std::vector<std::string> dialogue;
  // The last two numbers of PORT depend on the port the client was given for that transfer, so
  // they are masked. The address part is still compared.
  for (const std::string& line : ftp.commands)
    dialogue.push_back(line.compare(0, 5, "PORT ") == 0 ? "PORT 127,0,0,1,*" : line);
  // PORT comes before TYPE, and TYPE before the transfer command. Listings send no TYPE, and a
  // rename is two commands, the second depending on the first.
  std::vector<std::string> expected = {
    "USER robot", "PASS secret", "PWD", "SYST", "CWD data",
    "PORT 127,0,0,1,*", "TYPE I", "STOR big.bin",
    "PORT 127,0,0,1,*", "TYPE I", "RETR big.bin",
    "PORT 127,0,0,1,*", "TYPE A", "RETR notes.txt",
    "PORT 127,0,0,1,*", "NLST",
    "RNFR notes.txt", "RNTO old.txt", "DELE big.bin",
    "PORT 127,0,0,1,*", "LIST .", "QUIT"};
  EXPECT_EQ(dialogue, expected);
  c.Call("FTPCLOSE", {Int(h)});
}

TEST(XfmFtp, RepliesAndCodesFollowTheRules)
{
  BuiltinCaller c;
  int h = c.Call("FTPOPEN", {}).integer;
  // The same state, open but not connected, gives 36 from FTPCWD and 37 from FTPRENAME. Handle 0
  // and the handle of an ordinary file give 35, since neither is an FTP handle.
  EXPECT_EQ(c.Call("FTPCWD", {Int(h), Text("x")}).integer, 36) << "open but not connected";
  EXPECT_EQ(c.Call("FTPRENAME", {Int(h), Text("a"), Text("b")}).integer, 37);
  EXPECT_EQ(c.Call("FTPCWD", {Int(0), Text("x")}).integer, 35);
  int file = c.Call("FOPEN", {Text(c.h.folder.File("f.txt")), Text("W")}).integer;
  EXPECT_EQ(c.Call("FTPCWD", {Int(file), Text("x")}).integer, 35);

  {
    // Each server has its own block, so its destructor restores the settings before the next
    // server saves them. The handle h outlives both: after the refused connect it is used again
    // for the second server.
    FtpServer ftp;
    ftp.greeting = "421 too busy\r\n";
    ftp.Start();
    CallResult r = c.Call("FTPCONNECT", {Int(h), Text("127.0.0.1"), Text("u"), Text("p"), Output(XfmTypeString)});
    EXPECT_EQ(r.integer, 8);
    EXPECT_EQ(r.textOutputs, std::vector<std::string>{"421 too busy"});
  }
  {
    FtpServer ftp;
    // A reply of several lines is handed over nearly raw: the dash of the first code becomes a
    // space, the middle line keeps its code, and the last line loses its "220 ".
    ftp.greeting = "220-Hello\r\n220-More\r\n220 Ready\r\n";
    // No account is passed to FTPCONNECT, so after the 332 the client answers with the user name,
    // seen below as "ACCT u".
    ftp.wantAccount = true;
    ftp.listAtOnce = true;
    ftp.Start();
    CallResult r = c.Call("FTPCONNECT", {Int(h), Text("127.0.0.1"), Text("u"), Text("p"), Output(XfmTypeString)});
    EXPECT_EQ(r.integer, 0);
    EXPECT_EQ(r.textOutputs, std::vector<std::string>{"220 Hello\r\n220-More\r\nReady\r\n"});
    CallResult list = c.Call("FTPFILELIST", {Int(h), Output(XfmTypeString)});
    EXPECT_EQ(list.integer, 0);
    EXPECT_EQ(list.textOutputs, std::vector<std::string>{""});
    std::string missing = c.h.folder.File("missing.txt");
    EXPECT_EQ(c.Call("FTPGETFILE", {Int(h), Text(missing), Text("missing.txt")}).integer, 15);
    EXPECT_FALSE(std::ifstream(missing).good()) << "no local file is made";
    // The 550 to RNFR ends the rename: the expected commands below hold no RNTO.
    EXPECT_EQ(c.Call("FTPRENAME", {Int(h), Text("missing.txt"), Text("b")}).integer, 15);
    // Texts that would break a command line are refused unsent.
    size_t heard = ftp.CommandCount();
    EXPECT_EQ(c.Call("FTPDELETE", {Int(h), Text("a\r\nDELE b")}).integer, 120);
    // The length 3 is needed because a plain C string would end at the zero byte and "a" would go
    // out as a valid name.
    EXPECT_EQ(c.Call("FTPCWD", {Int(h), Text(std::string("a\0b", 3))}).integer, 120);
    // The bad text is the second name, yet the count below must not rise even by the RNFR. Both
    // names have to be checked before the first command is sent.
    EXPECT_EQ(c.Call("FTPRENAME", {Int(h), Text("a"), Text("b\nx")}).integer, 120);
    EXPECT_EQ(ftp.CommandCount(), heard);
    c.Call("FTPCLOSE", {Int(h)});
    ftp.server->Join();
    // Compared as prefixes, since PORT lines go on with a port that changes. The size check before
    // the loop keeps the indexing within the list. Closing a connected handle sent the final QUIT.
    std::vector<std::string> expected = {"USER u", "PASS p", "ACCT u", "PORT 127,0,0,1", "LIST",
                                         "PORT 127,0,0,1", "TYPE I", "RETR missing.txt", "RNFR missing.txt", "QUIT"};
    ASSERT_EQ(ftp.commands.size(), expected.size());
    for (size_t k = 0; k < expected.size(); k++)
      EXPECT_EQ(ftp.commands[k].compare(0, expected[k].size(), expected[k]), 0) << ftp.commands[k];
  }
  EXPECT_EQ(c.Call("FTPCWD", {Int(h), Text("x")}).integer, 35) << "FTPCLOSE freed the handle";
  int other = c.Call("FTPOPEN", {}).integer;
  // No test server is running at this point, and the expected code is that of a refused text, not
  // of a failed connection.
  EXPECT_EQ(c.Call("FTPCONNECT", {Int(other), Text("127.0.0.1"), Text("u\r\nDELE x"), Text("p")}).integer, 120);
}

TEST(XfmFtp, ADataConnectionFromAnotherAddressIsRefused)
{
  // The server dials the data connection from 127.0.0.2, not from the
  // control connection's address: the client waits for the real one.
  FtpServer ftp;
  ftp.files["a.txt"] = "not the server's data";
  ftp.dataFrom = "127.0.0.2";
  ftp.Start();
  BuiltinCaller c;
  int h = OpenAndConnect(c);
  // Lowered only after the connect, so that the login keeps the longer limit while the wait for a
  // proper data connection ends after a second. The destructor of ftp restores it.
  XfmNetwork().replyLimitSeconds = 1;
  CallResult r = c.Call("FTPFILENAMES", {Int(h), Output(XfmTypeString)});
  EXPECT_EQ(r.integer, 29);
  EXPECT_EQ(r.textOutputs, std::vector<std::string>{""});
  c.Call("FTPCLOSE", {Int(h)});
}

namespace
{
// The FTP dialogue of fixtures/live_servers.txt: "<- " client lines and
// "-> " server replies, in order.
std::vector<std::string> StoredDialogue()
{
  // Skips everything up to the heading and takes all lines after it. A missing file or heading
  // gives an empty list, which the size check in the test turns into a failure.
  std::ifstream file(std::string(KAVEX_FIXTURES) + "/live_servers.txt");
  std::vector<std::string> lines;
  std::string line;
  bool inside = false;
  while (std::getline(file, line))
  {
    if (line == "FTP dialogue:")
      inside = true;
    else if (inside)
      lines.push_back(line);
  }
  return lines;
}
} // namespace

// The session the real server saw (fixtures/check_live_servers.py) is run
// again against a server that replays that server's replies: the client
// must say the same lines in the same order.
TEST(XfmFtp, TheSessionAgainstTheRealServerReplaysLineForLine)
{
  std::vector<std::string> script = StoredDialogue();
  ASSERT_GT(script.size(), 10u);
  std::vector<std::string> heard;
  // Used only for its Dial; it is not started. It and the lists are declared before the server
  // because the handler holds references to them.
  FtpServer dialer;
  LoopbackServer server([&](int fd) {
    std::map<std::string, std::string> files;
    // The place in the script, moved on by replies sent and by commands received alike. The
    // handler ends when the script runs out or the client stops sending.
    size_t at = 0;
    int dataPort = 0;
    std::string command;
    while (at < script.size())
    {
      if (script[at].compare(0, 3, "-> ") == 0)
      {
        SendText(fd, script[at++].substr(3) + "\r\n");
        continue;
      }
      if (!ReceiveLine(fd, &command))
        return;
      // What the client said is recorded, not checked here: a wrong command still uses up one
      // script line, and the comparison at the end shows the difference.
      heard.push_back(command.compare(0, 5, "PORT ") == 0 ? "PORT *" : command);
      at++;
      std::string verb = command.substr(0, command.find(' '));
      std::string arg = command.find(' ') == std::string::npos ? "" : command.substr(command.find(' ') + 1);
      if (verb == "PORT")
      {
        int a, b, c, d, hi, lo;
        sscanf(arg.c_str(), "%d,%d,%d,%d,%d,%d", &a, &b, &c, &d, &hi, &lo);
        dataPort = hi * 256 + lo;
      }
      // A transfer runs between the 125 reply and the 226 reply.
      if (at < script.size() && script[at].compare(0, 6, "-> 125") == 0)
      {
        // The 125 is sent here instead of at the top of the loop, because the data must move
        // before the next script line, the closing reply, goes out.
        SendText(fd, script[at++].substr(3) + "\r\n");
        int data = dialer.Dial(dataPort);
        if (verb == "STOR")
        {
          shutdown(data, SHUT_WR);
          files[arg] = ReceiveAll(data);
        }
        else if (verb == "RETR")
          SendText(data, files[arg]);
        else
          SendText(data, verb == "NLST" ? "big.bin\r\nnotes.txt\r\n" : "-rw-r--r-- 1 robot 39 old.txt\r\n");
        close(data);
      }
    }
  });
  XfmNetworkSettings saved = XfmNetwork();
  XfmNetwork().ftpPort = server.port;
  XfmNetwork().replyLimitSeconds = 5;
  BuiltinCaller c;
  std::string big(1 << 20, '\0');
  for (size_t k = 0; k < big.size(); k++)
    big[k] = (char)((k * 131 + k / 7) & 0xff);
  std::ofstream(c.h.folder.File("big.bin"), std::ios::binary) << big;
  // The three lines take 12, 13 and 14 bytes with their CR LF, 39 together, the size in the
  // listing line the server sends.
  std::ofstream(c.h.folder.File("notes.txt"), std::ios::binary) << "first line\r\nsecond line\r\n.dotted line\r\n";
  int h = c.Call("FTPOPEN", {}).integer;
  EXPECT_EQ(c.Call("FTPCONNECT", {Int(h), Text("127.0.0.1"), Text("robot"), Text("secret")}).integer, 0);
  EXPECT_EQ(c.Call("FTPSENDFILE", {Int(h), Text(c.h.folder.File("big.bin")), Text("big.bin")}).integer, 0);
  EXPECT_EQ(c.Call("FTPSENDFILE", {Int(h), Text(c.h.folder.File("notes.txt")), Text("notes.txt"), Text("A")}).integer, 0);
  EXPECT_EQ(c.Call("FTPGETFILE", {Int(h), Text(c.h.folder.File("big.back")), Text("big.bin"), Text("I")}).integer, 0);
  EXPECT_EQ(c.Call("FTPGETFILE", {Int(h), Text(c.h.folder.File("notes.back")), Text("notes.txt"), Text("A")}).integer, 0);
  EXPECT_TRUE(ReadFile(c.h.folder.File("big.back")) == big);
  EXPECT_EQ(c.Call("FTPFILENAMES", {Int(h), Output(XfmTypeString)}).textOutputs,
            std::vector<std::string>{"big.bin\nnotes.txt\n"});
  EXPECT_EQ(c.Call("FTPRENAME", {Int(h), Text("notes.txt"), Text("old.txt")}).integer, 0);
  EXPECT_EQ(c.Call("FTPDELETE", {Int(h), Text("big.bin")}).integer, 0);
  EXPECT_EQ(c.Call("FTPFILELIST", {Int(h), Output(XfmTypeString)}).integer, 0);
  // This server ignores DELE for its own map, which still holds big.bin. The failure comes from
  // the stored reply alone.
  EXPECT_EQ(c.Call("FTPGETFILE", {Int(h), Text(c.h.folder.File("gone")), Text("big.bin")}).integer, 15);
  c.Call("FTPCLOSE", {Int(h)});
  // The handler fills heard until the connection is over, so the comparison has to wait for it.
  server.Join();
  XfmNetwork() = saved;
  std::vector<std::string> said;
  for (const std::string& line : script)
    if (line.compare(0, 3, "<- ") == 0)
      said.push_back(line.substr(3));
  EXPECT_EQ(heard, said);
}
