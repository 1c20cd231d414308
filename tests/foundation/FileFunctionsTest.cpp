#include "foundation/FileFunctions.h"

#include "ScratchFolder.h"
#include "foundation/Config.h"
#include "foundation/DateTime.h"
#include "platform/SettingsStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

TEST(FileFunctions, FileExistsOnlyForReadableFiles)
{
  ScratchFolder scratch;
  EXPECT_TRUE(FileExists(scratch.WriteFile("data.csv", "a,b\n").c_str()));
  EXPECT_FALSE(FileExists(scratch.Path("Data.csv").c_str()));
  EXPECT_FALSE(FileExists(scratch.folder.c_str()));
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(FileExists(nullptr));
}

// The size and creation time of a regular file; anything else gives false
// with both outputs 0, and a pipe with no writer is not waited for.
TEST(FileFunctions, FileInfoOfRegularFilesOnly)
{
  ScratchFolder scratch;
  // Whole seconds on both sides: the file's time has no fraction.
  const double before = std::floor(GetLocalDateTime()) - 1;
  std::string data = scratch.WriteFile("data.csv", "a,b\n1,2\n");
  const double after = GetLocalDateTime() + 1;
  double time = -1;
  int size = -1;
  ASSERT_TRUE(GetFileInfo(data.c_str(), &time, &size));
  EXPECT_EQ(size, 8); // "a,b\n1,2\n"
  EXPECT_GE(time, before);
  EXPECT_LE(time, after);
  EXPECT_EQ(time, std::floor(time));
  EXPECT_TRUE(GetFileInfo(data.c_str(), nullptr, nullptr));

  ASSERT_EQ(mkfifo(scratch.Path("pipe").c_str(), 0600), 0);
  for (const std::string& path :
       {scratch.Path("missing.csv"), scratch.folder, scratch.Path("pipe"), std::string()})
  {
    SCOPED_TRACE(path);
    time = -1;
    size = -1;
    EXPECT_FALSE(GetFileInfo(path.c_str(), &time, &size));
    EXPECT_EQ(time, 0.0);
    EXPECT_EQ(size, 0);
  }
  EXPECT_FALSE(GetFileInfo(nullptr, &time, &size));
}

// The size is the low 32 bits of the length: 2^32 + 7 bytes give 7.
TEST(FileFunctions, FileInfoSizeIsTheLow32Bits)
{
  ScratchFolder scratch;
  std::string path = scratch.WriteFile("large.bin", "");
  int fd = open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  // Sparse: no disk space is taken.
  const bool grown = ftruncate(fd, 4294967296LL + 7) == 0;
  close(fd);
  if (!grown)
    GTEST_SKIP() << "the scratch file system cannot hold a 4 GiB sparse file";
  double time = 0;
  int size = 0;
  ASSERT_TRUE(GetFileInfo(path.c_str(), &time, &size));
  EXPECT_EQ(size, 7);
}

// Only a regular file opens, with its size. A device (one that never ends,
// one that is always empty), a FIFO that no one writes and a folder are
// refused at once: the FIFO's open does not wait for a writer. Should it
// wait, the test opens the writing end itself so the open returns and the
// case fails instead of hanging.
TEST(FileFunctions, OpenRegularFileRefusesDevicesPipesAndFolders)
{
  ScratchFolder scratch;
  long long size = -1;
  FILE* file = OpenRegularFile(scratch.WriteFile("data.csv", "a,b\n1,2\n").c_str(), "rb", &size);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(size, 8);
  char bytes[4] = {};
  EXPECT_EQ(fread(bytes, 1, 3, file), 3u);
  EXPECT_STREQ(bytes, "a,b");
  fclose(file);

  const std::string fifo = scratch.Path("pipe");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {std::string("/dev/zero"), std::string("/dev/null"), fifo, scratch.folder,
                                  scratch.Path("absent.csv")})
  {
    SCOPED_TRACE(path);
    size = -1;
    std::future<FILE*> opened = std::async(std::launch::async, [&] { return OpenRegularFile(path.c_str(), "rb", &size); });
    if (opened.wait_for(std::chrono::seconds(60)) != std::future_status::ready)
    {
      ADD_FAILURE() << "the open waited";
      int writer = open(path.c_str(), O_WRONLY | O_NONBLOCK);
      opened.wait();
      if (writer >= 0)
        close(writer);
    }
    FILE* refused = opened.get();
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(size, -1);
    if (refused)
      fclose(refused);
  }
}

TEST(FileFunctions, SameFileByDeviceAndInodeNotByText)
{
  ScratchFolder scratch;
  std::string data = scratch.WriteFile("data.csv", "a,b\n");
  std::string other = scratch.WriteFile("other.csv", "a,b\n");
  ASSERT_EQ(symlink(data.c_str(), scratch.Path("alias.csv").c_str()), 0);
  ASSERT_EQ(link(data.c_str(), scratch.Path("hard.csv").c_str()), 0);
  struct Case
  {
    std::string a, b;
    bool same;
  };
  const Case cases[] = {
      {data, data, true},
      {data, scratch.folder + "/./sub/../data.csv", false}, // no folder sub: no such path
      {data, scratch.folder + "//data.csv", true},
      {data, scratch.Path("alias.csv"), true},
      {data, scratch.Path("hard.csv"), true},
      {data, other, false},
      {scratch.Path("absent.csv"), scratch.Path("absent.csv"), false},
      {data, "", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsSameFile(c.a.c_str(), c.b.c_str()), c.same) << c.a << " / " << c.b;
  EXPECT_FALSE(IsSameFile(nullptr, data.c_str()));
}

TEST(FileFunctions, ProgramFolderAndFilesBesideIt)
{
  ScratchFolder scratch;
  SetSettingsFilePaths(scratch.Path("user.ini").c_str(), scratch.Path("system.ini").c_str());
  char folder[300];
  SetProgramFolder("/opt/kavex/");
  EXPECT_EQ(GetProgramFolder(folder, sizeof folder), 11);
  EXPECT_STREQ(folder, "/opt/kavex");
  EXPECT_EQ(GetProgramFolder(folder, 5), -1);
  char path[300];
  ASSERT_TRUE(ProgramFilePath("tempurl.htm", path, sizeof path));
  EXPECT_STREQ(path, "/opt/kavex/tempurl.htm");
  EXPECT_FALSE(ProgramFilePath("tempurl.htm", path, 10));

  // Without a folder from start-up: the folder of the running executable.
  SetProgramFolder(nullptr);
  char executable[4096];
  ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
  ASSERT_GT(length, 0);
  std::string expected(executable, static_cast<size_t>(length));
  expected.erase(expected.rfind('/'));
  GetProgramFolder(folder, sizeof folder);
  EXPECT_EQ(folder, expected);

  // The folder recorded in the settings comes first.
  ASSERT_TRUE(CreateProgramRegistryKey("/usr/lib/kavex/"));
  EXPECT_EQ(GetProgramFolder(folder, sizeof folder), 15);
  EXPECT_STREQ(folder, "/usr/lib/kavex");
  SetSettingsFilePaths(nullptr, nullptr);
}

TEST(FileFunctions, DebugLogAppendsWithoutCarriageReturns)
{
  ScratchFolder scratch;
  SetProgramFolder(scratch.folder.c_str());
  DebugLog("step %d\r\n", 1);
  DebugLog("%s", "step 2\r\n");
  EXPECT_EQ(ScratchFolder::ReadFile(scratch.Path("DebugLog.txt")), "step 1\nstep 2\n");

  // A folder that cannot be written leaves nothing behind and no error.
  SetProgramFolder(scratch.Path("missing").c_str());
  DebugLog("lost\n");
  EXPECT_FALSE(FileExists(scratch.Path("missing/DebugLog.txt").c_str()));
  SetProgramFolder(nullptr);
}
