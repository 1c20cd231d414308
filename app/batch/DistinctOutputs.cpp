// The outputs of one run name distinct files: the batch log, the files the
// statements name, the report log of the analysis and the names a
// translation derives. Two of them under one name (or one file under two
// names, through a link) would have the later replace the earlier without
// a word, so the run is refused before anything is written.
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/batch/BatchRunner.h"
#include "app/batch/CommandLine.h"
#include "deploy/translate/frame/SourceTranslator.h"
#include "foundation/FileFunctions.h"
#include "foundation/PathFunctions.h"
#include "foundation/WholeFileOutput.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"

namespace
{
// What a run's output is called in the messages, and the file it names.
struct RunOutput
{
  std::string Statement; // "the REPORT statement", "the batch log", ...
  std::string Path;
  bool Translation;      // one of the names the translation writes
};

// The text with its first letter in upper case, to start a sentence.
std::string Capitalised(std::string text)
{
  if (!text.empty())
    text[0] = static_cast<char>(toupper(static_cast<unsigned char>(text[0])));
  return text;
}

// The name the translators give a file of extension `extension` for path
// (through their own derivation: a name that is a folder gets the file name
// "Source").
std::string WithExtension(const std::string& path, const char* extension)
{
  std::vector<char> buffer(path.size() + strlen("Source") + strlen(extension) + 1);
  memcpy(buffer.data(), path.c_str(), path.size() + 1);
  SetOutputExtension(buffer.data(), static_cast<int>(buffer.size()), extension);
  return buffer.data();
}

// True when name is one of the numbered files of a split translation whose
// source is `source` (its stem, "_", three or more digits, its extension).
bool IsNumberedSourceOf(const std::string& nameIdentity, const std::string& source)
{
  const std::string extension = FindExtension(source.c_str());
  const std::string stemIdentity = OutputFileIdentity(source.substr(0, source.size() - extension.size()));
  if (nameIdentity.compare(0, 5, "path ") != 0 || stemIdentity.compare(0, 5, "path ") != 0)
    return false;
  const std::string stem = stemIdentity.substr(5), name = nameIdentity.substr(5);
  if (name.compare(0, stem.size(), stem) != 0 || name.size() < stem.size() + extension.size() + 4 ||
      name[stem.size()] != '_' || name.compare(name.size() - extension.size(), extension.size(), extension) != 0)
    return false;
  size_t digits = 0;
  for (size_t i = stem.size() + 1; i < name.size() - extension.size(); i++, digits++)
    if (!isdigit(static_cast<unsigned char>(name[i])))
      return false;
  return digits >= 3;
}
} // namespace

bool BatchRunner::CheckOutputsAreDistinct(std::string* logClash)
{
  logClash->clear();
  ProjectClass* project = CurrentProject;
  std::vector<RunOutput> outputs;
  auto add = [&outputs](const std::string& statement, const char* path, bool translation = false) {
    if (path && path[0])
      outputs.push_back({statement, path, translation});
  };
  add("the batch log", CommandLineReportPath);
  add("the OUTPUT statement", OutputProjectPath);
  add("the REPORT statement", ReportPath);
  if (project->WriteXmlReport)
    add("the XML statement", XmlPath);
  add("the SCOREOUTPUT statement", ScoreOutputPath);
  char reportLog[BatchPathSize + 16] = "";
  if (BuildModel && MakeReportLogName(project->ProjectFileName, reportLog, sizeof(reportLog)))
    add("the report log of BUILDMODEL", reportLog);
  // The translation writes its source under the extension of the project's
  // language, and a header (and the numbered files of a split source)
  // beside it.
  std::string source;
  if (TranslationPath[0])
  {
    const int language = project->TranslationLanguage;
    source = WithExtension(TranslationPath, language == 3 ? ".sas" : language == 2 ? ".cpp" : ".c");
    add("the TRANSLATE statement", source.c_str(), true);
    const std::string header = WithExtension(source, language == 3 ? "_Header.sas" : ".h");
    add("the TRANSLATE statement (the header it writes)", header.c_str(), true);
    if (language != 3 && project->TranslationMultipleFiles)
      add("the TRANSLATE statement (the internal header it writes)",
          WithExtension(header, "_Internal.h").c_str(), true);
  }

  std::vector<std::string> identities;
  for (const RunOutput& output : outputs)
    identities.push_back(OutputFileIdentity(output.Path));
  bool distinct = true;
  for (size_t i = 0; i < outputs.size(); i++)
  {
    std::vector<std::string> clashes;
    for (size_t j = i + 1; j < outputs.size(); j++)
      if (!identities[i].empty() && identities[i] == identities[j])
        clashes.push_back(outputs[j].Statement);
    if (!source.empty() && project->TranslationMultipleFiles && !outputs[i].Translation &&
        IsNumberedSourceOf(identities[i], source))
      clashes.push_back("the TRANSLATE statement (a numbered source file it writes)");
    for (const std::string& other : clashes)
    {
      const std::string text =
          Capitalised(outputs[i].Statement) + " and " + other + " name one file: " + outputs[i].Path;
      distinct = false;
      // The log cannot say it: writing it would replace the other output.
      if (i == 0 && outputs[0].Path == CommandLineReportPath)
      {
        if (logClash->empty())
          *logClash = text;
      }
      else
        LogError("%s\n", text.c_str());
    }
  }
  return distinct;
}
