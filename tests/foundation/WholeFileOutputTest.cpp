// The whole-file writer and the links it writes through.
#include "foundation/WholeFileOutput.h"

#include <gtest/gtest.h>

#include "ScratchFolder.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Runs the test from another folder and goes back when it ends, also when an
// assertion ends it early, so no later test runs from a removed folder.
struct WorkingFolderChange
{
  char Before[4096];
  bool Changed = false;
  explicit WorkingFolderChange(const std::string& folder)
  {
    Changed = getcwd(Before, sizeof(Before)) != nullptr && chdir(folder.c_str()) == 0;
  }
  ~WorkingFolderChange()
  {
    if (Changed && chdir(Before) != 0)
      ADD_FAILURE() << "cannot go back to " << Before;
  }
};
} // namespace

// A link to a file not made yet is written through: the file is made where
// the link points, a relative link taken from the link's own folder (not
// from the folder the program runs in), and the link stays a link.
TEST(WholeFileOutput, ADanglingLinkMakesTheFileItNames)
{
  ScratchFolder files, elsewhere;
  const std::string sub = files.folder + "/sub";
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  const struct
  {
    const char* link;    // in sub/
    std::string target;  // what the link holds
    std::string made;    // the file that must get the bytes
  } cases[] = {
      {"plain", "made.txt", sub + "/made.txt"},
      {"up", "../top.txt", files.folder + "/top.txt"},
      {"absolute", files.folder + "/absolute.txt", files.folder + "/absolute.txt"},
  };
  WorkingFolderChange away(elsewhere.folder);
  ASSERT_TRUE(away.Changed);
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.link);
    const std::string link = sub + "/" + c.link;
    ASSERT_EQ(symlink(c.target.c_str(), link.c_str()), 0);
    const std::string bytes = std::string("written through ") + c.link + "\n";
    EXPECT_TRUE(WriteWholeFile(link.c_str(), bytes.data(), bytes.size()));
    EXPECT_EQ(ScratchFolder::ReadFile(c.made), bytes);
    struct stat status;
    ASSERT_EQ(lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
  }
  // Nothing was made in the folder the program runs in.
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.folder));
}
