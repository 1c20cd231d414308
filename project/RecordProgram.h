// The project's XFM program as the record readers see it: one table of
// functions that the XFM engine fills (InstallXfmRecordProgram) and that
// every road running the program once per record uses: the analysis's read
// of the data file, scoring, the data pass and record prediction. A build
// without the XFM engine leaves the table empty; a project with an enabled
// program then fails where the program would run (result 8).
#pragma once

struct RecordField;
class ProjectClass;

struct ScoreProgramInterface
{
  // Compiles and loads the project's program; an opaque run-time, or null
  // when it does not compile or load (the reason is in the report).
  void* (*Load)(ProjectClass* project) = nullptr;
  // Binds every field to the program global of its variable's name and runs
  // the program's start (presets, DOINGSCORE, "StartRun").
  void (*Start)(void* runtime, RecordField* fields, int count) = nullptr;
  // Runs the program for one record: 0 and *keep (false: the program
  // rejected the record, or a STOP ended the program), 43 when the run
  // failed (its report text is in the report and in XfmRunErrorText), or
  // 46 when Stop or Cancel ended it.
  int (*RunRecord)(void* runtime, RecordField* fields, int count, int recordNumber,
                   bool* keep) = nullptr;
  // Runs "EndRun" (when Start ran) and frees the run-time.
  void (*End)(void* runtime) = nullptr;

  // Reads the program global bound to a field back: PROGRAM_GLOBAL_TEXT
  // with its text (size bytes), PROGRAM_GLOBAL_NUMBER with its value (an
  // integer or real global), PROGRAM_GLOBAL_NONE for a field without one.
  int (*ReadGlobal)(void* runtime, const RecordField* field, char* text, int size,
                    double* value) = nullptr;
  // The program's STOREDATA: the run-time calls store(context) to keep the
  // current record as one more row; the result is the store's (0 or a
  // result code).
  void (*SetStoreCallback)(void* runtime, int (*store)(void* context), void* context) = nullptr;
  // Where the program's printed text goes: print(context, text) for each
  // text, or nowhere with a null print (scoring drops it).
  void (*SetOutputCallback)(void* runtime, void* context,
                            void (*print)(void* context, const char* text)) = nullptr;
};

// Kinds of a program global read back (ScoreProgramInterface::ReadGlobal).
enum ProgramGlobalKind
{
  PROGRAM_GLOBAL_NONE = 0,
  PROGRAM_GLOBAL_TEXT = 1,
  PROGRAM_GLOBAL_NUMBER = 2
};

extern ScoreProgramInterface TheScoreProgram;

// What the program's STOREDATA needs while the analysis reads the data
// file (ProjectClass::StoreXfmRecord).
struct XfmStoreContext
{
  ProjectClass* Project = nullptr;
  void* Program = nullptr;      // the program's run-time
  RecordField* Fields = nullptr; // the record being read, one field per column
  int Columns = 0;
  int* RowsStored = nullptr;    // the next row to store; grows by one per stored row
  int GrowthHint = 0;           // rows the data store will probably need
  int SourceRecord = 0;         // 0-based number of the record being read
  int Result = 0;               // the first storing error of the record, or 0
};
