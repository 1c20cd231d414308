// Reading object files: the file checks, cut and inconsistent files (nothing
// of them stays loaded), the search path, list files and "loadwith".
#include "XfmTestSupport.h"
#include "xfm/runtime/XfmUtilities.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace
{
std::vector<uint8_t> SmallProgram(const std::string& name = "MAIN", int value = 7)
{
  std::vector<TestFunction> f(1);
  f[0].name = name;
  AddUsualAliases(f[0]);
  f[0].code.PushInt(value).Op(XfmOpReturn);
  return WriteProgram(f, UsualGlobals()).Bytes();
}

TEST(XfmLoader, HeaderChecks)
{
  struct Case
  {
    const char* what;
    std::vector<uint8_t> bytes;
    int expected;
  };
  std::vector<uint8_t> good = SmallProgram();
  // A file opens with a 12-byte header record: eight bytes of type and length, then four of
  // payload. Byte 0 belongs to the type and byte 4 to the length. Header failures give 13, while
  // damage after the header gives 31.
  std::vector<uint8_t> otherFirst = good;
  otherFirst[0] = 1;
  std::vector<uint8_t> longHeader = good;
  longHeader[4] = 8;
  const std::vector<Case> cases = {
    {"empty", {}, 13},
    {"seven bytes", std::vector<uint8_t>(good.begin(), good.begin() + 7), 13},
    {"other first record", otherFirst, 13},
    {"header length 8", longHeader, 13},
    {"good", good, 0},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    Harness h;
    EXPECT_EQ(h.Load(c.bytes), c.expected);
  }
  Harness h;
  EXPECT_EQ(h.runtime.LoadObjectFile(h.folder.File("absent.qox").c_str(), nullptr), 10);
}

TEST(XfmLoader, EveryCutOfAFileIsInvalidAndLeavesNothingLoaded)
{
  // Cuts start at 12, just past the file header, so the header checks pass and the answer is 31,
  // not 13. Even the cut at 12, which falls between two records, fails because the end record is
  // absent.
  std::vector<uint8_t> good = SmallProgram();
  // Every third length covers cuts in headers, payloads and between records.
  for (size_t cut = 12; cut < good.size(); cut += 3)
  {
    SCOPED_TRACE(cut);
    Harness h;
    EXPECT_EQ(h.Load(std::vector<uint8_t>(good.begin(), good.begin() + cut)), 31);
    EXPECT_EQ(h.runtime.FirstGlobal(), nullptr);
    EXPECT_EQ(h.runtime.RunFunction("", nullptr, nullptr), 11);
  }
}

TEST(XfmLoader, InconsistentRecordsAreInvalid)
{
  struct Case
  {
    const char* what;
    std::function<void(std::vector<TestFunction>&)> change;
  };
  // Slots 0 to 2 hold the usual aliases, so slot 9 does not exist, slot 0 is an integer and an
  // added variable gets slot 3.
  const std::vector<Case> cases = {
    {"slot beyond descriptors", [](std::vector<TestFunction>& f) { f[0].code.Operand16(XfmOpPushVI, 9); }},
    {"slot of another type", [](std::vector<TestFunction>& f) { f[0].code.Operand16(XfmOpPushVR, 0); }},
    {"literal beyond table", [](std::vector<TestFunction>& f) { f[0].code.Operand16(XfmOpPushS, 0); }},
    {"label beyond table", [](std::vector<TestFunction>& f) { f[0].code.Jump(XfmOpGoto, 3); }},
    {"jump into an instruction",
     [](std::vector<TestFunction>& f) { f[0].code.Jump(XfmOpGoto, 0); f[0].code.labels = {2}; }},
    {"unknown built-in id", [](std::vector<TestFunction>& f) { f[0].code.Builtin(5000, {}); }},
    {"too many built-in arguments", [](std::vector<TestFunction>& f) { f[0].code.PushInt(1).Builtin(114, {{3, 0}}); }},
    {"call reference beyond table", [](std::vector<TestFunction>& f) { f[0].code.Call(0, {}); }},
    {"cut instruction", [](std::vector<TestFunction>& f) { f[0].code.code.push_back(XfmOpPushI); }},
    {"alias of another type",
     [](std::vector<TestFunction>& f) { f[0].vars.push_back({"R", 3, XfmTypeInteger, 0, 0, 1, XfmVarGlobalRef}); }},
    {"alias of no global",
     [](std::vector<TestFunction>& f) { f[0].vars.push_back({"NOPE", 3, XfmTypeInteger, 0, 0, 1, XfmVarGlobalRef}); }},
    {"zero dimension", [](std::vector<TestFunction>& f) { f[0].vars.push_back({"A", 3, XfmTypeInteger, 1, 0, 1, 0}); }},
    {"bad value type", [](std::vector<TestFunction>& f) { f[0].vars.push_back({"A", 3, 9, 0, 0, 1, 0}); }},
    // A parameter outside the frame made binding the arguments write past the
    // process stack (a static one also leaked the string argument).
    {"parameter kept with the statics", [](std::vector<TestFunction>& f) {
       f[0].parameters = 1;
       f[0].vars.push_back({"ARG", 3, XfmTypeString, 0, 0, 1, XfmVarParameter | XfmVarStatic});
     }},
    {"parameter bound to a global", [](std::vector<TestFunction>& f) {
       // Name and type agree with the global S, so only the pairing of the two flags is left to
       // reject.
       f[0].parameters = 1;
       f[0].vars.push_back({"S", 3, XfmTypeString, 0, 0, 1, XfmVarParameter | XfmVarGlobalRef});
     }},
    {"init of wrong size", [](std::vector<TestFunction>& f) {
       f[0].vars.push_back({"A", 3, XfmTypeInteger, 0, 0, 1, 0});
       f[0].inits.push_back({3, {1, 2}});
     }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    // The program is valid until the change is applied, so the 31 comes from that change. Added
    // code lands behind the return, where it would not run, so the loader has to check
    // instructions that execution does not reach.
    std::vector<TestFunction> f(1);
    AddUsualAliases(f[0]);
    f[0].code.PushInt(1).Op(XfmOpReturn);
    c.change(f);
    Harness h;
    EXPECT_EQ(h.LoadProgram(f, UsualGlobals()), 31);
    EXPECT_EQ(h.runtime.FirstGlobal(), nullptr);
  }
}

TEST(XfmLoader, RecordLengthsMustMatchTheirPayloads)
{
  struct Case
  {
    const char* what;
    int type;
    std::vector<uint8_t> payload;
  };
  const std::vector<Case> cases = {
    {"short function header", XfmRecFunction, std::vector<uint8_t>(100, 0)},
    {"literal outside a function", XfmRecLiteral, std::vector<uint8_t>(16, 0)},
    {"type 5", 5, {}},
    {"second file header", XfmRecFileHeader, {1, 0, 0, 0}},
    {"global init longer than said", XfmRecGlobalInit, std::vector<uint8_t>(24, 0)},
    {"ragged label table", XfmRecLabels, std::vector<uint8_t>(6, 0)},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.what);
    // The writer puts the file header in by itself, so the record under test comes second. The end
    // record is there too, so the file is not rejected merely for being cut.
    XfmObjectWriter w;
    w.WriteRecord(c.type, c.payload);
    w.WriteEndOfFile();
    Harness h;
    EXPECT_EQ(h.Load(w.Bytes()), 31);
  }
}

TEST(XfmLoader, DuplicatesConflictsAndInitialValues)
{
  // Unit 1: F returns 1, global G integer = 5; unit 2 (loadwith): F returns 2, G real.
  TempFolder folder;
  std::vector<TestFunction> second(1);
  second[0].name = "F";
  second[0].code.PushInt(2).Op(XfmOpReturn);
  std::vector<TestGlobal> secondGlobals = {{{"G", 0, XfmTypeReal, 0, 0, 1, 0}, {}}};
  ASSERT_TRUE(WriteProgram(second, secondGlobals).SaveTo(folder.File("lib.qox")));

  std::vector<TestFunction> first(2);
  first[0].calls = {"F"};
  first[0].vars = {{"G", 0, XfmTypeInteger, 0, 0, 1, XfmVarGlobalRef}};
  // Returns F() + G, so the result shows both which F and which G was kept.
  first[0].code.Call(0, {}).Operand16(XfmOpPushVI, 0).Op(XfmOpAddI).Op(XfmOpReturn);
  first[1].name = "F";
  first[1].code.PushInt(1).Op(XfmOpReturn);
  std::vector<uint8_t> five;
  XfmPutInt32(five, 5);
  XfmObjectWriter w = WriteProgram(first, {{{"G", 0, XfmTypeInteger, 0, 0, 1, 0}, five}});
  std::vector<uint8_t> bytes = w.Bytes();
  // A loadwith record before the end, naming lib twice (the second is ignored).
  bytes.resize(bytes.size() - 8);
  XfmObjectWriter tail;
  XfmObjectWriter& t = tail;
  t.WriteLoadWith("lib");
  t.WriteLoadWith("LIB.qox");
  t.WriteEndOfFile();
  // The eight bytes cut off above were the old end record. The first 12 bytes of the tail are
  // skipped because they are a file header, and a second one makes the file invalid.
  bytes.insert(bytes.end(), t.Bytes().begin() + 12, t.Bytes().end());
  std::string path = folder.File("main.qox");
  std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), bytes.size());

  XfmRuntime runtime;
  // No output callback is set yet, so the load reports go to standard output. A single duplicate
  // message means lib was loaded once, though it is named twice in different spellings.
  testing::internal::CaptureStdout();
  ASSERT_EQ(runtime.LoadObjectFile(path.c_str(), nullptr), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "\nError: Duplicate function definition: F\n"
                 "Global variable G declared earlier with different type\n");
  std::string report;
  runtime.SetOutputCallback(&report, [](void* c, const char* t) { *(std::string*)c += t; });
  int result = 0;
  runtime.RunFunction("", &result, nullptr);
  EXPECT_EQ(result, 2 + 5); // the F loaded last wins; G keeps its first declaration
}

TEST(XfmLoader, SearchPathAndDefaultExtension)
{
  struct Case
  {
    const char* path;
    const char* expected;
  };
  // A name in capitals gets a capital extension. The dot in dir.v2 belongs to a folder and does
  // not count as an extension, while prog.bin already has one. Trailing blanks are removed before
  // the extension goes on.
  const Case cases[] = {{"prog", "prog.qox"}, {"PROG", "PROG.QOX"}, {"dir.v2/prog", "dir.v2/prog.qox"},
                        {"prog.bin", "prog.bin"}, {"data  ", "data.qox"}};
  for (const Case& c : cases)
  {
    std::string path = c.path;
    XfmAddDefaultExtension(path, "qox");
    EXPECT_EQ(path, c.expected);
  }
  TempFolder folder;
  ASSERT_TRUE(XfmObjectWriter().SaveTo(folder.File("found.qox")));
  const char* saved = getenv("QOXPATH");
  // The text is copied because a later setenv may invalidate the pointer from getenv.
  std::string savedText = saved ? saved : "";
  setenv("QOXPATH", ("/nonexistent;" + folder.path).c_str(), 1);
  // found.qox lies directly in the folder, so the sub part, split off at the backslash, must be
  // dropped. The first folder in the list does not exist and must be passed over.
  FILE* file = XfmOpenOnSearchPath("sub\\found", "qox", "rb");
  EXPECT_NE(file, nullptr);
  if (file)
    fclose(file);
  if (saved)
    setenv("QOXPATH", savedText.c_str(), 1);
  else
    unsetenv("QOXPATH");
}

TEST(XfmLoader, ListFiles)
{
  TempFolder folder;
  std::vector<TestFunction> f(1);
  f[0].code.PushInt(3).Op(XfmOpReturn);
  ASSERT_TRUE(WriteProgram(f, {}).SaveTo(folder.File("one.qox")));
  // The one useful line has blanks and a tab in front, a carriage return behind and empty lines
  // around it; the reader must strip all that.
  std::ofstream(folder.File("all.lnk")) << "\n  \t" << folder.File("one.qox") << "\r\n\n";
  std::ofstream(folder.File("empty.lnk")) << "\n\n";
  {
    XfmRuntime runtime;
    ASSERT_EQ(runtime.LoadObjectFile(("@" + folder.File("all")).c_str(), nullptr), 0);
    int result = 0;
    runtime.RunFunction("", &result, nullptr);
    EXPECT_EQ(result, 3);
  }
  {
    XfmRuntime runtime;
    // An empty list is a successful load of nothing, so only the run fails, with 11. Blanks before
    // the @ are allowed.
    EXPECT_EQ(runtime.LoadObjectFile(("  @" + folder.File("empty.lnk")).c_str(), nullptr), 0);
    EXPECT_EQ(runtime.RunFunction("", nullptr, nullptr), 11);
  }
  XfmRuntime runtime;
  EXPECT_EQ(runtime.LoadObjectFile(("@" + folder.File("none")).c_str(), nullptr), 10);
}

TEST(XfmLoader, LongSourceTextKeepsExactLineOffsets)
{
  std::vector<std::string> lines(1);
  for (int i = 1; i <= 700; i++)
    lines.push_back("x = " + std::to_string(i) + "; // " + std::string(90, 'p'));
  std::vector<TestFunction> f(1);
  // Dividing 1 by 0 forces an error message that quotes the source line marked here.
  f[0].code.FileLine(0, 690).PushInt(1).PushInt(0).Op(XfmOpDivI).Op(XfmOpReturn);
  Harness h;
  ASSERT_EQ(h.LoadProgram(f, {}, lines), 0);
  h.RunMain();
  EXPECT_NE(h.output.find(" 690: x = 690; //"), std::string::npos);
}
} // namespace
