// Name resolution against the program's current folder, the protected
// folders, and the whole-tree and whole-file operations of the file-system
// built-ins.
#include "xfm/library/XfmFilePaths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// An empty result means the path could not be resolved, for example because it does not exist.
// realpath allocates the buffer here, so it must be freed.
std::string RealPath(const std::string& path)
{
  char* real = realpath(path.c_str(), nullptr);
  std::string result = real ? real : "";
  free(real);
  return result;
}

// Splits at the last '/': "a/b" gives "a" and "b", "/b" gives "/" and "b",
// "b" gives "." and "b".
void SplitPath(const std::string& path, std::string* folder, std::string* name)
{
  size_t slash = path.rfind('/');
  if (slash == std::string::npos)
  {
    *folder = ".";
    *name = path;
    return;
  }
  *folder = slash == 0 ? "/" : path.substr(0, slash);
  *name = path.substr(slash + 1);
}

// Deletes everything inside an open folder without following links: true
// when all of it went.
bool EmptyFolder(int folder)
{
  // closedir also closes the descriptor that fdopendir took over, so the listing gets a duplicate
  // and the caller's folder stays open for the calls below.
  int listing = dup(folder);
  DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
  if (!dir)
  {
    if (listing >= 0)
      close(listing);
    return false;
  }
  // The names are taken first: entries deleted during a listing may or may not be listed.
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir))
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
      names.push_back(entry->d_name);
  closedir(dir);
  bool all = true;
  for (const std::string& name : names)
  {
    struct stat info;
    // Looks at the entry itself, so a link to a folder is not taken for a folder and is simply
    // unlinked.
    if (fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
    {
      // A failure is remembered but does not stop the work: the other entries are still deleted,
      // and a false result can mean a partly emptied folder.
      all = false;
      continue;
    }
    if (S_ISDIR(info.st_mode))
    {
      // If the entry has become a link since it was examined, this open fails instead of following
      // it.
      int sub = openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0)
      {
        all = false;
        continue;
      }
      bool emptied = EmptyFolder(sub);
      close(sub);
      if (!emptied || unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0)
        all = false;
    }
    else if (unlinkat(folder, name.c_str(), 0) != 0)
      all = false;
  }
  return all;
}
} // namespace

int XfmResolveName(XfmProcess* process, const char* name, int32_t length, std::string* path)
{
  // A NUL inside the name would end it early in the system calls, which would then act on a
  // different file.
  if (length <= 0 || !name || memchr(name, 0, (size_t)length))
    return 120;
  std::string full(name, (size_t)length);
  if (full[0] != '/')
  {
    // The current folder is kept in the root process and read under its lock, so all processes
    // with the same root resolve names alike.
    XfmProcess* root = process->root;
    std::lock_guard<std::recursive_mutex> hold(root->lock);
    // With no current folder set, the name stays relative.
    if (!root->currentFolder.empty())
      full = root->currentFolder + "/" + full;
  }
  // PATH_MAX includes the closing NUL, so a path of exactly that many bytes is already too long.
  if (full.size() >= PATH_MAX)
    return 120;
  size_t start = 0;
  while (start < full.size())
  {
    size_t end = full.find('/', start);
    if (end == std::string::npos)
      end = full.size();
    // Only the length of each part is checked; the file need not exist, and "." and ".." stay in
    // the path.
    if (end - start > NAME_MAX)
      return 120;
    start = end + 1;
  }
  *path = full;
  return 0;
}

int XfmResolveName(XfmProcess* process, const XfmString& name, std::string* path)
{
  return XfmResolveName(process, name.text, name.length, path);
}

int XfmChangeFolder(XfmProcess* process, const XfmString& name)
{
  std::string path;
  int code = XfmResolveName(process, name, &path);
  if (code != 0)
    return code;
  // Stored with links resolved, so the current folder is an absolute path that later relative
  // names can be appended to.
  std::string real = RealPath(path);
  struct stat info;
  if (real.empty() || stat(real.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || access(real.c_str(), X_OK) != 0)
    return 45;
  XfmProcess* root = process->root;
  std::lock_guard<std::recursive_mutex> hold(root->lock);
  root->currentFolder = real;
  return 0;
}

// An empty folder counts as protected, so a path that failed to resolve is refused. With home
// "/home/u", both "/home/u" and "/home" are protected; "/ho" is not, because the match must end at
// a '/', and neither is "/home/u/x".
bool XfmIsProtectedFolder(const std::string& folder, const std::string& home)
{
  if (folder.empty() || folder == "/")
    return true;
  if (home.empty())
    return false;
  return home == folder || (home.size() > folder.size() && home.compare(0, folder.size(), folder) == 0 &&
                            home[folder.size()] == '/');
}

std::string XfmHomeFolder()
{
  const char* home = getenv("HOME");
  std::string text = home ? home : "";
  if (text.empty())
  {
    struct passwd entry, *found = nullptr;
    // Buffer for the strings of the password entry; pw_dir points into it, so the text is copied
    // while it is still alive.
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
      text = found->pw_dir;
  }
  if (text.empty())
    return text;
  std::string real = RealPath(text);
  return real.empty() ? text : real;
}

int XfmRemoveFolderTree(const std::string& given)
{
  std::string path = given;
  // Without this, "a/b/" would split into "a/b" and an empty name.
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  std::string folder, name;
  SplitPath(path, &folder, &name);
  std::string canonical;
  // These names, and the root, say nothing about the folder's real name, so the whole path is
  // resolved.
  if (name.empty() || name == "." || name == "..")
    canonical = RealPath(path);
  else
  {
    // The parent may hold links; the folder named last must not be one.
    std::string parent = RealPath(folder);
    if (parent.empty())
      return 6;
    canonical = parent == "/" ? "/" + name : parent + "/" + name;
  }
  // The check needs the resolved path, since a link in the parent could otherwise hide that the
  // folder is or holds the home folder.
  if (canonical.empty() || XfmIsProtectedFolder(canonical, XfmHomeFolder()))
    return 6;
  SplitPath(canonical, &folder, &name);
  int parentFd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (parentFd < 0)
    return 6;
  int code = 6;
  // Opened relative to the parent's descriptor and refused if it is a link. The final removal uses
  // the same descriptor, so both steps act within the same parent folder.
  int target = openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (target >= 0)
  {
    bool emptied = EmptyFolder(target);
    close(target);
    if (emptied && unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) == 0)
      code = 0;
  }
  close(parentFd);
  return code;
}

int XfmMakeFolders(const std::string& path)
{
  size_t at = 0;
  while (at != std::string::npos)
  {
    // Starting one past the last slash skips a leading one: "/a/b" creates "/a" and then "/a/b".
    // The last round finds no slash and takes the whole path.
    at = path.find('/', at + 1);
    std::string part = path.substr(0, at);
    if (part.empty() || part == "/")
      continue;
    // EEXIST is also reported for a plain file of that name, which is why the finished path is
    // checked once more below.
    if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
      return 6;
  }
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) ? 0 : 6;
}
