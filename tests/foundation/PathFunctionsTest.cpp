/*
 * Checks the path helpers against tables of texts and expected results, with folder names that
 * contain dots so that a dot outside the file name is noticed. Helpers that edit in place get a
 * writable buffer and its size, and the checks then read that same buffer. The table tests build a
 * fresh buffer for a row, so one row's edit cannot reach the next. Buffers that are too small show
 * that a refused edit leaves the text as it was.
 */
#include "foundation/PathFunctions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace
{
const int PATH_SIZE = 300;

// A path buffer of PATH_SIZE bytes holding text.
struct PathText
{
  // A text of 300 characters or more would be cut to 299, because snprintf keeps room for the
  // terminating null.
  explicit PathText(const char* text) { std::snprintf(bytes, sizeof bytes, "%s", text); }
  char bytes[PATH_SIZE]; // the path text
};
} // namespace

TEST(PathFunctions, StoredWindowsPathsReadWithSlashes)
{
  PathText path("C:\\my.dir\\data.csv");
  EXPECT_STREQ(NormalizeStoredPath(path.bytes), "C:/my.dir/data.csv");
  EXPECT_STREQ(FindFileName(path.bytes), "data.csv");
}

TEST(PathFunctions, ExtensionsBelongToTheFileNameOnly)
{
  // A dot counts only after the last slash and not as the first character of the name, so
  // run.2024/data and .profile have no extension. That result is an empty string, not null, which
  // EXPECT_STREQ would tell apart.
  const struct
  {
    const char* path;
    const char* extension;
  } found[] = {
      {"/jobs/run.2024/data.csv", ".csv"}, {"/jobs/run.2024/data", ""},
      {"archive.tar.gz", ".gz"},           {"/home/me/.profile", ""},
      {"./data", ""},                      {"../x.kvx", ".kvx"},
      {"", ""},
  };
  for (const auto& c : found)
    EXPECT_STREQ(FindExtension(c.path), c.extension) << c.path;

  // The replacement is the whole new ending, with its own dot or underscore. It takes the place of
  // the last extension only, so model.tar.kvx becomes model.tar.csv, and it is appended when there
  // is none.
  const struct
  {
    const char* path;
    const char* replacement;
    const char* expected;
  } replaced[] = {
      {"/work/my.projects/credit.kvx", "_Log.txt", "/work/my.projects/credit_Log.txt"},
      {"/work/my.projects/credit", "_Log.txt", "/work/my.projects/credit_Log.txt"},
      {"/work/v1.2/model.tar.kvx", ".csv", "/work/v1.2/model.tar.csv"},
  };
  for (const auto& c : replaced)
  {
    PathText path(c.path);
    EXPECT_TRUE(ReplaceExtension(path.bytes, PATH_SIZE, c.replacement));
    EXPECT_STREQ(path.bytes, c.expected);
  }
  // The text fills 11 of the 12 bytes with its null; /a.b/c_Log.txt would need 15.
  char tight[12] = "/a.b/c.kvx";
  EXPECT_FALSE(ReplaceExtension(tight, sizeof tight, "_Log.txt"));
  EXPECT_STREQ(tight, "/a.b/c.kvx");
}

TEST(PathFunctions, AddDefaultExtension)
{
  // The added extension follows the case of the name: DATA gets CSV, while Report gets txt.
  // Trailing blanks go first, a leading dot is not doubled, and at most seven letters are used. An
  // empty name, an empty extension or a path ending in a slash stays unchanged.
  const struct
  {
    const char* name;
    const char* extension;
    const char* expected;
  } cases[] = {
      {"data", "csv", "data.csv"},
      {"DATA", "csv", "DATA.CSV"},
      {"Report  ", "TXT", "Report.txt"},
      {"/home/me/my.dir/data", "csv", "/home/me/my.dir/data.csv"},
      {"/home/me/my.dir/data.txt", "csv", "/home/me/my.dir/data.txt"},
      {"model", ".kvx", "model.kvx"},
      {"x", "abcdefghij", "x.abcdefg"},
      {"", "csv", ""},
      {"data", "", "data"},
      {"/home/me/", "csv", "/home/me/"},
  };
  for (const auto& c : cases)
  {
    PathText name(c.name);
    AddDefaultExtension(name.bytes, c.extension, PATH_SIZE);
    EXPECT_STREQ(name.bytes, c.expected) << c.name;
  }
  // report.csv needs 11 bytes with its null, so 8 are too few.
  char tight[8] = "report";
  EXPECT_FALSE(AddDefaultExtension(tight, "csv", sizeof tight));
  EXPECT_STREQ(tight, "report");
}

TEST(PathFunctions, FoldersAndFileNames)
{
  EXPECT_TRUE(IsSameFolder("/data/A/x.kvx", "/data/A/y.csv"));
  EXPECT_FALSE(IsSameFolder("/data/A/x.kvx", "/data/a/y.csv"));
  // /data/A is a prefix of /data/AB, so comparing only the shorter length would wrongly match.
  EXPECT_FALSE(IsSameFolder("/data/A/x.kvx", "/data/AB/y.csv"));
  EXPECT_TRUE(IsSameFolder("x.kvx", "y.csv"));
  EXPECT_FALSE(IsSameFolder("x.kvx", "/y.csv"));

  PathText path("/jobs/v2.1/result.csv");
  char name[16];
  EXPECT_TRUE(FileNameOfPath(path.bytes, name, sizeof name));
  EXPECT_STREQ(name, "result.csv");
  // result.csv needs 11 bytes with its null.
  EXPECT_FALSE(FileNameOfPath(path.bytes, name, 5));
  // With a null output the name replaces the path in its own buffer, so this call comes after
  // those that need the full path.
  EXPECT_TRUE(FileNameOfPath(path.bytes, nullptr, 0));
  EXPECT_STREQ(path.bytes, "result.csv");

  PathText folder("/jobs");
  EXPECT_TRUE(EnsureTrailingSlash(folder.bytes, PATH_SIZE));
  // The repeated call must not add a second slash.
  EXPECT_TRUE(EnsureTrailingSlash(folder.bytes, PATH_SIZE));
  EXPECT_STREQ(folder.bytes, "/jobs/");
  // An empty path must not turn into the root folder.
  PathText empty("");
  EnsureTrailingSlash(empty.bytes, PATH_SIZE);
  EXPECT_STREQ(empty.bytes, "");
}

TEST(PathFunctions, RemoveDuplicateExtension)
{
  const struct
  {
    const char* path;
    const char* expected;
  } cases[] = {
      {" /in/a.csv.csv ", "/in/a.csv"},
      {"/in/a.csv.CSV", "/in/a.csv.CSV"},
      {"/in/a.txt.csv", "/in/a.txt.csv"},
      {"/in.csv/a.csv", "/in.csv/a.csv"},
      {"/in/a", "/in/a"},
  };
  for (const auto& c : cases)
  {
    PathText path(c.path);
    RemoveDuplicateExtension(path.bytes);
    EXPECT_STREQ(path.bytes, c.expected) << c.path;
  }
}

TEST(PathFunctions, PrependFolderOfPath)
{
  const struct
  {
    const char* name;
    const char* reference;
    const char* expected;
  } cases[] = {
      {"data.csv", "/jobs/run.cmd", "/jobs/data.csv"},
      {"data.csv", "/jobs.d/v1.2/run.cmd", "/jobs.d/v1.2/data.csv"},
      {"/in/data.csv", "/jobs/run.cmd", "/in/data.csv"},
      {"sub/data.csv", "/jobs/run.cmd", "sub/data.csv"},
      {"data.csv", "", "data.csv"},
      {"data.csv", "run.cmd", "data.csv"},
      {"", "/jobs/run.cmd", "/jobs/"},
  };
  for (const auto& c : cases)
  {
    PathText name(c.name);
    char out[PATH_SIZE];
    EXPECT_STREQ(PrependFolderOfPath(name.bytes, c.reference, out, PATH_SIZE), c.expected);
    EXPECT_STREQ(name.bytes, c.name);
    // With a null output the result is built in the name's buffer, so the check that the name is
    // unchanged has to come first.
    EXPECT_STREQ(PrependFolderOfPath(name.bytes, c.reference, nullptr, PATH_SIZE), c.expected);
  }
  // /jobs/data.csv needs 15 bytes; the null result must leave the name intact.
  char tight[10] = "data.csv";
  EXPECT_EQ(PrependFolderOfPath(tight, "/jobs/run.cmd", nullptr, sizeof tight), nullptr);
  EXPECT_STREQ(tight, "data.csv");
}
