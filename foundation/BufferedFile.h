// Buffered file for data files and row files.
//
// Reading goes through a 16 KB buffer of our own, byte by byte with no
// allocation per line, so very large data files read at stream speed. All
// positions and counts are 64-bit. Writing turns every LF into CR LF, the line
// end of the system's row and score files.
#pragma once

#include <cstdint>
#include <cstdio>

#include "foundation/WholeFileOutput.h"

class BufferedFile
{
public:
  static constexpr int BUFFER_SIZE = 16384;
  static constexpr int PUSH_BACK_SIZE = 20;

  BufferedFile();
  ~BufferedFile();
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  // Opens name with the stdio mode ("rb" for data files, "wb" for row files).
  // Only a regular file is read: a folder, a device, a pipe or a file that
  // cannot be opened gives false and leaves the object closed with its
  // failed state set.
  bool OpenRead(const char* name, const char* mode = "rb");
  // A file opened for writing ("w" modes) is written whole: Close puts it in
  // place of name when every write went well; Discard, or the object going
  // away without Close, leaves an earlier file as it was.
  bool OpenWrite(const char* name, const char* mode = "wb");

  // Closes the stream (a failed close sets the failed state) and frees the
  // buffer. Returns false when the close failed, or for a written file when
  // any write failed (the file is then not put in place).
  bool Close();
  // Closes a written file without putting it in place.
  void Discard();

  bool IsOpen() const { return stream != nullptr; }

  // True once an open, a write or a close has failed; cleared by the next
  // successful open.
  bool Failed() const { return failed; }

  // Reads one line into out (size bytes, NUL-terminated). LF, CR and CR LF
  // end a line; bytes beyond size - 1 are dropped and the rest of the line
  // is consumed. A NUL byte is dropped too (LastLineHadNul tells), but it
  // ends neither the line nor the file. True when the line had at least one
  // byte: an empty line and the end of the file both give false.
  bool ReadLine(char* out, int64_t size);
  // True when the last ReadLine dropped bytes because the line did not fit.
  bool LastLineCut() const { return lineCut; }
  // True when the last ReadLine met a NUL byte.
  bool LastLineHadNul() const { return lineHadNul; }

  // The next byte (pushed-back bytes first); 0 at the end of the file.
  char GetByte();

  // Hands one byte back to the reader; false when PUSH_BACK_SIZE bytes are
  // already waiting.
  bool UnreadByte(char byte);

  // Reads up to BUFFER_SIZE bytes into the buffer; the number read (0 when
  // closed or at the end).
  int64_t Refill();

  // Copies up to count bytes into out; the number copied, 0 for a count of
  // 0 or less, -1 when closed.
  int64_t Read(void* out, int64_t count);

  // Position of the next byte to read, pushed-back bytes included (bytes
  // written when writing); -1 when closed. Seek(Tell()) reads the same bytes
  // again.
  int64_t Tell() const;

  // Moves to an absolute position and empties the buffer and the pushed-back
  // bytes; false when closed or the stream cannot seek there.
  bool Seek(int64_t offset);

  // Write the bytes as they are; false when closed or the write failed.
  bool Write(const void* data, int64_t length);
  bool WriteString(const char* text);

  // Formats a text and writes it with every LF as CR LF (CRs of the text are
  // dropped); false when closed or the write failed.
  bool Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Printf("%s\n", text).
  bool WriteLine(const char* text);

  // Length in bytes of the named file; -1 when it cannot be opened.
  static int64_t GetFileLength(const char* name);

private:
  bool Open(const char* name, const char* mode);
  // Next byte into *byte; false at the end of the file.
  bool NextByte(unsigned char* byte);

  FILE* stream;                   // the open stream, null when closed
  WholeFileOutput whole;          // the written file's temporary file until Close
  bool failed;                    // an open, write or close has failed
  unsigned char* buffer;          // BUFFER_SIZE bytes of read buffer, null when closed
  int64_t position;               // reading: bytes taken from the stream; writing: bytes written
  int filled;                     // bytes held in the buffer
  int index;                      // next byte of the buffer to hand out
  char pushBack[PUSH_BACK_SIZE];  // bytes handed back, taken again last first
  int pushBackCount;              // number of pushed-back bytes
  bool lineCut = false;           // the last ReadLine dropped bytes
  bool lineHadNul = false;        // the last ReadLine met a NUL byte
};
