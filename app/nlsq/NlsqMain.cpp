// kavex-nlsq: runs a nonlinear regression program.
//
//   kavex-nlsq PROGRAM [-list] [-report=FILE]
//
// Compiles the program file, fits its parameters and prints the results
// report (with -list, the numbered source lines first) to standard output
// or to FILE. Relative DATA, OUTPUT and POUTPUT names are taken from the
// program file's folder. Exit status: 0 when the fit converged, 2 when it
// ran without converging, 1 when the program could not be read or compiled
// or the report could not be written.
#include <cstdio>
#include <cstring>
#include <string>

#include "nlsq/language/WeskoProgram.h"

namespace
{
bool ReadWholeFile(const char* path, std::string* text)
{
  FILE* f = std::fopen(path, "rb");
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
  FILE* f = std::fopen(path, "w");
  if (f == nullptr)
    return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}
} // namespace

int main(int argc, char** argv)
{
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
  bool compiled = program.Compile(text, folder);
  int status;
  if (!compiled)
  {
    program.Printf("\n%d error%s found in program.\n", program.ErrorCount(),
                   program.ErrorCount() == 1 ? "" : "s");
    status = 1;
  }
  else
  {
    int result = program.Run();
    status = result >= 1 && result <= 6 ? 0 : 2;
  }
  if (!WriteReport(reportPath, program.Text()))
  {
    std::fprintf(stderr, "Unable to write the report%s%s\n", reportPath ? ": " : "",
                 reportPath ? reportPath : "");
    return 1;
  }
  return status;
}
