// FINDBEGIN, FINDLINE and FINDPAR: lines and paragraphs of an open file
// that satisfy a text search query.
#include "xfm/library/XfmBuiltinFamilies.h"
#include "xfm/library/XfmBuiltinTable.h"
#include "xfm/library/XfmHandleTable.h"
#include "xfm/library/XfmSearchQuery.h"
#include "xfm/runtime/XfmRuntime.h"

#include <cstdlib>
#include <new>
#include <string>

namespace
{
// Longest line the search looks at, longest paragraph and delimiter.
const int SearchLineCapacity = 1024;
const size_t MaxParagraph = 19998;
const size_t MaxDelimiter = 79;

// The slot of a search built-in, or null with the code: 113 for 0, 114 out
// of range; FINDBEGIN also refuses a slot not in use with 113.
XfmHandle* SearchSlot(XfmProcess* p, int handle, int* code, bool inUse)
{
  XfmHandleTable* table = XfmHandles(p);
  *code = 0;
  if (handle == 0)
    *code = 113;
  else if (handle < 1 || handle >= XfmHandleSlots || !table)
    *code = 114;
  else if (inUse && !(table->slots[handle].state & XfmHandleInUse))
    *code = 113;
  return *code ? nullptr : &table->slots[handle];
}

// The slot ready for FINDLINE and FINDPAR, or null with the code.
XfmHandle* SearchReady(XfmProcess* p, int handle, int* code)
{
  XfmHandle* h = SearchSlot(p, handle, code, false);
  if (h && (h->capacity != XfmSearchBufferSize || !h->query))
  {
    *code = 118;
    return nullptr;
  }
  return h;
}

void PushText(XfmStacks& st, const std::string& text)
{
  st.PushS(XfmMakeString(text.data(), (int32_t)text.size()));
}

void FindBegin(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int handle = XfmArgInteger(p, 0, argc, st, d, nullptr);
  char* query = argc > 1 ? XfmPopStringCopy(st) : nullptr;
  XfmDiscardArgs(2, argc, st, d);
  int code = 0;
  XfmHandle* h = SearchSlot(p, handle, &code, true);
  if (h && !query)
    code = 6;
  if (h && code == 0)
  {
    if (h->capacity != XfmSearchBufferSize && !XfmSetHandleBuffer(h, XfmSearchBufferSize))
      code = 6;
    else
    {
      XfmEmptyBuffer(h);
      delete h->query;
      h->query = new (std::nothrow) XfmSearchQuery();
      code = h->query ? h->query->Parse(query) : 6;
    }
  }
  free(query);
  p->lastError = code;
  st.PushI(code);
}

void FindLine(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int handle = XfmArgInteger(p, 0, argc, st, d, nullptr);
  XfmDiscardArgs(1, argc, st, d);
  int code = 0;
  XfmHandle* h = SearchReady(p, handle, &code);
  std::string line;
  while (h)
  {
    // A last line without a line feed is searched like the others.
    code = XfmReadLine(p, h, &line, SearchLineCapacity);
    if (code != 0)
      break;
    if (!line.empty() && h->query->Match(line.data(), line.size()))
    {
      PushText(st, line);
      return;
    }
  }
  p->lastError = code;
  PushText(st, "");
}

void FindPar(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  int handle = XfmArgInteger(p, 0, argc, st, d, nullptr);
  std::string delimiter;
  if (argc > 1)
  {
    XfmString s = XfmArgString(p, 1, argc, st, d, nullptr);
    delimiter.assign(s.text ? s.text : "", s.text ? s.length : 0);
    XfmFreeTemporary(s);
  }
  XfmDiscardArgs(2, argc, st, d);
  delimiter = delimiter.substr(0, MaxDelimiter);
  int code = 0;
  XfmHandle* h = SearchReady(p, handle, &code);
  while (h)
  {
    std::string paragraph, line;
    for (;;)
    {
      code = XfmReadLine(p, h, &line, SearchLineCapacity);
      if (code != 0)
        break;
      bool ends = delimiter.empty() ? line.empty() : line.compare(0, delimiter.size(), delimiter) == 0;
      if (ends)
        break;
      if (paragraph.size() + line.size() + 1 < MaxParagraph)
        paragraph += line + "\n";
    }
    while (!paragraph.empty() && paragraph.back() == '\n')
      paragraph.pop_back();
    if (!paragraph.empty() && h->query->Match(paragraph.data(), paragraph.size()))
    {
      p->lastError = 0;
      PushText(st, paragraph);
      return;
    }
    if (code != 0)
      break;
  }
  p->lastError = code;
  PushText(st, "");
}
} // namespace

void XfmInstallSearchBuiltins()
{
  XfmRegisterBuiltin(430, FindBegin);
  XfmRegisterBuiltin(428, FindLine);
  XfmRegisterBuiltin(429, FindPar);
}
