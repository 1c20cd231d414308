// Replays the stored fuzzing corpus of XFM program texts through the fuzz
// target's body (compile, load, run under a budget), so every normal
// (sanitizer) test run covers it.
#define KAVEX_FUZZ_REPLAY
#include "fuzz/XfmCompileFuzz.cpp"

#include <gtest/gtest.h>

#include "tests/foundation/CorpusReplay.h"

namespace
{
TEST(XfmCompileCorpus, EveryStoredTextCompilesOrIsRefusedAndWhatCompilesLoads)
{
  EXPECT_GT(ReplayCorpus("xfmcompile", RunXfmCompileInput), 20) << "the corpus folder is missing or nearly empty";
}
} // namespace
