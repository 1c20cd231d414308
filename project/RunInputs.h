// The files a run reads, which no file the run writes may replace: the
// project's data file, its score input, the project file it was opened from
// and the command file of a batch run. An output is one of them when it is
// the same file under any name or link. Every file a step writes (the
// listed outputs and a model's side files alike) is checked against them.
#pragma once

class ProjectClass;

// Names the command file of the running batch run; empty or null for none.
void SetRunCommandFile(const char* path);

// What the file at path is to the run of project ("data", "score input",
// "project template", "command"), or null when it is none of its inputs.
const char* FindRunInputNamed(ProjectClass* project, const char* path);

// Refuses an output that is one of the run's inputs: writes
// "Error --> The <kind> is the <role> file: <path>" into the report, keeps
// it as the project's FailedOutputMessage (so a batch run exits 1) and
// returns true. kind names the output ("cluster center file").
bool RefuseOutputNamedAsInput(ProjectClass* project, const char* path, const char* kind);
