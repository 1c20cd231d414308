// kavex-nlsq: runs a nonlinear regression program.
//
//   kavex-nlsq PROGRAM [-list] [-report=FILE]
//
// Compiles the program file, fits its parameters and prints the results
// report (with -list, the numbered source lines first) to standard output
// or to FILE. Relative DATA, OUTPUT and POUTPUT names are taken from the
// program file's folder. Exit status: 0 when the fit converged, 2 when it
// ran without converging, 1 when the program could not be read or compiled,
// memory ran out or the report could not be written.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "foundation/FileFunctions.h"
#include "foundation/WholeFileOutput.h"
#include "nlsq/language/WeskoProgram.h"
#include "foundation/TemporaryFileCleanup.h"
#include "platform/FileSizeSignal.h"

namespace
{
bool ReadWholeFile(const char* path, std::string* text)
{
  // Only a regular file: a device such as /dev/zero never ends and a pipe
  // could hold the program.
  FILE* f = OpenRegularFile(path, "rb");
  if (f == nullptr)
    return false;
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0)
    text->append(buffer, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

bool WriteReport(const char* path, const std::string& text)
{
  if (path == nullptr)
  {
    bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    return std::fflush(stdout) == 0 && ok;
  }
  return WriteWholeFile(path, text.data(), text.size());
}
} // namespace

int main(int argc, char** argv)
{
  IgnoreFileSizeSignal();
  RemoveTemporariesOnStopSignals();
  const char* programPath = nullptr;
  const char* reportPath = nullptr;
  bool list = false;
  for (int i = 1; i < argc; i++)
  {
    if (std::strcmp(argv[i], "-list") == 0)
      list = true;
    else if (std::strncmp(argv[i], "-report=", 8) == 0 && argv[i][8] != '\0')
      reportPath = argv[i] + 8;
    else if (argv[i][0] != '-' && programPath == nullptr)
      programPath = argv[i];
    else
    {
      std::fprintf(stderr, "Usage: kavex-nlsq PROGRAM [-list] [-report=FILE]\n");
      return 1;
    }
  }
  if (programPath == nullptr)
  {
    std::fprintf(stderr, "Usage: kavex-nlsq PROGRAM [-list] [-report=FILE]\n");
    return 1;
  }
  // A report that can never be written (a FIFO, whose open would wait, a
  // folder) is refused before the fit writes its other outputs.
  if (reportPath != nullptr && IsRefusedOutputKind(reportPath))
  {
    std::fprintf(stderr, "The report file is not a regular file: %s\n", reportPath);
    return 1;
  }
  std::string text;
  if (!ReadWholeFile(programPath, &text))
  {
    std::fprintf(stderr, "Unable to read program file: %s\n", programPath);
    return 1;
  }
  std::string folder = programPath;
  size_t slash = folder.rfind('/');
  folder = slash == std::string::npos ? std::string(".") : folder.substr(0, slash + (slash == 0));

  WESKOlib::WeskoProgram program;
  program.listing = list;
  // A long SWEEP shows how far it is on standard error, once a second.
  auto lastShown = std::chrono::steady_clock::now();
  program.sweepProgress = [&lastShown](long long done, long long total) {
    auto now = std::chrono::steady_clock::now();
    if (now - lastShown < std::chrono::seconds(1))
      return;
    lastShown = now;
    std::fprintf(stderr, "SWEEP: fit %lld of %lld\n", done + 1, total);
  };
  // Memory that runs out anywhere in the compilation or the run ends the
  // program with the compile error for it, never with an uncaught exception.
  bool compiled = false;
  int extraErrors = 0;
  try
  {
    compiled = program.Compile(text, folder);
  }
  catch (const std::bad_alloc&)
  {
    program.Printf("Error: Insufficient memory space available\n");
    extraErrors = 1;
  }
  // The report replaces the file it names: never the program or its data.
  if (reportPath != nullptr)
    if (const char* role = program.InputRoleOf(reportPath, programPath))
    {
      std::fprintf(stderr, "The report file is the %s file: %s\n", role, reportPath);
      return 1;
    }
  int status;
  if (!compiled)
  {
    int errors = program.ErrorCount() + extraErrors;
    program.Printf("\n%d error%s found in program.\n", errors, errors == 1 ? "" : "s");
    status = 1;
  }
  else if (!program.OutputNamingAnInput(programPath).empty())
  {
    // Refused before anything is written: the run would replace its input.
    program.Printf("Error: %s\n", program.OutputNamingAnInput(programPath).c_str());
    status = 1;
  }
  else if (!program.OutputOfARefusedKind().empty())
  {
    // Refused before the fit, so that no other output is written first.
    program.Printf("Error: %s\n", program.OutputOfARefusedKind().c_str());
    status = 1;
  }
  else if (!program.OutputsNamingOneFile(reportPath).empty())
  {
    // Two outputs under one name: the later would replace the earlier.
    program.Printf("Error: %s\n", program.OutputsNamingOneFile(reportPath).c_str());
    status = 1;
  }
  else
  {
    try
    {
      int result = program.Run();
      status = result >= 1 && result <= 6 ? 0 : 2;
    }
    catch (const std::bad_alloc&)
    {
      program.Printf("Error: Insufficient memory space available\n");
      status = 1;
    }
    // An output that could not be written fails the run.
    if (program.OutputFailed())
      status = 1;
  }
  if (!WriteReport(reportPath, program.Text()))
  {
    std::fprintf(stderr, "Unable to write the report%s%s\n", reportPath ? ": " : "",
                 reportPath ? reportPath : "");
    return 1;
  }
  return status;
}
