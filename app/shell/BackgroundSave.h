// Saving a project while the windows keep painting. A large project takes
// seconds to write: the file is written on a worker thread while the user
// interface thread keeps the windows painted and the saving box showing
// the megabytes written, as a running analysis keeps them. Keys, clicks and
// window closes given meanwhile are dropped, not kept for after the save.
#pragma once

#include <atomic>
#include <functional>

class ProjectClass;

// Saves as ProjectClass::SaveProjectFile does and returns its result.
// shown (may be empty) is called on this thread with the bytes written so
// far, at least every 100 ms. Without a running application (a headless
// or batch run) the project is saved on this thread.
int SaveProjectKeepingWindowsAlive(ProjectClass* project, const char* path, char* message,
                                   int messageSize, const std::function<void(long long)>& shown);
