// Small projects for the tree tests: the data matrix, the variables with
// their value categories, the target categories and the priors are filled
// directly.
#pragma once

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "models/trees/core/TreeClass.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

// A missing cell in a test column.
const double NA = NAN;

struct TestColumn
{
  std::string Name;            // variable name
  int Role;                    // VariableRole
  bool Categorical;            // values are category indexes 0, 1, ...
  std::vector<double> Values;  // one per row, NA for missing
};

// Prior methods of MakeTestProject.
enum TestPriors
{
  PRIORS_EQUAL = 1,
  PRIORS_DATA = 2
};

// Fills a project: one variable per column, the target (role 2) with
// `classes` categories when categorical, unit weights, every row a run row.
// Categorical variables get one category per index up to their largest
// value; continuous ones one category per distinct value. Priors follow the
// method; `costs` (classes x classes, row actual) switches on cost mode 2.
inline std::unique_ptr<ProjectClass> MakeTestProject(const std::vector<TestColumn>& columns,
                                                     int classes, int priorMethod = PRIORS_DATA,
                                                     const std::vector<double>& costs = {})
{
  std::unique_ptr<ProjectClass> project(new ProjectClass());
  const int rows = (int)columns[0].Values.size();
  const int cols = (int)columns.size();
  project->ModelType = MODEL_SINGLE_TREE;
  project->RowCount = rows;
  project->AllocatedRows = rows;
  project->ColumnCount = cols;
  project->DataMatrixColumns = cols;
  project->DataMatrix = static_cast<double*>(malloc(sizeof(double) * rows * cols));
  VarClass* last = nullptr;
  for (int c = 0; c < cols; c++)
  {
    const TestColumn& column = columns[c];
    VarClass* v = new VarClass();
    snprintf(v->Name, sizeof(v->Name), "%s", column.Name.c_str());
    v->Column = c;
    v->Role = column.Role;
    v->IsCategorical = column.Categorical;
    (last ? last->Next : project->Variables) = v;
    last = v;
    std::vector<double> distinct;
    for (int r = 0; r < rows; r++)
    {
      double x = column.Values[r];
      project->DataMatrix[(size_t)r * cols + c] = std::isnan(x) ? project->MissingValueCode : x;
      if (std::isnan(x))
        continue;
      if (column.Categorical)
        while ((int)distinct.size() <= (int)x)
          distinct.push_back((double)distinct.size());
      else
      {
        bool found = false;
        for (double d : distinct)
          found = found || d == x;
        if (!found)
          distinct.push_back(x);
      }
    }
    std::sort(distinct.begin(), distinct.end());
    if (column.Role == ROLE_TARGET)
    {
      project->TargetVariable = v;
      project->TargetColumn = c;
      project->TargetIsCategorical = column.Categorical;
      if (column.Categorical)
        while ((int)distinct.size() < classes)
          distinct.push_back((double)distinct.size());
    }
    // Entries linked from the highest value down, indexes from the lowest.
    for (int k = 0; k < (int)distinct.size(); k++)
    {
      CategoryEntry* entry = project->GetCategoryObject(rows);
      entry->Index = k;
      entry->Value = entry->RangeHigh = distinct[k];
      for (int r = 0; r < rows; r++)
        if (!std::isnan(column.Values[r]) && column.Values[r] == distinct[k])
          entry->RowCount++;
      entry->Next = v->Categories;
      v->Categories = entry;
    }
    v->CategoryCount = (int)distinct.size();
    // The per-row category index, as category set-up leaves it.
    v->RowCategories = static_cast<uint16_t*>(malloc(sizeof(uint16_t) * (rows > 0 ? rows : 1)));
    for (int r = 0; r < rows; r++)
    {
      v->RowCategories[r] = NoCategory;
      for (int k = 0; k < (int)distinct.size(); k++)
        if (!std::isnan(column.Values[r]) && column.Values[r] == distinct[k])
          v->RowCategories[r] = static_cast<uint16_t>(k);
    }
    if (v->CategoryCount > project->WidestCategoryCount)
      project->WidestCategoryCount = v->CategoryCount;
  }
  project->TargetCategoryCount = project->TargetIsCategorical ? classes : 0;
  project->RunRows.Resize(rows);
  project->RunRows.SetAll();
  if (project->TargetIsCategorical)
  {
    const int n = classes;
    std::vector<double> counts(n, 0.0);
    for (int r = 0; r < rows; r++)
    {
      double y = columns[project->TargetColumn].Values[r];
      if (!std::isnan(y))
        counts[(int)y] += 1.0;
    }
    double total = 0.0;
    for (double x : counts)
      total += x;
    project->Priors = static_cast<double*>(malloc(sizeof(double) * n));
    project->AlteredPriors = static_cast<double*>(malloc(sizeof(double) * n));
    project->PriorMethod = project->TreePriorMethod = priorMethod;
    for (int k = 0; k < n; k++)
      project->Priors[k] = priorMethod == PRIORS_EQUAL ? 1.0 / n : counts[k] / total;
    auto cost = [&](int a, int p) { return costs.empty() ? (a == p ? 0.0 : 1.0) : costs[a * n + p]; };
    if (!costs.empty())
    {
      project->MisclassificationMode = 2;
      project->CostMatrix = static_cast<double*>(malloc(sizeof(double) * n * n));
      for (int i = 0; i < n * n; i++)
        project->CostMatrix[i] = costs[i];
      project->CostMatrixSize = n;
    }
    double D = 0.0;
    for (int j = 0; j < n; j++)
    {
      double column = 0.0;
      for (int a = 0; a < n; a++)
        column += cost(a, j);
      D += project->Priors[j] * column;
    }
    for (int i = 0; i < n; i++)
    {
      double row = 0.0;
      for (int p = 0; p < n; p++)
        row += cost(i, p);
      project->AlteredPriors[i] = D > 0.0 ? row * project->Priors[i] / D : 0.0;
    }
  }
  return project;
}

// A tree over every run row of the project.
inline std::unique_ptr<TreeClass> MakeTestTree(ProjectClass* project)
{
  return std::unique_ptr<TreeClass>(new TreeClass(project, &project->RunRows));
}
