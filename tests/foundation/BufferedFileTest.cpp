/*
 * Checks BufferedFile against real files in a scratch folder, comparing return values as well as
 * the exact text or bytes. Line splitting goes through ReadLines, which makes a fixed number of
 * ReadLine calls on one open file, while the other tests drive a file object directly to mix
 * reading, push-back, Tell and Seek. Written output is checked by closing the file and reading it
 * back whole.
 */
#include "foundation/BufferedFile.h"

#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{
// One ReadLine call: its result and the text it stored.
typedef std::pair<bool, std::string> LineResult;

// The calls share one buffer that starts full of 'X', so the text is right only if ReadLine ends
// it with a NUL itself, and a failed call that left the buffer alone would show the previous line
// again. A size of zero or less still gets a one-byte buffer, but its text is recorded as empty.
std::vector<LineResult> ReadLines(const std::string& path, int calls, int64_t size = 100)
{
  BufferedFile file;
  EXPECT_TRUE(file.OpenRead(path.c_str()));
  std::vector<LineResult> lines;
  std::vector<char> text(static_cast<size_t>(size > 0 ? size : 1), 'X');
  for (int i = 0; i < calls; ++i)
  {
    bool read = file.ReadLine(text.data(), size);
    lines.emplace_back(read, size > 0 ? std::string(text.data()) : std::string());
  }
  return lines;
}
} // namespace

TEST(BufferedFile, LineEnds)
{
  // An empty line returns false with empty text, just as the end of the data does, so false alone
  // doesn't mean the end: in the first case the fourth call fails and the fifth still yields d.
  // The length of expected also sets how many calls are made.
  const struct
  {
    const char* name;
    std::string bytes;
    std::vector<LineResult> expected;
  } cases[] = {
      {"CR LF, lone CR, LF, empty line, last line without an end",
       std::string("a\r\nb\rc\n\nd", 10),
       {{true, "a"}, {true, "b"}, {true, "c"}, {false, ""}, {true, "d"}, {false, ""}}},
      // A NUL byte once ended the line, and a line of one ended the data.
      {"NUL is dropped and ends no line", std::string("x\0y\n\0\nz", 7),
       {{true, "xy"}, {true, ""}, {true, "z"}, {false, ""}}},
      {"CR as the last byte", "a\r", {{true, "a"}, {false, ""}, {false, ""}}},
      {"CR CR LF is a line and an empty line", "a\r\r\nb",
       {{true, "a"}, {false, ""}, {true, "b"}}},
      {"LF CR is a line and an empty line", "a\n\rb", {{true, "a"}, {false, ""}, {true, "b"}}},
      {"empty file", "", {{false, ""}, {false, ""}}},
      {"blanks are kept", " a b \t\n", {{true, " a b \t"}, {false, ""}}},
  };
  ScratchFolder scratch;
  for (const auto& c : cases)
  {
    std::string path = scratch.WriteFile("lines.txt", c.bytes);
    EXPECT_EQ(ReadLines(path, static_cast<int>(c.expected.size())), c.expected) << c.name;
  }
}

TEST(BufferedFile, LongLinesAreCutAndConsumed)
{
  ScratchFolder scratch;
  std::string path = scratch.WriteFile("long.txt", "0123456789\nnext\r\nabc\n");
  // A size of 4 leaves room for three characters and the NUL. The rest of a cut line is dropped up
  // to its line end, so the second call gives nex and not 345.
  EXPECT_EQ(ReadLines(path, 3, 4),
            (std::vector<LineResult>{{true, "012"}, {true, "nex"}, {true, "abc"}}));
  // With room for the NUL only the line still counts as read.
  EXPECT_EQ(ReadLines(path, 2, 1), (std::vector<LineResult>{{true, ""}, {true, ""}}));
}

TEST(BufferedFile, LinesAcrossBufferRefills)
{
  // A CR as the last byte of the first buffer and its LF as the first byte of
  // the next are one line end; a line longer than the buffer arrives whole.
  std::string first(BufferedFile::BUFFER_SIZE - 1, 'a');
  std::string second(3 * BufferedFile::BUFFER_SIZE + 7, 'b');
  ScratchFolder scratch;
  std::string path = scratch.WriteFile("refill.txt", first + "\r\n" + second + "\rz");
  std::vector<LineResult> lines = ReadLines(path, 4, 4 * BufferedFile::BUFFER_SIZE);
  EXPECT_EQ(lines, (std::vector<LineResult>{{true, first}, {true, second}, {true, "z"}, {false, ""}}));
}

TEST(BufferedFile, SeekToTellReadsTheSameBytesAgain)
{
  ScratchFolder scratch;
  std::string path = scratch.WriteFile("seek.txt", "first\r\nsecond\rthird\n");
  BufferedFile file;
  ASSERT_TRUE(file.OpenRead(path.c_str()));
  char text[32];
  ASSERT_TRUE(file.ReadLine(text, sizeof text));
  int64_t mark = file.Tell();
  EXPECT_EQ(mark, 7);
  ASSERT_TRUE(file.ReadLine(text, sizeof text));
  EXPECT_STREQ(text, "second");
  // After a lone CR the byte looked at next waits in the push-back; the
  // position still names it, so a seek there loses nothing.
  int64_t afterLoneCr = file.Tell();
  EXPECT_EQ(afterLoneCr, 14);
  // The seek must also discard the byte waiting in the push-back, or the next line would come out
  // as tsecond.
  ASSERT_TRUE(file.Seek(mark));
  ASSERT_TRUE(file.ReadLine(text, sizeof text));
  EXPECT_STREQ(text, "second");
  ASSERT_TRUE(file.ReadLine(text, sizeof text));
  EXPECT_STREQ(text, "third");
  EXPECT_EQ(file.Tell(), 20);
  ASSERT_TRUE(file.Seek(afterLoneCr));
  ASSERT_TRUE(file.ReadLine(text, sizeof text));
  EXPECT_STREQ(text, "third");
}

TEST(BufferedFile, ByteReads)
{
  std::string bytes;
  for (int i = 0; i < 2 * BufferedFile::BUFFER_SIZE + 100; ++i)
    bytes += static_cast<char>('a' + i % 26);
  ScratchFolder scratch;
  std::string path = scratch.WriteFile("bytes.bin", bytes);
  BufferedFile file;
  ASSERT_TRUE(file.OpenRead(path.c_str()));
  EXPECT_EQ(file.GetByte(), 'a');
  // Pushed-back bytes come out last in, first out, and need not match what was read: 2 and then 1
  // are read as 12.
  EXPECT_TRUE(file.UnreadByte('2'));
  EXPECT_TRUE(file.UnreadByte('1'));
  std::string copy(bytes.size() + 10, '\0');
  EXPECT_EQ(file.Read(&copy[0], 0), 0);
  int64_t count = file.Read(&copy[0], static_cast<int64_t>(copy.size()));
  // The two pushed-back bytes plus the file without its first byte make size + 1.
  ASSERT_EQ(count, static_cast<int64_t>(bytes.size()) + 1);
  copy.resize(static_cast<size_t>(count));
  EXPECT_EQ(copy, "12" + bytes.substr(1));
  EXPECT_EQ(file.GetByte(), '\0');
  // Each pushed-back byte moves the position one step back: 1 - 2 + (size + 1) = size.
  EXPECT_EQ(file.Tell(), static_cast<int64_t>(bytes.size()));

  for (int i = 0; i < BufferedFile::PUSH_BACK_SIZE; ++i)
    EXPECT_TRUE(file.UnreadByte('x'));
  EXPECT_FALSE(file.UnreadByte('x'));
}

TEST(BufferedFile, PrintfWritesCrLf)
{
  ScratchFolder scratch;
  std::string path = scratch.Path("out.csv");
  BufferedFile file;
  ASSERT_TRUE(file.OpenWrite(path.c_str()));
  // Printf turns a bare LF into CR LF but leaves an existing CR LF alone; WriteLine adds a CR LF,
  // and WriteString passes its text through unchanged.
  EXPECT_TRUE(file.Printf("x\ny"));
  EXPECT_TRUE(file.Printf("%d,%s\r\n", 12, "ab"));
  EXPECT_TRUE(file.WriteLine("line"));
  std::string wide(150000, 'w');
  EXPECT_TRUE(file.Printf("%s\n", wide.c_str()));
  EXPECT_TRUE(file.WriteString("raw\n"));
  EXPECT_EQ(file.Tell(), static_cast<int64_t>(4 + 7 + 6 + wide.size() + 2 + 4));
  EXPECT_TRUE(file.Close());
  EXPECT_EQ(ScratchFolder::ReadFile(path), "x\r\ny12,ab\r\nline\r\n" + wide + "\r\nraw\n");
}

TEST(BufferedFile, FailuresAreReported)
{
  ScratchFolder scratch;
  BufferedFile file;
  char text[8] = "old";
  // Nothing has been opened yet. ReadLine must still empty the buffer, so that stale text isn't
  // taken for a line.
  EXPECT_FALSE(file.ReadLine(text, sizeof text));
  EXPECT_STREQ(text, "");
  EXPECT_EQ(file.Tell(), -1);
  EXPECT_EQ(file.Read(text, 4), -1);
  EXPECT_EQ(file.Refill(), 0);
  EXPECT_FALSE(file.Seek(0));
  EXPECT_FALSE(file.Printf("x"));
  EXPECT_FALSE(file.Write("x", 1));

  EXPECT_FALSE(file.OpenRead(scratch.Path("missing.csv").c_str()));
  EXPECT_TRUE(file.Failed());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_FALSE(file.OpenRead(scratch.folder.c_str()));
  EXPECT_EQ(BufferedFile::GetFileLength(scratch.Path("missing.csv").c_str()), -1);
  EXPECT_EQ(BufferedFile::GetFileLength(scratch.folder.c_str()), -1);
  EXPECT_EQ(BufferedFile::GetFileLength(scratch.WriteFile("five", "12345").c_str()), 5);

  // A full disk: the failure shows at the latest when the file is closed.
  if (access("/dev/full", W_OK) == 0)
  {
    ASSERT_TRUE(file.OpenWrite("/dev/full"));
    std::string block(70000, 'x');
    bool written = file.WriteString(block.c_str());
    bool closed = file.Close();
    // Either call may be the one that notices, depending on when the bytes reach the device, so
    // the test only rules out that both succeed.
    EXPECT_FALSE(written && closed);
    EXPECT_TRUE(file.Failed());
  }
}

TEST(BufferedFile, PositionsBeyondFourGigabytes)
{
  // A sparse file of 5 GiB plus a few bytes: sizes and positions past 2^31
  // and 2^32 must come through whole.
  ScratchFolder scratch;
  std::string path = scratch.Path("large.csv");
  // Widened before the shift, because 5 << 30 doesn't fit a 32-bit int.
  const int64_t offset = int64_t(5) << 30;
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const char tail[] = "tail\r\nend";
  bool made = ftruncate(fd, static_cast<off_t>(offset)) == 0 &&
              pwrite(fd, tail, sizeof tail - 1, static_cast<off_t>(offset)) ==
                  static_cast<ssize_t>(sizeof tail - 1);
  struct stat info;
  // st_blocks counts allocated units of 512 bytes, not the file's length, so a gap that takes up
  // real disk space shows here as 1 GiB or more and the test is skipped.
  bool sparse = fstat(fd, &info) == 0 && info.st_blocks * 512 < (int64_t(1) << 30);
  close(fd);
  if (!made || !sparse)
    GTEST_SKIP() << "no sparse files in the temporary folder";

  EXPECT_EQ(BufferedFile::GetFileLength(path.c_str()), offset + 9);
  BufferedFile file;
  ASSERT_TRUE(file.OpenRead(path.c_str()));
  ASSERT_TRUE(file.Seek(offset));
  char text[16];
  ASSERT_TRUE(file.ReadLine(text, sizeof text));
  EXPECT_STREQ(text, "tail");
  EXPECT_EQ(file.Tell(), offset + 6);
  ASSERT_TRUE(file.ReadLine(text, sizeof text));
  EXPECT_STREQ(text, "end");
  EXPECT_EQ(file.Tell(), offset + 9);
}
