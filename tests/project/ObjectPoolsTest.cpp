/*
 * Exercises the free lists in which a project keeps category entries, category groups and group
 * vectors, and the counters of running folds and categories. An object is taken with a Get method
 * and handed back with the matching Free method, which puts it at the head of its list through its
 * Next link; the next Get takes it from there and returns it cleared. The category counts set on
 * the project decide which groups carry an array and which vectors are worth keeping, so the tests
 * set them before taking objects. The last test runs the lists and counters from several threads
 * and inspects them after the threads have ended.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "project/ObjectPools.h"
#include "project/ProjectClass.h"

TEST(ObjectPools, ReusedCategoryEntryComesBackClear)
{
  ProjectClass project;
  project.RowCount = 100;
  CategoryEntry* entry = project.GetCategoryObject(10);
  ASSERT_NE(entry, nullptr);
  entry->LastRow = 99;
  entry->Value = 3.5;
  entry->RowCount = 2;
  // The name is a heap copy because the entry takes it over: handing the entry back has to release
  // it and leave Name null.
  entry->Name = strdup("seven");
  project.FreeCategoryObject(entry);
  EXPECT_EQ(project.CategoryPool, entry);

  // The larger argument, 150 instead of 10, does not prevent reuse: the pooled entry is still the
  // one returned.
  CategoryEntry* again = project.GetCategoryObject(150);
  EXPECT_EQ(again, entry);
  EXPECT_EQ(again->LastRow, -1);
  EXPECT_EQ(again->Value, 0.0);
  EXPECT_EQ(again->RowCount, 0);
  EXPECT_EQ(again->Name, nullptr);
  EXPECT_EQ(project.CategoryPool, nullptr);
  project.FreeCategoryObject(again);
}

// With 6 categories a group has no separate array; with 7 it has one of 7 zeros. The count is read
// when the group is taken, so changing it does not alter the group already held.
TEST(ObjectPools, CatGroupHasAPerCategoryArrayFromSevenCategories)
{
  ProjectClass project;
  project.TargetCategoryCount = 6;
  CatGroup* small = project.GetCatGroup();
  EXPECT_EQ(small->PerCategory, nullptr);
  EXPECT_EQ(small->Project, &project);
  project.TargetCategoryCount = 7;
  CatGroup* large = project.GetCatGroup();
  ASSERT_NE(large->PerCategory, nullptr);
  for (int k = 0; k < 7; k++)
    EXPECT_EQ(large->PerCategory[k], 0.0);
  project.FreeCatGroup(small);
  project.FreeCatGroup(large);
  // The small group went back first and the large one second, so the large one is at the head of
  // the list.
  EXPECT_EQ(project.GetCatGroup(), large); // the last one returned comes first
  project.FreeCatGroup(large);
}

TEST(ObjectPools, NarrowVectorIsFreedWideOneIsPooled)
{
  ProjectClass project;
  project.WidestCategoryCount = 5;
  // Built by hand to get a capacity of 4, below the widest count of 5. The initializers are Next,
  // Capacity, Count and Groups, in that order, and calloc leaves the unused slots null.
  CatGroupVector* narrow =
      new CatGroupVector{nullptr, 4, 1, static_cast<CatGroup**>(calloc(4, sizeof(CatGroup*)))};
  narrow->Groups[0] = project.GetCatGroup();
  project.FreeCatGroupVector(narrow);
  EXPECT_EQ(project.CatGroupVectorPool, nullptr);
  EXPECT_NE(project.CatGroupPool, nullptr); // its group went back to the group pool

  CatGroupVector* wide =
      new CatGroupVector{nullptr, 5, 0, static_cast<CatGroup**>(calloc(5, sizeof(CatGroup*)))};
  // A capacity of 5 equals the widest count, which is enough for the vector to be kept.
  project.FreeCatGroupVector(wide);
  EXPECT_EQ(project.CatGroupVectorPool, wide);
  project.ClearModels(); // empties the vector pool
  EXPECT_EQ(project.CatGroupVectorPool, nullptr);
}

TEST(ObjectPools, GroupVectorComesFromThePoolWhileWideEnough)
{
  ProjectClass project;
  project.WidestCategoryCount = 5;
  CatGroupVector* first = project.GetCatGroupVector();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Capacity, 5);
  EXPECT_EQ(first->Count, 0);
  // Slot 0 and Count are filled so that the reused vector can be seen to start again with a Count
  // of 0.
  first->Groups[0] = project.GetCatGroup();
  first->Count = 1;
  project.FreeCatGroupVector(first);
  ASSERT_EQ(project.CatGroupVectorPool, first);

  CatGroupVector* again = project.GetCatGroupVector();
  EXPECT_EQ(again, first);
  EXPECT_EQ(again->Count, 0);
  EXPECT_EQ(again->Next, nullptr);
  EXPECT_EQ(project.CatGroupVectorPool, nullptr);
  project.FreeCatGroupVector(again);

  // The categories grew since it was pooled: a wider one is made instead.
  project.WidestCategoryCount = 9;
  // The pooled vector has room for 5 groups and 9 are needed. It must also leave the pool, which
  // is empty afterwards, rather than stay there too narrow to be used.
  CatGroupVector* wider = project.GetCatGroupVector();
  ASSERT_NE(wider, nullptr);
  EXPECT_EQ(wider->Capacity, 9);
  EXPECT_EQ(project.CatGroupVectorPool, nullptr);
  wider->Groups[8] = nullptr; // the whole capacity is there
  project.FreeCatGroupVector(wider);
  project.ClearModels();
}

TEST(ObjectPools, RunningCountersAndTheirReports)
{
  ProjectClass project;
  project.TargetIsCategorical = true;
  project.TargetCategoryCount = 3;
  project.AllocateRunningCounters(8);
  EXPECT_EQ(project.FoldCounterLength, 8);
  EXPECT_EQ(project.CategoryCounterLength, 3);
  char text[64];
  project.MakeCvReport(text, sizeof(text), "Folds:");
  // With nothing running the report is the heading and one space.
  EXPECT_STREQ(text, "Folds: ");
  // Two starts and one end leave the counter at 1, so fold 4 still counts as running. A simple
  // flag would have been cleared by the first end.
  project.SetRunningCV(4, true);
  project.SetRunningCV(4, true);
  project.SetRunningCV(4, false);
  project.SetRunningCV(1, true);
  project.SetRunningCV(6, true);
  project.SetRunningCV(99, true); // outside the folds: ignored
  EXPECT_EQ(project.FoldCounters[4], 1);
  project.MakeCvReport(text, sizeof(text), "Folds:");
  // Folds 4, 1 and 6 count from zero; the report numbers them from one and in ascending order,
  // whatever the order they started in.
  EXPECT_STREQ(text, "Folds: 2,5,7");
  // Six bytes are just enough for the five characters of "2,5,7" and the terminator.
  project.MakeCvReport(text, 6, nullptr);
  EXPECT_STREQ(text, "2,5,7");
  // Four bytes hold "2,5" and the terminator; the number that does not fit is dropped together
  // with its comma.
  project.MakeCvReport(text, 4, nullptr);
  EXPECT_STREQ(text, "2,5");

  project.SetRunningCategory(2, true);
  project.MakeCategoryReport(text, sizeof(text), nullptr);
  EXPECT_STREQ(text, "3");

  project.TargetIsCategorical = false;
  // TargetCategoryCount is still 3, but a continuous target gets a single category counter.
  project.AllocateRunningCounters(8);
  EXPECT_EQ(project.CategoryCounterLength, 1);
  project.SetRunningCategory(2, true); // a continuous target always uses counter 0
  EXPECT_EQ(project.CategoryCounters[0], 1);
  // A length of 0 releases the fold counters and leaves a null pointer.
  project.AllocateRunningCounters(0);
  EXPECT_EQ(project.FoldCounters, nullptr);
  EXPECT_EQ(project.FoldCounterLength, 0);
}

TEST(ObjectPools, PoolsAndCountersFromSeveralThreads)
{
  ProjectClass project;
  project.RowCount = 256;
  project.TargetCategoryCount = 8;
  project.TargetIsCategorical = true;
  project.AllocateRunningCounters(4);
  const int threads = 8, rounds = 300;
  // The count is global and includes entries made by earlier tests, so only its increase is
  // compared.
  int createdBefore = CategoryObjectCount;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; t++)
    workers.emplace_back([&project, t] {
      for (int i = 0; i < rounds; i++)
      {
        // Eight threads share four folds, so threads 0 and 4, for example, change the same counter
        // at the same time.
        project.SetRunningCV(t % 4, true);
        project.SetRunningCategory(t, true);
        // Holding three entries at once bounds the number that can be needed: 8 threads times 3 is
        // 24.
        CategoryEntry* entries[3];
        for (CategoryEntry*& entry : entries)
        {
          entry = project.GetCategoryObject(64);
          entry->RowCount = (t * 31 + i) % 256;
          entry->Name = strdup("x");
        }
        CatGroup* group = project.GetCatGroup();
        group->RowCount = t;
        project.FreeCatGroup(group);
        for (CategoryEntry* entry : entries)
          project.FreeCategoryObject(entry);
        project.SetRunningCategory(t, false);
        project.SetRunningCV(t % 4, false);
      }
    });
  // All threads must have ended before the lists are walked below, since the walk takes no lock.
  for (std::thread& worker : workers)
    worker.join();

  // Each start was paired with an end, so a counter other than 0 would show a lost update.
  for (int f = 0; f < 4; f++)
    EXPECT_EQ(project.FoldCounters[f], 0);
  for (int k = 0; k < 8; k++)
    EXPECT_EQ(project.CategoryCounters[k], 0);
  int created = CategoryObjectCount - createdBefore;
  int pooled = 0;
  for (CategoryEntry* entry = project.CategoryPool; entry; entry = entry->Next)
  {
    EXPECT_EQ(entry->Name, nullptr);
    pooled++;
  }
  // Every entry created must be in the list exactly once: fewer would mean a lost link, more a
  // repeated one.
  EXPECT_EQ(pooled, created);
  EXPECT_LE(created, threads * 3);
  int groups = 0;
  for (CatGroup* group = project.CatGroupPool; group; group = group->Next)
  {
    ASSERT_NE(group->PerCategory, nullptr);
    groups++;
  }
  EXPECT_GE(groups, 1);
  // Each thread holds one group at a time, so eight groups are the most that can be needed.
  EXPECT_LE(groups, threads);
}
