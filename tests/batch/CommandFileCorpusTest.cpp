// Replays the stored fuzzing corpus of command files through the fuzz
// target's body, so every normal (sanitizer) test run covers it.
#define KAVEX_FUZZ_REPLAY
#include "fuzz/CommandFileFuzz.cpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "BatchTestSupport.h"

namespace
{

TEST(CommandFileCorpus, EveryStoredInputRunsWithoutFault)
{
  const std::filesystem::path folder =
      std::filesystem::path(KAVEX_SOURCE_DIR) / "fuzz" / "corpus" / "commandfile";
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
  {
    if (!entry.is_regular_file())
      continue;
    SCOPED_TRACE(entry.path().filename().string());
    std::ifstream file(entry.path(), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
    EXPECT_EQ(RunCommandFileInput(bytes.data(), bytes.size()), 0);
    replayed++;
  }
  EXPECT_GT(replayed, 10) << "the corpus folder is missing or nearly empty";
  ResetBatchState();
}

} // namespace
