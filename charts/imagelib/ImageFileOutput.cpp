/*
 * Fills a temporary file beside the target and renames it over the target only after every write
 * step succeeded, so the old file stays in place until then. Open comes first, then Commit or
 * Discard; the destructor discards what was not committed. An empty temporary name means there is
 * nothing left to remove.
 */
#include "charts/imagelib/ImageFileOutput.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileAccess.h"

namespace
{

// The finished file's permissions: those of the file it replaces, else those
// of a newly created file.
mode_t ChooseImageFileMode(const char* path)
{
  struct stat status;
  if (stat(path, &status) == 0)
    return status.st_mode & 07777;
  // The mask can only be read by setting it, so it is put back at once. A mask of 022 gives mode
  // 0644.
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

} // namespace

ImageFileOutput::~ImageFileOutput() { Discard(); }

bool ImageFileOutput::Open(const char* path)
{
  if (path == nullptr || path[0] == '\0')
    return false;
  target = path;
  size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  std::string buffer(folder.size() + 64, '\0');
  FileHandle handle = CreatePrivateTempFile(folder.c_str(), ".kavex-image-", &buffer[0],
                                            buffer.size());
  if (handle == NO_FILE_HANDLE)
    return false;
  temporary = buffer.c_str();
  file = fdopen(handle, "wb");
  if (file == nullptr)
  {
    // A failed fdopen does not take over the handle, so it is closed here.
    CloseFileHandle(handle);
    unlink(temporary.c_str());
    temporary.clear();
    return false;
  }
  return true;
}

bool ImageFileOutput::Commit()
{
  if (file == nullptr)
    return false;
  bool ok = std::fflush(file) == 0 && !std::ferror(file) &&
            fchmod(fileno(file), ChooseImageFileMode(target.c_str())) == 0 &&
            fsync(fileno(file)) == 0;
  // The file is closed even when an earlier step failed, and a failing close also prevents the
  // rename.
  ok = (std::fclose(file) == 0) && ok;
  file = nullptr;
  if (ok && rename(temporary.c_str(), target.c_str()) == 0)
  {
    temporary.clear();
    return true;
  }
  Discard();
  return false;
}

void ImageFileOutput::Discard()
{
  if (file != nullptr)
  {
    std::fclose(file);
    file = nullptr;
  }
  if (!temporary.empty())
  {
    unlink(temporary.c_str());
    temporary.clear();
  }
}
