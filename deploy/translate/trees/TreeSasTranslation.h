// SAS translation: the model becomes SAS statements that score one record
// inside a DATA step. The source file(s) hold a LINK routine named by the
// name prefix and "ScoreRecord"; the header file initialises the routine's
// output variables and is included in the DATA step ahead of the LINK
// statement. Trees are chains of labelled blocks joined by goto; forests
// and TreeBoost series put each tree into a LINK routine of its own.
//
// As with the C writers, the ensemble writers take plain inputs (the first
// tree of each list and the series' initial values), so the forest and
// TreeBoost model objects only need a small glue that hands them over.
#pragma once

#include <string>
#include <vector>

#include "deploy/translate/frame/SasFrame.h"
#include "deploy/translate/trees/TreeTranslation.h"

class ProjectClass;
class SourceTranslator;
class TreeClass;
class GroupClass;
class SplitRecord;

// The SAS body of a single tree (its registration's TranslateSas); false
// when the project holds no tree.
bool TranslateSingleTreeSas(SourceTranslator& translator, char* message, int passThrough);

class SasTreeWriter : public TreeWriterBase
{
public:
  SasTreeWriter(SourceTranslator& translator, int kind) : TreeWriterBase(translator, kind) {}

  // ---- Model writers; true, or false when a numbered source file cannot
  // be opened.
  bool WriteSingleTree(TreeClass* tree);
  bool WriteForestRegression(TreeClass* firstTree);
  bool WriteForestClassification(TreeClass* firstTree);
  bool WriteTreeBoostRegression(const TreeSeriesInput& series);
  bool WriteTreeBoostBinary(const TreeSeriesInput& series);
  bool WriteTreeBoostMulticlass(const std::vector<TreeSeriesInput>& series);

  // ---- Shared pieces
  // The comment and label that open the scoring routine, then the header
  // file's body.
  void WriteEntryPoint();
  void WriteHeaderBody();
  // The select blocks that turn categorical predictor values into category
  // numbers.
  void WriteCategoryIndexes(bool substitute);
  void WriteTerminalNode(GroupClass* node, int indent);
  void WriteSplit(const std::string& label, GroupClass* node, SplitRecord* split, int indent,
                  Opening opening);
  // The guard of a split's test in SAS ("X ne -1", the taken categories
  // "X = a or X = b"); empty when the test needs none.
  std::string SasSplitGuard(const SplitRecord* split, const char* name) const;
  void WriteNodeSplits(const std::string& label, GroupClass* node, int indent);
  // Every split node of the tree under its label "Tree_<label>_Node_<n>".
  void WriteTreeNodes(const std::string& label, TreeClass* tree);
  // One tree as a LINK routine; the characters written.
  long WriteTreeRoutine(TreeClass* tree, int number, const char* classId);

private:
  // One line (format without the line end) into the source or the header.
  void Source(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void Header(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // "<prefix>_PredictedValue_ = <category c>;" without tabs.
  std::string CategoryAssignment(int c) const;
  // The initial value of the prediction, as the header and the single
  // tree write it.
  void WriteInitialPrediction(bool header);
  void WriteEndMarker();
  void WriteLinks(TreeClass* first, const char* classId);
  bool WriteTreeRoutines(TreeClass* first, const char* classId, long* lastSize);
  void WriteBestCategoryByCost(int category, int count);
};
