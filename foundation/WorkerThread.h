// Starting worker threads.
//
// Every worker thread of the system starts here, so thread creation fails
// the same way everywhere (a false result, never an exception) and gets its
// priority the same way.
#pragma once

#include <functional>
#include <thread>

// Starts body on a new thread stored in *thread. False when the system could
// not create the thread; *thread is then left without a thread.
bool StartWorkerThread(std::thread* thread, std::function<void()> body);

// Gives the calling thread a priority relative to the program: 0 normal,
// -1 below normal, -2 lowest (positive values ask for more than normal).
// Best effort: a priority the system refuses is ignored.
void SetCurrentThreadPriority(int priority);

// Makes the next `count` calls of StartWorkerThread fail as if the system had
// no threads left; 0 ends that. For tests of the failure paths.
void FailNextThreadStarts(int count);
