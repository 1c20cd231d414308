// Built-ins that run other programs: RUNPROGRAM (a command for its output)
// and QOX (another compiled program in this process).
#include "xfm/library/XfmBuiltinFamilies.h"
#include "xfm/library/XfmBuiltinTable.h"
#include "xfm/library/XfmRunCommand.h"
#include "xfm/runtime/XfmRuntime.h"

#include <new>
#include <string>
#include <vector>

namespace
{
void RunProgram(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  char commandLine[1024];
  XfmPopStringToBuffer(st, commandLine, sizeof commandLine);
  XfmDiscardArgs(1, argc, st, d);
  std::string out;
  const char* failure = nullptr;
  try
  {
    failure = XfmRunCommand(p, XfmSplitCommandWords(commandLine), out);
  }
  catch (const std::bad_alloc&)
  {
    failure = "Not enough memory";
  }
  if (failure)
  {
    p->runtime->FatalError(p, failure);
    out.clear();
  }
  XfmString result = XfmMakeString(out.data(), (int32_t)out.size());
  if (!out.empty() && !result.text)
  {
    p->runtime->FatalError(p, "Not enough memory");
    result = XfmString{nullptr, 0, XfmStringTemporary};
  }
  st.PushS(result);
}

void Qox(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  char command[400];
  XfmPopStringToBuffer(st, command, sizeof command);
  XfmDiscardArgs(1, argc, st, d);
  // Words at blanks: a run of blanks separates two words, a leading blank
  // gives an empty first word; a dummy word goes first.
  std::vector<std::string> words{"qox"};
  std::string word;
  const char* c = command;
  while (true)
  {
    if (*c == ' ' || *c == 0)
    {
      words.push_back(word);
      word.clear();
      while (*c == ' ')
        c++;
      if (*c == 0)
        break;
      continue;
    }
    word += *c++;
  }
  if (command[0] == 0)
    words.pop_back();
  std::vector<const char*> pointers;
  for (const std::string& w : words)
    pointers.push_back(w.c_str());
  st.PushI(p->runtime->RunProgram(p, (int)pointers.size(), pointers.data()));
}
} // namespace

void XfmInstallProgramBuiltins()
{
  XfmRegisterBuiltin(923, RunProgram);
  XfmRegisterBuiltin(127, Qox);
}
