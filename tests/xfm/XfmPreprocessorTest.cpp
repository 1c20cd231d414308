// The XFM preprocessor: conditionals, continuations, #include, macros, the
// built-in macros and #if expressions. Every expected text is worked out by
// hand from the directive rules.
#include "xfm/compiler/XfmSourceReader.h"
#include "xfm/library/XfmDateTime.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Feeds short sources to XfmSourceReader and compares the text it gives, and the errors it
// reports, with expected values. A Collected is handed to the reader as the user pointer; the
// callbacks cast it back and append to it, so it must outlive the reading. RunCases compares whole
// error lists, so an extra, repeated or reordered error fails the case. The include tests work on
// real files in a temporary directory and also record file names with their numbers and the (file,
// line) positions.
struct Collected
{
  std::vector<std::string> errors;
  std::vector<std::pair<std::string, int>> names;
  std::vector<std::pair<int, int>> positions;
};

void OnError(void* user, const char* text)
{
  static_cast<Collected*>(user)->errors.push_back(text);
}

void OnName(void* user, const char* name, int number)
{
  static_cast<Collected*>(user)->names.emplace_back(name, number);
}

void OnPosition(void* user, int file, int line)
{
  static_cast<Collected*>(user)->positions.emplace_back(file, line);
}

// Character 0 marks the end of the input. Directives are worked off while characters are pulled,
// so errors and positions are complete once this returns.
std::string ReadAll(XfmSourceReader& reader)
{
  std::string out;
  for (int c = reader.NextChar(); c != 0; c = reader.NextChar())
    out += (char)c;
  return out;
}

// Each call has a new reader, so macros defined by one case are unknown to the next. The error
// callback must be set before reading, or the errors would appear in the returned text.
std::string Preprocess(const std::string& text, Collected& collected)
{
  XfmSourceReader reader;
  reader.AddText(text.c_str());
  reader.SetErrorCallback(&collected, OnError);
  return ReadAll(reader);
}

std::string Repeat(const std::string& text, int count)
{
  std::string out;
  for (int i = 0; i < count; ++i)
    out += text;
  return out;
}

// errors lists the messages in the order they are reported; an empty list demands that there are
// none.
struct Case
{
  const char* name;
  std::string input;
  std::string output;
  std::vector<std::string> errors;
};

void RunCases(const std::vector<Case>& cases)
{
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    Collected collected;
    EXPECT_EQ(Preprocess(c.input, collected), c.output);
    EXPECT_EQ(collected.errors, c.errors);
  }
}

TEST(XfmPreprocessor, CharactersAndConditionals)
{
  // The '|' in some inputs is plain text that shows where reading resumes when no line break
  // follows #endif. In the nested case the inner #else must not switch text on, because the outer
  // #if is false; the outer #else then gives C. An #if without '(' is reported but opens no level,
  // or the missing #endif would be a second error.
  RunCases({
      {"## gives #", "##define x\n", "#define x\n", {}},
      {"# in a literal", "s = \"a#b\";\n", "s = \"a#b\";\n", {}},
      {"# in a comment", "// #foo\nx /* #bar */\n", "// #foo\nx /* #bar */\n", {}},
      {"# before a blank", "a # b\n", "a # b\n", {}},
      {"continuation", "a = 1 + \\\n2;\n", "a = 1 + 2;\n", {}},
      {"backslash kept", "s = \"a\\tb\";\n", "s = \"a\\tb\";\n", {}},
      {"#{ and #}", "#{x#}\n", "{x}\n", {}},
      {"if else", "#if (0)\nA\n#else\nB\n#endif\nC\n", "B\nC\n", {}},
      {"inactive region skips both branches",
       "#if (0)\n#if (1)\nA\n#else\nB\n#endif\n#else\nC\n#endif\n", "C\n", {}},
      {"ifblank, empty line", "#ifblank\nY\n#endif\n", "Y\n", {}},
      {"ifblank, blank parentheses", "#ifblank(   )Y#endif|", "Y|", {}},
      {"ifnotblank", "#ifnotblank(x)Y#endif|", "Y|", {}},
      {"ifnblank of a blank", "#ifnblank( )Y#else N#endif|", "N|", {}},
      {"ifblank sees expanded macros", "#define E\n#ifblank(#E)Y#endif|", "Y|", {}},
      {"endif without if", "#endif\nx\n", "x\n", {"#endif found without matching #if"}},
      {"else without if", "#else\nx\n", "x\n", {"#else found that is not in #if block"}},
      {"missing endif reported once", "#if (1)\nx\n#if (0)\ny\n", "x\n",
       {"There is a #if that was not terminated by a matching #endif"}},
      {"if without parenthesis", "#if 1\nx\n", "1\nx\n", {"'(' missing after #if"}},
      {"ifdef and ifndef", "#define D\n#ifdef D\nA\n#endif\n#ifndef D\nB\n#endif\n", "A\n", {}},
      {"go and run do nothing", "#go#run x\n", " x\n", {}},
  });
}

TEST(XfmPreprocessor, IfNestingStopsAtFortyNineLevels)
{
  std::string inner = "X\n";
  std::string tail = "Y\n";
  // With 51 levels, numbers 50 and 51 are both refused, which gives two errors. The #else belongs
  // to a refused level, so it must neither bring X back nor be reported as unmatched.
  RunCases({
      {"49 levels", Repeat("#if (1)\n", 49) + inner + Repeat("#endif\n", 49) + tail, "X\nY\n", {}},
      // The refused level keeps its #endif, so the text after all of them is read.
      {"50 levels", Repeat("#if (1)\n", 50) + inner + Repeat("#endif\n", 50) + tail, "Y\n",
       {"#if blocks are nested too deeply"}},
      {"51 levels, else inside the refused ones",
       Repeat("#if (1)\n", 51) + "#else\n" + inner + Repeat("#endif\n", 51) + tail, "Y\n",
       {"#if blocks are nested too deeply", "#if blocks are nested too deeply"}},
  });
}

// The number in parentheses after the name is the count of arguments, and #1, #2 in the body stand
// for them. A comma inside inner parentheses does not split, so #TWO(x,(y,z)) has x and (y,z); an
// argument left out is empty, so #TWO(x) gives "-x".
TEST(XfmPreprocessor, MacroDefinitionsAndCalls)
{
  // The outer braces of a body are dropped and plain inner ones are counted to find its end. "#{"
  // is a literal brace outside that count, so in the three-line body the first "}" already closes
  // it. In the self reference each call still has its ")" to give, so twenty sources pile up
  // before the next call is refused, and the twenty parentheses then close.
  RunCases({
      {"one argument", "#define SQR(1) ((#1)*(#1))\n#SQR(a+1)\n", "((a+1)*(a+1))\n", {}},
      {"arguments by number", "#define TWO(2) #2-#1\n#TWO(x,(y,z)) #TWO(x)\n", "(y,z)-x -x\n", {}},
      {"no argument list", "#define TWO(2) [#1]\n#TWO;\n", "[];\n", {}},
      {"#0 is #1", "#define F(1) <#0>\n#F(q)\n", "<q>\n", {}},
      {"parenthesis after the name", "#define X (a+b)\nX\n", "a+b)\nX\n",
       {"Invalid #define of macro: X"}},
      {"line comment left out", "#define PI 3.14159 // comment\n#PI;\n", "3.14159 ;\n", {}},
      {"block comment left out", "#define Q 1/* two */+2\n#Q\n", "1+2\n", {}},
      {"braced body over three lines", "#define B {x\n#{y\nz}\n#B\n", "x\n{y\nz\n", {}},
      {"nested braces kept", "#define B {a{b}c}\n#B\n", "a{b}c\n", {}},
      {"body joined by a continuation", "#define C 1 + \\\n2\n#C\n", "1 + 2\n", {}},
      {"undef", "#define N 5\n#undef N\n#ifdef N\nA\n#else\nB\n#endif\n", "\nB\n", {}},
      {"redefinition replaces", "#define N 5\n#define N 6\n#N\n", "6\n", {}},
      {"names ignore case", "#define Big 7\n#BIG\n", "7\n", {}},
      {"macro inside a macro", "#define A 1\n#define B [#A+#A]\n#B\n", "[1+1]\n", {}},
      {"macro inside an argument", "#define A 4\n#define F(1) [#1]\n#F(#A)\n", "[4]\n", {}},
      {"undefined macro passes through", "#foo bar\n", "#foo bar\n",
       {"Use of undefined macro: #foo"}},
      {"undefined macro skipped when inactive", "#if (0)\n#foo\n#endif\n", "", {}},
      {"self reference stops at twenty sources", "#define R {(#R)}\n#R\n",
       Repeat("(", 20) + Repeat(")", 20) + "\n", {"Macro calls are nested too deeply: #R"}},
  });
}

TEST(XfmPreprocessor, BuiltinMacros)
{
  // Blanks around an argument are dropped, so #strlen( abc ) is 3, and empty parentheses count as
  // 0 arguments. The comparison macros give 1 or 0, while #strcmp and #stricmp give -1, 0 or 1.
  // #cmpne is reported under the name #cmpneq. A call with the wrong count yields no text and
  // reading goes on after it.
  RunCases({
      {"strlen", "#strlen(abc) #strlen( abc ) #length()x", "3 5 x",
       {"The #strlen macro requires 1 arguments. You specified 0."}},
      {"strlen of two", "#strlen(a,b)", "", {"The #strlen macro requires 1 arguments. You specified 2."}},
      {"comparisons", "#cmpeq(a,a)#cmpeq(a,A)#cmpne(a,A)#cmpneq(a,a)", "1010", {}},
      {"strcmp and stricmp", "#stricmp(a,A) #strcmp(a,b) #strcmp(b,a) #stricmp(B,a)", "0 -1 1 1", {}},
      {"cmpne count", "#cmpne(a)", "", {"The #cmpneq macro requires 2 arguments. You specified 1."}},
      {"concat", "#concat(ab,cd,ef) #concat((a,b),c)", "abcdef (a,b)c", {}},
      {"nested calls", "#strlen(#concat(ab,cde))", "5", {}},
      {"error", "#error(bad,thing)x", "x", {"bad thing"}},
      {"unknown", "#foo(1)x", "x", {"Unrecognized preprocessor macro: #foo"}},
      {"unterminated", "#concat(a,b", "", {"Argument list for concat macro is not terminated"}},
  });
}

TEST(XfmPreprocessor, IfExpressions)
{
  struct Row
  {
    const char* expression;
    bool value;
  };
  // The rows are chosen so that wrong grouping changes the result: "1 || 0 && 0" would be false if
  // read from left to right, and 10-2-3 would be 11 if grouped from the right. Division drops the
  // fraction towards zero, and 2147483647+1 wraps to a negative 32-bit value.
  const Row rows[] = {
      {"2+3*4 == 14", true}, {"1 || 0 && 0", true}, {"(1 || 0) && 0", false},
      {"10-2-3 = 5", true},  {"7/2 == 3", true},    {"-7/2 == -3", true},
      {"!0 & 3 != 4", true}, {"5 >= 6", false},     {"5 > 4", true},
      {"4 <= 4", true},      {"3 < 3", false},      {"-(2+3) == 0-5", true},
      {"!5", false},         {"+0", false},         {"2147483647+1 < 0", true},
  };
  for (const Row& row : rows)
  {
    SCOPED_TRACE(row.expression);
    Collected collected;
    // Both branches carry text, so an #if that was skipped altogether cannot pass for a false one.
    std::string text = std::string("#if (") + row.expression + ")\nT\n#else\nF\n#endif\n";
    EXPECT_EQ(Preprocess(text, collected), row.value ? "T\n" : "F\n");
    EXPECT_TRUE(collected.errors.empty());
  }
  // After an error the value found so far still decides the branch: 7/0 stays 7 and "((1)" is 1,
  // so T is read, whereas "()" has no value and counts as false.
  RunCases({
      {"divide by 0 keeps the left value", "#if (7/0)\nT\n#endif\n", "T\n",
       {"Divide by 0 in #if expression"}},
      {"macro in an expression", "#define N 3\n#if (#N*2 == 6)\nT\n#endif\n", "T\n", {}},
      {"extra right parenthesis", "#if ()\nT\n#endif\n", "",
       {"Extra right parenthesis in #if expression"}},
      {"not terminated", "#if ((1)\nT\n#endif\n", "T\n", {"#if expression is not properly terminated"}},
  });
  Collected collected;
  Preprocess("#if ((1 x)\nT\n#endif\n", collected);
  // Just the first error is compared, as one broken expression may lead to more.
  ASSERT_FALSE(collected.errors.empty());
  EXPECT_EQ(collected.errors[0], "Mismatched parentheses in #if expression");
}

TEST(XfmPreprocessor, RunawayTextEndsWithAnError)
{
  // A macro that calls itself last leaves the stack before the next call.
  Collected tail;
  // The nesting limit of twenty cannot catch this, as the depth does not grow. A separate bound
  // has to end it, here after 10000 expansions, with the same message.
  EXPECT_EQ(Preprocess("#define A x#A\n#A\n", tail), Repeat("x", 10000) + "\n");
  EXPECT_EQ(tail.errors, std::vector<std::string>{"Macro calls are nested too deeply: #A"});

  Collected calls;
  // Here the depth comes from calls inside arguments, which are not yet complete when the next one
  // starts. The checks ask for an orderly error instead of an exhausted stack.
  Preprocess(Repeat("#strlen(", 5000) + "a" + Repeat(")", 5000), calls);
  ASSERT_FALSE(calls.errors.empty());
  EXPECT_EQ(calls.errors[0], "Macro calls are nested too deeply: #strlen");

  Collected parentheses;
  Preprocess("#if (" + Repeat("(", 5000) + "1" + Repeat(")", 5000) + ")\nT\n#endif\n", parentheses);
  ASSERT_FALSE(parentheses.errors.empty());
  EXPECT_EQ(parentheses.errors[0], "#if expression is nested too deeply");

  // Each undefined word looks for '(' through the directive handler.
  Collected words;
  std::string chain = Repeat("#a", 5000) + "\n";
  EXPECT_EQ(Preprocess(chain, words), chain);
  // These words are not nested, so no limit may cut them short: all 5000 pass through unchanged,
  // each with its own error.
  EXPECT_EQ(words.errors, std::vector<std::string>(5000, "Use of undefined macro: #a"));

  Collected ifs;
  // #if and #ifblank open each other in turn and nothing is closed. The test asks that reading
  // ends and that something is reported, not which message comes first.
  Preprocess(Repeat("#if (#ifblank(", 2000) + "x", ifs);
  EXPECT_FALSE(ifs.errors.empty());
}

TEST(XfmPreprocessor, MacroTextHasALengthLimit)
{
  // A macro that calls itself with an open parenthesis: each call's arguments
  // are the rest of the caller's text, twice; without a limit the text doubled
  // until memory ran out.
  Collected doubling;
  Preprocess("#define M(1) #M(#1#1\n#M(x\n", doubling);
  ASSERT_FALSE(doubling.errors.empty());
  EXPECT_EQ(doubling.errors[0], "Arguments of macro #M are longer than 65536 characters");

  // Few calls, each giving megabytes.
  Collected wide;
  // The argument of 60000 characters stays below the 65536 limit, so the total is what counts: 200
  // copies would make 12000000 characters, more than the 8388608 allowed.
  std::string out = Preprocess("#define W(1) " + Repeat("#1", 200) + "\n#W(" + Repeat("x", 60000) + ")\n", wide);
  EXPECT_EQ(wide.errors, std::vector<std::string>{"Macro expansions are longer than 8388608 characters"});
  EXPECT_LE(out.size(), (size_t)8388608 + 2);
}

TEST(XfmPreprocessor, DateWithoutArgumentsTakesTheFollowingBlanks)
{
  // The date is taken before and after the expansion, and either is accepted, because midnight may
  // pass in between.
  char before[512], after[512];
  XfmFormatTime(before, sizeof before, "%x", XfmNow());
  Collected collected;
  // Without parentheses #date looks past the blanks and the line break for a '(', and what it
  // skipped is gone: X follows the date directly.
  std::string out = Preprocess("#date \n  X", collected);
  XfmFormatTime(after, sizeof after, "%x", XfmNow());
  EXPECT_TRUE(out == std::string(before) + "X" || out == std::string(after) + "X") << out;
  out = Preprocess("#time(\"%Y\")", collected);
  XfmFormatTime(after, sizeof after, "%Y", XfmNow());
  EXPECT_EQ(out, after);
}

TEST(XfmPreprocessor, ErrorWithoutCallbackIsReadAsText)
{
  // With no callback set, the reader places an error in the text itself. The invalid #if counts as
  // false, so T is skipped; the surplus #endif is the error that gets dropped, and the #else after
  // b is the one that shows again.
  XfmSourceReader reader;
  reader.AddText("a\n#if (x)\nT\n#endif\n#endif\nb\n#else\n");
  // The errors that come while the first is still waiting are dropped; once
  // it has been read, a later error shows again.
  EXPECT_EQ(ReadAll(reader), "a\n\n --> Error: Invalid item in #if expression <--\nb\n"
                             "\n --> Error: #else found that is not in #if block <--\n");
}

// Gives each test a new directory holding inc.xfm and removes it afterwards. Files have to be made
// through Write, since TearDown deletes the recorded paths and rmdir fails on a directory that is
// not empty.
class XfmIncludeTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    // mkdtemp writes the final name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/xfm_include_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    Write("inc.xfm", "B1\nB2\n");
  }
  void TearDown() override
  {
    for (const std::string& file : files_)
      std::remove(file.c_str());
    rmdir(directory_.c_str());
  }
  std::string Write(const std::string& name, const std::string& text)
  {
    std::string path = directory_ + "/" + name;
    // The temporary stream is closed at the end of this statement, so the text can be read as soon
    // as Write returns.
    std::ofstream(path) << text;
    files_.push_back(path);
    return path;
  }
  std::string directory_;
  std::vector<std::string> files_;
};

TEST_F(XfmIncludeTest, FileIsReadBeforeTheRestOfTheLine)
{
  Collected collected;
  XfmSourceReader reader;
  reader.AddText("A\n#include \"inc.xfm\" tail\n#include <inc.xfm>\nC\n");
  reader.SetIncludeDirectory(directory_.c_str());
  reader.SetErrorCallback(&collected, OnError);
  reader.SetFileNameCallback(&collected, OnName);
  reader.SetPositionCallback(&collected, OnPosition);
  // The text of the file comes in at the directive, and " tail" follows once the file has ended.
  EXPECT_EQ(ReadAll(reader), "A\nB1\nB2\n tail\nB1\nB2\n\nC\n");
  EXPECT_TRUE(collected.errors.empty());
  // The same file twice keeps one name and number.
  std::string path = directory_ + "/inc.xfm";
  // The text given to AddText is reported as "Source" with number 1; the included file gets 2.
  std::vector<std::pair<std::string, int>> names = {{"Source", 1}, {path, 2}};
  EXPECT_EQ(collected.names, names);
  // Lines of the file are reported with its number; the program text goes on
  // with its own line numbers.
  std::vector<std::pair<int, int>> positions = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {1, 2},
                                                {1, 3}, {2, 1}, {2, 2}, {1, 3}, {1, 4}};
  EXPECT_EQ(collected.positions, positions);
}

TEST_F(XfmIncludeTest, OpenFileLeavesTheReaderAloneOnFailure)
{
  XfmSourceReader reader;
  EXPECT_EQ(reader.OpenFile((directory_ + "/missing.xfm").c_str()), 0);
  // The failed open left no input behind, and the same reader can still open another file
  // afterwards.
  EXPECT_EQ(reader.NextChar(), 0);
  Write("crlf.xfm", "a\r\nb\r\n");
  EXPECT_EQ(reader.OpenFile((directory_ + "/crlf.xfm").c_str()), 1);
  // The carriage returns are dropped, so both styles of line ending give the same text.
  EXPECT_EQ(ReadAll(reader), "a\nb\n");
}

TEST_F(XfmIncludeTest, SearchPathAndFailures)
{
  std::string text = "#include \"inc.xfm\"\n";
  Collected found;
  XfmSourceReader reader;
  reader.AddText(text.c_str());
  reader.SetErrorCallback(&found, OnError);
  // Entries are separated by semicolons. The empty first one and the directory that does not exist
  // are passed over, and the blanks around each entry are ignored, so the third one finds the
  // file.
  reader.SetSearchPath(("; /nonexistent/dir ; " + directory_).c_str());
  EXPECT_EQ(ReadAll(reader), "B1\nB2\n\n");
  EXPECT_TRUE(found.errors.empty());

  // Preprocess sets no directories, so the bare name fails although the file exists. A missing
  // closing quote is reported, but the name ends with the line and the file is still read.
  RunCases({
      {"not found without directories", text, "\n", {"Unable to open #include file: inc.xfm"}},
      {"no quote", "#include inc.xfm\n", "inc.xfm\n", {"#include missing open quote mark"}},
      {"no closing quote", "#include \"" + directory_ + "/inc.xfm\nX\n", "B1\nB2\n\nX\n",
       {"#include file specification missing closing quote"}},
  });

  // Only a regular file of a bounded size is read: a device never ends.
  std::string big = Write("big.xfm", "");
  // Extends the empty file to one byte over the limit without writing 16 MB of data.
  ASSERT_EQ(truncate(big.c_str(), XfmSourceReader::MaxIncludeBytes + 1), 0);
  RunCases({
      {"device", "#include \"/dev/zero\"\nX\n", "\nX\n", {"#include file is not a regular file: /dev/zero"}},
      {"folder", "#include \"" + directory_ + "/\"\nX\n", "\nX\n",
       {"#include file is not a regular file: " + directory_ + "/"}},
      {"too large", "#include \"" + big + "\"\nX\n", "\nX\n",
       {"#include file is larger than 16777216 bytes: " + big}},
  });

  // A file that includes itself stops with an error instead of exhausting files.
  std::string self = Write("self.xfm", "s\n#include \"" + directory_ + "/self.xfm\"\n");
  Collected loop;
  Preprocess("#include \"" + self + "\"\n", loop);
  // Just the innermost include is refused; the files around it then end normally, so there is one
  // error and not one for each level.
  ASSERT_EQ(loop.errors.size(), 1u);
  EXPECT_EQ(loop.errors[0], "#include files are nested too deeply: " + self);
}
} // namespace
