/*
 * Gives batch tests a throwaway folder, ways to run a command line or child process in it, readers
 * that mask changing times, and a fake engine behind the batch operations table. Fake project
 * files and data files are plain text, so a test steers each fake through what it writes there.
 * The fakes pass state to one another through the project object and count calls in static
 * members. Constructing a FakeEngine installs the fakes and destroying it puts a default table
 * back, so a test keeps one alive while the batch runner works.
 */
#include "BatchTestSupport.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/batch/BatchReportView.h"
#include "app/batch/BatchRunner.h"
#include "app/batch/CommandLine.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ScoreStatistics.h"

extern char** environ;

BatchFolder::BatchFolder()
{
  // mkdtemp overwrites the X characters in place, so this must be a writable array, not a pointer
  // to a literal.
  char pattern[] = "/tmp/kavex-batch-XXXXXX";
  Root = mkdtemp(pattern);
}

BatchFolder::~BatchFolder()
{
  // The error_code overload keeps a failed clean-up from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(Root, ignored);
}

std::string BatchFolder::Path(const std::string& name) const { return Root + "/" + name; }

std::string BatchFolder::Write(const std::string& name, const std::string& text) const
{
  std::string path = Path(name);
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

int BatchFolder::Run(const std::string& commandLine) const
{
  // The cd comes first, so relative names in the command line and the two redirected files all
  // land in the folder.
  std::string command = "cd '" + Root + "' && env -u DISPLAY -u WAYLAND_DISPLAY " +
                        "XDG_CONFIG_HOME='" + Root + "/config' " + commandLine +
                        " > stdout.txt 2> stderr.txt";
  int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Arguments and environment are built completely before the fork, because the child of a process
// with several threads must not allocate memory. The command goes straight to execve, so no shell
// interprets its quotes or spaces. The child exits with 126 when its folder or output files cannot
// be set up and with 127 when the program cannot be started.
pid_t BatchFolder::StartKavex(const std::string& commands) const
{
  std::string config = "XDG_CONFIG_HOME=" + Root + "/config";
  std::vector<std::string> environment;
  for (char** variable = environ; *variable; variable++)
    if (strncmp(*variable, "DISPLAY=", 8) != 0 && strncmp(*variable, "WAYLAND_DISPLAY=", 16) != 0 &&
        strncmp(*variable, "XDG_CONFIG_HOME=", 16) != 0)
      environment.push_back(*variable);
  environment.push_back(config);
  // These pointers refer into the strings of environment, so they are taken only after its last
  // push_back; a later one could move the strings.
  std::vector<char*> envp;
  for (std::string& variable : environment)
    envp.push_back(&variable[0]);
  envp.push_back(nullptr);
  std::string option = "-c=" + commands;
  std::vector<char*> argv = {const_cast<char*>(KAVEX_PROGRAM), const_cast<char*>("-hide"), &option[0],
                             nullptr};
  std::string out = Path("stdout.txt"), err = Path("stderr.txt");
  pid_t child = fork();
  if (child == 0)
  {
    // Only calls that are safe after fork until the program starts.
    int outFile = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int errFile = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (chdir(Root.c_str()) != 0 || outFile < 0 || errFile < 0 || dup2(outFile, 1) < 0 ||
        dup2(errFile, 2) < 0)
      _exit(126);
    execve(KAVEX_PROGRAM, argv.data(), envp.data());
    _exit(127);
  }
  return child;
}

// Polls every 20 ms, so a child that hangs cannot block the test run. A child ended by SIGTERM
// (15) gives 143, while one killed here for lateness gives -1, not 137. The result -2 means that
// waitpid itself failed, for example because the child was already reaped.
int WaitForChild(pid_t child, int seconds)
{
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  while (std::chrono::steady_clock::now() < end)
  {
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child)
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (done < 0 && errno != EINTR)
      return -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(child, SIGKILL);
  // Blocks until the killed child is reaped, so it does not stay behind as a zombie.
  waitpid(child, &status, 0);
  return -1;
}

std::string ReadWholeFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Masks only the first such line and keeps its newline, so tests can compare the rest of the log
// exactly.
std::string ReadBatchLog(const std::string& path)
{
  std::string text = ReadWholeFile(path);
  const std::string start = "Starting run at ";
  size_t at = text.find(start);
  if (at != std::string::npos)
  {
    size_t end = text.find('\n', at);
    text.replace(at + start.size(), end - at - start.size(), "<time>");
  }
  return text;
}

// Every line is written back with a newline, so text whose last line lacks one gains it.
std::string MaskTimes(const std::string& text)
{
  static const char* const labels[] = {"Starting run at ", "Starting analysis at ",
                                       "Finished the analysis at ", "Analysis run time:  ",
                                       "Scoring was performed "};
  std::istringstream in(text);
  std::string masked, line;
  while (std::getline(in, line))
  {
    for (const char* label : labels)
      if (line.rfind(label, 0) == 0)
        line = std::string(label) + "<time>";
    masked += line + "\n";
  }
  return masked;
}

std::string MaskPhaseTimes(std::string report)
{
  static const char* const phases[] = {"\nStarting parameters ", "\nBrent's refinement ",
                                       "\nDifferential evolution ", "\nEnhanced Diff. Ev. ",
                                       "\nConjugate gradient "};
  // Each label begins with a newline, so it matches only at the start of a line. The first word
  // after the padding is the time: "\nConjugate gradient   0.12  5" becomes "\nConjugate gradient
  // <time>  5". The search resumes at at + 1, so repeated phases are masked too.
  for (const char* phase : phases)
    for (size_t at = report.find(phase); at != std::string::npos; at = report.find(phase, at + 1))
    {
      size_t begin = report.find_first_not_of(' ', at + strlen(phase));
      size_t end = report.find(' ', begin);
      // A line with no space after its first value is left alone, so the mask never runs into the
      // next line.
      if (begin != std::string::npos && end != std::string::npos && end < report.find('\n', begin))
        report.replace(begin, end - begin, "<time>");
    }
  return report;
}

int FakeEngine::Opens = 0;
int FakeEngine::Saves = 0;
int FakeEngine::Analyses = 0;
bool FakeEngine::FailSave = false;

namespace
{
// The key is matched together with its "=", so "data" does not match a line "database=x". The
// first match wins, and a missing key gives the same empty text as an empty value.
std::string Setting(const std::string& text, const std::string& key)
{
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + "=", 0) == 0)
      return line.substr(key.size() + 1);
  return "";
}

int FakeOpen(ProjectClass* project, const char* path)
{
  FakeEngine::Opens++;
  std::string text = ReadWholeFile(path);
  if (text.rfind("CORRUPT", 0) == 0)
    return 2;
  if (text.rfind("BROKEN", 0) == 0)
    return 12;
  snprintf(project->ProjectTitle, sizeof(project->ProjectTitle), "%s",
           Setting(text, "title").c_str());
  snprintf(project->DataFileName, sizeof(project->DataFileName), "%s",
           Setting(text, "data").c_str());
  project->HasBuiltModel = Setting(text, "built") == "1";
  return 0;
}

int FakeLoadVariables(ProjectClass* project)
{
  std::ifstream in(project->DataFileName);
  std::string header;
  if (!std::getline(in, header))
    return 34;
  std::istringstream names(header);
  std::string name;
  // tail points at the link to fill next, so the list keeps the column order: "a,b,species" gives
  // columns 0, 1 and 2 and a ColumnCount of 3.
  VarClass** tail = &project->Variables;
  int column = 0;
  while (std::getline(names, name, ','))
  {
    VarClass* variable = new VarClass(project);
    snprintf(variable->Name, sizeof(variable->Name), "%s", name.c_str());
    variable->SetColumn(column++);
    *tail = variable;
    tail = &variable->Next;
  }
  project->ColumnCount = column;
  return 0;
}

int FakeSave(ProjectClass* project, const char* path, char* message)
{
  // Counted before the failure check, so Saves includes failed attempts.
  FakeEngine::Saves++;
  if (FakeEngine::FailSave)
  {
    snprintf(message, BatchMessageSize, "Unable to create %s", path);
    return 49;
  }
  std::ofstream(path) << "saved " << project->ProjectTitle
                      << " built=" << (project->HasBuiltModel ? 1 : 0) << "\n";
  return 0;
}

int FakeValidate(ProjectClass* project, bool)
{
  if (strcmp(project->ProjectTitle, "BAD") == 0)
    return 22;
  return project->DataFileName[0] ? 0 : 26;
}

// The word FAIL counts anywhere in the data file. The first report line is written before that
// check, so a failed run still leaves output, and HasBuiltModel is set only on success.
int FakeRun(ProjectClass* project)
{
  FakeEngine::Analyses++;
  std::string data = ReadWholeFile(project->DataFileName);
  ReportPrintf(project, "Starting analysis\n");
  if (data.find("FAIL") != std::string::npos)
  {
    ReportPrintf(project, "--> Error: the fake analysis failed.\n");
    return 25;
  }
  ReportPrintf(project, "Model built from %s\n", project->DataFileName);
  project->HasBuiltModel = true;
  return 0;
}

bool FakeBuilt(ProjectClass* project) { return project->HasBuiltModel; }

// The input is opened first, so a missing one returns 34 without creating the output. Every line
// counts as a row, the header included: a header and two records give 3.
int FakeScore(ProjectClass*, const char* input, const char* output, int* rows,
              ScoreStatistics* statistics)
{
  std::ifstream in(input);
  if (!in)
    return 34;
  std::ofstream out(output);
  if (!out)
    return 42;
  std::string line;
  *rows = 0;
  while (std::getline(in, line))
  {
    out << line << ",scored\n";
    ++*rows;
    statistics->AddRow(1.0, 1.0, nullptr, -1e35, 0.0);
  }
  return 0;
}

char* FakeSummary(ProjectClass*, ScoreStatistics* statistics)
{
  // Allocated with malloc, so it has to be released with free, not delete.
  char* text = static_cast<char*>(malloc(100));
  snprintf(text, 100, "Number of observations scored = %d\n", statistics->RowsEvaluated);
  return text;
}
} // namespace

FakeEngine::FakeEngine()
{
  // The counters are static and would otherwise carry over from the previous test.
  Opens = Saves = Analyses = 0;
  FailSave = false;
  BatchOperations operations;
  operations.OpenProject = FakeOpen;
  operations.LoadVariablesFromDataFile = FakeLoadVariables;
  operations.SaveProjectFile = FakeSave;
  operations.ValidateProjectSettings = FakeValidate;
  operations.RunAnalysis = FakeRun;
  operations.IsModelBuilt = FakeBuilt;
  operations.ScoreDataFile = FakeScore;
  operations.WriteScoringSummary = FakeSummary;
  TheBatchOperations = operations;
}

FakeEngine::~FakeEngine() { TheBatchOperations = BatchOperations(); }

void ResetBatchState()
{
  TheBatchRunner.Reset();
  ResetCommandLineOptions();
  ClearReportView();
  delete CurrentProject;
  // Cleared after the delete so that a second reset deletes nothing; pointers a test still holds
  // to the old project are invalid from here on.
  CurrentProject = nullptr;
}

// Looks only at the top level of the folder, in no fixed order; an empty result means no temporary
// was left there.
std::string BatchFolder::PartFiles() const
{
  std::string found;
  for (const auto& entry : std::filesystem::directory_iterator(Root))
    if (entry.path().filename().string().find(".part") != std::string::npos)
      found += entry.path().filename().string() + " ";
  return found;
}
