// Detecting the column delimiter from a data file's first line, the
// proposed project file, and the decimal-comma / comma-delimiter swap.
#include <gtest/gtest.h>

#include "ShellTestSupport.h"
#include "pages/DelimiterRadios.h"

namespace
{
// One row of the detection table. The expected result is an int because it holds either a
// delimiter character or NoDelimiterFound.
struct DetectionCase
{
  const char* firstLine;
  int expected;
};

// Each first line carries its own line end, so the second line that the test appends cannot run
// into it.
const DetectionCase DetectionCases[] = {
    {"name,\"a;b\",c\n", ','},
    {"\"a,b\";\"c,d\";e\n", ';'},        // commas only inside quotes
    {"a\tb,c\n", '\t'},                  // a tab goes before commas
    {"sepal petal species\n", ' '},
    {"species\n", NoDelimiterFound},      // one column: nothing found
    {"x\"a,b\n", NoDelimiterFound},       // the comma lies inside an unclosed quote
    {"a;\"b\tc\" d\n", ';'},              // the tab is quoted; ';' goes before ' '
    {"\n", NoDelimiterFound},
};
} // namespace

TEST(DetectColumnDelimiter, FindsTheFirstUnquotedDelimiterOfTheFirstLine)
{
  ShellFolder folder;
  int i = 0;
  for (const DetectionCase& c : DetectionCases)
  {
    // Each case gets a file of its own, data0.csv to data7.csv.
    std::string path = folder.Path("data" + std::to_string(i++) + ".csv");
    // The second line holds all four delimiters. Reading past the first line would therefore find
    // one for "species" and for the blank line, where nothing must be found.
    WriteFileText(path, std::string(c.firstLine) + "1,2;3\t4 5\n");
    EXPECT_EQ(DetectColumnDelimiter(path.c_str()), c.expected) << c.firstLine;
  }
}

TEST(DetectColumnDelimiter, AddsCsvToANameWithoutExtensionAndDefaultsToComma)
{
  ShellFolder folder;
  WriteFileText(folder.Path("plain.csv"), "a;b\n1;2\n");
  // The name has no extension, but the file on disk is plain.csv.
  EXPECT_EQ(DetectColumnDelimiter(folder.Path("plain").c_str()), ';');
  // An empty name gives the comma, while a missing file and an empty file both give
  // NoDelimiterFound.
  EXPECT_EQ(DetectColumnDelimiter(""), ',');
  EXPECT_EQ(DetectColumnDelimiter(folder.Path("absent.csv").c_str()), NoDelimiterFound);
  WriteFileText(folder.Path("empty.csv"), "");
  EXPECT_EQ(DetectColumnDelimiter(folder.Path("empty.csv").c_str()), NoDelimiterFound);
}

TEST(ProposeProjectFileName, ReplacesOrAddsTheExtensionOfTheFileNameOnly)
{
  // The dot in "/data.v2/iris" belongs to the folder: cutting at the last dot of the whole path
  // would give "/data.kvx". An empty name stays empty.
  const char* const cases[][2] = {{"/data/iris.csv", "/data/iris.kvx"},
                                  {"/data/iris", "/data/iris.kvx"},
                                  {"/data.v2/iris", "/data.v2/iris.kvx"},
                                  {"/data/IRIS", "/data/IRIS.kvx"},
                                  {"/data/iris.txt", "/data/iris.kvx"},
                                  {"", ""}};
  for (const auto& c : cases)
    EXPECT_EQ(ProposeProjectFileName(c[0]).toStdString(), c[1]) << c[0];
}

TEST(DelimiterRadios, ADecimalCommaAndACommaDelimiterNeverMeet)
{
  struct Case
  {
    int choice;
    char decimal, delimiter;         // before
    char newDecimal, newDelimiter;   // after
  };
  // In the first row the new decimal comma pushes the comma delimiter to ';'. In the third the new
  // comma delimiter pushes the decimal comma to '.'. A tab or semicolon that does not clash is
  // left alone, and DelimiterOther stores 0.
  const Case cases[] = {
      {CDelimiterRadios::DecimalComma, '.', ',', ',', ';'},
      {CDelimiterRadios::DecimalComma, '.', '\t', ',', '\t'},
      {CDelimiterRadios::DelimiterComma, ',', ';', '.', ','},
      {CDelimiterRadios::DecimalPeriod, ',', ';', '.', ';'},
      {CDelimiterRadios::DelimiterTab, '.', ',', '.', '\t'},
      {CDelimiterRadios::DelimiterSpace, '.', ',', '.', ' '},
      {CDelimiterRadios::DelimiterOther, '.', ',', '.', 0},
  };
  for (const Case& c : cases)
  {
    // ApplyChoice changes both characters through pointers, so it works on copies of the constant
    // row.
    char decimal = c.decimal, delimiter = c.delimiter;
    CDelimiterRadios::ApplyChoice(c.choice, &decimal, &delimiter);
    EXPECT_EQ(decimal, c.newDecimal) << c.choice;
    EXPECT_EQ(delimiter, c.newDelimiter) << c.choice;
  }
}
