// The compile interface: message forms, the code listing, the order and
// contents of the object records, the checked object file, and texts that
// would otherwise run the compiler out of stack.
#include "tests/xfm/XfmCompileSupport.h"
#include "tests/xfm/XfmTestSupport.h"
#include "xfm/compiler/XfmCompilerState.h"
#include "xfm/runtime/XfmOpcodes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace
{
using Lines = std::vector<std::string>;

// Reads four bytes, lowest first. The top byte is shifted as unsigned so that it can't overflow a
// signed int: FF FF FF FF gives -1. The caller must make sure that four bytes follow the offset.
int32_t Int32At(const std::vector<uint8_t>& bytes, size_t at)
{
  return (int32_t)(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | (uint32_t)bytes[at + 3] << 24);
}

// Payloads of every record of a type, in order.
std::vector<std::vector<uint8_t>> Payloads(const std::vector<uint8_t>& bytes, int type)
{
  // Each record is a four-byte type, a four-byte payload length and the payload. The walk steps
  // over 8 plus the length each time and ends when fewer than 8 bytes remain. With no record of
  // the type the list is empty, and the tests' at(0) then throws, which fails the test.
  std::vector<std::vector<uint8_t>> found;
  for (size_t at = 0; at + 8 <= bytes.size();)
  {
    int32_t length = Int32At(bytes, at + 4);
    if (Int32At(bytes, at) == type)
      found.emplace_back(bytes.begin() + at + 8, bytes.begin() + at + 8 + length);
    at += 8 + (size_t)length;
  }
  return found;
}

TEST(XfmCompileMessages, AnErrorGivesTheEchoTheMessageAndItsLine)
{
  const char* text = "int x;\nint main() {\n   x = ;\n  return 1;\n}\n";
  CompiledText withListing = CompileText(text);
  // One error, not several: the statement and brace after the faulty line must not set off further
  // messages.
  EXPECT_EQ(withListing.errors, 1);
  EXPECT_EQ(withListing.firstErrorLine, 3);
  EXPECT_EQ(withListing.messages, (Lines{"   3: x = ;", "--> Error: Invalid syntax", "--> Error occurred on line 3"}));

  // Without a listing callback the line of the error is not repeated.
  CompiledText withoutListing = CompileText(text, 0, ProjectGlobals(), false);
  EXPECT_EQ(withoutListing.messages, (Lines{"   3: x = ;", "--> Error: Invalid syntax"}));

  // With the echo flag the source lines and the messages also go to the listing.
  CompiledText echoed = CompileText(text, XfmCompileEcho);
  EXPECT_EQ(echoed.listing, (Lines{"   1: int x;", "   2: int main() {", "   3:    x = ;", "   3: x = ;",
                                   "--> Error: Invalid syntax", "--> Error occurred on line 3", "   4:   return 1;",
                                   "   5: }"}));
}

TEST(XfmCompileMessages, EchoLinesExpandTabs)
{
  CompiledText echoed = CompileText("int\tx;\n\tint y;\n", XfmCompileEcho);
  // Tab stops are every eight columns of the source text, not counting the line number in front.
  // After "int" the tab fills five blanks to reach column 8, and a leading tab fills all eight.
  EXPECT_EQ(echoed.listing, (Lines{"   1: int     x;", "   2:         int y;"}));
}

TEST(XfmCompileMessages, AnErrorInAnIncludedFileNamesTheFileAndItsOwnLine)
{
  TempFolder folder;
  std::ofstream(folder.File("part.inc")) << "int f()\n{\n  return 1 +;\n}\n";
  CompiledText compiled =
      CompileText("#include \"part.inc\"\nint main() { return f(); }\n", 0, ProjectGlobals(), true, folder.path);
  std::string name = folder.File("part.inc");
  EXPECT_EQ(compiled.errors, 1);
  EXPECT_EQ(compiled.firstErrorLine, 3);
  EXPECT_EQ(compiled.messages, (Lines{"   3 [" + name + "]: return 1 +;", "--> Error: Syntax error",
                                      "--> Error occurred on line 3 in " + name}));
}

TEST(XfmCompileMessages, APreprocessorErrorHasNoLine)
{
  CompiledText compiled = CompileText("#endif\nint main() { return 1; }\n");
  EXPECT_EQ(compiled.errors, 1);
  // Zero stands for no line. The listing callback is set here, yet no "Error occurred on line"
  // message follows, unlike for the syntax errors above.
  EXPECT_EQ(compiled.firstErrorLine, 0);
  EXPECT_EQ(compiled.messages, (Lines{"--> Error: #endif found without matching #if"}));
}

TEST(XfmCompileMessages, DeclarationWarningsAreNotCounted)
{
  // The second prototype differs from the first in both type and argument count, so it draws two
  // warnings. Names are reported in capitals, f as F.
  CompiledText compiled = CompileText("unsigned int n;\nprototype int f(1);\nprototype real f(2);\n"
                                      "int main() { return 1; }\n");
  EXPECT_EQ(compiled.errors, 0);
  EXPECT_EQ(compiled.messages,
            (Lines{"--> Warning: unsigned type is not supported", "--> Problem occurred on line 1",
                   "--> Warning: Function F was declared earlier with a different type.",
                   "--> Warning: Function F was declared earlier with a different # arguments."}));
}

TEST(XfmCompileListing, EveryInstructionAndLabelIsListedWithItsOffset)
{
  CompiledText simple = CompileText("void f()\n{\n  int x;\n  x = 1;\n}\n", XfmCompileCodeListing);
  // Offsets are hexadecimal and grow by the size of each instruction: LINE and PUSHI take 5 bytes
  // and STORVI takes 3, so RETURN lands on 000D.
  EXPECT_EQ(simple.listing, (Lines{"0000:\tLINE\t4 (1)", "0005:\tPUSHI\t1", "000A:\tSTORVI\tX", "000D:\tRETURN"}));

  // Chosen to cover a call with mixed argument types, a loop with its two labels, and a built-in
  // whose argument and result both need converting.
  const char* text = "int g(string s, real r)\n{\n  return 1;\n}\nvoid f()\n{\n  int i;\n  while (i < 2)\n"
                     "    i = g(\"ab\", 1.5);\n  i = abs(-i);\n}\n";
  CompiledText compiled = CompileText(text, XfmCompileCodeListing);
  EXPECT_EQ(compiled.errors, 0);
  // Things to know when this list changes: g gets a closing PUSHI 0 and RETURN even after its own
  // return, and offsets start again at 0000 for f. Arguments are pushed last first, 1.5 before
  // "ab". Labels take no bytes, so $1 falls on 003C, right after the 3-byte GOTO at 0039. As abs
  // works on reals, CVTIR comes before it and CVTRI before the result is stored in the integer.
  EXPECT_EQ(compiled.listing,
            (Lines{"0000:\tLINE\t3 (1)", "0005:\tPUSHI\t1", "000A:\tRETURN", "000B:\tPUSHI\t0", "0010:\tRETURN",
                   "$0:\tLABEL\t0", "0000:\tLINE\t8 (1)", "0005:\tPUSHVI\tI", "0008:\tPUSHI\t2", "000D:\tLTI",
                   "000E:\tIFfalse\t$1", "0011:\tLINE\t9 (1)", "0016:\tPUSHR\t1.500000", "001F:\tPUSHS\t\"ab\"",
                   "0022:\tCALL\tG(S,R)", "0036:\tSTORVI\tI", "0039:\tGOTO\t$0", "$1:\tLABEL\t1",
                   "003C:\tLINE\t10 (1)", "0041:\tPUSHVI\tI", "0044:\tNEGI", "0045:\tCVTIR",
                   "0046:\tLIBFUN\tABS(R)", "0052:\tCVTRI", "0053:\tSTORVI\tI", "0056:\tRETURN"}));
}

// An opcode outside the table, which only a fault of the code generator
// could emit, is listed by its number after the offset; a known one by its
// mnemonic. The offsets count the one byte each instruction took.
TEST(XfmCompileListing, AnUnknownOpcodeIsListedByItsNumber)
{
  // The state is filled in by hand, because no source text is meant to produce these opcodes. The
  // callback gets the state's user pointer back, here the list of lines.
  XfmCompilerState state;
  Lines listed;
  state.user = &listed;
  state.listingFunction = [](void* user, const char* text) {
    static_cast<Lines*>(user)->push_back(text);
  };
  state.flags = XfmCompileCodeListing;
  // Emit appends to the code of the current function, so one must exist. The functions list owns
  // it and state.function only points at it.
  state.functions.push_back(std::make_unique<XfmFunctionSymbol>());
  state.function = state.functions.back().get();
  // XfmOpcodeCount + 1 comes out as 80, which both expected lists below spell out. A change in the
  // number of opcodes therefore means changing them too.
  for (int op : {0, static_cast<int>(XfmOpReturn), XfmOpcodeCount + 1, 255})
    state.Emit(op);
  EXPECT_EQ(listed, (Lines{"0000:\topcode = 0", "0001:\tRETURN", "0002:\topcode = 80",
                           "0003:\topcode = 255"}));
  EXPECT_EQ(state.function->code, (std::vector<uint8_t>{0, static_cast<uint8_t>(XfmOpReturn), 80, 255}));
}

TEST(XfmCompileListing, AStringSwitchKeepsItsValueInTheFirstTemporary)
{
  CompiledText compiled = CompileText("void f(string s)\n{\n  switch (s) { case \"a\": break; }\n}\n",
                                      XfmCompileCodeListing);
  EXPECT_EQ(compiled.errors, 0);
  // Looks for a part of a line, so the test doesn't depend on offsets, which shift whenever the
  // generated code changes.
  auto has = [&](const std::string& line) {
    for (const std::string& l : compiled.listing)
      if (l.find(line) != std::string::npos)
        return true;
    return false;
  };
  EXPECT_TRUE(has("\tSTORVS\t$TEMP0$"));
  EXPECT_TRUE(has("\tPUSHVS\t$TEMP0$"));
  EXPECT_TRUE(has("\tEQS"));
}

TEST(XfmObjectRecords, OneMainFunctionWritesItsRecordsInOrder)
{
  CompiledText compiled = CompileText("int main()\n{\n  int a;\n  a = 1;\n  return a;\n}\n");
  ASSERT_EQ(compiled.errors, 0);
  // The three 7s are the host globals that CompileText declares by default, and the 3 is the local
  // variable a.
  EXPECT_EQ(RecordTypes(compiled.bytes), (std::vector<int>{10, 1, 3, 2, 13, 7, 7, 7, 18, 19, 11}));

  // The function record: name, type, code size, counts, number, lines, flags.
  std::vector<uint8_t> header = Payloads(compiled.bytes, XfmRecFunction).at(0);
  // The layout is fixed: a zero-terminated name at the start, one type byte at 62, and four-byte
  // numbers from 64 to the last one at 100, which makes 104 bytes.
  ASSERT_EQ(header.size(), 104u);
  EXPECT_EQ(std::string((const char*)header.data()), "MAIN");
  EXPECT_EQ(header[62], XfmTypeInteger);
  std::vector<uint8_t> code = Payloads(compiled.bytes, XfmRecCode).at(0);
  // The size in the function record must equal the payload length of the function's code record.
  EXPECT_EQ(Int32At(header, 64), (int32_t)code.size());
  EXPECT_EQ(Int32At(header, 68), -1); // no prototype
  EXPECT_EQ(Int32At(header, 72), 0);  // parameters
  EXPECT_EQ(Int32At(header, 76), 1);  // locals
  EXPECT_EQ(Int32At(header, 80), 0);  // labels
  EXPECT_EQ(Int32At(header, 84), 0);  // strings
  EXPECT_EQ(Int32At(header, 88), 0);  // function number
  EXPECT_EQ(Int32At(header, 92), 1);  // first line
  EXPECT_EQ(Int32At(header, 96), 6);  // closing brace
  EXPECT_EQ(Int32At(header, 100), 0); // not static

  // The host's globals: flags bit 0 always, bit 1 static, bit 3 host-declared.
  std::vector<std::vector<uint8_t>> globals = Payloads(compiled.bytes, XfmRecGlobal);
  EXPECT_EQ(std::string((const char*)globals[0].data()), "RECORDNUMBER");
  EXPECT_EQ(Int32At(globals[0], 80), 1 | 2 | 8);
  EXPECT_EQ(std::string((const char*)Payloads(compiled.bytes, XfmRecSourceNames).at(0).data()), "Source");

  // With the source-line flag the text follows the names.
  CompiledText withLines = CompileText("int main()\n{\n  return 1;\n}\n", XfmCompileSourceLines, {});
  // The empty host list removes the 7s, and main has no locals, so the 3 is missing as well. Types
  // 15 and 16 are what the flag adds, just before the closing 11.
  EXPECT_EQ(RecordTypes(withLines.bytes), (std::vector<int>{10, 1, 2, 13, 18, 19, 15, 16, 11}));
}

TEST(XfmObjectRecords, AFunctionRecordsEachGlobalItUsesAsAnAlias)
{
  CompiledText compiled = CompileText("real total;\nvoid f() { total = recordnumber; }\n");
  ASSERT_EQ(compiled.errors, 0);
  std::vector<std::vector<uint8_t>> locals = Payloads(compiled.bytes, XfmRecVariable);
  // f declares no variables of its own, so both records come from globals it mentions. They follow
  // the order of use in the statement, not that of declaration, where RECORDNUMBER comes first.
  ASSERT_EQ(locals.size(), 2u);
  EXPECT_EQ(std::string((const char*)locals[0].data()), "TOTAL");
  EXPECT_EQ(std::string((const char*)locals[1].data()), "RECORDNUMBER");
  EXPECT_EQ(Int32At(locals[0], 80) & 1, 1);
  EXPECT_EQ(Int32At(locals[1], 80) & 1, 1);
  // The program's own global follows the host's; only it counts as made by the program.
  EXPECT_EQ(compiled.globals, (Lines{"RECORDNUMBER", "MISSINGVALUE", "DOINGSCORE", "TOTAL"}));
}

TEST(XfmObjectRecords, SourceLineOffsetsAreFullThirtyTwoBitOffsets)
{
  std::string text = "int main()\n{\n";
  // Each comment line is 78 bytes with its newline. After the 13 bytes of the first two lines, the
  // return statement starts at 13 + 800 * 78 = 62413 in the source, well past what a signed 16-bit
  // offset can hold.
  for (int i = 0; i < 800; i++)
    text += "  // a comment line that makes the text longer than thirty-two thousand bytes\n";
  text += "  return 1;\n}\n";
  CompiledText compiled = CompileText(text, XfmCompileSourceLines, {});
  ASSERT_EQ(compiled.errors, 0);
  std::vector<uint8_t> source = Payloads(compiled.bytes, XfmRecSourceText).at(0);
  std::vector<uint8_t> offsets = Payloads(compiled.bytes, XfmRecSourceLines).at(0);
  int lastLine = 2 + 800 + 1;
  // The table is indexed by line number, with an entry 0 in front: 805 entries of four bytes for
  // 804 lines.
  ASSERT_EQ(offsets.size(), (size_t)(lastLine + 2) * 4);
  int32_t at = Int32At(offsets, lastLine * 4);
  EXPECT_GT(at, 32767);
  // Building the string from a bare pointer stops at the first zero byte, so this also checks that
  // each stored line is ended by one.
  EXPECT_EQ(std::string((const char*)source.data() + at), "  return 1;");
}

TEST(XfmCompileToObjectFile, AFailedWriteIsACompilationError)
{
  XfmSourceReader reader;
  reader.AddText("int main() { return 1; }\n");
  XfmCompiler compiler;
  CompiledText out;
  // Opening /dev/full succeeds but every write to it fails with "no space left". The program text
  // is valid, so the one error reported can come only from writing the object file.
  int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  EXPECT_EQ(XfmCompileToObjectFile(compiler, reader, full, &out, 0, KeepListing, KeepMessage), 1);
  EXPECT_EQ(out.messages, (Lines{"--> Error: Unable to write the XFM object file."}));
}

TEST(XfmCompileToObjectFile, AWrittenFileLoadsAndRuns)
{
  TempFolder folder;
  std::string path = folder.File("prog.qox");
  // O_EXCL makes the open fail if the file already exists, so what is loaded later must have been
  // written by this compilation.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  XfmSourceReader reader;
  reader.AddText("int n;\nint main() { n = 6 * 7; return n; }\n");
  XfmCompiler compiler;
  CompiledText out;
  ASSERT_EQ(XfmCompileToObjectFile(compiler, reader, fd, &out, 0, nullptr, KeepMessage), 0);
  XfmRuntime runtime;
  ASSERT_EQ(runtime.LoadObjectFile(path.c_str(), nullptr), 0);
  // Starts at 0 so that the 42 can come only from the program's 6 * 7.
  int result = 0;
  runtime.RunFunction("", &result, nullptr);
  EXPECT_EQ(result, 42);
}

TEST(XfmCompileLimits, RunawayNestingEndsWithAnErrorNotAStackOverflow)
{
  struct Case
  {
    std::string text;
    std::string message;
  };
  // Each kind of nesting needs a limit of its own in the compiler: brackets, signs, blocks and
  // powers. The compiler runs inside the test process, so a real stack overflow would end the
  // whole run and not just fail this test.
  std::vector<Case> cases = {
      {"int main() { return " + std::string(100000, '(') + "1; }\n", "--> Error: Expression is too complex"},
      {"int main() { int x; x = " + std::string(50000, '-') + "x; }\n", "--> Error: Syntax error"},
      {"int main() { " + std::string(100000, '{') + "\n", "--> Error: Statements are nested too deeply"},
      {"int main() { return 2" + std::string(100000, '^') + "2; }\n", "--> Error: Syntax error"},
  };
  // A long sum nests without any brackets, so the limit on expressions must catch operator chains
  // too. The break after each term keeps the lines short enough for all 5000 terms to be read.
  std::string chain = "int main() { int x; x = 1";
  for (int i = 0; i < 5000; i++)
    chain += " + x\n"; // lines are cut at 999 characters
  cases.push_back({chain + "; return x; }\n", "--> Error: Expression is too complex"});
  std::string powers = "int main() { real x; x = 1";
  for (int i = 0; i < 5000; i++)
    powers += " ^ 1";
  cases.push_back({powers + "; return 1; }\n", "--> Error: Expression is too complex"});
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.message);
    CompiledText compiled = CompileText(c.text);
    // Only the presence of the expected message is checked, not the number of errors, since a text
    // broken off this way may well cause further messages.
    EXPECT_GT(compiled.errors, 0);
    bool found = false;
    for (const std::string& m : compiled.messages)
      found = found || m == c.message;
    EXPECT_TRUE(found);
  }
}
} // namespace
