// A small project for the tests of the prediction statistics: data column
// 0 is the target, column 1 a predictor; rows carry weights.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "project/ProjectClass.h"
#include "project/ResultTables.h"

class TableProject
{
public:
  // A project of `rows` rows whose target has the given category texts
  // (none: a continuous target).
  TableProject(int rows, const std::vector<std::string>& categories)
  {
    ProjectClass& p = project;
    p.ColumnCount = 2;
    p.DataMatrixColumns = 2;
    p.AllocatedRows = p.RowCount = rows;
    p.DataMatrix = static_cast<double*>(calloc(rows * 2 + 1, sizeof(double)));
    p.RowWeights = static_cast<double*>(malloc(sizeof(double) * (rows + 1)));
    for (int r = 0; r < rows; r++)
      p.RowWeights[r] = 1.0;
    p.TargetColumn = 0;
    target = new VarClass();
    strcpy(target->Name, "Class");
    target->Column = 0;
    target->Role = ROLE_TARGET;
    target->IsCategorical = !categories.empty();
    p.Variables = target;
    p.TargetVariable = target;
    p.TargetIsCategorical = !categories.empty();
    p.TargetCategoryCount = static_cast<int>(categories.size());
    CategoryEntry** link = &target->Categories;
    for (size_t c = 0; c < categories.size(); c++)
    {
      CategoryEntry* entry = p.GetCategoryObject(0);
      entry->Index = static_cast<int>(c);
      entry->Value = static_cast<double>(c);
      entry->Name = strdup(categories[c].c_str());
      *link = entry;
      link = &entry->Next;
    }
    target->CategoryCount = static_cast<int>(categories.size());
    p.WeightConfusionMatrix = 1;
    all = BitSet(rows);
    all.SetRange(0, rows - 1);
  }

  void SetTarget(int row, double value) { project.DataMatrix[row * 2] = value; }
  void SetWeight(int row, double weight) { project.RowWeights[row] = weight; }

  // The report text written so far, without CR.
  std::string Report()
  {
    char* text = project.GetReportText();
    std::string result;
    for (const char* c = text ? text : ""; *c; c++)
      if (*c != '\r')
        result += *c;
    free(text);
    return result;
  }

  std::string Xml()
  {
    char* text = project.GetXmlText();
    std::string result = text ? text : "";
    free(text);
    return result;
  }

  ProjectClass project; // the project under test
  VarClass* target;     // its target variable (owned by the project)
  BitSet all;           // every row
};

// Lines of a fixture file, comment lines (#) left out.
inline std::vector<std::string> ReadFixtureLines(const std::string& name)
{
  std::ifstream in(std::string(KAVEX_FIXTURES) + "/" + name);
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty() && line[0] != '#')
      lines.push_back(line);
  return lines;
}

// The numbers after `key` on the first line that starts with it.
inline std::vector<double> FixtureFigures(const std::vector<std::string>& lines,
                                          const std::string& key)
{
  std::vector<double> values;
  for (const std::string& line : lines)
  {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word != key)
      continue;
    double value;
    while (in >> value)
      values.push_back(value);
    break;
  }
  return values;
}
