// Reading and writing the parts of a project file.
//
// ProjectClass::OpenProject and ProjectClass::SaveProjectFile (the entry
// points, declared with the project) frame the records; the functions here
// read and write the items of the main record. Every reader works on a list
// that CheckTioList has accepted and still checks each value it takes against
// the bytes present: a length, count or index that does not match makes the
// reader return false, which opening reports as a corrupt file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/FileAccess.h"
#include "projectfile/Tio.h"

class ProjectClass;
class TioItemList;

// The version item written into every project file.
extern const char ProjectFileVersionText[];

// Highest tag of the main record, and of a variable's nested list.
const int MainRecordHighestTag = 800;
const int VariableRecordHighestTag = 1000000;

// Writes value as 8 little-endian IEEE bytes (the double of a packed array).
void EncodeFileDouble(double value, unsigned char* out);

// A new array (malloc) of count doubles decoded from the item, or null.
// *valid is false when the item is absent or does not hold exactly count
// doubles; true with a null array when memory runs out.
double* ReadDoubleTable(TioListView list, int tag, long long count, bool* valid);

// Adds a blob of count doubles, little-endian; false when memory runs out.
bool AddDoubleTable(TioItemList* items, int tag, const double* values, size_t count);

// ---- The model-size table, item 70 (ModelSizeRecords.cpp)
// Allocates the rows that setting 69 counts (zeroed) and reads the stored
// ones, stopping at the first absent row; false when a row is damaged or
// the count is beyond the record.
bool ReadModelSizeItems(ProjectClass* project, TioListView body);
// Adds item 70 when the project has rows; false when memory runs out.
bool AddModelSizeItems(ProjectClass* project, TioItemList* items);

// ---- Main record (ProjectFileOpen.cpp)

// Reads a whole project file of fileLength bytes from its start: the main
// record (or, for a file without a record header, the whole file as its
// body) and the records after it. 0, 2 (corrupt) or 18 (out of memory).
int ReadProjectFile(ProjectClass* project, FILE* file, int64_t fileLength, int* percentOut);

// Reads the main record body (its length bytes) into a freshly constructed
// project; file is positioned after the main record, for the tree records.
// false when a structural check fails. percentOut (may be null) receives the
// load percent while tree records are read.
bool ReadProjectSettings(ProjectClass* project, const unsigned char* body, size_t length,
                         FILE* file, int* percentOut);

// The project file format keeps a password text but protects nothing with
// it; there is no password to check, so every text is accepted.
bool VerifyProjectPassword(const char* entered, const char* stored);

// ---- Saving (ProjectFileSave.cpp)

// ProjectClass::SaveProjectFile with the bytes written so far counted in
// *written (may be null), for a progress window while another thread saves.
int SaveProjectFileCounting(ProjectClass* project, const char* path, char* message,
                            int messageSize, std::atomic<long long>* written);

// The main record body of the project as it is saved to path (the data-file
// item is relative to path's folder): a new heap buffer (release with free)
// and its length, or null with *resultOut 18 and the failure text in
// message (messageSize bytes, may be null). Sets an empty time stamp to now.
unsigned char* BuildMainRecordBody(ProjectClass* project, const char* path, size_t* lengthOut,
                                   int* resultOut, char* message, int messageSize);

// ---- Records after the main record and model items (ModelRecords.cpp)

// Where the records of a project file go while it is saved: a file written
// front to back; the first failed write marks it failed and later writes do
// nothing.
struct ProjectFileSink
{
  FileHandle Handle;                     // the file being written
  bool Failed;                           // a write failed
  std::atomic<long long>* Written = nullptr; // bytes written so far, or null
};

// Writes one record: the header of the kind and indexes, then the body.
// false (and the sink failed) when a write fails or the body is too long.
bool WriteProjectRecord(ProjectFileSink* sink, int kind, int seriesIndex, int treeIndex,
                        const unsigned char* body, size_t length);

// Reads the model items of the main record (and the records that follow it
// in the file) into the project through the ReadItems entries of the model
// types' registrations (project/ModelRegistration.h); the items of a type
// without one are left unread. false when a model item or record is
// damaged.
bool ReadModelItems(ProjectClass* project, TioListView body, FILE* file, int* percentOut);

// Adds the items of every built model the project holds, through the
// AddItems entries of the registrations. false when memory runs out.
bool AddModelItems(ProjectClass* project, TioItemList* items);

// Writes the records that follow the main record (the trees of a TreeBoost
// series list or of a forest), through the WriteRecords entries of the
// registrations. false when a write fails or memory runs out.
bool WriteModelRecords(ProjectClass* project, ProjectFileSink* sink);

// ---- Settings, texts and per-category tables (SettingsRecords.cpp)

// Reads every setting of the project's settings table from the main record
// with its default when absent, the report, notes and XFM texts, the GEP
// function selections, and applies the corrections of stored zeros. false
// when memory runs out.
bool ReadSettingItems(ProjectClass* project, TioListView body);

// Reads the per-category tables (cost matrix, category weights, category
// totals, calibration corrections); needs the target set up. false when an
// item's length does not match its count.
bool ReadCategoryTables(ProjectClass* project, TioListView body);

// Adds the title, version, time stamp and every setting of the table, with
// dataFileText as the data-file item, and the report, notes, XFM and GEP
// items. false when memory runs out.
bool AddSettingItems(ProjectClass* project, TioItemList* items, const char* dataFileText);

// Adds the per-category tables. false when memory runs out.
bool AddCategoryTableItems(ProjectClass* project, TioItemList* items);
