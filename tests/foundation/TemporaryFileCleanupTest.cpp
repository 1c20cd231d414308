// A short program that a stop signal ends while it writes an output leaves
// the earlier output as it was and no temporary file beside it; one whose
// output was already renamed into place keeps it.
#include "foundation/TemporaryFileCleanup.h"

#include "ScratchFolder.h"
#include "foundation/WholeFileOutput.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
std::string CleanupFolderNames(const std::string& folder)
{
  std::string names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names += entry.path().filename().string() + " ";
  return names;
}
} // namespace

TEST(TemporaryFileCleanup, AStopSignalRemovesTheTemporaryFilesStillOpen)
{
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP})
    for (bool committed : {false, true})
    {
      SCOPED_TRACE(std::to_string(signalNumber) + (committed ? " committed" : " writing"));
      ScratchFolder scratch;
      const std::string target = scratch.WriteFile("chart.png", "earlier bytes");
      const std::string other = scratch.Path("other.txt");
      pid_t child = fork();
      ASSERT_GE(child, 0);
      if (child == 0)
      {
        // Exit codes: 2 an open failed, 3 the signal did not end the process.
        RemoveTemporariesOnStopSignals();
        WholeFileOutput first, second;
        if (!first.Open(target.c_str()) || !second.Open(other.c_str()))
          _exit(2);
        fputs("new bytes", first.Stream());
        fputs("other", second.Stream());
        if (committed && !first.Commit())
          _exit(2);
        raise(signalNumber);
        _exit(3);
      }
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
      EXPECT_EQ(WTERMSIG(status), signalNumber);
      EXPECT_EQ(ScratchFolder::ReadFile(target), committed ? "new bytes" : "earlier bytes");
      // Only the output itself: neither temporary is left.
      EXPECT_EQ(CleanupFolderNames(scratch.folder), "chart.png ");
    }
}

// Listing waits for the handler: in a program that did not install it (the
// batch program, which keeps its own stop handling) a removed temporary
// file is simply gone and nothing is remembered.
TEST(TemporaryFileCleanup, RemovingAndForgettingAreHarmlessWithoutTheHandler)
{
  ScratchFolder scratch;
  const std::string path = scratch.WriteFile(".x.part", "bytes");
  ForgetTemporaryFile(path);
  EXPECT_EQ(ScratchFolder::ReadFile(path), "bytes");
  RemoveTemporaryFile(path);
  EXPECT_FALSE(std::filesystem::exists(path));
}
