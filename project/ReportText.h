// Where a report section goes: the analysis report, or a caller's text.
//
// The sections that the scoring summary collects into a text of its own
// write through a ReportText: with a text, every piece is appended at the
// current end (the caller sized the text for the section); without one, it
// goes to the report through ReportPrintf. A section writes its XML pieces
// (XmlPrintf) only when ToReport() holds, unless it says otherwise.
#pragma once

class ProjectClass;

class ReportText
{
public:
  ReportText(ProjectClass* project, char* out) : project(project), end(out) {}

  // True when the section goes to the analysis report.
  bool ToReport() const { return end == nullptr; }
  // Appends the formatted piece.
  void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The end of the text written (null when writing to the report).
  char* End() const { return end; }

private:
  ProjectClass* project; // the project whose report is written
  char* end;             // current end of the caller's text, or null
};
