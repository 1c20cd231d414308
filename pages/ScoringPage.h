// The "Scoring" page: the file to score and the output file, the input
// variables copied to the output, the columns added and their names, and
// "Score the data".
#pragma once

#include "pages/ModelPage.h"

class CCheckList;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;

// The columns the page can add, in the order of its check boxes.
enum ScoreColumn
{
  SCORE_PREDICTED,
  SCORE_RESIDUAL,
  SCORE_MISCLASSIFIED,
  SCORE_ROW_NUMBER,
  SCORE_NODE_NUMBER,
  SCORE_PROBABILITIES,
  SCORE_CLUSTER,
  SCORE_COLUMN_COUNT
};

// Bit of ScoreOutputFlags of each column.
extern const int ScoreColumnBits[SCORE_COLUMN_COUNT];

class CModelScore : public CModelPage
{
public:
  CModelScore();
  void OnSetActive() override;
  bool OnKillActive() override;

  // A click on a column check box.
  void OnColumnClicked(int column, bool checked);
  // "Select all" (true) and "Reset all" (false).
  void SetAllOutputs(bool on);
  // "Score the data".
  void ScoreData();

  QLineEdit* InputBox;
  QLineEdit* OutputBox;
  QPushButton* InputBrowse;
  QPushButton* OutputBrowse;
  CCheckList* List;
  QCheckBox* Columns[SCORE_COLUMN_COUNT];
  QLineEdit* NameBoxes[SCORE_PROBABILITIES]; // the five columns with a name
  QCheckBox* WriteNames;
  QGroupBox* ForecastGroup;
  QCheckBox* ForecastRows;
  QLineEdit* ForecastCountBox;
  QPushButton* ScoreButton;

protected:
  void InitialisePage() override;

private:
  void EnableColumns();
  void EnableForecast();
};

// The output file a scoring of `input` suggests: "Score" before the
// extension of the file name (sales.csv gives salesScore.csv), or after a
// file name without one.
void SuggestScoreOutputName(const char* input, char* out, int size);
