// Record framing, the results of opening a file, and saving: the header
// bytes, results 0, 1 and 2, the data-file path, and saves that fail
// without touching the old file.
#include "ProjectFileTestSupport.h"

#include <signal.h>
#include <sys/resource.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>

#include "platform/StopSignals.h"

namespace
{

TEST(ProjectFileFraming, SavedFileStartsWithTheMainRecordHeader)
{
  ScratchFolder folder;
  ProjectClass project;
  std::string path = folder.Path("p.kvx");
  ASSERT_EQ(project.SaveProjectFile(path.c_str(), nullptr, 0), 0);
  FileBytes bytes = ReadWholeFile(path);
  ASSERT_GT(bytes.size(), (size_t)ProjectRecordHeaderSize);
  const unsigned char start[] = {0x21, 0x43, 0x34, 0x12, 0x24, 0x01, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(memcmp(bytes.data(), start, sizeof(start)), 0);
  uint32_t body = bytes[20] | bytes[21] << 8 | bytes[22] << 16 | (uint32_t)bytes[23] << 24;
  EXPECT_EQ(body, bytes.size() - ProjectRecordHeaderSize) << "no tree records without a forest";
  for (int i = 24; i < ProjectRecordHeaderSize; i++)
    ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(bytes.back(), 0) << "the body ends its list";
}

TEST(ProjectFileFraming, OpenResults)
{
  ScratchFolder folder;
  FileBytes validBody{17, 3, 'a', 'b', 'c', 0};
  FileBytes otherMagic = MakeMainRecord(validBody);
  otherMagic[0] = 0xFF; // read as the varint of a tag above 800
  FileBytes tooLong = MakeMainRecord(validBody);
  tooLong[20] = 200; // body longer than the bytes present
  FileBytes tag801 = MakeMainRecord(FileBytes{0xA1, 0x06, 1, 5, 0});
  FileBytes pastEnd = MakeMainRecord(FileBytes{17, 9, 'a', 'b', 0});
  FileBytes header23 = MakeMainRecord(validBody, 23);
  FileBytes header1001 = MakeMainRecord(validBody);
  header1001[4] = 0xE9;
  header1001[5] = 0x03;
  // A file cut inside its 292-byte header used to open as an empty project.
  FileBytes whole = MakeMainRecord(validBody);
  FileBytes cut100(whole.begin(), whole.begin() + 100), cut200(whole.begin(), whole.begin() + 200);
  FileBytes cut6(whole.begin(), whole.begin() + 6);

  struct Case
  {
    const char* Name;
    FileBytes Bytes;
    int Expected;
    const char* Title; // title read on success
  } cases[] = {
      // A file that is there but empty is damaged, not absent.
      {"empty file", FileBytes{}, 2, ""},
      {"cut to 100 bytes", cut100, 2, ""},
      {"cut to 200 bytes", cut200, 2, ""},
      {"cut inside the header length", cut6, 2, ""},
      {"valid record", MakeMainRecord(validBody), 0, "abc"},
      {"header of 24 bytes, body right after it", MakeMainRecord(validBody, 24), 0, "abc"},
      {"headerless file holding a list", validBody, 0, "abc"},
      {"other magic: the whole file is no list", otherMagic, 2, ""},
      {"header length 23 makes the whole file the body", header23, 2, ""},
      // The header bytes happen to form a list ending in its zero words.
      {"header length 1001 makes the whole file the body", header1001, 0, ""},
      {"body longer than the file", tooLong, 2, ""},
      {"tag above 800", tag801, 2, ""},
      {"last item runs past the body", pastEnd, 2, ""},
      {"list without its end byte", MakeMainRecord(FileBytes{17, 1, 'a'}), 2, ""},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.Name);
    std::string path = folder.Path("case.kvx");
    WriteWholeFile(path, c.Bytes);
    int result = -1;
    std::unique_ptr<ProjectClass> project = OpenFile(path, &result);
    EXPECT_EQ(result, c.Expected);
    if (result == 0)
    {
      EXPECT_STREQ(project->ProjectTitle, c.Title);
    }
  }
  int result = -1;
  OpenFile(folder.Path("absent.kvx"), &result);
  EXPECT_EQ(result, 1);
  OpenFile(folder.folder, &result);
  EXPECT_EQ(result, 1) << "a folder is no project file";
}

TEST(ProjectFileFraming, PasswordIsKeptButNeverChecked)
{
  ScratchFolder folder;
  ProjectClass project;
  project.EncryptProjectFile = 1;
  std::string path = folder.Path("p.kvx");
  ASSERT_EQ(project.SaveProjectFile(path.c_str(), nullptr, 0), 0);
  ProjectClass reopened;
  EXPECT_EQ(reopened.OpenProject(path.c_str(), "any text", nullptr), 0);
  EXPECT_STREQ(reopened.EncryptionPassword, "any text");
  EXPECT_EQ(reopened.EncryptProjectFile, 0);
}

TEST(ProjectFileFraming, DataFileBesideTheProjectIsStoredByName)
{
  ScratchFolder folder;
  std::filesystem::create_directory(folder.Path("moved"));
  ProjectClass project;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", folder.Path("data.csv").c_str());
  std::string path = folder.Path("p.kvx");
  ASSERT_EQ(project.SaveProjectFile(path.c_str(), nullptr, 0), 0);
  std::filesystem::copy_file(path, folder.Path("moved/p.kvx"));
  int result = -1;
  std::unique_ptr<ProjectClass> moved = OpenFile(folder.Path("moved/p.kvx"), &result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(moved->DataFileName, folder.Path("moved/data.csv"));

  snprintf(project.DataFileName, sizeof(project.DataFileName), "/elsewhere/data.csv");
  std::unique_ptr<ProjectClass> elsewhere = SaveAndOpen(&project, folder);
  EXPECT_STREQ(elsewhere->DataFileName, "/elsewhere/data.csv");
}

TEST(ProjectFileFraming, ClusterFileIsNamedAfterTheProjectFileNotItsFolder)
{
  ScratchFolder folder;
  std::filesystem::create_directory(folder.Path("v1.2"));
  ProjectClass project;
  std::string path = folder.Path("v1.2/model");
  ASSERT_EQ(project.SaveProjectFile(path.c_str(), nullptr, 0), 0);
  int result = -1;
  std::unique_ptr<ProjectClass> reopened = OpenFile(path, &result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(reopened->KMeansCenterFileName, folder.Path("v1.2/model_Clusters.csv"));
}

// No temporary file of a save is left in the folder.
void ExpectOnlyFiles(const ScratchFolder& folder, size_t count)
{
  size_t found = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder.folder))
  {
    EXPECT_EQ(entry.path().filename().string().find(".kvxsave"), std::string::npos);
    found++;
  }
  EXPECT_EQ(found, count);
}

TEST(ProjectFileFraming, FailedSavesReportFailureAndKeepTheOldFile)
{
  ScratchFolder folder;
  ProjectClass project;
  char message[400];
  std::string missing = folder.Path("no folder/p.kvx");
  EXPECT_EQ(project.SaveProjectFile(missing.c_str(), message, sizeof(message)), 49);
  EXPECT_EQ(std::string(message), "Unable to create " + missing);

  std::filesystem::create_directory(folder.Path("taken.kvx"));
  EXPECT_EQ(project.SaveProjectFile(folder.Path("taken.kvx").c_str(), message, sizeof(message)), 49);
  ExpectOnlyFiles(folder, 1);

  // A file-size limit below the project's size makes a write fail half way.
  std::string path = folder.Path("old.kvx");
  ASSERT_EQ(project.SaveProjectFile(path.c_str(), nullptr, 0), 0);
  chmod(path.c_str(), 0640);
  FileBytes old = ReadWholeFile(path);
  std::string longReport(200000, 'r');
  project.ReportBuffer->Append(longReport.c_str());
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit small = saved;
  small.rlim_cur = 100000;
  signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &small);
  int result = project.SaveProjectFile(path.c_str(), message, sizeof(message));
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, SIG_DFL);
  EXPECT_EQ(result, 49);
  EXPECT_EQ(ReadWholeFile(path), old);
  ExpectOnlyFiles(folder, 2);

  // The saved file keeps the permissions of the file it replaces.
  ASSERT_EQ(project.SaveProjectFile(path.c_str(), nullptr, 0), 0);
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0640u);
  EXPECT_GT(ReadWholeFile(path).size(), longReport.size());
}

// A stop signal of a batch run during a save ends it between records: the
// earlier file stays byte for byte and no temporary file is left (the save
// went on and replaced the file).
TEST(ProjectFileFraming, StopSignalDuringASaveKeepsTheEarlierFile)
{
  struct StopGuard
  {
    ~StopGuard() { ClearStopSignal(); }
  } guard;
  ScratchFolder folder;
  ProjectClass project;
  std::string path = folder.Path("earlier.kvx");
  ASSERT_EQ(project.SaveProjectFile(path.c_str(), nullptr, 0), 0);
  FileBytes earlier = ReadWholeFile(path);
  snprintf(project.ProjectTitle, sizeof(project.ProjectTitle), "a changed project");
  RequestStopFromOutside(SIGTERM);
  char message[400];
  EXPECT_EQ(project.SaveProjectFile(path.c_str(), message, sizeof(message)), 46);
  EXPECT_EQ(std::string(message), "The save was stopped by a signal; the file is as it was: " + path);
  EXPECT_EQ(ReadWholeFile(path), earlier);
  ExpectOnlyFiles(folder, 1);
  ClearStopSignal();
  ASSERT_EQ(project.SaveProjectFile(path.c_str(), nullptr, 0), 0);
  EXPECT_NE(ReadWholeFile(path), earlier);
}

// A save killed half way leaves its hidden temporary file behind; the next
// save of the same project removes it once it is old, and never touches a
// fresh one, another project's, or a file that merely looks alike.
TEST(ProjectFileFraming, NextSaveRemovesStaleTemporaryFilesOfTheSameProject)
{
  ScratchFolder folder;
  struct Case
  {
    const char* name;
    bool old;
    bool removed;
  };
  const Case cases[] = {
      {".model.kvx.kvxsaveA1b2C3", true, true},    // a killed save of this project
      {".model.kvx.kvxsaveZZZZZZ", false, false},  // a save still running
      {".other.kvx.kvxsaveA1b2C3", true, false},   // another project's
      {".model.kvx.kvxsaveA1b2C", true, false},    // not a name mkstemp makes
      {".model.kvx.kvxsaveA1b2C3x", true, false},
      {".model.kvx.kvxsave-1b2C3", true, false},
      {"model.kvx.kvxsaveA1b2C3", true, false},    // not hidden: not ours
  };
  const time_t longAgo = time(nullptr) - 2 * 3600;
  for (const Case& c : cases)
  {
    std::string path = folder.Path(c.name);
    FILE* file = fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fputs("partial", file);
    fclose(file);
    if (c.old)
    {
      struct timespec times[2] = {{longAgo, 0}, {longAgo, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
  }
  ProjectClass project;
  ASSERT_EQ(project.SaveProjectFile(folder.Path("model.kvx").c_str(), nullptr, 0), 0);
  for (const Case& c : cases)
    EXPECT_EQ(std::filesystem::exists(folder.Path(c.name)), !c.removed) << c.name;
}

// A save replaces the file at its path: it must never be the project's own
// data file, whatever the path is called.
TEST(ProjectFileFraming, SaveOverTheDataFileIsRefused)
{
  ScratchFolder folder;
  const std::string data = folder.Path("data.csv");
  FILE* file = fopen(data.c_str(), "w");
  ASSERT_NE(file, nullptr);
  fputs("x,y\n1,2\n", file);
  fclose(file);
  ASSERT_EQ(symlink(data.c_str(), folder.Path("alias.kvx").c_str()), 0);
  ProjectClass project;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", data.c_str());
  char message[400];
  EXPECT_EQ(project.SaveProjectFile(folder.Path("alias.kvx").c_str(), message, sizeof(message)),
            61);
  EXPECT_EQ(std::string(message), "The project file is the data file: " + folder.Path("alias.kvx"));
  FileBytes bytes = ReadWholeFile(data);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "x,y\n1,2\n");
}

} // namespace

