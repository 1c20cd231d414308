// Label texts: thousands separators against Python, compact numbers and
// label formats against the C library's printf, degrees and minutes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "ChartFixtures.h"
#include "charts/imagelib/ChartNumberFormat.h"

namespace
{

TEST(ChartNumberFormatTest, ThousandsAgreeWithPython)
{
  // thousands.txt: format(x, ',f') less trailing zeros and point (see
  // fixtures/make_thousands.py for the command).
  std::ifstream in(std::string(KAVEX_FIXTURES) + "/thousands.txt");
  ASSERT_TRUE(in.good());
  std::string line;
  int checked = 0;
  while (std::getline(in, line))
  {
    std::istringstream fields(line);
    std::string valueText, expected;
    fields >> valueText >> expected;
    double value = std::strtod(valueText.c_str(), nullptr);
    std::string text;
    FormatWithThousands(value, &text, 64);
    EXPECT_EQ(text, expected) << valueText;
    checked++;
  }
  EXPECT_EQ(checked, 1000);
}

TEST(ChartNumberFormatTest, ThousandsEdges)
{
  struct
  {
    double value;
    int maxLength;
    const char* expected;
  } cases[] = {
      {1234567.5, 30, "1,234,567.5"},
      {1000, 30, "1,000"},
      {0.25, 30, "0.25"},
      {-123456, 30, "-123,456"},  // the sign right before the first digit
      {-999.5, 30, "-999.5"},
      {12345, 5, "***"},          // "12,345" has 6 characters: 5 - 2 stars
      {12345, 7, "12,345"},
      {12345, 6, "****"},         // as long as the limit is not shorter
      {12345, 2, ""},
  };
  for (const auto& c : cases)
  {
    std::string text;
    int length = FormatWithThousands(c.value, &text, c.maxLength);
    EXPECT_EQ(text, c.expected) << c.value << " max " << c.maxLength;
    EXPECT_EQ(length, (int)text.size());
  }
}

TEST(ChartNumberFormatTest, CompactNumbersAgreeWithPrintf)
{
  auto printed = ReadBracketedFixture("printf_labels.txt");
  ASSERT_FALSE(printed.empty());
  // Texts without an exponent lose trailing zeros and keep at most the
  // digits allowed; the expected rows say how each printf text is cut.
  struct
  {
    double value;
    int digits, width;
    std::string expected;
  } cases[] = {
      {1234567.891, 6, 10, printed["compact 1234567.891"]},    // exponent: final
      {-1234567.891, 6, 10, printed["compact -1234567.891"]},
      {3.14159, 6, 10, "3.14159"},                             // "3.141590" trimmed
      {2.5, 0, 10, "2.5"},                                     // "2.500000" trimmed
      {0.000123456789, 6, 10, "0.00012"},                      // "0.000123", 1 + 5 digits
      {123456.75, 6, 10, "123456"},                            // 6 integer digits: cut at the point
      {2.5, 6, 0, "2.5"},                                      // no width: "%lf"
  };
  EXPECT_EQ(printed["compact 3.14159"], "3.141590");
  EXPECT_EQ(printed["compact 2.5"], "2.500000");
  EXPECT_EQ(printed["compact 0.000123456789"], "0.000123");
  for (const auto& c : cases)
  {
    std::string text;
    FormatNumberCompact(c.value, &text, c.digits, c.width);
    EXPECT_EQ(text, c.expected) << c.value;
  }
}

std::string Apply(const std::string& format, const std::vector<double>& values)
{
  std::string joined;
  for (size_t i = 0; i < values.size(); i++)
    joined += (i ? "|" : "") + FormatOneNumber(format.c_str(), values[i]);
  return joined;
}

TEST(ChartNumberFormatTest, LabelFormatsWriteWhatPrintfWrites)
{
  auto printed = ReadBracketedFixture("printf_labels.txt");
  struct
  {
    const char* name;
    std::vector<double> values;
    bool fixedWidth;
    int width;
    const char* format;
  } cases[] = {
      {"halves", {0, 0.5, 1, 1.5}, false, 10, "%.1lf"},
      {"tens", {0, 10, 20}, false, 10, "%.0lf"},
      // integer width 2, one more for the sign, one decimal: 3 + 1 + 1
      {"fixed negative", {-2.5, 10}, true, 10, "%5.1lf"},
      // " 1.23457E+10" is 12 long; 12 - 8 decimals
      {"exponent", {0, 12345678901.0}, false, 10, "%12.4lE"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::string format;
    int length = BuildLabelFormat(&format, c.values.data(), (int)c.values.size(), 6, c.fixedWidth,
                                  c.width);
    EXPECT_EQ(format, c.format);
    EXPECT_EQ(length, (int)format.size());
    EXPECT_EQ(Apply(format, c.values), printed[c.name]);
  }
  std::string sequence;
  BuildSequenceFormat(&sequence, 0, 0.25, 5);
  EXPECT_EQ(sequence, "%.2lf");
}

TEST(ChartNumberFormatTest, DegreesMinutesAndSmallHelpers)
{
  struct
  {
    double value;
    const char* expected;
  } degrees[] = {
      {12.5, "12 30.000"},
      {-0.9999999, "-1 0.000"},  // 59.999994 minutes round up to the next degree
      {-3.25, "-3 15.000"},
      {0, "0 0.000"},
  };
  for (const auto& c : degrees)
  {
    std::string text;
    FormatDegreesMinutes(c.value, &text);
    EXPECT_EQ(text, c.expected) << c.value;
  }
  EXPECT_TRUE(IsDegreesMinutesFormat("degreesminutes"));
  EXPECT_FALSE(IsDegreesMinutesFormat("%.2lf"));

  EXPECT_EQ(CountDecimals("12.345"), 3);
  EXPECT_EQ(CountDecimals("12"), 0);
  std::string grouped;
  FormatGroupedInteger(1234567, &grouped, 12, 0);
  EXPECT_EQ(grouped, "   1,234,567");
  FormatGroupedInteger(1234567, &grouped, 0, 5);
  EXPECT_EQ(grouped, "*****");

  struct
  {
    const char* format;
    bool valid;
  } formats[] = {{"%.2lf", true}, {"x=%g%%", true}, {"%10.3E", true}, {"%s", false},
                 {"%d", false},   {"%f %f", false}, {"plain", false}, {"%n", false}};
  for (const auto& c : formats)
    EXPECT_EQ(IsSingleDoubleFormat(c.format), c.valid) << c.format;
}

} // namespace
