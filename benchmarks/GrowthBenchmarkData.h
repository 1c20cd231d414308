// The generated data of the tree growth benchmark, shared with the
// benchmarks that work on the tree it grows: 200,000 rows, 20 predictors
// (15 continuous with 1000 distinct values, 5 categorical with 8
// categories), a three-category target and a continuous one.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "foundation/MersenneRandom.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace growth_benchmark
{
const int Rows = 200000;
const int Continuous = 15;
const int Categorical = 5;
const int Levels = 1000;
const int CategoryLevels = 8;

// Column 0 the target, then the predictors. Values are category indexes for
// the categorical ones and whole numbers 0..999 for the continuous ones, so
// every variable's per-row category index is its value.
inline std::unique_ptr<ProjectClass> MakeProject(bool categoricalTarget)
{
  const int columns = 1 + Continuous + Categorical;
  std::unique_ptr<ProjectClass> project(new ProjectClass());
  project->ModelType = MODEL_SINGLE_TREE;
  project->ColumnCount = project->DataMatrixColumns = columns;
  project->RowCount = project->AllocatedRows = Rows;
  project->DataMatrix = static_cast<double*>(malloc(sizeof(double) * Rows * columns));
  MersenneRandom random(20260);
  for (int r = 0; r < Rows; r++)
  {
    double* row = project->DataMatrix + (size_t)r * columns;
    for (int c = 1; c <= Continuous; c++)
      row[c] = random.IntBelow(Levels);
    for (int c = Continuous + 1; c < columns; c++)
      row[c] = random.IntBelow(CategoryLevels);
    double signal = row[1] / Levels + (row[2] > 500 ? 0.5 : 0.0) +
                    (row[Continuous + 1] < 3 ? 0.4 : 0.0) + 0.3 * random.NextDouble();
    row[0] = categoricalTarget ? (signal < 0.6 ? 0 : (signal < 1.1 ? 1 : 2)) : signal;
  }
  VarClass* last = nullptr;
  for (int c = 0; c < columns; c++)
  {
    VarClass* v = new VarClass();
    snprintf(v->Name, sizeof(v->Name), "v%d", c);
    v->Column = c;
    v->Role = c == 0 ? ROLE_TARGET : ROLE_PREDICTOR;
    v->IsCategorical = c > Continuous || (c == 0 && categoricalTarget);
    (last ? last->Next : project->Variables) = v;
    last = v;
    if (c == 0)
      continue;
    int count = c > Continuous ? CategoryLevels : Levels;
    for (int k = count - 1; k >= 0; k--)
    {
      CategoryEntry* entry = new CategoryEntry();
      entry->Index = k;
      entry->Value = entry->RangeHigh = k;
      entry->Next = v->Categories;
      v->Categories = entry;
    }
    v->CategoryCount = count;
    v->RowCategories = static_cast<uint16_t*>(malloc(sizeof(uint16_t) * Rows));
    for (int r = 0; r < Rows; r++)
      v->RowCategories[r] = (uint16_t)project->DataMatrix[(size_t)r * columns + c];
  }
  project->TargetVariable = project->Variables;
  project->TargetColumn = 0;
  project->TargetIsCategorical = categoricalTarget;
  if (categoricalTarget)
  {
    project->TargetCategoryCount = 3;
    project->Priors = static_cast<double*>(malloc(sizeof(double) * 3));
    project->AlteredPriors = static_cast<double*>(malloc(sizeof(double) * 3));
    for (int k = 0; k < 3; k++)
      project->Priors[k] = project->AlteredPriors[k] = 1.0 / 3.0;
  }
  project->RunRows.Resize(Rows);
  project->RunRows.SetAll();
  return project;
}

} // namespace growth_benchmark
