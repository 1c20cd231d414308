// Whole-file writes of the file-system built-ins: every output goes to a
// private temporary file beside the target and replaces it when complete.
#include "xfm/library/XfmFilePaths.h"

#include "foundation/TemporaryFileCleanup.h"
#include "foundation/WholeFileOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// Fill function for XfmReplaceFile; user points to the open source descriptor, which XfmCopyFile
// closes.
bool CopyStream(int file, void* user)
{
  int from = *(int*)user;
  std::vector<char> buffer(65536);
  for (;;)
  {
    ssize_t n = read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return false;
    if (n == 0)
      return true;
    if (!XfmWriteAll(file, buffer.data(), (size_t)n))
      return false;
  }
}
} // namespace

bool XfmWriteAll(int file, const char* bytes, size_t n)
{
  while (n > 0)
  {
    ssize_t written = write(file, bytes, n);
    if (written < 0 && errno == EINTR)
      continue;
    // A write of 0 bytes counts as a failure, since retrying it could loop forever.
    if (written <= 0)
      return false;
    bytes += written;
    n -= (size_t)written;
  }
  return true;
}

int XfmReplaceFile(const std::string& given, bool (*fill)(int file, void* user), void* user)
{
  std::string target = given;
  struct stat info;
  // lstat sees a link itself, so the link can be resolved and the file behind it replaced while
  // the link stays.
  bool exists = lstat(target.c_str(), &info) == 0;
  if (exists && S_ISLNK(info.st_mode))
  {
    char* real = realpath(target.c_str(), nullptr);
    if (real)
      target = real;
    free(real);
    exists = stat(target.c_str(), &info) == 0;
  }
  if (exists && S_ISDIR(info.st_mode))
    return 15;
  std::string temporary;
  int file = CreateTemporaryBeside(target.c_str(), ".xfm", &temporary);
  if (file < 0)
    return 15;
  // An existing target passes on its permission bits, because the temporary file takes its place.
  mode_t mode = exists ? (info.st_mode & 07777) : WholeFileOutput::NewFileMode();
  // The target has not been touched yet, so closing and removing the temporary file undoes
  // everything.
  if (!fill(file, user))
  {
    close(file);
    RemoveTemporaryFile(temporary);
    return 6;
  }
  return CommitTemporaryFile(file, temporary, target.c_str(), mode) ? 0 : 6;
}

int XfmCopyFile(const std::string& from, const std::string& to)
{
  // O_NONBLOCK keeps the open from hanging on a named pipe without a writer; the check for a
  // regular file then refuses it.
  int source = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (source < 0)
    return 6;
  struct stat info;
  int code = 6;
  // Every failure, including the 15 of XfmReplaceFile, is reported as 6.
  if (fstat(source, &info) == 0 && S_ISREG(info.st_mode))
    code = XfmReplaceFile(to, CopyStream, &source) == 0 ? 0 : 6;
  close(source);
  return code;
}
