// Runs of the program kavex that an attacker shapes: over-long command-file
// lines, outputs that name one file twice, settings files that never end,
// stop signals that come twice. Each run is checked for its exit status,
// its message, and that every input and earlier output is byte for byte
// what it was, with nothing left beside.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <sys/stat.h>
#include <string>

#include <unistd.h>

#include "BatchTestSupport.h"
#include "deploy/InstallModelTypes.h"
#include "project/ModelSettings.h"
#include "project/ProjectClass.h"

namespace
{
struct HardenedRunTest : ::testing::Test
{
  BatchFolder folder;

  std::string Read(const std::string& name) { return ReadWholeFile(folder.Path(name)); }
  int Kavex(const std::string& arguments) { return folder.Run("'" KAVEX_PROGRAM "' " + arguments); }
  // The template `project` of the data file `data` (target y, a category),
  // with the settings ("-set=..." options) the program kavex-template takes.
  void MakeTemplate(const std::string& data, const std::string& settings, const std::string& project)
  {
    ASSERT_EQ(folder.Run("'" KAVEX_TEMPLATE_PROGRAM "' -data=" + data + " -target=y -categorical=y " +
                         settings + " " + project),
              0)
        << Read("stderr.txt");
  }
  // Builds the model of `project` from `data` by the command file stem.cmd
  // (its log stem.txt), saving it in `built`.
  void BuildModel(const std::string& stem, const std::string& project, const std::string& data,
                  const std::string& built)
  {
    folder.Write(stem + ".cmd",
                 "PROJECT " + project + "\nINPUT " + data + "\nBUILDMODEL\nOUTPUT " + built + "\n");
    ASSERT_EQ(Kavex("-hide -c=" + stem + ".cmd"), 0) << Read(stem + ".txt");
  }
  // A small data file and a single-tree template of it, its model built and
  // saved in built.kvx.
  void MakeBuiltProject()
  {
    folder.Write("data.csv", SmallData);
    ASSERT_NO_FATAL_FAILURE(MakeTemplate("data.csv", "-set=ModelType=1", "t.kvx"));
    ASSERT_NO_FATAL_FAILURE(BuildModel("build", "t.kvx", "data.csv", "built.kvx"));
  }
  static constexpr const char* SmallData = "a,b,y\n1,2,A\n2,1,B\n3,4,A\n4,3,B\n5,6,A\n6,5,B\n";
  // The names in the folder, but the program's standard output and error
  // and the settings folder.
  std::set<std::string> Names()
  {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Root))
    {
      std::string name = entry.path().filename().string();
      if (name != "stdout.txt" && name != "stderr.txt" && name != "config")
        names.insert(name);
    }
    return names;
  }
};
} // namespace

// A comment line longer than a statement may be once ran its tail as the
// next statement: here an OUTPUT that saved the project. The line is now an
// error naming it, and nothing of it runs.
TEST_F(HardenedRunTest, TheTailOfAnOverlongLineNeverRuns)
{
  for (const std::string comment : {"!", "//", "REM ", "NOTE "})
  {
    SCOPED_TRACE(comment);
    std::string line = comment + std::string(4996 - comment.size(), 'x') + "OUTPUT evil.kvx";
    const std::string commands = line + "\nRUN\n";
    folder.Write("job.cmd", commands);
    EXPECT_EQ(Kavex("-hide -c=job.cmd -project=failed.kvx"), 1) << Read("job.txt");
    EXPECT_NE(Read("job.txt").find("Error --> Line 1 is longer than 4996 characters: its "
                                   "statement is not run.\n"),
              std::string::npos)
        << Read("job.txt");
    EXPECT_EQ(Read("job.cmd"), commands);
    // The run failed: the project goes where a failed run saves it, and
    // nowhere else.
    EXPECT_EQ(Names(), (std::set<std::string>{"job.cmd", "job.txt", "failed.kvx"}));
    std::filesystem::remove(folder.Path("failed.kvx"));
  }
}

// A file to score keeps the rules of a data file's header that INPUT
// applies: a first line longer than 499,999 characters and two columns of
// one name are refused with INPUT's own lines, and nothing is written.
TEST_F(HardenedRunTest, ScoringRefusesTheHeadersInputRefuses)
{
  ASSERT_NO_FATAL_FAILURE(MakeBuiltProject());
  const struct
  {
    std::string header;
    std::string reportLine;
  } cases[] = {
      {"a,b,y," + std::string(600000, 'z'),
       "--> Error: The first row of the data file is longer than 499999 characters.\n"},
      {"a,b,y,b", "--> Error: The same variable name appears more than once in the data file: b\n"},
      {"a,B,y,b", "--> Error: The same variable name appears more than once in the data file: b\n"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.reportLine);
    // INPUT refuses the file with the line...
    const std::string scored = c.header + "\n1,2,A,7\n2,1,B,8\n";
    folder.Write("score.csv", scored);
    folder.Write("input.cmd", "PROJECT t.kvx\nINPUT score.csv\nBUILDMODEL\n");
    EXPECT_EQ(Kavex("-hide -c=input.cmd"), 1);
    EXPECT_NE(Read("input.txt").find(c.reportLine), std::string::npos) << Read("input.txt").substr(0, 3000);
    // ... and so does scoring, which leaves the earlier scored file.
    folder.Write("scored.csv", "earlier\n");
    folder.Write("score.cmd", "PROJECT built.kvx\nSCOREINPUT score.csv\nSCOREOUTPUT scored.csv\n");
    const std::string project = Read("built.kvx");
    EXPECT_EQ(Kavex("-hide -c=score.cmd"), 1);
    const std::string log = Read("score.txt");
    EXPECT_NE(log.find(c.reportLine), std::string::npos) << log.substr(0, 3000);
    EXPECT_EQ(log.find("records were scored"), std::string::npos) << log.substr(0, 3000);
    EXPECT_EQ(Read("scored.csv"), "earlier\n");
    EXPECT_EQ(Read("score.csv"), scored);
    EXPECT_EQ(Read("built.kvx"), project);
    EXPECT_EQ(Names(), (std::set<std::string>{"data.csv", "t.kvx", "build.cmd", "build.txt", "built.kvx",
                                              "input.cmd", "input.txt", "score.cmd", "score.txt",
                                              "score.csv", "scored.csv", "t_Log.txt"}));
  }
}

// A second stop signal ends kavex at once, by the signal (exit 143 for
// SIGTERM, 130 for SIGINT, as a shell says): the temporary file of the
// output it was writing goes with it, and the earlier file stays byte for
// byte. The hidden ".scored.csv.part..." or ".v.kvx.kvxsave..." file was
// left behind.
TEST_F(HardenedRunTest, ASecondStopSignalLeavesNoTemporaryFile)
{
  ASSERT_NO_FATAL_FAILURE(MakeBuiltProject());
  std::string rows = "a,b,y\n";
  for (int i = 0; i < 200000; i++)
    rows += std::to_string(i % 7) + "," + std::to_string(i % 5) + "," + (i % 2 ? "A\n" : "B\n");
  folder.Write("big.csv", rows);
  folder.Write("score.cmd", "PROJECT built.kvx\nSCOREINPUT big.csv\nSCOREOUTPUT scored.csv\n");
  // A forest of a few thousand rows saves a project of some megabytes.
  std::string forestRows = "a,b,y\n";
  for (int i = 0; i < 3000; i++)
    forestRows += std::to_string(i * 7919 % 1000) + "," + std::to_string(i * 104729 % 997) + "," +
                  (i * 31 % 7 < 3 ? "A\n" : "B\n");
  folder.Write("forest.csv", forestRows);
  ASSERT_NO_FATAL_FAILURE(
      MakeTemplate("forest.csv", "-set=ModelType=3 -set=ForestTreeCount=20", "forest.kvx"));
  ASSERT_NO_FATAL_FAILURE(BuildModel("forest", "forest.kvx", "forest.csv", "grown.kvx"));
  folder.Write("save.cmd", "PROJECT grown.kvx\nOUTPUT v.kvx\n");
  std::set<std::string> names = Names(); // what each case leaves, the cases before included
  const struct
  {
    const char* commands;
    const char* output;    // the earlier file the run writes over
    const char* temporary; // how its temporary file's name starts
    int signal;
  } cases[] = {
      {"score.cmd", "scored.csv", ".scored.csv.part", SIGTERM},
      {"score.cmd", "scored.csv", ".scored.csv.part", SIGINT},
      {"save.cmd", "v.kvx", ".v.kvx.kvxsave", SIGTERM},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(std::string(c.commands) + " signal " + std::to_string(c.signal));
    // On a loaded machine the first signal's stop can finish the run
    // before the second arrives (exit 1, cleaned up as a first stop): the
    // case is tried again until the second signal meets the write.
    bool secondSignalMet = false;
    for (int attempt = 0; attempt < 8 && !secondSignalMet; attempt++)
    {
      folder.Write(c.output, "earlier\n");
      std::map<std::string, std::string> before;
      for (const std::string& name : Names())
        before[name] = Read(name);
      pid_t child = folder.StartKavex(c.commands);
      ASSERT_GT(child, 0);
      // Once the output is being written: two signals, 1 ms apart.
      auto writing = [&] {
        for (const std::string& name : Names())
          if (name.rfind(c.temporary, 0) == 0)
            return true;
        return false;
      };
      bool seen = false;
      for (int wait = 0; wait < 60000 && !seen; wait++)
        if (!(seen = writing()))
          usleep(1000);
      if (seen)
      {
        kill(child, c.signal);
        usleep(1000);
        kill(child, c.signal);
      }
      int status = WaitForChild(child, 60);
      ASSERT_TRUE(seen) << Read("score.txt") << Read("save.txt");
      secondSignalMet = status == 128 + c.signal;
      // Otherwise the signals came too late for the write: the first one's
      // stop ended the run (exit 1), or the write was done before them (the
      // new file stands, exit 0 or 1). Neither leaves a temporary file.
      if (!secondSignalMet)
      {
        EXPECT_TRUE(status == 1 || status == 0) << status;
      }
      // Nothing is beside, and every other file is as it was (the batch
      // log aside); the output is the earlier file when the second signal
      // met its write.
      names.insert(c.output);
      names.insert(std::string(c.commands).substr(0, std::string(c.commands).size() - 4) + ".txt");
      EXPECT_EQ(Names(), names);
      for (const auto& file : before)
      {
        if (file.first == "score.txt" || file.first == "save.txt" ||
            (file.first == c.output && !secondSignalMet))
          continue;
        EXPECT_TRUE(Read(file.first) == file.second) << file.first;
      }
    }
    EXPECT_TRUE(secondSignalMet) << "the second signal never met the write";
  }
}

// Two outputs of one run that name one file (under any name or link) are
// refused before anything is written, with a line naming both statements:
// the later output replaced the earlier without a word (the batch log
// replaced by the report, the scored file by the report or the header of a
// translation).
TEST_F(HardenedRunTest, TwoOutputsOfOneRunUnderOneNameAreRefused)
{
  ASSERT_NO_FATAL_FAILURE(MakeBuiltProject());
  ASSERT_EQ(symlink("x.txt", folder.Path("link.txt").c_str()), 0);
  const struct
  {
    std::string options;
    std::string statements;
    std::string message; // in the batch log job.txt, or (-log=) on standard error
  } cases[] = {
      {"-log=r.txt", "REPORT r.txt\n", "The batch log and the REPORT statement name one file: r.txt"},
      {"-log=o.kvx", "OUTPUT o.kvx\n", "The batch log and the OUTPUT statement name one file: o.kvx"},
      {"-log=x.txt", "SCOREINPUT data.csv\nSCOREOUTPUT x.txt\n",
       "The batch log and the SCOREOUTPUT statement name one file: x.txt"},
      {"", "SCOREINPUT data.csv\nSCOREOUTPUT x.txt\nREPORT x.txt\n",
       "Error --> The REPORT statement and the SCOREOUTPUT statement name one file: x.txt\n"},
      {"", "SCOREINPUT data.csv\nSCOREOUTPUT x.txt\nREPORT link.txt\n",
       "Error --> The REPORT statement and the SCOREOUTPUT statement name one file: link.txt\n"},
      {"", "SCOREINPUT data.csv\nSCOREOUTPUT d.h\nTRANSLATE d.c\n",
       "Error --> The SCOREOUTPUT statement and the TRANSLATE statement (the header it writes) name "
       "one file: d.h\n"},
      {"", "OUTPUT d.c\nTRANSLATE d.sas\n",
       "Error --> The OUTPUT statement and the TRANSLATE statement name one file: d.c\n"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.statements);
    for (const char* name : {"r.txt", "o.kvx", "x.txt", "d.h", "d.c"})
      folder.Write(name, std::string("earlier ") + name);
    std::filesystem::remove(folder.Path("job.txt"));
    const std::set<std::string> before = Names();
    const std::string project = Read("built.kvx");
    folder.Write("job.cmd", "PROJECT built.kvx\n" + c.statements);
    EXPECT_EQ(Kavex("-hide -c=job.cmd " + c.options), 1) << Read("job.txt");
    if (c.options.empty())
      EXPECT_NE(Read("job.txt").find(c.message), std::string::npos) << Read("job.txt");
    else
      EXPECT_NE(Read("stderr.txt").find(c.message), std::string::npos) << Read("stderr.txt");
    EXPECT_EQ(Read("job.txt").find("Starting step"), std::string::npos) << Read("job.txt");
    for (const char* name : {"r.txt", "o.kvx", "x.txt", "d.h", "d.c"})
      EXPECT_EQ(Read(name), std::string("earlier ") + name);
    EXPECT_EQ(Read("built.kvx"), project);
    std::set<std::string> after = before;
    after.insert("job.cmd");
    if (c.options.empty())
      after.insert("job.txt");
    EXPECT_EQ(Names(), after);
  }
  // A split translation writes an internal header and numbered files too.
  ASSERT_NO_FATAL_FAILURE(
      MakeTemplate("data.csv", "-set=ModelType=1 -set=TranslationMultipleFiles=1", "split.kvx"));
  folder.Write("job.cmd", "PROJECT split.kvx\nINPUT data.csv\nBUILDMODEL\nSCOREINPUT data.csv\n"
                          "SCOREOUTPUT d_001.c\nREPORT d_Internal.h\nTRANSLATE d.c\n");
  EXPECT_EQ(Kavex("-hide -c=job.cmd"), 1) << Read("job.txt");
  for (const char* line : {"Error --> The REPORT statement and the TRANSLATE statement (the internal header "
                           "it writes) name one file: d_Internal.h\n",
                           "Error --> The SCOREOUTPUT statement and the TRANSLATE statement (a numbered "
                           "source file it writes) name one file: d_001.c\n"})
    EXPECT_NE(Read("job.txt").find(line), std::string::npos) << Read("job.txt");
  EXPECT_FALSE(std::filesystem::exists(folder.Path("d_001.c")));
  EXPECT_FALSE(std::filesystem::exists(folder.Path("d_Internal.h")));

  // A later statement of the same kind replaces the earlier one, as before.
  folder.Write("job.cmd", "PROJECT built.kvx\nSCOREINPUT data.csv\nSCOREOUTPUT x.txt\nSCOREOUTPUT x.txt\n");
  EXPECT_EQ(Kavex("-hide -c=job.cmd"), 0) << Read("job.txt");
}

// A settings file that never ends (a link to /dev/zero) or whose open would
// wait (a FIFO) is ignored with a line on standard error, and the run goes
// on with the defaults (it read 1 GB in 10 s, or waited for ever).
TEST_F(HardenedRunTest, ASettingsFileThatNeverEndsIsIgnored)
{
  ASSERT_NO_FATAL_FAILURE(MakeBuiltProject());
  const std::string settings = folder.Path("config/kavex/settings.ini");
  std::filesystem::create_directories(folder.Path("config/kavex"));
  folder.Write("score.cmd", "PROJECT built.kvx\nSCOREINPUT data.csv\nSCOREOUTPUT scored.csv\n");
  for (bool fifo : {false, true})
  {
    SCOPED_TRACE(fifo ? "FIFO" : "/dev/zero");
    std::filesystem::remove(settings);
    std::filesystem::remove(folder.Path("scored.csv"));
    ASSERT_EQ(fifo ? mkfifo(settings.c_str(), 0600) : symlink("/dev/zero", settings.c_str()), 0);
    const std::string project = Read("built.kvx");
    EXPECT_EQ(folder.Run("timeout -s KILL 60 '" KAVEX_PROGRAM "' -hide -c=score.cmd"), 0)
        << Read("score.txt") << Read("stderr.txt");
    EXPECT_NE(Read("stderr.txt").find("The settings file is not a regular file and is ignored: " + settings +
                                      "\n"),
              std::string::npos)
        << Read("stderr.txt");
    EXPECT_NE(Read("score.txt").find("6 records were scored."), std::string::npos) << Read("score.txt");
    EXPECT_EQ(Read("built.kvx"), project);
    EXPECT_EQ(Read("data.csv"), SmallData);
    struct stat status;
    ASSERT_EQ(lstat(settings.c_str(), &status), 0);
    EXPECT_TRUE(fifo ? S_ISFIFO(status.st_mode) : S_ISLNK(status.st_mode));
  }
}

// A template whose stored settings lie outside their bounds (a damaged or
// hand-made file: the project file keeps any value) fails BUILDMODEL with a
// line naming the setting and its allowed values; it failed without a word
// of why.
TEST_F(HardenedRunTest, ASettingOutOfItsBoundsIsNamed)
{
  folder.Write("data.csv", SmallData);
  ASSERT_NO_FATAL_FAILURE(MakeTemplate("data.csv", "-set=ModelType=2", "t.kvx"));
  InstallAllModelTypes();
  const struct
  {
    const char* setting;
    double value;
    const char* line;
  } cases[] = {
      {"BoostValidationPercent", 100,
       "Error --> The setting BoostValidationPercent is 100; it must be from 1 to 99.\n"},
      {"BoostMaxTrees", 0, "Error --> The setting BoostMaxTrees is 0; it must be at least 1.\n"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.setting);
    {
      ProjectClass project;
      ASSERT_EQ(project.OpenProject(folder.Path("t.kvx").c_str(), nullptr, nullptr), 0);
      StoreSettingNumber(&project, FindSettingByName(c.setting), c.value);
      char message[400] = "";
      ASSERT_EQ(project.SaveProjectFile(folder.Path("damaged.kvx").c_str(), message, sizeof(message)), 0)
          << message;
    }
    const std::string damaged = Read("damaged.kvx");
    folder.Write("build.cmd", "PROJECT damaged.kvx\nINPUT data.csv\nBUILDMODEL\n");
    EXPECT_EQ(Kavex("-hide -c=build.cmd"), 1) << Read("build.txt");
    EXPECT_NE(Read("build.txt").find(c.line), std::string::npos) << Read("build.txt");
    EXPECT_EQ(Read("damaged.kvx"), damaged);
    EXPECT_EQ(Read("data.csv"), SmallData);
  }
}

// A translation that fails says why in the batch log as an error line of its
// step, before the closing section (the line had no "Error --> " and came
// only with the report, after it).
TEST_F(HardenedRunTest, ATranslationRefusalIsAnErrorLineOfItsStep)
{
  ASSERT_NO_FATAL_FAILURE(MakeBuiltProject());
  folder.Write("d.h", SmallData);
  const struct
  {
    std::string commands;
    std::string line;
  } cases[] = {
      {"PROJECT built.kvx\nINPUT d.h\nBUILDMODEL\nTRANSLATE d.c\n",
       "Error --> The translation file is the data file: d.h\n"},
      {"PROJECT t.kvx\nTRANSLATE m.c\n",
       "Error --> No source code was written: no model has been built for the project.\n"},
  };
  for (const auto& c : cases)
  {
    SCOPED_TRACE(c.line);
    folder.Write("job.cmd", c.commands);
    EXPECT_EQ(Kavex("-hide -c=job.cmd"), 1) << Read("job.txt");
    const std::string log = Read("job.txt");
    const size_t at = log.find(c.line);
    EXPECT_NE(at, std::string::npos) << log;
    EXPECT_LT(at, log.find("========  Completed the Analysis")) << log;
    EXPECT_GT(at, log.find("Starting step: translate the model")) << log;
    EXPECT_EQ(Read("d.h"), SmallData);
    for (const char* name : {"d.c", "m.c", "m.h"})
      EXPECT_FALSE(std::filesystem::exists(folder.Path(name))) << name;
  }
}
