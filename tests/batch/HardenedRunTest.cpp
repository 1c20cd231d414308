// Runs of the program kavex that an attacker shapes: over-long command-file
// lines, outputs that name one file twice, settings files that never end,
// stop signals that come twice. Each run is checked for its exit status,
// its message, and that every input and earlier output is byte for byte
// what it was, with nothing left beside.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "BatchTestSupport.h"

namespace
{
struct HardenedRunTest : ::testing::Test
{
  BatchFolder folder;

  std::string Read(const std::string& name) { return ReadWholeFile(folder.Path(name)); }
  int Kavex(const std::string& arguments) { return folder.Run("'" KAVEX_PROGRAM "' " + arguments); }
  // The names in the folder, but the program's standard output and error
  // and the settings folder.
  std::set<std::string> Names()
  {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Root))
    {
      std::string name = entry.path().filename().string();
      if (name != "stdout.txt" && name != "stderr.txt" && name != "config")
        names.insert(name);
    }
    return names;
  }
};
} // namespace

// A comment line longer than a statement may be once ran its tail as the
// next statement: here an OUTPUT that saved the project. The line is now an
// error naming it, and nothing of it runs.
TEST_F(HardenedRunTest, TheTailOfAnOverlongLineNeverRuns)
{
  for (const std::string comment : {"!", "//", "REM ", "NOTE "})
  {
    SCOPED_TRACE(comment);
    std::string line = comment + std::string(4996 - comment.size(), 'x') + "OUTPUT evil.kvx";
    const std::string commands = line + "\nRUN\n";
    folder.Write("job.cmd", commands);
    EXPECT_EQ(Kavex("-hide -c=job.cmd -project=failed.kvx"), 1) << Read("job.txt");
    EXPECT_NE(Read("job.txt").find("Error --> Line 1 is longer than 4996 characters: its "
                                   "statement is not run.\n"),
              std::string::npos)
        << Read("job.txt");
    EXPECT_EQ(Read("job.cmd"), commands);
    // The run failed: the project goes where a failed run saves it, and
    // nowhere else.
    EXPECT_EQ(Names(), (std::set<std::string>{"job.cmd", "job.txt", "failed.kvx"}));
    std::filesystem::remove(folder.Path("failed.kvx"));
  }
}
