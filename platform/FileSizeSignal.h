// The file-size limit of the process (ulimit -f): a write past it raises
// SIGXFSZ, which by default ends the process at once, with no message and
// the temporary file of the output left behind.
#pragma once

// Ignores SIGXFSZ, so that a write past the limit fails with EFBIG as a
// write to a full disk fails: the step reports it, removes its temporary
// file and the program exits 1. Every program calls it first thing.
void IgnoreFileSizeSignal();
