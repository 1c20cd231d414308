/*
 * Reads a file through a fixed buffer and cuts it into records. ReadLine takes its bytes from
 * ReadChar, which refills the buffer when it runs dry, and Open resets the state both share.
 */
#include "nlsq/language/Cfio.h"

#include <cerrno>

#include "foundation/FileFunctions.h"

namespace WESKOlib
{
int Cfio::Open(const std::string& path)
{
  Close();
  // Only a regular file: a device such as /dev/zero never ends and a pipe
  // could hold the program.
  errno = 0;
  file = OpenRegularFile(path.c_str(), "rb");
  if (file == nullptr)
    return errno != 0 ? errno : -1;
  count = position = 0;
  atEnd = false;
  return 0;
}

char Cfio::ReadChar()
{
  if (position >= count)
  {
    if (file == nullptr)
      return 0;
    count = std::fread(buffer, 1, sizeof buffer, file);
    position = 0;
    if (count == 0)
      return 0;
  }
  return buffer[position++];
}

int Cfio::ReadLine(std::string* record, size_t capacity, bool* tooLong)
{
  record->clear();
  *tooLong = false;
  if (atEnd)
    return 0;
  bool any = false;
  for (;;)
  {
    char c = ReadChar();
    if (c == 0)
    {
      // Remembered because bytes may still follow a NUL in the buffer, and a later call must not
      // read on into them.
      atEnd = true;
      return any ? 1 : 0;
    }
    any = true;
    if (c == '\n' || c == ';')
      return 1;
    if (c == '\r')
      continue;
    // With capacity 4 a record keeps 3 characters; the rest is still consumed, so the next call
    // starts at the next record.
    if (record->size() + 1 < capacity)
      *record += c;
    else
      *tooLong = true;
  }
}

void Cfio::Close()
{
  if (file != nullptr)
    std::fclose(file);
  file = nullptr;
}
} // namespace WESKOlib
