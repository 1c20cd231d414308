// The project's program: compiled with the data variables as globals, the
// variables it creates, the private object file, and its run on every
// record while the analysis reads the data file (values hand-computed).
#include "XfmTestSupport.h"
#include "foundation/AllocationFailure.h"
#include "project/ModelSettings.h"
#include "project/ProjectClass.h"
#include "project/RecordProgram.h"
#include "project/ResultCodes.h"
#include "project/VarClass.h"
#include "tests/project/DataTestSupport.h"
#include "xfm/runtime/XfmRecordProgram.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <set>

namespace
{
// The program text is an ordinary setting, looked up by name. A call replaces the earlier program,
// but nothing is compiled until Compile or a data read follows.
void SetProgram(ProjectClass* project, const char* text)
{
  SetSettingText(project, FindSettingByName("XfmProgramText"), text);
}

// Writes each variable in list order as name, a star if the program created it, a colon and its
// column, so NEWVAR in column 2 reads "NEWVAR*:2". Comparing the whole vector checks order, origin
// and column numbers at once.
std::vector<std::string> VariableNames(ProjectClass& project)
{
  std::vector<std::string> names;
  for (VarClass* v = project.Variables; v; v = v->Next)
    names.push_back(std::string(v->Name) + (v->CreatedByXfm ? "*" : "") + ":" + std::to_string(v->Column));
  return names;
}

// The match is case-sensitive, unlike names inside a program, where species reaches the column
// Species. The result points into the project's own list, so tests can compare pointers to see
// whether an object survived a compilation.
VarClass* Find(ProjectClass& project, const char* name)
{
  for (VarClass* v = project.Variables; v; v = v->Next)
    if (strcmp(v->Name, name) == 0)
      return v;
  return nullptr;
}

std::string Compile(ProjectClass& project, bool* ok = nullptr, int* line = nullptr)
{
  char* messages = nullptr;
  // Starts at -1, a value no test expects, so a compilation that leaves the line unset cannot pass
  // for the 0 of a success.
  int first = -1;
  bool compiled = project.CompileXfmProgram(&messages, &first, nullptr);
  // The message buffer belongs to the caller. It is copied before being freed, and a null buffer
  // becomes an empty string.
  std::string text = messages ? messages : "";
  free(messages);
  if (ok)
    *ok = compiled;
  if (line)
    *line = first;
  return text;
}

// Names of the private object files in the temporary folder.
std::set<std::string> ObjectFiles()
{
  std::set<std::string> names;
  // temp_directory_path looks at TMPDIR on each call, so a test that changes the variable
  // redirects this listing too. A folder that cannot be opened gives an empty set.
  if (DIR* dir = opendir(std::filesystem::temp_directory_path().c_str()))
  {
    while (dirent* entry = readdir(dir))
      if (strncmp(entry->d_name, "kavex-xfm-", 10) == 0)
        names.insert(entry->d_name);
    closedir(dir);
  }
  return names;
}

TEST(XfmProjectGlue, CompilingAddsKeepsAndDropsTheProgramsVariables)
{
  DataTestFolder folder;
  ProjectClass project;
  // The header's first name holds a space, which the program writes as SALES_2024. The {STRING}
  // mark makes the second column text and is not part of its name.
  SetDataFile(&project, folder.Write("d.csv", "sales 2024,Species{STRING}\n1,a\n"));
  SetProgram(&project, "real NEWVAR;\nstring LABEL;\nstatic int count;\nint work[3];\n"
                       "int main()\n{\n  NEWVAR = SALES_2024 * 2;\n  LABEL = species $ \"!\";\n  return 1;\n}\n");
  bool ok = false;
  EXPECT_EQ(Compile(project, &ok), "The compilation was successful.\r\n");
  EXPECT_TRUE(ok);
  // Static and array globals are the program's own; the others follow the
  // data columns.
  EXPECT_EQ(VariableNames(project),
            (std::vector<std::string>{"sales 2024:0", "Species:1", "NEWVAR*:2", "LABEL*:3"}));
  EXPECT_EQ(project.ColumnCount, 4);
  VarClass* newvar = Find(project, "NEWVAR");
  VarClass* label = Find(project, "LABEL");
  ASSERT_TRUE(newvar && label);
  EXPECT_FALSE(newvar->IsCategorical);
  EXPECT_TRUE(label->IsCategorical && label->IsCharacter);
  // Changed by hand between two compilations: a variable that was deleted and created again would
  // not keep this role.
  newvar->Role = ROLE_PREDICTOR;

  // Again: the same objects, with their settings.
  Compile(project, &ok);
  EXPECT_EQ(Find(project, "NEWVAR"), newvar);
  EXPECT_EQ(newvar->Role, ROLE_PREDICTOR);
  EXPECT_EQ(Find(project, "LABEL"), label);
  EXPECT_EQ(project.ColumnCount, 4);

  // A program that no longer defines LABEL takes it away.
  SetProgram(&project, "real NEWVAR;\nint main()\n{\n  NEWVAR = 1;\n  return 1;\n}\n");
  Compile(project, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(VariableNames(project), (std::vector<std::string>{"sales 2024:0", "Species:1", "NEWVAR*:2"}));
  // NEWVAR stands before the dropped LABEL, so it keeps both its object and column 2.
  EXPECT_EQ(Find(project, "NEWVAR"), newvar);
}

TEST(XfmProjectGlue, VerdictLinesAndTheFirstErrorLine)
{
  DataTestFolder folder;
  ProjectClass project;
  SetDataFile(&project, folder.Write("d.csv", "x\n1\n"));
  struct Case
  {
    const char* program;
    const char* verdict;
    int line;
  };
  const Case cases[] = {
    {"int main()\n{\n  return X;\n}\n", "The compilation was successful.\r\n", 0},
    {"int main()\n{\n  y = 1;\n  return 1;\n}\n", "There was 1 compilation error.\r\n", 3},
    {"int main()\n{\n  y = 1;\n  z = 2;\n  return 1;\n}\n", "There were 2 compilation errors.\r\n", 3},
  };
  for (const Case& c : cases)
  {
    SetProgram(&project, c.program);
    bool ok = true;
    int line = -1;
    std::string messages = Compile(project, &ok, &line);
    // Must stop the test here: with a shorter text the unsigned subtraction below would wrap and
    // substr would throw.
    ASSERT_GE(messages.size(), strlen(c.verdict)) << messages;
    EXPECT_EQ(messages.substr(messages.size() - strlen(c.verdict)), c.verdict) << messages;
    EXPECT_EQ(ok, c.line == 0);
    EXPECT_EQ(line, c.line) << messages;
  }

  // With no data file set, even a program that uses no data variable fails, and the unreadable
  // names count as its one error.
  ProjectClass without;
  SetProgram(&without, "int main() { return 1; }\n");
  bool ok = true;
  EXPECT_EQ(Compile(without, &ok),
            "Unable to read variable names from the data file.\r\nThere was 1 compilation error.\r\n");
  EXPECT_FALSE(ok);
}

TEST(XfmProjectGlue, LoadingUsesAPrivateObjectFileThatIsGoneAfterwards)
{
  DataTestFolder folder;
  ProjectClass project;
  SetDataFile(&project, folder.Write("d.csv", "x\n1\n"));
  SetProgram(&project, "int main() { return 1; }\n");
  // A temporary folder of this test's own, so that programs other tests
  // compile at the same time do not show up in it.
  std::string temp = folder.path + "/tmp";
  ASSERT_EQ(mkdir(temp.c_str(), 0700), 0);
  const char* oldTemp = getenv("TMPDIR");
  // Copied because setenv may invalidate the pointer from getenv. Afterwards oldTemp only tells
  // whether the variable was set at all.
  std::string savedTemp = oldTemp ? oldTemp : "";
  // Has to precede both the first listing and the compilation, so that both use the new, empty
  // folder.
  setenv("TMPDIR", temp.c_str(), 1);
  std::set<std::string> before = ObjectFiles();
  EXPECT_TRUE(before.empty());
  char* error = nullptr;
  int line = -1;
  XfmRuntime* runtime = project.CompileAndLoadXfmProgram(&error, &line);
  ASSERT_NE(runtime, nullptr) << (error ? error : "");
  EXPECT_EQ(error, nullptr);
  EXPECT_EQ(ObjectFiles(), before);
  // Neither beside the project nor in the current folder.
  EXPECT_FALSE(std::filesystem::exists("Temp.xfo"));
  // Both globals first get values that differ from the expected ones, so the checks below pass
  // only if PresetXfmGlobals really writes them. The lower-case lookup further down also shows
  // that global names ignore case.
  runtime->SetGlobalReal(runtime->FindGlobal("MISSINGVALUE"), 5.0);
  runtime->SetGlobalInteger(runtime->FindGlobal("DOINGSCORE"), 1);
  project.PresetXfmGlobals(runtime);
  EXPECT_EQ(runtime->GetGlobalReal(runtime->FindGlobal("missingvalue")), project.MissingValueCode);
  EXPECT_EQ(runtime->GetGlobalInteger(runtime->FindGlobal("DOINGSCORE")), 0);
  EXPECT_EQ(runtime->GetGlobalInteger(runtime->FindGlobal("RECORDNUMBER")), 0);
  // The loaded runtime belongs to the caller, and so does the error text of a failed load, freed
  // below.
  delete runtime;

  SetProgram(&project, "int main() { return y; }\n");
  EXPECT_EQ(project.CompileAndLoadXfmProgram(&error, &line), nullptr);
  ASSERT_NE(error, nullptr);
  EXPECT_NE(std::string(error).find("There was 1 compilation error."), std::string::npos) << error;
  EXPECT_EQ(line, 1);
  free(error);
  EXPECT_EQ(ObjectFiles(), before);
  if (oldTemp)
    setenv("TMPDIR", savedTemp.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

// A program's #include files are looked up as any source's: beside its
// source file (beside the project file when that is unknown), then in the
// folders of the path variables.
TEST(XfmProjectGlue, IncludeFilesAreFoundBesideTheSourceThenOnThePath)
{
  DataTestFolder folder;
  ASSERT_EQ(mkdir((folder.path + "/source").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((folder.path + "/project").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((folder.path + "/library").c_str(), 0700), 0);
  folder.Write("source/beside.xfh", "int Beside() { return 1; }\n");
  folder.Write("project/withproject.xfh", "int WithProject() { return 1; }\n");
  folder.Write("library/onpath.xfh", "int OnPath() { return 1; }\n");
  const std::string source = folder.path + "/source/prog.xfm";
  const std::string projectFile = folder.path + "/project/p.kvx";
  const std::string library = folder.path + "/library";
  // Each row says which of the three places the project knows and whether the include file should
  // then be found. Each file exists in one folder only, so a hit or a miss shows which folders
  // were searched.
  const struct
  {
    const char* include;
    bool sourceKnown;
    bool projectKnown;
    bool pathSet;
    bool found;
  } cases[] = {
      {"beside.xfh", true, true, false, true},
      {"withproject.xfh", true, true, false, false}, // the source's folder, not the project's
      {"withproject.xfh", false, true, false, true},
      {"beside.xfh", false, true, false, false},
      {"onpath.xfh", true, true, true, true},
      {"onpath.xfh", false, false, true, true},
      {"onpath.xfh", true, true, false, false},
  };
  const char* saved = getenv("QOXPATH");
  std::string savedPath = saved ? saved : "";
  for (const auto& c : cases)
  {
    // A new project for each row, so no path or program is carried over from the row before.
    ProjectClass project;
    SetDataFile(&project, folder.Write("d.csv", "x\n1\n"));
    // An empty path stands for an unknown one. The targets are fixed arrays, so sizeof gives their
    // full capacity.
    CopyStringBounded(project.XfmProgramSourcePath, c.sourceKnown ? source.c_str() : "",
                      sizeof(project.XfmProgramSourcePath));
    CopyStringBounded(project.ProjectFileName, c.projectKnown ? projectFile.c_str() : "",
                      sizeof(project.ProjectFileName));
    if (c.pathSet)
      setenv("QOXPATH", library.c_str(), 1);
    else
      unsetenv("QOXPATH");
    // main calls nothing from the included file, so the outcome depends only on whether that file
    // can be opened.
    SetProgram(&project, (std::string("#include \"") + c.include + "\"\nint main() { return 1; }\n").c_str());
    bool ok = false;
    std::string messages = Compile(project, &ok);
    EXPECT_EQ(ok, c.found) << c.include << " source " << c.sourceKnown << " project " << c.projectKnown
                           << " path " << c.pathSet << "\n" << messages;
    if (!c.found)
    {
      EXPECT_NE(messages.find(std::string("Unable to open #include file: ") + c.include), std::string::npos)
          << messages;
    }
  }
  if (saved)
    setenv("QOXPATH", savedPath.c_str(), 1);
  else
    unsetenv("QOXPATH");
}

// The analysis's read runs the program on every record.
class XfmRead : public ::testing::Test
{
protected:
  // TheScoreProgram is shared by the whole process. It is saved before the installation overwrites
  // it and put back in TearDown, so tests that run later see the earlier interface.
  void SetUp() override
  {
    saved = TheScoreProgram;
    InstallXfmRecordProgram();
  }
  void TearDown() override { TheScoreProgram = saved; }

  // Sets the data file and program, switches the program on, then loads, and returns the result
  // code of the load. A test may call it repeatedly on the same project, so later calls also show
  // that state from the previous read is reset.
  int Read(const char* program, const char* data)
  {
    SetDataFile(&project, folder.Write("iris.csv", data));
    SetProgram(&project, program);
    project.XfmProgramEnabled = 1;
    return project.LoadData(false);
  }
  // Find's result is used unchecked, so the variable must exist. Created variables are read by
  // column just like those of the file.
  double Value(int row, const char* name) { return project.GetDataValue(row, Find(project, name)->Column); }

  ScoreProgramInterface saved;
  DataTestFolder folder;
  ProjectClass project;
};

const char IrisRows[] = "SEPAL_WIDTH,PETAL_LENGTH,PETAL_WIDTH,SPECIES{STRING}\n"
                        "3.0,1.4,0.2,setosa\n"
                        "2.2,4.0,1.0,versicolor\n"
                        "2.9,4.5,1.5,versicolor\n"
                        "3.3,6.0,2.5,virginica\n";

TEST_F(XfmRead, ProgramMakesAVariableDropsAndStoresRowsAndPrints)
{
  const char* program = "real PETAL_AREA;\n"
                        "int RECNO;\n"
                        "static int kept;\n"
                        "int main()\n{\n"
                        "  RECNO = RECORDNUMBER;\n"
                        "  if (sepal_width < 2.5)\n    return 0;\n"
                        "  PETAL_AREA = PETAL_LENGTH * PETAL_WIDTH;\n"
                        "  kept = kept + 1;\n"
                        "  if (RECORDNUMBER == 2)\n    STOREDATA();\n"
                        "  return 1;\n}\n"
                        "int EndRun()\n{\n  PRINT(\"Records kept:\", kept);\n  return 0;\n}\n";
  ASSERT_EQ(Read(program, IrisRows), RESULT_SUCCESS) << ReportText(&project);
  // Records 0, 2 (stored twice: by STOREDATA and as kept) and 3; record 1
  // is dropped. RECORDNUMBER counts records from 0.
  ASSERT_EQ(project.RowCount, 4);
  // By row: 0.28, 6.75, 6.75 and 15. Record 1 has a width of 2.2, below 2.5, so it returns 0
  // before its area is computed.
  const double area[] = {1.4 * 0.2, 4.5 * 1.5, 4.5 * 1.5, 6.0 * 2.5};
  const double recno[] = {0, 2, 2, 3};
  for (int row = 0; row < 4; row++)
  {
    EXPECT_DOUBLE_EQ(Value(row, "PETAL_AREA"), area[row]) << row;
    EXPECT_EQ(Value(row, "RECNO"), recno[row]) << row;
  }
  EXPECT_EQ(Value(1, "SEPAL_WIDTH"), 2.9);
  // The static count keeps its value between records and reaches 3, not 4: STOREDATA adds a row
  // without passing the increment again. EndRun prints it once, after the records.
  EXPECT_NE(ReportText(&project).find("\n============  XFM Program Output  ============\nRecords kept: 3\n"),
            std::string::npos)
      << ReportText(&project);
  EXPECT_EQ(project.XfmRunErrorText[0], '\0');
}

TEST_F(XfmRead, AFatalErrorFailsTheReadAndAStopDropsTheRest)
{
  const char* bad = "int a[3];\nint main()\n{\n  a[RECORDNUMBER + 1] = 1;\n  return 1;\n}\n";
  EXPECT_EQ(Read(bad, IrisRows), RESULT_XFM_RUN_ERROR);
  std::string text = project.XfmRunErrorText;
  EXPECT_NE(text.find("Error occurred while executing line 4"), std::string::npos) << text;
  EXPECT_NE(ReportText(&project).find(text), std::string::npos) << ReportText(&project);

  // Records 0 and 1 are kept. The stop at record 2 stores neither that record nor the one after
  // it, yet the read succeeds, and the error text of the failed read before it is cleared.
  const char* stop = "int main()\n{\n  if (RECORDNUMBER == 2)\n    stop;\n  return 1;\n}\n";
  EXPECT_EQ(Read(stop, IrisRows), RESULT_SUCCESS);
  EXPECT_EQ(project.RowCount, 2);
  EXPECT_EQ(project.XfmRunErrorText[0], '\0');

  // A program that does not compile stops the read before any record.
  EXPECT_EQ(Read("int main() { return undefined; }\n", IrisRows), RESULT_XFM_PROGRAM_ERROR);
  EXPECT_NE(ReportText(&project).find("There was 1 compilation error."), std::string::npos);
}
// Rows a program stores stop at the memory the process may take: the read
// ends with the memory error, also when the program stores without end.
TEST_F(XfmRead, StoredRowsStopWhereMemoryWouldRunOut)
{
  const char* programs[] = {
      "int main()\n{\n  int i;\n  for (i = 0; i < 100000; i++)\n    STOREDATA();\n  return 1;\n}\n",
      "int main()\n{\n  while (1)\n    STOREDATA();\n  return 1;\n}\n",
  };
  for (const char* program : programs)
  {
    // The store's next growth is refused, as when it would pass the memory
    // available.
    ArmAllocationFailure(0);
    int result = Read(program, IrisRows);
    // Disarmed before any check, so the refusal is confined to the read itself.
    DisarmAllocationFailure();
    EXPECT_EQ(result, RESULT_OUT_OF_MEMORY) << program;
    EXPECT_NE(ReportText(&project).find("--> Error: Unable to allocate sufficient memory space."), std::string::npos)
        << ReportText(&project);
    // A single completed loop of the first program would already have stored 100000 rows, so the
    // read must have ended inside the first record.
    EXPECT_LT(project.RowCount, 100000) << program;
  }
}

// The hook takes no arguments, so its count has to live outside it, and the test resets it before
// use.
int CancelChecks = 0;
bool CancelOnThirdCheck()
{
  // Answers false twice, then true from the third call on, so a caller that asks again after the
  // cancel gets the same answer.
  return ++CancelChecks >= 3;
}

TEST_F(XfmRead, CancelEndsAProgramInAnEndlessLoop)
{
  // The machine asks the window between instructions, not only between
  // records: the read ends with "Analysis aborted." instead of running for ever.
  CancelChecks = 0;
  project.SetPopupHooks(nullptr, nullptr, nullptr, CancelOnThirdCheck, nullptr);
  EXPECT_EQ(Read("int main()\n{\n  while (1)\n    ;\n  return 1;\n}\n", IrisRows), RESULT_ABORTED);
  // The first record never finishes, so repeated checks can only come from within its loop.
  EXPECT_GE(CancelChecks, 3);
  // A cancelled run is not a program error and leaves no error text.
  EXPECT_EQ(project.XfmRunErrorText[0], '\0');
  project.SetPopupHooks(nullptr, nullptr, nullptr, nullptr, nullptr);
}
} // namespace
