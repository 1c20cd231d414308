// File handles with 64-bit positions.
//
// A thin layer over POSIX file descriptors for code that addresses large
// files by offset (the data cache) or needs a private temporary file. Every
// position and size is an off_t, which is 64 bits wide on every platform the
// system builds for. Reads and writes either move all the bytes asked for or
// report failure; a short transfer is never passed off as success.
#pragma once

#include <cstddef>
#include <ctime>
#include <sys/types.h>

static_assert(sizeof(off_t) == 8, "file positions must be 64-bit");

// An open file; NO_FILE_HANDLE when none.
typedef int FileHandle;
const FileHandle NO_FILE_HANDLE = -1;

// How OpenFileHandle opens a file.
enum FileOpenMode
{
  FILE_OPEN_READ = 0,        // existing file, read only
  FILE_OPEN_READ_WRITE = 1,  // existing file, read and write
  FILE_CREATE_NEW = 2,       // new file, read and write; fails when the name exists
  FILE_CREATE_ALWAYS = 3     // read and write; created or emptied
};

// Which time of a file GetFileTimeSeconds returns.
enum FileTimeKind
{
  FILE_TIME_LAST_WRITE = 1,
  FILE_TIME_LAST_ACCESS = 2,
  FILE_TIME_CREATION = 3  // the birth time where the file system keeps one, else the change time
};

// Opens path in the given mode; NO_FILE_HANDLE on failure (errno tells why).
// New files get the permissions 0666 less the process umask.
FileHandle OpenFileHandle(const char* path, int mode);

// Creates a new, empty file that only the current user can read and write,
// with a unique name "<folder>/<namePrefix>XXXXXX" chosen by mkstemp, so it
// never replaces an existing file. A null or empty folder means the
// temporary folder (GetTempFolder). The full name goes to pathOut (pathSize
// bytes). NO_FILE_HANDLE when the file cannot be created or the name does
// not fit; pathOut is then empty.
FileHandle CreatePrivateTempFile(const char* folder, const char* namePrefix, char* pathOut,
                                 size_t pathSize);

// Closes the handle; NO_FILE_HANDLE is ignored.
void CloseFileHandle(FileHandle handle);

// Reads exactly bytes bytes at offset; false when fewer were there or the
// read failed. Does not move the file position.
bool ReadFileAt(FileHandle handle, off_t offset, void* buffer, size_t bytes);

// Writes exactly bytes bytes at offset, growing the file as needed (the gap
// before offset reads as zeros and takes no disk space on sparse file
// systems); false when not all were written. Does not move the file position.
bool WriteFileAt(FileHandle handle, off_t offset, const void* buffer, size_t bytes);

// Reads up to bytes bytes at the file position; the count read (0 at the
// end of the file) or -1 on failure.
long long ReadFileBytes(FileHandle handle, void* buffer, size_t bytes);

// Writes all bytes at the file position; false when not all were written.
bool WriteFileBytes(FileHandle handle, const void* buffer, size_t bytes);

// Moves the file position (whence SEEK_SET, SEEK_CUR or SEEK_END); the new
// position or -1.
off_t SeekFileHandle(FileHandle handle, off_t offset, int whence);

// The size of the open file in bytes, -1 on failure.
off_t GetFileHandleSize(FileHandle handle);

// Sets the file's size (cuts or extends with zeros).
bool SetFileHandleSize(FileHandle handle, off_t size);

// Tells the system that the file will be read at random places.
void AdviseRandomAccess(FileHandle handle);

// Removes the file; false when it could not be removed.
bool DeleteFilePath(const char* path);

// The folder for temporary files: $TMPDIR when set and not empty, else
// "/tmp". False when it does not fit in out.
bool GetTempFolder(char* out, size_t size);

// The time of the named file (kind from FileTimeKind) in seconds since
// 1 January 1970 UTC. The file must be readable. False when it cannot be
// opened or kind is unknown.
bool GetFileTimeSeconds(const char* path, int kind, time_t* out);
