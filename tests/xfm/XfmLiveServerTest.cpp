// Checks against real servers on 127.0.0.1, run once by
// fixtures/check_live_servers.py (Debian's python3-pyftpdlib and
// python3-aiosmtpd); skipped in the normal run, where no port is given.
#include "tests/xfm/XfmBuiltinCaller.h"
#include "xfm/runtime/XfmNetworkSeam.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace
{
std::string ReadAll(const std::string& path)
{
  // Binary mode keeps the bytes as stored, so a changed line ending shows up in the comparison.
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The folder the script shares with this test, and a port it names.
bool LivePort(const char* name, int* port, std::string* folder)
{
  // Both variables have to be set; otherwise the outputs stay untouched and the caller skips.
  const char* value = getenv(name);
  const char* shared = getenv("KAVEX_LIVE_DIR");
  if (!value || !shared)
    return false;
  *port = atoi(value);
  *folder = shared;
  return true;
}
} // namespace

TEST(XfmLive, FtpSessionAgainstARealServer)
{
  int port;
  std::string folder;
  if (!LivePort("KAVEX_LIVE_FTP_PORT", &port, &folder))
    GTEST_SKIP() << "run by fixtures/check_live_servers.py";
  // The settings outlive this test, so they are copied before the port is changed and put back at
  // the end. The checks between are EXPECT, which carry on after a failure, so the last line is
  // still reached.
  XfmNetworkSettings saved = XfmNetwork();
  XfmNetwork().ftpPort = port;
  BuiltinCaller c;
  int h = c.Call("FTPOPEN", {}).integer;
  EXPECT_EQ(c.Call("FTPCONNECT", {Int(h), Text("127.0.0.1"), Text("robot"), Text("secret")}).integer, 0);
  // big.bin goes up with no transfer type and comes back as I (image), while notes.txt travels
  // both ways as A (ASCII). Both must return byte for byte.
  EXPECT_EQ(c.Call("FTPSENDFILE", {Int(h), Text(folder + "/big.bin"), Text("big.bin")}).integer, 0);
  EXPECT_EQ(c.Call("FTPSENDFILE", {Int(h), Text(folder + "/notes.txt"), Text("notes.txt"), Text("A")}).integer, 0);
  EXPECT_EQ(c.Call("FTPGETFILE", {Int(h), Text(folder + "/big.back"), Text("big.bin"), Text("I")}).integer, 0);
  EXPECT_EQ(c.Call("FTPGETFILE", {Int(h), Text(folder + "/notes.back"), Text("notes.txt"), Text("A")}).integer, 0);
  EXPECT_TRUE(ReadAll(folder + "/big.back") == ReadAll(folder + "/big.bin"));
  EXPECT_TRUE(ReadAll(folder + "/notes.back") == ReadAll(folder + "/notes.txt"));
  CallResult names = c.Call("FTPFILENAMES", {Int(h), Output(XfmTypeString)});
  EXPECT_EQ(names.integer, 0);
  // This listing is taken before the rename and the delete, list.txt after them, so the two saved
  // files show different states of the server folder.
  std::ofstream(folder + "/nlst.txt") << names.textOutputs[0];
  EXPECT_EQ(c.Call("FTPRENAME", {Int(h), Text("notes.txt"), Text("old.txt")}).integer, 0);
  EXPECT_EQ(c.Call("FTPDELETE", {Int(h), Text("big.bin")}).integer, 0);
  CallResult list = c.Call("FTPFILELIST", {Int(h), Output(XfmTypeString)});
  EXPECT_EQ(list.integer, 0);
  std::ofstream(folder + "/list.txt") << list.textOutputs[0];
  // big.bin was deleted above, so the fetch has to fail, here with 15.
  EXPECT_EQ(c.Call("FTPGETFILE", {Int(h), Text(folder + "/gone"), Text("big.bin")}).integer, 15);
  c.Call("FTPCLOSE", {Int(h)});
  XfmNetwork() = saved;
}

TEST(XfmLive, MailAgainstARealServer)
{
  int port;
  std::string folder;
  if (!LivePort("KAVEX_LIVE_SMTP_PORT", &port, &folder))
    GTEST_SKIP() << "run by fixtures/check_live_servers.py";
  XfmNetworkSettings saved = XfmNetwork();
  XfmNetwork().mailPort = port;
  BuiltinCaller c;
  int m = c.Call("EMSTART", {}).integer;
  c.Call("EMSERVER", {Int(m), Text("127.0.0.1")});
  c.Call("EMDOMAIN", {Int(m), Text("kavex.test")});
  c.Call("EMSENDER", {Int(m), Text("robot@kavex.test")});
  c.Call("EMRECIPIENT", {Int(m), Text("one@kavex.test")});
  c.Call("EMRECIPIENT", {Int(m), Text("two@kavex.test")});
  c.Call("EMCCRECIP", {Int(m), Text("boss@kavex.test")});
  c.Call("EMSUBJECT", {Int(m), Text("Files")});
  // In SMTP a line holding only a dot ends the message, so a sender doubles a leading dot and the
  // server removes it again. The second line puts that to the test.
  c.Call("EMTEXT", {Int(m), Text("See the files.\n.a dotted line")});
  c.Call("EMFILE", {Int(m), Text(folder + "/big.bin"), Int(20), Int(2), Int(1)});
  c.Call("EMFILE", {Int(m), Text(folder + "/notes.txt"), Int(1), Int(1), Int(0)});
  EXPECT_EQ(c.Call("EMSEND", {Int(m)}).integer, 0);
  XfmNetwork() = saved;
}
