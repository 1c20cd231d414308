#include "foundation/LoopTeam.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "foundation/WorkerThread.h"

namespace
{

// Work word: loop number in the top 32 bits, next item and item count in
// 16 bits each. Longer loops run as several parts. A helper paused between
// reading the word and claiming from it would claim wrongly only if the
// loop number came round to the same value meanwhile: 2^32 loops.
const int ItemBits = 16;
const int MaxPartItems = (1 << ItemBits) - 1;
const std::uint64_t ItemMask = (std::uint64_t(1) << ItemBits) - 1;

std::uint64_t PackWork(std::uint64_t loop, int next, int count)
{
  return (loop << (2 * ItemBits)) | (std::uint64_t(next) << ItemBits) | std::uint64_t(count);
}
int NextOf(std::uint64_t word) { return int((word >> ItemBits) & ItemMask); }
int CountOf(std::uint64_t word) { return int(word & ItemMask); }
bool HasItems(std::uint64_t word) { return NextOf(word) < CountOf(word); }

// How long an idle helper watches for the next loop before it sleeps: long
// enough to span the serial step between two loops of a solver, short
// enough that an idle team costs nothing noticeable.
const std::chrono::microseconds WatchTime(200);

inline void Relax()
{
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

} // namespace

LoopTeam::LoopTeam(int helpers)
{
  for (int participant = 1; participant <= helpers; participant++)
  {
    std::thread thread;
    if (!StartWorkerThread(&thread, [this, participant]() { Serve(participant); }))
      break;
    Threads.push_back(std::move(thread));
  }
}

LoopTeam::~LoopTeam()
{
  {
    std::lock_guard<std::mutex> hold(Lock);
    Stop = true;
  }
  Wake.notify_all();
  for (std::thread& thread : Threads)
    thread.join();
}

void LoopTeam::RunItems(int participant)
{
  for (;;)
  {
    std::uint64_t word = Work.load(std::memory_order_acquire);
    if (!HasItems(word))
      return;
    if (!Work.compare_exchange_weak(word, word + (std::uint64_t(1) << ItemBits), std::memory_order_acq_rel))
      continue;
    // The claim was made in this loop, and the caller changes the body only
    // after every item claimed has finished, so these are this loop's.
    const auto* body = Body.load(std::memory_order_relaxed);
    (*body)(First.load(std::memory_order_relaxed) + NextOf(word), participant);
    Done.fetch_add(1, std::memory_order_release);
  }
}

void LoopTeam::Serve(int participant)
{
  for (;;)
  {
    // Watch for a loop for a while, then sleep until one opens.
    const auto until = std::chrono::steady_clock::now() + WatchTime;
    int spins = 0;
    while (!HasItems(Work.load(std::memory_order_acquire)))
    {
      Relax();
      if (++spins % 64 != 0)
        continue;
      // Let another thread have the processor now and then: on a busy
      // machine a watching helper would otherwise take the time of the
      // thread that runs the work between two loops.
      std::this_thread::yield();
      if (std::chrono::steady_clock::now() < until)
        continue;
      std::unique_lock<std::mutex> hold(Lock);
      Sleepers.fetch_add(1, std::memory_order_seq_cst);
      Wake.wait(hold, [this]() { return Stop || HasItems(Work.load(std::memory_order_seq_cst)); });
      Sleepers.fetch_sub(1, std::memory_order_relaxed);
      if (Stop)
        return;
      break;
    }
    RunItems(participant);
  }
}

void LoopTeam::RunPart(int first, int count, const std::function<void(int, int)>& body)
{
  Body.store(&body, std::memory_order_relaxed);
  First.store(first, std::memory_order_relaxed);
  Done.store(0, std::memory_order_relaxed);
  Loops++;
  Work.store(PackWork(Loops, 0, count), std::memory_order_seq_cst);
  // A helper going to sleep counts itself before it looks at the word, so
  // either it sees this loop or this sees it.
  if (Sleepers.load(std::memory_order_seq_cst) > 0)
  {
    { std::lock_guard<std::mutex> hold(Lock); }
    Wake.notify_all();
  }
  std::exception_ptr failure;
  int finish = count;
  try
  {
    RunItems(0);
  }
  catch (...)
  {
    // Leave nothing to claim, then wait as usual for the items claimed
    // (less the one that failed): no helper may still be inside a body that
    // lives on the caller's stack.
    failure = std::current_exception();
    std::uint64_t word = Work.load(std::memory_order_acquire);
    while (!Work.compare_exchange_weak(word, PackWork(Loops, count, count), std::memory_order_acq_rel))
    {
    }
    finish = NextOf(word) - 1;
  }
  // Only helpers that claimed an item are waited for: one the system paused
  // while it watched for work holds no loop up. The wait spins for a watch
  // time before it offers the processor to others: a yield at once would
  // hand a busy machine's processor to another program for a whole time
  // slice while the helpers' items finish.
  int spins = 0;
  auto until = std::chrono::steady_clock::time_point::min();
  while (Done.load(std::memory_order_acquire) != finish)
  {
    Relax();
    if (++spins % 256 != 0)
      continue;
    const auto now = std::chrono::steady_clock::now();
    if (until == std::chrono::steady_clock::time_point::min())
      until = now + WatchTime;
    else if (now >= until)
      std::this_thread::yield();
  }
  if (failure)
    std::rethrow_exception(failure);
}

void LoopTeam::Run(int count, const std::function<void(int item, int participant)>& body)
{
  if (Threads.empty() || count <= 1)
  {
    for (int item = 0; item < count; item++)
      body(item, 0);
    return;
  }
  for (int first = 0; first < count; first += MaxPartItems)
    RunPart(first, std::min(MaxPartItems, count - first), body);
}
