#include "foundation/WholeFileOutput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/PathFunctions.h"
#include "foundation/TemporaryFileCleanup.h"
#include "platform/FileAccess.h"

namespace
{
// Characters of the target's name kept in a temporary file's name.
const size_t BesideNameLimit = 200;

// Opens path for writing with the further flags without waiting (a FIFO
// without a reader fails at once, one with a reader is refused after the
// open); the handle, or -1 when it cannot be opened or is neither a regular
// file nor a character device.
int OpenOutputHandle(const char* path, int flags)
{
  int handle = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | flags, 0666);
  if (handle < 0)
    return -1;
  struct stat status;
  if (fstat(handle, &status) != 0 || !(S_ISREG(status.st_mode) || S_ISCHR(status.st_mode)) ||
      fcntl(handle, F_SETFL, fcntl(handle, F_GETFL) & ~O_NONBLOCK) != 0)
  {
    close(handle);
    errno = EINVAL;
    return -1;
  }
  return handle;
}
} // namespace

bool IsRefusedOutputKind(const char* path)
{
  struct stat status;
  return path && path[0] && stat(path, &status) == 0 && !S_ISREG(status.st_mode) &&
         !S_ISCHR(status.st_mode);
}

FILE* OpenAppendOutput(const char* path)
{
  if (!path || !path[0] || IsRefusedOutputKind(path))
    return nullptr;
  int handle = OpenOutputHandle(path, O_CREAT | O_APPEND);
  if (handle < 0)
    return nullptr;
  FILE* file = fdopen(handle, "a");
  if (!file)
    close(handle);
  return file;
}

std::string FolderOfPath(const char* path)
{
  std::string folder(path ? path : "");
  size_t name = folder.size() - std::string(FindFileName(folder.c_str())).size();
  if (name == 0)
    return ".";
  folder.resize(name);
  return folder;
}

int CreateTemporaryBeside(const char* target, const char* suffix, std::string* temporaryOut)
{
  temporaryOut->clear();
  std::string name = FindFileName(target);
  if (name.size() > BesideNameLimit)
    name.resize(BesideNameLimit);
  std::string prefix = "." + name + suffix;
  std::string folder = FolderOfPath(target);
  std::string path(folder.size() + prefix.size() + 16, '\0');
  int handle = CreatePrivateTempFile(folder.c_str(), prefix.c_str(), &path[0], path.size());
  if (handle == NO_FILE_HANDLE)
    return -1;
  path.resize(path.find('\0'));
  *temporaryOut = path;
  ListTemporaryFile(path);
  return handle;
}

bool CommitTemporaryFile(int handle, const std::string& temporary, const char* target, mode_t mode)
{
  bool written = fchmod(handle, mode) == 0 && fsync(handle) == 0;
  bool closed = close(handle) == 0;
  if (written && closed && rename(temporary.c_str(), target) == 0)
  {
    ForgetTemporaryFile(temporary);
    return true;
  }
  RemoveTemporaryFile(temporary);
  return false;
}

mode_t WholeFileOutput::NewFileMode()
{
  // The umask is read from /proc rather than set and set back with umask(),
  // which would change it for every thread in between (XFM programs write
  // files from threads of their own).
  mode_t mask = 022;
  if (FILE* status = fopen("/proc/self/status", "re"))
  {
    char line[256];
    while (fgets(line, sizeof line, status))
      if (strncmp(line, "Umask:", 6) == 0)
      {
        mask = (mode_t)strtol(line + 6, nullptr, 8);
        break;
      }
    fclose(status);
  }
  return 0666 & ~mask;
}

mode_t WholeFileOutput::ReplacedFileMode(const char* target)
{
  struct stat status;
  if (stat(target, &status) == 0)
    return status.st_mode & 07777;
  return NewFileMode();
}

WholeFileOutput::~WholeFileOutput()
{
  Abandon();
}

bool WholeFileOutput::Open(const char* path)
{
  Abandon();
  target = path ? path : "";
  struct stat status;
  if (lstat(target.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
  {
    char* resolved = realpath(target.c_str(), nullptr);
    if (resolved)
    {
      target = resolved;
      free(resolved);
    }
    else
    {
      // A link to a file not made yet: the file is made where it points.
      char named[4096];
      ssize_t length = readlink(target.c_str(), named, sizeof(named) - 1);
      if (length > 0)
      {
        named[length] = '\0';
        std::string folder = FolderOfPath(target.c_str());
        target = named[0] == '/' ? std::string(named) : (folder == "." ? "" : folder) + named;
      }
    }
  }
  if (IsRefusedOutputKind(target.c_str()))
  {
    errno = EINVAL;
    return false;
  }
  if (stat(target.c_str(), &status) == 0 && S_ISCHR(status.st_mode))
  {
    // A device takes the bytes as they come; there is nothing to replace.
    int handle = OpenOutputHandle(target.c_str(), 0);
    stream = handle < 0 ? nullptr : fdopen(handle, "wb");
    if (!stream && handle >= 0)
      close(handle);
    return stream != nullptr;
  }
  int handle = CreateTemporaryBeside(target.c_str(), ".part", &temporary);
  if (handle < 0)
    return false;
  stream = fdopen(handle, "wb");
  if (!stream)
  {
    close(handle);
    RemoveTemporaryFile(temporary);
    temporary.clear();
    return false;
  }
  return true;
}

bool WholeFileOutput::Commit()
{
  if (!stream)
    return false;
  FILE* file = stream;
  stream = nullptr;
  bool written = fflush(file) == 0 && !ferror(file);
  if (temporary.empty())
    return fclose(file) == 0 && written;
  // The stream is closed through its handle so that the mode and the sync
  // come before the rename.
  int handle = dup(fileno(file));
  bool closed = fclose(file) == 0;
  std::string made = temporary;
  temporary.clear();
  if (handle < 0 || !written || !closed)
  {
    if (handle >= 0)
      close(handle);
    RemoveTemporaryFile(made);
    return false;
  }
  return CommitTemporaryFile(handle, made, target.c_str(), ReplacedFileMode(target.c_str()));
}

void WholeFileOutput::Abandon()
{
  if (stream)
    fclose(stream);
  stream = nullptr;
  if (!temporary.empty())
    RemoveTemporaryFile(temporary);
  temporary.clear();
}

bool WriteWholeFile(const char* target, const void* data, size_t size)
{
  WholeFileOutput output;
  if (!output.Open(target))
    return false;
  if (size > 0 && fwrite(data, 1, size, output.Stream()) != size)
    return false;
  return output.Commit();
}

bool AppendWholeFile(const char* target, const void* data, size_t size)
{
  std::string bytes;
  struct stat info;
  if (stat(target, &info) == 0)
  {
    if (!S_ISREG(info.st_mode))
      return false;
    FILE* in = fopen(target, "rb");
    if (!in)
      return false;
    char buffer[65536];
    size_t got;
    while ((got = fread(buffer, 1, sizeof(buffer), in)) > 0)
      bytes.append(buffer, got);
    const bool failed = ferror(in) != 0;
    fclose(in);
    if (failed)
      return false;
  }
  else if (errno != ENOENT)
    return false;
  bytes.append(static_cast<const char*>(data), size);
  return WriteWholeFile(target, bytes.data(), bytes.size());
}
