/*
 * Reads files through a buffer of its own and writes them through a stdio stream, where a file
 * opened in a "w" mode replaces its target only when Close commits it. Single bytes and lines come
 * through NextByte, which takes pushed-back bytes first, then the buffer, and calls Refill when
 * that is used up; Read follows the same order in blocks. These share position, filled, index and
 * the push-back, from which Tell works out the logical position. A failed write sets a flag that
 * makes Close abandon the new file.
 */
#include "foundation/BufferedFile.h"

#include "foundation/FileFunctions.h"
#include "foundation/TextFunctions.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Seek casts its 64-bit offset to off_t, and a narrower type would cut positions in large files.
static_assert(sizeof(off_t) >= 8, "file positions must be 64-bit");

namespace
{
// Bytes of the stream buffer of a file opened for writing.
const size_t WriteBufferSize = 256 * 1024;
} // namespace

BufferedFile::BufferedFile()
    : stream(nullptr), failed(false), buffer(nullptr), position(0), filled(0), index(0),
      pushBack(), pushBackCount(0)
{
}

BufferedFile::~BufferedFile()
{
  // Must come before Close, which would otherwise commit a written file that nobody closed.
  Discard();
  Close();
}

bool BufferedFile::Open(const char* name, const char* mode)
{
  Close();
  // Set in advance so that each early return below leaves the failed state on; only a complete
  // open clears it.
  failed = true;
  if (name == nullptr || mode == nullptr)
    return false;
  bool writing = mode[0] == 'w';
  // A file read is a regular file: a device such as /dev/zero never ends
  // and a pipe could hold the reader for ever.
  FILE* opened =
      writing ? (whole.Open(name) ? whole.Stream() : nullptr) : OpenRegularFile(name, mode);
  if (opened == nullptr)
    return false;
  struct stat info;
  if (fstat(fileno(opened), &info) != 0 || S_ISDIR(info.st_mode))
  {
    // The stream of a written file belongs to whole, so it is given up there and not passed to
    // fclose.
    if (writing)
      whole.Abandon();
    else
      std::fclose(opened);
    return false;
  }
  // Written files take their lines through a larger stream buffer: fewer
  // write calls for files of many short lines.
  if (mode[0] == 'w' || mode[0] == 'a')
    std::setvbuf(opened, nullptr, _IOFBF, WriteBufferSize);
  buffer = new (std::nothrow) unsigned char[BUFFER_SIZE];
  if (buffer == nullptr)
  {
    if (writing)
      whole.Abandon();
    else
      std::fclose(opened);
    return false;
  }
  stream = opened;
  failed = false;
  position = 0;
  filled = 0;
  index = 0;
  pushBackCount = 0;
  return true;
}

bool BufferedFile::OpenRead(const char* name, const char* mode) { return Open(name, mode); }

bool BufferedFile::OpenWrite(const char* name, const char* mode) { return Open(name, mode); }

void BufferedFile::Discard()
{
  if (!whole.IsOpen())
    return;
  whole.Abandon();
  // With stream null, Close skips both the commit and the fclose and just frees the buffer.
  stream = nullptr;
  Close();
}

bool BufferedFile::Close()
{
  bool closed = true;
  if (stream != nullptr && whole.IsOpen())
  {
    if (failed)
      whole.Abandon();
    // After an earlier failure the test stops at failed, so Commit is not called on the abandoned
    // file.
    if (failed || !whole.Commit())
    {
      failed = true;
      closed = false;
    }
    stream = nullptr;
  }
  else if (stream != nullptr)
  {
    // Buffered bytes may reach the file only now, so a write error can first show here.
    if (std::fclose(stream) != 0)
    {
      failed = true;
      closed = false;
    }
    stream = nullptr;
  }
  delete[] buffer;
  buffer = nullptr;
  filled = 0;
  index = 0;
  pushBackCount = 0;
  return closed;
}

int64_t BufferedFile::Refill()
{
  if (stream == nullptr)
    return 0;
  size_t count = std::fread(buffer, 1, BUFFER_SIZE, stream);
  // position counts to the end of the buffered bytes, not to the next byte handed out. The old
  // buffer content is overwritten, so callers refill only once index has reached filled.
  position += static_cast<int64_t>(count);
  filled = static_cast<int>(count);
  index = 0;
  return static_cast<int64_t>(count);
}

inline bool BufferedFile::NextByte(unsigned char* byte)
{
  if (pushBackCount > 0)
  {
    *byte = static_cast<unsigned char>(pushBack[--pushBackCount]);
    return true;
  }
  if (index >= filled && Refill() == 0)
    return false;
  *byte = buffer[index++];
  return true;
}

char BufferedFile::GetByte()
{
  unsigned char byte = 0;
  if (stream == nullptr || !NextByte(&byte))
    return 0;
  return static_cast<char>(byte);
}

bool BufferedFile::UnreadByte(char byte)
{
  // Bytes come back last first: to have "ab" read again, hand back b and then a.
  if (pushBackCount >= PUSH_BACK_SIZE)
    return false;
  pushBack[pushBackCount++] = byte;
  return true;
}

bool BufferedFile::ReadLine(char* out, int64_t size)
{
  if (stream == nullptr)
  {
    if (out != nullptr && size > 0)
      out[0] = '\0';
    return false;
  }
  // One byte is kept for the terminator. With size 4, "hello" stores "hel", count runs on to 5,
  // the NUL goes to out[3] and lineCut becomes true.
  int64_t keep = size > 0 ? size - 1 : 0;
  int64_t count = 0;
  unsigned char byte;
  lineHadNul = false;
  bool any = false;
  while (NextByte(&byte))
  {
    if (byte == '\n')
      break;
    if (byte == '\r')
    {
      unsigned char next;
      // A byte after a lone CR starts the next line. There is room to hand it back, because taking
      // it either freed a slot or found the push-back empty.
      if (NextByte(&next) && next != '\n')
        UnreadByte(static_cast<char>(next));
      break;
    }
    // Set before the NUL test, so a line of NUL bytes alone returns true with an empty text.
    any = true;
    if (byte == '\0')
    {
      // Kept out of the text, which it would end; the reader decides.
      lineHadNul = true;
      continue;
    }
    if (count < keep)
      out[count] = static_cast<char>(byte);
    ++count;
  }
  if (size > 0)
    out[std::min(count, keep)] = '\0';
  lineCut = count > keep;
  return any;
}

int64_t BufferedFile::Read(void* out, int64_t count)
{
  if (stream == nullptr)
    return -1;
  unsigned char* target = static_cast<unsigned char*>(out);
  int64_t copied = 0;
  while (copied < count && pushBackCount > 0)
    target[copied++] = static_cast<unsigned char>(pushBack[--pushBackCount]);
  while (copied < count)
  {
    if (index >= filled && Refill() == 0)
      break;
    // Limited by what is wanted and what is buffered: with 100 bytes wanted and 30 left, 30 are
    // copied and the loop refills for the other 70.
    int64_t take = std::min<int64_t>(count - copied, filled - index);
    std::memcpy(target + copied, buffer + index, static_cast<size_t>(take));
    index += static_cast<int>(take);
    copied += take;
  }
  return copied;
}

int64_t BufferedFile::Tell() const
{
  if (stream == nullptr)
    return -1;
  // Bytes waiting in the push-back were taken from the file but not yet
  // handed out (the byte looked at after a lone CR): the position names the
  // first of them, so Seek(Tell()) reads them again.
  return std::max<int64_t>(0, position - filled + index - pushBackCount);
}

bool BufferedFile::Seek(int64_t offset)
{
  if (stream == nullptr || fseeko(stream, static_cast<off_t>(offset), SEEK_SET) != 0)
    return false;
  // The buffered bytes belong to the old place, so filled and index go to 0 and the next read
  // refills from offset.
  position = offset;
  filled = 0;
  index = 0;
  pushBackCount = 0;
  return true;
}

bool BufferedFile::Write(const void* data, int64_t length)
{
  if (stream == nullptr)
    return false;
  if (length <= 0)
    return true;
  size_t written = std::fwrite(data, 1, static_cast<size_t>(length), stream);
  // Counts a partial write too, so Tell follows what the stream accepted.
  position += static_cast<int64_t>(written);
  if (written != static_cast<size_t>(length))
  {
    failed = true;
    return false;
  }
  return true;
}

bool BufferedFile::WriteString(const char* text)
{
  return Write(text, static_cast<int64_t>(std::strlen(text)));
}

bool BufferedFile::Printf(const char* format, ...)
{
  if (stream == nullptr)
    return false;
  va_list args;
  va_start(args, format);
  // Line ends are converted after formatting, so LFs inside the arguments become CR LF as well;
  // Write itself converts nothing.
  std::string text = ToCrLfLineEnds(FormatStringV(format, args));
  va_end(args);
  return Write(text.data(), static_cast<int64_t>(text.size()));
}

// The text is an argument, not the format, so percent signs in it are written as they are.
bool BufferedFile::WriteLine(const char* text) { return Printf("%s\n", text); }

int64_t BufferedFile::GetFileLength(const char* name)
{
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a pipe; lseek then fails
  // and the result is -1.
  int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0)
    return -1;
  struct stat info;
  off_t length = -1;
  if (fstat(fd, &info) == 0 && !S_ISDIR(info.st_mode))
    length = lseek(fd, 0, SEEK_END);
  close(fd);
  return length < 0 ? -1 : static_cast<int64_t>(length);
}
