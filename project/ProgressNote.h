// Progress lines of a long search for a run without a window: a batch run
// writes them into its log, so a search that takes minutes shows there that
// it is working, which point it has judged and how many are left.
#pragma once

class ProjectClass;

// Where the lines go (the batch run sets it); null writes nothing.
void SetProgressNoteHook(void (*hook)(const char* line));
// One line, without its line end; only from the thread that runs the
// analysis.
void NoteProgress(const char* format, ...) __attribute__((format(printf, 1, 2)));
