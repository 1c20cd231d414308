// The program kavex started as a user would: without a display, and with a
// command file shown in windows.
#include "ShellTestSupport.h"

#include <cstdlib>
#include <sys/wait.h>

#ifdef KAVEX_PROGRAM
namespace
{
// Runs kavex in the folder with its settings there; returns the exit status.
// A wrapper (xvfb-run) may give it a display.
int RunKavex(const ShellFolder& folder, const std::string& environment,
             const std::string& arguments, const std::string& wrapper = "")
{
  std::string command = "cd '" + folder.Root + "' && env -u DISPLAY -u WAYLAND_DISPLAY " +
                        "-u QT_QPA_PLATFORM XDG_CONFIG_HOME='" + folder.Root + "/config' " +
                        environment + " " + wrapper + "'" KAVEX_PROGRAM "' " + arguments +
                        " > stdout.txt 2> stderr.txt";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

const char* const IrisCommands = "PROJECT iris-template\n"
                                 "INPUT iris.csv\n"
                                 "BUILDMODEL\n"
                                 "OUTPUT iris-tree.kvx\n"
                                 "REPORT iris-tree-report.txt\n";
} // namespace

TEST(Program, AWindowedStartWithoutADisplaySaysWhatIsNeeded)
{
  ShellFolder folder;
  EXPECT_EQ(RunKavex(folder, "", ""), 2);
  std::string message = ReadFileText(folder.Path("stderr.txt"));
  EXPECT_NE(message.find("needs a display"), std::string::npos) << message;
  EXPECT_NE(message.find("kavex -hide -c=job.cmd"), std::string::npos) << message;
}

TEST(Program, ACommandFileRunsTheSameWithAndWithoutWindows)
{
  ShellFolder folder;
  MakeIrisProject(folder, "iris-template.kvx");
  WriteFileText(folder.Path("job.cmd"), IrisCommands);

  // A display that does not exist: any window (or Qt itself) would fail on it.
  ASSERT_EQ(RunKavex(folder, "DISPLAY=:31999", "-hide -c=job.cmd"), 0)
      << ReadFileText(folder.Path("stderr.txt"));
  std::string hidden = MaskTimes(ReadFileText(folder.Path("job.txt")));
  std::string hiddenReport = MaskTimes(ReadFileText(folder.Path("iris-tree-report.txt")));
  ASSERT_NE(hidden.find("Model Size Summary Report"), std::string::npos);

  if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "xvfb-run is not installed";
  ASSERT_EQ(RunKavex(folder, "LSAN_OPTIONS=suppressions=" KAVEX_FIXTURES "/lsan.supp",
                     "-c=job.cmd", "xvfb-run -a "),
            0)
      << ReadFileText(folder.Path("stderr.txt"));
  EXPECT_EQ(MaskTimes(ReadFileText(folder.Path("job.txt"))), hidden);
  EXPECT_EQ(MaskTimes(ReadFileText(folder.Path("iris-tree-report.txt"))), hiddenReport);
}
#endif

#ifdef KAVEX_PROGRAM
TEST(Program, AFailedCommandFileEndsTheWindowedRunWithStatusOne)
{
  if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "xvfb-run is not installed";
  ShellFolder folder;
  WriteFileText(folder.Path("bad.cmd"), "NOSUCHCOMMAND here\n");
  struct Case
  {
    const char* arguments;
    bool logWritten;
  } cases[] = {{"-c=bad.cmd", true}, {"-c=missing.cmd", false}, {"-verbose -c=bad.cmd", true}};
  for (const Case& c : cases)
  {
    EXPECT_EQ(RunKavex(folder, "LSAN_OPTIONS=suppressions=" KAVEX_FIXTURES "/lsan.supp",
                       c.arguments, "xvfb-run -a "),
              1)
        << c.arguments << ": " << ReadFileText(folder.Path("stderr.txt"));
    std::string log = ReadFileText(folder.Path(c.logWritten ? "bad.txt" : "missing.txt"));
    EXPECT_EQ(!log.empty(), c.logWritten) << c.arguments;
    // An unknown option of a windowed command-file run is said once, on
    // standard error, when the windows start.
    std::string errors = ReadFileText(folder.Path("stderr.txt"));
    size_t at = errors.find("Unrecognized command option: -verbose");
    EXPECT_EQ(at != std::string::npos, std::string(c.arguments).find("-verbose") == 0) << errors;
    if (at != std::string::npos)
    {
      EXPECT_EQ(errors.find("Unrecognized command option: -verbose", at + 1), std::string::npos);
    }
  }
}
#endif
