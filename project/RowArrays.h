// A per-row array of the project's data rows.
#pragma once

class ProjectClass;

// Replaces *array by a new array of one double per data row (at least one)
// filled with value; false when memory runs out (*array is then null).
bool FillRowArray(ProjectClass* project, double** array, double value);
