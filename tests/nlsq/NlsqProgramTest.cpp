// kavex-nlsq as a user runs it: exit statuses, the report file, the files
// beside the program, and the golden listings and reports of the examples
// (the date and run time masked).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/AllocationFailure.h"

namespace
{
std::string ReadText(const std::string& path)
{
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct RunFolder
{
  std::string path;
  RunFolder()
  {
    char name[] = "/tmp/kavex-nlsq-run-XXXXXX";
    path = mkdtemp(name);
    for (const char* file : {"puromycin.nls", "puromycin.dat", "misra1a.nls", "misra1a.dat"})
      std::filesystem::copy_file(std::string(KAVEX_SOURCE_DIR) + "/examples/nlsq/" + file,
                                 path + "/" + file);
  }
  ~RunFolder() { std::filesystem::remove_all(path); }
  void Write(const std::string& name, const std::string& text) const
  {
    std::ofstream out(path + "/" + name);
    out << text;
  }
  // Runs the program from another folder, so relative names must be taken
  // from the program file's folder; returns the exit status.
  int Run(const std::string& arguments) const
  {
    std::string command = "cd / && " + std::string(KAVEX_NLSQ_PROGRAM) + " " + arguments +
                          " > " + path + "/stdout.txt 2> " + path + "/stderr.txt";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// Masks "Analysis completed <when>.  Run time = <n> seconds." within a line.
std::string MaskRunTime(const std::string& text)
{
  const std::string start = "Analysis completed ", time = ".  Run time = ", end = " seconds.";
  std::string masked;
  size_t from = 0;
  while (from < text.size())
  {
    size_t lineEnd = text.find('\n', from);
    if (lineEnd == std::string::npos)
      lineEnd = text.size();
    std::string line = text.substr(from, lineEnd - from);
    size_t at = line.find(start);
    size_t timeAt = at == std::string::npos ? std::string::npos : line.rfind(time);
    if (timeAt != std::string::npos && timeAt >= at + start.size())
    {
      size_t digits = timeAt + time.size();
      size_t after = line.find_first_not_of("0123456789.", digits);
      if (after != std::string::npos && after > digits && line.compare(after, end.size(), end) == 0)
        line = line.substr(0, at) + "Analysis completed (masked).  Run time = (masked) seconds." +
               line.substr(after + end.size());
    }
    masked += line;
    if (lineEnd < text.size())
      masked += '\n';
    from = lineEnd + 1;
  }
  return masked;
}
} // namespace

TEST(NlsqProgram, ExitStatusesAndFiles)
{
  RunFolder folder;
  folder.Write("slow.nls", "VARIABLES x, y;\nPARAMETERS b1 = 500, b2 = 0.0001;\nITERATIONS 2;\n"
                           "FUNCTION y = b1 * (1 - exp(-b2 * x));\nDATA \"misra1a\";\n");
  folder.Write("typo.nls", "VARIABLES x, y;\nPARAMETERS a;\nFUNCTON y = a * x;\nDATA;\n1 2\n");
  folder.Write("few.nls", "VARIABLES x, y;\nPARAMETERS a, b;\nFUNCTION y = a * x + b;\nDATA;\n1 2\n");
  struct Case
  {
    std::string arguments;
    int status;
    const char* expected; // in the report
  } cases[] = {
      {folder.path + "/puromycin.nls -report=" + folder.path + "/report.txt", 0,
       "Stopped due to: Relative function convergence."},
      {folder.path + "/slow.nls -report=" + folder.path + "/report.txt", 2,
       "Stopped due to: Function did not converge before iteration limit reached."},
      {folder.path + "/few.nls -report=" + folder.path + "/report.txt", 2,
       "Error: Fewer data observations than parameters\n"},
      {folder.path + "/typo.nls -list -report=" + folder.path + "/report.txt", 1,
       "Error: Undefined variable name: FUNCTON"},
  };
  for (const Case& c : cases)
  {
    std::filesystem::remove(folder.path + "/report.txt");
    EXPECT_EQ(folder.Run(c.arguments), c.status) << c.arguments;
    std::string report = ReadText(folder.path + "/report.txt");
    EXPECT_NE(report.find(c.expected), std::string::npos) << report;
  }
  // The OUTPUT and POUTPUT files land beside the program, with the mode the
  // umask gives a new file (they came out 0600).
  EXPECT_EQ(ReadText(folder.path + "/puromycin.par"), "212.683740724448114\n0.0641212816774838351\n");
  mode_t mask = umask(0);
  umask(mask);
  for (const char* name : {"/puromycin.par", "/puromycin.out", "/report.txt"})
  {
    struct stat status;
    ASSERT_EQ(stat((folder.path + name).c_str(), &status), 0) << name;
    EXPECT_EQ(status.st_mode & 0777, 0666 & ~mask) << name;
  }
  std::string out = ReadText(folder.path + "/puromycin.out");
  EXPECT_EQ(out.substr(0, out.find('\n')), "0.02   76   50.56598   25.43402   17.87696");
  // Unreadable program and bad arguments.
  EXPECT_EQ(folder.Run(folder.path + "/none.nls"), 1);
  EXPECT_EQ(folder.Run("-bogus"), 1);
}

// OUTPUT or POUTPUT naming the program or its DATA file is refused before
// anything is written (they replaced them without a word), and an output
// that cannot be written fails the run (it was reported, with status 0).
TEST(NlsqProgram, OutputsThatAreInputsAreRefusedAndFailedOutputsFail)
{
  RunFolder folder;
  const std::string body = "VARIABLES x, y;\nPARAMETERS a = 1, b = 0.1;\nFUNCTION y = a * (1 - exp(-b * x));\n";
  struct Case
  {
    const char* name;
    std::string program;
    int status;
    const char* expected;
  } cases[] = {
      {"self.nls", body + "OUTPUT \"self.nls\" x;\nDATA \"puromycin\";\n", 1,
       "Error: The output file is the program file: "},
      {"data.nls", body + "POUTPUT \"puromycin.dat\";\nDATA \"puromycin\";\n", 1,
       "Error: The parameter output file is the data file: "},
      {"nowhere.nls", body + "OUTPUT \"no/such/folder/r.out\" x;\nDATA \"puromycin\";\n", 1,
       "Error: unable to open output file: no/such/folder/r.out"},
  };
  const std::string data = ReadText(folder.path + "/puromycin.dat");
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    folder.Write(c.name, c.program);
    EXPECT_EQ(folder.Run(folder.path + "/" + c.name + " -report=" + folder.path + "/report.txt"), c.status);
    EXPECT_NE(ReadText(folder.path + "/report.txt").find(c.expected), std::string::npos)
        << ReadText(folder.path + "/report.txt");
    EXPECT_EQ(ReadText(folder.path + "/" + c.name), c.program);
    EXPECT_EQ(ReadText(folder.path + "/puromycin.dat"), data);
  }
}

// The report replaces the file it names: one that is the program or its
// DATA file, under any name or link, is refused before anything is written
// (they were written over, with status 0). A program or DATA file that is a
// device or a pipe is refused at once (it was read without end).
TEST(NlsqProgram, ReportOverAnInputAndInputsThatAreNoRegularFilesAreRefused)
{
  RunFolder folder;
  const std::string program = "VARIABLES x, y;\nPARAMETERS a = 1, b = 0.1;\n"
                              "FUNCTION y = a * (1 - exp(-b * x));\nDATA \"puromycin\";\n";
  folder.Write("m.nls", program);
  const std::string data = ReadText(folder.path + "/puromycin.dat");
  const std::string dir = folder.path + "/";
  ASSERT_EQ(symlink((dir + "m.nls").c_str(), (dir + "link.nls").c_str()), 0);
  ASSERT_EQ(link((dir + "puromycin.dat").c_str(), (dir + "hard.dat").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir + "zero.nls").c_str()), 0);
  ASSERT_EQ(symlink("/dev/urandom", (dir + "random.nls").c_str()), 0);
  ASSERT_EQ(mkfifo((dir + "pipe.nls").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (dir + "zero.dat").c_str()), 0);
  folder.Write("zerodata.nls", "VARIABLES x, y;\nPARAMETERS a = 1;\nFUNCTION y = a * x;\nDATA \"zero\";\n");
  struct Case
  {
    std::string arguments;
    std::string message; // on standard error, or in the report file r.txt
  } cases[] = {
      {"m.nls -report=" + dir + "puromycin.dat", "The report file is the data file: " + dir + "puromycin.dat\n"},
      {"m.nls -report=" + dir + "hard.dat", "The report file is the data file: " + dir + "hard.dat\n"},
      {"m.nls -report=" + dir + "m.nls", "The report file is the program file: " + dir + "m.nls\n"},
      {"m.nls -report=" + dir + "link.nls", "The report file is the program file: " + dir + "link.nls\n"},
      {"zero.nls", "Unable to read program file: " + dir + "zero.nls\n"},
      {"random.nls", "Unable to read program file: " + dir + "random.nls\n"},
      {"pipe.nls", "Unable to read program file: " + dir + "pipe.nls\n"},
      {"zerodata.nls -report=" + dir + "r.txt", "Error: Unable to open data file: " + dir + "zero.dat"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.arguments);
    std::filesystem::remove(dir + "r.txt");
    int status = std::system(("cd / && timeout -s KILL 60 " + std::string(KAVEX_NLSQ_PROGRAM) + " " +
                              dir + c.arguments + " > " + dir + "stdout.txt 2> " + dir + "stderr.txt")
                                 .c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    std::string said = ReadText(dir + "stderr.txt") + ReadText(dir + "r.txt");
    EXPECT_NE(said.find(c.message), std::string::npos) << said;
    EXPECT_EQ(ReadText(dir + "m.nls"), program);
    EXPECT_EQ(ReadText(dir + "puromycin.dat"), data);
  }
  // Nothing was written beside the program.
  EXPECT_FALSE(std::filesystem::exists(dir + "m.out"));
  EXPECT_FALSE(std::filesystem::exists(dir + "m.par"));
}

// An OUTPUT, POUTPUT or report that is a FIFO (or a folder) is refused
// before the fit, so no other output is written first: the fit ran and
// wrote p.par or p.out before the open of the FIFO failed.
TEST(NlsqProgram, OutputsThatAreNoRegularFilesAreRefusedBeforeTheFit)
{
  RunFolder folder;
  const std::string dir = folder.path + "/";
  const std::string program = "VARIABLES x, y;\nPARAMETERS a = 1, b = 0.1;\n"
                              "FUNCTION y = a * (1 - exp(-b * x));\n"
                              "OUTPUT \"p.out\" x;\nPOUTPUT \"p.par\";\nDATA \"puromycin\";\n";
  folder.Write("p.nls", program);
  const std::string data = ReadText(dir + "puromycin.dat");
  struct Case
  {
    const char* refused; // the output made a FIFO or a folder
    bool folder;
    std::string message; // on standard error, or in the report file r.txt
  } cases[] = {
      {"p.out", false, "Error: The output file is not a regular file: " + dir + "p.out\n"},
      {"p.par", false, "Error: The parameter output file is not a regular file: " + dir + "p.par\n"},
      {"r.txt", false, "The report file is not a regular file: " + dir + "r.txt\n"},
      {"p.par", true, "Error: The parameter output file is not a regular file: " + dir + "p.par\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.refused) + (c.folder ? " folder" : " FIFO"));
    for (const char* name : {"p.out", "p.par", "r.txt", "stdout.txt", "stderr.txt"})
      std::filesystem::remove(dir + name);
    const std::string refused = dir + c.refused;
    ASSERT_EQ(c.folder ? mkdir(refused.c_str(), 0700) : mkfifo(refused.c_str(), 0600), 0);
    int status = std::system(("cd / && timeout -s KILL 60 " + std::string(KAVEX_NLSQ_PROGRAM) + " " +
                              dir + "p.nls -report=" + dir + "r.txt > " + dir + "stdout.txt 2> " + dir +
                              "stderr.txt")
                                 .c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    std::string said = ReadText(dir + "stderr.txt") + (std::string(c.refused) == "r.txt" ? "" : ReadText(dir + "r.txt"));
    EXPECT_NE(said.find(c.message), std::string::npos) << said;
    EXPECT_EQ(said.find("Stopped due to"), std::string::npos) << "the fit ran: " << said;
    // Nothing was written but the report of the refusal; the inputs stay.
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path))
      names.insert(entry.path().filename().string());
    std::set<std::string> expected = {"p.nls",       "puromycin.nls", "puromycin.dat", "misra1a.nls",
                                      "misra1a.dat", "stdout.txt",    "stderr.txt",    c.refused};
    if (std::string(c.refused) != "r.txt")
      expected.insert("r.txt");
    EXPECT_EQ(names, expected);
    EXPECT_EQ(ReadText(dir + "p.nls"), program);
    EXPECT_EQ(ReadText(dir + "puromycin.dat"), data);
    std::filesystem::remove(refused);
  }
}

// Two outputs of one run under one name (the report, OUTPUT, POUTPUT; also
// through a link) are refused before the fit: the later replaced the
// earlier without a word.
TEST(NlsqProgram, TwoOutputsUnderOneNameAreRefusedBeforeTheFit)
{
  RunFolder folder;
  const std::string dir = folder.path + "/";
  ASSERT_EQ(symlink("p.out", (dir + "link.out").c_str()), 0);
  struct Case
  {
    std::string parameters; // the POUTPUT file
    std::string report;     // the -report= file
    std::string message;
  } cases[] = {
      {"p.out", "r.txt", "Error: The output file and the parameter output file name one file: " + dir + "p.out\n"},
      {"link.out", "r.txt", "Error: The output file and the parameter output file name one file: " + dir + "link.out\n"},
      {"p.par", "p.par", "Error: The report file and the parameter output file name one file: " + dir + "p.par\n"},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.parameters + " " + c.report);
    for (const char* name : {"p.out", "p.par", "r.txt"})
      std::filesystem::remove(dir + name);
    const std::string program = "VARIABLES x, y;\nPARAMETERS a = 1, b = 0.1;\n"
                                "FUNCTION y = a * (1 - exp(-b * x));\n"
                                "OUTPUT \"p.out\" x;\nPOUTPUT \"" + c.parameters + "\";\nDATA \"puromycin\";\n";
    folder.Write("p.nls", program);
    int status = std::system(("cd / && timeout -s KILL 60 " + std::string(KAVEX_NLSQ_PROGRAM) + " " + dir +
                              "p.nls -report=" + dir + c.report + " > /dev/null 2> /dev/null")
                                 .c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const std::string report = ReadText(dir + c.report);
    EXPECT_NE(report.find(c.message), std::string::npos) << report;
    EXPECT_EQ(report.find("Stopped due to"), std::string::npos) << "the fit ran: " << report;
    EXPECT_FALSE(std::filesystem::exists(dir + "p.out"));
    if (c.report != "p.par")
    {
      EXPECT_FALSE(std::filesystem::exists(dir + "p.par"));
    }
  }
}

// Without a covariance matrix the standard-error columns say so: a standard
// error of 0 with t = 1.0E+30 and Prob(t) = 0.00001 looked highly significant.
TEST(NlsqProgram, StandardErrorsWithoutCovarianceAreNotAvailable)
{
  RunFolder folder;
  folder.Write("twice.nls", "VARIABLES x, y;\nPARAMETERS a = 1, b = 1;\nFUNCTION y = a * b * x;\n"
                            "DATA;\n1 2\n2 4.1\n3 5.9\n4 8.2\n");
  folder.Run(folder.path + "/twice.nls -report=" + folder.path + "/report.txt");
  std::string report = ReadText(folder.path + "/report.txt");
  // Singular convergence: no covariance matrix was attempted.
  ASSERT_NE(report.find("Stopped due to: Singular convergence."), std::string::npos) << report;
  EXPECT_NE(report.find("   not available        n/a      n/a\n"), std::string::npos) << report;
  EXPECT_EQ(report.find("1.0E+30"), std::string::npos) << report;
}

// A DATACOUNT whose matrix no machine here can hold ended the program with
// an uncaught std::bad_alloc (exit 134); it is the compile error for it.
TEST(NlsqProgram, DataCountBeyondMemoryIsACompileError)
{
  RunFolder folder;
  for (int variables : {300, 2000}) // 2000 is the most input variables a program may have
  {
    SCOPED_TRACE(variables);
    // 100,000,000 rows (the largest DATACOUNT) of 8-byte values.
    if (static_cast<double>(variables) * 1e8 * 8 < static_cast<double>(PhysicalMemoryBytes()))
      continue; // this machine could hold it: the case proves nothing here
    std::string names = "v1";
    for (int i = 2; i <= variables; i++)
      names += (i % 20 == 0 ? ",\n v" : ", v") + std::to_string(i);
    folder.Write("huge.nls", "VARIABLES " + names + ";\nPARAMETERS a = 1;\nDATACOUNT 100000000;\n"
                             "FUNCTION v1 = a * v2;\nDATA;\n1 2\n");
    EXPECT_EQ(folder.Run(folder.path + "/huge.nls -report=" + folder.path + "/report.txt"), 1);
    std::string report = ReadText(folder.path + "/report.txt");
    EXPECT_NE(report.find("Error: Insufficient memory space available\n\n1 error found in program.\n"),
              std::string::npos)
        << report.substr(report.size() > 400 ? report.size() - 400 : 0);
  }
}

TEST(NlsqProgram, GoldenListingsAndReports)
{
  RunFolder folder;
  for (const char* name : {"puromycin", "misra1a"})
  {
    ASSERT_EQ(folder.Run(folder.path + "/" + name + ".nls -list"), 0);
    std::string report = MaskRunTime(ReadText(folder.path + "/stdout.txt"));
    std::string golden = ReadText(std::string(KAVEX_FIXTURES) + "/language/" + name + ".report");
    EXPECT_EQ(report, golden) << name;
  }
}
