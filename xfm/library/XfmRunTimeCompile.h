// Compiling an XFM source file while a program runs (the built-in QOR).
#pragma once

#include <string>

// The source path with the default extension "qor" added when its file
// name has none; a '\' becomes '/'.
std::string XfmQorSourcePath(const char* source);

// The object path: `object` with the default extension "qox" when it is
// given and not empty, else the source path with everything after the first
// '.' of its file name replaced by "qox" (a dot in a folder name is kept).
std::string XfmQorObjectPath(const std::string& sourcePath, const char* object);

// Compiles the source file into the object file, searching include files in
// the source's folder and then on the run-time include path. Returns the
// compiler's messages, one a line, and the summary line. The object file is
// written beside its target and renamed over it only when the compilation
// had no error, so a failed compilation leaves an earlier object file as it
// was.
std::string XfmCompileSourceFile(const std::string& sourcePath, const std::string& objectPath);
