/*
 * Frees the old array before allocating, so the pointer passed in must be null or come from
 * malloc.
 */
#include "project/RowArrays.h"

#include <cstdlib>

#include "project/ProjectClass.h"

bool FillRowArray(ProjectClass* project, double** array, double value)
{
  free(*array);
  const int rows = project->RowCount > 0 ? project->RowCount : 1;
  *array = static_cast<double*>(malloc(sizeof(double) * rows));
  if (!*array)
    return false;
  for (int i = 0; i < rows; i++)
    (*array)[i] = value;
  return true;
}
