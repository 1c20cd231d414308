/*
 * Wraps POSIX descriptor calls so that callers see one failure value per function and need not
 * handle interrupted calls or partial transfers themselves. A handle comes from OpenFileHandle or
 * CreatePrivateTempFile, and the caller must give it back to CloseFileHandle. ReadFileAt and
 * WriteFileAt take an explicit offset, while ReadFileBytes and WriteFileBytes share the file
 * position that SeekFileHandle moves. The remaining functions work on sizes, paths and file times.
 */
#include "platform/FileAccess.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

FileHandle OpenFileHandle(const char* path, int mode)
{
  if (path == nullptr || path[0] == '\0')
  {
    errno = ENOENT;
    return NO_FILE_HANDLE;
  }
  // Close-on-exec keeps the descriptor from leaking into programs this process starts.
  int flags = O_CLOEXEC;
  switch (mode)
  {
  case FILE_OPEN_READ:
    flags |= O_RDONLY;
    break;
  case FILE_OPEN_READ_WRITE:
    flags |= O_RDWR;
    break;
  case FILE_CREATE_NEW:
    flags |= O_RDWR | O_CREAT | O_EXCL;
    break;
  case FILE_CREATE_ALWAYS:
    flags |= O_RDWR | O_CREAT | O_TRUNC;
    break;
  default:
    errno = EINVAL;
    return NO_FILE_HANDLE;
  }
  // A signal can interrupt open before it finishes, for instance on a slow device, so EINTR means
  // try again. The permissions matter only when the call creates the file.
  int fd;
  do
    fd = ::open(path, flags, 0666);
  while (fd < 0 && errno == EINTR);
  return fd < 0 ? NO_FILE_HANDLE : fd;
}

FileHandle CreatePrivateTempFile(const char* folder, const char* namePrefix, char* pathOut,
                                 size_t pathSize)
{
  if (pathOut == nullptr || pathSize == 0)
  {
    errno = EINVAL;
    return NO_FILE_HANDLE;
  }
  // Emptied first, so that the early returns below leave no stale name with the caller.
  pathOut[0] = '\0';

  char tempFolder[4096];
  if (folder == nullptr || folder[0] == '\0')
  {
    if (!GetTempFolder(tempFolder, sizeof tempFolder))
    {
      errno = ENAMETOOLONG;
      return NO_FILE_HANDLE;
    }
    folder = tempFolder;
  }
  // Avoids a doubled slash: "/tmp" and "/tmp/" with the prefix "ab" both give "/tmp/abXXXXXX".
  size_t folderLength = std::strlen(folder);
  const char* separator = (folderLength > 0 && folder[folderLength - 1] == '/') ? "" : "/";
  int written = std::snprintf(pathOut, pathSize, "%s%s%sXXXXXX", folder, separator,
                              namePrefix ? namePrefix : "");
  // snprintf returns the length without the terminator, so a result equal to pathSize is already
  // cut. The 13 characters of "/tmp/abXXXXXX" need 14 bytes; a cut name would lose some of the six
  // X that mkostemp replaces in place.
  if (written < 0 || static_cast<size_t>(written) >= pathSize)
  {
    pathOut[0] = '\0';
    errno = ENAMETOOLONG;
    return NO_FILE_HANDLE;
  }
  // mkostemp creates the file with O_EXCL and the permissions 0600.
  int fd = ::mkostemp(pathOut, O_CLOEXEC);
  if (fd < 0)
  {
    pathOut[0] = '\0';
    return NO_FILE_HANDLE;
  }
  return fd;
}

void CloseFileHandle(FileHandle handle)
{
  // close is not repeated on EINTR: Linux has released the descriptor by then, and its number may
  // already belong to another file.
  if (handle != NO_FILE_HANDLE)
    ::close(handle);
}

bool ReadFileAt(FileHandle handle, off_t offset, void* buffer, size_t bytes)
{
  if (handle == NO_FILE_HANDLE || offset < 0)
    return false;
  char* cursor = static_cast<char*>(buffer);
  // pread may deliver less than asked. If 10 bytes at offset 100 yield 6, the next round asks for
  // 4 at 106. End of file (0) counts as failure, and the buffer then holds whatever arrived before
  // it.
  while (bytes > 0)
  {
    ssize_t got = ::pread(handle, cursor, bytes, offset);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      return false;
    cursor += got;
    offset += got;
    bytes -= static_cast<size_t>(got);
  }
  return true;
}

bool WriteFileAt(FileHandle handle, off_t offset, const void* buffer, size_t bytes)
{
  if (handle == NO_FILE_HANDLE || offset < 0)
    return false;
  const char* cursor = static_cast<const char*>(buffer);
  while (bytes > 0)
  {
    ssize_t put = ::pwrite(handle, cursor, bytes, offset);
    if (put < 0 && errno == EINTR)
      continue;
    // Treating 0 as failure keeps the loop from spinning without progress. Bytes written in
    // earlier rounds stay in the file.
    if (put <= 0)
      return false;
    cursor += put;
    offset += put;
    bytes -= static_cast<size_t>(put);
  }
  return true;
}

long long ReadFileBytes(FileHandle handle, void* buffer, size_t bytes)
{
  if (handle == NO_FILE_HANDLE)
    return -1;
  // Only an interrupted call is repeated; a short count goes back as it is, so a caller that needs
  // more must call again.
  ssize_t got;
  do
    got = ::read(handle, buffer, bytes);
  while (got < 0 && errno == EINTR);
  return got;
}

bool WriteFileBytes(FileHandle handle, const void* buffer, size_t bytes)
{
  if (handle == NO_FILE_HANDLE)
    return false;
  const char* cursor = static_cast<const char*>(buffer);
  while (bytes > 0)
  {
    // write advances the file position itself, so after a failure the position stands behind the
    // bytes that did get out.
    ssize_t put = ::write(handle, cursor, bytes);
    if (put < 0 && errno == EINTR)
      continue;
    if (put <= 0)
      return false;
    cursor += put;
    bytes -= static_cast<size_t>(put);
  }
  return true;
}

off_t SeekFileHandle(FileHandle handle, off_t offset, int whence)
{
  if (handle == NO_FILE_HANDLE)
    return -1;
  return ::lseek(handle, offset, whence);
}

off_t GetFileHandleSize(FileHandle handle)
{
  // fstat leaves the file position alone, which seeking to the end would not.
  struct stat info;
  if (handle == NO_FILE_HANDLE || ::fstat(handle, &info) != 0)
    return -1;
  return info.st_size;
}

bool SetFileHandleSize(FileHandle handle, off_t size)
{
  if (handle == NO_FILE_HANDLE || size < 0)
    return false;
  int result;
  // ftruncate does not move the file position; after a cut it may lie past the new end.
  do
    result = ::ftruncate(handle, size);
  while (result != 0 && errno == EINTR);
  return result == 0;
}

void AdviseRandomAccess(FileHandle handle)
{
  // Offset 0 with length 0 covers the whole file. The result is ignored because this is only a
  // hint.
  if (handle != NO_FILE_HANDLE)
    ::posix_fadvise(handle, 0, 0, POSIX_FADV_RANDOM);
}

bool DeleteFilePath(const char* path)
{
  // unlink removes the name only; handles still open keep working until they are closed.
  return path != nullptr && path[0] != '\0' && ::unlink(path) == 0;
}

bool GetTempFolder(char* out, size_t size)
{
  if (out == nullptr || size == 0)
    return false;
  const char* folder = std::getenv("TMPDIR");
  if (folder == nullptr || folder[0] == '\0')
    folder = "/tmp";
  int written = std::snprintf(out, size, "%s", folder);
  if (written < 0 || static_cast<size_t>(written) >= size)
  {
    out[0] = '\0';
    return false;
  }
  return true;
}

bool GetFileTimeSeconds(const char* path, int kind, time_t* out)
{
  if (out != nullptr)
    *out = 0;
  // The range test relies on the FileTimeKind values being consecutive.
  if (out == nullptr || kind < FILE_TIME_LAST_WRITE || kind > FILE_TIME_CREATION)
    return false;
  // The times are read from the path, never through an open: opening a
  // FIFO for reading waits for a writer.
  if (path == nullptr || path[0] == '\0')
    return false;
  bool found = false;
  if (kind == FILE_TIME_CREATION)
  {
    struct statx extended;
    // statx can succeed without a birth time, so the returned mask decides whether the field is
    // valid. Otherwise found stays false and the stat branch supplies the change time.
    if (::statx(AT_FDCWD, path, 0, STATX_BTIME, &extended) == 0 &&
        (extended.stx_mask & STATX_BTIME) != 0)
    {
      *out = static_cast<time_t>(extended.stx_btime.tv_sec);
      found = true;
    }
  }
  if (!found)
  {
    struct stat info;
    if (::stat(path, &info) == 0)
    {
      if (kind == FILE_TIME_LAST_WRITE)
        *out = info.st_mtime;
      else if (kind == FILE_TIME_LAST_ACCESS)
        *out = info.st_atime;
      else
        *out = info.st_ctime;
      found = true;
    }
  }
  return found;
}
