// Reads a small comma-separated fixture with a header row; "NA" is missing.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TreeTestData.h"

// The columns of a fixture file, all predictors and continuous; false when
// the file cannot be read.
inline bool ReadTestCsv(const std::string& path, std::vector<TestColumn>* columns)
{
  FILE* f = fopen(path.c_str(), "r");
  if (!f)
    return false;
  char line[4096];
  bool header = true;
  while (fgets(line, sizeof(line), f))
  {
    line[strcspn(line, "\r\n")] = '\0';
    int index = 0;
    for (char* field = strtok(line, ","); field; field = strtok(nullptr, ","), index++)
    {
      if (header)
        columns->push_back({field, ROLE_PREDICTOR, false, {}});
      else if (index < (int)columns->size())
        (*columns)[index].Values.push_back(strcmp(field, "NA") == 0 ? NA : atof(field));
    }
    header = false;
  }
  fclose(f);
  return !columns->empty();
}
