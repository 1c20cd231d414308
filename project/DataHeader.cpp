// The data file's header row: opening the file, the variable names with
// their attribute lists, and the header-only read of the pages.
#include "project/ProjectClass.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <unordered_map>

#include "foundation/BufferedFile.h"
#include "foundation/PathFunctions.h"
#include "foundation/TextFunctions.h"
#include "project/ReportWriter.h"
#include "project/ResultCodes.h"

namespace
{

const int HeaderBufferSize = ProjectClass::DataHeaderBufferSize;
// Bytes kept of an attribute list.
const int AttributeListSize = 2000;
// Bytes kept of one attribute keyword.
const int KeywordSize = 60;

const char* const NoNamesMessage =
    "\n--> Error: Unable to find variable names on the first row of the data file.\n\n";

// Variables by their case-folded names.
typedef std::unordered_map<std::string, VarClass*> NameIndex;

// The name with ASCII letters in lower case: two names that compare equal
// without regard to case give the same key.
std::string FoldName(const char* name)
{
  std::string key(name);
  for (char& c : key)
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return key;
}

// Frees a variable together with the categories it holds.
void DeleteVariable(VarClass* variable)
{
  variable->ReleaseCategories();
  variable->FreeSavedCategories();
  delete variable;
}

// Reads one attribute item at p: its keyword with every blank removed (at
// most KeywordSize - 1 characters) and an optional "= value", quoted or not.
// Returns the position after the item and its comma.
char* ReadAttributeItem(char* p, char* keyword)
{
  int n = 0;
  while (*p && *p != ',' && *p != '=')
  {
    if (*p != ' ' && *p != '\t' && n < KeywordSize - 1)
      keyword[n++] = *p;
    p++;
  }
  keyword[n] = '\0';
  if (*p == '=')
  {
    p++;
    while (*p == ' ')
      p++;
    if (*p == '"')
    {
      p++;
      while (*p && !(*p == '"' && p[1] != '"'))
        p += (*p == '"') ? 2 : 1;
      if (*p == '"')
        p++;
    }
    while (*p && *p != ',')
      p++;
  }
  if (*p == ',')
    p++;
  return p;
}

}  // namespace

bool ProjectClass::ResolveDataFilePath(char* out, int size)
{
  char name[sizeof(DataFileName)];
  char reference[sizeof(OpenedProjectPath)];
  CopyStringBounded(name, DataFileName, sizeof(name));
  CopyStringBounded(reference, OpenedProjectPath[0] ? OpenedProjectPath : ProjectFileName,
                    sizeof(reference));
  NormalizeStoredPath(name);
  NormalizeStoredPath(reference);
  return PrependFolderOfPath(name, reference, out, size) != nullptr;
}

bool ProjectClass::OpenDataFile(BufferedFile* file, int64_t* fileSize)
{
  char path[4096];
  if (!ResolveDataFilePath(path, sizeof(path)) || !file->OpenRead(path, "rb"))
    return false;
  if (fileSize)
    *fileSize = BufferedFile::GetFileLength(path);
  return true;
}

bool ProjectClass::ParseVariableAttributes(VarClass* variable, char* attributes, char* message)
{
  char* p = attributes;
  while (*p)
  {
    char keyword[KeywordSize];
    p = ReadAttributeItem(p, keyword);
    if (strcasecmp(keyword, "PREDICTOR") == 0 || strcasecmp(keyword, "P") == 0)
      variable->Role = ROLE_PREDICTOR;
    else if (strcasecmp(keyword, "TARGET") == 0 || strcasecmp(keyword, "T") == 0 ||
             strcasecmp(keyword, "WEIGHT") == 0 || strcasecmp(keyword, "W") == 0)
    {
      int role = (toupper(static_cast<unsigned char>(keyword[0])) == 'T') ? ROLE_TARGET : ROLE_WEIGHT;
      for (VarClass* other = Variables; other; other = other->Next)
        if (other != variable && other->Role == role)
          other->Role = ROLE_UNUSED;
      variable->Role = role;
    }
    else if (strcasecmp(keyword, "UNUSED") == 0)
      variable->Role = ROLE_UNUSED;
    else if (strcasecmp(keyword, "CATEGORICAL") == 0 || strcasecmp(keyword, "CAT") == 0)
      variable->IsCategorical = true;
    else if (strcasecmp(keyword, "CONTINUOUS") == 0 || strcasecmp(keyword, "CONT") == 0)
      variable->IsCategorical = false;
    else if (strcasecmp(keyword, "CHARACTER") == 0 || strcasecmp(keyword, "STRING") == 0)
    {
      variable->IsCategorical = true;
      variable->IsCharacter = true;
    }
    else
    {
      snprintf(message, 200, "Unrecognized attribute for %s: \"%s\"", variable->Name, keyword);
      return false;
    }
  }
  return true;
}

void ProjectClass::ReportHeaderTooLong()
{
  ReportPrintf(this, "\n--> Error: The first row of the data file is longer than %d characters.\n\n",
               HeaderBufferSize - 1);
}

void ProjectClass::ReportRepeatedHeaderName(const char* name)
{
  ReportPrintf(this, "\n--> Error: The same variable name appears more than once in the data file: %s\n\n",
               name);
}

int ProjectClass::ReadDataHeader(BufferedFile* file)
{
  char* line = static_cast<char*>(malloc(HeaderBufferSize));
  char* attributes = static_cast<char*>(malloc(AttributeListSize));
  if (!line || !attributes)
  {
    free(line);
    free(attributes);
    ReportPrintf(this, "\n--> Error: Unable to allocate sufficient memory space.  %d bytes needed.\n\n",
                 HeaderBufferSize);
    return RESULT_OUT_OF_MEMORY;
  }
  bool cut = false;
  if (ReadDataLine(file, line, HeaderBufferSize, &cut) < 0)
  {
    free(line);
    free(attributes);
    ReportPrintf(this, "\n--> Error: The first row of the data file holds a NUL byte (character code 0).\n\n");
    return RESULT_DATA_READ_ERROR;
  }
  if (cut)
  {
    // A cut header would define other variables than the file holds.
    free(line);
    free(attributes);
    ReportHeaderTooLong();
    return RESULT_DATA_READ_ERROR;
  }
  // Leading control bytes and bytes above 126 (a byte-order mark) are no
  // part of the first name.
  char* p = line;
  while ((*p >= 1 && *p <= 8) || static_cast<unsigned char>(*p) >= 127)
    p++;
  bool hasLetter = false;
  for (const char* q = p; *q && !hasLetter; q++)
    hasLetter = isalpha(static_cast<unsigned char>(*q)) != 0;
  if (!hasLetter)
  {
    free(line);
    free(attributes);
    ReportPrintf(this, "%s", NoNamesMessage);
    return RESULT_NO_HEADER_ROW;
  }

  // Variables that do not come from the file wait in chains of their own.
  VarClass* generatedChain = DetachGeneratedVariables();
  VarClass* pcaChain = DetachPcaVariables();
  VarClass* xfmChain = nullptr;
  VarClass** xfmTail = &xfmChain;
  for (VarClass** link = &Variables; *link;)
  {
    VarClass* variable = *link;
    if (variable->CreatedByXfm)
    {
      *link = variable->Next;
      variable->Next = nullptr;
      *xfmTail = variable;
      xfmTail = &variable->Next;
    }
    else
    {
      variable->SeenInHeader = false;
      link = &variable->Next;
    }
  }

  int result = RESULT_SUCCESS;
  int column = 0;
  // The variables by name, so that a wide header reads in time linear in
  // its size; the first variable of a name wins, as in FindVariableByName.
  NameIndex byName;
  try
  {
    for (VarClass* variable = Variables; variable; variable = variable->Next)
      byName.emplace(FoldName(variable->Name), variable);
  }
  catch (const std::bad_alloc&)
  {
    result = RESULT_OUT_OF_MEMORY;
  }
  while (*p && result == RESULT_SUCCESS)
  {
    char name[VariableNameLength + 1];
    p = ParseHeaderField(p, name, sizeof(name), attributes, AttributeListSize);
    if (name[0] == '\0')
      break;
    VarClass* variable = nullptr;
    try
    {
      std::string key = FoldName(name);
      auto found = byName.find(key);
      if (found != byName.end())
        variable = found->second;
      else
      {
        variable = new VarClass(this);
        variable->Next = Variables;
        Variables = variable;
        byName.emplace(std::move(key), variable);
      }
    }
    catch (const std::bad_alloc&)
    {
      result = RESULT_OUT_OF_MEMORY;
      break;
    }
    if (variable->SeenInHeader)
    {
      ReportRepeatedHeaderName(name);
      result = RESULT_DUPLICATE_VARIABLE;
      break;
    }
    CopyStringBounded(variable->Name, name, sizeof(variable->Name));
    variable->SeenInHeader = true;
    char message[200];
    if (!ParseVariableAttributes(variable, attributes, message))
    {
      ReportPrintf(this, "%s\n", message);
      result = RESULT_DUPLICATE_VARIABLE;
      break;
    }
    variable->SetColumn(column++);
  }
  free(line);
  free(attributes);
  if (result == RESULT_OUT_OF_MEMORY)
    ReportPrintf(this, "\n--> Error: %s\n\n", ResultCodeText(RESULT_OUT_OF_MEMORY));

  if (result == RESULT_SUCCESS)
  {
    // Variables the file no longer names are gone.
    for (VarClass** link = &Variables; *link;)
    {
      VarClass* variable = *link;
      if (variable->SeenInHeader)
      {
        link = &variable->Next;
        continue;
      }
      *link = variable->Next;
      ForgetVariableReferences(variable);
      DeleteVariable(variable);
    }
    if (!Variables)
    {
      ReportPrintf(this, "%s", NoNamesMessage);
      result = RESULT_NO_HEADER_ROW;
    }
  }

  // The list in column order, then the XFM-created variables numbered on.
  // After a failed header the variables stay as far as they were processed
  // and the variables that do not come from the file are kept unchanged.
  if (result == RESULT_SUCCESS && !SortVariablesByColumn(column))
  {
    ReportPrintf(this, "\n--> Error: Unable to allocate sufficient memory space.  %d bytes needed.\n\n",
                 static_cast<int>(column * sizeof(VarClass*)));
    result = RESULT_OUT_OF_MEMORY;
  }
  VarClass** tail = &Variables;
  while (*tail)
    tail = &(*tail)->Next;
  while (xfmChain)
  {
    VarClass* variable = xfmChain;
    xfmChain = variable->Next;
    variable->Next = nullptr;
    if (XfmProgramEnabled || result != RESULT_SUCCESS)
    {
      *tail = variable;
      tail = &variable->Next;
    }
    else
    {
      ForgetVariableReferences(variable);
      DeleteVariable(variable);
    }
  }
  ColumnCount = 0;
  WidestVariableName = 0;
  for (VarClass* variable = Variables; variable; variable = variable->Next)
  {
    variable->SetColumn(ColumnCount++);
    int length = static_cast<int>(strlen(variable->Name));
    if (length > WidestVariableName)
      WidestVariableName = length;
    variable->HasTextValues = false;
    variable->ValuesScanned = false;
  }
  TargetVariable = nullptr;
  for (VarClass* variable = Variables; variable && !TargetVariable; variable = variable->Next)
    if (variable->Role == ROLE_TARGET)
      TargetVariable = variable;
  TargetColumn = TargetVariable ? TargetVariable->Column : -1;

  if (result == RESULT_SUCCESS)
  {
    VariablesRead = true;
    AttachDerivedVariables(pcaChain, generatedChain);
  }
  else
  {
    *tail = pcaChain;
    while (*tail)
      tail = &(*tail)->Next;
    *tail = generatedChain;
    ColumnCount = 0;
    for (VarClass* variable = Variables; variable; variable = variable->Next)
      variable->SetColumn(ColumnCount++);
  }
  BuildVariableArray();
  return result;
}

int ProjectClass::LoadVariablesFromDataFile()
{
  if (DataFileName[0] == '\0')
    return RESULT_NO_DATA_FILE;
  BufferedFile file;
  if (!OpenDataFile(&file, nullptr))
  {
    ReportPrintf(this, "\n--> Error: Unable to open data file: %s\n\n", DataFileName);
    return RESULT_DATA_FILE_OPEN_FAILED;
  }
  NotifyActionTree(104, 0);
  ClearModels();
  int result = ReadDataHeader(&file);
  file.Close();
  return result;
}

int ProjectClass::EnsureVariablesLoaded()
{
  if (VariablesRead)
    return RESULT_SUCCESS;
  if (DataFileName[0] != '\0')
    return LoadVariablesFromDataFile();
  return RESULT_NO_ROWS;
}

int ProjectClass::FindVariableColumn(const char* name)
{
  VarClass* variable = FindVariableByName(name);
  return variable ? variable->Column : -1;
}

void ProjectClass::ForgetVariableReferences(VarClass* variable)
{
  if (variable == TargetVariable)
  {
    TargetVariable = nullptr;
    TargetColumn = -1;
    TargetCategoryCount = 0;
  }
  if (variable == CvControlVariable)
    CvControlVariable = nullptr;
  if (variable == ValidationControlVariable)
  {
    ValidationControlVariable = nullptr;
    ValidationControlCategoryIndex = -1;
  }
}

bool ProjectClass::SortVariablesByColumn(int columns)
{
  // Every variable left was seen in the header, so the columns are exactly
  // 0 .. columns-1 and each variable goes straight to its place.
  VarClass** byColumn = static_cast<VarClass**>(calloc(columns > 0 ? columns : 1, sizeof(VarClass*)));
  if (!byColumn)
    return false;
  for (VarClass* variable = Variables; variable; variable = variable->Next)
    if (variable->Column >= 0 && variable->Column < columns)
      byColumn[variable->Column] = variable;
  VarClass** link = &Variables;
  for (int k = 0; k < columns; k++)
    if (byColumn[k])
    {
      *link = byColumn[k];
      link = &byColumn[k]->Next;
    }
  *link = nullptr;
  free(byColumn);
  return true;
}
