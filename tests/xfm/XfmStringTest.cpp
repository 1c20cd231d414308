// The string built-ins called through the dispatcher with hand-worked
// arguments and results, a table of search and byte-packing cases computed
// with Python (fixtures/strings.txt), and the text buffer's growth rule.
#include "XfmTestSupport.h"
#include "xfm/library/XfmBuiltinTable.h"
#include "xfm/library/XfmTextBuffer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace
{
// One argument: an integer, a real, a string, or an output position.
struct Value
{
  int type = 0;
  int32_t i = 0;
  double r = 0;
  std::string s;
  // No value is pushed for such an argument; its descriptor is flagged as a reference, and the
  // built-in leaves the value on the string stack.
  bool output = false;
};
Value I(int32_t v)
{
  Value x;
  x.type = XfmTypeInteger;
  x.i = v;
  return x;
}
Value S(const std::string& v)
{
  Value x;
  x.type = XfmTypeString;
  x.s = v;
  return x;
}
Value Out()
{
  Value x;
  x.type = XfmTypeString;
  x.output = true;
  return x;
}

// What a call left: its result (integer or bytes), any outputs, the output
// text and whether the program was stopped.
struct Result
{
  // Only the member that fits the built-in's result type is filled; the other keeps its default.
  // After a stop both do.
  int32_t integer = 0;
  std::string text;
  std::vector<std::string> outputs;
  std::string printed;
  bool stopped = false;
};

// Calls a built-in on stacks made by hand, as if a program had evaluated the arguments. The
// runtime is shared by all calls of one object, and Call does not reset the process's stopped
// flag, so a test that stops the program should use an object of its own.
struct Caller
{
  Harness h;
  Caller()
  {
    // The smallest program that loads: one function that returns 0. Call never runs it.
    std::vector<TestFunction> f(1);
    f[0].code.PushInt(0).Op(XfmOpReturn);
    EXPECT_EQ(h.LoadProgram(f, UsualGlobals()), 0);
  }

  Result Call(const char* name, const std::vector<Value>& args)
  {
    const XfmBuiltin* row = XfmFindBuiltin(name);
    EXPECT_NE(row, nullptr) << name;
    int32_t ints[XfmExprStackDepth];
    double reals[XfmExprStackDepth];
    XfmString strings[XfmExprStackDepth];
    XfmArray* arrays[XfmExprStackDepth];
    XfmStacks st{ints, reals, strings, arrays, 0, 0, 0, 0, false, false, nullptr};
    // One record for each argument, with the type in byte 0 and the reference flag in byte 4. The
    // 8 spare bytes keep the block from being empty when there are no arguments.
    std::vector<uint8_t> d(args.size() * XfmArgDescriptorSize + 8, 0);
    for (size_t k = 0; k < args.size(); k++)
    {
      d[k * XfmArgDescriptorSize] = (uint8_t)args[k].type;
      d[k * XfmArgDescriptorSize + 4] = args[k].output ? XfmArgReference : 0;
    }
    // Pushed from last to first, so that the first argument lies on top of its stack: for
    // LOCATE("lo", "hello"), "hello" goes in first and "lo" comes out first. The decrement inside
    // the condition lets the unsigned index end properly at 0 and with no arguments.
    for (size_t k = args.size(); k-- > 0;)
    {
      const Value& v = args[k];
      if (v.output)
        continue;
      if (v.type == XfmTypeInteger)
        st.PushI(v.i);
      else if (v.type == XfmTypeReal)
        st.PushR(v.r);
      else
        st.PushS(XfmMakeString(v.s.data(), (int32_t)v.s.size()));
    }
    XfmProcess* p = h.runtime.Process();
    // Drops what earlier calls printed, so that printed holds this call's text alone.
    h.output.clear();
    XfmCallBuiltin(p, row->id, (int)args.size(), st, d.data());
    Result r;
    r.printed = h.output;
    r.stopped = p->stopped != 0;
    int outputs = 0;
    for (const Value& v : args)
      outputs += v.output;
    // The outputs lie above a string result, the last one on top, so they have to be popped before
    // it. Inserting each at the front restores the order of the arguments. Every output is popped
    // as a string; other types would need their own stack here.
    for (int k = 0; k < outputs; k++)
    {
      XfmString s = st.PopS();
      // An empty string may have a null text. The length is passed on so that zero bytes inside
      // the string survive.
      r.outputs.insert(r.outputs.begin(), std::string(s.text ? s.text : "", s.length));
      XfmFreeTemporary(s);
    }
    // After a stop no result is expected on the stacks, so neither the pop nor the check of the
    // counts is made.
    if (r.stopped)
      return r;
    // Only string and integer results are fetched. A real result would stay on its stack and fail
    // the count check below, so such a built-in needs a branch of its own first.
    if (row->resultType == XfmTypeString)
    {
      XfmString s = st.PopS();
      r.text.assign(s.text ? s.text : "", s.length);
      XfmFreeTemporary(s);
    }
    else if (row->resultType == XfmTypeInteger)
      r.integer = st.PopI();
    EXPECT_EQ(st.ni + st.nr + st.ns + st.na, 0) << name << ": the stacks are left as they were";
    EXPECT_FALSE(st.fault) << name;
    return r;
  }
};

// Builds a string from byte values, because one made from a plain literal would end at its first
// zero byte.
std::string B(std::initializer_list<int> bytes)
{
  std::string s;
  for (int b : bytes)
    s += (char)b;
  return s;
}

struct IntegerCase
{
  const char* name;
  std::vector<Value> args;
  int32_t expected;
};

// Positions count from 0 and -1 means not found. STRCOUNT counts overlapping places: "aa" is in
// "aaaa" at 0, 1 and 2, which gives 3. VALIDATE gives the position of the first character outside
// the set, 2 for "12a4", and -1 for an empty set. In PATMATCH "%" needs a character, "?" may stand
// for none, and case does not count.
TEST(XfmStrings, IntegerResults)
{
  // GETINT reads the low byte first and with a sign, GETINTBE the high byte first and without one
  // for short sizes: FF FF gives -1 and 65535. A negative offset counts as 0, an offset at the end
  // gives 0, and a size beyond the remaining bytes is cut down, so size 9 at offset 1 of two bytes
  // reads just the second.
  const IntegerCase cases[] = {
    {"STRCMP", {S("ab"), S("abc")}, -1},
    {"STRCMP", {S("b"), S("abc")}, 1},
    {"STRCMP", {S(""), S("")}, 0},
    {"STRCMP", {S(""), S("x")}, -1},
    {"STRCMP", {S("x"), S("")}, 1},
    {"STRCMP", {S("\xE9"), S("a")}, -1}, // a high byte sorts first
    {"STRCMP", {I(12), S("12")}, 0},
    {"STRLEN", {S(B({'a', 0, 'b'}))}, 3},
    {"LOCATE", {S("lo"), S("hello")}, 3},
    {"LOCATE", {S("lo"), S("hello"), I(4)}, -1},
    {"LOCATE", {S("l"), S("hello"), I(0), I(1)}, -1},
    {"LOCATE", {S("l"), S("hello"), I(0), I(2)}, 2},
    {"LOCATE", {S("l"), S("hello"), I(-1)}, -1},
    {"LOCATE", {S(""), S("hello")}, -1},
    {"RLOCATE", {S("l"), S("hello")}, 3},
    {"RLOCATE", {S("l"), S("hello"), I(2)}, 2},
    {"RLOCATE", {S("l"), S("hello"), I(99)}, 3},
    {"RLOCATE", {S("h"), S("hello"), I(4), I(1)}, -1},
    {"RLOCATE", {S("hellos"), S("hello")}, -1},
    {"STRCOUNT", {S("aa"), S("aaaa")}, 3},
    {"STRCOUNT", {S("a"), S("banana")}, 3},
    {"STRCOUNT", {S(""), S("banana")}, 0},
    {"VALIDATE", {S("12a4"), S("0123456789")}, 2},
    {"VALIDATE", {S("1234"), S("0123456789")}, -1},
    {"VALIDATE", {S("1234"), S("")}, -1},
    {"PATMATCH", {S("*.TXT"), S("readme.txt")}, 1},
    {"PATMATCH", {S("a%c"), S("ac")}, 0},
    {"PATMATCH", {S("a%c"), S("abc")}, 1},
    {"PATMATCH", {S("ab?"), S("ab")}, 1},
    {"PATMATCH", {S("ab?"), S("abcd")}, 0},
    {"PATMATCH", {S("*"), S("")}, 1},
    {"PATMATCH", {S("a**b*c"), S("AxxBc")}, 1},
    {"PATMATCH", {S("a*b"), S("acbd")}, 0},
    {"PATMATCH", {S("a*"), S("a")}, 1},
    {"PATMATCH", {S("[x]"), S("[x]")}, 1},
    {"ISDIGIT", {S("")}, 0},
    {"ISDIGIT", {S("123")}, 1},
    {"ISDIGIT", {S("12a")}, 0},
    {"ISDIGIT", {I(42)}, 1},
    {"ISALPHA", {S("abZ")}, 1},
    {"ISALNUM", {S("ab9")}, 1},
    {"ISALNUM", {S("a b")}, 0},
    {"ISCNTRL", {S(B({0, 0x1F, 0x7F}))}, 1},
    {"ISGRAPH", {S("a!~")}, 1},
    {"ISGRAPH", {S("a b")}, 0},
    {"ISLOWER", {S("abc")}, 1},
    {"ISLOWER", {S("aBc")}, 0},
    {"ISPRINT", {S("a b~")}, 1},
    {"ISPUNCT", {S("!,.")}, 1},
    {"ISPUNCT", {S("!a")}, 0},
    {"ISSPACE", {S(" \t\n\v\f\r")}, 1},
    {"ISUPPER", {S("ABC")}, 1},
    {"ISXDIGIT", {S("09afAF")}, 1},
    {"ISXDIGIT", {S("g")}, 0},
    {"ISALPHA", {S("\xE9")}, 0},
    {"ICHAR", {S("A")}, 65},
    {"ICHAR", {S("\xFF")}, 255},
    {"ICHAR", {S("")}, 0},
    {"GETINT", {S(B({0xFF, 0xFF})), I(2)}, -1},
    {"GETINTBE", {S(B({0xFF, 0xFF})), I(2)}, 65535},
    {"GETINT", {S(B({0x01, 0x02, 0x03})), I(4)}, 0x0201}, // a remainder of 3 reads 2 bytes
    {"GETINT", {S(B({0x01, 0x02, 0x03, 0x04}))}, 0x04030201},
    {"GETINTBE", {S(B({0x01, 0x02, 0x03, 0x04}))}, 0x01020304},
    {"GETINT", {S(B({0x01, 0x80})), I(1), I(1)}, -128},
    {"GETINTBE", {S(B({0x01, 0x80})), I(1), I(1)}, 128},
    {"GETINT", {S(B({0x01, 0x02})), I(4), I(-3)}, 0x0201},
    {"GETINT", {S(B({0x01, 0x02})), I(4), I(2)}, 0},
    {"GETINT", {S(B({0x01, 0x02})), I(9), I(1)}, 2},
  };
  Caller c;
  for (const IntegerCase& k : cases)
  {
    Result r = c.Call(k.name, k.args);
    EXPECT_EQ(r.integer, k.expected) << k.name << "(" << (k.args.empty() ? "" : k.args[0].s) << ", ...)";
  }
}

struct TextCase
{
  const char* name;
  std::vector<Value> args;
  // Compared as a whole std::string, so zero bytes and the length count too.
  std::string expected;
};

// REPLACE goes through the text once from the left: in "aaa" the first "aa" becomes "b", the last
// "a" has no partner, and the result is "ba". In TRANSLATE a character without a counterpart stays
// as it is. CLEANSPACES drops leading blanks, but a leading tab becomes a blank that stays. INSERT
// moves a position outside the text to the nearer end.
TEST(XfmStrings, TextResults)
{
  // Longer than the width of 80 and without a blank to break at, so WORDWRAP has to leave it in
  // one piece.
  const std::string word100(100, 'w');
  // NULLENCODE writes 00 as 80 80 and 80 as 80 81, so its result has no zero byte; NULLDECODE
  // turns the pairs back and keeps a lone 80 at the end. SETINT rounds odd sizes: 0 writes one
  // byte and SETINTBE with 3 writes four. For WORDWRAP "aaa bbb" just fits a width of 7, and a
  // first option of 0 joins lines, except before one that starts with a blank.
  const TextCase cases[] = {
    {"TRIM", {S(B({' ', 'a', ' ', ' ', 0, ' ', 0}))}, " a"},
    {"TRIM", {S("   ")}, ""},
    {"CLEANSPACES", {S("  a\t  b")}, "a b"},
    {"CLEANSPACES", {S("\ta  b  ")}, " a b"},
    {"CLEANSPACES", {S(B({'a', ' ', ' ', 'b', 0, 'c'}))}, "a b"},
    {"STRUPR", {S("ab\xE9z1")}, "AB\xE9Z1"},
    {"STRLWR", {S("AB\xC9Z1")}, "ab\xC9z1"},
    {"TRANSLATE", {S("abc"), S("ab"), S("X")}, "Xbc"},
    {"TRANSLATE", {S("abca"), S("aba"), S("XYZ")}, "XYcX"}, // the first occurrence in from
    {"TRANSLATE", {S(""), S("a"), S("b")}, ""},
    {"REPLACE", {S("aaa"), S("aa"), S("b")}, "ba"},
    {"REPLACE", {S("a.b.c"), S("."), S("")}, "abc"},
    {"REPLACE", {S("ab"), S("abc"), S("x")}, "ab"},
    {"REPLACE", {S("abc"), S("x"), S("y")}, "abc"},
    {"STRIP", {S("a-b-c"), S("-")}, "abc"},
    {"STRIP", {S("abc"), S("")}, "abc"},
    {"STRCLEAN", {S("a1b2c3"), S("0123456789")}, "123"},
    {"STRCLEAN", {S("abc"), S("")}, ""},
    {"INSERT", {S("abc"), S("XY"), I(1)}, "aXYbc"},
    {"INSERT", {S("abc"), S("XY"), I(-5)}, "XYabc"},
    {"INSERT", {S("abc"), S("XY"), I(99)}, "abcXY"},
    {"ELEMENT", {I(1), S(","), S("a,,c")}, ""},
    {"ELEMENT", {I(2), S(","), S("a,,c")}, "c"},
    {"ELEMENT", {I(3), S(","), S("a,,c")}, ""},
    {"ELEMENT", {I(0), S(";,"), S("a;b")}, "a"},
    {"ELEMENT", {I(-1), S(","), S("a,b")}, ""},
    {"REPEAT", {S("ab"), I(3)}, "ababab"},
    {"REPEAT", {S("ab"), I(0)}, ""},
    {"SPACE", {I(3)}, "   "},
    {"SPACE", {I(-2)}, ""},
    {"CHAR", {I(0x141)}, "A"},
    {"CHAR", {I(0)}, B({0})},
    {"SETINT", {I(258), I(2)}, B({0x02, 0x01})},
    {"SETINTBE", {I(258), I(2)}, B({0x01, 0x02})},
    {"SETINT", {I(-2)}, B({0xFE, 0xFF, 0xFF, 0xFF})},
    {"SETINT", {I(0x1234), I(0)}, B({0x34})},
    {"SETINTBE", {I(0x01020304), I(3)}, B({1, 2, 3, 4})},
    {"BYTESWAP", {S("abcd")}, "dcba"},
    {"BYTESWAP", {S("abcdef"), I(3), I(1)}, "dcb"},
    {"BYTESWAP", {S("abcdef"), I(9), I(4)}, "fe"},
    {"BYTESWAP", {S("abc"), I(0)}, ""},
    {"ZEROSTRING", {I(3)}, B({0, 0, 0})},
    {"ZEROSTRING", {I(0)}, ""},
    {"ZEROEXTEND", {S("ab"), I(4)}, B({'a', 'b', 0, 0})},
    {"ZEROEXTEND", {S("abcd"), I(2)}, "abcd"},
    {"NULLENCODE", {S(B({'a', 0, 0x80, 'b'}))}, B({'a', 0x80, 0x80, 0x80, 0x81, 'b'})},
    {"NULLDECODE", {S(B({'a', 0x80, 0x80, 0x80, 0x81, 'b', 0x80}))}, B({'a', 0, 0x80, 'b', 0x80})},
    {"MIXCASE", {S("JOHN SMITH")}, "John Smith"},
    {"WORDWRAP", {S(word100), I(1), I(80)}, word100 + "\n"},
    {"WORDWRAP", {S("")}, "\n"},
    {"WORDWRAP", {S("aaa bbb ccc"), I(1), I(7)}, "aaa bbb\nccc\n"},
    {"WORDWRAP", {S("aaa bbb ccc"), I(1), I(5)}, "aaa\nbbb\nccc\n"},
    {"WORDWRAP", {S("aaa bbb  ccc"), I(1), I(5)}, "aaa\nbbb \nccc\n"}, // only the last blank breaks
    {"WORDWRAP", {S("one  \r\n\n\ntwo\n\n"), I(1), I(2)}, "one\n\n\ntwo\n"}, // a width below 5 is 80
    {"WORDWRAP", {S("one\ntwo\n x\n"), I(0)}, "one two\n x\n"},
  };
  Caller c;
  for (const TextCase& k : cases)
  {
    Result r = c.Call(k.name, k.args);
    EXPECT_EQ(r.text, k.expected) << k.name << "(" << (k.args.empty() ? "" : k.args[0].s) << ", ...)";
    EXPECT_FALSE(r.stopped) << k.name;
  }
}

TEST(XfmStrings, ExpandMacrosGivesTheTextAndTheMessages)
{
  Caller c;
  // The result and the output argument are both strings on the same stack, so this call also
  // exercises the order in which Call pops them. The definition's own line leaves nothing in the
  // text.
  Result r = c.Call("EXPANDMACROS", {S("#define WHO world\nhello #WHO"), Out()});
  EXPECT_EQ(r.text, "hello world");
  ASSERT_EQ(r.outputs.size(), 1u);
  EXPECT_EQ(r.outputs[0], "");
  // An undefined macro: the reader's message, followed by a line feed, in
  // the output argument.
  Result u = c.Call("EXPANDMACROS", {S("a #nosuch b"), Out()});
  ASSERT_EQ(u.outputs.size(), 1u);
  EXPECT_NE(u.outputs[0].find("nosuch"), std::string::npos) << u.outputs[0];
  EXPECT_EQ(u.outputs[0].back(), '\n');
  EXPECT_EQ(c.Call("EXPANDMACROS", {S("plain")}).text, "plain");
}

TEST(XfmStrings, OversizedResultsStopTheProgramInsteadOfGrowingWithoutBound)
{
  Caller c;
  // 8 bytes times 2,000,000,000 are 16,000,000,000, far above what a 32-bit length can hold, so
  // the size has to be refused before anything is copied.
  Result r = c.Call("REPEAT", {S("abcdefgh"), I(2000000000)});
  EXPECT_TRUE(r.stopped);
  EXPECT_NE(r.printed.find("Not enough memory for string"), std::string::npos) << r.printed;
}

// Each line: built-in, its arguments (i:integer, s:hex bytes) and the result
// (i:integer or s:hex bytes), as Python computed them.
Value ParseValue(const std::string& token)
{
  // Both kinds of token carry their value from the third character on, behind the letter and the
  // colon.
  if (token[0] == 'i')
    return I(std::stoi(token.substr(2)));
  std::string bytes;
  // Two hex digits make one byte: "s:6100" becomes "a" and a zero byte. For "s:" the loop does not
  // run and the string is empty. The hex form also keeps blanks inside a string from splitting the
  // token.
  for (size_t k = 2; k + 1 < token.size(); k += 2)
    bytes += (char)std::stoi(token.substr(k, 2), nullptr, 16);
  return S(bytes);
}

TEST(XfmStrings, SearchAndPackingAgreeWithPython)
{
  std::ifstream file(std::string(KAVEX_FIXTURES) + "/strings.txt");
  ASSERT_TRUE(file.good());
  Caller c;
  std::string line;
  int checked = 0;
  while (std::getline(file, line))
  {
    std::istringstream in(line);
    std::string name, token;
    std::vector<std::string> tokens;
    in >> name;
    while (in >> token)
      tokens.push_back(token);
    std::vector<Value> args;
    // Stops before the last token, which is the expected result. Each line of the fixture must
    // therefore have at least one token after the name.
    for (size_t k = 0; k + 1 < tokens.size(); k++)
      args.push_back(ParseValue(tokens[k]));
    Value expected = ParseValue(tokens.back());
    Result r = c.Call(name.c_str(), args);
    if (expected.type == XfmTypeInteger)
      EXPECT_EQ(r.integer, expected.i) << line;
    else
      EXPECT_EQ(r.text, expected.s) << line;
    checked++;
  }
  // Without this a fixture that is empty or cut short would pass with hardly anything compared.
  EXPECT_GT(checked, 300);
}

TEST(XfmTextBuffer, GrowthKeepsTheTextAndAZeroByteRemovesTheLast)
{
  XfmTextBuffer b;
  b.Init();
  b.AppendText("");
  b.AppendBytes("x", 0);
  // Appending nothing allocates nothing: the text stays null until the first real byte.
  EXPECT_EQ(b.text, nullptr);
  b.AppendChar(0); // nothing to remove
  EXPECT_EQ(b.length, 0);
  std::string expected;
  // 15000 characters go in and every seventh round, from round 0 on, takes one out again: 715
  // removals leave 14285, enough to make the buffer grow repeatedly.
  for (int k = 0; k < 5000; k++)
  {
    b.AppendText("abc");
    expected += "abc";
    if (k % 7 == 0)
    {
      b.AppendChar(0);
      expected.pop_back();
    }
  }
  // AppendBytes stores a zero byte as data, whereas AppendChar(0) removes the last character; the
  // two must not be exchanged.
  b.AppendBytes("z\0y", 3);
  expected.append("z\0y", 3);
  ASSERT_EQ(b.length, (int)expected.size());
  EXPECT_EQ(std::string(b.text, b.length), expected);
  // A zero byte always follows the text without counting in length, which is why the capacity has
  // to stay above the length.
  EXPECT_EQ(b.text[b.length], 0);
  EXPECT_LE(b.growthStep, 20000);
  EXPECT_LT(b.length, b.capacity);
  // The copy belongs to the caller and is released with free, separately from the buffer.
  char* copy = b.CopyText();
  EXPECT_EQ(memcmp(copy, expected.data(), expected.size()), 0);
  free(copy);
  b.Free();
  EXPECT_EQ(b.text, nullptr);
  EXPECT_EQ(b.length, 0);
}
} // namespace
