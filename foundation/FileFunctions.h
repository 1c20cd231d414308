// File helpers: whether a file exists, the program folder and files beside
// the program, and the append-only debug log.
#pragma once

#include <cstdio>
#include <string>

// True when path names a file (not a folder) that can be opened for reading.
bool FileExists(const char* path);

// Opens path for reading with the stdio mode ("r", "rb") when it is a
// regular file; null for anything else (a device such as /dev/zero, which
// never ends, or a pipe, which is not waited for) and when it cannot be
// opened. sizeOut, when given, receives the file's size at the open.
FILE* OpenRegularFile(const char* path, const char* mode, long long* sizeOut = nullptr);

// The size and creation time of a regular file: true with *size the low 32
// bits of its length in bytes and *time its creation time (the birth time
// where the file system keeps one, else the change time) as a local
// DateTime in whole seconds. False with both 0 when it cannot be opened for
// reading or is not a regular file (a folder, a device, a pipe: never
// waited for). Either output may be null.
bool GetFileInfo(const char* path, double* time, int* size);

// True when both paths name one existing file: the same device and inode,
// so two spellings of a path, a symbolic link and a hard link all count as
// the same file. False when either does not exist.
bool IsSameFile(const char* pathA, const char* pathB);

// The file an output of that name writes, to tell whether two outputs of
// one run would replace each other: "inode dev:ino" of an existing file
// (reached through any links), else the real path of the folder it would
// be made in and its name, after the links that lead to it; empty for a
// character device (/dev/null), which several outputs may share.
std::string OutputFileIdentity(std::string name);

// Records the program folder that the application found at start-up (null
// forgets it). Until then the folder of the running executable is used.
void SetProgramFolder(const char* folder);

// Writes the program folder recorded in the settings ("Path"), or else the
// one of SetProgramFolder, into out (size bytes) without its trailing "/" and
// returns the length it had before that "/" was removed; -1 when it does not
// fit.
int GetProgramFolder(char* out, int size);

// The program folder of SetProgramFolder, "/" and fileName, into out (size bytes); false when it
// does not fit.
bool ProgramFilePath(const char* fileName, char* out, int size);

// Appends one formatted text, without CRs, to DebugLog.txt in the program
// folder; does nothing when the file cannot be opened.
void DebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
