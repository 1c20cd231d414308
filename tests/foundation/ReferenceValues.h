// Reads a table of reference values stored as a fixture: one case a line,
// a function name followed by numbers (its arguments, the value last);
// lines starting with '#' are notes.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

struct ReferenceCase
{
  std::string name;           // name of the reference function
  std::vector<double> values; // its arguments followed by its value
  int line = 0;               // line number in the file, for messages

  double Argument(size_t i) const { return values[i]; }
  double Expected() const { return values.back(); }
};

// Reads every case of the file; an empty result when it cannot be read.
inline std::vector<ReferenceCase> ReadReferenceValues(const std::string& path)
{
  std::vector<ReferenceCase> cases;
  std::ifstream in(path);
  std::string text;
  int line = 0;
  while (std::getline(in, text))
  {
    line++;
    if (text.empty() || text[0] == '#')
      continue;
    std::istringstream fields(text);
    ReferenceCase entry;
    entry.line = line;
    fields >> entry.name;
    double value;
    while (fields >> value)
      entry.values.push_back(value);
    if (!entry.values.empty())
      cases.push_back(entry);
  }
  return cases;
}

// One function of ours checked against one reference function of the
// fixture: |ours - reference| <= absTol + relTol * |reference|.
struct ReferenceCheck
{
  const char* reference;                                // name in the fixture
  const char* ours;                                     // what is checked, for messages
  std::function<double(const ReferenceCase&)> evaluate; // our value for the case
  double absTol;                                        // absolute tolerance
  double relTol;                                        // relative tolerance
  std::function<bool(const ReferenceCase&)> applies;    // cases checked; empty: all
};

// Runs every check over its cases of the fixture; a check that finds no
// case fails, so a renamed reference cannot pass unnoticed.
inline void RunReferenceChecks(const std::vector<ReferenceCase>& cases,
                               const std::vector<ReferenceCheck>& checks)
{
  for (const ReferenceCheck& check : checks)
  {
    int matched = 0;
    for (const ReferenceCase& c : cases)
    {
      if (c.name != check.reference || (check.applies && !check.applies(c)))
        continue;
      matched++;
      double expected = c.Expected();
      EXPECT_NEAR(check.evaluate(c), expected, check.absTol + check.relTol * std::fabs(expected))
          << check.ours << " against " << c.name << " on fixture line " << c.line;
    }
    EXPECT_GT(matched, 0) << "no fixture case for " << check.ours;
  }
}
