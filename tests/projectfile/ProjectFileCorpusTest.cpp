// Replays the stored fuzzing corpus of project files through the fuzz
// target's body, so every normal (sanitizer) test run covers it.
#define KAVEX_FUZZ_REPLAY
#include "fuzz/ProjectFileFuzz.cpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace
{

TEST(ProjectFileCorpus, EveryStoredFileIsReadWithinBounds)
{
  const std::filesystem::path folder =
      std::filesystem::path(KAVEX_SOURCE_DIR) / "fuzz" / "corpus" / "projectfile";
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
  {
    if (!entry.is_regular_file())
      continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream file(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // An exact-size heap copy, so that any read past the input is reported.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.empty() ? 1 : bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), exact.get());
    EXPECT_EQ(RunProjectFileInput(exact.get(), bytes.size()), 0);
    replayed++;
  }
  EXPECT_GT(replayed, 5) << "the corpus folder is missing or nearly empty";
}

} // namespace
