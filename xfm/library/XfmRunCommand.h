// Runs an operating-system command for its standard output, without a shell.
#pragma once

#include "xfm/runtime/XfmProgram.h"

#include <string>
#include <vector>

// Splits a command line into words at blanks and tabs; a double-quoted run
// belongs to one word (the quotes are dropped; "" gives an empty word).
std::vector<std::string> XfmSplitCommandWords(const char* commandLine);

// Starts the words as a command (searched on PATH) with its standard input
// from /dev/null and its standard output on a pipe, collects that output
// into out until the command closes it, and waits for the command. The
// process's own standard handles are never changed. A stop request ends the
// read and the wait for the command within 200 ms; the command then gets
// SIGTERM and, when it has not ended a second later, SIGKILL. Returns null
// (also, with nothing collected, when no pipe can be made), or the message
// of the step that failed ("Create process failed").
const char* XfmRunCommand(XfmProcess* p, const std::vector<std::string>& words, std::string& out);
