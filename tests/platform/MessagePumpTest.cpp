/*
 * Checks that the pumps call a registered step only on the thread that registered it, and pass on
 * its result. Without a step, the UI pump returns 1, meaning go on.
 */
#include "platform/MessagePump.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
int StepCalls = 0;
int CountingStep()
{
  ++StepCalls;
  return 1;
}
int QuitStep() { return 0; }
} // namespace

TEST(MessagePump, DoesNothingWithoutRegisteredThread)
{
  SetUiPumpThread(nullptr);
  SetMatrixPumpThread(nullptr);
  EXPECT_EQ(PumpUiMessages(), 1);
  PumpMatrixMessages();
}

TEST(MessagePump, RunsStepOnlyOnRegisteredThread)
{
  StepCalls = 0;
  SetUiPumpThread(CountingStep);
  SetMatrixPumpThread(CountingStep);
  PumpUiMessages();
  PumpMatrixMessages();
  EXPECT_EQ(StepCalls, 2);

  // The worker registered nothing, so its two calls must leave the count at 2.
  std::thread worker([] {
    PumpUiMessages();
    PumpMatrixMessages();
  });
  worker.join();
  EXPECT_EQ(StepCalls, 2);

  SetUiPumpThread(nullptr);
  SetMatrixPumpThread(nullptr);
}

TEST(MessagePump, ReportsQuitRequest)
{
  SetUiPumpThread(QuitStep);
  EXPECT_EQ(PumpUiMessages(), 0);
  SetUiPumpThread(nullptr);
}
