// kavex-template: makes a project template for command-file runs.
//
// A command file loads a project template (PROJECT) that says which
// variable is the target, which are predictors, the model type and its
// settings. This program writes such a template from a data file without
// the windowed application:
//
//   kavex-template -data=iris.csv -target=Species [-categorical=A,B]
//                  [-exclude=C,D] [-set=ModelType=1 ...]
//                  [-generate=NAME=Lag,SMA,...] [-program=FILE.xfm] out.kvx
//
// Every column of the data file's header becomes a variable and a
// predictor, except the target and the excluded ones. -set takes any
// setting of the project settings table by its name; -generate names the
// time-series variables to generate from a variable (Lag, Delta, LTrend,
// SMA, LMA, EMA, Slope, ETrend). -program makes the text of the file the
// project's XFM program, enables it and compiles it: the variables the
// program creates become predictors too, unless excluded; a program that
// does not compile is refused with the compiler's messages. Compiling runs
// nothing of the program. The exit status is 0
// when the template was saved, else 1 with the reason on standard error.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "project/ModelSettings.h"
#include "foundation/FileFunctions.h"
#include "foundation/TextFunctions.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/VarClass.h"
#include "foundation/TemporaryFileCleanup.h"
#include "platform/FileSizeSignal.h"

#include <fstream>
#include <sstream>

namespace
{
const int MessageSize = 400; // bytes of the saver's message

// The names of a comma-separated list.
std::vector<std::string> SplitNames(const char* list)
{
  std::vector<std::string> names;
  std::string name;
  for (const char* p = list;; p++)
  {
    if (*p == ',' || !*p)
    {
      if (!name.empty())
        names.push_back(name);
      name.clear();
      if (!*p)
        break;
    }
    else
      name += *p;
  }
  return names;
}


bool ApplySetting(ProjectClass* project, const char* assignment)
{
  const char* equals = strchr(assignment, '=');
  if (!equals)
  {
    fprintf(stderr, "kavex-template: a setting needs a value: %s\n", assignment);
    return false;
  }
  std::string name(assignment, static_cast<size_t>(equals - assignment));
  const SettingRow* row = FindSettingByName(name.c_str());
  if (!row)
  {
    fprintf(stderr, "kavex-template: unknown setting: %s\n", name.c_str());
    return false;
  }
  const char* value = equals + 1;
  bool stored = false;
  if (row->Type == SETTING_TEXT && strlen(value) >= static_cast<size_t>(row->TextSize))
  {
    // A cut name would write under a name nobody asked for.
    fprintf(stderr, "kavex-template: the value of %s is longer than its limit of %d characters\n",
            name.c_str(), row->TextSize - 1);
    return false;
  }
  if (row->Type == SETTING_TEXT || row->Type == SETTING_HEAP_TEXT)
    stored = SetSettingText(project, row, value);
  else
  {
    char* end = nullptr;
    double number = strtod(value, &end);
    stored = end != value && !*end && SetSettingNumber(project, row, number);
  }
  if (!stored)
    fprintf(stderr, "kavex-template: invalid value for %s: %s\n", name.c_str(), value);
  return stored;
}

VarClass* FindNamedVariable(ProjectClass* project, const std::string& name)
{
  VarClass* variable = project->FindVariableByName(name.c_str());
  if (!variable)
    fprintf(stderr, "kavex-template: the data file has no variable %s\n", name.c_str());
  return variable;
}

// The generation flags of a -generate value NAME=Kind,Kind,...
bool ApplyGeneration(ProjectClass* project, const char* assignment)
{
  static const struct
  {
    const char* Name;
    int Flag;
  } Kinds[] = {{"Lag", GENERATE_LAG},
               {"Delta", GENERATE_DELTA},
               {"LTrend", GENERATE_LINEAR_TREND},
               {"SMA", GENERATE_SHORT_AVERAGE},
               {"LMA", GENERATE_LONG_AVERAGE},
               {"EMA", GENERATE_EXPONENTIAL_AVERAGE},
               {"Slope", GENERATE_SLOPE},
               {"ETrend", GENERATE_EXPONENTIAL_TREND}};
  const char* equals = strchr(assignment, '=');
  if (!equals)
  {
    fprintf(stderr, "kavex-template: -generate needs NAME=KINDS: %s\n", assignment);
    return false;
  }
  std::string name(assignment, static_cast<size_t>(equals - assignment));
  VarClass* variable = FindNamedVariable(project, name);
  if (!variable)
    return false;
  int flags = 0;
  for (const std::string& kind : SplitNames(equals + 1))
  {
    int flag = 0;
    for (const auto& known : Kinds)
      if (strcasecmp(kind.c_str(), known.Name) == 0)
        flag = known.Flag;
    if (!flag)
    {
      fprintf(stderr, "kavex-template: unknown kind of generated variable: %s\n", kind.c_str());
      return false;
    }
    flags |= flag;
  }
  variable->GeneratedVariables = flags;
  return true;
}

// True when a time series generates a predictor from some variable.
bool GeneratesPredictors(ProjectClass* project)
{
  for (VarClass* variable = project->Variables; variable; variable = variable->Next)
    if (variable->Role != ROLE_UNUSED && !variable->IsGenerated &&
        (variable->IsCategorical ? variable->GeneratedVariables & GENERATE_LAG
                                 : variable->GeneratedVariables) != 0)
      return true;
  return false;
}

// The project's program from a file, enabled and compiled (which adds the
// variables it creates); false with the reason on standard error.
bool SetProgram(ProjectClass* project, const char* path)
{
  // Only a regular file is read: a device such as /dev/zero never ends.
  FILE* regular = OpenRegularFile(path, "rb");
  if (!regular)
  {
    fprintf(stderr, "kavex-template: cannot read the program file %s\n", path);
    return false;
  }
  fclose(regular);
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  if (!file.good() && !file.eof())
  {
    fprintf(stderr, "kavex-template: cannot read the program file %s\n", path);
    return false;
  }
  if (!SetSettingText(project, FindSettingByName("XfmProgramText"), text.str().c_str()))
  {
    fprintf(stderr, "kavex-template: the program file is too large: %s\n", path);
    return false;
  }
  project->XfmProgramEnabled = 1;
  // Its #include files are looked up beside it first.
  CopyStringBounded(project->XfmProgramSourcePath, path, sizeof(project->XfmProgramSourcePath));
  char* messages = nullptr;
  bool compiled = project->CompileXfmProgram(&messages, nullptr, nullptr);
  if (!compiled)
  {
    std::string lines = messages ? messages : "";
    lines.erase(std::remove(lines.begin(), lines.end(), '\r'), lines.end());
    fprintf(stderr, "kavex-template: the program %s does not compile:\n%s", path, lines.c_str());
  }
  free(messages);
  return compiled;
}

int Usage()
{
  fprintf(stderr, "usage: kavex-template -data=FILE -target=NAME [-categorical=NAMES] "
                  "[-exclude=NAMES] [-set=SETTING=VALUE ...] [-generate=NAME=KINDS ...] "
                  "[-program=FILE] OUTPUT.kvx\n");
  return 1;
}
} // namespace

int main(int argc, char** argv)
{
  IgnoreFileSizeSignal();
  RemoveTemporariesOnStopSignals();
  const char* data = nullptr;
  const char* target = nullptr;
  const char* output = nullptr;
  const char* program = nullptr;
  std::vector<std::string> categorical, excluded, settings, generated;
  for (int i = 1; i < argc; i++)
  {
    const char* value = nullptr;
    if ((value = CommandOptionValue(argv[i], "data")))
      data = value;
    else if ((value = CommandOptionValue(argv[i], "target")))
      target = value;
    else if ((value = CommandOptionValue(argv[i], "categorical")))
      for (const std::string& name : SplitNames(value))
        categorical.push_back(name);
    else if ((value = CommandOptionValue(argv[i], "exclude")))
      for (const std::string& name : SplitNames(value))
        excluded.push_back(name);
    else if ((value = CommandOptionValue(argv[i], "set")))
      settings.push_back(value);
    else if ((value = CommandOptionValue(argv[i], "generate")))
      generated.push_back(value);
    else if ((value = CommandOptionValue(argv[i], "program")))
      program = value;
    else if (argv[i][0] == '-' || output)
      return Usage();
    else
      output = argv[i];
  }
  if (!data || !target || !output)
    return Usage();

  ProjectClass project;
  snprintf(project.DataFileName, sizeof(project.DataFileName), "%s", data);
  int result = project.LoadVariablesFromDataFile();
  if (result != RESULT_SUCCESS)
  {
    fprintf(stderr, "kavex-template: %s: %s\n", data, ResultCodeText(result));
    return 1;
  }
  if (program && !SetProgram(&project, program))
    return 1;
  for (VarClass* variable = project.Variables; variable; variable = variable->Next)
    variable->Role = ROLE_PREDICTOR;
  for (const std::string& name : excluded)
  {
    VarClass* variable = FindNamedVariable(&project, name);
    if (!variable)
      return 1;
    variable->Role = ROLE_UNUSED;
  }
  for (const std::string& name : categorical)
  {
    VarClass* variable = FindNamedVariable(&project, name);
    if (!variable)
      return 1;
    variable->IsCategorical = true;
    variable->IsCharacter = true;
  }
  VarClass* targetVariable = FindNamedVariable(&project, target);
  if (!targetVariable)
    return 1;
  targetVariable->Role = ROLE_TARGET;
  project.TargetVariable = targetVariable;
  project.TargetColumn = targetVariable->Column;
  project.TargetIsCategorical = targetVariable->IsCategorical;
  for (const std::string& setting : settings)
    if (!ApplySetting(&project, setting.c_str()))
      return 1;
  for (const std::string& generation : generated)
    if (!ApplyGeneration(&project, generation.c_str()))
      return 1;
  if (project.TimeSeriesMode && !GeneratesPredictors(&project))
  {
    fprintf(stderr, "kavex-template: You must create some lag, moving average or other types of "
                    "generated variables to use as predictors.\n");
    return 1;
  }
  // The generated variables are saved with the template, as predictors.
  if (project.TimeSeriesMode)
    project.CreateTimeSeriesVariables(nullptr);

  // The template never replaces the program it was made with (the data
  // file the save itself refuses).
  if (program && IsSameFile(output, program))
  {
    fprintf(stderr, "kavex-template: The project file is the program file: %s\n", output);
    return 1;
  }
  char message[MessageSize];
  message[0] = '\0';
  result = project.SaveProjectFile(output, message, sizeof(message));
  if (result != RESULT_SUCCESS)
  {
    fprintf(stderr, "kavex-template: %s\n", message[0] ? message : ResultCodeText(result));
    return 1;
  }
  printf("Project template written: %s\n", output);
  return 0;
}
