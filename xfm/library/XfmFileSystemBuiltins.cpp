// File-system built-ins: copy, delete, rename, existence, size and date of
// a file, whole-file reads and writes, comparison, folders and free space.
#include "xfm/library/XfmBuiltinFamilies.h"
#include "xfm/library/XfmBuiltinTable.h"
#include "xfm/library/XfmDateTime.h"
#include "xfm/library/XfmFilePaths.h"
#include "xfm/library/XfmWildcard.h"
#include "xfm/runtime/XfmRuntime.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fnmatch.h>
#include <string>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace
{
// The string argument at index, taken over by the holder and freed with it.
struct NameArg
{
  // Owned from construction to the end of the scope, so a handler may use the text in all its
  // later calls, even after its arguments are discarded.
  XfmString text;
  NameArg(XfmProcess* p, int index, int argc, XfmStacks& st, const uint8_t* d)
    : text(XfmArgString(p, index, argc, st, d, nullptr))
  {
  }
  ~NameArg() { XfmFreeTemporary(text); }
  // Copies are ruled out because two holders of one text would both free it.
  NameArg(const NameArg&) = delete;
  NameArg& operator=(const NameArg&) = delete;
};

// Opens a regular file for reading: the descriptor, or -1 (folders,
// devices and pipes do not count as files here).
int OpenFileForReading(const std::string& path)
{
  // O_NONBLOCK keeps the open from waiting on a pipe that has no writer; the type check below then
  // turns the pipe away.
  int file = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file < 0)
    return -1;
  struct stat info;
  // The check goes through the descriptor and not the path, so it judges the very file that was
  // opened.
  if (fstat(file, &info) != 0 || !S_ISREG(info.st_mode))
  {
    close(file);
    return -1;
  }
  return file;
}

// Reads up to n bytes, fewer only at the end of the file; -1 on failure.
ssize_t ReadFull(int file, char* buffer, size_t n)
{
  size_t got = 0;
  while (got < n)
  {
    // One read may return less than asked without being at the end, so the loop goes on from where
    // it stopped. Asked for 1024 bytes, reads of 600 and 424 give 1024. An error after some bytes
    // still gives -1, and the partial count is lost.
    ssize_t r = read(file, buffer + got, n - got);
    if (r < 0 && errno == EINTR)
      continue;
    if (r < 0)
      return -1;
    if (r == 0)
      break;
    got += (size_t)r;
  }
  return (ssize_t)got;
}

void Copy(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  // The two holders are initialized from left to right, so argument 0 is fetched before argument
  // 1.
  NameArg from(p, 0, argc, st, d), to(p, 1, argc, st, d);
  XfmDiscardArgs(2, argc, st, d);
  std::string source, target;
  // A bad name is answered without touching the last error.
  int code = XfmResolveName(p, from.text, &source);
  if (code == 0)
    code = XfmResolveName(p, to.text, &target);
  if (code != 0)
  {
    st.PushI(code);
    return;
  }
  p->lastError = XfmCopyFile(source, target);
  st.PushI(p->lastError);
}

// Unlike Copy, a bad name is also recorded as the last error. A failed unlink gives 6 whatever the
// reason, a missing file included.
void Delete(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  NameArg name(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  std::string path;
  int code = XfmResolveName(p, name.text, &path);
  if (code == 0)
    code = unlink(path.c_str()) == 0 ? 0 : 6;
  p->lastError = code;
  st.PushI(code);
}

// The file-exception cause of a failed rename.
int RenameCause(int error)
{
  // Two values are also set by this file itself: EEXIST from RenameNoReplace becomes 5, and the
  // EIO that Rename uses for a failed copy becomes 10. EXDEV is not listed, so it ends as 1.
  switch (error)
  {
  case ENOENT: return 2;
  case ENOTDIR: case ENAMETOOLONG: case ELOOP: return 3;
  case EMFILE: case ENFILE: return 4;
  case EACCES: case EPERM: case EROFS: case EEXIST: case ENOTEMPTY: case EISDIR: return 5;
  case EBUSY: return 11;
  case ENOSPC: case EDQUOT: return 13;
  case EIO: return 10;
  default: return 1;
  }
}

// Renames without replacing an existing file: 0 or an errno value.
int RenameNoReplace(const std::string& from, const std::string& to)
{
  // RENAME_NOREPLACE lets the kernel do the existence check and the rename in one step.
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  // EINVAL can mean the file system lacks the flag and ENOSYS that the kernel lacks the call.
  // Other errors are real answers about these two names and are returned as they are.
  if (errno != EINVAL && errno != ENOSYS)
    return errno;
  // A file system without the flag: look first.
  struct stat info;
  // lstat does not follow links, so a symbolic link whose target is gone still counts as an
  // existing name.
  if (lstat(to.c_str(), &info) == 0)
    return EEXIST;
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// The result and the last error are the same code: a name that cannot be resolved, or a cause from
// RenameCause, or 0.
void Rename(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  NameArg from(p, 0, argc, st, d), to(p, 1, argc, st, d);
  XfmDiscardArgs(2, argc, st, d);
  std::string source, target;
  int code = XfmResolveName(p, from.text, &source);
  if (code == 0)
    code = XfmResolveName(p, to.text, &target);
  if (code == 0)
  {
    int error = RenameNoReplace(source, target);
    struct stat info;
    // Only a regular file is moved across file systems. For a folder or a symbolic link, error
    // stays EXDEV and the caller gets 1. The source is unlinked only after the copy has succeeded.
    if (error == EXDEV && lstat(source.c_str(), &info) == 0 && S_ISREG(info.st_mode))
    {
      // Another file system: a file is moved by copying it.
      if (lstat(target.c_str(), &info) == 0)
        error = EEXIST;
      else if (XfmCopyFile(source, target) != 0)
        error = EIO;
      else
        error = unlink(source.c_str()) == 0 ? 0 : errno;
    }
    code = error == 0 ? 0 : RenameCause(error);
  }
  p->lastError = code;
  st.PushI(code);
}

// Gives 1 for a regular file that can be opened for reading, -1 for something else of that name or
// for a pattern with a match, and 0 otherwise. A result of 1 leaves the last error as it was.
void Exists(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  NameArg name(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  std::string path;
  int code = XfmResolveName(p, name.text, &path);
  if (code != 0)
  {
    p->lastError = code;
    st.PushI(0);
    return;
  }
  int file = OpenFileForReading(path);
  if (file >= 0)
  {
    close(file);
    st.PushI(1);
    return;
  }
  // Set before the two remaining lookups, so an answer of -1 for a folder comes with error 15 as
  // well.
  p->lastError = 15;
  struct stat info;
  if (lstat(path.c_str(), &info) == 0)
  {
    st.PushI(-1);
    return;
  }
  // A wildcard pattern that matches something.
  int result = 0;
  XfmWildcardChannel search;
  // The search gets the name as the program gave it, not the resolved path. Hidden entries and
  // folders are asked for too.
  if (XfmOpenWildcardSearch(p, &search, name.text, XfmAttributeLetterHidden | XfmAttributeLetterFolder) == 0)
  {
    std::string found;
    int attributes;
    if (XfmNextWildcardEntry(&search, &found, &attributes) == 0)
      result = -1;
  }
  // Runs whether or not the search could be opened.
  XfmCloseWildcardSearch(&search);
  st.PushI(result);
}

// An empty file and a failure both give 0. Only a failure sets the last error, and success does
// not reset it, so an old error may still be there after a good call.
void FileSize(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  NameArg name(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  std::string path;
  int code = XfmResolveName(p, name.text, &path);
  int file = code == 0 ? OpenFileForReading(path) : -1;
  struct stat info;
  if (file < 0 || fstat(file, &info) != 0)
  {
    if (file >= 0)
      close(file);
    p->lastError = code ? code : 15;
    st.PushI(0);
    return;
  }
  close(file);
  // The result is a 32-bit integer, so a file of 3,000,000,000 bytes is reported as 2147483647.
  st.PushI(info.st_size > INT32_MAX ? INT32_MAX : (int32_t)info.st_size);
}

// Seconds since 1970 as a local time value to the whole second; 0 when the
// time cannot be turned into local fields.
double LocalTimeValue(time_t seconds)
{
  struct tm local;
  if (!localtime_r(&seconds, &local))
    return 0.0;
  // The C fields count years from 1900 and months from 0: tm_year 124 with tm_mon 0 becomes 2024
  // and 1.
  return XfmTimeFromFields(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                           local.tm_sec);
}

void FileDate(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  NameArg name(p, 0, argc, st, d);
  // 1 is the modification time and the default, 2 the last access, 3 the creation time. Another
  // number leaves the mask at 0 and ends as a failure.
  int32_t which = argc > 1 ? XfmArgInteger(p, 1, argc, st, d, nullptr) : 1;
  XfmDiscardArgs(2, argc, st, d);
  std::string path;
  int code = XfmResolveName(p, name.text, &path);
  int file = code == 0 ? OpenFileForReading(path) : -1;
  double value = 0.0;
  if (file >= 0)
  {
    struct statx info;
    unsigned mask = which == 1 ? STATX_MTIME : which == 2 ? STATX_ATIME : which == 3 ? STATX_BTIME : 0;
    // statx can succeed without supplying the field asked for, as on a file system that keeps no
    // creation time, so the returned mask is tested before the value is used.
    if (mask && statx(file, "", AT_EMPTY_PATH, mask, &info) == 0 && (info.stx_mask & mask))
    {
      const statx_timestamp& t = which == 1 ? info.stx_mtime : which == 2 ? info.stx_atime : info.stx_btime;
      value = LocalTimeValue((time_t)t.tv_sec);
    }
    close(file);
  }
  // Zero stands for every failure: a bad name, a file that cannot be opened, an unknown selector
  // or a time that was not available.
  if (value == 0.0)
    p->lastError = code ? code : 15;
  st.PushR(value);
}

void MakeFolder(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  NameArg name(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  std::string path;
  int code = XfmResolveName(p, name.text, &path);
  if (code == 0)
    code = XfmMakeFolders(path);
  p->lastError = code;
  st.PushI(code);
}

void RemoveFolder(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  NameArg name(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  std::string path;
  int code = XfmResolveName(p, name.text, &path);
  if (code == 0)
    code = XfmRemoveFolderTree(path);
  p->lastError = code;
  st.PushI(code);
}

void ChangeFolder(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  NameArg name(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  // The name is handed over unresolved, together with the process.
  p->lastError = XfmChangeFolder(p, name.text);
  st.PushI(p->lastError);
}

void FreeSpace(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  NameArg name(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  std::string path;
  // An empty name asks about the current folder.
  int code = name.text.length > 0 ? XfmResolveName(p, name.text, &path) : XfmResolveName(p, ".", 1, &path);
  struct statvfs info;
  if (code != 0 || statvfs(path.c_str(), &info) != 0)
  {
    st.PushI(-1);
    return;
  }
  // f_bavail counts the blocks open to ordinary users, in units of f_frsize. Multiplying as
  // doubles avoids integer overflow: 500000 blocks of 4096 bytes make 2048000000, which is then
  // reported as 2000000000.
  double bytes = (double)info.f_bavail * (double)info.f_frsize;
  st.PushI(bytes > 2000000000.0 ? 2000000000 : (int32_t)bytes);
}

// Pushes the code first and the text second, on failure too, when the text is empty. The last
// error is not set here.
void ReadFile(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  NameArg name(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  std::string path;
  int code = XfmResolveName(p, name.text, &path);
  int file = code == 0 ? OpenFileForReading(path) : -1;
  if (code == 0 && file < 0)
    code = 15;
  std::vector<char> bytes;
  if (file >= 0)
  {
    // Counted strings hold at most INT32_MAX bytes; a longer file cannot be given.
    char block[65536];
    for (;;)
    {
      ssize_t n = ReadFull(file, block, sizeof block);
      // The total has to stay below INT32_MAX. A 70000-byte file arrives as 65536, 4464 and then 0
      // bytes, which ends the loop.
      if (n < 0 || bytes.size() + (size_t)n >= (size_t)INT32_MAX)
      {
        code = 6;
        break;
      }
      if (n == 0)
        break;
      bytes.insert(bytes.end(), block, block + n);
    }
    close(file);
  }
  XfmString text{nullptr, 0, XfmStringTemporary};
  // An empty file is a success: code 0 with the null text set above. After a read error the bytes
  // gathered so far are not handed out.
  if (code == 0 && !bytes.empty())
  {
    text = XfmMakeString(bytes.data(), (int32_t)bytes.size());
    if (!text.text)
      code = 6;
  }
  st.PushI(code);
  st.PushS(text);
}

struct WriteSource
{
  // Borrowed from the argument's holder in WriteFile, which outlives the call that uses it.
  const char* bytes;
  size_t n;
};

// Callback for XfmReplaceFile; user is the WriteSource that WriteFile passes along.
bool WriteText(int file, void* user)
{
  WriteSource* source = (WriteSource*)user;
  return XfmWriteAll(file, source->bytes, source->n);
}

void WriteFile(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  NameArg name(p, 0, argc, st, d), text(p, 1, argc, st, d);
  XfmDiscardArgs(2, argc, st, d);
  std::string path;
  int code = XfmResolveName(p, name.text, &path);
  if (code == 0)
  {
    // A length of zero or less writes no bytes.
    WriteSource source{text.text.text, (size_t)(text.text.length > 0 ? text.text.length : 0)};
    code = XfmReplaceFile(path, WriteText, &source);
  }
  st.PushI(code);
}

// Gives 0 for equal files, 38 for different ones, 15 when either cannot be opened and 6 on a read
// error.
void CompareFiles(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  NameArg first(p, 0, argc, st, d), second(p, 1, argc, st, d);
  XfmDiscardArgs(2, argc, st, d);
  std::string a, b;
  int code = XfmResolveName(p, first.text, &a);
  if (code == 0)
    code = XfmResolveName(p, second.text, &b);
  int fileA = code == 0 ? OpenFileForReading(a) : -1;
  int fileB = code == 0 ? OpenFileForReading(b) : -1;
  if (code == 0 && (fileA < 0 || fileB < 0))
    code = 15;
  while (code == 0)
  {
    char blockA[1024], blockB[1024];
    // ReadFull is short only at the end of a file, so unequal counts mean unequal sizes. Files of
    // 1500 and 1400 bytes with the same beginning match on 1024 bytes, then give 476 against 376
    // and so 38.
    ssize_t nA = ReadFull(fileA, blockA, sizeof blockA);
    ssize_t nB = ReadFull(fileB, blockB, sizeof blockB);
    if (nA < 0 || nB < 0)
      code = 6;
    else if (nA != nB || memcmp(blockA, blockB, (size_t)nA) != 0)
      code = 38;
    else if (nA == 0)
      break;
  }
  // Each descriptor is tested on its own, because one file may have opened while the other did
  // not.
  if (fileA >= 0)
    close(fileA);
  if (fileB >= 0)
    close(fileB);
  st.PushI(code);
}
} // namespace

// The handlers are local to this file, so this table is the way to reach them. That also lets the
// FTP built-ins have a Rename of their own.
void XfmInstallFileSystemBuiltins()
{
  XfmRegisterBuiltin(64, Copy);
  XfmRegisterBuiltin(78, Delete);
  XfmRegisterBuiltin(79, Rename);
  XfmRegisterBuiltin(80, Exists);
  XfmRegisterBuiltin(81, FileSize);
  XfmRegisterBuiltin(99, FileDate);
  XfmRegisterBuiltin(104, MakeFolder);
  XfmRegisterBuiltin(105, RemoveFolder);
  XfmRegisterBuiltin(106, ChangeFolder);
  XfmRegisterBuiltin(443, ReadFile);
  XfmRegisterBuiltin(949, WriteFile);
  XfmRegisterBuiltin(483, FreeSpace);
  XfmRegisterBuiltin(919, CompareFiles);
}
