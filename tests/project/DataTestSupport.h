// Helpers of the data-reading tests: fixture paths, private data files and
// the report text.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "foundation/TextFunctions.h"
#include "project/ProjectClass.h"

// The path of a stored fixture.
inline std::string DataFixture(const char* name)
{
  return std::string(KAVEX_FIXTURES) + "/" + name;
}

// A private folder for the data files a test writes; removed with its files
// when the object goes.
class DataTestFolder
{
public:
  DataTestFolder()
  {
    char pattern[] = "/tmp/kavex_data_XXXXXX";
    const char* made = mkdtemp(pattern);
    path = made ? made : "/tmp";
  }
  ~DataTestFolder()
  {
    std::string command = "rm -rf '" + path + "'";
    if (path != "/tmp" && system(command.c_str()) != 0)
      fprintf(stderr, "could not remove %s\n", path.c_str());
  }
  // Writes the bytes into a file of the folder and returns its path.
  std::string Write(const char* name, const std::string& bytes) const
  {
    std::string file = path + "/" + name;
    FILE* stream = fopen(file.c_str(), "wb");
    if (stream)
    {
      fwrite(bytes.data(), 1, bytes.size(), stream);
      fclose(stream);
    }
    return file;
  }
  std::string path;  // the folder
};

// Points the project at a data file.
inline void SetDataFile(ProjectClass* project, const std::string& path)
{
  CopyStringBounded(project->DataFileName, path.c_str(), sizeof(project->DataFileName));
}

// The report text with CR LF turned into LF.
inline std::string ReportText(ProjectClass* project)
{
  char* text = project->GetReportText();
  std::string result;
  for (const char* p = text; p && *p; p++)
    if (*p != '\r')
      result += *p;
  free(text);
  return result;
}
