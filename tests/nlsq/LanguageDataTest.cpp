// The DATA statement: records from a file and from the program text, and
// the data errors that fail a compilation.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/AllocationFailure.h"
#include "nlsq/language/WeskoProgram.h"

using WESKOlib::WeskoProgram;

namespace
{
const char* const Head = "VARIABLES x, y;\nPARAMETERS a;\nFUNCTION y = a * x;\n";

struct TempFolder
{
  std::string path;
  TempFolder()
  {
    char name[] = "/tmp/kavex-nlsq-data-XXXXXX";
    path = mkdtemp(name);
  }
  ~TempFolder() { std::filesystem::remove_all(path); }
  void Write(const std::string& name, const std::string& text) const
  {
    std::ofstream out(path + "/" + name, std::ios::binary);
    out << text;
  }
};
} // namespace

TEST(LanguageData, RecordsFromFileAndText)
{
  TempFolder folder;
  folder.Write("nolf.dat", "1 2\n3 4");
  folder.Write("VALUES.DAT", "5 6\n");
  folder.Write("skip.dat", "x y\n\n7 8\n");
  struct Case
  {
    std::string tail;             // the DATA statement and what follows
    std::vector<double> expected; // the data matrix
  } cases[] = {
      {"DATA \"nolf\";", {1, 2, 3, 4}},
      {"DATA \"VALUES\";", {5, 6}},
      {"DATASKIP 2;\nDATA \"skip\";", {7, 8}},
      {"DATA;\n1,2;3,4;\n", {1, 2, 3, 4}},
      {"DATA;\n1 2 // first\n  \t\n-3e1\t+0:01:30\n", {1, 2, -30, 90}},
      {"DATASKIP -3;\nDATA;\n1 2 9 9\n", {1, 2}},
  };
  for (const Case& c : cases)
  {
    WeskoProgram program;
    ASSERT_TRUE(program.Compile(std::string(Head) + c.tail, folder.path))
        << c.tail << "\n" << program.Text();
    EXPECT_EQ(program.DataValues(), c.expected) << c.tail;
    EXPECT_EQ(program.ObservationCount(), static_cast<int>(c.expected.size() / 2));
  }
}

TEST(LanguageData, DataErrorsFailTheCompilation)
{
  TempFolder folder;
  folder.Write("long.dat", "1 2\n" + std::string(60000, '7') + " 1\n3 4\n");
  struct Case
  {
    std::string tail;
    const char* message;
  } cases[] = {
      {"DATA;\n1 x\n", "Invalid character on data record 1: x"},
      {"DATA;\n1.2.3 4\n", "Two decimal points in number: 1.2.3 4"},
      {"DATA;\n1 2\n3\n", "Data record 2 has too few values: 3"},
      {"DATA \"missing\";", "Error: Unable to open data file: "},
      {"DATA \"long\";", "Data record 2 is too long"},
      {"DATA 5;", "Error: The file name must be enclosed in quote signs"},
  };
  for (const Case& c : cases)
  {
    WeskoProgram program;
    EXPECT_FALSE(program.Compile(std::string(Head) + c.tail, folder.path)) << c.tail;
    EXPECT_NE(program.Text().find(c.message), std::string::npos) << program.Text();
  }
}

// Many records grow the matrix in steps; at most ten data errors are shown.
TEST(LanguageData, LargeInputsAndManyErrors)
{
  std::string records;
  for (int i = 0; i < 5000; i++)
    records += std::to_string(i) + " " + std::to_string(2 * i) + "\n";
  WeskoProgram big;
  ASSERT_TRUE(big.Compile(std::string(Head) + "DATA;\n" + records, "."));
  ASSERT_EQ(big.ObservationCount(), 5000);
  EXPECT_EQ(big.DataValues()[2 * 4999 + 1], 9998);

  std::string bad;
  for (int i = 0; i < 30; i++)
    bad += "1 ?\n";
  WeskoProgram errors;
  EXPECT_FALSE(errors.Compile(std::string(Head) + "DATA;\n" + bad, "."));
  EXPECT_EQ(errors.ErrorCount(), 10);
}

// A matrix that cannot be had, at the start (the DATACOUNT size) or when it
// grows past 200 rows, is the compile error for it; the rest of the program
// text after DATA is not compiled as statements.
TEST(LanguageData, MatrixThatCannotBeHadIsACompileError)
{
  std::string records;
  for (int i = 0; i < 201; i++)
    records += std::to_string(i) + " " + std::to_string(2 * i) + "\n";
  struct Case
  {
    const char* name;
    int allowed; // allocation checks that pass before the refusal
  } cases[] = {{"first allocation", 0}, {"growth past 200 rows", 1}};
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    WeskoProgram program;
    ArmAllocationFailure(c.allowed);
    bool compiled = program.Compile(std::string(Head) + "DATA;\n" + records, ".");
    DisarmAllocationFailure();
    EXPECT_FALSE(compiled);
    EXPECT_EQ(program.ErrorCount(), 1) << program.Text();
    EXPECT_NE(program.Text().find("Error: Insufficient memory space available\n"), std::string::npos)
        << program.Text();
    EXPECT_EQ(program.ObservationCount(), 0);
    EXPECT_TRUE(program.DataValues().empty());
  }
}
