// File path helpers.
//
// Paths use "/" as separator and file names are case-sensitive. A path stored
// by a Windows build (with "\" separators, perhaps a drive letter) is made
// usable with NormalizeStoredPath when it is read. Helpers that cut, replace
// or add an extension work on the file name only: a dot in a folder name is
// never an extension.
//
// Functions that write a path take the size of the buffer they write into
// and never pass it; a result that would not fit leaves the buffer as it was
// and gives false.
#pragma once

// Turns every "\" into "/" (in place) and returns path.
char* NormalizeStoredPath(char* path);

// The file name: the text after the last "/" (the whole path without one).
const char* FindFileName(const char* path);

// The "." that starts the extension of the file name, or the end of the path
// when the file name has none. A dot that begins the file name (".profile")
// starts no extension.
const char* FindExtension(const char* path);

// Replaces the extension of the file name, its "." included, by replacement
// ("_Log.txt", ".kvx"), or appends replacement when the file name has no
// extension.
bool ReplaceExtension(char* path, int size, const char* replacement);

// When the file name holds no "." and extension is not empty: drops trailing
// blanks and appends "." and extension (a leading "." of extension is
// skipped; at most 7 characters), in upper case when the name ends in a
// capital letter, else in lower case: DATA gives DATA.CSV, data gives
// data.csv. Returns true when the extension was added.
bool AddDefaultExtension(char* name, const char* extension, int size);

// A non-empty path not ending in "/" gets one.
bool EnsureTrailingSlash(char* path, int size);

// Copies the file name of path into out (outSize bytes), or moves it to the
// start of path when out is null.
bool FileNameOfPath(char* path, char* out, int outSize);

// Trims the path; when the last two extensions of the file name are the same
// (data.csv.csv) the last one is removed. Extensions compare with case, as
// file names do.
void RemoveDuplicateExtension(char* path);

// True when both paths lie in the same folder: the texts up to and including
// their last "/" are equal (two bare file names share the empty folder).
bool IsSameFolder(const char* pathA, const char* pathB);

// Resolves a file name against the folder of referencePath: a name without
// "/" becomes that folder followed by the name (an empty name becomes the
// folder itself); a name with a folder, or an empty reference, keeps the name.
// Writes into out (size bytes), or in place into name (also size bytes) when
// out is null. Returns the text written, or null when it would not fit.
const char* PrependFolderOfPath(char* name, const char* referencePath, char* out, int size);
