// The inputs of a run that no output may replace, and the refusal of an
// output named as one of them.
#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "RunTestSupport.h"
#include "project/ProjectClass.h"
#include "project/RunInputs.h"

// Each input is found under its own name, through a symbolic or a hard
// link and with another spelling of its path; other files are none.
TEST(RunInputs, InputsAreFoundUnderAnyName)
{
  RunTestFolder folder;
  ProjectClass project;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s",
           folder.Write("data.csv", "a,b\n1,2\n").c_str());
  snprintf(project.ScoreInputFileName, sizeof(project.ScoreInputFileName), "%s",
           folder.Write("score.csv", "a,b\n").c_str());
  snprintf(project.OpenedProjectPath, sizeof(project.OpenedProjectPath), "%s",
           folder.Write("t.kvx", "project").c_str());
  SetRunCommandFile(folder.Write("job.cmd", "RUN\n").c_str());
  ASSERT_EQ(symlink(folder.File("data.csv").c_str(), folder.File("link.csv").c_str()), 0);
  ASSERT_EQ(link(folder.File("t.kvx").c_str(), folder.File("hard.kvx").c_str()), 0);
  folder.Write("other.csv", "a,b\n");
  struct Case
  {
    std::string path;
    const char* role; // null: no input
  };
  const Case cases[] = {
      {folder.File("data.csv"), "data"},
      {folder.File("link.csv"), "data"},
      {folder.path + "/./data.csv", "data"},
      {folder.File("score.csv"), "score input"},
      {folder.File("hard.kvx"), "project template"},
      {folder.File("job.cmd"), "command"},
      {folder.File("other.csv"), nullptr},
      {folder.File("absent.csv"), nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases)
  {
    const char* role = FindRunInputNamed(&project, c.path.c_str());
    EXPECT_EQ(std::string(role ? role : "(none)"), std::string(c.role ? c.role : "(none)"))
        << c.path;
  }
  SetRunCommandFile(nullptr);
  EXPECT_EQ(FindRunInputNamed(&project, folder.File("job.cmd").c_str()), nullptr);
}

// The refusal is a report line and the run's FailedOutputMessage; the
// input is not touched.
TEST(RunInputs, AnOutputNamedAsAnInputIsRefused)
{
  RunTestFolder folder;
  ProjectClass project;
  std::string data = folder.Write("data.csv", "a,b\n1,2\n");
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", data.c_str());
  EXPECT_FALSE(RefuseOutputNamedAsInput(&project, folder.File("out.csv").c_str(), "out file"));
  EXPECT_EQ(project.FailedOutputMessage[0], '\0');
  EXPECT_TRUE(RefuseOutputNamedAsInput(&project, data.c_str(), "cluster center file"));
  EXPECT_EQ(std::string(project.FailedOutputMessage),
            "The cluster center file is the data file: " + data);
  EXPECT_NE(ReportWithoutCr(project).find("\nError --> The cluster center file is the data file: " +
                                          data + "\n\n"),
            std::string::npos);
  EXPECT_EQ(ReadWholeFile(data), "a,b\n1,2\n");
}
