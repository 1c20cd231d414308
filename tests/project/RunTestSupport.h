// Helpers of the validation-row, summary and analysis-run tests: projects
// filled by hand from a small table, private folders and file texts.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "project/ProjectClass.h"

// One column of a hand-filled table.
struct TestColumn
{
  const char* Name; // variable name
  int Role;         // VariableRole
  bool Categorical; // texts become categories
};

// Gives the project one variable per column, after those it has.
inline void AddTestVariables(ProjectClass& project, const std::vector<TestColumn>& columns)
{
  VarClass** tail = &project.Variables;
  int column = 0;
  for (; *tail; tail = &(*tail)->Next)
    column++;
  for (const TestColumn& wanted : columns)
  {
    VarClass* variable = new VarClass(&project);
    snprintf(variable->Name, sizeof(variable->Name), "%s", wanted.Name);
    variable->Role = wanted.Role;
    variable->IsCategorical = wanted.Categorical;
    variable->Column = column++;
    *tail = variable;
    tail = &variable->Next;
  }
  project.ColumnCount = column;
  project.BuildVariableArray();
}

// One data row per row of texts ("" is a missing value), a text for each of
// the first variables of the list; the other columns stay missing.
// Categorical variables get their categories set up. The data count as
// read.
inline void FillTestRows(ProjectClass& project, const std::vector<std::vector<std::string>>& rows)
{
  project.AllocateDataMatrix(static_cast<int>(rows.size()) + 1);
  int row = 0;
  for (const std::vector<std::string>& texts : rows)
  {
    size_t c = 0;
    for (VarClass* variable = project.Variables; variable; variable = variable->Next, c++)
    {
      double value = project.MissingValueCode;
      if (c < texts.size() && !texts[c].empty())
        value = variable->IsCategorical
                    ? variable->AddCategory(row, texts[c].c_str(), static_cast<int>(rows.size()))
                    : atof(texts[c].c_str());
      project.SetDataValue(row, variable->Column, value);
    }
    row++;
  }
  project.RowCount = row;
  for (VarClass* variable = project.Variables; variable; variable = variable->Next)
    if (variable->IsCategorical)
      project.SetupCategoricalVariable(variable);
  project.DataRead = true;
  project.DataCurrent = true;
}

inline void FillProject(ProjectClass& project, const std::vector<TestColumn>& columns,
                        const std::vector<std::vector<std::string>>& rows)
{
  AddTestVariables(project, columns);
  FillTestRows(project, rows);
}

// A private folder for the files of one test, removed at the end.
class RunTestFolder
{
public:
  RunTestFolder()
  {
    char pattern[] = "/tmp/kavex-run-XXXXXX";
    const char* made = mkdtemp(pattern);
    path = made ? made : "";
  }
  ~RunTestFolder()
  {
    if (!path.empty() && system(("rm -rf '" + path + "'").c_str()) != 0)
      fprintf(stderr, "could not remove %s\n", path.c_str());
  }
  // Writes the bytes into a file of the folder and returns its path.
  std::string Write(const char* name, const std::string& bytes) const
  {
    std::string file = path + "/" + name;
    std::ofstream out(file, std::ios::binary);
    out << bytes;
    return file;
  }
  std::string File(const char* name) const { return path + "/" + name; }
  std::string path; // the folder
};

// The bytes of a file ("" when it cannot be read).
inline std::string ReadWholeFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// The report text with CR LF turned into LF.
inline std::string ReportWithoutCr(ProjectClass& project)
{
  char* text = project.GetReportText();
  std::string result;
  for (const char* p = text; p && *p; p++)
    if (*p != '\r')
      result += *p;
  free(text);
  return result;
}
