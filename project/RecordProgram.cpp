// The project's program on one record: the table the XFM engine fills, the
// one per-record run every reader uses, the read-back of the variables the
// program creates and the program's STOREDATA during the analysis's read.
#include "project/RecordProgram.h"

#include "foundation/NumberFormat.h"
#include "foundation/TextFunctions.h"
#include "project/DataRecord.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/VarClass.h"

// Runs the project's program on one record through a table of engine functions and brings the
// variables it creates back into the record's fields. RunProgramOnRecord empties those fields,
// runs the program and, if the record is kept, calls ReadProgramVariables. StoreXfmRecord does the
// same read-back for a stored record, then appends it to the data rows. The table must be filled
// before a program is run: a missing RunRecord is an error, while a missing ReadGlobal just skips
// the read-back.
ScoreProgramInterface TheScoreProgram;

int ProjectClass::RunProgramOnRecord(void* program, RecordField* fields, int count, int recordNumber,
                                     bool checkNumbers, int digits, int width, bool* keep)
{
  *keep = true;
  if (!program)
    return RESULT_SUCCESS;
  // The program's own variables start empty on every record.
  for (int column = 0; column < count; column++)
    if (fields[column].Variable && fields[column].Variable->CreatedByXfm)
    {
      fields[column].Text[0] = '\0';
      fields[column].Value = MissingValueCode;
    }
  if (!TheScoreProgram.RunRecord)
    return RESULT_XFM_RUN_ERROR;
  int status = TheScoreProgram.RunRecord(program, fields, count, recordNumber, keep);
  // An abort is passed on unchanged so the caller can tell it from a failing program; other
  // failures become one run error.
  if (status == RESULT_ABORTED)
    return status;
  if (status != RESULT_SUCCESS)
    return RESULT_XFM_RUN_ERROR;
  // A dropped record also returns success, so callers must test keep as well. Its created
  // variables stay empty.
  if (!*keep)
    return RESULT_SUCCESS;
  return ReadProgramVariables(program, fields, count, checkNumbers, digits, width);
}

int ProjectClass::StoreXfmRecord(XfmStoreContext* context)
{
  // With checkNumbers false, text in a numeric variable becomes a missing value here instead of
  // failing the record.
  int result = ReadProgramVariables(context->Program, context->Fields, context->Columns, false, 14, 18);
  if (result == RESULT_SUCCESS)
    result = StoreDataRecord(context->Fields, context->Columns, *context->RowsStored, context->GrowthHint, 0, -1);
  if (result != RESULT_SUCCESS)
  {
    // Keeps the first failure; later ones are returned but do not overwrite it.
    if (context->Result == RESULT_SUCCESS)
      context->Result = result;
    return result;
  }
  // The row count is still the index of the row just stored, so this must precede the increment:
  // with 7 rows stored, the source goes to entry 7 and the count becomes 8.
  if (RowSourceRecords)
    RowSourceRecords[*context->RowsStored] = context->SourceRecord;
  (*context->RowsStored)++;
  return RESULT_SUCCESS;
}

int ProjectClass::ReadProgramVariables(void* program, RecordField* fields, int count,
                                       bool checkNumbers, int digits, int width)
{
  if (!program || !TheScoreProgram.ReadGlobal)
    return RESULT_SUCCESS;
  for (int column = 0; column < count; column++)
  {
    RecordField& field = fields[column];
    VarClass* variable = field.Variable;
    if (!variable || !variable->CreatedByXfm)
      continue;
    char text[RecordFieldTextLength + 1] = "";
    double value = MissingValueCode;
    // A kind other than text or number leaves the field as it was.
    int kind = TheScoreProgram.ReadGlobal(program, &field, text, sizeof(text), &value);
    if (kind == PROGRAM_GLOBAL_TEXT)
    {
      TrimWhitespace(text);
      CopyStringBounded(field.Text, text, sizeof(field.Text));
      // A categorical variable is used by its text, so Value is not updated.
      if (variable->IsCategorical)
        continue;
      if (IsMissingDataText(field.Text))
        field.Value = MissingValueCode;
      else if (IsNumber(field.Text, true))
        field.Value = ParseNumber(field.Text);
      else if (checkNumbers)
      {
        // Text in a numeric variable the program makes: it becomes a
        // categorical text variable and the record fails.
        variable->IsCategorical = true;
        variable->IsCharacter = true;
        variable->HasTextValues = true;
        // The changes outlast this record. After "abc" fails a numeric variable once, a rerun
        // finds it categorical and takes the early exit above. A target variable also switches the
        // analysis to a categorical target.
        if (variable == TargetVariable && !TargetIsCategorical)
        {
          TargetIsCategorical = true;
          SplitCriterion = 2;
        }
        return RESULT_TEXT_FOR_CONTINUOUS;
      }
      else
        field.Value = MissingValueCode;
    }
    else if (kind == PROGRAM_GLOBAL_NUMBER)
    {
      field.Value = value;
      if (!variable->IsCategorical)
        continue;
      // A categorical variable needs text, so a missing number becomes empty text instead of the
      // code's digits.
      if (value == MissingValueCode)
        field.Text[0] = '\0';
      else
        FormatNumber(value, field.Text, digits, width, false);
      TrimWhitespace(field.Text);
    }
  }
  return RESULT_SUCCESS;
}

