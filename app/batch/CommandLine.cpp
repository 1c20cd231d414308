#include "app/batch/CommandLine.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "foundation/PathFunctions.h"
#include "foundation/TextFunctions.h"
#include "platform/MessageBox.h"
#include "project/ReportWriter.h"

char ProgramFolder[StartupPathSize] = "";
char CommandFilePath[StartupPathSize] = "";
char CommandLineProjectPath[StartupPathSize] = "";
char CommandLineReportPath[StartupPathSize] = "";
bool HideOption = false;
bool MinimizeOption = false;
bool CommandLineRefused = false;
bool DeferStartupMessages = false;

namespace
{
std::vector<std::string> HeldMessages;

// Options are read before the windows exist: a windowed start holds its
// messages until its boxes can be shown.
void ShowStartupMessage(const std::string& text)
{
  if (DeferStartupMessages)
    HeldMessages.push_back(text);
  else
    ShowMessageBox(text.c_str(), "KAVEX", MESSAGE_ICON_ERROR);
}

// Longest option name compared.
const int OptionNameLimit = 49;

void RemoveTrailingBlanks(char* text)
{
  size_t length = strlen(text);
  while (length > 0 && text[length - 1] == ' ')
    text[--length] = '\0';
}

bool NameIs(const char* name, const char* a, const char* b = nullptr, const char* c = nullptr)
{
  return strcasecmp(name, a) == 0 || (b && strcasecmp(name, b) == 0) ||
         (c && strcasecmp(name, c) == 0);
}

// Refuses a file name that does not fit its field: a cut name would make
// the run read or write another file.
void RefuseLongName(const char* name)
{
  ShowStartupMessage(FormatString("The file name is too long: %s", name));
  CommandLineRefused = true;
}

// Copies an option's value into its field; refused when it does not fit.
void SetPathOption(char* field, const char* value)
{
  if (strlen(value) >= static_cast<size_t>(StartupPathSize))
  {
    field[0] = '\0';
    RefuseLongName(value);
    return;
  }
  CopyStringBounded(field, value, StartupPathSize);
}

// The command file's path with the extension of its file name replaced by
// `extension` (a "." in a folder name is no extension).
void DeriveFromCommandFile(char* out, const char* extension)
{
  char path[StartupPathSize];
  CopyStringBounded(path, CommandFilePath, sizeof(path));
  if (ReplaceExtension(path, sizeof(path), extension))
    CopyStringBounded(out, path, StartupPathSize);
  else
    RefuseLongName(CommandFilePath);
}
} // namespace

void SetProgramFolderFromPath(const char* programPath)
{
  CopyStringBounded(ProgramFolder, programPath ? programPath : "", sizeof(ProgramFolder));
  char* slash = strrchr(ProgramFolder, '/');
  if (slash)
    *slash = '\0';
  else
    ProgramFolder[0] = '\0';
}

bool IsCommandLineOption(const char* argument)
{
  if (!argument)
    return false;
  if (argument[0] == '-')
    return true;
  if (argument[0] != '/')
    return false;
  // "/name=value" is an option; "/home/ann/churn.kvx" or "/churn.kvx" is
  // a path: its name part holds a "/" or a ".".
  for (const char* p = argument + 1; *p && *p != '='; p++)
    if (*p == '/' || *p == '.')
      return false;
  return true;
}

bool ParseCommandLineOption(const char* argument)
{
  if (!IsCommandLineOption(argument))
    return true;
  char name[OptionNameLimit + 1];
  int length = 0;
  const char* p = argument + 1;
  for (; *p && *p != '='; p++)
    if (length < OptionNameLimit)
      name[length++] = *p;
  name[length] = '\0';
  RemoveTrailingBlanks(name);
  const char* value = "";
  if (*p == '=')
  {
    value = p + 1;
    while (*value == ' ')
      value++;
  }

  if (NameIs(name, "c", "cmd", "command"))
  {
    std::string path = value;
    while (!path.empty() && path.back() == ' ')
      path.pop_back();
    if (path.empty() || !*FindExtension(path.c_str()))
      path += ".cmd";
    SetPathOption(CommandFilePath, path.c_str());
    BatchMode = true;
  }
  else if (NameIs(name, "kvx", "project"))
    SetPathOption(CommandLineProjectPath, value);
  else if (NameIs(name, "report", "log"))
    SetPathOption(CommandLineReportPath, value);
  else if (NameIs(name, "hide"))
    HideOption = true;
  else if (NameIs(name, "minimize"))
    MinimizeOption = true;
  else
  {
    ShowStartupMessage(FormatString("Unrecognized command option: %s", argument));
    return false;
  }
  return true;
}

void DeriveBatchPaths()
{
  if (!CommandFilePath[0])
    return;
  if (!CommandLineProjectPath[0])
    DeriveFromCommandFile(CommandLineProjectPath, ".kvx");
  if (!CommandLineReportPath[0])
    DeriveFromCommandFile(CommandLineReportPath, ".txt");
}

void ShowHeldStartupMessages()
{
  std::vector<std::string> messages;
  messages.swap(HeldMessages);
  DeferStartupMessages = false;
  for (const std::string& text : messages)
    ShowMessageBox(text.c_str(), "KAVEX", MESSAGE_ICON_ERROR);
}

void ResetCommandLineOptions()
{
  HeldMessages.clear();
  DeferStartupMessages = false;
  ProgramFolder[0] = CommandFilePath[0] = CommandLineProjectPath[0] = CommandLineReportPath[0] = '\0';
  HideOption = MinimizeOption = false;
  BatchMode = false;
  CommandLineRefused = false;
}
