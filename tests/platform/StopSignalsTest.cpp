// The stop signals of a batch run: the first one is recorded as a press of
// Stop and the process goes on; the same signal a second time ends the
// process at once, as the signal does by default. Each case runs in a child
// process, so this process keeps its own handlers.
#include "platform/StopSignals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

TEST(StopSignals, TheSecondSignalEndsTheProcessAtOnce)
{
  for (int signalNumber : {SIGINT, SIGTERM, SIGHUP})
  {
    SCOPED_TRACE(signalNumber);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
      // Only calls that are safe after fork. Exit 2: the first signal did
      // not stop; 3: it was recorded wrongly; 4: the second did not end it.
      InstallStopSignalHandlers();
      raise(signalNumber);
      if (!StopSignalReceived())
        _exit(2);
      if (ReceivedStopSignal() != signalNumber)
        _exit(3);
      raise(signalNumber);
      _exit(4);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    if (WIFSIGNALED(status))
    {
      EXPECT_EQ(WTERMSIG(status), signalNumber);
    }
  }
}

// The second stop signal, the same or another one, runs the cleanup set for
// it (kavex removes the temporary files of its outputs there) before the
// process ends by that signal.
TEST(StopSignals, TheSecondSignalRunsTheCleanupFirst)
{
  const int pairs[][2] = {{SIGTERM, SIGTERM}, {SIGINT, SIGTERM}, {SIGHUP, SIGINT}};
  for (const auto& pair : pairs)
  {
    SCOPED_TRACE(std::to_string(pair[0]) + " then " + std::to_string(pair[1]));
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
      static int written = -1;
      written = pipeEnds[1];
      SetSecondStopSignalCleanup([] {
        if (write(written, "c", 1) != 1)
          _exit(5);
      });
      InstallStopSignalHandlers();
      raise(pair[0]);
      raise(pair[1]);
      _exit(4);
    }
    close(pipeEnds[1]);
    char said[8] = {};
    ssize_t got = read(pipeEnds[0], said, sizeof said);
    close(pipeEnds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(got, 1);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == pair[1])
        << "exit status " << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  }
}
