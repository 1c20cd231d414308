// Reading the chart tests' fixture files.
#pragma once

#include <fstream>
#include <map>
#include <string>

// The cases of printf_labels.txt: name -> the text between the brackets.
inline std::map<std::string, std::string> ReadBracketedFixture(const std::string& name)
{
  std::map<std::string, std::string> cases;
  std::ifstream in(std::string(KAVEX_FIXTURES) + "/" + name);
  std::string line;
  while (std::getline(in, line))
  {
    size_t tab = line.find('\t');
    size_t open = line.find('[', tab);
    size_t close = line.rfind(']');
    if (tab == std::string::npos || open == std::string::npos || close == std::string::npos)
      continue;
    cases[line.substr(0, tab)] = line.substr(open + 1, close - open - 1);
  }
  return cases;
}
