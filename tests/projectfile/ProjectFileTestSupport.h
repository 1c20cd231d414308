// Helpers of the project-file tests: a private folder, hand-built files and
// a save-then-open round trip.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "project/ModelSettings.h"
#include "project/ProjectClass.h"
#include "projectfile/ProjectRecordHeader.h"
#include "projectfile/TioItemList.h"
#include "tests/foundation/ScratchFolder.h"

typedef std::vector<unsigned char> FileBytes;

inline FileBytes ReadWholeFile(const std::string& path)
{
  FileBytes bytes;
  FILE* file = fopen(path.c_str(), "rb");
  if (!file)
    return bytes;
  int c;
  while ((c = fgetc(file)) != EOF)
    bytes.push_back((unsigned char)c);
  fclose(file);
  return bytes;
}

inline void WriteWholeFile(const std::string& path, const FileBytes& bytes)
{
  FILE* file = fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  if (!bytes.empty())
  {
    ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  }
  fclose(file);
}

// With KAVEX_CORPUS_OUT naming a folder, keeps the bytes there under the
// name as a sample for the fuzzing corpus (fuzz/corpus/projectfile).
inline void KeepCorpusSample(const std::string& name, const FileBytes& bytes)
{
  const char* folder = getenv("KAVEX_CORPUS_OUT");
  if (folder && folder[0])
    WriteWholeFile(std::string(folder) + "/" + name, bytes);
}

// The serialised items (an empty list when none were added).
inline FileBytes SerialiseItems(TioItemList* items)
{
  size_t length = 0;
  unsigned char* data = items->Serialise(&length);
  FileBytes bytes(data, data + length);
  free(data);
  return bytes;
}

// A main record: a header of the given length (292 for this system's) and
// the body.
inline FileBytes MakeMainRecord(const FileBytes& body, uint32_t headerLength = ProjectRecordHeaderSize)
{
  ProjectRecordHeader header;
  FillProjectHeader(&header, PROJECT_RECORD_MAIN, 0, 0, (uint32_t)body.size());
  header.Words[HEADER_WORD_LENGTH] = headerLength;
  unsigned char encoded[ProjectRecordHeaderSize];
  EncodeProjectHeader(&header, encoded);
  size_t kept = headerLength < (uint32_t)ProjectRecordHeaderSize ? headerLength : ProjectRecordHeaderSize;
  FileBytes bytes(encoded, encoded + kept);
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

// Opens the file into a new project; the result code goes to *result.
inline std::unique_ptr<ProjectClass> OpenFile(const std::string& path, int* result)
{
  std::unique_ptr<ProjectClass> project(new ProjectClass());
  *result = project->OpenProject(path.c_str(), nullptr, nullptr);
  return project;
}

// Opens a main record with this body.
inline std::unique_ptr<ProjectClass> OpenBody(const ScratchFolder& folder, const FileBytes& body,
                                              int* result)
{
  std::string path = folder.Path("hand.kvx");
  WriteWholeFile(path, MakeMainRecord(body));
  return OpenFile(path, result);
}

// Saves the project to name in the folder and opens it again.
inline std::unique_ptr<ProjectClass> SaveAndOpen(ProjectClass* project, const ScratchFolder& folder,
                                                 const std::string& name = "saved.kvx")
{
  std::string path = folder.Path(name);
  char message[400];
  EXPECT_EQ(project->SaveProjectFile(path.c_str(), message, sizeof(message)), 0) << message;
  int result = -1;
  std::unique_ptr<ProjectClass> reopened = OpenFile(path, &result);
  EXPECT_EQ(result, 0);
  return reopened;
}

// Every setting of the settings table that a file keeps has the same value
// in both projects (the version, the never-read tag 171, the calibration
// count written only with its table and the settings named in `derived`
// aside).
inline void ExpectSameSettings(ProjectClass* saved, ProjectClass* reopened,
                               const std::vector<std::string>& derived = {})
{
  const int versionTag = 624, pHighTag = 171, calibrationTag = 654;
  for (int i = 0; i < ModelSettingsCount; i++)
  {
    const SettingRow* row = &ModelSettingsTable[i];
    if (row->Tag <= 0 || row->Tag == versionTag || row->Tag == pHighTag || row->Tag == calibrationTag)
      continue;
    bool skipped = false;
    for (const std::string& name : derived)
      skipped = skipped || name == row->Name;
    if (skipped)
      continue;
    SCOPED_TRACE(row->Name);
    if (row->Type == SETTING_TEXT || row->Type == SETTING_HEAP_TEXT)
      EXPECT_STREQ(GetSettingText(reopened, row), GetSettingText(saved, row));
    else
      EXPECT_EQ(GetSettingNumber(reopened, row), GetSettingNumber(saved, row));
  }
}
