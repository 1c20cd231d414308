// Switch-form translation of tree models: C source (in files named ".php")
// in which each tree is a loop over a state variable CurrentNode with one
// case per node, left when a terminal node sets FinishedTree. Forests and
// TreeBoost series put each tree into a function of its own.
//
// As with the goto form, the ensemble writers take plain inputs (the first
// tree of each list and the series' initial values), so the forest and
// TreeBoost model objects only need a small glue that hands them over.
#pragma once

#include <string>
#include <vector>

#include "deploy/translate/trees/TreeTranslation.h"

class ProjectClass;
class SourceTranslator;
class TreeClass;
class GroupClass;
class SplitRecord;

// Writes the project's model in switch form at outputPath, its body by the
// TranslateSwitch entry of the model type's registration. True on success;
// "Unable to create %s" in message (TranslationMessageSize bytes) when a
// file cannot be created; false without a message for a model type without
// a switch-form writer.
bool TranslateModelPhp(ProjectClass* project, const char* outputPath, char* message,
                       int passThrough);

// The switch-form body of a single tree (its registration's
// TranslateSwitch); false when the project holds no tree.
bool TranslateSingleTreeSwitch(SourceTranslator& translator, char* message, int passThrough);

class SwitchTreeWriter;
// Writer of a switch-form body; true on success.
typedef bool (*SwitchBodyWriter)(SwitchTreeWriter& writer);

// TranslateModelPhp with the body written by `body` (for trees that no
// model object of the project holds yet).
bool TranslateTreesInSwitchForm(ProjectClass* project, const char* outputPath, char* message,
                                SwitchBodyWriter body);

class SwitchTreeWriter : public TreeWriterBase
{
public:
  SwitchTreeWriter(SourceTranslator& translator, int kind) : TreeWriterBase(translator, kind) {}

  // ---- Model writers; true, or false when a numbered source file cannot
  // be opened.
  bool WriteSingleTree(TreeClass* tree);
  bool WriteForestRegression(TreeClass* firstTree);
  bool WriteForestClassification(TreeClass* firstTree);
  bool WriteTreeBoostRegression(const TreeSeriesInput& series);
  bool WriteTreeBoostBinary(const TreeSeriesInput& series);
  bool WriteTreeBoostMulticlass(const std::vector<TreeSeriesInput>& series);

  // ---- Shared pieces
  void WriteCategoryIndexes();
  void WriteTerminalNode(GroupClass* node, int indent);
  void WriteSplit(GroupClass* node, SplitRecord* split, int indent, Opening opening);
  void WriteNodeSplits(GroupClass* node, int indent);
  // The loop over the tree's nodes.
  void WriteStateMachine(TreeClass* tree);
  // One tree as a function ("double" with value, else "void"); the
  // characters written.
  long WriteTreeFunction(TreeClass* tree, int number, const char* classId, bool value);
  void WriteBestCategoryByCost(int category, int count);

private:
  // One line into the source (text without its line end, no format).
  void Line(const char* text);
  // "strcpy(<prefix>PredictedValue,"<category c>");".
  std::string CategoryCopy(int c) const;
  void WriteOutputDefinition(const char* title);
  void WriteProbabilityDefinitions();
  void WritePrototypeTitle();
  void WritePrototypes(TreeClass* first, const char* classId, bool value);
  void WriteScoringOpening();
  void WriteScoringPrototype();
  bool WriteTreeFunctions(TreeClass* first, const char* classId, bool value, long* lastSize);
};
