// Holding back a thread's report lines, so that work run on several threads
// can have its lines written afterwards in a fixed order.
#pragma once

#include <string>

// While it lives, the report lines this thread writes (ReportPrintf and the
// cell variants) go to `into` instead of the report.
class ReportCapture
{
public:
  explicit ReportCapture(std::string* into);
  ~ReportCapture();
  ReportCapture(const ReportCapture&) = delete;
  ReportCapture& operator=(const ReportCapture&) = delete;

private:
  std::string* Before;  // the capture this one hides, restored at the end
};
