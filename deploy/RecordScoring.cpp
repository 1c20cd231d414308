// Opening a project to score records one at a time, and setting up what
// that scoring keeps: the project's program, the bound PCA transformation,
// the record buffers and the binding of the program's globals.
#include "deploy/RecordScoring.h"

#include <chrono>
#include <new>
#include <thread>

#include "deploy/ScoreInterfaces.h"
#include "project/ResultCodes.h"

namespace
{
// Attempts at opening the project file, and the pause after a failed one.
const int OpenAttempts = 6;
const int OpenPauseMilliseconds = 500;
} // namespace

RecordScoringState::~RecordScoringState()
{
  if (Program && TheScoreProgram.End)
    TheScoreProgram.End(Program);
  if (NetworkPrepared)
    Project->FreeNetworkWorkBuffers();
}

int ProjectClass::OpenProjectForScoring(const char* projectPath, const char* password)
{
  // Another program may be replacing the file just now: try for about three
  // seconds before giving up.
  int result = RESULT_PROJECT_OPEN_FAILED;
  for (int attempt = 0; attempt < OpenAttempts; attempt++)
  {
    result = OpenProject(projectPath, password, nullptr);
    if (result == RESULT_SUCCESS)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(OpenPauseMilliseconds));
  }
  if (result != RESULT_SUCCESS)
    return result;
  if (!IsModelBuilt())
    return RESULT_NO_MODEL;
  return PrepareRecordScoring();
}

int ProjectClass::PrepareRecordScoring()
{
  BuildVariableArray();
  // The buffers of an earlier set-up go first (its program's run ends).
  delete RecordScoring;
  RecordScoring = nullptr;
  RecordScoringState* state = new (std::nothrow) RecordScoringState(this);
  if (!state)
    return RESULT_OUT_OF_MEMORY;
  RecordScoring = state;

  if (XfmProgramEnabled)
  {
    state->Program = TheScoreProgram.Load ? TheScoreProgram.Load(this) : nullptr;
    if (!state->Program)
      return RESULT_XFM_PROGRAM_ERROR;
    // Scoring keeps no program output.
    if (TheScoreProgram.SetOutputCallback)
      TheScoreProgram.SetOutputCallback(state->Program, nullptr, nullptr);
  }
  if (IsPcaTransformApplied())
  {
    AddPcaComponentVariables(nullptr);
    int result = BindPcaTransformForScoring();
    if (result != RESULT_SUCCESS)
      return result;
  }

  int columns = ColumnCount > 0 ? ColumnCount : 0;
  bool categorical = TargetIsCategorical && TargetCategoryCount > 0;
  state->Values.assign(columns, MissingValueCode);
  if (categorical)
    state->Probabilities.assign(TargetCategoryCount, MissingValueCode);
  if (categorical && Forest)
    state->Votes.assign(TargetCategoryCount, 0.0);
  PrepareNetworkForPrediction();
  state->NetworkPrepared = true;

  state->Fields.resize(columns);
  for (RecordField& field : state->Fields)
  {
    field.Variable = nullptr;
    field.XfmBinding = nullptr;
    field.Text[0] = '\0';
    field.Value = MissingValueCode;
  }
  for (VarClass* variable = Variables; variable; variable = variable->Next)
    if (variable->Column >= 0 && variable->Column < columns)
      state->Fields[variable->Column].Variable = variable;
  // The program binds each field to its global of the same name (letters
  // and digits, the rest read as '_', case ignored), presets its globals,
  // sets DOINGSCORE and runs "StartRun".
  if (state->Program && TheScoreProgram.Start)
    TheScoreProgram.Start(state->Program, state->Fields.data(), columns);
  return RESULT_SUCCESS;
}
