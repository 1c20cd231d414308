// Reads a fixture of named matrices: each entry is a name, the row and
// column counts, then the values row by row, all separated by white space.
#pragma once

#include <gtest/gtest.h>

#include <newmat.h>

#include <fstream>
#include <map>
#include <string>

class NamedMatrices
{
public:
  explicit NamedMatrices(const std::string& path)
  {
    std::ifstream in(path);
    std::string name;
    int rows, cols;
    while (in >> name >> rows >> cols)
    {
      NEWMAT::Matrix m(rows, cols);
      for (int i = 1; i <= rows; ++i)
        for (int j = 1; j <= cols; ++j)
          in >> m(i, j);
      figures_[name] = m;
    }
  }

  // The matrix of that name; a failed expectation and an empty matrix when
  // the file has none.
  const NEWMAT::Matrix& Get(const std::string& name) const
  {
    static const NEWMAT::Matrix empty;
    auto found = figures_.find(name);
    EXPECT_NE(found, figures_.end()) << "no reference figure " << name;
    return found == figures_.end() ? empty : found->second;
  }

private:
  std::map<std::string, NEWMAT::Matrix> figures_; // reference matrices by name
};
