// The X-Y data plot's dialog: the ordinate (Y) and abscissa (X) variables
// among the continuous ones and whether the line of the predicted target
// values is drawn too. Every choice is stored in the project at once.
#pragma once

#include <QDialog>

class ProjectClass;
class QCheckBox;
class QComboBox;
class VarClass;

// Fills empty stored names: Y with a continuous target, X with the first
// continuous predictor; each change marks the document modified.
void ProposePlotVariables(ProjectClass* project);
// True when the predicted line can be drawn: a built model of a type that
// predicts a target, the target is the Y variable and an X is chosen.
bool PredictedLineAvailable(ProjectClass* project);

// The message of "Plot" while a variable is missing.
extern const char* const MissingPlotVariableText;

class CSelPlotVariables : public QDialog
{
public:
  CSelPlotVariables(VarClass** x, VarClass** y, bool* predictedLine, QWidget* parent);

  // A combo's choice: stored (as its name, or empty for "(none)").
  void OnVariableChosen(QComboBox* combo, char* storedName);
  // "Plot": the outputs when both names are set (OK), else Cancel.
  void OnPlot();
  // Enables the predicted-line box by the rule above.
  bool UpdatePredictedLineOption();
  // Cancel: the project's plot settings and the document's modified flag
  // as they were when the dialog opened.
  void reject() override;

  QComboBox* YVariables;
  QComboBox* XVariables;
  QCheckBox* PredictedLine;

private:
  void FillPlotVariableCombo(QComboBox* combo, const char* storedName);
  VarClass** X;
  VarClass** Y;
  bool* Predicted;
  char SavedX[60] = "";       // the project's plot settings at opening
  char SavedY[60] = "";
  int SavedLine = 0;
  bool SavedModified = false; // the document's modified flag at opening
};
