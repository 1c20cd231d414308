#include "foundation/DataCache.h"

#include "platform/MessageBox.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <csignal>
#include <map>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
bool FileExists(const std::string& path)
{
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// Reads the double stored at a byte offset of a file.
double ReadStoredValue(const std::string& path, off_t offset)
{
  double value = 0;
  int fd = ::open(path.c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::pread(fd, &value, sizeof value, offset), static_cast<ssize_t>(sizeof value));
  ::close(fd);
  return value;
}

// A small deterministic generator for the test's random walk.
struct XorShift
{
  uint64_t state;
  uint32_t Next(uint32_t below)
  {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return static_cast<uint32_t>(state % below);
  }
};

std::string LastBoxText;
int RecordBox(const char* text, const char* caption, int icon)
{
  LastBoxText = text;
  return MESSAGE_ANSWER_OK;
}
} // namespace

TEST(DataCache, SizesRoundUpToWholeDoubles)
{
  DataCache cache;
  EXPECT_EQ(cache.SetRowBytes(10), 16);
  EXPECT_EQ(cache.SetRowBytes(16), 16);
  EXPECT_EQ(cache.SetRowBytes(1), 8);
  EXPECT_EQ(cache.SetPageSize(4090), 4096);
  EXPECT_EQ(cache.SetPageSize(4096), 4096);
}

TEST(DataCache, ResidentPagesNeverTouchTheFile)
{
  ScratchFolder folder;
  DataCache cache;
  cache.SetRowBytes(10 * 8);
  cache.SetResidentPageCount(4);
  cache.SetCachePageCount(2);
  ASSERT_TRUE(cache.OpenFile((folder.folder + "/data.csv").c_str()));

  // Four pages of 4096 bytes hold rows 0..203 of 80 bytes.
  for (int row = 0; row < 204; ++row)
    for (int column = 0; column < 10; ++column)
      cache.SetValue(row, column, row * 100.0 + column);
  for (int row = 203; row >= 0; --row)
    for (int column = 0; column < 10; ++column)
      ASSERT_EQ(cache.GetValue(row, column), row * 100.0 + column);

  EXPECT_EQ(cache.GetReadCount(), 0);
  EXPECT_EQ(cache.GetWriteCount(), 0);
  struct stat info;
  ASSERT_EQ(::stat(cache.GetFilePath(), &info), 0);
  EXPECT_EQ(info.st_size, 0);
}

// One row per page, no resident pages and two slots: file pages 0 and 2
// share slot 0, pages 1 and 3 slot 1.
TEST(DataCache, SlotsWriteBackAndReloadTheirPages)
{
  ScratchFolder folder;
  DataCache cache;
  cache.SetRowBytes(4096);
  cache.SetResidentPageCount(0);
  cache.SetCachePageCount(2);
  ASSERT_TRUE(cache.OpenFile((folder.folder + "/data.csv").c_str()));
  const std::string path = cache.GetFilePath();

  struct Step
  {
    bool store;          // SetValue, else GetValue
    int row;             // the row (= file page)
    int column;          // the column
    double value;        // stored or expected
    int reads, writes;   // counters after the step
  };
  const Step steps[] = {
      {true, 0, 3, 1.5, 0, 0},   // page 0 into slot 0
      {true, 2, 3, 2.5, 0, 1},   // page 0 written back; page 2 never stored, not read
      {false, 0, 3, 1.5, 1, 2},  // page 2 written back, page 0 read again
      {false, 2, 3, 2.5, 2, 2},  // slot 0 clean: no write, page 2 read
      {true, 1, 0, 7.0, 3, 2},   // slot 1 takes page 1, read since page 2 lies beyond it
      {true, 2, 4, 3.5, 3, 2},   // page 2 still in slot 0
      {true, 0, 4, 4.5, 4, 3},   // page 2 written back, page 0 read
      {false, 2, 4, 3.5, 5, 4},
      {false, 2, 3, 2.5, 5, 4},
      {false, 0, 4, 4.5, 6, 4},
      {false, 0, 3, 1.5, 6, 4},
      {false, 1, 0, 7.0, 6, 4},  // slot 1 untouched all along
  };
  for (const Step& step : steps)
  {
    SCOPED_TRACE(testing::Message() << (step.store ? "store" : "read") << " row " << step.row);
    if (step.store)
      cache.SetValue(step.row, step.column, step.value);
    else
      EXPECT_EQ(cache.GetValue(step.row, step.column), step.value);
    EXPECT_EQ(cache.GetReadCount(), step.reads);
    EXPECT_EQ(cache.GetWriteCount(), step.writes);
  }

  // The written pages sit at page number x 4096 in the file.
  EXPECT_EQ(ReadStoredValue(path, 0 * 4096 + 3 * 8), 1.5);
  EXPECT_EQ(ReadStoredValue(path, 2 * 4096 + 3 * 8), 2.5);
  EXPECT_EQ(ReadStoredValue(path, 2 * 4096 + 4 * 8), 3.5);
  EXPECT_FALSE(cache.HasFileError());
}

TEST(DataCache, OffsetsBeyondFourGigabytesUseSixtyFourBitPositions)
{
  ScratchFolder folder;
  DataCache cache;
  const int rowBytes = cache.SetRowBytes(1000 * 8);
  cache.SetResidentPageCount(1);
  cache.SetCachePageCount(3);
  ASSERT_TRUE(cache.OpenFile((folder.folder + "/big.csv").c_str()));
  const std::string path = cache.GetFilePath();

  // Cells just below and past 4 GiB in the file; rows 600000 and 600002 fall
  // on file pages that share a slot, so each is written back when the other
  // comes in.
  struct Cell
  {
    int row, column;
  };
  const Cell cells[] = {{536870, 896}, {536871, 600}, {600000, 17}, {600002, 5},
                        {700001, 999}, {600000, 18}, {1, 2}};
  for (size_t i = 0; i < sizeof cells / sizeof cells[0]; ++i)
    cache.SetValue(cells[i].row, cells[i].column, 1000.0 + i);
  // Push every cell out of its slot so it must come back from the file.
  for (int row = 0; row < 3; ++row)
    cache.SetValue(900000 + row, 0, -1.0);
  for (size_t i = 0; i < sizeof cells / sizeof cells[0]; ++i)
    EXPECT_EQ(cache.GetValue(cells[i].row, cells[i].column), 1000.0 + i) << "cell " << i;
  EXPECT_FALSE(cache.HasFileError());

  for (size_t i = 0; i + 1 < sizeof cells / sizeof cells[0]; ++i)
  {
    int64_t offset = int64_t{cells[i].row} * rowBytes + cells[i].column * 8;
    int64_t filePage = offset / 4096 - 1;
    off_t fileOffset = static_cast<off_t>(filePage * 4096 + offset % 4096);
    if (i == 0)
      EXPECT_LT(fileOffset, int64_t{1} << 32);
    else
      EXPECT_GT(fileOffset, int64_t{1} << 32);
    EXPECT_EQ(ReadStoredValue(path, fileOffset), 1000.0 + i) << "cell " << i;
  }

  struct stat info;
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_GT(info.st_size, int64_t{6} << 30);
  EXPECT_LT(int64_t{info.st_blocks} * 512, int64_t{1} << 20);  // sparse
}

// A random walk of stores and reads over many pages, checked against a plain
// map: rows straddle page ends and pages keep trading slots.
TEST(DataCache, RandomAccessKeepsEveryStoredValue)
{
  ScratchFolder folder;
  DataCache cache;
  cache.SetRowBytes(7 * 8);
  cache.SetPageSize(512);
  cache.SetResidentPageCount(3);
  cache.SetCachePageCount(5);
  ASSERT_TRUE(cache.OpenFile((folder.folder + "/walk.csv").c_str()));

  std::map<std::pair<int, int>, double> stored;
  XorShift random{0x9E3779B97F4A7C15ull};
  for (int step = 0; step < 20000; ++step)
  {
    int row = static_cast<int>(random.Next(2000));
    int column = static_cast<int>(random.Next(7));
    if (random.Next(3) != 0 || stored.empty())
    {
      double value = step + column / 8.0;
      cache.SetValue(row, column, value);
      stored[{row, column}] = value;
    }
    else
    {
      auto known = stored.lower_bound({row, column});
      if (known == stored.end())
        known = stored.begin();
      ASSERT_EQ(cache.GetValue(known->first.first, known->first.second), known->second)
          << "step " << step;
    }
  }
  for (const auto& cell : stored)
    ASSERT_EQ(cache.GetValue(cell.first.first, cell.first.second), cell.second);
  EXPECT_GT(cache.GetReadCount(), 0);
  EXPECT_GT(cache.GetWriteCount(), 0);
  EXPECT_FALSE(cache.HasFileError());
}

TEST(DataCache, CellsWithoutAStoredValue)
{
  ScratchFolder folder;
  DataCache closed;
  EXPECT_EQ(closed.GetValue(0, 0), DATA_CACHE_NO_VALUE);
  closed.SetValue(0, 0, 1.0);  // nothing to store into; must not crash

  DataCache cache;
  cache.SetRowBytes(4096);
  cache.SetResidentPageCount(1);
  cache.SetCachePageCount(2);
  ASSERT_TRUE(cache.OpenFile((folder.folder + "/data.csv").c_str()));
  cache.SetValue(1, 0, 5.0);
  cache.SetValue(3, 0, 6.0);  // displaces row 1's page
  EXPECT_EQ(cache.GetValue(5, 0), DATA_CACHE_NO_VALUE);  // page never stored
  EXPECT_EQ(cache.GetValue(1, 0), 5.0);
  EXPECT_EQ(cache.GetValue(1, 1), 0.0);  // unstored cell of a stored page
  EXPECT_EQ(cache.GetValue(-1, 0), DATA_CACHE_NO_VALUE);
  cache.SetValue(-1, 0, 9.0);
  EXPECT_EQ(cache.GetValue(0, 0), 0.0);
}

TEST(DataCache, AFailedWriteBackIsReported)
{
  ScratchFolder folder;
  DataCache cache;
  cache.SetRowBytes(4096);
  cache.SetResidentPageCount(0);
  cache.SetCachePageCount(1);
  ASSERT_TRUE(cache.OpenFile((folder.folder + "/data.csv").c_str()));

  // Files of this process may not grow past 1 MiB while the pages change.
  struct rlimit saved;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit small = saved;
  small.rlim_cur = 1 << 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  cache.SetValue(10, 0, 1.0);
  cache.SetValue(20, 0, 2.0);  // page 10 written back: fits
  EXPECT_FALSE(cache.HasFileError());
  cache.SetValue(1000, 0, 3.0);  // page 20 written back
  cache.SetValue(10, 0, 4.0);    // page 1000 would end beyond 1 MiB
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_TRUE(cache.HasFileError());
  EXPECT_EQ(cache.GetWriteCount(), 2);
  EXPECT_EQ(cache.GetValue(20, 0), 2.0);
}

TEST(DataCache, BackingFileIsPrivateAndNeverReplacesAFile)
{
  ScratchFolder folder;
  const std::string data = folder.folder + "/data.csv";
  // Files with the names a cache might once have chosen.
  for (const char* name : {"/data_Virtual.csv", "/data.csv_Virtual_"})
  {
    FILE* f = std::fopen((folder.folder + name).c_str(), "w");
    std::fputs("keep", f);
    std::fclose(f);
  }

  DataCache first, second;
  ASSERT_TRUE(first.OpenFile(data.c_str()));
  ASSERT_TRUE(second.OpenFile(data.c_str()));
  const std::string firstPath = first.GetFilePath();
  EXPECT_EQ(firstPath.rfind(folder.folder + "/data.csv_Virtual_", 0), 0u) << firstPath;
  EXPECT_NE(firstPath, second.GetFilePath());
  struct stat info;
  ASSERT_EQ(::stat(firstPath.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(folder.Files().size(), 4u);

  first.CloseFile(true);
  EXPECT_FALSE(FileExists(firstPath));
  EXPECT_STREQ(first.GetFilePath(), "");

  ASSERT_TRUE(first.OpenFile(data.c_str()));
  const std::string kept = first.GetFilePath();
  first.CloseFile(false);
  EXPECT_TRUE(FileExists(kept));
  ::unlink(kept.c_str());

  {
    DataCache scoped;
    ASSERT_TRUE(scoped.OpenFile(data.c_str()));
    ASSERT_TRUE(FileExists(scoped.GetFilePath()));
  }
  second.CloseFile(true);
  EXPECT_EQ(folder.Files().size(), 2u);  // only the two files made above
  char text[8] = {0};
  FILE* f = std::fopen((folder.folder + "/data_Virtual.csv").c_str(), "r");
  ASSERT_NE(std::fgets(text, sizeof text, f), nullptr);
  std::fclose(f);
  EXPECT_STREQ(text, "keep");
}

TEST(DataCache, FolderThatCannotTakeTheFileFallsBackToTheTemporaryFolder)
{
  char temp[4096];
  ASSERT_TRUE(GetTempFolder(temp, sizeof temp));
  DataCache cache;
  ASSERT_TRUE(cache.OpenFile("/no/such/folder/data.csv"));
  EXPECT_EQ(std::string(cache.GetFilePath()).rfind(std::string(temp) + "/data.csv_Virtual_", 0),
            0u)
      << cache.GetFilePath();
  const std::string path = cache.GetFilePath();
  cache.SetValue(0, 0, 2.0);
  EXPECT_EQ(cache.GetValue(0, 0), 2.0);
  cache.CloseFile(true);
  EXPECT_FALSE(FileExists(path));
}

TEST(DataCache, PageMemoryThatCannotBeHadIsReportedNotFatal)
{
  ScratchFolder folder;
  SetMessageBoxHook(RecordBox);
  LastBoxText.clear();
  DataCache cache;
  cache.SetPageSize(1 << 30);
  cache.SetResidentPageCount(1 << 30);  // 2^60 bytes
  EXPECT_FALSE(cache.OpenFile((folder.folder + "/data.csv").c_str()));
  SetMessageBoxHook(nullptr);

  EXPECT_EQ(cache.GetOpenError(), DATA_CACHE_MEMORY_FAILED);
  EXPECT_EQ(LastBoxText, DataCache::MEMORY_MESSAGE);
  EXPECT_STREQ(cache.GetFilePath(), "");
  EXPECT_TRUE(folder.Files().empty());
  EXPECT_EQ(cache.GetValue(0, 0), DATA_CACHE_NO_VALUE);

  // Smaller settings work on the same object.
  cache.SetPageSize(4096);
  cache.SetResidentPageCount(2);
  EXPECT_TRUE(cache.OpenFile((folder.folder + "/data.csv").c_str()));
  EXPECT_EQ(cache.GetOpenError(), DATA_CACHE_OPENED);
}

TEST(DataCache, SettingsWithoutSlotsAreRefused)
{
  DataCache cache;
  cache.SetCachePageCount(0);
  EXPECT_FALSE(cache.OpenFile(nullptr));
  EXPECT_EQ(cache.GetOpenError(), DATA_CACHE_BAD_SETTINGS);
  cache.SetCachePageCount(1);
  cache.SetResidentPageCount(-1);
  EXPECT_FALSE(cache.OpenFile(nullptr));
  EXPECT_EQ(cache.GetOpenError(), DATA_CACHE_BAD_SETTINGS);
}

TEST(DataCache, LockRecordsItsHolderAndExcludesOtherThreads)
{
  DataCache cache;
  char name[DataCache::CALLER_NAME_SIZE + 8];

  cache.Lock("SetupNeuralData");
  cache.Lock("NeuralVariance");  // the holder may enter again
  EXPECT_TRUE(cache.IsLocked());
  cache.GetLockHolderName(name, sizeof name);
  EXPECT_STREQ(name, "NeuralVariance");

  std::atomic<bool> entered{false};
  std::thread other([&] {
    cache.Unlock();  // not the holder: ignored
    cache.Lock("CascadeCrossValidateFold");
    entered = true;
    cache.Unlock();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(entered.load());
  cache.Unlock();
  EXPECT_TRUE(cache.IsLocked());  // still held once
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(entered.load());
  cache.Unlock();
  other.join();
  EXPECT_TRUE(entered.load());
  EXPECT_FALSE(cache.IsLocked());
  cache.GetLockHolderName(name, sizeof name);
  EXPECT_STREQ(name, "");

  const std::string longName(100, 'n');
  cache.Lock(longName.c_str());
  cache.GetLockHolderName(name, sizeof name);
  EXPECT_EQ(std::strlen(name), 62u);
  cache.Unlock();
}
