// The I/O handles of a loaded program: one table of 100 slots owned by the
// root process and shared by its threads. A slot is a file, a console
// stream or a socket; the number 0 is never issued, so it means "not open".
#pragma once

#include <cstdint>
#include <string>

struct XfmProcess;
class XfmSearchQuery;

// Slots of the table (handles run from 1 to 99).
const int XfmHandleSlots = 100;
// Read buffer of an open handle, and the one text search uses.
const int XfmHandleBufferSize = 512;
const int XfmSearchBufferSize = 4096;

// XfmOpenMode bits, set by the mode letters of FOPEN and FCREATE.
const int XfmModeRead = 0x1;
const int XfmModeWrite = 0x2;
const int XfmModeAppend = 0x4;
const int XfmModeUpdate = 0x8;
const int XfmModeText = 0x100;     // a line feed written as text becomes CR LF
const int XfmModeBinary = 0x200;   // FPRINTF writes its text unchanged
const int XfmModeValues = 0x400;   // FWRITE and FREAD use XfmBinaryValue
const int XfmModeRelative = 0x800; // fixed-length record slots

// Share bits: other openers may not read, may not write.
const int XfmShareDenyRead = 0x1;
const int XfmShareDenyWrite = 0x2;

// State bits of a slot.
const int XfmHandleInUse = 0x1;
const int XfmHandleConsole = 0x2;
const int XfmHandleSocket = 0x4;
const int XfmHandleFailed = 0x8; // a socket whose operation timed out: 6 until FCLOSE

// RelativeFileHeader: the first 512 bytes of a relative file.
const uint32_t XfmRelativeSignature = 0x55AA1234;
const int XfmRelativeHeaderSize = 512;

// One slot; all zero while free.
struct XfmHandle
{
  uint8_t* buffer;          // read buffer
  void* bufferAllocation;   // the allocation that holds the buffer
  int readPosition;         // next unread byte of the buffer
  int capacity;             // 512, or 4096 after FINDBEGIN
  int filled;               // bytes of the last refill
  int recordLength;         // relative files: declared length + 4; else 0
  int file;                 // descriptor; 0 / 1 stand for the console streams
  int socket;               // socket handles only
  XfmSearchQuery* query;    // FINDBEGIN's query, owned
  void* ftpSession;         // FTPOPEN handles only, released by releaseFtp
  void (*releaseFtp)(void*);
  int64_t endOfData;        // relative files: offset past the last slot in use
  int32_t currentRecord;    // relative files: record the next FREAD/FWRITE uses
  uint16_t mode;            // XfmOpenMode
  uint16_t share;           // XfmShare bits
  int state;                // XfmHandle* state bits
  double timeout;           // seconds a socket operation may block; 0: no limit
};

struct XfmHandleTable
{
  XfmHandle slots[XfmHandleSlots];
};

// A zero-filled table, or null when out of memory.
XfmHandleTable* XfmCreateHandleTable();
// Closes every open slot and frees the table (null does nothing).
void XfmFreeHandleTable(XfmHandleTable* table);

// The root's table (children share it); null before a program is loaded.
XfmHandleTable* XfmHandles(XfmProcess* process);
// Takes the lowest free slot under the program lock; 0 when all are taken.
int XfmAllocateHandle(XfmProcess* process);
// Closes and zeroes a slot in use; other numbers are ignored.
void XfmCloseHandle(XfmProcess* process, int handle);

// The XfmOpenMode of a mode string after the letters' rules.
int XfmParseOpenMode(const char* text);
// The share bits of a share string.
int XfmParseShare(const char* text);

// Buffered reads: 0, or 3 at the end of the data, 6 on a failure. A socket
// receives until the buffer is full or the peer closes, under its time-out.
int XfmFillBuffer(XfmProcess* process, XfmHandle* handle);
int XfmReadChar(XfmProcess* process, XfmHandle* handle, uint8_t* byte);
// One line without its CR and LF; at most capacity - 1 bytes are kept, the
// rest of a longer line is read and dropped. A last line without a line
// feed is delivered (0) and the next call gives 3; carriage returns alone
// after the last line feed make no line.
int XfmReadLine(XfmProcess* process, XfmHandle* handle, std::string* line, int capacity);
// Drops what the buffer holds (after a seek).
void XfmEmptyBuffer(XfmHandle* handle);
// Replaces the buffer by one of that capacity; false when out of memory.
bool XfmSetHandleBuffer(XfmHandle* handle, int capacity);

// Writes text in 1024-byte chunks; on a text handle a line feed that does
// not follow a carriage return is written as CR LF. 0 or 6.
int XfmWriteText(XfmProcess* process, XfmHandle* handle, const char* text, size_t length, bool translate);
// Exact-length transfers on a file: 0, 3 (end of file) or 6.
int XfmWriteBytes(XfmHandle* handle, const void* bytes, size_t length);
int XfmReadBytes(XfmHandle* handle, void* bytes, size_t length);

// What a built-in does with a handle argument, for the message it stops with.
const int XfmHandleForWrite = 0;
const int XfmHandleForRead = 1;
const int XfmHandleForSeek = 2;
// The slot of a handle argument; 0 and numbers out of range stop the
// program with the message of the use and give null. The slot may be free:
// I/O on it fails with 6.
XfmHandle* XfmCheckHandle(XfmProcess* process, int handle, int use);
