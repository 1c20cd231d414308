/*
 * Checks the text rules for data files one level below a whole read: number and missing-value
 * tests, field splitting, logical lines and quoting. The two helpers drive the parsers the way a
 * read loop must, calling them repeatedly until they signal the end, and return everything
 * collected as a list. Most tests compare a table of inputs with expected results on a project
 * with default settings. Some then change the decimal character, delimiter or missing indicator on
 * that same project, so their later checks depend on the earlier assignments.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DataTestSupport.h"
#include "foundation/BufferedFile.h"
#include "project/DataRecord.h"
#include "project/ProjectClass.h"

namespace
{

// Every field of one record line as the record parser splits it.
std::vector<std::string> SplitRecord(ProjectClass* project, const char* line)
{
  // The parser takes a non-const pointer, so it works on a copy; the extra element keeps the
  // terminating NUL.
  std::vector<char> copy(line, line + strlen(line) + 1);
  std::vector<std::string> fields;
  char* position = copy.data();
  // A null position means the last field has been delivered. After "1,2," the parser still returns
  // a position behind the final comma, which yields the empty third field.
  while (position)
  {
    char text[RecordFieldTextLength + 1];
    position = project->ParseDataField(position, text, sizeof(text));
    fields.push_back(text);
  }
  return fields;
}

// Every logical line of a file's bytes.
std::vector<std::string> LogicalLines(ProjectClass* project, const std::string& bytes, int bufferSize = 1000)
{
  DataTestFolder folder;
  BufferedFile file;
  std::vector<std::string> lines;
  // A failed open gives an empty list, which shows up as a mismatch because each caller expects at
  // least one line.
  if (!file.OpenRead(folder.Write("lines.txt", bytes).c_str()))
    return lines;
  std::vector<char> buffer(bufferSize);
  // Any result of zero or less ends the list, so an empty line, a NUL byte and the end of the file
  // look alike here.
  while (project->ReadDataLine(&file, buffer.data(), bufferSize) > 0)
    lines.push_back(buffer.data());
  file.Close();
  return lines;
}

TEST(DataFileFormat, NumberTestFollowsTheDataFileRules)
{
  ProjectClass project;
  struct Case
  {
    const char* text;
    bool withExponent;
    bool withoutExponent;
  };
  // The flag matters only for well-formed exponents such as "1e5". "12 345" passes because a blank
  // ends the number, whereas "1,5" fails while the decimal character is a point.
  const Case cases[] = {
      {"12", true, true},        {"  -3.5", true, true},   {"+.5", true, true},
      {"1e5", true, false},      {"1.5E-3", true, false},  {"-1e+5", true, false},
      {"e5", false, false},      {"abc", false, false},    {"", false, false},
      {".", false, false},       {"-", false, false},      {"1.2.3", false, false},
      {"1-2", false, false},     {"1e-", false, false},    {"-1.#INF", false, false},
      {"1,5", false, false},     {"12 345", true, true},   {"0x10", false, false},
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(project.IsNumber(c.text, true), c.withExponent) << c.text;
    EXPECT_EQ(project.IsNumber(c.text, false), c.withoutExponent) << c.text;
  }
  // The comma now replaces the point instead of joining it, so "1,5.2" is rejected.
  project.DecimalPointChar = ',';
  EXPECT_TRUE(project.IsNumber("1,5", false));
  EXPECT_FALSE(project.IsNumber("1,5.2", false));
}

TEST(DataFileFormat, NumberConversionUsesTheDecimalCharacterAndMarksTheRest)
{
  ProjectClass project;
  EXPECT_DOUBLE_EQ(project.ParseNumber("  2.5"), 2.5);
  EXPECT_DOUBLE_EQ(project.ParseNumber("-1.5e2"), -150.0);
  EXPECT_EQ(project.ParseNumber("abc"), project.MissingValueCode);
  // Beyond the range of a double there is nothing to store.
  EXPECT_EQ(project.ParseNumber("1e999"), project.MissingValueCode);
  // Underflow still gives a usable value, zero, unlike the overflow above.
  EXPECT_DOUBLE_EQ(project.ParseNumber("1e-999"), 0.0);
  project.DecimalPointChar = ',';
  EXPECT_DOUBLE_EQ(project.ParseNumber("3,25"), 3.25);
  EXPECT_DOUBLE_EQ(project.ParseNumber("-0,5"), -0.5);
}

TEST(DataFileFormat, MissingValueTexts)
{
  ProjectClass project;
  for (const char* text : {"", ".", "?", "NULL", "null", "#N/A", "#n/a", "#VALUE!", "#DIV/0!", "#div/0!", "#NUM!"})
    EXPECT_TRUE(project.IsMissingDataText(text)) << text;
  // The whole text has to match: "NULLS" and ".." are data, and "*" is data until it is set as the
  // indicator below.
  for (const char* text : {"*", "0", "N/A", "NULLS", "..", "#REF!"})
    EXPECT_FALSE(project.IsMissingDataText(text)) << text;
  project.UseCustomMissingChar = 1;
  project.CustomMissingChar = '*';
  EXPECT_TRUE(project.IsMissingDataText("*"));
  EXPECT_FALSE(project.IsMissingDataText("**"));
}

TEST(DataFileFormat, RecordFieldsSplitOnDelimiterAndTabWithQuotes)
{
  ProjectClass project;
  struct Case
  {
    const char* line;
    std::vector<std::string> fields;
  };
  // Blanks are trimmed even just inside an opening quote, and a closing quote ends its field
  // without a delimiter, so "q"tail gives two fields.
  const Case cases[] = {
      {"1,2,3", {"1", "2", "3"}},
      {"  a  ,b\tc", {"a", "b", "c"}},
      {"1,2,", {"1", "2", ""}},
      {"\"a,b\",c", {"a,b", "c"}},
      {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
      {"\"   padded\",x", {"padded", "x"}},
      {"\"q\"tail,x", {"q", "tail", "x"}},
      {"\"open, never closed", {"open, never closed"}},
      {",,", {"", "", ""}},
      {"caf\xc3\xa9,x", {"caf\xc3\xa9", "x"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SplitRecord(&project, c.line), c.fields) << c.line;
  project.ColumnDelimiter = ';';
  EXPECT_EQ(SplitRecord(&project, "1,5;2"), (std::vector<std::string>{"1,5", "2"}));
}

TEST(DataFileFormat, LongFieldsAreCutAndTheRestSkipped)
{
  ProjectClass project;
  // The run of 400 must exceed RecordFieldTextLength, or nothing would be cut.
  std::string line = std::string(400, 'x') + ",next";
  std::vector<std::string> fields = SplitRecord(&project, line.c_str());
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0], std::string(RecordFieldTextLength, 'x'));
  EXPECT_EQ(fields[1], "next");
}

TEST(DataFileFormat, HeaderFieldsCarryNamesAndAttributeLists)
{
  ProjectClass project;
  char line[] = "Age {TARGET},Sex{cat}, \"Income, net\" {P},Last";
  char name[60];
  char attributes[2000];
  char* p = line;
  std::vector<std::pair<std::string, std::string>> fields;
  // Unlike the record loop, this one ends when the returned pointer reaches the terminating NUL,
  // so the pointer is dereferenced each time.
  while (*p)
  {
    p = project.ParseHeaderField(p, name, sizeof(name), attributes, sizeof(attributes));
    fields.emplace_back(name, attributes);
  }
  EXPECT_EQ(fields, (std::vector<std::pair<std::string, std::string>>{
                        {"Age", "TARGET"}, {"Sex", "cat"}, {"Income, net", "P"}, {"Last", ""}}));
}

TEST(DataFileFormat, LogicalLines)
{
  ProjectClass project;
  struct Case
  {
    const char* what;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // The NUL case passes its length, 8, because a plain literal would stop at the embedded NUL.
  const Case cases[] = {
      {"LF", "a\nb\n", {"a", "b"}},
      {"CR LF", "a\r\nb\r\n", {"a", "b"}},
      {"CR alone", "a\rb\r", {"a", "b"}},
      // A NUL byte ends no line (the reader names its record instead).
      {"NUL", std::string("a\nb\0c\nd\n", 8), {"a"}},
      {"no end at the end", "a\nb", {"a", "b"}},
      {"continuation", "a,\\\nb\nc\n", {"a,b", "c"}},
      {"empty line ends the data", "a\n\nb\n", {"a"}},
      {"filler lines are skipped", "a\n , ;\t\nb\n", {"a", "b"}},
      {"continued into an empty line", "a\\\n\nb\n", {"a"}},
      {"continued at the end of the file", "a\\", {"a"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LogicalLines(&project, c.bytes), c.lines) << c.what;
}

TEST(DataFileFormat, LongLinesAreCutToTheBuffer)
{
  ProjectClass project;
  // A buffer of 20 holds 19 characters and the terminator. The continued line therefore keeps 5
  // b's and 14 c's, and "d" coming next shows that the cut remainder was skipped.
  std::string bytes = std::string(50, 'a') + "\n" + std::string(5, 'b') + "\\\n" + std::string(50, 'c') + "\nd\n";
  std::vector<std::string> lines = LogicalLines(&project, bytes, 20);
  EXPECT_EQ(lines, (std::vector<std::string>{std::string(19, 'a'), std::string(5, 'b') + std::string(14, 'c'), "d"}));
}

TEST(DataFileFormat, QuotingTest)
{
  ProjectClass project;
  EXPECT_TRUE(project.NameNeedsQuotes("a b"));
  EXPECT_TRUE(project.NameNeedsQuotes("a,b"));
  EXPECT_TRUE(project.NameNeedsQuotes("a\"b"));
  EXPECT_TRUE(project.NameNeedsQuotes("a\tb"));
  EXPECT_FALSE(project.NameNeedsQuotes("a;b"));
  project.ColumnDelimiter = ';';
  EXPECT_TRUE(project.NameNeedsQuotes("a;b"));
  EXPECT_FALSE(project.NameNeedsQuotes("a,b"));
  // The free function takes its delimiter as an argument, so the project's ';' has no effect here.
  EXPECT_TRUE(TextNeedsQuotes("a,b", ','));
  // Line ends inside a text, and the CSV field of each kind of text.
  EXPECT_TRUE(TextNeedsQuotes("a\nb", ','));
  EXPECT_TRUE(TextNeedsQuotes("a\rb", ','));
  // Inner quotes are doubled and the field is then enclosed, so a single quote becomes four; empty
  // text stays unquoted.
  const struct
  {
    const char* text;
    const char* field;
  } fields[] = {{"plain", "plain"},
                {"a,b", "\"a,b\""},
                {"say \"hi\"", "\"say \"\"hi\"\"\""},
                {"\"", "\"\"\"\""},
                {"two\nlines", "\"two\nlines\""},
                {"", ""}};
  for (const auto& f : fields)
    EXPECT_EQ(CsvField(f.text, ','), f.field) << f.text;
}

}  // namespace
