// Handle built-ins on files in a private scratch folder: mode letters, the
// slot rules, text lines with CR LF translation, reads through the buffer,
// the console handles, share locks, and relative record files checked
// against a Python reader and writer made from the file layout
// (fixtures/make_relative.py).
#include "fuzz/XfmFormatFuzzBody.h"
#include "tests/xfm/XfmCompileSupport.h"
#include "tests/xfm/XfmTestSupport.h"
#include "xfm/library/XfmHandleTable.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace
{
XfmCallValue I(int32_t v)
{
  return XfmCallInteger(v);
}
XfmCallValue R(double v)
{
  return XfmCallReal(v);
}
XfmCallValue S(const std::string& v)
{
  return XfmCallText(v);
}
XfmCallValue Out(int type)
{
  return XfmCallOutput(type);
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
  std::ofstream(path, std::ios::binary) << bytes;
}

// Reads four bytes, lowest first: 34 12 AA 55 gives 0x55AA1234. The casts to uint8_t stop bytes
// above 0x7F from spreading their sign, and the top byte is widened first so its shift stays
// unsigned. The caller must make sure that at + 3 lies inside the text.
uint32_t Word(const std::string& bytes, size_t at)
{
  return (uint8_t)bytes[at] | (uint8_t)bytes[at + 1] << 8 | (uint8_t)bytes[at + 2] << 16 |
         (uint32_t)(uint8_t)bytes[at + 3] << 24;
}

// The reverse of Word: 24 becomes the bytes 18 00 00 00. The tests build file images with it and
// do not depend on the byte order of the machine.
std::string LittleWord(uint32_t v)
{
  return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)};
}

// A caller with a scratch folder.
struct Files
{
  // Declared before the caller, so it is destroyed after it and outlives the files the caller has
  // open.
  TempFolder folder;
  XfmBuiltinCaller caller;
  // Read straight from the process, not through a built-in, so that asking cannot change the
  // value.
  int LastError() const { return caller.Process()->lastError; }
  // Indexes the table without a range check; use it with a handle an open has just returned.
  XfmHandle& Slot(int handle) { return XfmHandles(caller.Process())->slots[handle]; }
  // The name is taken inside the scratch folder. A length of 0 stands for no record length, which
  // leaves the kind of file to the mode letters.
  int Open(const std::string& name, const std::string& mode, const std::string& share = "", int length = 0)
  {
    return caller.Call("FOPEN", {S(folder.File(name)), S(mode), S(share), I(length)}).integer;
  }
  XfmCallResult Call(const char* name, const std::vector<XfmCallValue>& args) { return caller.Call(name, args); }
};

TEST(XfmHandles, ModeLetters)
{
  // The last hex digit holds the access: 1 for reading, 2 for writing, 6 for appending, with 8
  // added by "+". The upper digits hold the kind of file. Case does not matter, unknown letters
  // are skipped, and letters that name no access give reading: "b" is 0x601 and "xyz" is 0x101.
  const std::pair<const char*, int> cases[] = {
    {"", 0x100},   {"r", 0x101},   {"W", 0x102},   {"a", 0x106},   {"+", 0x10B},  {"a+", 0x10E},
    {"rw", 0x103}, {"b", 0x601},   {"v", 0x501},   {"f", 0xD01},   {"L", 0xD01},  {"tb", 0x701},
    {"xyz", 0x101}, {"wt", 0x102},
  };
  for (const auto& c : cases)
    EXPECT_EQ(XfmParseOpenMode(c.first), c.second) << c.first;
  // Reading counts 1 and writing 2, so both make 3. The unknown x is skipped here too.
  EXPECT_EQ(XfmParseShare("rw"), 3);
  EXPECT_EQ(XfmParseShare("xW"), 2);
  // FOPEN reads by default, FCREATE writes; a record length makes a relative file.
  Files f;
  // Makes the file first, so that the open with empty mode letters below has something to read.
  int h = f.Open("a.txt", "w");
  EXPECT_EQ(f.Call("FCLOSE", {I(h)}).stacksBalanced, true);
  h = f.Open("a.txt", "");
  EXPECT_EQ(f.Slot(h).mode, 0x101);
  h = f.Call("FCREATE", {S(f.folder.File("b.txt"))}).integer;
  EXPECT_EQ(f.Slot(h).mode, 0x102);
  h = f.Open("c.rel", "w", "", 10);
  // The length 10 turns the W handle into a relative file, 0xD02. The slot keeps 14, since each
  // record starts with a count word of 4 bytes.
  EXPECT_EQ(f.Slot(h).mode, 0xD02);
  EXPECT_EQ(f.Slot(h).recordLength, 14);
  // A record length below 1 is kept as 0 and makes no relative file.
  h = f.Open("d.txt", "w", "", -5);
  EXPECT_EQ(f.Slot(h).recordLength, 0);
  EXPECT_EQ(f.Slot(h).mode, 0x102);
  EXPECT_EQ(f.Call("FWRITE", {I(h), I(1), S("x")}).integer, 0);
  f.Call("FCLOSE", {I(h)});
  EXPECT_EQ(ReadFile(f.folder.File("d.txt")), "1 x\r\n");
}

TEST(XfmHandles, OpenFailuresAndSlots)
{
  Files f;
  EXPECT_EQ(f.Call("FOPEN", {S("")}).integer, 0);
  EXPECT_EQ(f.LastError(), 120);
  EXPECT_EQ(f.Open("missing", "R"), 0);
  EXPECT_EQ(f.LastError(), 15);
  // The two failed opens took no slot, so the first handle is 1. A and RW make the file when it is
  // missing, where R failed with 15.
  EXPECT_EQ(f.Open("made-by-a", "A"), 1);
  EXPECT_EQ(f.Open("made-by-rw", "RW"), 2);
  EXPECT_TRUE(std::filesystem::exists(f.folder.File("made-by-a")));
  EXPECT_TRUE(std::filesystem::exists(f.folder.File("made-by-rw")));
  // Closing 0, 100 or a closed handle does nothing; the lowest free slot comes back.
  for (int h : {0, 100, 7, -3})
    f.Call("FCLOSE", {I(h)});
  // Closed twice: the second call meets a free slot and must neither stop the program nor disturb
  // handle 2, which is still open.
  f.Call("FCLOSE", {I(1)});
  f.Call("FCLOSE", {I(1)});
  EXPECT_FALSE(f.caller.Process()->stopped);
  EXPECT_EQ(f.Open("made-by-a", "R"), 1);
  // Handles 1 and 2 are in use, so the opens fill 3 to 99 in order. ASSERT ends the test at the
  // first wrong number instead of repeating the failure.
  for (int k = 3; k <= 99; k++)
    ASSERT_EQ(f.Open("made-by-a", "R"), k);
  // All handles from 1 to 99 are taken. Running out is not an ordinary open failure with a code:
  // it stops the program.
  XfmCallResult r = f.Call("FOPEN", {S(f.folder.File("made-by-a"))});
  EXPECT_EQ(r.integer, 0);
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.printed, "\nError: Attempt to open more than 100 files.\n");
}

TEST(XfmHandles, NamesFollowTheProgramsFolderAndAreNeverCut)
{
  Files f;
  // Relative names must follow this folder from here on. The last check shows that they do not
  // follow the folder of the test process.
  ASSERT_EQ(f.Call("CHDIR", {S(f.folder.path)}).integer, 0);
  // 120 letters, a slash and 150 letters make a path of 271 bytes, while each part is still short
  // enough for the file system.
  std::string deep(120, 'd');
  ASSERT_TRUE(std::filesystem::create_directory(f.folder.File(deep)));
  std::string longName = deep + "/" + std::string(150, 'n'); // past 219 bytes
  std::string createName = std::string(100, 'c');            // past 79 bytes
  struct Case
  {
    const char* builtin;
    std::string name;
    const char* mode;
    int code;         // last error; 0: the open succeeds
    std::string made; // the file the open leaves in the scratch folder
  };
  // Names that are too long or hold a zero byte give 120 and make nothing, not even a file with a
  // shortened name. A folder gives 15 when it would be read or appended to, and 5 when it would be
  // created over.
  const Case cases[] = {
    {"FOPEN", "rel.txt", "W", 0, "rel.txt"},
    {"FOPEN", longName, "W", 0, longName},
    {"FCREATE", createName, "", 0, createName},
    {"FOPEN", std::string(NAME_MAX + 1, 'a'), "W", 120, ""},
    {"FCREATE", std::string(PATH_MAX, 'b'), "", 120, ""},
    {"FOPEN", std::string("x\0y", 3), "W", 120, ""},
    // A folder is no file: it cannot be opened, nor created over.
    {"FOPEN", deep, "R", 15, ""},
    {"FOPEN", deep, "RF", 15, ""},
    {"FOPEN", deep, "A", 15, ""},
    {"FOPEN", deep, "W", 5, ""},
    {"FCREATE", deep, "", 5, ""},
  };
  for (const Case& c : cases)
  {
    int h = f.Call(c.builtin, {S(c.name), S(c.mode)}).integer;
    // The last error counts only when the open gave 0; a successful open is taken as code 0
    // without looking at it.
    EXPECT_EQ(h == 0 ? f.LastError() : 0, c.code) << c.builtin << " " << c.name.size() << " " << c.mode;
    if (!c.made.empty())
    {
      EXPECT_TRUE(std::filesystem::is_regular_file(f.folder.File(c.made))) << c.made.size();
    }
    if (h)
      f.Call("FCLOSE", {I(h)});
  }
  // Only the files named were made, and none in the process's folder.
  size_t entries = 0;
  // Folders are not counted. The three files are rel.txt, the long FOPEN name and the long FCREATE
  // name, so the refused opens left nothing behind.
  for (auto& entry : std::filesystem::recursive_directory_iterator(f.folder.path))
    entries += entry.is_regular_file();
  EXPECT_EQ(entries, 3u);
  EXPECT_FALSE(std::filesystem::exists("rel.txt"));
}

TEST(XfmHandles, BadHandleNumbersStopTheProgram)
{
  struct Case
  {
    const char* name;
    std::vector<XfmCallValue> args;
    const char* message;
  };
  // Handle 0 is reported as not open, with a text for each kind of access, while 100 and -1 are no
  // handle numbers at all. Handle 5 is in range but holds no relative file, which is what the last
  // two built-ins complain about.
  const Case cases[] = {
    {"FREAD", {I(0), Out(XfmTypeString)}, "Attempt to read from file handle that is not open"},
    {"FWRITE", {I(0), I(1)}, "Attempt to write to file handle that is not open"},
    {"LSEEK", {I(0), I(0)}, "Attempt to seek using file handle that is not open"},
    {"FGETC", {I(100)}, "Invalid file handle number"},
    {"FPRINTF", {I(-1), S("%d"), I(1)}, "Invalid file handle number"},
    {"FRECPOS", {I(5), I(0)}, "frecpos used with improper type of file"},
    {"FDELREC", {I(5)}, "fdelrec used with improper type of file"},
  };
  for (const Case& c : cases)
  {
    // A new caller for each case, because the one before was stopped by its error.
    Files f;
    XfmCallResult r = f.Call(c.name, c.args);
    EXPECT_TRUE(r.stopped) << c.name;
    EXPECT_EQ(r.printed, std::string("\nError: ") + c.message + "\n") << c.name;
    EXPECT_TRUE(r.stacksBalanced) << c.name;
  }
  // FPRINT reports and goes on; it wrote nothing, so it gives no write code.
  Files f;
  const std::pair<int, const char*> fprints[] = {{0, "Attempt to write to file handle that is not open"},
                                                 {100, "Invalid file handle number"}};
  for (const auto& c : fprints)
  {
    XfmCallResult r = f.Call("FPRINT", {I(c.first), S("a"), S("b")});
    EXPECT_FALSE(r.stopped) << c.first;
    EXPECT_EQ(r.printed, std::string("\nError: ") + c.second + "\n");
    EXPECT_TRUE(r.stacksBalanced) << c.first;
    EXPECT_EQ(r.integer, 0) << c.first;
    EXPECT_EQ(f.LastError(), 0) << c.first;
  }
  // I/O on a free slot fails with 6.
  EXPECT_EQ(f.Call("FWRITE", {I(9), S("x")}).integer, 6);
  EXPECT_EQ(f.Call("FGETC", {I(9)}).text, "");
  EXPECT_EQ(f.LastError(), 6);
}

TEST(XfmHandles, TextLinesGetCarriageReturns)
{
  Files f;
  int h = f.Open("t.txt", "W");
  // The values are joined by a space and closed with a line end. The empty one adds nothing, so
  // the file gets "a b" with a single space.
  EXPECT_EQ(f.Call("FPRINT", {I(h), S("a"), S(""), S("b")}).integer, 0);
  f.Call("FPRINT", {I(h), S("x\r\ny")});
  f.Call("FPUTC", {S("\nz\n"), I(h)});
  EXPECT_EQ(f.Call("FPRINTF", {I(h), S("%d|%s\n"), I(5), S("q")}).integer, 0);
  // A long text crosses several 1024-byte chunks.
  std::string longText, expected;
  // Every seventh character is a line feed and every 97th a carriage return. At 97 and 98 they
  // meet, so that line feed already has its return and must get no second one; the one at 7
  // follows a letter and gets one. This must also hold where a pair falls on a chunk border.
  for (int k = 0; k < 3000; k++)
  {
    char c = k % 7 == 0 ? '\n' : (char)('a' + k % 26);
    if (k % 97 == 0)
      c = '\r';
    longText += c;
    if (c == '\n' && longText.size() > 1 && longText[longText.size() - 2] != '\r')
      expected += '\r';
    if (c == '\n' && longText.size() == 1)
      expected += '\r';
    expected += c;
  }
  f.Call("FPUTC", {S(longText), I(h)});
  f.Call("FCLOSE", {I(h)});
  // The "x" line came with CR LF and is unchanged, while the bare line feeds around "z" each
  // gained a return.
  EXPECT_EQ(ReadFile(f.folder.File("t.txt")), "a b\r\nx\r\ny\r\n\r\nz\r\n5|q\r\n" + expected);
  // Binary handles write FPRINTF's text unchanged; T handles of FCREATE translate.
  h = f.Open("b.bin", "WB");
  f.Call("FPRINTF", {I(h), S("%d\n"), I(5)});
  f.Call("FCLOSE", {I(h)});
  EXPECT_EQ(ReadFile(f.folder.File("b.bin")), "5\n");
}

TEST(XfmHandles, ReadsThroughTheBuffer)
{
  Files f;
  // Longer than the 99999 characters a text read returns, so the line is cut. The rest of it is
  // thrown away: the next read gives the 5 of the following line.
  std::string longLine(150000, 'x');
  WriteFile(f.folder.File("r.txt"), "one\ntwo\r\n1, 2.5, rest\n" + longLine + "\n5\nlast");
  int h = f.Open("r.txt", "R");
  auto read = [&](int type) { return f.Call("FREAD", {I(h), Out(type)}); };
  EXPECT_EQ(read(XfmTypeString).outputs[0].text, "one");
  EXPECT_EQ(read(XfmTypeString).outputs[0].text, "two");
  // One call takes one line and shares it out at the commas among the three outputs.
  XfmCallResult r = f.Call("FREAD", {I(h), Out(XfmTypeInteger), Out(XfmTypeReal), Out(XfmTypeString)});
  EXPECT_EQ(r.outputs[0].integer, 1);
  EXPECT_EQ(r.outputs[1].real, 2.5);
  EXPECT_EQ(r.outputs[2].text, "rest");
  EXPECT_EQ(read(XfmTypeString).outputs[0].text, std::string(99999, 'x'));
  EXPECT_EQ(read(XfmTypeInteger).outputs[0].integer, 5);
  // The last line has no line end and is still read with code 0. Only the read after it reports 3.
  r = read(XfmTypeString);
  EXPECT_EQ(r.integer, 0);
  EXPECT_EQ(r.outputs[0].text, "last");
  r = read(XfmTypeString);
  EXPECT_EQ(r.integer, 3);
  EXPECT_EQ(r.outputs[0].text, "");
  // LSEEK counts from the program's position, not the buffer's.
  EXPECT_EQ(f.Call("LSEEK", {I(h), I(0)}).integer, 0);
  EXPECT_EQ(f.Call("FGETC", {I(h)}).text, "o");
  EXPECT_EQ(f.Call("FGETC", {I(h)}).text, "n");
  // Two characters were taken since the seek to 0, so a move by 0 from the current place gives 2,
  // however far the buffer has read ahead.
  EXPECT_EQ(f.Call("LSEEK", {I(h), I(0), I(1)}).integer, 2);
  EXPECT_EQ(f.Call("FGETC", {I(h)}).text, "e");
  // The lines take 9, 13, 150001, 2 and 4 bytes. Four back from the end is 150025, the "l" of
  // "last".
  EXPECT_EQ(f.Call("LSEEK", {I(h), I(-4), I(2)}).integer, (int)(9 + 13 + 150001 + 2 + 4 - 4));
  EXPECT_EQ(f.Call("FGETC", {I(h)}).text, "l");
  // Origins are 0, 1 and 2; another one gives -1.
  EXPECT_EQ(f.Call("LSEEK", {I(h), I(0), I(3)}).integer, -1);
  // FSCANF reads one line.
  f.Call("LSEEK", {I(h), I(0)});
  r = f.Call("FSCANF", {I(h), S("%s"), Out(XfmTypeString)});
  EXPECT_EQ(r.integer, 1);
  EXPECT_EQ(r.outputs[0].text, "one");
  // FREADBIN and FWRITEBIN move bytes as they are.
  f.Call("LSEEK", {I(h), I(4)});
  // Offset 4 is the start of the second line. The CR LF comes through although the handle was
  // opened for text.
  r = f.Call("FREADBIN", {I(h), Out(XfmTypeString), I(5)});
  EXPECT_EQ(r.integer, 5);
  EXPECT_EQ(r.outputs[0].text, "two\r\n");
  int w = f.Open("bin", "WB");
  // The count 4 leaves out the last letter, and the zero byte does not end the text.
  EXPECT_EQ(f.Call("FWRITEBIN", {I(w), S(std::string("a\0b\nc", 5)), I(4)}).integer, 4);
  // Writes the 3 low bytes, lowest first: 04 03 02. The next call names no count and writes all 4
  // bytes of -2, so the file has 4 + 3 + 4 = 11 bytes.
  EXPECT_EQ(f.Call("FWRITEINT", {I(w), I(0x01020304), I(3)}).integer, 0);
  EXPECT_EQ(f.Call("FWRITEINT", {I(w), I(-2)}).integer, 0);
  f.Call("FCLOSE", {I(w)});
  EXPECT_EQ(ReadFile(f.folder.File("bin")), std::string("a\0b\n\x04\x03\x02\xfe\xff\xff\xff", 11));
}

TEST(XfmHandles, CarriageReturnsAloneMakeNoLine)
{
  Files f;
  struct Case
  {
    std::string bytes;
    std::vector<std::string> lines; // read by FREAD before its 3
  };
  // Returns left over at the end of the file are no line of their own and are dropped from the
  // last one. In the last case the second line is empty but has a line feed, so it counts.
  const Case cases[] = {
    {"a\n\r", {"a"}},
    {"a\nb\r", {"a", "b"}},
    {"a\n\r\r\r", {"a"}},
    {"\r", {}},
    {"a\r\n\r\n", {"a", ""}},
  };
  for (const Case& c : cases)
  {
    WriteFile(f.folder.File("cr.txt"), c.bytes);
    int h = f.Open("cr.txt", "R");
    std::vector<std::string> lines;
    // No case needs more than three reads, two lines and the 3. The limit keeps a reader that
    // misses the end from looping forever.
    for (int k = 0; k < 5; k++)
    {
      XfmCallResult r = f.Call("FREAD", {I(h), Out(XfmTypeString)});
      if (r.integer != 0)
      {
        EXPECT_EQ(r.integer, 3);
        break;
      }
      lines.push_back(r.outputs[0].text);
    }
    EXPECT_EQ(lines, c.lines) << c.bytes.size();
    f.Call("FCLOSE", {I(h)});
  }
}

TEST(XfmHandles, ConsoleHandles)
{
  Files f;
  // The console names are accepted in either case and give ordinary handles, which are closed like
  // files.
  int in = f.Call("FOPEN", {S("stdin")}).integer;
  ASSERT_GT(in, 0);
  XfmCallResult r = f.Call("FREAD", {I(in), Out(XfmTypeString)});
  EXPECT_EQ(r.integer, 3);
  EXPECT_EQ(f.Call("FGETC", {I(in)}).text, "");
  EXPECT_EQ(f.LastError(), 3);
  int out = f.Call("FOPEN", {S("STDOUT"), S("w")}).integer;
  // Console output is caught in printed and ends with a bare line feed, without the return that
  // text files get.
  EXPECT_EQ(f.Call("FPRINT", {I(out), S("hi"), S("there")}).printed, "hi there\n");
  EXPECT_EQ(f.Call("FPRINTF", {I(out), S("%d\n"), I(7)}).printed, "7\n");
  f.Call("FCLOSE", {I(in)});
  f.Call("FCLOSE", {I(out)});
}

TEST(XfmHandles, ShareLettersLockOthersOut)
{
  Files f;
  WriteFile(f.folder.File("s.txt"), "x\n");
  // The share letters name what others may not do while this handle is open, so even a plain read
  // by the same program is refused until it is closed.
  int alone = f.Open("s.txt", "R", "RW");
  ASSERT_GT(alone, 0);
  EXPECT_EQ(f.Open("s.txt", "R"), 0);
  EXPECT_EQ(f.LastError(), 15);
  f.Call("FCLOSE", {I(alone)});
  int a = f.Open("s.txt", "R");
  int b = f.Open("s.txt", "R");
  EXPECT_GT(a, 0);
  EXPECT_GT(b, 0);
  // The lock works both ways: it cannot be had while the two plain handles are still open.
  EXPECT_EQ(f.Open("s.txt", "R", "W"), 0);
}

TEST(XfmHandles, RelativeRecords)
{
  Files f;
  // A record holds 100 bytes of values and the count word, 104 in all. The file gets its header of
  // 512 bytes at the open, before any record is written.
  int h = f.Open("r.rel", "W", "", 100);
  std::string bytes = ReadFile(f.folder.File("r.rel"));
  ASSERT_EQ(bytes.size(), 512u);
  EXPECT_EQ(Word(bytes, 0), 0x55AA1234u);
  EXPECT_EQ(Word(bytes, 4), 104u);
  // A value that does not fit: code 2, and the count says what was written.
  EXPECT_EQ(f.Call("FWRITE", {I(h), I(9), S(std::string(120, 'a'))}).integer, 2);
  EXPECT_EQ(f.Call("FWRITE", {I(h), I(1), R(2.5), S("abc")}).integer, 0);
  EXPECT_EQ(f.Call("FWRITE", {I(h), S("third")}).integer, 0);
  bytes = ReadFile(f.folder.File("r.rel"));
  EXPECT_EQ(Word(bytes, 512), 1u);
  EXPECT_EQ(Word(bytes, 516), 4u);
  EXPECT_EQ(Word(bytes, 520), 9u);
  EXPECT_EQ(f.Call("FRECPOS", {I(h), I(0)}).integer, 0);
  XfmCallResult r = f.Call("FREAD", {I(h), Out(XfmTypeInteger), Out(XfmTypeInteger)});
  EXPECT_EQ(r.integer, 4); // fewer values than asked
  // The record does hold a 9, but as the count falls short of the request no output is filled.
  EXPECT_EQ(r.outputs[0].integer, 0);
  EXPECT_EQ(f.Call("FRECPOS", {I(h), I(1), I(0)}).integer, 1);
  r = f.Call("FREAD", {I(h), Out(XfmTypeInteger), Out(XfmTypeReal), Out(XfmTypeString)});
  EXPECT_EQ(r.integer, 0);
  EXPECT_EQ(r.outputs[0].integer, 1);
  EXPECT_EQ(r.outputs[1].real, 2.5);
  EXPECT_EQ(r.outputs[2].text, "abc");
  r = f.Call("FREAD", {I(h), Out(XfmTypeString)});
  EXPECT_EQ(r.outputs[0].text, "third");
  EXPECT_EQ(f.Call("FREAD", {I(h), Out(XfmTypeString)}).integer, 3);
  // FRECPOS: a negative outcome is 0; origin 2 counts from the slots in use.
  EXPECT_EQ(f.Call("FRECPOS", {I(h), I(2)}).integer, 2);
  // From record 2, five back would be -3, which becomes 0.
  EXPECT_EQ(f.Call("FRECPOS", {I(h), I(-5), I(1)}).integer, 0);
  EXPECT_EQ(f.Call("FRECPOS", {I(h), I(0), I(2)}).integer, 3);
  // Origin 9 is not a known one; the 7 has no effect and the result stays at 3.
  EXPECT_EQ(f.Call("FRECPOS", {I(h), I(7), I(9)}).integer, 3);
  // FDELREC past the end: the slots between are empty, the record deleted.
  EXPECT_EQ(f.Call("FDELREC", {I(h), I(10)}).integer, 0);
  // The deleted slot is passed like a written one, so the next write would go to record 11.
  EXPECT_EQ(f.Slot(h).currentRecord, 11);
  EXPECT_EQ(f.Call("FRECPOS", {I(h), I(0), I(2)}).integer, 11);
  bytes = ReadFile(f.folder.File("r.rel"));
  // An empty slot and a deleted one look the same in the file: both have a count of 0.
  for (int n = 3; n <= 10; n++)
    EXPECT_EQ(Word(bytes, 512 + 104 * n), 0u) << n;
  // Only the count word of the deleted record is written, so the file ends at 512 + 1040 + 4 =
  // 1556 bytes, inside record 10.
  EXPECT_EQ(bytes.size(), 512u + 104 * 10 + 4);
  // A negative record writes nothing.
  EXPECT_EQ(f.Call("FDELREC", {I(h), I(-1)}).integer, 0);
  EXPECT_EQ(ReadFile(f.folder.File("r.rel")), bytes);
  f.Call("FCLOSE", {I(h)});
  // A delete that cannot be written is a failure, not 0, and moves nothing.
  h = f.Open("r.rel", "RF");
  EXPECT_EQ(f.Call("FDELREC", {I(h), I(1)}).integer, 6);
  EXPECT_EQ(f.LastError(), 6);
  EXPECT_EQ(f.Slot(h).currentRecord, 0);
  f.Call("FCLOSE", {I(h)});
  EXPECT_EQ(ReadFile(f.folder.File("r.rel")), bytes);
  // Opened again: the length comes from the header; A puts it after the last record.
  h = f.Open("r.rel", "RF");
  EXPECT_EQ(f.Slot(h).recordLength, 104);
  // The last slot counts as a whole, so the data ends at 1656 although the file has only 1556
  // bytes.
  EXPECT_EQ(f.Slot(h).endOfData, 512 + 104 * 11);
  f.Call("FRECPOS", {I(h), I(3)});
  EXPECT_EQ(f.Call("FREAD", {I(h), Out(XfmTypeString)}).integer, 4);
  f.Call("FCLOSE", {I(h)});
  // The length 1 given here must not win over the header: with it the records would be divided
  // differently and the append place would not be 11.
  h = f.Open("r.rel", "A", "", 1);
  EXPECT_EQ(f.Slot(h).currentRecord, 11);
}

TEST(XfmHandles, SequentialValues)
{
  Files f;
  int h = f.Open("v.bin", "WV");
  EXPECT_EQ(f.Call("FWRITE", {I(h), R(2.5), I(7), S("ab")}).integer, 0);
  f.Call("FCLOSE", {I(h)});
  // Each value is its length in a word and then its bytes, without a count or record in front. 2.5
  // is stored as an 8-byte double, lowest byte first.
  EXPECT_EQ(ReadFile(f.folder.File("v.bin")),
            LittleWord(8) + std::string("\0\0\0\0\0\0\x04\x40", 8) + LittleWord(4) + LittleWord(7) + LittleWord(2) + "ab");
  h = f.Open("v.bin", "RV");
  // An integer read from a value of length 8 is 0 and the 8 bytes are skipped.
  XfmCallResult r = f.Call("FREAD", {I(h), Out(XfmTypeInteger), Out(XfmTypeInteger), Out(XfmTypeString)});
  EXPECT_EQ(r.integer, 0);
  EXPECT_EQ(r.outputs[0].integer, 0);
  EXPECT_EQ(r.outputs[1].integer, 7);
  EXPECT_EQ(r.outputs[2].text, "ab");
  EXPECT_EQ(f.Call("FREAD", {I(h), Out(XfmTypeReal)}).integer, 3);
  f.Call("FCLOSE", {I(h)});
  // A failed value stops the read; the values before it stay as read.
  struct Case
  {
    const char* name;
    std::string bytes;
    int code;
  };
  // Both files start with 7 and "ab". The first then simply ends, which is 3; the second promises
  // 50 bytes and has one, which is 6.
  const Case cases[] = {
    {"end of the file", LittleWord(4) + LittleWord(7) + LittleWord(2) + "ab", 3},
    {"length past the file", LittleWord(4) + LittleWord(7) + LittleWord(2) + "ab" + LittleWord(50) + "x", 6},
  };
  for (const Case& c : cases)
  {
    WriteFile(f.folder.File("part.bin"), c.bytes);
    h = f.Open("part.bin", "RV");
    // Four values are asked for and the third fails. The fourth must not be tried, so both stay at
    // zero and empty.
    r = f.Call("FREAD", {I(h), Out(XfmTypeInteger), Out(XfmTypeString), Out(XfmTypeReal), Out(XfmTypeString)});
    EXPECT_EQ(r.integer, c.code) << c.name;
    EXPECT_EQ(r.outputs[0].integer, 7) << c.name;
    EXPECT_EQ(r.outputs[1].text, "ab") << c.name;
    EXPECT_EQ(r.outputs[2].real, 0.0) << c.name;
    EXPECT_EQ(r.outputs[3].text, "") << c.name;
    f.Call("FCLOSE", {I(h)});
  }
}

TEST(XfmHandles, LengthsReadFromFilesAreChecked)
{
  Files f;
  // A valid header of 512 bytes with records of 24: a count word and 20 bytes of values. The
  // relative cases below with a sound header go wrong only in what follows it.
  std::string header = LittleWord(0x55AA1234) + LittleWord(24) + std::string(504, '\0');
  struct Case
  {
    const char* name;
    std::string bytes;
    const char* mode;
    int open; // code of FOPEN (0: opens)
    int read; // code of FREAD of one string
  };
  // A length of 21 is more than the 16 bytes left after its own word. 12 fits the record, but the
  // file ends after 3. 0xFFFFFFF0 would wrap around if it were added to a 32-bit position before
  // the check. A header that is short, unsigned or has length 0 already fails the open with 1, so
  // its read code is not used.
  const Case cases[] = {
    {"count too large", header + LittleWord(1000) + LittleWord(1) + "x", "RF", 0, 6},
    {"value past the record", header + LittleWord(1) + LittleWord(21) + std::string(16, 'y'), "RF", 0, 6},
    {"value past the file", header + LittleWord(1) + LittleWord(12) + "abc", "RF", 0, 6},
    {"huge value length", header + LittleWord(1) + LittleWord(0xFFFFFFF0u), "RF", 0, 6},
    {"sequential length past the file", LittleWord(0x7FFFFFF0) + "abc", "RV", 0, 6},
    {"record length 0", LittleWord(0x55AA1234) + LittleWord(0) + std::string(504, '\0'), "RF", 1, 0},
    {"wrong signature", LittleWord(0x55AA1235) + LittleWord(24) + std::string(504, '\0'), "RF", 1, 0},
    {"short header", LittleWord(0x55AA1234), "RF", 1, 0},
  };
  for (const Case& c : cases)
  {
    WriteFile(f.folder.File("bad"), c.bytes);
    int h = f.Open("bad", c.mode);
    EXPECT_EQ(h == 0 ? f.LastError() : 0, c.open) << c.name;
    if (h)
    {
      XfmCallResult r = f.Call("FREAD", {I(h), Out(XfmTypeString)});
      EXPECT_EQ(r.integer, c.read) << c.name;
      EXPECT_EQ(r.outputs[0].text, "") << c.name;
      f.Call("FCLOSE", {I(h)});
    }
  }
}

// Reads every record slot of a relative file as make_relative.py prints them.
std::vector<std::string> ReadRecords(Files& f, const std::string& name, const std::vector<std::vector<int>>& types)
{
  // The caller passes the value types of each slot in order, with an empty list for an empty slot.
  // The list has to cover all slots, since the read after the loop expects the end of the file.
  std::vector<std::string> lines;
  int h = f.Open(name, "RF");
  EXPECT_GT(h, 0);
  lines.push_back("length " + std::to_string(f.Slot(h).recordLength));
  for (size_t n = 0; n < types.size(); n++)
  {
    std::vector<XfmCallValue> args{I(h)};
    for (int type : types[n])
      args.push_back(Out(type));
    XfmCallResult r = f.Call("FREAD", args);
    std::string line = std::to_string(n) + "\t" + std::to_string(types[n].size());
    if (types[n].empty())
    {
      EXPECT_EQ(r.integer, 4) << n;
      // Reading an empty slot gives 4 and does not move on, so the position is stepped by one from
      // the current record.
      f.Call("FRECPOS", {I(h), I(1), I(1)});
    }
    for (const XfmOutputValue& o : r.outputs)
    {
      char real[40];
      // 17 digits are enough to tell any two doubles apart, while a short value like 2.5 still
      // prints as "2.5".
      snprintf(real, sizeof real, "%.17g", o.real);
      line += o.type == XfmTypeInteger ? "\ti:" + std::to_string(o.integer)
              : o.type == XfmTypeReal  ? std::string("\tr:") + real
                                       : "\ts:" + o.text;
    }
    lines.push_back(line);
  }
  EXPECT_EQ(f.Call("FREAD", {I(h), Out(XfmTypeString)}).integer, 3);
  return lines;
}

std::vector<std::string> FixtureLines(const std::string& name)
{
  std::vector<std::string> lines;
  std::ifstream file(std::string(KAVEX_FIXTURES) + "/" + name);
  std::string line;
  while (std::getline(file, line))
    lines.push_back(line);
  return lines;
}

TEST(XfmHandles, ReadsTheFileOfThePythonWriter)
{
  Files f;
  // Works on a copy, so the stored fixture cannot be changed by the open.
  std::filesystem::copy_file(std::string(KAVEX_FIXTURES) + "/relative_python.bin", f.folder.File("p.rel"));
  const int i = XfmTypeInteger, r = XfmTypeReal, s = XfmTypeString;
  std::vector<std::string> lines = ReadRecords(f, "p.rel", {{i, r, s}, {s, i}, {}, {r, i, s}, {s}});
  EXPECT_EQ(lines, FixtureLines("relative_python.txt"));
}

TEST(XfmHandles, AProgramWritesWhatThePythonReaderReads)
{
  Files f;
  std::string path = f.folder.File("prog.rel");
  // The text of 46 bytes does not fit after -7, so record 1 keeps one value. The jump to 4 leaves
  // slot 3 empty, and the delete empties slot 2. Main adds 1 to the last error, so a result of 1
  // means no error and cannot be confused with a main that simply gave 0.
  CompiledText c = CompileText("int main()\n"
                               "{\n"
                               "  int h;\n"
                               "  h = FOPEN(\"" + path + "\", \"W\", \"\", 40);\n"
                               "  FWRITE(h, 1, 2.5, \"abc\");\n"
                               "  FWRITE(h, -7, \"a longer text that does not fit in forty bytes\");\n"
                               "  FRECPOS(h, 4);\n"
                               "  FWRITE(h, \"xyz\", 0.125);\n"
                               "  FDELREC(h, 2);\n"
                               "  FCLOSE(h);\n"
                               "  return LASTERROR() + 1;\n"
                               "}\n");
  ASSERT_EQ(c.errors, 0);
  Harness h;
  ASSERT_EQ(h.Load(c.bytes), 0);
  EXPECT_EQ(h.RunMain(), 1);
  std::string written = ReadFile(path);
  // With this variable set the test also writes its output to the named path, from which the
  // stored file can be renewed.
  if (const char* keep = getenv("KAVEX_WRITE_RELATIVE_FIXTURE"))
    WriteFile(keep, written);
  // The stored file is this program's output, checked by the Python reader
  // (relative_program.txt); only the creation time differs.
  std::string stored = ReadFile(std::string(KAVEX_FIXTURES) + "/relative_program.bin");
  ASSERT_EQ(written.size(), stored.size());
  // Bytes 0 to 7 are the signature and the record length. The next 8 are left out as the time, and
  // everything from 16 on must match.
  EXPECT_EQ(written.substr(0, 8), stored.substr(0, 8));
  EXPECT_EQ(written.substr(16), stored.substr(16));
  std::vector<std::string> expected = FixtureLines("relative_program.txt");
  // Checked with ASSERT because the lines are indexed below. Each one gives the slot number, the
  // count and the values, so the Python reader's view is compared with what the program above
  // wrote.
  ASSERT_EQ(expected.size(), 6u);
  EXPECT_EQ(expected[0], "length 44");
  EXPECT_EQ(expected[1], "0\t3\ti:1\tr:2.5\ts:abc");
  EXPECT_EQ(expected[2], "1\t1\ti:-7");
  EXPECT_EQ(expected[3], "2\t0");
  EXPECT_EQ(expected[4], "3\t0");
  EXPECT_EQ(expected[5], "4\t2\ts:xyz\tr:0.125");
}
} // namespace
