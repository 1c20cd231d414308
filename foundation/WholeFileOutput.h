// An output file written whole: its bytes go to a private temporary file in
// the target's folder, which replaces the target by rename only when Commit
// finds every write, the flush and the close good. A failed write, a step
// that fails or is stopped, or the object going away uncommitted removes the
// temporary file and leaves an earlier target byte for byte.
//
// A symbolic link is followed, so the file it names is replaced. A target
// that is a character device (/dev/null, /dev/full) is written directly;
// one that exists and is neither a regular file nor such a device (a FIFO,
// a socket, a block device, a folder) is refused before anything is opened,
// so no open waits for a reader.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

class WholeFileOutput
{
public:
  WholeFileOutput() = default;
  ~WholeFileOutput();
  WholeFileOutput(const WholeFileOutput&) = delete;
  WholeFileOutput& operator=(const WholeFileOutput&) = delete;

  // Starts the output of target; false when no file can be made beside it
  // or the target is of a kind no output may be (IsRefusedOutputKind).
  bool Open(const char* target);
  // The open stream (binary writes), or null.
  FILE* Stream() const { return stream; }
  bool IsOpen() const { return stream != nullptr; }

  // Checks every write, flushes and closes, gives the file its mode and
  // renames it over the target; false when anything failed (nothing is left
  // then). The mode is that of the file replaced, else that of a plainly
  // created file, as writing the target in place would give.
  bool Commit();
  // Drops what was written; the target stays as it was.
  void Abandon();

  // The mode of a plainly created file: 0666 less the process umask.
  static mode_t NewFileMode();
  // The mode of the file that a save replaces; NewFileMode when there is none.
  static mode_t ReplacedFileMode(const char* target);

private:
  FILE* stream = nullptr;
  std::string temporary; // empty when the target is written directly
  std::string target;    // the file renamed over
};

// True when path exists and is neither a regular file nor a character
// device: a FIFO (whose open would wait for a reader), a socket, a block
// device or a folder, which no output may be written to. A link counts as
// what it names.
bool IsRefusedOutputKind(const char* path);

// Opens path for appending as the one file written as a run goes (a log),
// creating it when missing; null when it cannot be opened or is of a
// refused kind. The open never waits.
FILE* OpenAppendOutput(const char* path);

// The folder part of path ("." for a bare name), for the temporary files
// made beside it.
std::string FolderOfPath(const char* path);

// Makes a private temporary file in the folder of target, named
// "." + target's file name (at most 200 characters of it) + suffix + six
// characters of mkstemp; its handle, or -1 (temporaryOut is then empty).
int CreateTemporaryBeside(const char* target, const char* suffix, std::string* temporaryOut);

// Gives the closed-over handle its mode, syncs it to disk and closes it,
// then renames temporary over target; false when anything failed, in which
// case the temporary file is removed.
bool CommitTemporaryFile(int handle, const std::string& temporary, const char* target, mode_t mode);

// Writes size bytes as the whole of target; false when it could not be
// written (an earlier target is then as it was).
bool WriteWholeFile(const char* target, const void* data, size_t size);
// Writes the bytes of an existing regular target followed by size more
// bytes as the whole of target (a missing target starts empty); false when
// the target is no regular file or could not be read or written (it is then
// as it was).
bool AppendWholeFile(const char* target, const void* data, size_t size);
