// Replays the modelling-language fuzz corpus (fuzz/corpus/language) in the
// normal test run: no crash, leak or hang under the sanitizers. A pass
// that never ends is stopped by its step budget as a bad step.
#include <gtest/gtest.h>

#include "tests/foundation/CorpusReplay.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz/LanguageFuzzBody.h"

TEST(LanguageCorpus, ReplaysEveryStoredInput)
{
  EXPECT_GT(ReplayCorpus("language", [](const uint8_t* bytes, size_t size) {
    ExerciseLanguage(bytes, size);
    return 0;
  }), 0) << "the corpus folder is missing or nearly empty";
}

// A loop that never ends is a run-time error of its pass, not a hang.
TEST(LanguageCorpus, EndlessLoopEndsThePassAsABadStep)
{
  WESKOlib::WeskoProgram program;
  program.stepBudget = 10000;
  ASSERT_TRUE(program.Compile("VARIABLES x, y;\nPARAMETERS a;\nwhile (1) { }\n"
                              "FUNCTION y = a * x;\nDATA;\n1 2\n",
                              "."));
  EXPECT_EQ(program.EvaluateObservation(0, nullptr, nullptr), -1);
  EXPECT_NE(program.Text().find("Error: The program runs too long for one observation"),
            std::string::npos);
}
