/*
 * Exercises the path of report text from the formatting calls to its outputs: the project's
 * buffer, the view hook, the log file and a second stream, with the XML report built separately.
 * The tests set fields of a project, open the log or begin the XML, write through the free
 * functions, close, and then compare the outputs byte for byte or by search. Line ends differ
 * between the outputs, so the expected strings do too. Others cover log naming, XML escaping into
 * valid UTF-8, and writing from several threads at once. Files live in a temporary folder that is
 * removed when the test ends.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

namespace
{

// The hook gets the text and no context pointer, so the view has to be a global. It survives from
// one test to the next, and a test that uses it must clear it first.
std::string ViewText;
void AppendToView(const char* text) { ViewText += text; }

std::string ReportOf(ProjectClass& project)
{
  // The caller owns the returned C buffer: it is copied into the string and then released with
  // free. A null result reads as an empty report.
  char* text = project.GetReportText();
  std::string result = text ? text : "";
  free(text);
  return result;
}

std::string XmlOf(ProjectClass& project)
{
  char* text = project.GetXmlText();
  std::string result = text ? text : "";
  free(text);
  return result;
}

std::string ReadFile(const std::string& path)
{
  // Binary mode keeps CR and LF as they were written, which the line-end checks rely on. A file
  // that cannot be opened reads as an empty string.
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// A private folder for the files of one test, removed at the end.
class TempFolder
{
public:
  TempFolder()
  {
    // mkdtemp writes the generated name over the X characters, so this must be a writable array
    // and not a pointer to a literal.
    char pattern[] = "/tmp/kavex-report-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string path;
};

} // namespace

TEST(ReportWriter, LinesReachBufferViewAndLogWithTheirLineEnds)
{
  // Declared before the project, so it is destroyed after it and the folder outlasts the project
  // that writes there.
  TempFolder folder;
  ProjectClass project;
  project.SetReportTextHook(AppendToView);
  ViewText.clear();
  snprintf(project.ProjectFileName, sizeof(project.ProjectFileName), "%s/run.kvx",
           folder.path.c_str());
  // The flag and the project file name must be set before OpenReportLog, which reads them to
  // decide whether and where to log.
  project.WriteReportLog = 1;
  OpenReportLog(&project);
  ASSERT_NE(project.ReportLogFile, nullptr);
  std::string secondPath = folder.path + "/second.txt";
  // This stream belongs to the test, which closes it and resets the pointer so that the project is
  // not left with a closed file.
  project.SecondReportFile = fopen(secondPath.c_str(), "w");

  ReportPrintf(&project, "First %d\nSecond\n", 1);
  ReportPrintf(&project, "Windows line\r\n");
  // Ten columns leave 7 blanks around "abc"; the odd one goes to the left, giving 4 before and 3
  // after.
  ReportPrintfCentered(&project, 10, "%s", "abc");
  ReportPrintfRight(&project, 6, "%d", 42);
  ReportPrintfPadded(&project, 5, "ab");
  ReportRepeat(&project, 3, "-");
  // A count of zero writes nothing.
  ReportRepeat(&project, 0, "-");
  // Text wider than its field is neither cut nor padded.
  ReportPrintfCentered(&project, 2, "abcd");
  WriteReportLog(&project, "log only\r\n");
  CloseReportLog(&project);
  EXPECT_EQ(project.ReportLogFile, nullptr);
  fclose(project.SecondReportFile);
  project.SecondReportFile = nullptr;

  // Centred "abc" ends in 3 blanks and right-aligned 42 starts with 4, hence the 7 between them.
  // Then come "ab" padded to 5, three dashes and the unpadded "abcd".
  const std::string cells = "    abc       42ab   ---abcd";
  // The buffer gets CR LF for a bare LF, and a line that already ends in CR LF gains no second CR.
  // The log-only text must not show up here.
  EXPECT_EQ(ReportOf(project), "First 1\r\nSecond\r\nWindows line\r\n" + cells);
  EXPECT_EQ(ViewText, ReportOf(project));
  EXPECT_EQ(ReadFile(folder.path + "/run_Log.txt"),
            "First 1\nSecond\nWindows line\n" + cells + "log only\n");
  // The second stream gets each line as formatted and each cell as built.
  EXPECT_EQ(ReadFile(secondPath), "First 1\nSecond\nWindows line\r\n" + cells);
}

TEST(ReportWriter, HugeRecordInAnErrorLineIsKeptWhole)
{
  ProjectClass project;
  // Half a million characters would be cut by a formatting buffer of modest fixed size. The
  // centred call takes the same text through the cell path, where a width of 20 must not shorten
  // it.
  std::string record(500000, 'r');
  record[250000] = ',';
  ReportPrintf(&project, "\n--> Error: Bad data record: %s\n\n", record.c_str());
  ReportPrintfCentered(&project, 20, "%s", record.c_str());
  std::string expected = "\r\n--> Error: Bad data record: " + record + "\r\n\r\n" + record;
  EXPECT_EQ(ReportOf(project), expected);
}

TEST(ReportWriter, LogNameReplacesTheExtensionOfTheFileNameOnly)
{
  // The extension starts at the last dot after the last slash or backslash, so a dot in a folder
  // name does not count. With several dots just the last part goes: x.y.kvx becomes x.y_Log.txt.
  const struct
  {
    const char* project;
    const char* log;
  } cases[] = {
      {"a.b/proj", "a.b/proj_Log.txt"},
      {"a.b/proj.kvx", "a.b/proj_Log.txt"},
      {"proj.kvx", "proj_Log.txt"},
      {"/data/x.y.kvx", "/data/x.y_Log.txt"},
      {"/data.v2/run", "/data.v2/run_Log.txt"},
      {"C:\\work.old\\run", "C:\\work.old\\run_Log.txt"},
  };
  char name[300];
  for (const auto& c : cases)
  {
    ASSERT_TRUE(MakeReportLogName(c.project, name, sizeof(name))) << c.project;
    EXPECT_STREQ(name, c.log);
  }
  EXPECT_FALSE(MakeReportLogName("", name, sizeof(name)));
  // abcdef_Log.txt needs 14 characters and a terminator, which do not fit in 8, so the call fails
  // rather than give a shortened name.
  EXPECT_FALSE(MakeReportLogName("abcdef.kvx", name, 8));
}

TEST(ReportWriter, LogFileChoice)
{
  TempFolder folder;
  ProjectClass project;
  snprintf(project.ProjectFileName, sizeof(project.ProjectFileName), "%s/p.kvx",
           folder.path.c_str());
  snprintf(project.LogFileName, sizeof(project.LogFileName), "%s/named.txt",
           folder.path.c_str());

  // LogFileName is already set here, which shows that a name alone does not turn logging on.
  OpenReportLog(&project); // logging is off
  EXPECT_EQ(project.ReportLogFile, nullptr);

  project.WriteReportLog = 1;
  OpenReportLog(&project);
  ReportPrintf(&project, "named\n");
  CloseReportLog(&project);
  EXPECT_EQ(ReadFile(folder.path + "/named.txt"), "named\n");

  BatchMode = true; // a batch run always logs beside the project file
  // Batch mode wins over both settings: the flag is off and LogFileName still points to named.txt,
  // yet the text lands in p_Log.txt.
  project.WriteReportLog = 0;
  OpenReportLog(&project);
  ReportPrintf(&project, "batch\n");
  CloseReportLog(&project);
  // BatchMode is global and has to be put back, or later tests in the same process would log as a
  // batch run.
  BatchMode = false;
  EXPECT_EQ(ReadFile(folder.path + "/p_Log.txt"), "batch\n");

  // The folder "missing" does not exist and opening a file does not create it. The failure leaves
  // a null log handle and an error line in the report.
  snprintf(project.LogFileName, sizeof(project.LogFileName), "%s/missing/x.txt",
           folder.path.c_str());
  project.WriteReportLog = 1;
  OpenReportLog(&project);
  EXPECT_EQ(project.ReportLogFile, nullptr);
  EXPECT_NE(ReportOf(project).find("\r\nError --> Unable to open report log file: " +
                                   folder.path + "/missing/x.txt\r\n\r\n"),
            std::string::npos);
}

TEST(ReportWriter, XmlReportIsEscapedAndWellFormed)
{
  TempFolder folder;
  ProjectClass project;
  snprintf(project.ProjectFileName, sizeof(project.ProjectFileName), "%s/R&D <test>.kvx",
           folder.path.c_str());
  snprintf(project.ProjectTitle, sizeof(project.ProjectTitle), "Sales & \"Returns\" <2024>");
  project.BeginXmlReport();
  XmlPrintf(&project, "<summaryofvariables>\n");
  XmlPrintf(&project, "<variable name=\"%s\" rows=\"%d\" share=\"%5.2f\"/>\n", "A&B 'x'", 12,
            0.25);
  // Precision counts source characters, and width counts the escaped text. "%.3s" keeps three
  // ampersands and then escapes them, so no entity is cut; "a<b" becomes the 6 characters a&lt;b
  // and gets 2 blanks to reach 8.
  XmlPrintf(&project, "<name>%-8s|%.3s</name>\n", "a<b", "&&&&");
  XmlPrintf(&project, "</summaryofvariables>\n");
  XmlPrintf(&project, "<analysisruntime>%lf</analysisruntime>\n", 1.5);
  project.EndXmlReport();

  std::string xml = XmlOf(project);
  EXPECT_EQ(xml.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<KAVEXreport "
                      "version=\"1.0\">\n<project>\n<file>R&amp;D &lt;test&gt;.kvx</file>\n"
                      "<title>Sales &amp; &quot;Returns&quot; &lt;2024&gt;</title>\n<date>",
                      0),
            0u);
  EXPECT_NE(xml.find("<variable name=\"A&amp;B &apos;x&apos;\" rows=\"12\" share=\" 0.25\"/>"),
            std::string::npos);
  EXPECT_NE(xml.find("<name>a&lt;b  |&amp;&amp;&amp;</name>"), std::string::npos);
  EXPECT_NE(xml.find("<analysisruntime>1.500000</analysisruntime>\n</project>\n</KAVEXreport>\n"),
            std::string::npos);

  std::string path = folder.path + "/report.xml";
  FILE* out = fopen(path.c_str(), "w");
  ASSERT_NE(out, nullptr);
  fputs(xml.c_str(), out);
  fclose(out);
  // The string checks above have run by now, so a machine without xmllint loses just the parser's
  // check.
  if (access("/usr/bin/xmllint", X_OK) != 0)
    GTEST_SKIP() << "xmllint is not installed";
  EXPECT_EQ(std::system(("/usr/bin/xmllint --noout '" + path + "' 2>/dev/null").c_str()), 0);
}

TEST(ReportWriter, EscapeNeverCutsAnEntity)
{
  char out[8];
  // The return value is the full length needed without the terminator, here 9 for ab&amp;cd, even
  // when the output is shorter. "ab&amp;" and its terminator fill the 8 bytes exactly.
  EXPECT_EQ(EscapeXmlText("ab&cd", out, sizeof(out)), 9u);
  EXPECT_STREQ(out, "ab&amp;");
  // After "abc" the five-character entity and a terminator do not fit in 6 bytes, so it is dropped
  // whole.
  EXPECT_EQ(EscapeXmlText("abc&", out, 6), 8u);
  EXPECT_STREQ(out, "abc");
}

// Names and categories come from data files in any encoding: the XML
// report still declares UTF-8 and must be that, with no character XML 1.0
// forbids.
TEST(ReportWriter, EscapeGivesUtf8WithOnlyXmlCharacters)
{
  // Valid UTF-8 passes through; a byte that starts no valid sequence is taken as Latin-1 and
  // re-encoded, so E9 becomes C3 A9. Forbidden characters turn into U+FFFD, the bytes EF BF BD.
  // The literal "a\x01" "b\x1F" is split because the letter b is a hex digit and would otherwise
  // join the escape.
  const struct
  {
    const char* text;
    const char* escaped;
  } cases[] = {
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"}, // UTF-8 kept
      {"caf\xE9", "caf\xC3\xA9"},                          // Latin-1 e acute
      {"\xC3", "\xC3\x83"},                                // a sequence cut at the end
      {"\xC3(", "\xC3\x83("},                              // a sequence cut by an ASCII byte
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                    // overlong form of '/'
      // Overlong three- and four-byte forms, and the edges of each length:
      // a sequence that is not the shortest form is never read as the
      // character it encodes; its bytes are read one by one as Latin-1, as
      // the two-byte form's are.
      {"\xE0\x80\xAF", "\xC3\xA0\xC2\x80\xC2\xAF"},                         // '/' in three bytes
      {"\xE0\x9F\xBF", "\xC3\xA0\xC2\x9F\xC2\xBF"},                         // U+07FF in three bytes
      {"\xE0\xA0\x80", "\xE0\xA0\x80"},                                     // U+0800, the first of three
      {"\xF0\x80\x80\xAF", "\xC3\xB0\xC2\x80\xC2\x80\xC2\xAF"},             // '/' in four bytes
      {"\xF0\x8F\xBF\xBF", "\xC3\xB0\xC2\x8F\xC2\xBF\xC2\xBF"},             // U+FFFF in four bytes
      {"\xF0\x90\x80\x80", "\xF0\x90\x80\x80"},                             // U+10000, the first of four
      {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},                             // U+10FFFF, the last
      {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},             // U+110000
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},        // a surrogate
      {"\xF5\x80", "\xC3\xB5\xC2\x80"},                    // beyond U+10FFFF
      {"a\x01" "b\x1F", "a\xEF\xBF\xBD" "b\xEF\xBF\xBD"}, // control characters
      {"\xEF\xBF\xBE", "\xEF\xBF\xBD"},                    // U+FFFE
      {"t\tl\nr\r", "t\tl\nr\r"},                          // TAB, LF and CR stay
      {"\xE9&<", "\xC3\xA9&amp;&lt;"},
  };
  for (const auto& c : cases)
  {
    char out[64];
    size_t needed = EscapeXmlText(c.text, out, sizeof(out));
    EXPECT_STREQ(out, c.escaped) << c.text;
    EXPECT_EQ(needed, strlen(c.escaped)) << c.text;
  }
  // A character that no longer fits is left out whole.
  char out[4];
  // Both characters take two bytes, 4 in all, but the terminator leaves room for 3, so the second
  // is left out rather than halved.
  EXPECT_EQ(EscapeXmlText("\xC3\xA9\xE9", out, sizeof(out)), 4u);
  EXPECT_STREQ(out, "\xC3\xA9");
}

TEST(ReportWriter, XmlReportOfLatin1AndControlCharactersIsWellFormed)
{
  TempFolder folder;
  ProjectClass project;
  snprintf(project.ProjectFileName, sizeof(project.ProjectFileName), "%s/caf\xE9.kvx", folder.path.c_str());
  // A raw 01 or a lone E9 byte would make the document invalid, so title, file name and arguments
  // each carry one or the other.
  snprintf(project.ProjectTitle, sizeof(project.ProjectTitle), "Ventes\x01 \xE9t\xE9");
  project.BeginXmlReport();
  XmlPrintf(&project, "<summaryofvariables>\n<variable name=\"%s\"/>\n</summaryofvariables>\n",
            "r\xE9gion\x01");
  // The %c argument must be converted as well: a single E9 byte has to become two bytes of output.
  XmlPrintf(&project, "<category name=\"%-12s\">%c</category>\n", "\xC3\xA9t\xC3\xA9", '\xE9');
  project.EndXmlReport();
  std::string xml = XmlOf(project);
  EXPECT_NE(xml.find("<variable name=\"r\xC3\xA9gion\xEF\xBF\xBD\"/>"), std::string::npos) << xml;

  std::string path = folder.path + "/report.xml";
  FILE* out = fopen(path.c_str(), "w");
  ASSERT_NE(out, nullptr);
  fputs(xml.c_str(), out);
  fclose(out);
  if (access("/usr/bin/xmllint", X_OK) != 0)
    GTEST_SKIP() << "xmllint (Debian package libxml2-utils) is not installed: the XML report is not checked";
  // The parser's messages are not silenced here, and the whole XML is printed on failure, to help
  // find the offending bytes.
  EXPECT_EQ(std::system(("/usr/bin/xmllint --noout '" + path + "'").c_str()), 0) << xml;
}

TEST(ReportWriter, LinesFromWorkerThreadsNeverInterleave)
{
  ProjectClass project;
  const int threads = 6, lines = 200;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; t++)
    workers.emplace_back([&project, t] {
      // Letter and length both depend on the thread: thread 2 writes 42 times 'c'. A piece of
      // another thread's line inside the body therefore shows up in the comparison.
      std::string body(40 + t, (char)('a' + t));
      for (int i = 0; i < lines; i++)
        ReportPrintf(&project, "%d:%s:%d\n", t, body.c_str(), i);
    });
  // The workers hold a reference to project, and the report is complete only after the last one
  // has finished, so the joins come before any reading.
  for (std::thread& worker : workers)
    worker.join();

  std::istringstream report(ReportOf(project));
  std::string line;
  int count = 0;
  while (std::getline(report, line))
  {
    ASSERT_FALSE(line.empty());
    // getline removes the LF and leaves the CR of the report's line end.
    ASSERT_EQ(line.back(), '\r');
    // One digit is enough while there are at most ten threads; the body then starts at index 2,
    // after the digit and the colon.
    int t = line[0] - '0';
    ASSERT_TRUE(t >= 0 && t < threads) << line;
    std::string body(40 + t, (char)('a' + t));
    ASSERT_EQ(line.compare(2, body.size(), body), 0) << line;
    count++;
  }
  // With 6 * 200 = 1200 lines expected, lost or split lines are noticed too. The order between
  // threads is left open.
  EXPECT_EQ(count, threads * lines);
}

TEST(ReportWriter, XfmOutputHeadingComesOnce)
{
  ProjectClass project;
  // The first call writes the heading and the second adds just its line, so the project must
  // remember that the heading is out.
  WriteXfmOutput(&project, "x = 1\n");
  WriteXfmOutput(&project, "x = 2\n");
  EXPECT_EQ(ReportOf(project),
            "\r\n============  XFM Program Output  ============\r\nx = 1\r\nx = 2\r\n");
  // With the settings of a fresh project, debug text stays out of the report.
  DebugPrintf(&project, " --- Split group %d on %s ---", 1, "Age");
  EXPECT_EQ(ReportOf(project).find("Split group"), std::string::npos);
}

TEST(ReportWriter, SmallRunWritesReportLogAndXml)
{
  TempFolder folder;
  ProjectClass project;
  project.SetReportTextHook(AppendToView);
  ViewText.clear();
  snprintf(project.ProjectFileName, sizeof(project.ProjectFileName), "%s/small.kvx",
           folder.path.c_str());
  snprintf(project.ProjectTitle, sizeof(project.ProjectTitle), "Iris & friends");
  project.WriteReportLog = 1;

  OpenReportLog(&project);
  project.BeginXmlReport();
  ReportPrintf(&project, "Starting analysis\n");
  ReportPrintf(&project, "\n  ============  Input Data  ============\n\n");
  // "Rows:" is padded with 7 blanks to 12 columns and 150 gets 3 more to fill 6, which makes the
  // 10 blanks in the expected line.
  ReportPrintfPadded(&project, 12, "%s", "Rows:");
  ReportPrintfRight(&project, 6, "%d", 150);
  ReportPrintf(&project, "\n");
  XmlPrintf(&project, "<summaryofvariables>\n<variable name=\"%s\"/>\n</summaryofvariables>\n",
            "Petal<Width>");
  // Status activity in the middle of a run must leave no trace in the report, and the full
  // comparison below would show it.
  project.CreateStatus(MODEL_SINGLE_TREE);
  project.SetActivityText("Building");
  project.DestroyStatus();
  ReportPrintf(&project, "\nFinished the analysis\n");
  XmlPrintf(&project, "<analysisruntime>%lf</analysisruntime>\n", 0.25);
  // The log is closed before the XML report is ended; the two are independent, and the XML end
  // writes nothing to the log.
  CloseReportLog(&project);
  project.EndXmlReport();

  std::string report = ReportOf(project);
  EXPECT_EQ(report, ViewText);
  EXPECT_EQ(report, "Starting analysis\r\n\r\n  ============  Input Data  ============\r\n\r\n"
                    "Rows:          150\r\n\r\nFinished the analysis\r\n");
  std::string log = ReadFile(folder.path + "/small_Log.txt");
  std::string withoutCr;
  // Log and report should differ in the CR characters alone, so removing them from the report
  // gives the expected log.
  for (char c : report)
    if (c != '\r')
      withoutCr += c;
  EXPECT_EQ(log, withoutCr);

  std::string path = folder.path + "/small.xml";
  FILE* out = fopen(path.c_str(), "w");
  ASSERT_NE(out, nullptr);
  fputs(XmlOf(project).c_str(), out);
  fclose(out);
  if (access("/usr/bin/xmllint", X_OK) != 0)
    GTEST_SKIP() << "xmllint is not installed";
  EXPECT_EQ(std::system(("/usr/bin/xmllint --noout '" + path + "' 2>/dev/null").c_str()), 0);
}
