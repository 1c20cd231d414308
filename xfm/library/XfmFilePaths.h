// File names of XFM programs: resolved against the program's own current
// folder (the host process's folder never moves), never cut, and checked
// before a folder is deleted.
#pragma once

#include "xfm/runtime/XfmProgram.h"

#include <string>

// Resolves a program's file name into path: 0, or 120 when the name is
// empty, holds a NUL byte, or is too long for the file system (a name part
// above NAME_MAX or a path of PATH_MAX bytes or more).
int XfmResolveName(XfmProcess* process, const char* name, int32_t length, std::string* path);
int XfmResolveName(XfmProcess* process, const XfmString& name, std::string* path);

// Changes the program's current folder: 0, 120 for a bad name, 45 when the
// name is no folder that can be entered.
int XfmChangeFolder(XfmProcess* process, const XfmString& name);

// True when a folder (an absolute path without "." or ".." parts and
// without symbolic links) must never be deleted: the root and every folder
// that is or holds the home folder (also given without links).
bool XfmIsProtectedFolder(const std::string& folder, const std::string& home);

// The home folder without symbolic links: $HOME, or the password entry's.
std::string XfmHomeFolder();

// Deletes a folder with everything in it: 0, or 6 when the name is no
// folder, is or resolves to a protected folder, or anything fails. A
// symbolic link met inside is removed as a link; nothing it points to is
// touched, and the named folder itself must not be a link.
int XfmRemoveFolderTree(const std::string& path);

// Creates the folder and every missing folder above it: 0, or 6.
int XfmMakeFolders(const std::string& path);

// Copies a file over a temporary file beside the target, which then
// replaces the target: 0, or 6 with the target as it was.
int XfmCopyFile(const std::string& from, const std::string& to);

// Writes a file through a temporary file beside it that replaces it only
// when fill has written everything (fill returns false on a failed write).
// A new file gets the permissions the umask allows, an existing one keeps
// its own; a link is followed to the file it names. 0, 15 when the
// temporary file cannot be created, 6 when writing or replacing fails; on
// failure the target is as it was.
int XfmReplaceFile(const std::string& target, bool (*fill)(int file, void* user), void* user);

// Writes all n bytes to a file descriptor, retrying short writes.
bool XfmWriteAll(int file, const char* bytes, size_t n);
