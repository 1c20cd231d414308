#include "foundation/TextFunctions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace
{
// Takes a heap text from the wrapping functions and frees it.
std::string TakeText(char* text)
{
  std::unique_ptr<char, decltype(&std::free)> owner(text, &std::free);
  return text == nullptr ? std::string("(null)") : std::string(text);
}
} // namespace

TEST(TextFunctions, BoundedCopiesNeverPassTheBuffer)
{
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  CopyStringBounded(buffer, "abcdefg", 5);
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(buffer[5], '#');

  CopyStringBounded(buffer, "ab", 8);
  AppendStringBounded(buffer, "cdefghij", 8);
  EXPECT_STREQ(buffer, "abcdefg");
  AppendStringBounded(buffer, "x", 8);
  EXPECT_STREQ(buffer, "abcdefg");

  char area[8] = "abc";
  char* end = AppendAtBounded(area, area + 3, "defghij", 8);
  EXPECT_STREQ(area, "abcdefg");
  EXPECT_EQ(end, area + 7);
  EXPECT_EQ(AppendAtBounded(area, area + 8, "x", 8), area + 8);

  CopyStringBounded(buffer, nullptr, 8);
  EXPECT_STREQ(buffer, "");
}

TEST(TextFunctions, FindSubstringNoCase)
{
  char text[] = "Comma Delimited (*.CSV)";
  EXPECT_EQ(FindSubstringNoCase(text, "delimited"), text + 6);
  EXPECT_EQ(FindSubstringNoCase(text, "*.csv)"), text + 17);
  EXPECT_EQ(FindSubstringNoCase(text, ""), text);
  EXPECT_EQ(FindSubstringNoCase(text, "tab"), nullptr);
  EXPECT_EQ(FindSubstringNoCase(text, "Comma Delimited (*.CSV)!"), nullptr);
  char shortText[] = "ab";
  EXPECT_EQ(FindSubstringNoCase(shortText, "abc"), nullptr);
}

TEST(TextFunctions, TrimWhitespace)
{
  const struct
  {
    const char* input;
    const char* expected;
  } cases[] = {
      {"  data file \t\r\n", "data file"},
      {"\x01\x1f text", "text"},
      {"   ", ""},
      {"", ""},
      // Bytes of 128 and above are text (a UTF-8 letter at either end).
      {"\xc3\xa9t\xc3\xa9 ", "\xc3\xa9t\xc3\xa9"},
  };
  for (const auto& c : cases)
  {
    char text[32];
    std::strcpy(text, c.input);
    char* end = TrimWhitespace(text);
    EXPECT_STREQ(text, c.expected);
    EXPECT_EQ(end, text + std::strlen(text));
  }
}

TEST(TextFunctions, ExpandTabs)
{
  char* same = static_cast<char*>(std::malloc(8));
  std::strcpy(same, "no tab");
  EXPECT_EQ(ExpandTabs(same), same);
  std::free(same);

  char* text = static_cast<char*>(std::malloc(32));
  std::strcpy(text, "\tab\tc\nxyz\tq");
  const char* expanded = ExpandTabs(text);
  EXPECT_STREQ(expanded, "    ab  c\nxyz q");
  std::free(const_cast<char*>(expanded));
}

TEST(WordWrap, ReflowsParagraphsToTheWidth)
{
  const struct
  {
    const char* input;
    const char* expected;
  } cases[] = {
      {"aaaa bbbb cccc dddd eeee ffff", "aaaa bbbb cccc dddd\neeee ffff\n"},
      {"one two\nthree", "one two three\n"},
      // Empty lines and lines that begin with a blank or tab are kept.
      {"one\n\ntwo\n\n\n", "one\n\ntwo\n"},
      {"one\n  two\n\tthree", "one\n  two\n\tthree\n"},
      {"aaaa bbbb cccc ddd-eeee\r\nff", "aaaa bbbb cccc\nddd-eeee ff\n"},
      // A word longer than the width stays whole.
      {"xxxxxxxxxxxxxxxxxxxxxxxxxx yy", "xxxxxxxxxxxxxxxxxxxxxxxxxx\nyy\n"},
      {"", "\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TakeText(WordWrapWithPrefix(c.input, 20, false, false)), c.expected) << c.input;
  EXPECT_EQ(TakeText(WordWrapWithPrefix("one\ntwo\n\nthree", 5, false, true)),
            "one two\r\n\r\nthree\r\n");
  EXPECT_EQ(TakeText(WordWrap("one\ntwo", 20, true, false)), "one\ntwo\n");
}

TEST(WordWrap, RepeatsQuotePrefixOnContinuationLines)
{
  EXPECT_EQ(TakeText(WordWrapWithPrefix("> alpha beta gamma delta epsilon zeta eta", 20, true,
                                        false)),
            "> alpha beta gamma\n> delta epsilon zeta\n> eta\n");
  // Every line takes its own prefix; line ends are kept as they are; the
  // trailing blank after "-" survives a line end.
  EXPECT_EQ(TakeText(WordWrapWithPrefix("  indented text that runs on and on\nplain -  \nend", 20,
                                        true, false)),
            "  indented text that\n  runs on and on\nplain - \nend\n");
  // A line whose only blanks are in its prefix stays long.
  EXPECT_EQ(TakeText(WordWrapWithPrefix(">> abcdefghijklmnopqrstuvwxyz", 20, true, false)),
            ">> abcdefghijklmnopqrstuvwxyz\n");
}

// A format from outside may be given doubles only when every conversion
// takes one.
TEST(TextFunctions, CountFloatingConversions)
{
  struct Case
  {
    const char* format;
    int count;
  } cases[] = {
      {"", 0},          {"plain", 0},        {"100%%", 0},     {"%g", 1},
      {"%-+ #08.3lf", 1}, {"%e and %5.2E", 2}, {"%G%%%f", 2},  {"%d", -1},
      {"%s", -1},       {"%5.2", -1},        {"%n", -1},       {"%", -1},
      {"%a", -1},       {"%*g", -1},         {"%llf", -1},     {"%g %x", -1},
      // Widths and precisions up to 9,999: a longer one ran for ever or took gigabytes.
      {"%9999.9999f", 1}, {"%10000f", -1},   {"%.10000f", -1}, {"%999999999f", -1},
      {"%-10000g", -1},  {"%09999g", 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CountFloatingConversions(c.format), c.count) << c.format;
}
