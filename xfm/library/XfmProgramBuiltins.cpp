// Built-ins that run other programs: RUNPROGRAM (a command for its output),
// QOX (another compiled program in this process), CALLOUT (one function
// of other object files) and QOR (the compiler on a source file).
#include "xfm/library/XfmBuiltinFamilies.h"
#include "xfm/library/XfmBuiltinTable.h"
#include "xfm/library/XfmRunCommand.h"
#include "xfm/library/XfmRunTimeCompile.h"
#include "xfm/library/XfmThreads.h"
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
// Drops the arguments from the third on, arrays included, and gives every
// by-reference argument back as 0, 0.0 or an empty string after the result.
void FailCallout(int code, int argc, XfmStacks& st, const uint8_t* d)
{
  XfmDiscardArgs(2, argc, st, d);
  for (int i = 2; i < argc; i++)
    if (XfmArgFlags(d, i) & XfmArgArray)
      st.PopA();
  st.PushI(code);
  XfmPushDefaultOutputs(2, argc, st, d);
}

void Callout(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  char files[220], name[80];
  XfmPopStringToBuffer(st, files, sizeof files);
  XfmPopStringToBuffer(st, name, sizeof name);
  XfmRuntime* rt = p->runtime;
  rt->PushProgram(p);
  p->program->globalSize = 0;
  int code = 0;
  for (const std::string& file : XfmSplitObjectList(files))
    if (code == 0)
      code = rt->LoadObjectFiles(p, file.c_str());
  if (code == 0 && rt->LinkProgram(p) != 0)
    code = 31;
  XfmFunction* function = code == 0 ? p->program->FindFunction(name) : nullptr;
  if (code == 0 && !function)
    code = 41;
  if (code == 0 && (int)function->parameters.size() != argc - 2)
    code = 42;
  if (code != 0)
  {
    rt->UnloadProgram(p);
    FailCallout(code, argc, st, d);
    return;
  }
  // The slot lies beneath the integer arguments; an integer function's own
  // result lands above it and is what the program sees.
  int32_t* slot = XfmOpenResultSlot(argc, st, d);
  XfmExecuteCode(rt, p, function, argc - 2, st, d + 2 * XfmArgDescriptorSize, false);
  XfmStopThreadsOfProgram(p->root, p->program);
  rt->UnloadProgram(p);
  *slot = 0;
}

void Qor(XfmProcess* p, int argc, XfmStacks& st, const uint8_t* d)
{
  char source[220], object[220] = "";
  XfmPopStringToBuffer(st, source, sizeof source);
  if (argc > 1)
    XfmPopStringToBuffer(st, object, sizeof object);
  XfmDiscardArgs(2, argc, st, d);
  std::string text;
  try
  {
    std::string sourcePath = XfmQorSourcePath(source);
    text = XfmCompileSourceFile(sourcePath, XfmQorObjectPath(sourcePath, object));
  }
  catch (const std::bad_alloc&)
  {
    p->runtime->FatalError(p, "Not enough memory");
    text.clear();
  }
  XfmString result = XfmMakeString(text.data(), (int32_t)text.size());
  if (!text.empty() && !result.text)
  {
    p->runtime->FatalError(p, "Not enough memory");
    result = XfmString{nullptr, 0, XfmStringTemporary};
  }
  st.PushS(result);
}
} // namespace

void XfmInstallProgramBuiltins()
{
  XfmRegisterBuiltin(923, RunProgram);
  XfmRegisterBuiltin(127, Qox);
  XfmRegisterBuiltin(928, Callout);
  XfmRegisterBuiltin(940, Qor);
}
