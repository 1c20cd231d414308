// The report of an analysis without the lines that carry the clock, so the
// reports of two builds or thread counts can be compared byte for byte.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

inline bool WriteReportWithoutClock(const char* report, const std::string& path)
{
  FILE* f = fopen(path.c_str(), "w");
  if (!f)
    return false;
  const char* line = report ? report : "";
  while (*line)
  {
    const char* end = strchr(line, '\n');
    const size_t length = end ? static_cast<size_t>(end - line + 1) : strlen(line);
    const std::string text(line, length);
    if (text.find("run time") == std::string::npos && text.find("analysis at") == std::string::npos &&
        text.find("<runtime") == std::string::npos)
      fwrite(text.data(), 1, text.size(), f);
    line += length;
  }
  return fclose(f) == 0;
}
