// The project's program: compiled with the data variables as host globals,
// the globals it defines itself turned into project variables, loaded from
// a private temporary object file, and the globals every program gets set.
//
// Compiling reads only the program text and its #include files; nothing of
// the program runs here.
#include "foundation/PathFunctions.h"
#include "foundation/TextFunctions.h"
#include "platform/FileAccess.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"
#include "xfm/compiler/XfmCompiler.h"
#include "xfm/compiler/XfmSourceReader.h"
#include "xfm/library/XfmEngineSettings.h"
#include "xfm/runtime/XfmRuntime.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <strings.h>
#include <unistd.h>

namespace
{
// The globals every program gets; the hosts set them.
struct PredefinedGlobal
{
  const char* name;
  int type;
};
const PredefinedGlobal XfmPredefinedGlobals[] = {
  {"RECORDNUMBER", XfmTypeInteger},
  {"MISSINGVALUE", XfmTypeReal},
  {"DOINGSCORE", XfmTypeInteger},
  {nullptr, 0},
};

// Flags of DeclarePredefinedGlobal: bit 0 marks the host's bookkeeping
// globals, which the program does not create.
const int DeclareDataVariable = 0;
const int DeclarePredefined = 1;

// The compile messages, one line each with CR LF, as the program page
// shows them.
struct CompileMessages
{
  std::string text;
};

void AppendXfmCompilerMessage(void* user, const char* text)
{
  CompileMessages* messages = static_cast<CompileMessages*>(user);
  messages->text += text;
  messages->text += "\r\n";
}

void AppendXfmCompilerOutput(void* user, const char* text)
{
  AppendXfmCompilerMessage(user, text);
}

// A check without an object file: the bytes go nowhere.
void DiscardXfmObjectBytes(void*, const uint8_t*, int)
{
}

void DeclareXfmPredefinedGlobals(XfmCompiler* compiler)
{
  for (const PredefinedGlobal* row = XfmPredefinedGlobals; row->name; row++)
    compiler->DeclarePredefinedGlobal(row->name, row->type, DeclarePredefined);
}

char* CopyOut(const std::string& text)
{
  char* copy = static_cast<char*>(malloc(text.size() + 1));
  if (copy)
    memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

void AppendVerdict(CompileMessages& messages, int errors)
{
  if (errors == 0)
    AppendXfmCompilerMessage(&messages, "The compilation was successful.");
  else if (errors == 1)
    AppendXfmCompilerMessage(&messages, "There was 1 compilation error.");
  else
  {
    char line[80];
    snprintf(line, sizeof line, "There were %d compilation errors.", errors);
    AppendXfmCompilerMessage(&messages, line);
  }
}
} // namespace

VarClass* ProjectClass::DeclareXfmDataGlobals(XfmCompiler* compiler)
{
  VarClass* earlier = nullptr;
  VarClass** earlierTail = &earlier;
  for (VarClass** link = &Variables; *link;)
  {
    VarClass* variable = *link;
    if (variable->CreatedByXfm)
    {
      // Set aside, in order, until the compilation tells which remain.
      *link = variable->Next;
      variable->Next = nullptr;
      *earlierTail = variable;
      earlierTail = &variable->Next;
      continue;
    }
    char name[sizeof(variable->Name)];
    variable->GetName(name, sizeof(name), true);
    bool text = variable->IsCharacter || variable->HasTextValues;
    compiler->DeclarePredefinedGlobal(name, text ? XfmTypeString : XfmTypeReal, DeclareDataVariable);
    link = &variable->Next;
  }
  return earlier;
}

void ProjectClass::AddXfmCreatedVariables(XfmCompiler* compiler, VarClass* earlier)
{
  int largest = -1;
  int count = 0;
  VarClass** tail = &Variables;
  for (VarClass* variable = Variables; variable; variable = variable->Next)
  {
    if (variable->Column > largest)
      largest = variable->Column;
    count++;
    tail = &variable->Next;
  }
  for (const XfmVariableSymbol* symbol = compiler->FirstGlobal(); symbol; symbol = symbol->next)
  {
    // Arrays are the program's own: no record value fits them.
    if (!(symbol->flags & XfmSymbolGlobal) ||
        (symbol->flags & (XfmSymbolHost | XfmSymbolStatic | XfmSymbolParameter)) || symbol->dimensionCount > 0)
      continue;
    bool text = symbol->type == XfmTypeString;
    // The variable of an earlier compilation keeps its object and settings.
    VarClass* variable = nullptr;
    for (VarClass** link = &earlier; *link; link = &(*link)->Next)
      if (strcasecmp((*link)->Name, symbol->name) == 0)
      {
        variable = *link;
        *link = variable->Next;
        variable->Next = nullptr;
        break;
      }
    if (variable)
    {
      if (text)
        variable->IsCategorical = variable->IsCharacter = true;
    }
    else
    {
      variable = new (std::nothrow) VarClass(this);
      if (!variable)
        continue;
      CopyStringBounded(variable->Name, symbol->name, sizeof(variable->Name));
      variable->CreatedByXfm = true;
      variable->IsCategorical = text;
      variable->IsCharacter = text;
      variable->HasTextValues = false;
    }
    variable->SetColumn(++largest);
    int length = static_cast<int>(strlen(variable->Name));
    if (length > WidestVariableName)
      WidestVariableName = length;
    *tail = variable;
    tail = &variable->Next;
    count++;
  }
  ColumnCount = count;
  // Globals the program no longer defines take their variables with them.
  while (earlier)
  {
    VarClass* variable = earlier;
    earlier = variable->Next;
    variable->Next = nullptr;
    ForgetVariableReferences(variable);
    DeleteVariableChain(variable);
  }
}

namespace
{
// Where the program's #include files are looked up, as for any source: the
// folder its source file was read from (the project file's when that is
// unknown; none for a new project), then the folders of the path variables
// and the engine's Include folder.
void SetProgramIncludeSearch(const ProjectClass* project, XfmSourceReader* reader)
{
  char reference[sizeof(project->XfmProgramSourcePath)];
  CopyStringBounded(reference,
                    project->XfmProgramSourcePath[0] ? project->XfmProgramSourcePath
                    : project->OpenedProjectPath[0]  ? project->OpenedProjectPath
                                                     : project->ProjectFileName,
                    sizeof(reference));
  NormalizeStoredPath(reference);
  char folder[sizeof(reference)] = "";
  if (reference[0])
  {
    if (!PrependFolderOfPath(folder, reference, nullptr, sizeof(folder)))
      folder[0] = '\0';
    else if (!folder[0]) // a bare file name lies in the current folder
      CopyStringBounded(folder, "./", sizeof(folder));
  }
  reader->SetIncludeDirectory(folder);
  reader->SetSearchPath(XfmRunTimeIncludePath().c_str());
}
} // namespace

bool ProjectClass::CompileXfmProgram(char** messagesOut, int* firstErrorLineOut, const char* objectPath)
{
  CompileMessages messages;
  int errors = 0;
  int firstErrorLine = 0;
  if (messagesOut)
    *messagesOut = nullptr;
  if (EnsureVariablesLoaded() != 0)
  {
    AppendXfmCompilerMessage(&messages, "Unable to read variable names from the data file.");
    errors = 1;
  }
  int object = -1;
  if (errors == 0 && objectPath)
  {
    object = open(objectPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (object < 0)
    {
      AppendXfmCompilerMessage(&messages, "Unable to create the XFM object file.");
      errors = 1;
    }
  }
  if (errors == 0)
  {
    XfmSourceReader reader;
    reader.AddText(XfmProgramText ? XfmProgramText : "");
    SetProgramIncludeSearch(this, &reader);
    XfmCompiler compiler;
    VarClass* earlier = DeclareXfmDataGlobals(&compiler);
    DeclareXfmPredefinedGlobals(&compiler);
    if (object >= 0)
      errors = XfmCompileToObjectFile(compiler, reader, object, &messages, 0, AppendXfmCompilerOutput,
                                      AppendXfmCompilerMessage);
    else
      errors = compiler.CompileAndLink(&messages, 0, &reader, DiscardXfmObjectBytes, AppendXfmCompilerOutput,
                                       AppendXfmCompilerMessage);
    AddXfmCreatedVariables(&compiler, earlier);
    firstErrorLine = compiler.FirstErrorLine();
  }
  AppendVerdict(messages, errors);
  if (messagesOut)
    *messagesOut = CopyOut(messages.text);
  if (firstErrorLineOut)
    *firstErrorLineOut = firstErrorLine;
  return errors == 0;
}

XfmRuntime* ProjectClass::CompileAndLoadXfmProgram(char** errorTextOut, int* firstErrorLineOut)
{
  if (errorTextOut)
    *errorTextOut = nullptr;
  // A private temporary file: never a name beside the project or in the
  // current folder, where it could replace a user's file or collide with
  // another run.
  // The name keeps the object-file extension, which the loader would
  // otherwise add.
  char folder[4000];
  char path[4096];
  int file = -1;
  if (GetTempFolder(folder, sizeof folder) &&
      snprintf(path, sizeof path, "%s/kavex-xfm-XXXXXX.xfo", folder) < static_cast<int>(sizeof path))
    file = mkstemps(path, 4);
  if (file < 0)
  {
    if (errorTextOut)
      *errorTextOut = CopyOut("Unable to create the XFM object file.\r\nThere was 1 compilation error.\r\n");
    if (firstErrorLineOut)
      *firstErrorLineOut = 0;
    return nullptr;
  }
  close(file);
  bool compiled = CompileXfmProgram(errorTextOut, firstErrorLineOut, path);
  if (!compiled)
  {
    unlink(path);
    return nullptr;
  }
  if (errorTextOut)
  {
    free(*errorTextOut);
    *errorTextOut = nullptr;
  }
  XfmRuntime* runtime = new (std::nothrow) XfmRuntime();
  int result = runtime ? runtime->LoadObjectFile(path, nullptr) : 10;
  unlink(path);
  if (result == 0)
    return runtime;
  if (errorTextOut)
  {
    char text[200];
    GetXfmErrorText(result, text, sizeof text);
    *errorTextOut = CopyOut(text);
  }
  delete runtime;
  return nullptr;
}

void ProjectClass::PresetXfmGlobals(XfmRuntime* runtime)
{
  if (XfmGlobal* global = runtime->FindGlobal("RECORDNUMBER"))
    runtime->SetGlobalInteger(global, 0);
  if (XfmGlobal* global = runtime->FindGlobal("MISSINGVALUE"))
    runtime->SetGlobalReal(global, MissingValueCode);
  if (XfmGlobal* global = runtime->FindGlobal("DOINGSCORE"))
    runtime->SetGlobalInteger(global, 0);
}
