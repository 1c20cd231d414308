// Predicting single records of a project opened for prediction: the host
// fills the current record (values or texts by column), the project's
// program and the bound PCA transformation complete it, and the built
// model predicts from the value row.
#include <cstring>

#include "deploy/RecordScoring.h"
#include "deploy/ScoreInterfaces.h"
#include "foundation/TextFunctions.h"
#include "project/PcaModel.h"
#include "project/ResultCodes.h"
#include "project/VarClass.h"

namespace
{

RecordScoringState* StateOf(ProjectClass* project)
{
  // PrepareRecordScoring stores a RecordScoringState in this base-class pointer, so the cast needs
  // no run-time check. It gives null before the first set-up.
  return static_cast<RecordScoringState*>(project->RecordScoring);
}

// The state when the column is one of its value row's; 7 or 4 otherwise.
int CheckColumn(ProjectClass* project, int column, RecordScoringState** state)
{
  *state = StateOf(project);
  if (!*state)
    return RESULT_NO_MODEL;
  // A set-up that failed before sizing its buffers leaves a state with an empty value row, so
  // every column is refused here.
  if (column < 0 || column >= static_cast<int>((*state)->Values.size()))
    return RESULT_BAD_VARIABLE;
  return RESULT_SUCCESS;
}

// The program and the bound PCA transformation complete the current
// record: 0, 8 or 9.
int CompleteCurrentRecord(ProjectClass* project)
{
  // The program runs before the PCA step because the components are computed from the value row,
  // which must already hold the variables the program creates. Any failure of the program is
  // reported as the one program error.
  if (project->RunXfmForCurrentRecord() != RESULT_SUCCESS)
    return RESULT_XFM_PROGRAM_ERROR;
  if (project->ComputePcaOutputsForCurrentRecord() != RESULT_SUCCESS)
    return RESULT_PCA_SETUP_ERROR;
  return RESULT_SUCCESS;
}

} // namespace

int ProjectClass::PrepareRecordPrediction()
{
  return PrepareRecordScoring();
}

int ProjectClass::SetCurrentRecordValue(int column, double value)
{
  RecordScoringState* state;
  int result = CheckColumn(this, column, &state);
  if (result != RESULT_SUCCESS)
    return result;
  RecordField& field = state->Fields[column];
  // The value is kept twice: the model and the PCA step read the value row, while the program
  // reads the fields. Both must change together.
  state->Values[column] = value;
  field.Value = value;
  field.Text[0] = '\0';
  // For a categorical variable the value is a category index, so 2.0 puts the text of category 2
  // in the field. A missing value leaves the text empty.
  if (field.Variable && field.Variable->IsCategorical && value != MissingValueCode)
    field.Variable->GetCategoryText(static_cast<int>(value), field.Text, sizeof(field.Text), false,
                                    false);
  return RESULT_SUCCESS;
}

int ProjectClass::SetCurrentRecordText(int column, const char* text)
{
  RecordScoringState* state;
  int result = CheckColumn(this, column, &state);
  if (result != RESULT_SUCCESS)
    return result;
  RecordField& field = state->Fields[column];
  CopyStringBounded(field.Text, text ? text : "", sizeof(field.Text));
  // Missing is the starting point and stays for an unknown category or a text that is no number.
  // The call still succeeds, so the host does not learn of it from the result.
  double value = MissingValueCode;
  if (!IsMissingDataText(field.Text))
  {
    if (field.Variable && field.Variable->IsCategorical)
    {
      int category = field.Variable->FindCategory(field.Text);
      if (category >= 0)
        value = category;
    }
    else if (IsNumber(field.Text, true))
      value = ParseNumber(field.Text);
  }
  field.Value = value;
  state->Values[column] = value;
  return RESULT_SUCCESS;
}

int ProjectClass::RunXfmForCurrentRecord()
{
  RecordScoringState* state = StateOf(this);
  if (!state || !state->Program)
    return RESULT_SUCCESS;
  int columns = static_cast<int>(state->Fields.size());
  // Results of the previous run are wiped first; a variable the program leaves unset would
  // otherwise carry over from the last record. A value the host set in such a column is lost here
  // too.
  for (RecordField& field : state->Fields)
    if (field.Variable && field.Variable->CreatedByXfm)
    {
      field.Text[0] = '\0';
      field.Value = MissingValueCode;
    }
  bool keep = true;
  // A program that is loaded but has no run function is an error, not a record without a program.
  int status = TheScoreProgram.RunRecord
                   ? TheScoreProgram.RunRecord(state->Program, state->Fields.data(), columns, 0, &keep)
                   : RESULT_XFM_RUN_ERROR;
  if (status != RESULT_SUCCESS)
    return status;
  ReadProgramVariables(state->Program, state->Fields.data(), columns, false, 10, 12);
  for (int column = 0; column < columns; column++)
  {
    RecordField& field = state->Fields[column];
    if (!field.Variable || !field.Variable->CreatedByXfm)
      continue;
    // The program leaves a category as text, but the model needs its index. Empty or unknown text
    // becomes missing.
    if (field.Variable->IsCategorical)
    {
      int category = field.Text[0] ? field.Variable->FindCategory(field.Text) : -1;
      state->Values[column] = category >= 0 ? category : MissingValueCode;
    }
    else
      state->Values[column] = field.Value;
  }
  return RESULT_SUCCESS;
}

int ProjectClass::ComputePcaOutputsForCurrentRecord()
{
  RecordScoringState* state = StateOf(this);
  if (!state || !IsPcaTransformApplied())
    return RESULT_SUCCESS;
  for (size_t column = 0; column < state->Fields.size(); column++)
  {
    RecordField& field = state->Fields[column];
    VarClass* variable = field.Variable;
    if (!variable || !variable->IsPcaComponent)
      continue;
    int k = variable->PcaComponentIndex;
    // Component indexes start at 0: with three components, 2 is the last one accepted and 3 fails.
    if (k < 0 || k >= BoundPca->ComponentCount)
      return RESULT_PCA_SETUP_ERROR;
    double score = ComputePcaComponent(BoundPca, k, state->Values.data());
    field.Value = score;
    state->Values[column] = score;
  }
  return RESULT_SUCCESS;
}

int ProjectClass::PredictCurrentRecord(double* values, double* probabilities, double* prediction)
{
  *prediction = MissingValueCode;
  RecordScoringState* state = StateOf(this);
  if (!IsModelBuilt() || !state)
    return RESULT_NO_MODEL;
  // The stored record is completed even when the caller passes its own values. That array is used
  // as it stands, so it must already hold the program's variables and the PCA scores.
  int result = CompleteCurrentRecord(this);
  if (result != RESULT_SUCCESS)
    return result;
  *prediction = PredictFromValues(values ? values : state->Values.data(), probabilities);
  return RESULT_SUCCESS;
}

int ProjectClass::GetCurrentRecordValue(int column, double* value)
{
  *value = MissingValueCode;
  RecordScoringState* state;
  int result = CheckColumn(this, column, &state);
  // Each read runs the program and the PCA step again, so the host sees computed columns that
  // match the inputs set so far, at the cost of a full run per call.
  if (result == RESULT_SUCCESS)
    result = CompleteCurrentRecord(this);
  if (result != RESULT_SUCCESS)
    return result;
  *value = state->Values[column];
  return RESULT_SUCCESS;
}

int ProjectClass::GetCurrentRecordText(int column, char* text, int size)
{
  if (size > 0)
    text[0] = '\0';
  double value;
  int result = GetCurrentRecordValue(column, &value);
  if (result != RESULT_SUCCESS || size <= 0)
    return result;
  // The successful read above has already proved that the state exists and the column is in range.
  RecordScoringState* state = StateOf(this);
  VarClass* variable = state->Fields[column].Variable;
  // A missing value is a success with empty text, not an error.
  if (value == MissingValueCode)
    return RESULT_SUCCESS;
  // Fifteen digits keep a typed decimal readable: 0.1 prints as 0.1, where seventeen would give
  // 0.10000000000000001.
  if (variable && variable->IsCategorical)
    variable->GetCategoryText(static_cast<int>(value), text, size, false, false);
  else
    snprintf(text, size, "%.15g", value);
  return RESULT_SUCCESS;
}
