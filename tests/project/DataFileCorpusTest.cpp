// Replays the stored fuzzing corpus of data files through the fuzz target's
// body, so every normal (sanitizer) test run covers it.
#include "fuzz/DataFileFuzz.cpp"

#include <gtest/gtest.h>

#include "tests/foundation/CorpusReplay.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace
{

TEST(DataFileCorpus, EveryStoredInputReadsWithoutFault)
{
  EXPECT_GT(ReplayCorpus("datafile", LLVMFuzzerTestOneInput), 10) << "the corpus folder is missing or nearly empty";
}

}  // namespace
