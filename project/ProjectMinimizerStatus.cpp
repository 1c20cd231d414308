// ProjectClass as the status of the foundation's minimisers.
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

// Hands a minimiser's text, error value and stop query on to the project's status and report,
// using "%s" so percent signs stay literal.
bool ProjectClass::ShowMinimizerActivity(const char* text)
{
  return SetActivityText("%s", text);
}

bool ProjectClass::ShowMinimizerError(double value)
{
  return SetStatusError(value);
}

bool ProjectClass::IsMinimizerStopped()
{
  return CheckStop();
}

void ProjectClass::WriteMinimizerReport(const char* text)
{
  ReportPrintf(this, "%s", text);
}
