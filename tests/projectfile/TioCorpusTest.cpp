// Replays the stored fuzzing corpus of TIO lists through the fuzz target's
// body, so every normal (sanitizer) test run covers it.
#include "fuzz/TioFuzz.cpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{

TEST(TioCorpus, EveryStoredInputIsReadWithinBounds)
{
  const std::filesystem::path folder = std::filesystem::path(KAVEX_SOURCE_DIR) / "fuzz" / "corpus" / "tio";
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
    EXPECT_EQ(LLVMFuzzerTestOneInput(exact.get(), bytes.size()), 0);
    replayed++;
  }
  EXPECT_GT(replayed, 10) << "the corpus folder is missing or nearly empty";
}

} // namespace
