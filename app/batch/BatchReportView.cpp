#include "app/batch/BatchReportView.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "app/batch/BatchRunner.h"
#include "project/ProgressNote.h"
#include "project/ProjectClass.h"

namespace
{
std::mutex ViewLock;  // the report writer may call from worker threads
std::string ViewText; // the view's text as it arrived
void (*MirrorAppend)(const char*) = nullptr; // window shown with the view, or null
void (*MirrorClear)() = nullptr;
} // namespace

void AppendReportViewText(const char* text)
{
  {
    std::lock_guard<std::mutex> hold(ViewLock);
    ViewText += text ? text : "";
  }
  if (MirrorAppend)
    MirrorAppend(text);
}

void SetReportViewMirror(void (*append)(const char* text), void (*clear)())
{
  MirrorAppend = append;
  MirrorClear = clear;
}

void ClearReportView()
{
  {
    std::lock_guard<std::mutex> hold(ViewLock);
    ViewText.clear();
  }
  if (MirrorClear)
    MirrorClear();
}

char* GetReportViewText()
{
  std::lock_guard<std::mutex> hold(ViewLock);
  char* out = static_cast<char*>(malloc(ViewText.size() + 1));
  if (!out)
    return nullptr;
  // CR LF and a lone CR each end one line.
  size_t n = 0;
  for (size_t i = 0; i < ViewText.size(); i++)
  {
    char c = ViewText[i];
    if (c == '\r')
    {
      out[n++] = '\n';
      if (i + 1 < ViewText.size() && ViewText[i + 1] == '\n')
        i++;
    }
    else
      out[n++] = c;
  }
  out[n] = '\0';
  return out;
}

namespace
{
// A long search's progress line into the batch log, so a run that takes
// minutes shows in its log that it is working.
void WriteProgressNote(const char* text)
{
  TheBatchRunner.Log("%s\n", text);
}
} // namespace

void InstallBatchHooks(ProjectClass* project)
{
  if (!project)
    return;
  project->SetReportTextHook(AppendReportViewText);
  SetProgressNoteHook(WriteProgressNote);
}
