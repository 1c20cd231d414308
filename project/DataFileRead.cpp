// Reading the data file into the data store: the whole load with its
// balancing passes, the record loop with subsetting, progress and Cancel,
// and the parsing of one record into its fields.
#include "project/DataRecordError.h"
#include "project/ProjectClass.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/BufferedFile.h"
#include "foundation/DateTime.h"
#include "foundation/MersenneRandom.h"
#include "platform/MessagePump.h"
#include "foundation/NumberFormat.h"
#include "project/DataRecord.h"
#include "project/RecordProgram.h"
#include "project/ReportWriter.h"
#include "project/ResultCodes.h"

namespace
{

// Smallest record buffer, and its bytes per variable.
const int64_t MinRecordBufferSize = 500000;
const int64_t RecordBytesPerColumn = 100;
// Largest record buffer: a logical line never needs more.
const int64_t MaxRecordBufferSize = 256 * 1024 * 1024;

// Popup kinds of the status block.
const int PopupReadingData = 5;
const int PopupSettingUpCategories = 6;

// Project-tree notification sent before the data are read again.
const int NotifyDataReload = 104;

// Smallest remainder of a replication factor that still makes a whole copy.
const double WholeCopyLimit = 0.9999999999;

// The program's printed text goes into the report under its heading.
void PrintXfmOutput(void* context, const char* text)
{
  WriteXfmOutput(static_cast<ProjectClass*>(context), text);
}

int StoreXfmRecordCallback(void* context)
{
  XfmStoreContext* store = static_cast<XfmStoreContext*>(context);
  return store->Project->StoreXfmRecord(store);
}

// What the text of a field of a numeric variable holds: a missing value
// (an "#IND" or "#INF" of a spreadsheet too), a number, or text that the
// variable cannot hold.
enum NumericFieldKind
{
  NUMERIC_FIELD_MISSING,
  NUMERIC_FIELD_NUMBER,
  NUMERIC_FIELD_TEXT
};

NumericFieldKind ClassifyNumericField(ProjectClass* project, const char* text)
{
  if (project->IsMissingDataText(text))
    return NUMERIC_FIELD_MISSING;
  if (project->IsNumber(text, true))
    return NUMERIC_FIELD_NUMBER;
  if (strstr(text, "#IND") || strstr(text, "#INF"))
    return NUMERIC_FIELD_MISSING;
  return NUMERIC_FIELD_TEXT;
}

// Text met in a numeric variable: it becomes categorical with text values
// (the target makes the analysis a classification).
void MakeTextVariable(ProjectClass* project, VarClass* variable)
{
  variable->IsCategorical = true;
  variable->IsCharacter = true;
  variable->HasTextValues = true;
  variable->ValuesScanned = false;
  if (variable == project->TargetVariable && !project->TargetIsCategorical)
  {
    project->TargetIsCategorical = true;
    project->SplitCriterion = 2;
  }
}

// The note of a column that text made categorical, when the read goes on.
void NoteTextVariable(ProjectClass* project, const VarClass* variable, int recordNumber, const char* text)
{
  ReportPrintf(project,
               "\nNote: Numeric variable %s has a non-numeric value on data record %d: %s. "
               "It is read as a categorical variable.\n\n",
               variable->Name, recordNumber, text);
}

// Reads every record from the file's position on, before the project's
// program runs, and makes each numeric input column that holds text
// categorical (with its note), so that the program runs once per read: the
// text is not first met at a record of a pass that then starts again,
// after the program's StartRun and records have run. A record that does
// not parse is left to the read, which reports it. The file is put back
// where it was. 0, 46 (Cancel) or RESULT_DATA_READ_ERROR.
int LearnTextColumns(ProjectClass* project, BufferedFile* file, char* buffer, int bufferBytes,
                     RecordField* fields, int fileVariables)
{
  int64_t start = file->Tell();
  int64_t lines = 0;
  int length = 0;
  bool cut = false;
  while ((length = project->ReadDataLine(file, buffer, bufferBytes, &cut)) > 0 && !cut)
  {
    lines++;
    if (lines % 1000 == 0)
    {
      PumpUiMessages();
      if (project->IsPopupCancelled())
        return RESULT_ABORTED;
    }
    char* position = buffer;
    for (int column = 0; column < fileVariables && position; column++)
    {
      RecordField* field = &fields[column];
      position = project->ParseDataField(position, field->Text, sizeof(field->Text));
      VarClass* variable = field->Variable;
      if (variable->IsCategorical || ClassifyNumericField(project, field->Text) != NUMERIC_FIELD_TEXT)
        continue;
      MakeTextVariable(project, variable);
      NoteTextVariable(project, variable, lines < INT_MAX ? static_cast<int>(lines) : INT_MAX, field->Text);
    }
  }
  return file->Seek(start) ? RESULT_SUCCESS : RESULT_DATA_READ_ERROR;
}

const char* const MemoryMessage =
    "\n--> Error: Unable to allocate sufficient memory space.  %lld bytes needed.\n\n";

// Growth hint of the record loop: the rows the file will probably give.
int EstimateRows(int64_t fileSize, int64_t lines, int64_t bytes, bool subset, double percent,
                 int previousRows)
{
  int64_t estimate = 0;
  if (lines > 10)
  {
    estimate = fileSize / (bytes / lines + 1);
    if (subset)
      estimate = static_cast<int64_t>(estimate * (percent / 100.0));
  }
  if (estimate < previousRows)
    estimate = previousRows;
  if (estimate > INT_MAX / 2)
    estimate = INT_MAX / 2;
  return static_cast<int>(estimate);
}

// True when the field at p opens a quote that the line never closes (a
// doubled quote stands for one and closes nothing).
bool IsQuoteUnclosed(const char* p)
{
  while (*p == ' ')
    p++;
  if (*p != '"')
    return false;
  for (p++; *p; p++)
  {
    if (*p != '"')
      continue;
    if (p[1] != '"')
      return false;
    p++;
  }
  return true;
}

}  // namespace

int ProjectClass::LoadData(bool notify)
{
  if (notify)
    NotifyActionTree(NotifyDataReload, 0);
  ResetData(DataFileChanged, notify);
  if (DataFileName[0] == '\0')
  {
    ReportPrintf(this, "\n--> Error: No input data file was specified.\n\n");
    return RESULT_NO_DATA_FILE;
  }
  free(BalancedRowWeights);
  BalancedRowWeights = nullptr;
  int result = OpenAndReadDataFile(nullptr);
  if (result != RESULT_SUCCESS)
    return result;
  // Nothing to balance without a categorical target that has categories.
  if (!TargetIsCategorical || TargetBalancing == 0 || !TargetVariable || !TargetVariable->IsCategorical ||
      TargetVariable->CategoryCount <= 0)
    return RESULT_SUCCESS;
  if (TargetBalancing == 1 || TargetBalancing == 2)
  {
    double* factors = ComputeBalanceFactors(TargetBalancing);
    if (!factors)
    {
      DataRead = false;
      return RESULT_OUT_OF_MEMORY;
    }
    ResetData(true, false);
    ReleaseAllCategories();
    result = OpenAndReadDataFile(factors);
    free(factors);
    BalanceFactorCount = 0;
    return result;
  }
  if (TargetBalancing == 3)
    result = ComputeBalanceWeights();
  // A load that fails at its last step leaves no data marked as read.
  if (result != RESULT_SUCCESS)
    DataRead = false;
  return result;
}

int ProjectClass::OpenAndReadDataFile(double* balanceFactors)
{
  BufferedFile file;
  int64_t fileSize = 0;
  if (!OpenDataFile(&file, &fileSize))
  {
    ReportPrintf(this, "\n--> Error: Unable to open the input data file.\n\n");
    return RESULT_DATA_FILE_OPEN_FAILED;
  }
  int result = ReadDataHeader(&file);
  if (result != RESULT_SUCCESS)
  {
    file.Close();
    return result;
  }
  TargetColumn = TargetVariable ? TargetVariable->Column : -1;
  BindControlVariables();
  int64_t dataStart = file.Tell();
  XfmOutputHeadingWritten = false;
  result = ReadDataFile(&file, fileSize, LastRowCount, balanceFactors);
  // Text in a numeric variable that is in use made it categorical; read the
  // records again with the new type. Each pass converts one variable, so the
  // passes end.
  while (result == RESULT_TEXT_FOR_CONTINUOUS)
  {
    if (!file.Seek(dataStart))
    {
      result = RESULT_DATA_READ_ERROR;
      break;
    }
    RepeatingRecordPass = true;
    result = ReadDataFile(&file, fileSize, LastRowCount, balanceFactors);
  }
  RepeatingRecordPass = false;
  file.Close();
  if (result != RESULT_SUCCESS)
    return result;
  return FinishDataRead();
}

int ProjectClass::FinishDataRead()
{
  // Re-index the target's per-category settings to the new category order,
  // then forget the saved lists.
  int result = RESULT_SUCCESS;
  OpenPopupProgress("Setting up categories of variables...", PopupSettingUpCategories);
  int columns = 0;
  for (VarClass* variable = Variables; variable; variable = variable->Next)
    columns++;
  int position = 0;
  for (VarClass* variable = Variables; variable; variable = variable->Next, position++)
  {
    if (variable->IsCategorical && variable->SavedCategories)
    {
      if (variable == TargetVariable)
        ReorderTargetCategorySettings();
      variable->FreeSavedCategories();
    }
    SetPopupPosition((position + 1) * 100 / (columns > 0 ? columns : 1));
    if (IsPopupCancelled())
    {
      result = RESULT_ABORTED;
      break;
    }
  }
  ClosePopupProgress();
  if (result != RESULT_SUCCESS)
    return result;

  LastRowCount = RowCount;
  DataRead = true;
  DataFileChanged = false;
  if (TargetVariable && TargetVariable->IsCategorical)
  {
    // More target categories than the per-row index holds end the read.
    result = CheckCategoryCount(TargetVariable);
    if (result == RESULT_SUCCESS && !SetupCategoricalVariable(TargetVariable))
    {
      ReportPrintf(this, MemoryMessage,
                   static_cast<long long>(RowCount) * static_cast<long long>(sizeof(uint16_t)));
      result = RESULT_OUT_OF_MEMORY;
    }
    if (result != RESULT_SUCCESS)
    {
      DataRead = false;
      return result;
    }
    TargetCategoryCount = TargetVariable->CategoryCount;
  }
  VarClass* weight = nullptr;
  for (VarClass* variable = Variables; variable && !weight; variable = variable->Next)
    if (variable->Role == ROLE_WEIGHT)
      weight = variable;
  for (int row = 0; row < RowCount; row++)
    RowWeights[row] = weight ? GetDataValue(row, weight->Column) : 1.0;
  result = PrepareDerivedData();
  RelinkModelInputs();
  ClearSurrogates();
  return result;
}

int ProjectClass::ReadDataFile(BufferedFile* file, int64_t fileSize, int previousRows,
                               double* balanceFactors)
{
  MersenneRandom random(43);
  // The program is compiled first: it may add the variables it creates.
  void* program = nullptr;
  if (XfmProgramEnabled)
  {
    program = TheScoreProgram.Load ? TheScoreProgram.Load(this) : nullptr;
    if (!program)
      return RESULT_XFM_PROGRAM_ERROR;
  }
  RefreshDerivedVariables();
  random.Seed(static_cast<uint32_t>(SeedSubsetRows + 29));

  int fileVariables = 0;
  int columns = PrepareRecordRead(&fileVariables);

  int64_t bufferBytes = RecordBytesPerColumn * columns;
  if (bufferBytes < MinRecordBufferSize)
    bufferBytes = MinRecordBufferSize;
  if (bufferBytes > MaxRecordBufferSize)
    bufferBytes = MaxRecordBufferSize;
  char* buffer = static_cast<char*>(malloc(bufferBytes));
  RecordField* fields = static_cast<RecordField*>(calloc(columns > 0 ? columns : 1, sizeof(RecordField)));
  if (!buffer || !fields)
  {
    free(buffer);
    free(fields);
    if (program && TheScoreProgram.End)
      TheScoreProgram.End(program);
    ReportPrintf(this, MemoryMessage,
                 static_cast<long long>(bufferBytes + columns * static_cast<int64_t>(sizeof(RecordField))));
    return RESULT_OUT_OF_MEMORY;
  }
  int column = 0;
  for (VarClass* variable = Variables; variable; variable = variable->Next, column++)
  {
    fields[column].Variable = variable;
    fields[column].XfmBinding = nullptr;
    fields[column].Text[0] = '\0';
    fields[column].Value = MissingValueCode;
  }

  int result = RESULT_SUCCESS;
  if (program && !RepeatingRecordPass)
    result = LearnTextColumns(this, file, buffer, static_cast<int>(bufferBytes), fields, fileVariables);
  if (result == RESULT_SUCCESS)
    result = AllocateDataMatrix(EstimateRows(fileSize, 0, 0, false, 100.0, previousRows));
  DateTime start = GetLocalDateTime();
  bool popupOpened = false;
  int64_t lines = 0;
  int64_t bytes = 0;
  int row = 0;
  // The program runs on every record as it is read: it sees the record's
  // values, sets the variables it creates, may drop the record or store
  // more rows, and prints into the report.
  XfmStoreContext store;
  store.Project = this;
  store.Program = program;
  store.Fields = fields;
  store.Columns = columns;
  store.RowsStored = &row;
  if (program && result == RESULT_SUCCESS)
  {
    if (TheScoreProgram.SetOutputCallback)
      TheScoreProgram.SetOutputCallback(program, this, PrintXfmOutput);
    if (TheScoreProgram.SetStoreCallback)
      TheScoreProgram.SetStoreCallback(program, StoreXfmRecordCallback, &store);
    if (TheScoreProgram.Start)
      TheScoreProgram.Start(program, fields, columns);
  }
  int length = 0;
  bool cut = false;
  while (result == RESULT_SUCCESS &&
         (length = ReadDataLine(file, buffer, static_cast<int>(bufferBytes), &cut)) > 0)
  {
    lines++;
    if (cut)
    {
      result = ReportDataRecordError(this, lines, "The data record is longer than %lld characters.", (long long)bufferBytes - 1);
      break;
    }
    bytes += length;
    if (length > LongestDataLine)
      LongestDataLine = length;
    int hint = EstimateRows(fileSize, lines, bytes, RandomRowSubset != 0, RowSubsetPercent, previousRows);
    if (RandomRowSubset && random.NextDouble() * 100.0 > RowSubsetPercent)
      continue;
    if (lines % 10 == 0 && GetLocalDateTime() - start > 1.0)
    {
      PumpUiMessages();
      if (!popupOpened)
      {
        OpenPopupProgress("Reading data records...", PopupReadingData);
        popupOpened = true;
      }
      else if (lines % 100 == 0)
      {
        char count[40];
        SetPopupText("Data records read: %s",
                     FormatIntegerThousands(lines < INT_MAX ? static_cast<int>(lines) : INT_MAX, count, 0,
                                            sizeof(count) - 1));
        if (IsPopupCancelled())
        {
          result = RESULT_ABORTED;
          break;
        }
      }
    }
    else if (lines % 1000 == 0)
      PumpUiMessages(); // the window stays alive before the popup appears
    int recordNumber = lines < INT_MAX ? static_cast<int>(lines) : INT_MAX;
    // The run-time argument only tells that a program reads the record.
    result = ParseDataRecord(static_cast<XfmRuntime*>(program), buffer, fields, fileVariables, recordNumber,
                             true);
    if (result != RESULT_SUCCESS)
      break;
    if (program)
    {
      bool keep = true;
      store.GrowthHint = hint;
      store.SourceRecord = recordNumber - 1;
      store.Result = RESULT_SUCCESS;
      result = RunProgramOnRecord(program, fields, columns, recordNumber - 1, true, 10, 12, &keep);
      // A failed store stopped the program: its result is the reason.
      if (store.Result != RESULT_SUCCESS)
        result = store.Result;
      if (result != RESULT_SUCCESS)
        break;
      if (!keep)
        continue;
    }

    if (TargetBalancing == 1 && balanceFactors)
    {
      double category = GetRecordTargetCategory(fields);
      if (category != MissingValueCode && category >= 0 && category < BalanceFactorCount &&
          random.NextDouble() > balanceFactors[static_cast<int>(category)])
        continue;
    }
    result = StoreDataRecord(fields, columns, row, hint, 0, -1);
    if (result != RESULT_SUCCESS)
      break;
    RowSourceRecords[row] = recordNumber - 1;
    int original = row++;

    if (TargetBalancing == 2 && balanceFactors && TargetColumn >= 0)
    {
      double category = GetDataValue(original, TargetColumn);
      if (category == MissingValueCode || category < 0 || category >= BalanceFactorCount)
        continue;
      // Whole copies first, then one more with the probability of what is
      // left of the factor.
      double more = balanceFactors[static_cast<int>(category)] - 1.0;
      int copies = 0;
      for (; more >= WholeCopyLimit; more -= 1.0)
        copies++;
      if (random.NextDouble() < more)
        copies++;
      for (int copy = 0; copy < copies && result == RESULT_SUCCESS; copy++)
      {
        result = StoreDataRecord(fields, columns, row, hint, 1, original);
        if (result != RESULT_SUCCESS)
          break;
        RowSourceRecords[row] = recordNumber - 1;
        row++;
        ReplicatedRowCount++;
      }
    }
  }
  // A NUL byte is no text a field can hold, and no end of the data.
  if (result == RESULT_SUCCESS && length < 0)
    result = ReportDataRecordError(this, lines + 1, "The data record holds a NUL byte (character code 0).");
  if (program)
  {
    // "EndRun" may still store rows.
    if (TheScoreProgram.End)
      TheScoreProgram.End(program);
    if (store.Result != RESULT_SUCCESS)
      result = store.Result;
    // The program's output ends with a blank line before the report goes on.
    if (XfmOutputHeadingWritten)
      ReportPrintf(this, "\n\n");
  }
  RowCount = row;
  if (popupOpened)
    ClosePopupProgress();
  free(buffer);
  free(fields);
  return result;
}

int ProjectClass::PrepareRecordRead(int* inputColumns)
{
  // The categories of the last read become the saved list, from which the
  // target's per-category settings are re-indexed at the end. A list saved
  // by an earlier pass of this load (or a read that did not finish) is kept:
  // it still holds the order those settings follow. The categories a
  // repeated pass finds are only those of the pass before, so it saves none.
  int columns = 0;
  *inputColumns = 0;
  for (VarClass* variable = Variables; variable; variable = variable->Next)
  {
    if (variable->SavedCategories || !variable->IsCategorical || variable->CategoryCount == 0 ||
        RepeatingRecordPass)
      variable->ReleaseCategories();
    else
      variable->SaveCategories();
    if (!variable->CreatedByXfm && !variable->IsGenerated && !variable->IsPcaComponent)
      *inputColumns = columns + 1;
    columns++;
  }
  return columns;
}

int ProjectClass::ParseDataRecord(XfmRuntime* xfm, char* record, RecordField* fields, int fileVariables,
                                  int recordNumber, bool willReadAgain)
{
  char* position = record;
  char* lastField = nullptr;
  for (int column = 0; column < fileVariables; column++)
  {
    RecordField* field = &fields[column];
    VarClass* variable = field->Variable;
    if (!position && lastField && IsQuoteUnclosed(lastField))
    {
      // The quote took the rest of the line into one value: that, not a
      // short record, is what went wrong.
      ReportPrintf(this,
                   "\n--> Error on data record %d: The value of variable %s opens a quote that is never closed.\n\n",
                   recordNumber, fields[column - 1].Variable->Name);
      ReportPrintf(this, "Record: %s\n\n", record);
      return RESULT_DATA_READ_ERROR;
    }
    if (!position)
    {
      ReportPrintf(this,
                   "\n--> Error on data record %d: There are %d columns in the data record but %d variables were defined.\n\n",
                   recordNumber, column, fileVariables);
      ReportPrintf(this, "Record: %s\n\n", record);
      return RESULT_TOO_FEW_COLUMNS;
    }
    lastField = position;
    position = ParseDataField(position, field->Text, sizeof(field->Text));
    if (variable->IsCategorical)
      continue;
    NumericFieldKind kind = ClassifyNumericField(this, field->Text);
    if (kind != NUMERIC_FIELD_TEXT)
    {
      field->Value = kind == NUMERIC_FIELD_NUMBER ? ParseNumber(field->Text) : MissingValueCode;
      continue;
    }
    // Text in a numeric variable: it becomes categorical with text values.
    MakeTextVariable(this, variable);
    if (IsVariableInUse(variable) || xfm)
    {
      if (willReadAgain)
        NoteTextVariable(this, variable, recordNumber, field->Text);
      else
      {
        ReportPrintf(this, "\n--> Error on data record %d: Numeric variable %s has a non-numeric value: %s.\n\n",
                     recordNumber, variable->Name, field->Text);
        ReportPrintf(this, "Record: %s\n\n", record);
      }
      return RESULT_TEXT_FOR_CONTINUOUS;
    }
    field->Value = 0.0;
  }
  // Fields after the last variable are allowed when they are all empty.
  int extra = 0;
  int lastFilled = 0;
  while (position)
  {
    char text[RecordFieldTextLength + 1];
    position = ParseDataField(position, text, sizeof(text));
    extra++;
    if (text[0] != '\0')
      lastFilled = extra;
  }
  if (lastFilled > 0)
  {
    ReportPrintf(this,
                 "\n--> Error on data record %d: There are %d columns in the data record but only %d variables were defined.\n\n",
                 recordNumber, fileVariables + lastFilled, fileVariables);
    ReportPrintf(this, "Record: %s\n\n", record);
    return RESULT_TOO_MANY_COLUMNS;
  }
  return RESULT_SUCCESS;
}

double ProjectClass::GetRecordTargetCategory(RecordField* fields)
{
  if (!TargetVariable || TargetColumn < 0 || TargetColumn >= ColumnCount)
    return MissingValueCode;
  const char* text = fields[TargetColumn].Text;
  if (IsMissingDataText(text))
    return MissingValueCode;
  int index = TargetVariable->AddCategory(-1, text, 0);
  return index < 0 ? MissingValueCode : index;
}
