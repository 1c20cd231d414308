// The system's random generator.
//
// A Mersenne Twister with the 351-word MT11213A parameter set. It is a plain
// value object without heap storage: model objects, the data reader, the
// hold-out sampler and the optimizers embed their own generator and seed it,
// so every random choice of an analysis repeats exactly from the project's
// seeds. A generator has no lock; each owner draws from it on one thread at a
// time.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>

class MersenneRandom
{
public:
  // Number of state words.
  static const int StateSize = 351;

  // A generator seeded with 43, the system's usual fixed seed.
  MersenneRandom();
  explicit MersenneRandom(uint32_t seed);

  // Fills the state from the seed; the same seed gives the same sequence.
  void Seed(uint32_t seed);

  // The next tempered 32-bit word.
  uint32_t NextWord();

  // A uniform value in [0, 1) in steps of 2^-32 (0 only for a word of 0).
  double NextDouble();

  // lo when hi <= lo (without drawing); else lo + trunc(u * (hi - lo + 1)),
  // never above hi.
  int IntInRange(int lo, int hi);

  // Up to `count` (at least 1) of the next words, those NextWord would give,
  // into out: the ones left before the state is regenerated (regenerating
  // it first when none is). Returns how many.
  int NextWords(uint32_t* out, int count);
  // Gives back the last `count` words of the last NextWords (at most as
  // many as it gave): they are drawn again.
  void PutBackWords(int count) { index -= count; }
  // What IntInRange(lo, hi) gives when it draws `word` (hi > lo).
  static int IntInRangeOfWord(uint32_t word, int lo, int hi);

  // trunc(u * (n + 1)), so 0 .. n; always draws once.
  int IntUpTo(int n);

  // lo + u * (hi - lo).
  double Uniform(double lo, double hi);

  // trunc((u - 1e-10) * n), so 0 .. n - 1.
  int IntBelow(int n);

  // A normal deviate with mean 0 and standard deviation sigma (Box-Muller).
  double Normal(double sigma);

  // Records the thread that owns the generator; null means the calling thread.
  void SetOwnerThread(const std::thread::id* thread);

  // The thread recorded by SetOwnerThread (a default id after seeding).
  std::thread::id GetOwnerThread() const { return ownerThread; }

  // Selects how NextDouble assembles a double from a word: 0 IEEE
  // little-endian (the value after seeding), 1 IEEE with swapped halves, any
  // other value by multiplication. All give the same value.
  void SetFloatLayout(int layout) { floatLayout = layout; }

private:
  // Regenerates all state words; called when the state is used up.
  void Regenerate();
  // The tempered word of a state word.
  static uint32_t Temper(uint32_t y);
  // lo + trunc(u * (hi - lo + 1)), never above hi (hi > lo).
  static int ScaleToRange(double u, int lo, int hi);

  uint32_t state[StateSize];   // the twister state
  int index;                   // next state word to hand out; above 350: regenerate first
  int floatLayout;             // how NextDouble builds a double (see SetFloatLayout)
  std::thread::id ownerThread; // thread recorded by SetOwnerThread; default after seeding
};

// The draws most used, here so that loops drawing many values inline them.

inline uint32_t MersenneRandom::Temper(uint32_t y)
{
  y ^= y >> 11;
  y ^= (y << 7) & 0x655E5280u;
  y ^= (y << 15) & 0xFFD58000u;
  y ^= y >> 17;
  return y;
}

inline uint32_t MersenneRandom::NextWord()
{
  if (index >= StateSize)
    Regenerate();
  return Temper(state[index++]);
}

inline double MersenneRandom::NextDouble()
{
  uint32_t r = NextWord();
  if (floatLayout == 0 || floatLayout == 1)
  {
    // The exponent of 1.0 with r as the top 32 mantissa bits gives 1 + r/2^32;
    // building the bit pattern as one 64-bit integer serves both word orders.
    uint64_t bits = 0x3FF0000000000000ull | (static_cast<uint64_t>(r) << 20);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value - 1.0;
  }
  return r * (1.0 / 4294967296.0);
}

inline int MersenneRandom::NextWords(uint32_t* out, int count)
{
  if (index >= StateSize)
    Regenerate();
  const int n = count < StateSize - index ? count : StateSize - index;
  const uint32_t* from = state + index;
  for (int i = 0; i < n; i++)
    out[i] = Temper(from[i]);
  index += n;
  return n;
}

inline int MersenneRandom::ScaleToRange(double u, int lo, int hi)
{
  double span = static_cast<double>(hi) - static_cast<double>(lo) + 1.0;
  double offset = std::trunc(u * span);
  int result = static_cast<int>(static_cast<double>(lo) + offset);
  return result > hi ? hi : result;
}

inline int MersenneRandom::IntInRangeOfWord(uint32_t word, int lo, int hi)
{
  // NextDouble's value of the word, whatever its float layout.
  return ScaleToRange(word * (1.0 / 4294967296.0), lo, hi);
}

inline int MersenneRandom::IntInRange(int lo, int hi)
{
  if (hi <= lo)
    return lo;
  return ScaleToRange(NextDouble(), lo, hi);
}
