// The example data files (examples/ at the top of the source tree) as test
// columns: numbers as they stand, a text column as 0-based category indexes
// in the order the texts first appear.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TreeTestData.h"

// Reads examples/<name>; the column named target gets the target role and
// is categorical when its values are texts. False when the file is missing.
inline bool ReadExampleCsv(const std::string& name, const std::string& target,
                           std::vector<TestColumn>* columns)
{
  std::ifstream in(std::string(KAVEX_SOURCE_DIR) + "/examples/" + name);
  if (!in)
    return false;
  std::string line;
  std::getline(in, line);
  std::stringstream header(line);
  std::string field;
  while (std::getline(header, field, ','))
    columns->push_back({field, field == target ? ROLE_TARGET : ROLE_PREDICTOR, false, {}});
  std::vector<std::vector<std::string>> texts(columns->size());
  while (std::getline(in, line))
  {
    if (line.empty())
      continue;
    std::stringstream fields(line);
    for (size_t c = 0; c < columns->size() && std::getline(fields, field, ','); c++)
    {
      char* end = nullptr;
      double value = strtod(field.c_str(), &end);
      if (end == field.c_str())
      {
        (*columns)[c].Categorical = true;
        size_t index = 0;
        while (index < texts[c].size() && texts[c][index] != field)
          index++;
        if (index == texts[c].size())
          texts[c].push_back(field);
        value = static_cast<double>(index);
      }
      (*columns)[c].Values.push_back(value);
    }
  }
  return true;
}
