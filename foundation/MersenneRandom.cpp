#include "foundation/MersenneRandom.h"

#include <cmath>
#include <cstring>

namespace
{
const int ShiftOffset = 175;            // distance of the word mixed into each new word
const uint32_t LowerMask = 0x0007FFFFu; // low 19 bits of a word
const uint32_t UpperMask = 0xFFF80000u; // high 13 bits of a word
const uint32_t MatrixA = 0xE4BD75F5u;   // twist matrix applied for an odd word

inline uint32_t Twist(uint32_t mixed, uint32_t high, uint32_t low)
{
  uint32_t y = (high & UpperMask) | (low & LowerMask);
  return mixed ^ (y >> 1) ^ ((y & 1u) ? MatrixA : 0u);
}
} // namespace

MersenneRandom::MersenneRandom()
{
  Seed(43);
}

MersenneRandom::MersenneRandom(uint32_t seed)
{
  Seed(seed);
}

void MersenneRandom::Seed(uint32_t seed)
{
  uint32_t s = seed;
  for (int i = 0; i < StateSize; i++)
  {
    s = s * 29943829u - 1u;
    state[i] = s;
  }
  index = StateSize;
  floatLayout = 0;
  ownerThread = std::thread::id();
}

void MersenneRandom::Regenerate()
{
  const int n = StateSize;
  const int m = ShiftOffset;
  int k = 0;
  for (; k < n - m; k++)
    state[k] = Twist(state[k + m], state[k], state[k + 1]);
  for (; k < n - 1; k++)
    state[k] = Twist(state[k + m - n], state[k], state[k + 1]);
  state[n - 1] = Twist(state[m - 1], state[n - 1], state[0]);
  index = 0;
}

int MersenneRandom::IntUpTo(int n)
{
  return static_cast<int>(std::trunc(NextDouble() * (static_cast<double>(n) + 1.0)));
}

double MersenneRandom::Uniform(double lo, double hi)
{
  return lo + NextDouble() * (hi - lo);
}

int MersenneRandom::IntBelow(int n)
{
  return static_cast<int>(std::trunc((NextDouble() - 1e-10) * n));
}

double MersenneRandom::Normal(double sigma)
{
  // A first value of 0 would make the logarithm infinite: draw it again.
  double u1 = NextDouble();
  while (u1 == 0.0)
    u1 = NextDouble();
  double u2 = NextDouble();
  return std::sqrt(-2.0 * std::log(u1)) * sigma * std::cos(6.283185306 * u2);
}

void MersenneRandom::SetOwnerThread(const std::thread::id* thread)
{
  ownerThread = thread ? *thread : std::this_thread::get_id();
}
