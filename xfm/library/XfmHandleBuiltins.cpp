// Handle built-ins: open, create and close handles; write text lines and
// bytes; read characters and bytes; move the file position.
#include "xfm/library/XfmBuiltinFamilies.h"
#include "xfm/library/XfmBuiltinTable.h"
#include "xfm/library/XfmDateTime.h"
#include "xfm/library/XfmFilePaths.h"
#include "xfm/library/XfmHandleTable.h"
#include "xfm/library/XfmSocketIo.h"
#include "xfm/runtime/XfmRuntime.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Most bytes one FREADBIN asks of the system.
const int MaxBinaryRead = 16 * 1024 * 1024;

std::string Text(XfmProcess* p, int index, int argc, XfmStacks& st, const uint8_t* d)
{
  // The text is copied by length, so NUL bytes inside it survive, and the copy is made before the
  // temporary is freed. A null text becomes an empty string.
  XfmString s = XfmArgString(p, index, argc, st, d, nullptr);
  std::string text(s.text ? s.text : "", s.text ? s.length : 0);
  XfmFreeTemporary(s);
  return text;
}

int32_t Integer(XfmProcess* p, int index, int argc, XfmStacks& st, const uint8_t* d)
{
  return XfmArgInteger(p, index, argc, st, d, nullptr);
}

void PushBytes(XfmStacks& st, const char* bytes, size_t n)
{
  // The length is passed along because the bytes may include NUL, for example a zero byte read by
  // FGETC.
  st.PushS(XfmMakeString(bytes, (int32_t)n));
}

// Share letters are advisory locks: an opener that denies others takes the
// file alone, the others share it.
bool LockShared(int fd, int share)
{
  // Share 0 takes a shared lock and any other value an exclusive one. LOCK_NB makes a conflict
  // fail at once instead of waiting for the other holder.
  return flock(fd, (share ? LOCK_EX : LOCK_SH) | LOCK_NB) == 0;
}

int32_t Get32(const uint8_t* b)
{
  // Low byte first, whatever the host's byte order. Each byte is widened to unsigned before the
  // shift, since a top byte of 0x80 or more would not fit a signed int.
  return (int32_t)((uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24);
}

// Writes the 512-byte RelativeFileHeader.
int WriteRelativeHeader(XfmHandle* h)
{
  uint8_t header[XfmRelativeHeaderSize] = {};
  uint32_t words[2] = {XfmRelativeSignature, (uint32_t)h->recordLength};
  // Signature in bytes 0 to 3, record length in bytes 4 to 7, both low byte first: a length of 260
  // is stored as 4, 1, 0, 0.
  for (int k = 0; k < 8; k++)
    header[k] = (uint8_t)(words[k / 4] >> (8 * (k % 4)));
  double created = XfmNow();
  uint64_t bits;
  // Copied with memcpy because reading a double through an integer pointer is undefined. The bits
  // then fill bytes 8 to 15, and the remainder of the header stays zero.
  memcpy(&bits, &created, 8);
  for (int k = 0; k < 8; k++)
    header[8 + k] = (uint8_t)(bits >> (8 * k));
  if (lseek(h->file, 0, SEEK_SET) != 0)
    return 6;
  return XfmWriteBytes(h, header, sizeof header);
}

// Reads the header of a relative file opened as an existing file.
int ReadRelativeHeader(XfmHandle* h)
{
  uint8_t header[8];
  // pread leaves the file position where it was. A file shorter than 8 bytes has no usable header
  // and gives 1.
  if (pread(h->file, header, sizeof header, 0) != (ssize_t)sizeof header)
    return 1;
  // Rejecting lengths of 0 and below also keeps the division below from dividing by zero.
  if ((uint32_t)Get32(header) != XfmRelativeSignature || Get32(header + 4) <= 0)
    return 1;
  h->recordLength = Get32(header + 4);
  struct stat info;
  if (fstat(h->file, &info) != 0)
    return 6;
  // The end of data is rounded up to a whole record, so a partly written last record still counts.
  // With a 512-byte header, length 100 and a file of 762 bytes, 250 bytes of data make 3 records
  // and the end is 812. The 64-bit types keep the product from overflowing.
  int64_t size = info.st_size, L = h->recordLength;
  h->endOfData = size <= XfmRelativeHeaderSize
                   ? XfmRelativeHeaderSize
                   : XfmRelativeHeaderSize + L * ((size - XfmRelativeHeaderSize + L - 1) / L);
  h->currentRecord = 0;
  return 0;
}

// True when the name is the console name, in any case and nothing more.
bool IsConsoleName(const std::string& name, const char* console)
{
  // The size is compared as well because strcasecmp stops at the first NUL and would accept a name
  // with more text behind it.
  return name.size() == strlen(console) && strcasecmp(name.c_str(), console) == 0;
}

// Opens the file of a slot whose mode is set: FOPEN steps 4 to 7. The name
// resolves against the program's current folder and is never cut.
int OpenFile(XfmProcess* p, XfmHandle* h, const std::string& name, bool create)
{
  bool in = IsConsoleName(name, "STDIN");
  if (in || IsConsoleName(name, "STDOUT"))
  {
    if (!XfmSetHandleBuffer(h, XfmHandleBufferSize))
      return 6;
    h->state |= XfmHandleConsole;
    h->file = in ? 0 : 1;
    return 0;
  }
  std::string path;
  int code = XfmResolveName(p, name.data(), (int32_t)(name.size() < INT_MAX ? name.size() : INT_MAX), &path);
  if (code != 0)
    return code;
  if (!XfmSetHandleBuffer(h, XfmHandleBufferSize))
    return 6;
  int mode = h->mode;
  bool write = mode & (XfmModeWrite | XfmModeAppend);
  // FCREATE starts with an empty file in any mode, and so does FOPEN for writing alone. FOPEN for
  // reading or appending, also combined with writing, keeps the existing content.
  bool existing = !create && (!(mode & XfmModeWrite) || (mode & (XfmModeRead | XfmModeAppend)));
  if (existing)
  {
    // Handles that write are opened for reading too, which ReadRelativeHeader needs for its pread.
    h->file = open(path.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    bool made = false;
    // Only a missing file is created here, and only for a writing mode. Other failures, such as
    // denied access, end with 15.
    if (h->file < 0 && errno == ENOENT)
    {
      if (!write)
        return 15;
      h->file = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (h->file < 0)
        return 5;
      made = true;
    }
    if (h->file < 0)
      return 15;
    // A folder opens for reading but is no file.
    struct stat info;
    if (fstat(h->file, &info) != 0 || S_ISDIR(info.st_mode))
      return 15;
    if (!LockShared(h->file, h->share))
      return 15;
    if (mode & XfmModeRelative)
      return made ? 1 : ReadRelativeHeader(h);
    return 0;
  }
  // A new, empty file; emptied only once the lock is held.
  h->file = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (h->file < 0)
    return 5;
  // The lock is tried first, and a failure skips ftruncate. O_TRUNC in the open call would empty
  // the file while another program still held it.
  if (!LockShared(h->file, h->share) || ftruncate(h->file, 0) != 0)
    return 5;
  // Reached with a record length only from FOPEN for writing alone, since FCREATE takes none. The
  // header must exist before the first record, and the data starts empty right behind it.
  if (h->recordLength > 0)
  {
    if (WriteRelativeHeader(h) != 0)
      return 6;
    h->endOfData = XfmRelativeHeaderSize;
    h->currentRecord = 0;
  }
  return 0;
}

// Shared body of FOPEN and FCREATE. Arguments are read before they are discarded, and each path
// then pushes one integer: the handle, or 0 on failure. The slot is allocated before the file is
// opened, so a failed open has to give it back.
void Open(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d, bool create)
{
  std::string name = Text(p, 0, argc, st, d);
  std::string modeText = argc > 1 ? Text(p, 1, argc, st, d) : "";
  std::string shareText = argc > 2 ? Text(p, 2, argc, st, d) : "";
  // FCREATE has only three arguments, so a record length is never read for it.
  int32_t recordLength = !create && argc > 3 ? Integer(p, 3, argc, st, d) : 0;
  XfmDiscardArgs(create ? 3 : 4, argc, st, d);
  int handle = XfmAllocateHandle(p);
  if (!handle)
  {
    char message[80];
    snprintf(message, sizeof message, "Attempt to open more than %d files.", XfmHandleSlots);
    p->runtime->FatalError(p, message);
    st.PushI(0);
    return;
  }
  XfmHandle* h = &XfmHandles(p)->slots[handle];
  int mode = XfmParseOpenMode(modeText.c_str());
  // A mode text that names no direction gets the built-in's default: write for FCREATE, read for
  // FOPEN.
  if (!(mode & (XfmModeRead | XfmModeWrite | XfmModeAppend)))
    mode |= create ? XfmModeWrite : XfmModeRead;
  // A record length below 1 makes no relative file and is kept as 0.
  if (recordLength >= 1)
  {
    // The stored length is 4 more than the program asked for, so 96 becomes 100. Capping the input
    // at INT_MAX - 4 keeps the sum from overflowing.
    h->recordLength = (recordLength > INT_MAX - 4 ? INT_MAX - 4 : recordLength) + 4;
    mode |= XfmModeValues | XfmModeRelative;
  }
  h->mode = (uint16_t)mode;
  h->share = (uint16_t)XfmParseShare(shareText.c_str());
  int code = OpenFile(p, h, name, create);
  if (code != 0)
  {
    // The handle is closed before lastError is set, so closing cannot replace the code of the
    // failed open.
    XfmCloseHandle(p, handle);
    p->lastError = code;
    st.PushI(0);
    return;
  }
  // A relative file appends by record number instead of file position: with an end of 812 and
  // length 100, (812 - 512) / 100 gives record 3, just after records 0 to 2. The console has no
  // end to seek to.
  if ((mode & XfmModeAppend) && !(h->state & XfmHandleConsole))
  {
    if ((mode & XfmModeRelative) && h->recordLength > 0)
      h->currentRecord = (int32_t)((h->endOfData - XfmRelativeHeaderSize) / h->recordLength);
    else
      lseek(h->file, 0, SEEK_END);
  }
  st.PushI(handle);
}

void FOpen(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  Open(p, argc, st, d, false);
}

void FCreate(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  Open(p, argc, st, d, true);
}

void FClose(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  // FCLOSE pushes no result, unlike the other built-ins here.
  int handle = Integer(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  XfmCloseHandle(p, handle);
}

void FPrint(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int handle = Integer(p, 0, argc, st, d);
  XfmHandleTable* table = XfmHandles(p);
  // The range is checked here, before the slot is indexed, because this built-in does not go
  // through XfmCheckHandle. Slot 0 is never a valid handle, as Open uses 0 for failure.
  if (handle == 0 || handle < 1 || handle >= XfmHandleSlots || !table)
  {
    // FPRINT alone reports a bad handle and goes on; nothing is written, so
    // there is no write code.
    p->runtime->ReportError(p, handle == 0 ? "Attempt to write to file handle that is not open" : "Invalid file handle number",
                            false);
    XfmDiscardArgs(1, argc, st, d);
    st.PushI(0);
    return;
  }
  XfmHandle* h = &table->slots[handle];
  int code = 0;
  bool first = true;
  for (int i = 1; i < argc; i++)
  {
    std::string text = Text(p, i, argc, st, d);
    // An empty text is skipped together with its separator, so "a", "", "b" print as "a b". The
    // flag for the first text changes only once something has been written.
    if (text.empty())
      continue;
    if (!first)
      text.insert(0, 1, ' ');
    code = XfmWriteText(p, h, text.data(), text.size(), true);
    first = false;
  }
  // The line end is written even when no text was, so a call with just a handle gives an empty
  // line.
  code = XfmWriteText(p, h, "\n", 1, true);
  p->lastError = code;
  st.PushI(code);
}

void FPutC(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  // The text comes first and the handle second, the reverse of FPRINT. The whole text is written,
  // not just its first character.
  std::string text = Text(p, 0, argc, st, d);
  int handle = Integer(p, 1, argc, st, d);
  XfmDiscardArgs(2, argc, st, d);
  XfmHandle* h = XfmCheckHandle(p, handle, XfmHandleForWrite);
  int code = h ? XfmWriteText(p, h, text.data(), text.size(), true) : 0;
  p->lastError = code;
  st.PushI(code);
}

void FGetC(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int handle = Integer(p, 0, argc, st, d);
  XfmDiscardArgs(1, argc, st, d);
  XfmHandle* h = XfmCheckHandle(p, handle, XfmHandleForRead);
  uint8_t byte = 0;
  int code = 0;
  // Sockets receive directly, waiting as long as the handle's own timeout allows; files and the
  // console go through XfmReadChar.
  if (h && (h->state & XfmHandleSocket))
  {
    size_t got = 0;
    code = XfmHandleReceive(p, h, &byte, 1, h->timeout, &got);
  }
  else if (h)
    code = XfmReadChar(p, h, &byte);
  // An empty string tells the program that no byte came. A zero byte that was read is still a
  // string of length 1, so the two stay distinct.
  if (!h || code != 0)
  {
    p->lastError = code;
    PushBytes(st, "", 0);
    return;
  }
  PushBytes(st, (const char*)&byte, 1);
}

void LSeek(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int handle = Integer(p, 0, argc, st, d);
  // Held in 64 bits because a seek from the current position subtracts the unread bytes of the
  // buffer. With 512 bytes filled and 100 read, the system stands 412 bytes ahead, so an offset of
  // 10 becomes -402.
  int64_t offset = Integer(p, 1, argc, st, d);
  int origin = argc > 2 ? Integer(p, 2, argc, st, d) : 0;
  XfmDiscardArgs(3, argc, st, d);
  XfmHandle* h = XfmCheckHandle(p, handle, XfmHandleForSeek);
  if (!h)
  {
    st.PushI(0);
    return;
  }
  // Consoles and sockets have no position to move, so they give -1, as does an origin outside 0 to
  // 2. That check also keeps the index into whence within its three entries.
  if (!(h->state & XfmHandleInUse) || (h->state & (XfmHandleConsole | XfmHandleSocket)) || h->file < 0 ||
      origin < 0 || origin > 2)
  {
    if (!(h->state & XfmHandleInUse))
      p->lastError = 6;
    st.PushI(-1);
    return;
  }
  // From the current position the program counts from its next unread byte.
  if (origin == 1)
    offset -= h->filled - h->readPosition;
  static const int whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  off_t at = lseek(h->file, (off_t)offset, whence[origin]);
  // The buffer still holds bytes from the old position, so it is emptied, but only after the
  // unread count above has been used.
  XfmEmptyBuffer(h);
  st.PushI(at < 0 ? -1 : (int32_t)(uint32_t)(uint64_t)at);
}

// Bytes to a file or socket, or to the host's channel for the console.
int WriteRaw(XfmProcess* p, XfmHandle* h, const char* bytes, size_t n, double timeout)
{
  // Checked before the kind of handle, so a slot that is not in use gives 6 and nothing is
  // written. The timeout matters for sockets alone.
  if (!(h->state & XfmHandleInUse))
    return 6;
  if (h->state & XfmHandleSocket)
    return XfmHandleSend(p, h, bytes, n, timeout);
  if (h->state & XfmHandleConsole)
    return XfmWriteText(p, h, bytes, n, false);
  return XfmWriteBytes(h, bytes, n);
}

void FWriteInt(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int handle = Integer(p, 0, argc, st, d);
  // Unsigned, so that the shifts below are well defined for negative values.
  uint32_t value = (uint32_t)Integer(p, 1, argc, st, d);
  int size = argc > 2 ? Integer(p, 2, argc, st, d) : 4;
  XfmDiscardArgs(3, argc, st, d);
  // A size out of range becomes 4, not the nearest limit: 0 writes four bytes, not one.
  if (size < 1 || size > 4)
    size = 4;
  XfmHandle* h = XfmCheckHandle(p, handle, XfmHandleForWrite);
  char bytes[4];
  // Low byte first, so a smaller size keeps the low part: 258 with size 2 writes 2, 1.
  for (int k = 0; k < 4; k++)
    bytes[k] = (char)(value >> (8 * k));
  int code = h ? WriteRaw(p, h, bytes, (size_t)size, h->timeout) : 0;
  p->lastError = code;
  st.PushI(code);
}

// FREADBIN on a socket: receives until at least minimum bytes are in (one
// receive for a minimum of 0); a close keeps what came before it.
int ReceiveBinary(XfmProcess* p, XfmHandle* h, int count, int minimum, double timeout, std::string* bytes)
{
  // The caller must pass a count above 0, as FReadBin checks; the cap bounds the memory one call
  // can claim.
  size_t want = (size_t)(count < MaxBinaryRead ? count : MaxBinaryRead);
  // Brought into the range 1 to want. For a count of 100, a minimum of 0 becomes 1 and a minimum
  // of 500 becomes 100, so the loop can always be satisfied.
  size_t least = minimum <= 0 ? 1 : (size_t)minimum < want ? (size_t)minimum : want;
  bytes->resize(want);
  size_t have = 0;
  int code = 0;
  while (have < least)
  {
    size_t got = 0;
    // Asks for all the remaining room, not just the missing minimum, so more than the minimum may
    // arrive in one receive.
    code = XfmHandleReceive(p, h, &(*bytes)[have], want - have, timeout, &got);
    if (code != 0)
      break;
    have += got;
  }
  // Code 3 is dropped when bytes came before the close, so the program sees a normal short read.
  // Other codes are kept, along with the bytes received so far.
  if (code == 3 && have > 0)
    code = 0;
  bytes->resize(have);
  return code;
}

void FReadBin(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int handle = Integer(p, 0, argc, st, d);
  int count = Integer(p, 2, argc, st, d);
  int minimum = argc > 3 ? Integer(p, 3, argc, st, d) : 0;
  // A negative timeout, given or by default, stands for the handle's own.
  double timeout = argc > 4 ? XfmArgReal(p, 4, argc, st, d, nullptr) : -1;
  XfmDiscardArgs(5, argc, st, d);
  XfmHandle* h = XfmCheckHandle(p, handle, XfmHandleForRead);
  std::string bytes;
  int code = 0;
  // A count of 0 or less reads nothing and ends with code 0 and an empty string.
  if (h && count > 0)
  {
    if (!(h->state & XfmHandleInUse))
      code = 6;
    else if (h->state & XfmHandleSocket)
      code = ReceiveBinary(p, h, count, minimum, timeout < 0 ? h->timeout : timeout, &bytes);
    else if (h->state & XfmHandleConsole)
      code = h->file == 0 ? 3 : 6;
    else
    {
      bytes.resize((size_t)(count < MaxBinaryRead ? count : MaxBinaryRead));
      ssize_t n;
      // A signal can interrupt read before any data arrives; that is no error, so the read is
      // repeated.
      do
        n = read(h->file, &bytes[0], bytes.size());
      while (n < 0 && errno == EINTR);
      // Zero bytes mean the end of the file, reported as 3. A short read counts as success, and
      // the pushed length tells how much came.
      code = n < 0 ? 6 : n == 0 ? 3 : 0;
      bytes.resize(n > 0 ? (size_t)n : 0);
    }
  }
  p->lastError = code;
  // Two results are pushed, the length first and the bytes on top of it.
  st.PushI((int32_t)bytes.size());
  PushBytes(st, bytes.data(), bytes.size());
}

void FWriteBin(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int handle = Integer(p, 0, argc, st, d);
  std::string text = Text(p, 1, argc, st, d);
  int64_t count = argc > 2 ? Integer(p, 2, argc, st, d) : (int64_t)text.size();
  double timeout = argc > 3 ? XfmArgReal(p, 3, argc, st, d, nullptr) : -1;
  XfmDiscardArgs(4, argc, st, d);
  // Cut to the text's length so that WriteRaw cannot read past its end: a count of 10 for "abc"
  // writes 3 bytes.
  if (count > (int64_t)text.size())
    count = (int64_t)text.size();
  XfmHandle* h = XfmCheckHandle(p, handle, XfmHandleForWrite);
  if (!h || count <= 0)
  {
    st.PushI(0);
    return;
  }
  int code = WriteRaw(p, h, text.data(), (size_t)count, timeout < 0 ? h->timeout : timeout);
  p->lastError = code;
  // The result is the full count or 0; the reason for a failure is in lastError.
  st.PushI(code == 0 ? (int32_t)count : 0);
}
} // namespace

// The handlers above are local to this source, so registering them here is what makes them
// reachable by number. A new handler needs its own line.
void XfmInstallHandleBuiltins()
{
  XfmRegisterBuiltin(60, FOpen);
  XfmRegisterBuiltin(65, FCreate);
  XfmRegisterBuiltin(66, FClose);
  XfmRegisterBuiltin(67, FPrint);
  XfmRegisterBuiltin(1001, FPutC);
  XfmRegisterBuiltin(1000, FGetC);
  XfmRegisterBuiltin(419, LSeek);
  XfmRegisterBuiltin(697, FWriteInt);
  XfmRegisterBuiltin(511, FReadBin);
  XfmRegisterBuiltin(512, FWriteBin);
}
