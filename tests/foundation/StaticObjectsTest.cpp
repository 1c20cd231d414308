/*
 * Checks objects that the whole program shares: the table of report headings, the random
 * generators, and the locks and event that worker threads use to report completion. The table is
 * tested both through lookup by label and by walking its rows up to the null row. The generator
 * test puts back the state it changes, because the objects outlive the test.
 */
#include "foundation/StaticObjects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

TEST(ReportSectionTable, LooksUpHeadingsByLabel)
{
  EXPECT_STREQ(FindReportSectionHeading("Probability threshold"),
               "============  Probability Threshold Report  ============");
  EXPECT_STREQ(FindReportSectionHeading("Cross validation importance"),
               "============  Cross Validation Importance of Variables  ============");
  EXPECT_STREQ(FindReportSectionHeading("Hurst exponent"), "==============  Hurst Exponent  ==============");
  // Labels match by exact case, and an unknown or null label gives null.
  EXPECT_EQ(FindReportSectionHeading("probability threshold"), nullptr);
  EXPECT_EQ(FindReportSectionHeading("Analysis report"), nullptr);
  EXPECT_EQ(FindReportSectionHeading(nullptr), nullptr);
  EXPECT_STREQ(ReportSectionTable[REPORT_SECTION_INPUT_DATA].heading, "============  Input Data  ============");
}

TEST(ReportSectionTable, HeadingsHaveTheReportShape)
{
  // 47 rows, then the null row; each heading is a name with two blanks on
  // each side between equal runs of 12 or 14 equal signs.
  ASSERT_EQ(REPORT_SECTION_COUNT, 47);
  EXPECT_EQ(ReportSectionTable[REPORT_SECTION_COUNT].label, nullptr);
  std::set<std::string> labels;
  for (int i = 0; i < REPORT_SECTION_COUNT; ++i)
  {
    const ReportSection& row = ReportSectionTable[i];
    ASSERT_NE(row.label, nullptr) << i;
    // insert reports false for a label already seen, so this keeps labels unique and lookup
    // unambiguous.
    EXPECT_TRUE(labels.insert(row.label).second) << row.label;
    std::string heading = row.heading;
    size_t run = heading.find_first_not_of('=');
    // This must stop the test on failure, since the checks below cut the heading at positions
    // derived from run.
    ASSERT_TRUE(run == 12 || run == 14) << heading;
    std::string bar(run, '=');
    EXPECT_EQ(heading.substr(run, 2), "  ") << heading;
    EXPECT_EQ(heading.substr(heading.size() - run), bar) << heading;
    EXPECT_EQ(heading.substr(heading.size() - run - 2, 2), "  ") << heading;
    EXPECT_NE(heading[run + 2], ' ') << heading;
  }
}

TEST(StaticObjects, GeneratorsStartFromSeed43)
{
  // A separate generator with the same seed supplies the expected words. The shared ones match
  // only if nothing has drawn from them before this test.
  MersenneRandom reference(43);
  std::vector<uint32_t> expected;
  for (int i = 0; i < 5; ++i)
    expected.push_back(reference.NextWord());
  for (MersenneRandom* generator : {&LcaRandom, &TieBreakRandom, &LiftGainRandom})
  {
    for (int i = 0; i < 5; ++i)
      EXPECT_EQ(generator->NextWord(), expected[static_cast<size_t>(i)]);
    generator->Seed(43); // back to the start-up state
  }
}

TEST(StaticObjects, LastWorkerToFinishReleasesTheWaiter)
{
  // The count is set to the number of workers before any starts, so it cannot reach 0 while some
  // are still to be launched.
  int running = 4;
  std::vector<std::thread> workers;
  int total = 0;
  for (int t = 0; t < 4; ++t)
    workers.emplace_back([&running, &total] {
      WorkerCountLock.Enter("AddTotal");
      total += 10;
      WorkerCountLock.Leave();
      // Counting comes after the addition, so once the count is 0 all four additions are done and
      // total is 4 * 10 = 40.
      CountWorkerFinished(&running);
    });
  WaitForWorkersDone(&running);
  EXPECT_EQ(running, 0);
  CrossValidationLock.Enter("ReadTotal");
  EXPECT_EQ(total, 40);
  CrossValidationLock.Leave();
  // Both names refer to one event, so setting or resetting it through either affects users of the
  // other.
  EXPECT_EQ(&CrossValidationDoneEvent, &WorkersDoneEvent);
  // Joining comes after the checks, so they rely on the wait alone. It cannot be left out:
  // destroying a std::thread that is still joinable ends the program.
  for (std::thread& worker : workers)
    worker.join();
}
