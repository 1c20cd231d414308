/*
 * Cuts, joins and compares file paths held in caller-owned character buffers. Finding the last "/"
 * and the last "." after it underlies nearly all of the work. Functions that lengthen a path build
 * the result in a std::string first and copy it back through one size check, so a failure leaves
 * the buffer as it was and source and target may overlap.
 */
#include "foundation/PathFunctions.h"

#include "foundation/TextFunctions.h"

#include <cstring>
#include <string>

namespace
{
// Writes text into out (size bytes) when it fits.
bool StoreWhenFits(const std::string& text, char* out, int size)
{
  // The size counts the closing NUL, so a text of 8 characters needs a buffer of at least 9 bytes.
  if (out == nullptr || size <= 0 || text.size() >= static_cast<size_t>(size))
    return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// Length of the folder part: up to and including the last "/".
size_t FolderLength(const char* path) { return static_cast<size_t>(FindFileName(path) - path); }
} // namespace

char* NormalizeStoredPath(char* path)
{
  for (char* p = path; p != nullptr && *p != '\0'; ++p)
  {
    if (*p == '\\')
      *p = '/';
  }
  return path;
}

const char* FindFileName(const char* path)
{
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

const char* FindExtension(const char* path)
{
  const char* name = FindFileName(path);
  const char* dot = std::strrchr(name, '.');
  // A name without an extension gives a pointer to its NUL, not null, so callers can subtract or
  // dereference the result unchecked.
  if (dot == nullptr || dot == name)
    return name + std::strlen(name);
  return dot;
}

bool ReplaceExtension(char* path, int size, const char* replacement)
{
  std::string text(path, static_cast<size_t>(FindExtension(path) - path));
  text += replacement;
  return StoreWhenFits(text, path, size);
}

bool AddDefaultExtension(char* name, const char* extension, int size)
{
  if (name == nullptr || extension == nullptr)
    return false;
  if (extension[0] == '.')
    ++extension;
  const char* fileName = FindFileName(name);
  if (extension[0] == '\0' || fileName[0] == '\0' || std::strchr(fileName, '.') != nullptr)
    return false;

  std::string text(name);
  // Blanks are dropped from the copy only, so name keeps them when the result does not fit.
  while (!text.empty() && text.back() == ' ')
    text.pop_back();
  if (text.size() <= static_cast<size_t>(fileName - name))
    return false; // nothing but blanks after the folder
  // The last character alone decides the case: DATA1 ends in a digit and gets a lower-case
  // extension.
  bool upper = text.back() >= 'A' && text.back() <= 'Z';
  text += '.';
  for (int i = 0; i < 7 && extension[i] != '\0'; ++i)
  {
    char c = extension[i];
    if (upper && c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    else if (!upper && c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    text += c;
  }
  return StoreWhenFits(text, name, size);
}

bool EnsureTrailingSlash(char* path, int size)
{
  size_t length = std::strlen(path);
  if (length == 0 || path[length - 1] == '/')
    return true;
  return StoreWhenFits(std::string(path) + '/', path, size);
}

bool FileNameOfPath(char* path, char* out, int outSize)
{
  const char* name = FindFileName(path);
  if (out == nullptr)
  {
    // Source and target overlap, hence memmove; the name is never longer than the path, so no size
    // is needed.
    std::memmove(path, name, std::strlen(name) + 1);
    return true;
  }
  return StoreWhenFits(name, out, outSize);
}

void RemoveDuplicateExtension(char* path)
{
  TrimWhitespace(path);
  char* last = const_cast<char*>(FindExtension(path));
  if (*last == '\0')
    return;
  *last = '\0';
  // With the last extension cut off, the same search finds the one before it: data.csv.csv becomes
  // data.csv and gives ".csv". Unless both match, the dot is put back.
  const char* previous = FindExtension(path);
  bool same = *previous != '\0' && last[1] != '\0' && std::strcmp(previous + 1, last + 1) == 0;
  if (!same)
    *last = '.';
}

bool IsSameFolder(const char* pathA, const char* pathB)
{
  size_t lengthA = FolderLength(pathA);
  return lengthA == FolderLength(pathB) && std::strncmp(pathA, pathB, lengthA) == 0;
}

const char* PrependFolderOfPath(char* name, const char* referencePath, char* out, int size)
{
  std::string result(name);
  if (referencePath != nullptr && referencePath[0] != '\0' && std::strchr(name, '/') == nullptr)
    result.insert(0, referencePath, FolderLength(referencePath));
  char* target = out != nullptr ? out : name;
  // An unchanged name in its own buffer needs no copy, and size is not looked at.
  if (target == name && result == name)
    return name;
  return StoreWhenFits(result, target, size) ? target : nullptr;
}
