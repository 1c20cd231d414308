// Text search: the query language's cases as a table of query, text and
// answer, the parse errors, and FINDLINE and FINDPAR over a fixture text
// (fixtures/search_text.txt, CR LF lines, the last without a line feed).
#include "fuzz/XfmFormatFuzzBody.h"
#include "tests/xfm/XfmTestSupport.h"
#include "xfm/library/XfmHandleTable.h"
#include "xfm/library/XfmSearchQuery.h"

#include <gtest/gtest.h>

namespace
{
// Twenty-one words w0 .. w20 with the given words put in at their numbers.
std::string Words(std::initializer_list<std::pair<int, const char*>> at)
{
  std::string text;
  for (int i = 0; i <= 20; i++)
  {
    std::string word = "w" + std::to_string(i);
    for (const auto& a : at)
      if (a.first == i)
        word = a.second;
    text += (i ? " " : "") + word;
  }
  return text;
}

struct MatchCase
{
  const char* query;
  std::string text;
  bool matches;
  // The marked characters: "^" under each, blanks elsewhere ("" for none
  // marked); null where the table does not give them.
  const char* marks = nullptr;
};

// The marks of a text: "^" where bit 7 is set, else a blank; "" when no
// character is marked.
std::string MarksOf(const std::string& text)
{
  std::string marks;
  bool any = false;
  for (char c : text)
  {
    const bool marked = (static_cast<unsigned char>(c) & 0x80) != 0;
    marks += marked ? '^' : ' ';
    any = any || marked;
  }
  return any ? marks : "";
}

TEST(XfmSearchQuery, MatchesByTheLanguage)
{
  const MatchCase cases[] = {
    {"data mining", "we use data mining tools", true, "       ^^^^ ^^^^^^      "},
    {"data mining", "databases, mining-ships", true, "^^^^^^^^^^ ^^^^^^      "}, // prefixes, any separator
    {"data mining", "mining data", false, ""},
    {"data mining", "data for mining", false, ""},
    {"comp", "a computer", true, "  ^^^^^^^^"},
    {"co", "cobalt", false, ""},
    {"co", "the co op", true, "    ^^   "},
    {"co*", "cobalt", true, "^^^^^^"},
    {"Profit", "Profit margins", true, "^^^^^^        "},
    {"Profit", "Profitable", true, "^^^^^^^^^^"},
    {"Profit", "profit margins", false, ""},
    {"Profit", "nonProfit", false, ""},
    {"profit", "PROFIT", true, "^^^^^^"},
    {"\"co op\"", "co operation", false, ""}, // quoted words are whole words
    {"\"co op*\"", "co operation", true, "^^ ^^^^^^^^^"},
    {"alpha NEAR beta", Words({{10, "alpha"}, {2, "beta"}}), true},
    {"alpha NEAR beta", Words({{10, "alpha"}, {17, "beta"}}), true},
    {"alpha NEAR beta", Words({{10, "alpha"}, {18, "beta"}}), false},
    {"beta NEAR alpha", Words({{10, "alpha"}, {2, "beta"}}), false}, // the left operand is the reference
    {"alpha NEAR beta", Words({{10, "alpha"}, {1, "beta"}, {20, "alpha"}, {19, "beta"}}), true},
    {"NOT alpha", "beta gamma", true, ""},
    {"NOT alpha", "alphabet", false, "^^^^^^^^"},
    {"NOT", "anything", true, ""},
    {"a AND", "a", false, "^"},
    {"cat OR", "cat", true, "^^^"},
    {"", "anything", false, ""},
    {"(red OR blue) AND NOT green", "blue sky", true, "^^^^    "},
    {"(red OR blue) AND NOT green", "blue green", false, "^^^^ ^^^^^"},
    {"$100", "costs $100 now", true, "      ^^^^    "},
    {"x1 and y1", "X1 Y1", true, "^^ ^^"}, // operators in any case
    {"\"\"abc\"", "abc", true, "^^^"},    // a second quote after the first is skipped
  };
  for (const MatchCase& c : cases)
  {
    XfmSearchQuery q;
    ASSERT_EQ(q.Parse(c.query), 0) << c.query;
    EXPECT_EQ(q.Match(c.text.data(), c.text.size()), c.matches) << c.query << " | " << c.text;
    // A query is matched against many texts.
    EXPECT_EQ(q.Match("zzz", 3), std::string(c.query).find("NOT") == 0) << c.query;
    EXPECT_EQ(q.Match(c.text.data(), c.text.size()), c.matches) << c.query << " again";
    // Marking sets bit 7 of the characters above the blank of every
    // occurrence of a sequence or phrase, whatever the operators say.
    if (c.marks)
    {
      std::string marked = c.text;
      q.Mark(&marked[0], marked.size());
      EXPECT_EQ(MarksOf(marked), c.marks) << c.query << " | " << c.text;
      for (size_t i = 0; i < marked.size(); i++)
        EXPECT_EQ(marked[i] & 0x7f, c.text[i] & 0x7f) << c.query << " at " << i;
    }
  }
  // Every occurrence is marked, also overlapping starts of a sequence.
  XfmSearchQuery q;
  ASSERT_EQ(q.Parse("\"ab ab\" OR cd"), 0);
  std::string text = "ab ab ab, cd; xx cd";
  EXPECT_EQ(q.Mark(&text[0], text.size()), 4);
  EXPECT_EQ(MarksOf(text), "^^ ^^ ^^  ^^     ^^");
}

TEST(XfmSearchQuery, ParseErrors)
{
  const std::pair<std::string, int> cases[] = {
    {"(a AND (b", 117}, {"\"abc", 116}, {"a AND )", 115}, {"(a) ;", 115}, {"a \"b\"", 115},
    {"AND a", 115},     {"NOT NOT a", 115}, {"(a)\r\n ", 0},
    {std::string(200, '(') + "a" + std::string(200, ')'), 0},
    {std::string(201, '(') + "a" + std::string(201, ')'), 115},
  };
  for (const auto& c : cases)
  {
    XfmSearchQuery q;
    EXPECT_EQ(q.Parse(c.first.c_str()), c.second) << c.first;
    if (c.second)
    {
      EXPECT_FALSE(q.Match("a b abc", 7)) << "a failed parse matches nothing";
    }
  }
}

TEST(XfmSearchQuery, BitvecTextRoundTrip)
{
  Bitvec v(20);
  v.SetRange(9, 3);
  v.Set(19);
  v.Clear(5);
  v.Set(25); // outside: ignored
  EXPECT_EQ(v.ToText(), "B20:d80308");
  EXPECT_EQ(v.CountSet(), 7);
  EXPECT_EQ(v.NextSet(-1), 3);
  EXPECT_EQ(v.NextClear(3), 5);
  EXPECT_EQ(v.NextSet(19), -1);
  Bitvec back;
  ASSERT_TRUE(back.Parse("B20:d80308"));
  EXPECT_EQ(back.ToText(), v.ToText());
  v.Resize(4);
  EXPECT_EQ(v.ToText(), "B4:08");
  Bitvec wide(12);
  wide.Set(11);
  v.Or(wide);
  EXPECT_EQ(v.ToText(), "B12:0808");
  v.And(Bitvec(4));
  EXPECT_EQ(v.CountSet(), 0);
  EXPECT_FALSE(back.Parse("B3:zz"));
}

struct Search
{
  XfmBuiltinCaller caller;
  int handle = 0;
  Search()
  {
    handle = caller.Call("FOPEN", {XfmCallText(std::string(KAVEX_FIXTURES) + "/search_text.txt")}).integer;
    EXPECT_GT(handle, 0);
  }
  // Every answer of one built-in until the end, and the last error then.
  std::vector<std::string> All(const char* name, const std::string& query, const char* delimiter = nullptr)
  {
    EXPECT_EQ(caller.Call("FINDBEGIN", {XfmCallInteger(handle), XfmCallText(query)}).integer, 0);
    std::vector<std::string> found;
    for (int guard = 0; guard < 20; guard++)
    {
      std::vector<XfmCallValue> args{XfmCallInteger(handle)};
      if (delimiter)
        args.push_back(XfmCallText(delimiter));
      XfmCallResult r = caller.Call(name, args);
      if (r.text.empty())
        break;
      found.push_back(r.text);
    }
    EXPECT_EQ(caller.Process()->lastError, 3);
    caller.Call("LSEEK", {XfmCallInteger(handle), XfmCallInteger(0)});
    return found;
  }
};

TEST(XfmFind, LinesOfTheFixture)
{
  Search s;
  EXPECT_EQ(s.All("FINDLINE", "data mining"),
            (std::vector<std::string>{"Notes on data mining", "Computers help with data mining today.",
                                      "Mining data is not data mining.", "Last line has data mining and no line feed"}));
  EXPECT_EQ(s.All("FINDLINE", "Profit"), (std::vector<std::string>{"Profit and profit sharing."}));
  EXPECT_EQ(s.All("FINDLINE", "co"), (std::vector<std::string>{"Cobalt is a metal; co op is a shop."}));
  EXPECT_EQ(s.All("FINDLINE", "mine AND NOT data").size(), 0u);
}

TEST(XfmFind, ParagraphsOfTheFixture)
{
  Search s;
  const std::string first = "Notes on data mining\nThe miner found data in the mine.";
  const std::string second = "Computers help with data mining today.\nCobalt is a metal; co op is a shop.\n----\n"
                             "Profit and profit sharing.\nThe nonProfit group met.";
  const std::string third = "Mining data is not data mining.\nLast line has data mining and no line feed";
  EXPECT_EQ(s.All("FINDPAR", "data mining"), (std::vector<std::string>{first, second, third}));
  EXPECT_EQ(s.All("FINDPAR", "Profit", "----"),
            (std::vector<std::string>{"Profit and profit sharing.\nThe nonProfit group met.\n\n" + third}));
  EXPECT_EQ(s.All("FINDPAR", "data mining", "----"),
            (std::vector<std::string>{first + "\n\nComputers help with data mining today.\nCobalt is a metal; co op is a shop.",
                                      "Profit and profit sharing.\nThe nonProfit group met.\n\n" + third}));
}

TEST(XfmFind, HandleCodes)
{
  Search s;
  struct Case
  {
    const char* name;
    int handle;
    int code;
  };
  const Case cases[] = {{"FINDLINE", 0, 113}, {"FINDLINE", 100, 114}, {"FINDLINE", -1, 114},
                        {"FINDPAR", 0, 113},  {"FINDLINE", 2, 118},   {"FINDLINE", 1, 118}};
  for (const Case& c : cases)
  {
    XfmCallResult r = s.caller.Call(c.name, {XfmCallInteger(c.handle)});
    EXPECT_EQ(r.text, "") << c.name << c.handle;
    EXPECT_EQ(s.caller.Process()->lastError, c.code) << c.name << c.handle;
    EXPECT_FALSE(r.stopped);
  }
  // FINDBEGIN on a slot not in use changes nothing.
  EXPECT_EQ(s.caller.Call("FINDBEGIN", {XfmCallInteger(5), XfmCallText("a")}).integer, 113);
  EXPECT_EQ(XfmHandles(s.caller.Process())->slots[5].capacity, 0);
  EXPECT_EQ(s.caller.Call("FINDBEGIN", {XfmCallInteger(0), XfmCallText("a")}).integer, 113);
  EXPECT_EQ(s.caller.Call("FINDBEGIN", {XfmCallInteger(99), XfmCallText("a")}).integer, 113);
  EXPECT_EQ(s.caller.Call("FINDBEGIN", {XfmCallInteger(100), XfmCallText("a")}).integer, 114);
  EXPECT_EQ(s.caller.Call("FINDBEGIN", {XfmCallInteger(1), XfmCallText("(a")}).integer, 117);
  // A search buffer is page-aligned.
  EXPECT_EQ((uintptr_t)XfmHandles(s.caller.Process())->slots[1].buffer % 4096, 0u);
}
} // namespace
