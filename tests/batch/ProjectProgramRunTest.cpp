// A project's program in the runs of the program kavex: it runs once per
// pass over the records, its #include files are found as any source's, and
// a program that never ends is stopped by a signal as Stop stops it in the
// window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "BatchTestSupport.h"

namespace
{
struct ProjectProgramRunTest : ::testing::Test
{
  BatchFolder folder;

  std::string Read(const std::string& name) { return ReadWholeFile(folder.Path(name)); }
  int Kavex(const std::string& arguments) { return folder.Run("'" KAVEX_PROGRAM "' " + arguments); }
  // kavex-template with a program, as a user makes a template.
  int Template(const std::string& arguments)
  {
    return folder.Run("'" KAVEX_TEMPLATE_PROGRAM "' " + arguments);
  }

  // Starts kavex -hide -c=commands in the folder (BatchFolder::StartKavex).
  pid_t Start(const std::string& commands) { return folder.StartKavex(commands); }

  // The file's text without its CR bytes (a program's text files end
  // their lines with CR LF).
  std::string ReadLines(const std::string& name)
  {
    std::string text = Read(name);
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
  }

  // Waits until the file holds the text, at most `seconds`; false if not.
  bool WaitForText(const std::string& name, const std::string& text, int seconds)
  {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end)
    {
      if (Read(name).find(text) != std::string::npos)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  int WaitForExit(pid_t child, int seconds) { return WaitForChild(child, seconds); }
};

const char DataWithTextInThirdColumn[] = "x1,x2,x3,y\n"
                                         "1,2,a,A\n"
                                         "2,1,b,B\n"
                                         "3,4,a,A\n"
                                         "4,3,b,B\n"
                                         "5,6,a,A\n"
                                         "6,5,b,B\n"
                                         "7,8,a,A\n"
                                         "8,7,b,B\n";

// A program's StartRun and EndRun run once per pass over the records, also
// when text at the first record turns a column that was read as numbers
// categorical (the read used to start again after StartRun had run).
TEST_F(ProjectProgramRunTest, StartRunAndEndRunRunOncePerBuildAndPerScoring)
{
  folder.Write("data.csv", DataWithTextInThirdColumn);
  folder.Write("runs.xfm", "int Note(string text)\n{\n  int h;\n  h = FOPEN(\"runs.txt\", \"A\");\n"
                           "  FPRINTF(h, \"%s\\n\", text);\n  FCLOSE(h);\n  return 0;\n}\n"
                           "int StartRun()\n{\n  Note(\"StartRun\");\n  return 0;\n}\n"
                           "int EndRun()\n{\n  Note(\"EndRun\");\n  return 0;\n}\n"
                           "int main()\n{\n  return 1;\n}\n");
  ASSERT_EQ(Template("-data=data.csv -target=y -categorical=y -set=ModelType=1 -program=runs.xfm t.kvx"), 0)
      << Read("stderr.txt");

  folder.Write("runs.txt", "");
  folder.Write("build.cmd", "PROJECT t.kvx\nINPUT data.csv\nBUILDMODEL\nOUTPUT built.kvx\n");
  ASSERT_EQ(Kavex("-hide -c=build.cmd"), 0) << Read("build.txt");
  EXPECT_NE(Read("build.txt").find("Numeric variable x3 has a non-numeric value on data record 1: a."),
            std::string::npos)
      << Read("build.txt");
  EXPECT_EQ(ReadLines("runs.txt"), "StartRun\nEndRun\n");

  folder.Write("runs.txt", "");
  folder.Write("score.cmd", "PROJECT built.kvx\nSCOREINPUT data.csv\nSCOREOUTPUT scored.csv\n");
  ASSERT_EQ(Kavex("-hide -c=score.cmd"), 0) << Read("score.txt");
  EXPECT_EQ(ReadLines("runs.txt"), "StartRun\nEndRun\n");
}

// A relative #include of a project's program: beside the program's file
// when kavex-template reads it, beside the project file in a later run (the
// project keeps the program's text, not where it came from), and in the
// folders of QOXPATH.
TEST_F(ProjectProgramRunTest, IncludeFilesOfAProjectsProgramAreFound)
{
  folder.Write("iris.csv", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/iris.csv"));
  ASSERT_EQ(folder.Run("mkdir programs library"), 0);
  folder.Write("programs/area.xfm", "#include \"area.xfh\"\nreal PETAL_AREA;\n"
                                    "int main()\n{\n  PETAL_AREA = Area(PETAL_LENGTH, PETAL_WIDTH);\n  return 1;\n}\n");
  folder.Write("programs/area.xfh", "real Area(real a, real b)\n{\n  return a * b;\n}\n");
  const std::string options = "-data=iris.csv -target=species -categorical=species -set=ModelType=1 ";
  ASSERT_EQ(Template(options + "-program=programs/area.xfm t.kvx"), 0) << Read("stderr.txt");

  folder.Write("build.cmd", "PROJECT t.kvx\nINPUT iris.csv\nBUILDMODEL\n");
  EXPECT_EQ(Kavex("-hide -c=build.cmd"), 1);
  EXPECT_NE(Read("build.txt").find("Unable to open #include file: area.xfh"), std::string::npos)
      << Read("build.txt");
  folder.Write("area.xfh", Read("programs/area.xfh"));
  EXPECT_EQ(Kavex("-hide -c=build.cmd"), 0) << Read("build.txt");

  // From the folders of the path variable, for kavex-template and the run.
  folder.Write("library/lib.xfh", Read("programs/area.xfh"));
  folder.Write("onpath.xfm", "#include \"lib.xfh\"\nreal PETAL_AREA;\n"
                             "int main()\n{\n  PETAL_AREA = Area(PETAL_LENGTH, PETAL_WIDTH);\n  return 1;\n}\n");
  EXPECT_EQ(Template(options + "-program=onpath.xfm p.kvx"), 1);
  const std::string path = "QOXPATH='" + folder.Root + "/library' ";
  ASSERT_EQ(folder.Run(path + "'" KAVEX_TEMPLATE_PROGRAM "' " + options + "-program=onpath.xfm p.kvx"), 0)
      << Read("stderr.txt");
  folder.Write("path.cmd", "PROJECT p.kvx\nINPUT iris.csv\nBUILDMODEL\n");
  EXPECT_EQ(folder.Run(path + "'" KAVEX_PROGRAM "' -hide -c=path.cmd"), 0) << Read("path.txt");
}

// SIGINT, SIGTERM and SIGHUP stop a batch run as Stop does in the window: a
// program that never ends, or one that stores rows without end, ends with
// "Analysis aborted.", the log and the report say so, the outputs of
// earlier runs stay as they were (the XML report of a project that asks
// for one included), and the exit status is 1.
TEST_F(ProjectProgramRunTest, AStopSignalEndsARunawayProgram)
{
  folder.Write("iris.csv", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/iris.csv"));
  const struct
  {
    const char* program;
    int signal;
  } cases[] = {
      {"int main()\n{\n  while (1)\n    ;\n  return 1;\n}\n", SIGTERM},
      {"int main()\n{\n  while (1)\n    STOREDATA();\n  return 1;\n}\n", SIGTERM},
      {"int main()\n{\n  while (1)\n    ;\n  return 1;\n}\n", SIGINT},
      {"int main()\n{\n  while (1)\n    ;\n  return 1;\n}\n", SIGHUP},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::string(c.program) + " signal " + std::to_string(c.signal));
    folder.Write("endless.xfm", c.program);
    ASSERT_EQ(Template("-data=iris.csv -target=species -categorical=species -set=ModelType=1 "
                       "-set=WriteXmlReport=1 -program=endless.xfm t.kvx"),
              0)
        << Read("stderr.txt");
    for (const char* name : {"out.kvx", "scored.csv", "model.c", "report.xml"})
      folder.Write(name, std::string("earlier ") + name);
    folder.Write("endless.cmd", "PROJECT t.kvx\nINPUT iris.csv\nBUILDMODEL\nOUTPUT out.kvx\n"
                                "REPORT report.txt\nXML report.xml\nSCOREINPUT iris.csv\nSCOREOUTPUT scored.csv\n"
                                "TRANSLATE model.c\n");
    unlink(folder.Path("endless.txt").c_str()); // the log of the case before
    pid_t child = Start("endless.cmd");
    ASSERT_GT(child, 0);
    // The build has started: the program runs on the first record.
    bool started = WaitForText("endless.txt", "Starting step: build the model", 120);
    if (started)
      kill(child, c.signal);
    int status = WaitForExit(child, 120);
    ASSERT_TRUE(started) << Read("endless.txt");
    EXPECT_EQ(status, 1) << Read("endless.txt") << Read("stderr.txt");
    std::string log = Read("endless.txt");
    EXPECT_NE(log.find("Error --> Analysis aborted.\n"), std::string::npos) << log;
    EXPECT_NE(log.find("The run was stopped by signal " + std::to_string(c.signal)), std::string::npos) << log;
    EXPECT_EQ(log.find("Starting step: score"), std::string::npos) << log;
    EXPECT_NE(Read("report.txt").find("--> Error: Analysis aborted.\nThe analysis was stopped by signal " +
                                      std::to_string(c.signal) + " ("),
              std::string::npos)
        << Read("report.txt");
    for (const char* name : {"out.kvx", "scored.csv", "model.c", "report.xml"})
      EXPECT_EQ(Read(name), std::string("earlier ") + name);
  }
}
// A stop signal while the model is being built (a parameter search of a
// large grid, stopped once its first point is in the batch log) ends the
// build as an aborted analysis: the XML report and the other outputs of an
// earlier run stay as they were, and the exit status is 1.
TEST_F(ProjectProgramRunTest, AStopSignalDuringTheBuildLeavesTheEarlierXmlReport)
{
  folder.Write("iris.csv", ReadWholeFile(KAVEX_SOURCE_DIR "/examples/iris.csv"));
  ASSERT_EQ(Template("-data=iris.csv -target=species -categorical=species -set=ModelType=5 "
                     "-set=SvmGridIntervals=40 -set=SvmPatternSearch=0 -set=SvmValidationMethod=1 "
                     "-set=WriteXmlReport=1 t.kvx"),
            0)
      << Read("stderr.txt");
  for (const char* name : {"out.kvx", "report.xml"})
    folder.Write(name, std::string("earlier ") + name);
  folder.Write("search.cmd", "PROJECT t.kvx\nINPUT iris.csv\nBUILDMODEL\nOUTPUT out.kvx\n"
                             "REPORT report.txt\nXML report.xml\n");
  pid_t child = Start("search.cmd");
  ASSERT_GT(child, 0);
  bool searching = WaitForText("search.txt", "SVM grid search: point 1 of 1600 judged", 120);
  if (searching)
    kill(child, SIGTERM);
  int status = WaitForExit(child, 120);
  ASSERT_TRUE(searching) << Read("search.txt");
  EXPECT_EQ(status, 1) << Read("search.txt") << Read("stderr.txt");
  std::string log = Read("search.txt");
  EXPECT_NE(log.find("The run was stopped by signal " + std::to_string(SIGTERM)), std::string::npos) << log;
  // The report and the analysis's own report log name the signal, once.
  const std::string stopped = "--> Error: Analysis aborted.\nThe analysis was stopped by signal " +
                              std::to_string(SIGTERM) + " (Terminated).\n";
  for (const char* name : {"report.txt", "t_Log.txt"})
  {
    const std::string text = Read(name);
    EXPECT_NE(text.find(stopped), std::string::npos) << name << "\n" << text;
    EXPECT_EQ(text.find(stopped), text.rfind(stopped)) << name << "\n" << text;
  }
  for (const char* name : {"out.kvx", "report.xml"})
    EXPECT_EQ(Read(name), std::string("earlier ") + name);
}
} // namespace
