/*
 * Records the project state that a property sheet can change and writes it back on request. Take
 * walks the settings table and the variable chain and copies values into its own vectors; Restore
 * walks the same table in the same order and writes back what differs. Variables and the target
 * are kept as pointers, so Restore looks them up in the project's current chain before using them.
 * Changes to the program settings or to variable types also reset the project's data.
 */
#include "pages/SheetSnapshot.h"

#include <cstring>

#include "app/shell/KavexDocument.h"
#include "project/ModelSettings.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

namespace
{
// Decides whether a setting goes to Texts or Numbers. Take and Restore must both use it, or their
// positions in the two vectors drift apart.
bool IsText(const SettingRow& row)
{
  return row.Type == SETTING_TEXT || row.Type == SETTING_HEAP_TEXT;
}

// A missing table gives an empty vector, which RestoreBytes takes as nothing to put back.
std::vector<unsigned char> CopyBytes(const unsigned char* bytes, size_t count)
{
  return bytes ? std::vector<unsigned char>(bytes, bytes + count) : std::vector<unsigned char>();
}

std::vector<double> CopyDoubles(const double* values, int count)
{
  return values && count > 0 ? std::vector<double>(values, values + count) : std::vector<double>();
}

// Puts a table back when it still has the recorded size; a table made
// for other categories (a new target) is left alone.
void RestoreDoubles(double* values, int count, const std::vector<double>& saved)
{
  // Three categories give a saved cost matrix of 9 values; if the target now has two, the count is
  // 4 and the table is not touched.
  if (values && !saved.empty() && static_cast<size_t>(count) == saved.size())
    memcpy(values, saved.data(), saved.size() * sizeof(double));
}

void RestoreBytes(unsigned char* bytes, const std::vector<unsigned char>& saved)
{
  if (bytes && !saved.empty())
    memcpy(bytes, saved.data(), saved.size());
}

// Compares addresses only, so a recorded pointer is not followed until it has been found in the
// current chain.
bool InList(const ProjectClass* project, const VarClass* variable)
{
  for (const VarClass* v = project->Variables; v; v = v->Next)
    if (v == variable)
      return true;
  return false;
}
} // namespace

void SheetSnapshot::Take(ProjectClass* project)
{
  *this = SheetSnapshot();
  Project = project;
  if (!project)
    return;
  // Each kind of setting is packed without gaps. For a table of number, text, number, the values
  // land in Numbers[0], Texts[0] and Numbers[1].
  for (int i = 0; i < ModelSettingsCount; i++)
  {
    const SettingRow& row = ModelSettingsTable[i];
    if (IsText(row))
      Texts.emplace_back(GetSettingText(project, &row));
    else
      Numbers.push_back(GetSettingNumber(project, &row));
  }
  GepFunctions = CopyBytes(project->GepFunctionSelected, GepSelectionSize);
  GepLinking = CopyBytes(project->GepLinkingSelected, GepSelectionSize);
  for (VarClass* v = project->Variables; v; v = v->Next)
    Variables.push_back({v, v->Role, v->IsCategorical, v->IsCharacter, v->ForcedInitialSplit,
                         v->PreferredSplitter, v->VariableWeight, v->ScoreOutput,
                         v->GeneratedVariables, v->LcaPartition, v->FunctionTreeSetting});
  Target = project->TargetVariable;
  TargetColumn = project->TargetColumn;
  TargetIsCategorical = project->TargetIsCategorical;
  UserCosts = CopyDoubles(project->UserCostMatrix,
                          project->UserCostMatrixSize * project->UserCostMatrixSize);
  Costs = CopyDoubles(project->CostMatrix, project->CostMatrixSize * project->CostMatrixSize);
  CategoryWeights = CopyDoubles(project->CategoryWeights, project->CategoryWeightCount);
  // Restore does not read this value; RecordedModelType hands it to callers.
  ModelType = project->ModelType;
  ModelBuilt = project->IsModelBuilt();
  Modified = TheDocument && TheDocument->IsModified();
}

void SheetSnapshot::Restore(ProjectClass* project) const
{
  // The snapshot applies only to the project it was taken from. Before any Take the recorded
  // pointer is null, so this test also stops a restore from an empty snapshot.
  if (!project || project != Project)
    return;
  size_t number = 0, text = 0;
  bool programChanged = false;
  for (int i = 0; i < ModelSettingsCount; i++)
  {
    const SettingRow& row = ModelSettingsTable[i];
    if (IsText(row))
    {
      // The cursor advances for each text setting, changed or not; moving it inside the comparison
      // would misalign the ones that follow.
      const std::string& saved = Texts[text++];
      if (saved != GetSettingText(project, &row))
      {
        SetSettingText(project, &row, saved.c_str());
        programChanged |= strcmp(row.Name, "XfmProgramText") == 0;
      }
    }
    else
    {
      double saved = Numbers[number++];
      if (saved != GetSettingNumber(project, &row))
      {
        StoreSettingNumber(project, &row, saved);
        programChanged |= strcmp(row.Name, "XfmProgramEnabled") == 0;
      }
    }
  }
  // The data were read (or will be) with the program the user dropped.
  if (programChanged)
    project->ResetData(true, true);
  RestoreBytes(project->GepFunctionSelected, GepFunctions);
  RestoreBytes(project->GepLinkingSelected, GepLinking);
  // Variables made again since (a new data file) keep what they have.
  bool typesChanged = false;
  for (const VariableState& s : Variables)
  {
    VarClass* v = s.Variable;
    if (!InList(project, v))
      continue;
    // The types are compared before they are overwritten below; afterwards the difference could no
    // longer be seen.
    typesChanged |= v->IsCategorical != s.IsCategorical || v->IsCharacter != s.IsCharacter;
    v->Role = s.Role;
    v->IsCategorical = s.IsCategorical;
    v->IsCharacter = s.IsCharacter;
    v->ForcedInitialSplit = s.ForcedInitialSplit;
    v->PreferredSplitter = s.PreferredSplitter;
    v->VariableWeight = s.VariableWeight;
    v->ScoreOutput = s.ScoreOutput;
    v->GeneratedVariables = s.GeneratedVariables;
    v->LcaPartition = s.LcaPartition;
    v->FunctionTreeSetting = s.FunctionTreeSetting;
  }
  if (typesChanged)
    project->ResetData(true, true);
  // A recorded null target is restored too. A target no longer in the chain is skipped along with
  // its column and type, so the three values stay consistent.
  if (!Target || InList(project, Target))
  {
    project->TargetVariable = Target;
    project->TargetColumn = TargetColumn;
    project->TargetIsCategorical = TargetIsCategorical;
  }
  RestoreDoubles(project->UserCostMatrix, project->UserCostMatrixSize * project->UserCostMatrixSize,
                 UserCosts);
  RestoreDoubles(project->CostMatrix, project->CostMatrixSize * project->CostMatrixSize, Costs);
  RestoreDoubles(project->CategoryWeights, project->CategoryWeightCount, CategoryWeights);
  // A model the cancelled change discarded is a change of the project.
  const bool modelLost = ModelBuilt && !project->IsModelBuilt();
  if (TheDocument && !modelLost)
    TheDocument->SetModified(Modified);
}
