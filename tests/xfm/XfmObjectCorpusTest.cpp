// Replays the stored fuzzing corpus of XFM object files through the fuzz
// target's body, so every normal (sanitizer) test run covers it.
#define KAVEX_FUZZ_REPLAY
#include "fuzz/XfmObjectFuzz.cpp"

#include <gtest/gtest.h>

#include "tests/foundation/CorpusReplay.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace
{
TEST(XfmObjectCorpus, EveryStoredFileLoadsOrIsRefusedWithinBounds)
{
  EXPECT_GT(ReplayCorpus("xfmobject", RunXfmObjectInput), 5) << "the corpus folder is missing or nearly empty";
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
