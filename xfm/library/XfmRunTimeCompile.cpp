// Compiling an XFM source file while a program runs.
#include "xfm/library/XfmRunTimeCompile.h"

#include "foundation/TemporaryFileCleanup.h"
#include "foundation/WholeFileOutput.h"
#include "xfm/compiler/XfmCompiler.h"
#include "xfm/compiler/XfmSourceReader.h"
#include "xfm/library/XfmEngineSettings.h"
#include "xfm/runtime/XfmUtilities.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
std::string WithSlashes(const char* text)
{
  // A null text is taken as an empty path.
  std::string path = text ? text : "";
  for (char& c : path)
    if (c == '\\')
      c = '/';
  return path;
}

size_t FileNameStart(const std::string& path)
{
  // Without a '/', the whole path is the file name and the start is 0; "lib/a.qor" gives 4.
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

void DropListing(void*, const char*)
{
}

void CollectMessage(void* user, const char* text)
{
  std::string* messages = static_cast<std::string*>(user);
  *messages += text;
  *messages += '\n';
}

// True when both paths name one existing file.
bool SameFile(const std::string& a, const std::string& b)
{
  struct stat first, second;
  // Device and inode numbers are compared instead of the texts, so links and different spellings
  // of one path are seen as the same file. A path that does not exist fails stat and gives false,
  // which lets a new object file through.
  return stat(a.c_str(), &first) == 0 && stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

std::string Summary(int errors)
{
  if (errors == 1)
    return "QOR program compilation completed with 1 error\n";
  char line[80];
  snprintf(line, sizeof line, "QOR program compilation completed with %d errors\n", errors);
  return line;
}
} // namespace

std::string XfmQorSourcePath(const char* source)
{
  std::string path = WithSlashes(source);
  XfmAddDefaultExtension(path, "qor");
  return path;
}

std::string XfmQorObjectPath(const std::string& sourcePath, const char* object)
{
  if (object && *object)
  {
    std::string path = WithSlashes(object);
    XfmAddDefaultExtension(path, "qox");
    return path;
  }
  // The search starts at the file name and takes the first dot there: "a.b/prog.x.qor" becomes
  // "a.b/prog.qox".
  size_t dot = sourcePath.find('.', FileNameStart(sourcePath));
  return (dot == std::string::npos ? sourcePath : sourcePath.substr(0, dot)) + ".qox";
}

std::string XfmCompileSourceFile(const std::string& sourcePath, const std::string& objectPath)
{
  XfmSourceReader reader;
  if (!reader.OpenFile(sourcePath.c_str()))
    return "Unable to open source file: " + sourcePath;
  std::string messages;
  // The reader and the compiler append to this one string, so their messages stay in the order
  // they are reported.
  reader.SetErrorCallback(&messages, CollectMessage);

  // Include files: the source's own folder first, then the search list.
  size_t nameStart = FileNameStart(sourcePath);
  std::string folder;
  if (nameStart > 0)
    folder = sourcePath.substr(0, nameStart);
  else
  {
    char current[4096];
    // When getcwd fails the folder stays empty and compilation goes on.
    if (getcwd(current, sizeof current))
      folder = current;
  }
  reader.SetIncludeDirectory(folder.c_str());
  XfmEnsureSettingsKey();
  reader.SetSearchPath(XfmRunTimeIncludePath().c_str());

  // The object file is an output: never the source itself, and written to a
  // private file beside it that replaces it only when all went well.
  std::string temporary;
  int file = SameFile(sourcePath, objectPath) ? -1 : CreateTemporaryBeside(objectPath.c_str(), ".tmp", &temporary);
  // The compiler writes through a second descriptor, so `file` is still ours to close or to commit
  // afterwards.
  int writer = file < 0 ? -1 : dup(file);
  if (writer < 0)
  {
    // If only dup failed, the temporary file already exists and must be removed, or it would stay
    // beside the target.
    if (file >= 0)
    {
      close(file);
      RemoveTemporaryFile(temporary);
    }
    return "Unable to open object file: " + objectPath;
  }

  XfmCompiler compiler;
  int errors = XfmCompileToObjectFile(compiler, reader, writer, &messages, 0, DropListing, CollectMessage);
  if (errors != 0)
  {
    close(file);
    RemoveTemporaryFile(temporary);
  }
  else if (!CommitTemporaryFile(file, temporary, objectPath.c_str(), WholeFileOutput::ReplacedFileMode(objectPath.c_str())))
  {
    messages += "Unable to write the XFM object file.\n";
    // A failed commit counts as one error, so the summary does not report success.
    errors = 1;
  }
  // The early returns above give a single message without this summary line.
  return messages + Summary(errors);
}
