// Replays the stored fuzzing corpus of TIO lists through the fuzz target's
// body, so every normal (sanitizer) test run covers it.
#include "fuzz/TioFuzz.cpp"

#include <gtest/gtest.h>

#include "tests/foundation/CorpusReplay.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{

TEST(TioCorpus, EveryStoredInputIsReadWithinBounds)
{
  EXPECT_GT(ReplayCorpus("tio", LLVMFuzzerTestOneInput), 10) << "the corpus folder is missing or nearly empty";
}

} // namespace
