// What a sheet's Cancel puts back: every setting of the settings table
// (the XFM program and its switch among them), the GEP function choices,
// the variables' roles and page settings, the target, the user's cost and
// category-weight tables, and the project's modified mark. Pages store
// many choices at the click (their refresh and enable rules read the
// project), so a sheet takes a snapshot when it opens and at each Apply,
// and Cancel restores it: a cancelled choice never reaches a run.
#pragma once

#include <string>
#include <vector>

class ProjectClass;
class VarClass;

class SheetSnapshot
{
public:
  // Records the project's state now.
  void Take(ProjectClass* project);
  // Puts the recorded state back into the same project. Models that a
  // cancelled change discarded do not come back, so the modified mark
  // stays set when a built model is gone.
  void Restore(ProjectClass* project) const;
  bool Taken() const { return Project != nullptr; }
  // The model type recorded.
  int RecordedModelType() const { return ModelType; }

private:
  // One variable's settings the pages edit.
  struct VariableState
  {
    VarClass* Variable;
    int Role;
    bool IsCategorical;
    bool IsCharacter;
    bool ForcedInitialSplit;
    bool PreferredSplitter;
    double VariableWeight;
    bool ScoreOutput;
    int GeneratedVariables;
    int LcaPartition;
    int FunctionTreeSetting;
  };

  ProjectClass* Project = nullptr;  // the project recorded
  std::vector<double> Numbers;      // number settings, in table order
  std::vector<std::string> Texts;   // text settings, in table order
  std::vector<unsigned char> GepFunctions, GepLinking;
  std::vector<VariableState> Variables;
  VarClass* Target = nullptr;
  int TargetColumn = -1;
  bool TargetIsCategorical = false;
  std::vector<double> UserCosts, Costs, CategoryWeights;
  int ModelType = 0;                // the model type
  bool ModelBuilt = false;          // a model of the recorded type was built
  bool Modified = false;            // the document's modified mark
};
