/*
 * Checks the generator against a stored word sequence, and its doubles, ranges, batches and normal
 * values against formulas worked out here. Several tests run generators from the same seed in
 * step: one goes through the method under test while another supplies the draws behind the
 * expected value. Each side must therefore use the same number of words, or every later comparison
 * is shifted.
 */
#include "foundation/MersenneRandom.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace
{
std::vector<uint32_t> ReadGoldenWords()
{
  std::vector<uint32_t> words;
  std::ifstream in(std::string(KAVEX_FIXTURES) + "/mersenne_seed43.txt");
  unsigned long word;
  // Reading stops at the end or at the first text that is not a number; a file that cannot be
  // opened gives an empty list, which the caller's size check catches.
  while (in >> word)
    words.push_back(static_cast<uint32_t>(word));
  return words;
}
} // namespace

TEST(MersenneRandom, Seed43MatchesStoredSequenceAcrossRegenerations)
{
  std::vector<uint32_t> golden = ReadGoldenWords();
  ASSERT_EQ(golden.size(), 1000u);

  MersenneRandom first(43);
  MersenneRandom second;
  second.Seed(7);
  second.NextWord();
  second.Seed(43); // reseeding restarts the sequence
  for (size_t i = 0; i < golden.size(); i++)
  {
    ASSERT_EQ(first.NextWord(), golden[i]) << "word " << i;
    ASSERT_EQ(second.NextWord(), golden[i]) << "word " << i;
  }

  // Without a seed the generator must start as if seeded with 43.
  MersenneRandom byDefault;
  EXPECT_EQ(byDefault.NextWord(), golden[0]);
}

TEST(MersenneRandom, DifferentSeedsGiveDifferentSequences)
{
  MersenneRandom a(43), b(44), c(0xFFFFFFFFu);
  int sameAB = 0, sameAC = 0;
  for (int i = 0; i < 100; i++)
  {
    // Drawn once per round and compared with both others; a second draw from a would put it out of
    // step.
    uint32_t wa = a.NextWord();
    sameAB += wa == b.NextWord();
    sameAC += wa == c.NextWord();
  }
  EXPECT_LT(sameAB, 3);
  EXPECT_LT(sameAC, 3);
}

TEST(MersenneRandom, DoubleIsWordTimesTwoToMinus32InEveryLayout)
{
  for (int layout : {0, 1, 2})
  {
    MersenneRandom words(43), doubles(43);
    doubles.SetFloatLayout(layout);
    for (int i = 0; i < 800; i++)
    {
      uint32_t w = words.NextWord();
      double u = doubles.NextDouble();
      // Exact equality is fair: a 32-bit word fits a double's 53-bit significand and scaling by a
      // power of two does not round. The largest word gives 1 - 2^-32, still below 1.
      ASSERT_EQ(u, std::ldexp(static_cast<double>(w), -32)) << "layout " << layout;
      ASSERT_GE(u, 0.0);
      ASSERT_LT(u, 1.0);
    }
  }
}

TEST(MersenneRandom, IntegerRangesFollowTheirTruncationRules)
{
  MersenneRandom gen(43), ref(43);

  // Empty or reversed ranges return the lower bound without drawing.
  EXPECT_EQ(gen.IntInRange(5, 5), 5);
  EXPECT_EQ(gen.IntInRange(7, 3), 7);
  EXPECT_EQ(gen.NextWord(), ref.NextWord());

  for (int i = 0; i < 500; i++)
  {
    double u = ref.NextDouble();
    // Both ends count, so the width is 9 + 3 + 1 = 13. The product is truncated before the lower
    // bound is added: u * 13 = 0.5 gives -3, whereas truncating the sum -2.5 would give -2.
    ASSERT_EQ(gen.IntInRange(-3, 9), -3 + static_cast<int>(u * 13));
    u = ref.NextDouble();
    ASSERT_EQ(gen.IntUpTo(6), static_cast<int>(u * 7));
    u = ref.NextDouble();
    // The small shift moves exact boundaries down: u = 0.5 gives 4, not 5. For u = 0 the product
    // is -1e-9, which truncates to 0.
    ASSERT_EQ(gen.IntBelow(10), static_cast<int>((u - 1e-10) * 10));
    u = ref.NextDouble();
    ASSERT_DOUBLE_EQ(gen.Uniform(2.0, 5.0), 2.0 + u * 3.0);
  }

  // IntUpTo(0) is always 0 but still uses one draw.
  for (int i = 0; i < 20; i++)
  {
    EXPECT_EQ(gen.IntUpTo(0), 0);
    ref.NextWord();
  }
  EXPECT_EQ(gen.NextWord(), ref.NextWord());

  // The widest range neither overflows nor leaves its bounds.
  for (int i = 0; i < 200; i++)
  {
    int v = gen.IntInRange(INT_MIN, INT_MAX);
    ASSERT_GE(v, INT_MIN);
    ASSERT_LE(v, INT_MAX);
  }
}

TEST(MersenneRandom, WordsDrawnTogetherAndGivenBackRepeatTheSequence)
{
  // Batches of every size, some words of each given back, across the
  // state's regenerations: the words and the generator's place are those of
  // NextWord one at a time, and a word's range value is IntInRange's.
  MersenneRandom batched(43), single(43), ranges(43);
  uint32_t words[MersenneRandom::StateSize];
  int drawn = 0;
  for (int round = 0; drawn < 5000; round++)
  {
    const int wanted = 1 + round * 37 % MersenneRandom::StateSize;
    const int got = batched.NextWords(words, wanted);
    ASSERT_GE(got, 1);
    ASSERT_LE(got, wanted);
    // Rounds give back nothing, a quarter or a half in turn, rounded down: 38 words in round 1
    // give back 9 and keep 29. At least one word is kept, so the loop advances.
    const int kept = got - round % 3 * got / 4;
    batched.PutBackWords(got - kept);
    for (int i = 0; i < kept; i++, drawn++)
    {
      ASSERT_EQ(words[i], single.NextWord()) << drawn;
      // hi is above lo for each i, because an empty range would draw nothing and leave ranges
      // behind.
      const int lo = -7 + i % 5, hi = lo + 1 + i * 131 % 100000;
      ASSERT_EQ(MersenneRandom::IntInRangeOfWord(words[i], lo, hi), ranges.IntInRange(lo, hi));
    }
  }
  EXPECT_EQ(batched.NextWord(), single.NextWord());
}

TEST(MersenneRandom, NormalUsesTwoUniformsBoxMuller)
{
  MersenneRandom gen(43), ref(43);
  double sum = 0, sumSquares = 0;
  const int n = 2000;
  for (int i = 0; i < n; i++)
  {
    double u1 = ref.NextDouble();
    double u2 = ref.NextDouble();
    // The shortened 2 pi must match the generator's, as ASSERT_DOUBLE_EQ allows only 4 units in
    // the last place.
    double expected = std::sqrt(-2.0 * std::log(u1)) * 2.5 * std::cos(6.283185306 * u2);
    double v = gen.Normal(2.5);
    ASSERT_DOUBLE_EQ(v, expected);
    sum += v;
    sumSquares += v * v;
  }
  double mean = sum / n;
  EXPECT_NEAR(mean, 0.0, 0.2);
  EXPECT_NEAR(std::sqrt(sumSquares / n - mean * mean), 2.5, 0.2);
}

TEST(MersenneRandom, OwnerThreadIsRecordedAndClearedBySeeding)
{
  MersenneRandom gen(1);
  EXPECT_EQ(gen.GetOwnerThread(), std::thread::id());
  // A null argument records the calling thread.
  gen.SetOwnerThread(nullptr);
  EXPECT_EQ(gen.GetOwnerThread(), std::this_thread::get_id());
  gen.Seed(1);
  EXPECT_EQ(gen.GetOwnerThread(), std::thread::id());
}
