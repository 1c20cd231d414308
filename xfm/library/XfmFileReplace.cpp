// Whole-file writes of the file-system built-ins: every output goes to a
// private temporary file beside the target and replaces it when complete.
#include "xfm/library/XfmFilePaths.h"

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
// The process's umask, read without changing it (umask() would, for every thread).
mode_t CurrentUmask()
{
  FILE* status = fopen("/proc/self/status", "re");
  mode_t mask = 022;
  if (!status)
    return mask;
  char line[256];
  while (fgets(line, sizeof line, status))
    if (strncmp(line, "Umask:", 6) == 0)
    {
      mask = (mode_t)strtol(line + 6, nullptr, 8);
      break;
    }
  fclose(status);
  return mask;
}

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
  size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
  std::string pattern = folder + "/.xfmwriteXXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  int file = mkostemp(name.data(), O_CLOEXEC);
  if (file < 0)
    return 15;
  mode_t mode = exists ? (info.st_mode & 07777) : (0666 & ~CurrentUmask());
  bool written = fchmod(file, mode) == 0 && fill(file, user);
  if (close(file) != 0)
    written = false;
  if (written && rename(name.data(), target.c_str()) == 0)
    return 0;
  unlink(name.data());
  return 6;
}

int XfmCopyFile(const std::string& from, const std::string& to)
{
  int source = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (source < 0)
    return 6;
  struct stat info;
  int code = 6;
  if (fstat(source, &info) == 0 && S_ISREG(info.st_mode))
    code = XfmReplaceFile(to, CopyStream, &source) == 0 ? 0 : 6;
  close(source);
  return code;
}
