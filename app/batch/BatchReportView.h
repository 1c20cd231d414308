// The report view of a headless run: the text the project's report writer
// sends to the report-text hook, kept until the view is cleared (when a
// project is loaded and when an analysis starts). The batch log's closing
// section and the REPORT file carry it.
#pragma once

class ProjectClass;

// Appends report text (CR LF line ends) to the view.
void AppendReportViewText(const char* text);
void ClearReportView();
// Heap copy (malloc) of the view's text with one LF per line end; null
// when memory runs out.
char* GetReportViewText();
// A window that shows the same text as it arrives (a windowed batch run);
// null pointers stop the mirroring.
void SetReportViewMirror(void (*append)(const char* text), void (*clear)());
// Points the project's report-text hook at this view.
void InstallBatchHooks(ProjectClass* project);
