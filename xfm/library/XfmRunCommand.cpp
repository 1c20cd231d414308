#include "xfm/library/XfmRunCommand.h"
#include "xfm/library/XfmThreads.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

std::vector<std::string> XfmSplitCommandWords(const char* commandLine)
{
  std::vector<std::string> words;
  std::string word;
  bool inWord = false, quoted = false;
  for (const char* c = commandLine; *c; c++)
  {
    if (*c == '"')
    {
      quoted = !quoted;
      inWord = true;
    }
    else if (!quoted && (*c == ' ' || *c == '\t'))
    {
      if (inWord)
        words.push_back(word);
      word.clear();
      inWord = false;
    }
    else
    {
      word += *c;
      inWord = true;
    }
  }
  if (inWord)
    words.push_back(word);
  return words;
}

namespace
{
// Time a stopped program's command has to end after SIGTERM before SIGKILL.
const int KillGraceMs = 1000;
// Pause between two looks at a command that has not ended yet.
const int ReapStepMs = 10;

// True when the command has ended and was reaped (or is no child any more).
bool Reaped(pid_t child)
{
  pid_t r;
  while ((r = waitpid(child, nullptr, WNOHANG)) < 0 && errno == EINTR)
  {
  }
  return r != 0;
}

// Waits for the command, looking at the stop flag between short pauses. The
// command of a stopped program is asked to end (SIGTERM) and killed when it
// has not ended after a grace period.
void Reap(XfmProcess* p, pid_t child, bool stopped)
{
  while (!stopped)
  {
    if (Reaped(child))
      return;
    stopped = !XfmSleepUnlessStopped(p, ReapStepMs);
  }
  if (Reaped(child))
    return;
  kill(child, SIGTERM);
  for (int waited = 0; waited < KillGraceMs; waited += ReapStepMs)
  {
    if (Reaped(child))
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(ReapStepMs));
  }
  kill(child, SIGKILL);
  while (waitpid(child, nullptr, 0) < 0 && errno == EINTR)
  {
  }
}
} // namespace

const char* XfmRunCommand(XfmProcess* p, const std::vector<std::string>& words, std::string& out)
{
  if (words.empty())
    return "Create process failed";
  int pipeEnds[2];
  // Without an output pipe the result is empty and nothing is reported.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0)
    return nullptr;
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0)
  {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return "Create process failed";
  }
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  for (const std::string& w : words)
    argv.push_back(const_cast<char*>(w.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeEnds[1]);
  if (spawned != 0)
  {
    close(pipeEnds[0]);
    return "Create process failed";
  }
  // Read until the command (and whatever inherited the pipe) closes it,
  // looking at the stop flag between waits of at most 100 ms.
  bool stopped = false;
  char piece[1024];
  for (;;)
  {
    if (XfmStopRequested(p))
    {
      stopped = true;
      break;
    }
    struct pollfd ready = {pipeEnds[0], POLLIN, 0};
    int n = poll(&ready, 1, 100);
    if (n < 0 && errno != EINTR)
      break;
    if (n <= 0)
      continue;
    ssize_t got = read(pipeEnds[0], piece, sizeof piece);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
      continue;
    if (got <= 0)
      break;
    out.append(piece, (size_t)got);
  }
  close(pipeEnds[0]);
  Reap(p, child, stopped);
  return nullptr;
}
