// Replays the stored fuzzing corpus of command files through the fuzz
// target's body, so every normal (sanitizer) test run covers it.
#define KAVEX_FUZZ_REPLAY
#include "fuzz/CommandFileFuzz.cpp"

#include <gtest/gtest.h>

#include "tests/foundation/CorpusReplay.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "BatchTestSupport.h"

namespace
{

TEST(CommandFileCorpus, EveryStoredInputRunsWithoutFault)
{
  EXPECT_GT(ReplayCorpus("commandfile", RunCommandFileInput), 10) << "the corpus folder is missing or nearly empty";
  ResetBatchState();
}

} // namespace
