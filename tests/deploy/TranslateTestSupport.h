// Shared pieces of the translation tests: a project with hand-made
// variables, a private output folder, file reading, and compiling and
// running generated code with the system compilers.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace translate_test
{

// Text of a file, empty when it cannot be read.
inline std::string ReadFileText(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteFileText(const std::string& path, const std::string& text)
{
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Runs a shell command (paths are test-made, without quotes); its exit
// status and standard output.
inline int RunCommand(const std::string& command, std::string* output)
{
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe)
    return -1;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
    output->append(buffer, n);
  int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The generated SAS source and header at base (".sas", "_Header.sas")
// with their creation dates masked, equal to the reviewed files
// golden + the same suffixes (written instead when KAVEX_UPDATE_GOLDEN is
// set).
inline void ExpectSasGoldenFiles(const std::string& base, const std::string& golden)
{
  for (const char* suffix : {".sas", "_Header.sas"})
  {
    std::string generated = ReadFileText(base + suffix);
    const std::string date = " *  Creation date: ";
    for (size_t at = generated.find(date); at != std::string::npos; at = generated.find(date, at + 1))
      generated.replace(at, generated.find('\n', at) - at, date + "(masked)");
    if (getenv("KAVEX_UPDATE_GOLDEN"))
      WriteFileText(golden + suffix, generated);
    EXPECT_EQ(generated, ReadFileText(golden + suffix)) << golden + suffix;
  }
}

// The generated files of the project in order.
inline std::vector<std::string> GeneratedFiles(const ProjectClass& project)
{
  std::vector<std::string> paths;
  for (PathListNode* node = project.GeneratedPaths; node; node = node->Next)
    paths.push_back(node->Path);
  return paths;
}

// A project with variables made by hand and a private output folder.
class TranslationFixture : public ::testing::Test
{
protected:
  void SetUp() override
  {
    char folder[] = "/tmp/kavex_translate_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    Folder = folder;
    snprintf(project.ProjectFileName, sizeof(project.ProjectFileName), "/data/demo.kvx");
  }

  void TearDown() override
  {
    std::string ignored;
    if (!::testing::Test::HasFailure())
      RunCommand("rm -rf " + Folder, &ignored);
    else
      fprintf(stderr, "generated files kept in %s\n", Folder.c_str());
  }

  // Appends a variable in the next data column; categories are added
  // without rows in the order given.
  VarClass* AddVariable(const char* name, int role, bool categorical, bool character,
                        const std::vector<const char*>& categories = {})
  {
    VarClass* variable = new VarClass(&project);
    snprintf(variable->Name, sizeof(variable->Name), "%s", name);
    variable->Role = role;
    variable->IsCategorical = categorical;
    variable->IsCharacter = character;
    VarClass** link = &project.Variables;
    int column = 0;
    for (; *link; link = &(*link)->Next)
      column++;
    variable->Column = column;
    *link = variable;
    project.ColumnCount = column + 1;
    for (const char* text : categories)
      variable->AddCategory(-1, text, 0);
    if (role == ROLE_TARGET)
    {
      project.TargetVariable = variable;
      project.TargetColumn = column;
      project.TargetIsCategorical = categorical;
      project.TargetCategoryCount = categorical ? variable->CategoryCount : 0;
    }
    return variable;
  }

  // Compiles the files with the compiler and flags, several at a time, and
  // links them with the compiler's program and the flags; the compiler's
  // output goes into the failure message.
  bool Compile(const std::string& compiler, const std::string& flags,
               const std::vector<std::string>& files, const std::string& executable)
  {
    std::string list, objects;
    for (const std::string& f : files)
    {
      list += f + "\n";
      objects += " " + f + ".o";
    }
    WriteFileText(executable + ".files", list);
    std::string command = "xargs -P 4 -I{} " + compiler + " " + flags + " -Werror -c {} -o {}.o < " +
                          executable + ".files && " + compiler.substr(0, compiler.find(' ')) + " " +
                          flags + " -o " + executable + objects + " -lm";
    std::string output;
    int status = RunCommand(command, &output);
    EXPECT_EQ(status, 0) << command << "\n" << output;
    return status == 0;
  }

  ProjectClass project;   // the project being translated
  std::string Folder;     // private output folder of the test
};

} // namespace translate_test
