// Replays the stored fuzzing corpus of project files through the fuzz
// target's body, so every normal (sanitizer) test run covers it.
#define KAVEX_FUZZ_REPLAY
#include "fuzz/ProjectFileFuzz.cpp"

#include <gtest/gtest.h>

#include "tests/foundation/CorpusReplay.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace
{

TEST(ProjectFileCorpus, EveryStoredFileIsReadWithinBounds)
{
  EXPECT_GT(ReplayCorpus("projectfile", RunProjectFileInput), 5) << "the corpus folder is missing or nearly empty";
}

} // namespace
