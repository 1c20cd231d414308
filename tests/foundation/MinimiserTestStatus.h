// A status for the minimiser tests: records activity texts, errors and
// report text, and holds a stop flag that any thread may set.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "foundation/minimise/MinimizerStatus.h"

class TestStatus : public MinimizerStatus
{
public:
  bool ShowMinimizerActivity(const char* text) override
  {
    activities.push_back(text);
    return stop.load();
  }
  bool ShowMinimizerError(double value) override
  {
    errors.push_back(value);
    return stop.load();
  }
  bool IsMinimizerStopped() override { return stop.load(); }
  void WriteMinimizerReport(const char* text) override { report += text; }

  std::atomic<bool> stop{false};
  std::vector<std::string> activities;
  std::vector<double> errors;
  std::string report;
};
