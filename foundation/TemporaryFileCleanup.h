// The temporary files a short program has open beside its outputs, removed
// when a stop signal ends it. kavex-chart, kavex-nlsq and kavex-template
// have no stop flag to check between records: SIGINT, SIGTERM or SIGHUP
// ends them where they are, and without this a hidden ".part" file would
// stay beside the earlier output (which is never touched).
#pragma once

#include <string>

// Installs the handler for SIGINT, SIGTERM and SIGHUP: it removes every
// temporary file still listed, then ends the process by the same signal
// (its default action). Call once at the start of such a program; kavex
// keeps its own stop handling and does not call it.
void RemoveTemporariesOnStopSignals();

// Keeps the list without installing a handler: for kavex, whose own stop
// handler calls RemoveListedTemporaryFiles when a second signal ends it.
void KeepTemporaryFileList();
// Removes every temporary file still listed; async-signal-safe (only
// unlink() on fixed memory), so a signal handler may call it.
void RemoveListedTemporaryFiles();

// Lists a temporary file made beside an output (only once the handler is
// installed; a full list leaves the file unlisted).
void ListTemporaryFile(const std::string& path);
// Removes a temporary file and takes it off the list.
void RemoveTemporaryFile(const std::string& path);
// Takes a file off the list without removing it (it was renamed into place).
void ForgetTemporaryFile(const std::string& path);
