// The whole-file writer and the links it writes through.
#include "foundation/WholeFileOutput.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::string ReadText(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A private folder, removed with what it holds.
struct Scratch
{
  std::string Root;
  Scratch()
  {
    char pattern[] = "/tmp/kavex-whole-XXXXXX";
    Root = mkdtemp(pattern);
  }
  ~Scratch() { std::filesystem::remove_all(Root); }
};
} // namespace

// A link to a file not made yet is written through: the file is made where
// the link points, a relative link taken from the link's own folder (not
// from the folder the program runs in), and the link stays a link.
TEST(WholeFileOutput, ADanglingLinkMakesTheFileItNames)
{
  Scratch files, elsewhere;
  const std::string sub = files.Root + "/sub";
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  const struct
  {
    const char* link;    // in sub/
    std::string target;  // what the link holds
    std::string made;    // the file that must get the bytes
  } cases[] = {
      {"plain", "made.txt", sub + "/made.txt"},
      {"up", "../top.txt", files.Root + "/top.txt"},
      {"absolute", files.Root + "/absolute.txt", files.Root + "/absolute.txt"},
  };
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof(here)), nullptr);
  ASSERT_EQ(chdir(elsewhere.Root.c_str()), 0);
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.link);
    const std::string link = sub + "/" + c.link;
    ASSERT_EQ(symlink(c.target.c_str(), link.c_str()), 0);
    const std::string bytes = std::string("written through ") + c.link + "\n";
    EXPECT_TRUE(WriteWholeFile(link.c_str(), bytes.data(), bytes.size()));
    EXPECT_EQ(ReadText(c.made), bytes);
    struct stat status;
    ASSERT_EQ(lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
  }
  // Nothing was made in the folder the program runs in.
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.Root));
  ASSERT_EQ(chdir(here), 0);
}
