// Replays the stored fuzzing corpus of XFM object files through the fuzz
// target's body, so every normal (sanitizer) test run covers it.
#define KAVEX_FUZZ_REPLAY
#include "fuzz/XfmObjectFuzz.cpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace
{
TEST(XfmObjectCorpus, EveryStoredFileLoadsOrIsRefusedWithinBounds)
{
  const std::filesystem::path folder = std::filesystem::path(KAVEX_SOURCE_DIR) / "fuzz" / "corpus" / "xfmobject";
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
  {
    if (!entry.is_regular_file())
      continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream file(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.empty() ? 1 : bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    EXPECT_EQ(RunXfmObjectInput(exact.get(), bytes.size()), 0);
    replayed++;
  }
  EXPECT_GT(replayed, 5) << "the corpus folder is missing or nearly empty";
}

TEST(XfmObjectCorpus, TheWellFormedSeedsLoad)
{
  const std::filesystem::path folder = std::filesystem::path(KAVEX_SOURCE_DIR) / "fuzz" / "corpus" / "xfmobject";
  for (const char* name : {"seed_arithmetic.qox", "seed_strings.qox", "seed_faults.qox"})
  {
    SCOPED_TRACE(name);
    XfmRuntime runtime;
    EXPECT_EQ(runtime.LoadObjectFile((folder / name).string().c_str(), nullptr), 0);
  }
}
} // namespace
