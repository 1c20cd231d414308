// A variable appended to a scoring test's project.
#pragma once

#include <cstdio>

#include "project/ProjectClass.h"
#include "project/VarClass.h"

// Appends a variable with that role at that data column, written to the
// scored file; the project's column count becomes column + 1.
inline VarClass* AppendScoreVariable(ProjectClass& project, const char* name, int role, int column)
{
  VarClass* variable = new VarClass(&project);
  snprintf(variable->Name, sizeof(variable->Name), "%s", name);
  variable->Role = role;
  variable->SetColumn(column);
  variable->ScoreOutput = true;
  VarClass** tail = &project.Variables;
  while (*tail)
    tail = &(*tail)->Next;
  *tail = variable;
  project.ColumnCount = column + 1;
  return variable;
}
