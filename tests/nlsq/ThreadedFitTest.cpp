// Fits on many threads at once give exactly the results of the same fits
// run one after another: the engine keeps no shared mutable state.
#include "nlsq/solver/WeskoRegression.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "FitTestData.h"

namespace
{
// One fit with its inputs and its results. The data set is borrowed through a pointer, while
// params goes in as the starting values and is compared afterwards as the fitted ones.
struct FitJob
{
  const XYData* data = nullptr;
  WeskoResidualCallback model = nullptr;
  std::vector<double> params;
  std::vector<double> bounds; // empty: none
  int result = 0;
  int iterations = 0;
  double rss = 0.0;
  std::vector<double> stdErrors;
};

void RunJob(FitJob* job)
{
  // The engine is local, so each call, and with it each thread, works on its own instance.
  WeskoRegression engine;
  // The vector gets its full length before its address is handed to the engine, and must not be
  // resized until the fit returns.
  job->stdErrors.assign(job->params.size(), 0.0);
  engine.SetStdErrorOutput(job->stdErrors.data());
  job->result = engine.FitParameters(const_cast<XYData*>(job->data), 0,
                                     static_cast<int>(job->params.size()),
                                     static_cast<int>(job->data->x.size()), job->params.data(),
                                     nullptr, &job->iterations, &job->rss, job->model,
                                     job->bounds.empty() ? nullptr : job->bounds.data());
}

// Keeps the address of data, so the data set must outlive the job.
FitJob Job(const XYData& data, WeskoResidualCallback model, std::vector<double> start,
           std::vector<double> bounds = {})
{
  FitJob job;
  job.data = &data;
  job.model = model;
  job.params = start;
  job.bounds = bounds;
  return job;
}

std::vector<FitJob> MakeJobs()
{
  // Bounds come as a lower and upper pair per parameter: {0, 250, 0, 0.06} encloses the start
  // {200, 0.05}.
  return {
      Job(Misra1a(), MisraResiduals, {500, 1e-4}),
      Job(Misra1a(), MisraResiduals, {250, 5e-4}),
      Job(PuromycinTreated(), MichaelisMentenResiduals, {200, 0.05}),
      Job(PuromycinTreated(), MichaelisMentenResiduals, {200, 0.05}, {0, 250, 0, 0.06}),
      Job(Bod(), BodResiduals, {20, -1.05}),
      Job(WtLoss(), WtLossResiduals, {90, 95, 120}),
      Job(WtLoss(), WtLossResiduals, {80, 100, 150}, {70, 90, 90, 110, 100, 200}),
      Job(Bod(), BodResiduals, {15, 0.0}),
  };
}

// Compares representations, so 0.0 and -0.0 differ while a NaN equals an identical NaN, the
// reverse of ==.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }
} // namespace

TEST(ThreadedFit, EightFitsOnEightThreadsMatchSerialBitForBit)
{
  std::vector<FitJob> serial = MakeJobs();
  for (FitJob& job : serial)
    RunJob(&job);
  // A fresh list is needed because the serial run has already written to its own params.
  std::vector<FitJob> parallel = MakeJobs();
  std::vector<std::thread> threads;
  // Threads hold pointers into parallel, which therefore must not grow or move until they are
  // joined.
  for (FitJob& job : parallel)
    threads.emplace_back(RunJob, &job);
  for (std::thread& t : threads)
    t.join();
  ASSERT_EQ(serial.size(), 8u);
  for (size_t j = 0; j < serial.size(); j++)
  {
    // Two fits that failed in the same way would also match, so success is required first.
    EXPECT_GT(serial[j].result, 0) << j;
    EXPECT_EQ(serial[j].result, parallel[j].result) << j;
    EXPECT_EQ(serial[j].iterations, parallel[j].iterations) << j;
    EXPECT_TRUE(SameBits(serial[j].rss, parallel[j].rss)) << j;
    for (size_t i = 0; i < serial[j].params.size(); i++)
    {
      EXPECT_TRUE(SameBits(serial[j].params[i], parallel[j].params[i])) << j << " " << i;
      EXPECT_TRUE(SameBits(serial[j].stdErrors[i], parallel[j].stdErrors[i])) << j << " " << i;
    }
  }
}
