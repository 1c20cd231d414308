// The progress window of a running build, one class for every model type.
//
// A table row per model type (and target kind) names the window's caption,
// the figures it shows and its buttons. The window copies the status block
// onto the screen at every refresh, writing a field only when its value or
// text changed; its Stop button sets the block's stop flag. Builders never
// touch the window.
#pragma once

#include <QDialog>
#include <QString>
#include <vector>

#include "project/EngineHooks.h"

class QLineEdit;
class QPushButton;
class StatusClass;

// What a field shows.
enum ProgressFieldKind
{
  FIELD_ELAPSED,           // analysis time, "%r"
  FIELD_ELAPSED_DAYS,      // analysis time, "%R"
  FIELD_DEPTH,             // deepest tree level + 1
  FIELD_TERMINAL_NODES,    // terminal nodes
  FIELD_TREES,             // trees created
  FIELD_VARIANCE_PERCENT,  // variance explained, already a percentage: "%5.1lf%%"
  FIELD_MISCLASSIFICATION, // misclassification share x 100: "%6.2lf%%"
  FIELD_COST,              // misclassification cost (the error figure): "%.4lf"
  FIELD_EVALUATIONS,       // network evaluations, with thousands separators
  FIELD_NETWORK_ERROR,     // current error "%6le", empty when negative
  FIELD_ERROR,             // current error "%6le"
  FIELD_HIDDEN_NEURONS,    // neurons of the hidden layers
  FIELD_NEURONS,           // neurons built (first hidden-layer count): "%d"
  FIELD_LAYER,             // network layer, empty until above 0
  FIELD_LAYER_VARIANCE,    // variance explained share x 100: "%.3lf%%", empty until above 0
  FIELD_ITERATIONS,        // iterations: "%d"
  FIELD_PARAMETER_DELTA,   // parameter change: "%11.3lE"
  FIELD_GENERATIONS,       // GEP generations, with thousands separators
  FIELD_STALE_GENERATIONS, // generations without improvement
  FIELD_BEST_FITNESS,      // "%.7lf"
  FIELD_AVERAGE_FITNESS,   // "%.7lf"
  FIELD_GEP_SCORE,         // accuracy (categorical) or variance explained
  FIELD_STAGE,             // status line 1
  FIELD_STEP,              // status line 2
  FIELD_ACTIVITY           // status line 3
};

// One field of a window: its kind, its label and the value remembered at
// creation (a field is written when the block's value differs from it).
struct ProgressFieldRow
{
  ProgressFieldKind Kind;
  const char* Label;
  double Initial;
  bool InFiguresGroup = false; // stands in the layout's group of figures
};

// Buttons of a window.
enum ProgressButtons
{
  BUTTONS_STOP = 0,         // "Stop Analysis"
  BUTTONS_STOP_SEARCH = 1,  // "Stop Analysis" and "Stop search"
  BUTTONS_STOP_EVOLVING = 2 // "Abort Analysis" and "Stop Evolving"
};

// The window of one model type and target kind.
struct ProgressLayout
{
  int ModelType;
  int Categorical; // 1 categorical target only, 0 continuous only, -1 both
  const char* Caption;
  ProgressButtons Buttons;
  std::vector<ProgressFieldRow> Fields; // in display (and refresh) order
  const char* FiguresGroup = nullptr;   // caption of the box around the marked figures
  const char* LinesGroup = nullptr;     // caption of the status lines' box (null: by their count)
  const char* StepGroup = nullptr;      // a box of its own for status line 2, or null
};

// The layout of a model type's window, or null when it has none.
const ProgressLayout* FindProgressLayout(int modelType, bool categoricalTarget);

class CModelProgress : public QDialog, public ProgressWindow
{
public:
  CModelProgress(const ProgressLayout* layout, StatusClass* status, QWidget* parent);

  // Copies the changed figures and lines of the block into the fields.
  void UpdateFromStatus() override;
  void OnStopAnalysis();
  void OnStopSearch();
  void OnStopEvolving();

  // For tests and the refresh: the field of a kind (null when not shown),
  // the buttons (null when absent), and the number of field writes so far.
  QLineEdit* Field(ProgressFieldKind kind) const;
  QPushButton* StopButton() const { return Stop; }
  QPushButton* SearchButton() const { return Search; }
  QPushButton* EvolveButton() const { return Evolve; }
  int FieldWrites() const { return Writes; }
  // The caption of the box that holds the field of a kind ("" when none).
  QString GroupOf(ProgressFieldKind kind) const;
  const ProgressLayout* Layout() const { return TheLayout; }

private:
  struct FieldState
  {
    const ProgressFieldRow* Row;
    QLineEdit* Edit;
    double LastValue; // the value shown last (numeric fields)
    QString LastText; // the text shown last
  };
  // The field's value in the block (numeric kinds), and its text.
  double FieldValue(const ProgressFieldRow& row) const;
  QString FieldText(const ProgressFieldRow& row, double value) const;
  bool IsTextKind(ProgressFieldKind kind) const;
  void SetField(FieldState& field, const QString& text);

  const ProgressLayout* TheLayout;
  StatusClass* Status;
  std::vector<FieldState> Fields;
  QPushButton* Stop;
  QPushButton* Search;
  QPushButton* Evolve;
  bool LastSearchRunning; // search state seen last (Stop search)
  int Writes;             // field writes, for the no-flicker rule
};

// The progress window of the PCA transformation values: a label and the
// percentage done. It shows no status block and nothing opens it today.
class CPcaValProg : public QDialog
{
public:
  explicit CPcaValProg(QWidget* parent);
  // Shows the percentage ("%.0lf%%"), keeping the window hidden or
  // minimized as the options ask.
  void Update(double percent);
  QLineEdit* PercentField() const { return Percent; }

private:
  QLineEdit* Percent; // the percentage done
};

// Registers the window maker of every model type that has a window.
void InstallProgressWindowMakers();

// The text a stopped build shows as its activity.
extern const char* const StoppingAnalysisText;
