// Row files of a build: the copy of the training rows and the
// validation-row file of actual and predicted values.
#include <cstdio>
#include <cstdlib>
#include <new>

#include "foundation/BufferedFile.h"
#include "foundation/NumberFormat.h"
#include "foundation/WholeFileOutput.h"
#include "project/DataRecord.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/RunInputs.h"

namespace
{

// Bytes of the line buffer of the copy: as large as the reader's record
// buffer, so a record is copied as far as the reader used it.
int CopyBufferSize(const ProjectClass* project)
{
  int perVariable = 100 * (project->ColumnCount > 0 ? project->ColumnCount : 1);
  return perVariable > 500000 ? perVariable : 500000;
}

// ", value" of a validation row, ", ?" for a missing value.
void WriteValueField(FILE* file, double value, double missing)
{
  if (value == missing)
  {
    fputs(", ?", file);
    return;
  }
  char text[NUMBER_TEXT_SIZE];
  FormatNumber(value, text, 16, 25, true);
  fprintf(file, ", %s", text);
}

// A row file that could not be written: its line in the report and the
// project's FailedOutputMessage, so the run fails.
void ReportValidationFileFailure(ProjectClass* project, const char* format, const char* path)
{
  snprintf(project->FailedOutputMessage, sizeof(project->FailedOutputMessage), format, path);
  ReportPrintf(project, "\n-->Error:  %s\n\n", project->FailedOutputMessage);
}

} // namespace

int ProjectClass::WriteTrainingRows(const char* path, BitSet* rows)
{
  if (!path || !*path)
    return 0;
  if (RefuseOutputNamedAsInput(this, path, "validation data file"))
    return 0;
  BufferedFile data;
  if (!OpenDataFile(&data, nullptr))
    return 0;
  BufferedFile output;
  if (!output.OpenWrite(path, "wb"))
  {
    ReportValidationFileFailure(this, "Unable to create validation data file: %s", path);
    return 0;
  }
  int size = CopyBufferSize(this);
  char* line = static_cast<char*>(malloc(size));
  if (!line)
  {
    output.Discard();
    return 0;
  }
  bool copied = true; // every line handed to the output was taken
  int written = 0;
  if (ReadDataLine(&data, line, size) > 0 && (copied = output.Printf("%s\n", line)))
  {
    // The records of the rows ascend with the rows (a replica carries the
    // record of the row it copies), so one pass over the file serves.
    int current = -1;
    for (int row = rows->NextSetBit(-1); row >= 0 && row < RowCount;
         row = rows->NextSetBit(row))
    {
      int record = RowSourceRecords ? RowSourceRecords[row] : row;
      if (record < current)
        continue;
      bool found = true;
      while (current < record)
      {
        if (ReadDataLine(&data, line, size) <= 0)
        {
          found = false;
          break;
        }
        current++;
      }
      if (!found)
        break;
      if (!output.Printf("%s\n", line))
      {
        copied = false;
        break;
      }
      written++;
    }
  }
  free(line);
  data.Close();
  if (!copied)
    output.Discard();
  if (!output.Close() || !copied)
  {
    ReportValidationFileFailure(this, "Unable to write validation data file: %s", path);
    return 0;
  }
  return written;
}

bool ProjectClass::OpenValidationDataFile()
{
  if (!WriteValidationRows || ValidationRowsFileName[0] == '\0')
    return false;
  CloseValidationDataFile();
  if (RefuseOutputNamedAsInput(this, ValidationRowsFileName, "validation data file"))
    return false;
  // The file's lines end in CR LF, the system's own line end for row files.
  ValidationRowOutput = new (std::nothrow) WholeFileOutput;
  if (ValidationRowOutput && ValidationRowOutput->Open(ValidationRowsFileName))
    ValidationRowFile = ValidationRowOutput->Stream();
  if (!ValidationRowFile)
  {
    delete ValidationRowOutput;
    ValidationRowOutput = nullptr;
    ReportValidationFileFailure(this, "Unable to create validation data file: %s",
                                ValidationRowsFileName);
    return false;
  }
  fputs(TargetIsCategorical ? "Row, Actual, Predicted, Correct\r\n"
                            : "Row, Actual, Predicted, Residual\r\n",
        ValidationRowFile);
  return true;
}

void ProjectClass::WriteValidationValueRow(int row, double actual, double predicted)
{
  if (!ValidationRowFile)
    return;
  fprintf(ValidationRowFile, "%d", row + 1);
  WriteValueField(ValidationRowFile, actual, MissingValueCode);
  WriteValueField(ValidationRowFile, predicted, MissingValueCode);
  if (actual == MissingValueCode || predicted == MissingValueCode)
    fputs(", ?\r\n", ValidationRowFile);
  else
  {
    char text[NUMBER_TEXT_SIZE];
    FormatNumber(actual - predicted, text, 16, 25, true);
    fprintf(ValidationRowFile, ", %s\r\n", text);
  }
}

void ProjectClass::WriteValidationCategoryRow(int row, int actual, int predicted)
{
  if (!ValidationRowFile)
    return;
  fprintf(ValidationRowFile, "%d", row + 1);
  const int categories[2] = {actual, predicted};
  for (int category : categories)
  {
    if (category < 0 || !TargetVariable)
    {
      fputs(", ?", ValidationRowFile);
      continue;
    }
    char text[CategoryTextLength + 1];
    TargetVariable->GetCategoryText(category, text, sizeof(text), false, false);
    // The file separates its fields by a comma and a blank; a quoted field
    // follows the comma directly, so that a CSV reader sees the quotes.
    std::string field = CsvField(text, ',');
    fprintf(ValidationRowFile, field[0] == '"' ? ",%s" : ", %s", field.c_str());
  }
  if (actual < 0 || predicted < 0)
    fputs(", ?\r\n", ValidationRowFile);
  else
    fputs(actual == predicted ? ", 1\r\n" : ", 0\r\n", ValidationRowFile);
}

void ProjectClass::CloseValidationDataFile()
{
  WholeFileOutput* output = ValidationRowOutput;
  ValidationRowOutput = nullptr;
  ValidationRowFile = nullptr;
  if (!output)
    return;
  bool written = output->Commit();
  delete output;
  if (!written)
    ReportValidationFileFailure(this, "Unable to write validation data file: %s",
                                ValidationRowsFileName);
}
