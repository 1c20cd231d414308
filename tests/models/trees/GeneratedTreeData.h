// A generated data file large enough that the groups near a tree's root
// are searched on several threads: a three-category target (or a
// continuous response), five numeric predictors, one of them with missing
// values, and a categorical predictor of 14 categories. The same seed
// always writes the same file.
#pragma once

#include <fstream>
#include <string>

#include "foundation/MersenneRandom.h"
#include "tests/foundation/ScratchFolder.h"

inline std::string WriteGeneratedTreeData(ScratchFolder& folder, bool categorical, int rows = 6000)
{
  std::string path = folder.Path(categorical ? "generated-class.csv" : "generated-response.csv");
  std::ofstream out(path, std::ios::binary);
  out << (categorical ? "y{TARGET,CAT}" : "y{TARGET}")
      << ",x1{P},x2{P},x3{P},x4{P},x5{P},c{P,CAT}\n";
  MersenneRandom random(20261217);
  for (int r = 0; r < rows; r++)
  {
    double x[5];
    for (double& value : x)
      value = random.IntBelow(1000) / 10.0;
    const int c = random.IntBelow(14);
    const double signal = x[0] / 100.0 + (x[1] > 60 ? 0.5 : 0.0) + (c % 4 == 1 ? 0.4 : 0.0) +
                          x[2] * x[3] / 40000.0 + 0.6 * random.NextDouble();
    if (categorical)
      out << (signal < 0.8 ? "low" : (signal < 1.4 ? "mid" : "high"));
    else
      out << signal * 10.0;
    for (int k = 0; k < 5; k++)
    {
      out << ',';
      if (k != 4 || random.IntBelow(10) != 0)
        out << x[k];
    }
    out << ",k" << c << "\n";
  }
  return path;
}
