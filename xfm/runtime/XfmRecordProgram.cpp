// The project's program run once per record, for every road that reads
// records (the analysis's read, scoring, the data pass, record prediction):
// the functions of TheScoreProgram over an XfmRuntime.
//
// Host protocol: load (compile, output and store callbacks, missing-value
// code), bind each field to the global of its variable's name, presets and
// "StartRun"; per record the globals set, RECORDNUMBER, the main function;
// "EndRun" at the end.
#include "xfm/runtime/XfmRecordProgram.h"

#include "platform/MessagePump.h"
#include "foundation/TextFunctions.h"
#include "project/DataRecord.h"
#include "project/ProjectClass.h"
#include "project/RecordProgram.h"
#include "project/ReportWriter.h"
#include "project/ResultCodes.h"
#include "project/StatusClass.h"
#include "project/VarClass.h"
#include "xfm/runtime/XfmRuntime.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace
{
// One loaded program and what its host told it.
struct RecordProgram
{
  ProjectClass* Project = nullptr;
  XfmRuntime* Runtime = nullptr;
  bool OutputKept = false;          // printed text goes to a print function
  XfmGlobal* RecordNumber = nullptr; // the RECORDNUMBER global, or null
  bool Started = false;             // StartRun has run, so EndRun is due
  std::chrono::steady_clock::time_point LastPump; // when the window last answered
};

RecordProgram* Of(void* runtime)
{
  return static_cast<RecordProgram*>(runtime);
}

// A scalar global of the program's own named like the variable (every
// character that is not a letter or digit read as '_', without regard to
// case), or null.
XfmGlobal* BindingOf(XfmRuntime* runtime, const VarClass* variable)
{
  char name[sizeof(variable->Name)];
  variable->GetName(name, sizeof(name), true);
  XfmGlobal* global = runtime->FindGlobal(name);
  return global && global->dims == 0 ? global : nullptr;
}

// The machine's stop check while a record runs: the window answers every
// 20 ms, and Stop (the analysis) or Cancel (the popup of a read) ends the run.
bool PollStop(void* user)
{
  RecordProgram* program = Of(user);
  ProjectClass* project = program->Project;
  auto now = std::chrono::steady_clock::now();
  if (now - program->LastPump >= std::chrono::milliseconds(20))
  {
    program->LastPump = now;
    PumpUiMessages();
  }
  return (project->Status && project->Status->IsStopped()) || project->IsPopupCancelled();
}

void* LoadProgram(ProjectClass* project)
{
  project->XfmRunErrorText[0] = '\0';
  char* messages = nullptr;
  int firstErrorLine = 0;
  XfmRuntime* runtime = project->CompileAndLoadXfmProgram(&messages, &firstErrorLine);
  RecordProgram* program = runtime ? new (std::nothrow) RecordProgram : nullptr;
  if (!program)
  {
    // What went wrong goes into the report (and the batch log) so that the
    // user sees the compiler's messages.
    const char* text = messages ? messages : "Unable to allocate memory for the XFM program.";
    ReportPrintf(project, "\n--> Error: The XFM program could not be compiled and loaded.\n%s\n", text);
    snprintf(project->XfmRunErrorText, sizeof(project->XfmRunErrorText), "%s", text);
    free(messages);
    delete runtime;
    return nullptr;
  }
  free(messages);
  program->Project = project;
  program->Runtime = runtime;
  runtime->SetMissingValue(project->MissingValueCode);
  program->LastPump = std::chrono::steady_clock::now();
  runtime->SetStopPoll(program, PollStop);
  return program;
}

void StartProgram(void* runtime, RecordField* fields, int count)
{
  RecordProgram* program = Of(runtime);
  for (int i = 0; i < count; i++)
    fields[i].XfmBinding = fields[i].Variable ? BindingOf(program->Runtime, fields[i].Variable) : nullptr;
  program->Project->PresetXfmGlobals(program->Runtime);
  // Scoring is the road that keeps no program output.
  if (!program->OutputKept)
    SetXfmGlobalIntegerByName(program->Runtime, "DOINGSCORE", 1);
  program->RecordNumber = program->Runtime->FindGlobal("RECORDNUMBER");
  program->Started = true;
  program->Runtime->RunFunction("", nullptr, "StartRun");
}

// Sets a bound global from its field: the record's value, or empty for a
// variable the program makes itself.
void SetGlobalFromField(RecordProgram* program, const RecordField& field)
{
  XfmRuntime* runtime = program->Runtime;
  XfmGlobal* global = static_cast<XfmGlobal*>(field.XfmBinding);
  ProjectClass* project = program->Project;
  bool empty = field.Variable->CreatedByXfm;
  double value = field.Value;
  // A categorical variable keeps only its text while a record is read.
  if (!empty && field.Variable->IsCategorical && global->type != XfmTypeString)
  {
    char text[RecordFieldTextLength + 1];
    CopyStringBounded(text, field.Text, sizeof(text));
    value = project->ParseNumber(text);
  }
  switch (global->type)
  {
  case XfmTypeString: runtime->SetGlobalString(global, empty ? "" : field.Text); break;
  case XfmTypeInteger: runtime->SetGlobalInteger(global, empty ? 0 : XfmRealToInteger(value)); break;
  default: runtime->SetGlobalReal(global, empty ? project->MissingValueCode : value); break;
  }
}

int RunRecord(void* runtime, RecordField* fields, int count, int recordNumber, bool* keep)
{
  RecordProgram* program = Of(runtime);
  *keep = false;
  for (int i = 0; i < count; i++)
    if (fields[i].XfmBinding && fields[i].Variable)
      SetGlobalFromField(program, fields[i]);
  if (program->RecordNumber)
    program->Runtime->SetGlobalInteger(program->RecordNumber, recordNumber);
  int result = 0;
  int status = program->Runtime->RunFunction("", &result, nullptr);
  if (program->Runtime->StoppedByHost())
    return RESULT_ABORTED;
  std::string report;
  if (status != 0)
  {
    char text[200];
    GetXfmErrorText(status, text, sizeof text);
    report = std::string("\nError: ") + text + "\n";
  }
  else if (!program->Runtime->LastFatalError(&report))
  {
    // After a STOP the program runs no more and every later record is
    // dropped; that is no failure.
    *keep = result != 0;
    return RESULT_SUCCESS;
  }
  ProjectClass* project = program->Project;
  if (!project->XfmRunErrorText[0])
    snprintf(project->XfmRunErrorText, sizeof(project->XfmRunErrorText), "%s", report.c_str());
  // Output that goes nowhere (scoring) did not show the report: the report
  // of the analysis gets it here.
  if (!program->OutputKept)
    WriteXfmOutput(project, report.c_str());
  return RESULT_XFM_RUN_ERROR;
}

void EndProgram(void* runtime)
{
  RecordProgram* program = Of(runtime);
  // A read that ended before the program started runs none of it.
  if (program->Started)
    program->Runtime->RunFunction("", nullptr, "EndRun");
  delete program->Runtime;
  delete program;
}

int ReadGlobal(void* runtime, const RecordField* field, char* text, int size, double* value)
{
  RecordProgram* program = Of(runtime);
  XfmGlobal* global = static_cast<XfmGlobal*>(field->XfmBinding);
  if (!global)
    return PROGRAM_GLOBAL_NONE;
  switch (global->type)
  {
  case XfmTypeString: program->Runtime->GetGlobalString(global, text, size); return PROGRAM_GLOBAL_TEXT;
  case XfmTypeInteger: *value = program->Runtime->GetGlobalInteger(global); return PROGRAM_GLOBAL_NUMBER;
  default: *value = program->Runtime->GetGlobalReal(global); return PROGRAM_GLOBAL_NUMBER;
  }
}

void SetStoreCallback(void* runtime, int (*store)(void*), void* context)
{
  Of(runtime)->Runtime->SetStoreDataCallback(context, store);
}

void SetOutputCallback(void* runtime, void* context, void (*print)(void*, const char*))
{
  RecordProgram* program = Of(runtime);
  program->OutputKept = print != nullptr;
  program->Runtime->SetOutputCallback(context, print);
}
} // namespace

void InstallXfmRecordProgram()
{
  ScoreProgramInterface table;
  table.Load = LoadProgram;
  table.Start = StartProgram;
  table.RunRecord = RunRecord;
  table.End = EndProgram;
  table.ReadGlobal = ReadGlobal;
  table.SetStoreCallback = SetStoreCallback;
  table.SetOutputCallback = SetOutputCallback;
  TheScoreProgram = table;
}
