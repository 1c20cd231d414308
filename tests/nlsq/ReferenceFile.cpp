/*
 * Parses reference fits into a map keyed name/term, which stays empty if the file cannot be
 * opened.
 */
#include "FitTestData.h"

#include <fstream>
#include <sstream>

std::map<std::string, ReferenceTerm> ReadNlsReference()
{
  std::map<std::string, ReferenceTerm> terms;
  std::ifstream in(std::string(KAVEX_FIXTURES) + "/nls_reference.txt");
  std::string line;
  while (std::getline(in, line))
  {
    std::istringstream fields(line);
    std::string name, term;
    ReferenceTerm value{};
    // Lines with a missing or non-numeric value are skipped; a later duplicate overwrites.
    if (fields >> name >> term >> value.estimate >> value.stdError)
      terms[name + "/" + term] = value;
  }
  return terms;
}
