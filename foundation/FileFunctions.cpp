#include "foundation/FileFunctions.h"

#include "foundation/Config.h"
#include "foundation/DateTime.h"
#include "foundation/PathFunctions.h"
#include "foundation/TextFunctions.h"
#include "foundation/WholeFileOutput.h"
#include "platform/FileAccess.h"

#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::mutex ProgramFolderLock;
std::string ProgramFolderText; // set at start-up, empty until then

// Folder of the running executable, with its trailing "/".
std::string ExecutableFolder()
{
  std::string path(4096, '\0');
  ssize_t length = readlink("/proc/self/exe", &path[0], path.size() - 1);
  if (length <= 0)
    return "./";
  path.resize(static_cast<size_t>(length));
  return path.substr(0, static_cast<size_t>(FindFileName(path.c_str()) - path.c_str()));
}

std::string ProgramFolder()
{
  std::lock_guard<std::mutex> hold(ProgramFolderLock);
  return ProgramFolderText.empty() ? ExecutableFolder() : ProgramFolderText;
}

// The status of a file that can be opened for reading. It is opened without
// waiting, so that a pipe with no writer cannot hold the caller.
bool ReadableFileStatus(const char* path, struct stat* info)
{
  if (path == nullptr || path[0] == '\0')
    return false;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return false;
  bool known = fstat(fd, info) == 0;
  close(fd);
  return known;
}
} // namespace

bool FileExists(const char* path)
{
  struct stat info;
  return ReadableFileStatus(path, &info) && !S_ISDIR(info.st_mode);
}

FILE* OpenRegularFile(const char* path, const char* mode, long long* sizeOut)
{
  if (path == nullptr || path[0] == '\0' || mode == nullptr)
    return nullptr;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return nullptr;
  struct stat info;
  FILE* file = nullptr;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && fcntl(fd, F_SETFL, 0) == 0)
    file = fdopen(fd, mode);
  if (!file)
  {
    close(fd);
    return nullptr;
  }
  if (sizeOut)
    *sizeOut = static_cast<long long>(info.st_size);
  return file;
}

bool GetFileInfo(const char* path, double* time, int* size)
{
  if (time)
    *time = 0;
  if (size)
    *size = 0;
  // Only a regular file is asked for its times.
  struct stat info;
  bool regular = ReadableFileStatus(path, &info) && S_ISREG(info.st_mode);
  time_t created = 0;
  if (!regular || !GetFileTimeSeconds(path, FILE_TIME_CREATION, &created))
    return false;
  if (time)
    *time = FileTimeToDateTime(created);
  if (size)
    *size = static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(info.st_size)));
  return true;
}

bool IsSameFile(const char* pathA, const char* pathB)
{
  if (pathA == nullptr || pathB == nullptr || pathA[0] == '\0' || pathB[0] == '\0')
    return false;
  struct stat a;
  struct stat b;
  return stat(pathA, &a) == 0 && stat(pathB, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

void SetProgramFolder(const char* folder)
{
  std::lock_guard<std::mutex> hold(ProgramFolderLock);
  ProgramFolderText = folder == nullptr ? "" : folder;
}

int GetProgramFolder(char* out, int size)
{
  char stored[300];
  std::string folder = ReadRegistryString("Path", stored, sizeof stored) && stored[0] != '\0'
                           ? std::string(stored)
                           : ProgramFolder();
  int length = static_cast<int>(folder.size());
  if (!folder.empty() && folder.back() == '/' && folder.size() > 1)
    folder.pop_back();
  if (out == nullptr || static_cast<int>(folder.size()) >= size)
    return -1;
  std::snprintf(out, static_cast<size_t>(size), "%s", folder.c_str());
  return length;
}

bool ProgramFilePath(const char* fileName, char* out, int size)
{
  std::string path = ProgramFolder();
  if (!path.empty() && path.back() != '/')
    path += '/';
  path += fileName;
  if (out == nullptr || path.size() >= static_cast<size_t>(size))
    return false;
  std::snprintf(out, static_cast<size_t>(size), "%s", path.c_str());
  return true;
}

void DebugLog(const char* format, ...)
{
  char path[4096];
  if (!ProgramFilePath("DebugLog.txt", path, sizeof path))
    return;
  va_list args;
  va_start(args, format);
  std::string text = FormatStringV(format, args);
  va_end(args);

  std::string lines;
  for (char c : text)
  {
    if (c != '\r')
      lines += c;
  }
  // Never an open that waits (a pipe of that name) or a folder.
  FILE* file = OpenAppendOutput(path);
  if (file == nullptr)
    return;
  std::fwrite(lines.data(), 1, lines.size(), file);
  std::fclose(file);
}

// Links followed before a name is taken as it stands.
static const int OutputLinkDepthLimit = 16;

std::string OutputFileIdentity(std::string name)
{
  for (int depth = 0; depth < OutputLinkDepthLimit; depth++)
  {
    struct stat status;
    if (stat(name.c_str(), &status) == 0)
      return S_ISCHR(status.st_mode)
                 ? std::string() // a device takes the bytes as they come: nothing is replaced
                 : "inode " + std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
    // A link to a file not made yet: the file is made where it points, taken
    // from the link's own folder.
    char target[PATH_MAX];
    ssize_t length = -1;
    if (lstat(name.c_str(), &status) == 0 && S_ISLNK(status.st_mode))
      length = readlink(name.c_str(), target, sizeof(target) - 1);
    if (length <= 0)
      break;
    target[length] = '\0';
    std::string folder = FolderOfPath(name.c_str());
    name = target[0] == '/' ? std::string(target) : folder + (folder == "." ? "/" : "") + target;
  }
  std::string folder = FolderOfPath(name.c_str());
  char* real = realpath(folder.c_str(), nullptr);
  std::string identity = "path " + std::string(real ? real : folder.c_str()) + "/" + FindFileName(name.c_str());
  free(real);
  return identity;
}

