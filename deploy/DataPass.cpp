// The record-by-record data pass: a host defines the variables and hands in
// records one at a time; each goes through the project's program (when it
// runs one) into the data store, and the end of the pass prepares the data
// with the same step that follows a file read, so both roads give the same
// rows, categories and weights.
#include "deploy/DataPass.h"

#include <cstring>
#include <new>
#include <strings.h>

#include "deploy/ScoreInterfaces.h"
#include "foundation/NumberFormat.h"
#include "foundation/TextFunctions.h"
#include "project/ReportWriter.h"
#include "project/ResultCodes.h"
#include "project/VarClass.h"

namespace
{

// Longest variable name a host may add (the name field holds one less).
const int MaxDataPassNameLength = 59;

ReadContext* ContextOf(ProjectClass* project)
{
  return static_cast<ReadContext*>(project->DataPass);
}

// The STOREDATA of the program during a data pass: the current record,
// with the program's variables read back, becomes one more row.
int StoreFromProgram(void* context)
{
  ReadContext* c = static_cast<ReadContext*>(context);
  XfmStoreContext store;
  store.Project = c->Project;
  store.Program = c->Program;
  store.Fields = c->Fields.data();
  store.Columns = static_cast<int>(c->Fields.size());
  store.RowsStored = &c->RowsStored;
  store.GrowthHint = c->GrowthStep;
  store.SourceRecord = c->RecordsPassed - 1;
  int result = c->Project->StoreXfmRecord(&store);
  if (result != RESULT_SUCCESS)
  {
    if (c->StoreError == RESULT_SUCCESS)
      c->StoreError = result;
    return result;
  }
  c->Project->RowCount = c->RowsStored;
  return RESULT_SUCCESS;
}

// The program's printed text goes into the report, under a heading before
// the first text of the pass.
void PrintProgramOutput(void* context, const char* text)
{
  ReadContext* c = static_cast<ReadContext*>(context);
  if (!c->OutputPrinted)
  {
    ReportPrintf(c->Project, "\n%s\n", "============  XFM Program Output  ============");
    c->OutputPrinted = true;
  }
  ReportPrintf(c->Project, "%s", text);
}

} // namespace

ReadContext::~ReadContext()
{
  if (Program && TheScoreProgram.End)
    TheScoreProgram.End(Program);
  DeleteVariableChain(GeneratedChain);
  DeleteVariableChain(PcaChain);
  DeleteVariableChain(ProgramChain);
}

void ProjectClass::ResetDataPass()
{
  delete DataPass;
  DataPass = nullptr;
  ReadContext* context = new (std::nothrow) ReadContext(this);
  DataPass = context;
  ResetData(true, true);
  VarClass* generated = DetachGeneratedVariables();
  VarClass* pca = DetachPcaVariables();
  VarClass* program = nullptr;
  VarClass** programTail = &program;
  for (VarClass** link = &Variables; *link;)
  {
    VarClass* variable = *link;
    if (variable->CreatedByXfm)
    {
      *link = variable->Next;
      variable->Next = nullptr;
      *programTail = variable;
      programTail = &variable->Next;
      continue;
    }
    // Not yet defined by the host in this pass.
    variable->SeenInHeader = false;
    link = &variable->Next;
  }
  if (!context)
  {
    DeleteVariableChain(generated);
    DeleteVariableChain(pca);
    DeleteVariableChain(program);
    return;
  }
  context->GeneratedChain = generated;
  context->PcaChain = pca;
  context->ProgramChain = program;
}

int ProjectClass::AddDataPassVariable(const char* name, int role, bool categorical)
{
  if (!name || !name[0] || strlen(name) > static_cast<size_t>(MaxDataPassNameLength))
    return RESULT_BAD_NAME_LENGTH;
  int length = static_cast<int>(strlen(name));
  if (length > WidestVariableName)
    WidestVariableName = length;
  // A variable of an earlier read keeps its settings when the host names it
  // again, as a data file's header keeps them; twice in one pass is an error.
  VarClass* variable = nullptr;
  VarClass** tail = &Variables;
  int column = 0;
  for (VarClass* v = Variables; v; v = v->Next)
  {
    if (v->SeenInHeader)
      column++;
    if (strcasecmp(v->Name, name) == 0)
    {
      if (v->SeenInHeader)
        return RESULT_DUPLICATE_VARIABLE;
      variable = v;
    }
  }
  if (!variable)
  {
    variable = new (std::nothrow) VarClass(this);
    if (!variable)
      return RESULT_OUT_OF_MEMORY;
    while (*tail)
      tail = &(*tail)->Next;
    *tail = variable;
  }
  CopyStringBounded(variable->Name, name, sizeof(variable->Name));
  variable->Role = role;
  variable->IsCategorical = categorical;
  variable->SetColumn(column);
  variable->SeenInHeader = true;
  return RESULT_SUCCESS;
}

int ProjectClass::FinishDataPassVariables()
{
  ReadContext* context = ContextOf(this);
  if (!context)
    return RESULT_OUT_OF_MEMORY;
  int columns = 0;
  // Variables of an earlier read the host did not name again are gone.
  for (VarClass** link = &Variables; *link;)
  {
    VarClass* variable = *link;
    if (variable->SeenInHeader)
    {
      columns++;
      link = &variable->Next;
      continue;
    }
    *link = variable->Next;
    variable->Next = nullptr;
    ForgetVariableReferences(variable);
    DeleteVariableChain(variable);
  }
  if (columns == 0)
    return RESULT_NO_HEADER_ROW;
  if (!SortVariablesByColumn(columns))
    return RESULT_OUT_OF_MEMORY;
  VarClass** tail = &Variables;
  while (*tail)
    tail = &(*tail)->Next;
  // The program's own variables follow the host's when it runs.
  if (XfmProgramEnabled)
    *tail = context->ProgramChain;
  else
    DeleteVariableChain(context->ProgramChain);
  context->ProgramChain = nullptr;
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
  TargetIsCategorical = TargetVariable && TargetVariable->IsCategorical;
  VariablesRead = true;
  AttachDerivedVariables(context->PcaChain, context->GeneratedChain);
  context->PcaChain = context->GeneratedChain = nullptr;
  BindControlVariables();
  return RESULT_SUCCESS;
}

int ProjectClass::SetDataPassModelType(int modelType)
{
  ModelType = modelType;
  return RESULT_SUCCESS;
}

int ProjectClass::StartDataPass(const char* delimiter, int growthStep)
{
  ReadContext* context = ContextOf(this);
  if (!context)
    return RESULT_OUT_OF_MEMORY;
  if (delimiter && delimiter[0])
    ColumnDelimiter = delimiter[0];
  context->GrowthStep = growthStep;
  if (XfmProgramEnabled)
  {
    context->Program = TheScoreProgram.Load ? TheScoreProgram.Load(this) : nullptr;
    if (!context->Program)
      return RESULT_XFM_PROGRAM_ERROR;
  }
  RefreshDerivedVariables();
  context->Random.Seed(static_cast<uint32_t>(SeedSubsetRows + 29));
  int columns = PrepareRecordRead(&context->InputFieldCount);
  try
  {
    context->Fields.assign(columns, RecordField());
  }
  catch (const std::bad_alloc&)
  {
    return RESULT_OUT_OF_MEMORY;
  }
  int column = 0;
  for (VarClass* variable = Variables; variable; variable = variable->Next, column++)
  {
    RecordField& field = context->Fields[column];
    field.Variable = variable;
    field.XfmBinding = nullptr;
    field.Text[0] = '\0';
    field.Value = MissingValueCode;
  }
  int result = AllocateDataMatrix(growthStep);
  if (result != RESULT_SUCCESS)
    return result;
  if (context->Program)
  {
    context->OutputPrinted = false;
    if (TheScoreProgram.SetOutputCallback)
      TheScoreProgram.SetOutputCallback(context->Program, context, PrintProgramOutput);
    if (TheScoreProgram.SetStoreCallback)
      TheScoreProgram.SetStoreCallback(context->Program, StoreFromProgram, context);
    if (TheScoreProgram.Start)
      TheScoreProgram.Start(context->Program, context->Fields.data(), columns);
  }
  context->Started = true;
  return RESULT_SUCCESS;
}

int ProjectClass::PassDataRecord(const char* record, int recordNumber)
{
  ReadContext* context = ContextOf(this);
  if (!context || !context->Started)
    return RESULT_NO_HEADER_ROW;
  context->RecordsPassed++;
  if (RandomRowSubset && context->Random.NextDouble() * 100.0 > RowSubsetPercent)
    return RESULT_SUCCESS;
  std::vector<char> line(record ? record : "", record ? record + strlen(record) + 1 : nullptr);
  if (line.empty())
    line.push_back('\0');
  RecordField* fields = context->Fields.data();
  int columns = static_cast<int>(context->Fields.size());
  int result = ParseDataRecord(nullptr, line.data(), fields, context->InputFieldCount,
                               context->RecordsPassed);
  if (result != RESULT_SUCCESS)
    return result;
  if (context->Program)
  {
    // The program's own variables start empty on every record.
    for (int column = context->InputFieldCount; column < columns; column++)
    {
      fields[column].Text[0] = '\0';
      fields[column].Value = MissingValueCode;
    }
    bool keep = true;
    context->StoreError = RESULT_SUCCESS;
    result = RunProgramOnRecord(context->Program, fields, columns, recordNumber, true, 10, 12, &keep);
    // A failed store stopped the program: its result is the reason.
    if (context->StoreError != RESULT_SUCCESS)
      return context->StoreError;
    if (result != RESULT_SUCCESS || !keep)
      return result;
  }
  result = StoreDataRecord(fields, columns, context->RowsStored, context->GrowthStep, 0, -1);
  if (result != RESULT_SUCCESS)
    return result;
  if (RowSourceRecords)
    RowSourceRecords[context->RowsStored] = context->RecordsPassed - 1;
  context->RowsStored++;
  RowCount = context->RowsStored;
  return RESULT_SUCCESS;
}

int ProjectClass::EndDataPass()
{
  ReadContext* context = ContextOf(this);
  if (!context || !context->Started)
    return RESULT_NO_HEADER_ROW;
  RowCount = context->RowsStored;
  int result = FinishDataRead();
  DataCurrent = result == RESULT_SUCCESS;
  if (context->Program && TheScoreProgram.End)
    TheScoreProgram.End(context->Program);
  context->Program = nullptr;
  if (context->OutputPrinted)
    ReportPrintf(this, "\n\n");
  context->OutputPrinted = false;
  context->Fields.clear();
  context->Started = false;
  return result;
}
