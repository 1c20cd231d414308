// The handle table: slots, mode letters, buffered reads and the text writer.
#include "xfm/library/XfmHandleTable.h"
#include "xfm/library/XfmSearchQuery.h"
#include "xfm/library/XfmSocketIo.h"
#include "xfm/runtime/XfmRuntime.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <sys/socket.h>
#include <unistd.h>

// Gives a loaded program numbered I/O handles and moves bytes through them, be the slot a file, a
// console stream or a socket. Taking and closing a slot run under the root's recursive lock; the
// transfers take no lock here. XfmCheckHandle turns a number into a slot, and XfmSetHandleBuffer
// must have given that slot a buffer before the buffered reads work, since they refill through
// XfmFillBuffer. Text leaves through WriteChunk, which picks the channel by the state bits.
XfmHandleTable* XfmCreateHandleTable()
{
  return (XfmHandleTable*)calloc(1, sizeof(XfmHandleTable));
}

namespace
{
// Releases what the slot owns by its kind, then zeroes it, so the cleared in-use bit makes a
// second close do nothing. Console slots skip the closing because their 0 or 1 would be the
// process's own descriptors.
void CloseSlot(XfmHandle* h)
{
  if (!(h->state & XfmHandleInUse))
    return;
  if (!(h->state & XfmHandleConsole))
  {
    if (h->state & XfmHandleSocket)
    {
      // shutdown ends the connection even when another descriptor still refers to the socket,
      // which close alone would not do.
      shutdown(h->socket, SHUT_RDWR);
      close(h->socket);
    }
    else if (h->ftpSession)
    {
      if (h->releaseFtp)
        h->releaseFtp(h->ftpSession);
    }
    else if (h->file >= 0)
      close(h->file);
  }
  free(h->bufferAllocation);
  delete h->query;
  memset(h, 0, sizeof *h);
}
} // namespace

void XfmFreeHandleTable(XfmHandleTable* table)
{
  if (!table)
    return;
  for (int i = 1; i < XfmHandleSlots; i++)
    CloseSlot(&table->slots[i]);
  free(table);
}

XfmHandleTable* XfmHandles(XfmProcess* process)
{
  return process->root->handles;
}

int XfmAllocateHandle(XfmProcess* process)
{
  XfmHandleTable* table = XfmHandles(process);
  if (!table)
    return 0;
  // The search and the marking share one hold of the lock, so two threads cannot be given the same
  // slot.
  std::lock_guard<std::recursive_mutex> hold(process->root->lock);
  for (int i = 1; i < XfmHandleSlots; i++)
    if (!(table->slots[i].state & XfmHandleInUse))
    {
      memset(&table->slots[i], 0, sizeof table->slots[i]);
      table->slots[i].state = XfmHandleInUse;
      // Zero is a valid descriptor: without the -1, closing a slot whose open never succeeded
      // would close descriptor 0.
      table->slots[i].file = -1; // nothing open yet
      return i;
    }
  return 0;
}

void XfmCloseHandle(XfmProcess* process, int handle)
{
  XfmHandleTable* table = XfmHandles(process);
  if (!table || handle < 1 || handle >= XfmHandleSlots)
    return;
  std::lock_guard<std::recursive_mutex> hold(process->root->lock);
  CloseSlot(&table->slots[handle]);
}

// Gathers the letters' bits in any order and case, then adds what they imply. "a" gives append,
// write and text (0x106), "r+" gives read, update, write and text (0x10B), and "rb" gives read,
// binary and values (0x601).
int XfmParseOpenMode(const char* text)
{
  int mode = 0;
  for (const char* c = text; *c; c++)
    switch (toupper((unsigned char)*c))
    {
    case 'R': mode |= XfmModeRead; break;
    case 'W': mode |= XfmModeWrite; break;
    case 'A': mode |= XfmModeAppend; break;
    case '+': mode |= XfmModeUpdate; break;
    case 'T': mode |= XfmModeText; break;
    case 'V': mode |= XfmModeValues; break;
    case 'B': mode |= XfmModeBinary | XfmModeValues; break;
    case 'F':
    case 'L': mode |= XfmModeValues | XfmModeRelative; break;
    default: break;
    }
  if (*text)
  {
    if (mode & XfmModeAppend)
      mode |= XfmModeWrite;
    if (!(mode & (XfmModeRead | XfmModeWrite)))
      mode |= XfmModeRead;
    if (mode & XfmModeUpdate)
      mode |= XfmModeWrite;
    if (!(mode & (XfmModeText | XfmModeBinary)))
      mode |= XfmModeText;
  }
  // Only an empty string gets here without a text or binary bit; it becomes text mode with neither
  // read nor write set.
  if (!(mode & (XfmModeText | XfmModeBinary | XfmModeValues)))
    mode |= XfmModeText;
  return mode;
}

int XfmParseShare(const char* text)
{
  int share = 0;
  for (const char* c = text; *c; c++)
  {
    int letter = toupper((unsigned char)*c);
    if (letter == 'R')
      share |= XfmShareDenyRead;
    else if (letter == 'W')
      share |= XfmShareDenyWrite;
  }
  return share;
}

bool XfmSetHandleBuffer(XfmHandle* h, int capacity)
{
  // aligned_alloc wants a size that is a multiple of the alignment; here both are 4096. The old
  // buffer is freed only once the new one exists, so a failure leaves the handle as it was.
  void* allocation = capacity == XfmSearchBufferSize ? aligned_alloc(XfmSearchBufferSize, capacity) : malloc(capacity);
  if (!allocation)
    return false;
  free(h->bufferAllocation);
  h->bufferAllocation = allocation;
  h->buffer = (uint8_t*)allocation;
  h->capacity = capacity;
  XfmEmptyBuffer(h);
  return true;
}

void XfmEmptyBuffer(XfmHandle* h)
{
  h->readPosition = 0;
  h->filled = 0;
}

int XfmFillBuffer(XfmProcess* process, XfmHandle* h)
{
  h->readPosition = 0;
  h->filled = 0;
  if (!(h->state & XfmHandleInUse) || !h->buffer)
    return 6;
  if (h->state & XfmHandleSocket)
  {
    while (h->filled < h->capacity)
    {
      size_t got = 0;
      int code = XfmHandleReceive(process, h, h->buffer + h->filled, (size_t)(h->capacity - h->filled), h->timeout, &got);
      // Bytes that came before the end of the data are delivered first, as a success.
      if (code == 3)
        return h->filled > 0 ? 0 : 3;
      if (code != 0)
        return code;
      h->filled += (int)got;
    }
    return 0;
  }
  // The console input of a program run per record is empty: it never waits.
  if (h->state & XfmHandleConsole)
    return h->file == 0 ? 3 : 6;
  ssize_t n;
  // A signal that interrupts read before any data came is no failure, so the call is repeated.
  do
    n = read(h->file, h->buffer, h->capacity);
  while (n < 0 && errno == EINTR);
  if (n < 0)
    return 6;
  if (n == 0)
    return 3;
  h->filled = (int)n;
  return 0;
}

int XfmReadChar(XfmProcess* process, XfmHandle* h, uint8_t* byte)
{
  if (h->readPosition >= h->filled)
  {
    int code = XfmFillBuffer(process, h);
    if (code != 0)
      return code;
  }
  *byte = h->buffer[h->readPosition++];
  return 0;
}

int XfmReadLine(XfmProcess* process, XfmHandle* h, std::string* line, int capacity)
{
  line->clear();
  // Kept apart from the size of line, because a capacity of 1 stores nothing even when the line
  // had bytes.
  bool any = false;
  for (;;)
  {
    if (h->readPosition >= h->filled)
    {
      int code = XfmFillBuffer(process, h);
      if (code != 0)
        return code == 3 && any ? 0 : code;
    }
    uint8_t c = h->buffer[h->readPosition++];
    if (c == '\n')
      return 0;
    // A carriage return is dropped: alone at the end it makes no last line.
    if (c == '\r')
      continue;
    any = true;
    if ((int)line->size() < capacity - 1)
      line->push_back((char)c);
  }
}

int XfmWriteBytes(XfmHandle* h, const void* bytes, size_t length)
{
  const char* at = (const char*)bytes;
  while (length > 0)
  {
    ssize_t n = write(h->file, at, length);
    if (n < 0 && errno == EINTR)
      continue;
    // A short write is normal and the loop goes on from where it stopped, but 0 counts as a
    // failure, since retrying it might never end.
    if (n <= 0)
      return 6;
    at += n;
    length -= (size_t)n;
  }
  return 0;
}

// Reads the descriptor directly and does not look at the handle's buffer. On 3 or 6 a part of the
// destination may already be filled.
int XfmReadBytes(XfmHandle* h, void* bytes, size_t length)
{
  char* at = (char*)bytes;
  while (length > 0)
  {
    ssize_t n = read(h->file, at, length);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return 6;
    if (n == 0)
      return 3;
    at += n;
    length -= (size_t)n;
  }
  return 0;
}

namespace
{
int WriteChunk(XfmProcess* process, XfmHandle* h, const char* chunk, size_t length)
{
  if (length == 0)
    return 0;
  if (h->state & XfmHandleSocket)
    return XfmHandleSend(process, h, chunk, length, h->timeout);
  if (h->state & XfmHandleConsole)
  {
    // The console output is the host's output channel.
    if (h->file != 1)
      return 6;
    // The copy supplies the terminating zero that the chunk lacks, and "%s" keeps percent signs in
    // the text from acting as a format.
    std::string text(chunk, length);
    process->runtime->Print("%s", text.c_str());
    return 0;
  }
  return XfmWriteBytes(h, chunk, length);
}
} // namespace

// With translation on, the 5 bytes "a\nb\r\n" go out as 6: the first line feed gains a carriage
// return, the second already has one.
int XfmWriteText(XfmProcess* process, XfmHandle* h, const char* text, size_t length, bool translate)
{
  if (!(h->state & XfmHandleInUse))
    return 6;
  // The host channel is a text channel of its own: no carriage returns.
  bool crlf = translate && (h->mode & XfmModeText) && !(h->state & XfmHandleConsole);
  const size_t ChunkSize = 1024;
  char chunk[ChunkSize];
  size_t used = 0;
  int code = 0;
  auto put = [&](char c) {
    chunk[used++] = c;
    // Sending as soon as the chunk is full keeps used below ChunkSize for the next store. A
    // failure is noted in code, but the later chunks are still tried.
    if (used == ChunkSize)
    {
      int written = WriteChunk(process, h, chunk, used);
      if (written != 0)
        code = written;
      used = 0;
    }
  };
  for (size_t i = 0; i < length; i++)
  {
    if (crlf && text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
      put('\r');
    put(text[i]);
  }
  // An empty rest gives 0 here, so the code of an earlier failed chunk still reaches the caller.
  int written = WriteChunk(process, h, chunk, used);
  return written != 0 ? written : code;
}

XfmHandle* XfmCheckHandle(XfmProcess* process, int handle, int use)
{
  // Indexed by use without a check, so use must be one of the three XfmHandleFor constants and the
  // texts must keep their order.
  static const char* const notOpen[] = {"Attempt to write to file handle that is not open",
                                        "Attempt to read from file handle that is not open",
                                        "Attempt to seek using file handle that is not open"};
  XfmHandleTable* table = XfmHandles(process);
  if (handle == 0)
  {
    process->runtime->FatalError(process, notOpen[use]);
    return nullptr;
  }
  if (handle < 1 || handle >= XfmHandleSlots || !table)
  {
    process->runtime->FatalError(process, "Invalid file handle number");
    return nullptr;
  }
  return &table->slots[handle];
}
