/*
 * Exercises the platform file layer against the real file system through one chain of calls: a
 * private temp file is created, used through its handle, closed, and deleted by its path. Failure
 * is checked as NO_FILE_HANDLE, false or -1, depending on the call. The large-file test works at
 * an offset above 4 GiB to show that positions, sizes and seeks keep 64 bits.
 */
#include "platform/FileAccess.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

TEST(FileAccess, PrivateTempFilesAreNewAndUnique)
{
  char first[4096], second[4096];
  FileHandle a = CreatePrivateTempFile(nullptr, "kavex-access-", first, sizeof first);
  FileHandle b = CreatePrivateTempFile(nullptr, "kavex-access-", second, sizeof second);
  ASSERT_NE(a, NO_FILE_HANDLE);
  ASSERT_NE(b, NO_FILE_HANDLE);
  EXPECT_STRNE(first, second);
  char temp[4096];
  ASSERT_TRUE(GetTempFolder(temp, sizeof temp));
  // Searching backwards from position 0 can match only at index 0, so this is a test for "starts
  // with".
  EXPECT_EQ(std::string(first).rfind(std::string(temp) + "/kavex-access-", 0), 0u) << first;
  struct stat info;
  ASSERT_EQ(::stat(first, &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 0);

  // An existing name is never reused or emptied.
  EXPECT_EQ(OpenFileHandle(first, FILE_CREATE_NEW), NO_FILE_HANDLE);
  // errno is read right after the failed open, before another call can overwrite it.
  EXPECT_EQ(errno, EEXIST);

  CloseFileHandle(a);
  CloseFileHandle(b);
  EXPECT_TRUE(DeleteFilePath(first));
  EXPECT_TRUE(DeleteFilePath(second));
  // The name is already gone, so a second delete reports failure.
  EXPECT_FALSE(DeleteFilePath(first));
}

TEST(FileAccess, NamesThatDoNotFitOrFoldersThatDoNotExistFail)
{
  char path[16];
  // Filling the area leaves no terminator in it, so the empty string expected below must have been
  // written by the failed call. The prefix alone has 21 characters and cannot fit in 16 bytes.
  std::memset(path, 'X', sizeof path);
  EXPECT_EQ(CreatePrivateTempFile("/tmp", "a-rather-long-prefix-", path, sizeof path),
            NO_FILE_HANDLE);
  EXPECT_STREQ(path, "");
  char longer[4096];
  EXPECT_EQ(CreatePrivateTempFile("/no/such/folder", "x", longer, sizeof longer),
            NO_FILE_HANDLE);
  EXPECT_STREQ(longer, "");
}

TEST(FileAccess, TransfersAtOffsetsBeyondFourGigabytes)
{
  char path[4096];
  FileHandle file = CreatePrivateTempFile(nullptr, "kavex-access-", path, sizeof path);
  ASSERT_NE(file, NO_FILE_HANDLE);
  // The shift is done in off_t because 5 << 30 overflows a 32-bit int. The result is 5368721465;
  // cut to 32 bits it would be 1073754169, exactly 4 GiB lower, which is where the later read
  // looks for misplaced text.
  const off_t far = (off_t{5} << 30) + 12345;
  const char text[] = "far away";
  ASSERT_TRUE(WriteFileAt(file, far, text, sizeof text));
  // sizeof text counts the terminating null, so 9 bytes are written and the file ends at far + 9.
  EXPECT_EQ(GetFileHandleSize(file), far + static_cast<off_t>(sizeof text));

  char back[sizeof text] = {0};
  ASSERT_TRUE(ReadFileAt(file, far, back, sizeof back));
  EXPECT_STREQ(back, text);
  // The same bytes 4 GiB lower are still the zeros of the gap.
  ASSERT_TRUE(ReadFileAt(file, far - (off_t{1} << 32), back, sizeof back));
  EXPECT_EQ(back[0], '\0');
  // A read past the end is a failure, not a short success.
  EXPECT_FALSE(ReadFileAt(file, far + 4, back, sizeof back));

  // Positions for sequential transfers are 64-bit as well.
  EXPECT_EQ(SeekFileHandle(file, far, SEEK_SET), far);
  EXPECT_EQ(ReadFileBytes(file, back, sizeof back), static_cast<long long>(sizeof text));
  EXPECT_EQ(SeekFileHandle(file, 0, SEEK_CUR), far + static_cast<off_t>(sizeof text));
  // The sequential read left the position at the end, so this byte extends the file and the next
  // read returns 0, which means end of file and not an error.
  EXPECT_TRUE(WriteFileBytes(file, "+", 1));
  EXPECT_EQ(ReadFileBytes(file, back, sizeof back), 0);

  EXPECT_TRUE(SetFileHandleSize(file, 100));
  EXPECT_EQ(GetFileHandleSize(file), 100);
  CloseFileHandle(file);
  DeleteFilePath(path);

  EXPECT_FALSE(ReadFileAt(NO_FILE_HANDLE, 0, back, 1));
  EXPECT_FALSE(WriteFileAt(NO_FILE_HANDLE, 0, back, 1));
  EXPECT_EQ(GetFileHandleSize(NO_FILE_HANDLE), -1);
}

TEST(FileAccess, OpenModes)
{
  char path[4096];
  FileHandle file = CreatePrivateTempFile(nullptr, "kavex-access-", path, sizeof path);
  ASSERT_TRUE(WriteFileBytes(file, "abc", 3));
  CloseFileHandle(file);

  FileHandle reader = OpenFileHandle(path, FILE_OPEN_READ);
  ASSERT_NE(reader, NO_FILE_HANDLE);
  EXPECT_FALSE(WriteFileBytes(reader, "x", 1));
  CloseFileHandle(reader);

  FileHandle emptied = OpenFileHandle(path, FILE_CREATE_ALWAYS);
  ASSERT_NE(emptied, NO_FILE_HANDLE);
  EXPECT_EQ(GetFileHandleSize(emptied), 0);
  CloseFileHandle(emptied);

  // An unknown mode number is refused even though the file exists.
  EXPECT_EQ(OpenFileHandle(path, 99), NO_FILE_HANDLE);
  DeleteFilePath(path);
  // Opening for reading and writing does not create a missing file.
  EXPECT_EQ(OpenFileHandle(path, FILE_OPEN_READ_WRITE), NO_FILE_HANDLE);
  time_t when;
  EXPECT_FALSE(GetFileTimeSeconds(path, FILE_TIME_LAST_WRITE, &when));
}

// A FIFO's times are read without opening it: an open for reading would wait
// for a writer that never comes.
TEST(FileAccess, TimesOfAFifoAreReadWithoutWaiting)
{
  char folder[] = "/tmp/kavex-fifo-times-XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  std::string fifo = std::string(folder) + "/pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct stat info;
  ASSERT_EQ(stat(fifo.c_str(), &info), 0);
  time_t when = 0;
  EXPECT_TRUE(GetFileTimeSeconds(fifo.c_str(), FILE_TIME_LAST_WRITE, &when));
  EXPECT_EQ(when, info.st_mtime);
  EXPECT_TRUE(GetFileTimeSeconds(fifo.c_str(), FILE_TIME_CREATION, &when));
  EXPECT_GT(when, 0);
  unlink(fifo.c_str());
  rmdir(folder);
}
