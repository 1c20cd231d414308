#include "foundation/ParallelLoop.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/Config.h"
#include "foundation/WorkerThread.h"

namespace
{

// One running loop: lives on the stack of the thread that runs it.
struct LoopBatch
{
  const std::function<void(int, int)>* Body;
  int Count;                // items
  int Slots;                // helpers that may join
  std::atomic<int> Next{0}; // the next item not yet claimed
  int Joined = 0;           // helpers that joined (under the set's lock)
  int Active = 0;           // helpers still inside (under the set's lock)
};

// Claims and runs items until none is left.
void RunItems(LoopBatch* batch, int participant)
{
  for (;;)
  {
    const int item = batch->Next.fetch_add(1, std::memory_order_relaxed);
    if (item >= batch->Count)
      return;
    (*batch->Body)(item, participant);
  }
}

// The process-wide helper threads and the loops open to them.
class HelperSet
{
public:
  // Starts helpers until there are `wanted` (fewer when the system refuses).
  void Ensure(int wanted)
  {
    std::lock_guard<std::mutex> hold(Lock);
    wanted = std::min(wanted, MaxLoopHelpers);
    while ((int)Threads.size() < wanted)
    {
      // Without a new thread the loops run on those there are (or on
      // their callers alone).
      std::thread thread;
      if (!StartWorkerThread(&thread, [this]() { Serve(); }))
        break;
      Threads.push_back(std::move(thread));
    }
  }

  // Opens a loop to the helpers.
  void Open(LoopBatch* batch)
  {
    {
      std::lock_guard<std::mutex> hold(Lock);
      Waiting.push_back(batch);
    }
    Wake.notify_all();
  }

  // Closes a loop to new helpers and waits for those inside to leave it.
  void Close(LoopBatch* batch)
  {
    std::unique_lock<std::mutex> hold(Lock);
    Waiting.erase(std::remove(Waiting.begin(), Waiting.end(), batch), Waiting.end());
    Left.wait(hold, [batch]() { return batch->Active == 0; });
  }

  int Count()
  {
    std::lock_guard<std::mutex> hold(Lock);
    return (int)Threads.size();
  }

private:
  void Serve()
  {
    std::unique_lock<std::mutex> hold(Lock);
    for (;;)
    {
      Wake.wait(hold, [this]() { return !Waiting.empty(); });
      LoopBatch* batch = Waiting.front();
      const int participant = ++batch->Joined;
      batch->Active++;
      if (batch->Joined >= batch->Slots)
        Waiting.erase(Waiting.begin());
      hold.unlock();
      RunItems(batch, participant);
      hold.lock();
      // A loop whose items are all claimed takes no more helpers.
      if (batch->Next.load(std::memory_order_relaxed) >= batch->Count)
        Waiting.erase(std::remove(Waiting.begin(), Waiting.end(), batch), Waiting.end());
      if (--batch->Active == 0)
        Left.notify_all();
    }
  }

  std::mutex Lock;
  std::condition_variable Wake; // a loop was opened
  std::condition_variable Left; // a helper left a loop
  std::vector<LoopBatch*> Waiting;
  std::vector<std::thread> Threads;
};

// Never destroyed: idle helpers wait until the process ends, so no exit
// path (nor a forked child, which has none of the threads) joins them.
HelperSet& Helpers()
{
  static HelperSet* set = new HelperSet;
  return *set;
}

} // namespace

void RunParallelLoop(int count, int helpers, const std::function<void(int item, int participant)>& body)
{
  if (helpers > count - 1)
    helpers = count - 1;
  if (helpers > MaxLoopHelpers)
    helpers = MaxLoopHelpers;
  if (helpers <= 0)
  {
    for (int item = 0; item < count; item++)
      body(item, 0);
    return;
  }
  HelperSet& set = Helpers();
  set.Ensure(helpers);
  LoopBatch batch;
  batch.Body = &body;
  batch.Count = count;
  batch.Slots = helpers;
  set.Open(&batch);
  try
  {
    RunItems(&batch, 0);
  }
  catch (...)
  {
    // The batch lives on this stack: no helper may be left inside it.
    batch.Next.store(count);
    set.Close(&batch);
    throw;
  }
  set.Close(&batch);
}

struct ParallelLoopTask::State
{
  std::function<void(int, int)> Body; // the open loop's body
  LoopBatch Batch;                    // its items, open to the helpers when Helpers > 0
  int Helpers = 0;                    // helpers it was opened to
  bool Open = false;                  // started and not finished
};

ParallelLoopTask::ParallelLoopTask() : Loop(new State) {}

ParallelLoopTask::~ParallelLoopTask()
{
  // Helpers may still be inside the loop, whose items live here.
  if (Loop->Open)
  {
    if (Loop->Helpers > 0)
    {
      Loop->Batch.Next.store(Loop->Batch.Count);
      Helpers().Close(&Loop->Batch);
    }
  }
}

void ParallelLoopTask::Start(int count, int helpers, std::function<void(int item, int participant)> body)
{
  Finish();
  if (helpers > count - 1)
    helpers = count - 1;
  if (helpers > MaxLoopHelpers)
    helpers = MaxLoopHelpers;
  State& loop = *Loop;
  loop.Body = std::move(body);
  loop.Helpers = helpers > 0 ? helpers : 0;
  loop.Batch.Body = &loop.Body;
  loop.Batch.Count = count;
  loop.Batch.Slots = loop.Helpers;
  loop.Batch.Next.store(0);
  loop.Batch.Joined = 0;
  loop.Batch.Active = 0;
  loop.Open = true;
  if (loop.Helpers > 0)
  {
    HelperSet& set = Helpers();
    set.Ensure(loop.Helpers);
    set.Open(&loop.Batch);
  }
}

void ParallelLoopTask::Finish()
{
  State& loop = *Loop;
  if (!loop.Open)
    return;
  loop.Open = false;
  if (loop.Helpers <= 0)
  {
    for (int item = 0; item < loop.Batch.Count; item++)
      loop.Body(item, 0);
    return;
  }
  HelperSet& set = Helpers();
  try
  {
    RunItems(&loop.Batch, 0);
  }
  catch (...)
  {
    loop.Batch.Next.store(loop.Batch.Count);
    set.Close(&loop.Batch);
    throw;
  }
  set.Close(&loop.Batch);
}

bool ParallelLoopTask::IsOpen() const { return Loop->Open; }

int ThreadLimit(int setting)
{
  if (setting > 0)
    return setting;
  return GlobalConfig.MaxThreads > 0 ? GlobalConfig.MaxThreads : GetProcessorCount();
}

int ParallelLoopHelperCount() { return Helpers().Count(); }
