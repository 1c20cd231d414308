/*
 * Builds the progress window of a running analysis from a table of layouts and keeps it up to
 * date. InstallProgressWindowMakers registers one maker for the model types in the table; the
 * maker picks the layout by model type and kind of target, and the CModelProgress constructor
 * turns each row into a read-only field. After that UpdateFromStatus reads the StatusClass shared
 * with the builder and rewrites only fields whose text changed, while the buttons merely set stop
 * requests on that same object. CPcaValProg is a separate small window that is handed its
 * percentage directly.
 */
#include "app/shell/ModelProgress.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

#include "app/shell/FrameServices.h"
#include "app/shell/MainFrame.h"
#include "foundation/DateTime.h"
#include "foundation/NumberFormat.h"
#include "project/ModelTypes.h"
#include "project/StatusClass.h"

const char* const StoppingAnalysisText = "Stopping analysis...";

namespace
{
// Shorthands for the rows below.
ProgressFieldRow Time() { return {FIELD_ELAPSED, "Analysis time:", 0}; }
// The status lines carry no label, and their initial value of 0 plays no part, since text kinds
// are compared by their text and not by number.
ProgressFieldRow Line1() { return {FIELD_STAGE, "", 0}; }
ProgressFieldRow Line2() { return {FIELD_STEP, "", 0}; }
ProgressFieldRow Line3() { return {FIELD_ACTIVITY, "", 0}; }

// A figure in the layout's box of figures.
ProgressFieldRow Boxed(ProgressFieldRow row)
{
  // The mark counts only for figures, and only when the layout names a FiguresGroup; the
  // constructor sorts out status lines before it looks at this flag.
  row.InFiguresGroup = true;
  return row;
}

ProgressLayout WithGroups(ProgressLayout layout, const char* figures, const char* lines = nullptr,
                          const char* step = nullptr)
{
  layout.FiguresGroup = figures;
  layout.LinesGroup = lines;
  layout.StepGroup = step;
  return layout;
}

// The perceptron and cascade-correlation windows are one layout.
ProgressLayout NetworkCreationProgress(int modelType)
{
  // The -1 after the model type lets the layout match both kinds of target, so one entry per
  // network type is enough.
  return WithGroups({modelType, -1, "Neural Network creation progress", BUTTONS_STOP,
                     {Boxed(Time()),
                      Boxed({FIELD_EVALUATIONS, "Network evaluations:", -1}),
                      Boxed({FIELD_NETWORK_ERROR, "Current error:", -1}),
                      Boxed({FIELD_HIDDEN_NEURONS, "Hidden layer neurons:", 0}),
                      Line1(),
                      Line2(),
                      Line3()}},
                    "Neural Network Build Progress", "Network building activity");
}

// The table is built once, on first use, and must not change afterwards: windows keep pointers to
// a layout and to its rows. In a row the last number is the value taken as already shown. With -1
// a first figure of 0 counts as a change and appears as 0; with 0 the field stays empty until the
// figure moves away from 0.
const std::vector<ProgressLayout>& Layouts()
{
  static const std::vector<ProgressLayout> layouts = {
      WithGroups({MODEL_SINGLE_TREE, -1, "Analysis progress", BUTTONS_STOP,
                  {Boxed({FIELD_DEPTH, "Maximum tree depth:", -1}),
                   Boxed({FIELD_TERMINAL_NODES, "Number of terminal nodes:", -1}),
                   Line3(),
                   Time()}},
                 "Tree size"),
      {MODEL_TREEBOOST, 0, "TreeBoost Progress", BUTTONS_STOP,
       {{FIELD_TREES, "Trees created:", -1},
        {FIELD_VARIANCE_PERCENT, "Variance explained:", -1},
        Time(),
        Line3()}},
      {MODEL_TREEBOOST, 1, "TreeBoost Classification Progress", BUTTONS_STOP,
       {{FIELD_TREES, "Trees created:", -1},
        {FIELD_MISCLASSIFICATION, "Misclassification percent:", -1},
        {FIELD_COST, "Misclassification cost:", -1},
        {FIELD_ELAPSED_DAYS, "Analysis time:", 0},
        Line3()}},
      WithGroups({MODEL_FOREST, 0, "Decision Tree Forest Progress", BUTTONS_STOP,
                  {Boxed({FIELD_TREES, "Trees created:", -1}),
                   Boxed({FIELD_VARIANCE_PERCENT, "Variance explained:", -1}),
                   Boxed(Time()),
                   Line3()}},
                 "Decision Tree Forest progress"),
      WithGroups({MODEL_FOREST, 1, "Decision Tree Forest Progress", BUTTONS_STOP,
                  {Boxed({FIELD_TREES, "Trees created:", -1}),
                   Boxed({FIELD_MISCLASSIFICATION, "Misclassification percent:", -1}),
                   Boxed({FIELD_COST, "Misclassification cost:", -1}),
                   Boxed(Time()),
                   Line3()}},
                 "Decision Tree Forest progress"),
      WithGroups({MODEL_LOGISTIC, -1, "Logistic Regression Progress", BUTTONS_STOP,
                  {Boxed({FIELD_ITERATIONS, "Iterations:", 0}),
                   Boxed({FIELD_PARAMETER_DELTA, "Parameter delta:", 0}),
                   Boxed(Time()),
                   Line3()}},
                 "Logistic Regression Progress", "Current activity"),
      WithGroups({MODEL_SVM, -1, "Creating SVM model", BUTTONS_STOP_SEARCH,
                  {Boxed(Time()), Line2(), Line3()}},
                 "Support Vector Machine Progress", "Current activity", "Phase of the process"),
      WithGroups({MODEL_LDA, -1, "Creating Linear Discriminant Analyis Model", BUTTONS_STOP,
                  {Boxed(Time()), Line3()}},
                 "LDA Progress", "Current activity"),
      NetworkCreationProgress(MODEL_MLP),
      WithGroups({MODEL_PNN_GRNN, -1, "Neural Network Build Progress", BUTTONS_STOP,
                  {Time(),
                   {FIELD_EVALUATIONS, "Network evaluations:", -1},
                   {FIELD_ERROR, "Current error:", -1},
                   Line1(),
                   Line2(),
                   Line3()}},
                 nullptr, "Network building activity"),
      WithGroups({MODEL_RBF, -1, "RBF Network Build Progress", BUTTONS_STOP,
                  {Time(),
                   {FIELD_EVALUATIONS, "Network evaluations:", -1},
                   {FIELD_NEURONS, "Number of neurons:", -1},
                   {FIELD_ERROR, "Current error:", -1},
                   Line1(),
                   Line2(),
                   Line3()}},
                 nullptr, "Network building activity"),
      NetworkCreationProgress(MODEL_CASCADE),
      WithGroups({MODEL_GEP, -1, "Gene Expression Programming progress", BUTTONS_STOP_EVOLVING,
                  {Time(),
                   {FIELD_GENERATIONS, "Number of generations:", -1},
                   {FIELD_STALE_GENERATIONS, "Generations without improvement:", -1},
                   Boxed({FIELD_BEST_FITNESS, "Best fitness:", -1}),
                   Boxed({FIELD_AVERAGE_FITNESS, "Average fitness:", -1}),
                   Boxed({FIELD_GEP_SCORE, "", -1}),
                   Line1(),
                   Line2(),
                   Line3()}},
                 "GEP Build Progress"),
      WithGroups({MODEL_LINEAR, -1, "Linear Regression Progress", BUTTONS_STOP,
                  {Boxed(Time()), Line1(), Line2(), Line3()}},
                 "Linear Regression Progress"),
      WithGroups({MODEL_KMEANS, -1, "K-Means Clustering Progress", BUTTONS_STOP,
                  {Boxed(Time()), Line1(), Line2(), Line3()}},
                 "K-Means clustering progress"),
      WithGroups({MODEL_GMDH, -1, "GMDH Progress", BUTTONS_STOP,
                  {Boxed(Time()),
                   Boxed({FIELD_LAYER, "Network layer:", 0}),
                   Boxed({FIELD_LAYER_VARIANCE, "Variance explained:", 0}),
                   Line1(),
                   Line2(),
                   Line3()}},
                 "GMDH build progress"),
      WithGroups({MODEL_CORRELATION, -1, "Correlation & Factor Analysis progress", BUTTONS_STOP,
                  {Boxed(Time()), Line1(), Line3()}},
                 "Correlation/Factor Analysis progress", "Analysis activity"),
      WithGroups({MODEL_LCA, -1, "Latent Class Analysis Progress", BUTTONS_STOP,
                  {Boxed(Time()), Line1(), Line2(), Line3()}},
                 "Latent Class Analysis Progress"),
      WithGroups({MODEL_LOGITBOOST, -1, "LogitBoost Progress", BUTTONS_STOP,
                  {Boxed({FIELD_ITERATIONS, "Iterations:", 0}),
                   Boxed({FIELD_PARAMETER_DELTA, "Parameter delta:", 0}),
                   Boxed(Time()),
                   Line3()}},
                 "LogitBoost Progress", "Current activity"),
  };
  return layouts;
}

// Makes the window for the model type in status, or returns null when the table has no layout for
// it. A null status is looked up as model type 0.
ProgressWindow* MakeModelProgress(StatusClass* status, bool categoricalTarget)
{
  const ProgressLayout* layout = FindProgressLayout(status ? status->ModelType : 0,
                                                    categoricalTarget);
  if (!layout)
    return nullptr;
  auto* window = new CModelProgress(layout, status, TheMainFrame);
  window->show();
  // Repeated after show, which makes the window visible whatever the call at the end of the
  // constructor did.
  HideOrMinimizeWindow(window);
  return window;
}

// Puts one number through a printf format; the text is cut at 63 characters rather than
// overrunning the buffer. With "%5.1lf%%" the value 42.37 gives " 42.4%", the leading blank coming
// from the width.
QString Format(const char* format, double value)
{
  char text[64];
  snprintf(text, sizeof(text), format, value);
  return QString::fromLatin1(text);
}

QString FormatInt(int value)
{
  char text[32];
  snprintf(text, sizeof(text), "%d", value);
  return QString::fromLatin1(text);
}
} // namespace

// Returns the first entry that fits. A negative Categorical fits both kinds of target, otherwise
// it must equal 1 for a categorical target and 0 for any other: MODEL_TREEBOOST with a categorical
// target passes over its entry 0 and takes entry 1. Null means that no entry fits.
const ProgressLayout* FindProgressLayout(int modelType, bool categoricalTarget)
{
  for (const ProgressLayout& layout : Layouts())
    if (layout.ModelType == modelType &&
        (layout.Categorical < 0 || layout.Categorical == (categoricalTarget ? 1 : 0)))
      return &layout;
  return nullptr;
}

// Model types with two layouts are registered twice with the same function; the choice between the
// two falls later, in MakeModelProgress, when the kind of target is known.
void InstallProgressWindowMakers()
{
  for (const ProgressLayout& layout : Layouts())
    SetProgressWindowMaker(layout.ModelType, MakeModelProgress);
}

CModelProgress::CModelProgress(const ProgressLayout* layout, StatusClass* status,
                               QWidget* parent)
    : QDialog(parent), TheLayout(layout), Status(status), Stop(nullptr), Search(nullptr),
      Evolve(nullptr), LastSearchRunning(false), Writes(0)
{
  setModal(false);
  setWindowTitle(QString::fromUtf8(layout->Caption));
  auto* outer = new QVBoxLayout(this);
  auto* form = new QFormLayout();
  outer->addLayout(form);
  // The figures the table marks stand in a box of their own.
  QFormLayout* figures = nullptr;
  if (layout->FiguresGroup)
  {
    auto* box = new QGroupBox(QString::fromUtf8(layout->FiguresGroup), this);
    figures = new QFormLayout(box);
    // Inserted at index 0 because the plain form is already in the outer layout and the figures
    // belong above it.
    outer->insertWidget(0, box);
  }
  // Status line 2 may have a box of its own (the SVM's phase).
  QFormLayout* step = nullptr;
  if (layout->StepGroup)
  {
    auto* box = new QGroupBox(QString::fromUtf8(layout->StepGroup), this);
    step = new QFormLayout(box);
    outer->addWidget(box);
  }
  // The other status lines stand one under another in a box of their own.
  int lineCount = 0;
  // Every kind from FIELD_STAGE upwards counts as a status line, here and in the loop below, so a
  // new figure kind has to be declared before FIELD_STAGE. A step line with its own box is left
  // out of the count.
  for (const ProgressFieldRow& row : layout->Fields)
    lineCount += row.Kind >= FIELD_STAGE && !(step && row.Kind == FIELD_STEP);
  // A caption from the table wins; otherwise the count decides. The first TreeBoost layout has
  // only its activity line and gets "Current activity", linear regression has three lines and gets
  // "Model building activity".
  const char* linesCaption = layout->LinesGroup ? layout->LinesGroup
                             : lineCount > 1      ? "Model building activity"
                                                  : "Current activity";
  auto* lines = new QGroupBox(QString::fromUtf8(linesCaption), this);
  auto* lineLayout = new QFormLayout(lines);
  outer->addWidget(lines);
  for (const ProgressFieldRow& row : layout->Fields)
  {
    auto* edit = new QLineEdit(this);
    edit->setReadOnly(true);
    bool isLine = row.Kind >= FIELD_STAGE;
    edit->setMinimumWidth(isLine ? 420 : 160);
    const char* label = row.Label;
    // The table leaves this label empty because it depends on the target; it is settled once here
    // and must agree with what FieldValue and FieldText deliver for this kind.
    if (row.Kind == FIELD_GEP_SCORE)
      label = status && status->CategoricalTarget ? "Accuracy:" : "Variance explained:";
    // Status lines are placed first, so that a row can reach the figures box only when it is no
    // status line. Adding the field to a box's layout also makes that box its parent, which
    // GroupOf relies on.
    QFormLayout* place = form;
    if (isLine)
      place = step && row.Kind == FIELD_STEP ? step : lineLayout;
    else if (row.InFiguresGroup && figures)
      place = figures;
    place->addRow(QString::fromUtf8(label), edit);
    FieldState state;
    // Points into the layout's own row, not to a copy, so the table must outlive the window.
    state.Row = &row;
    state.Edit = edit;
    // Taking the initial value as already shown decides whether a first figure of 0 is written or
    // the field stays blank.
    state.LastValue = row.Initial;
    Fields.push_back(state);
  }

  auto* buttons = new QHBoxLayout();
  outer->addLayout(buttons);
  bool evolving = layout->Buttons == BUTTONS_STOP_EVOLVING;
  // Where evolution can be ended by a button of its own, the first button says "Abort" to set
  // ending the whole analysis apart from ending a phase.
  Stop = new QPushButton(evolving ? QStringLiteral("Abort Analysis")
                                  : QStringLiteral("Stop Analysis"),
                         this);
  buttons->addWidget(Stop);
  connect(Stop, &QPushButton::clicked, this, [this]() { OnStopAnalysis(); });
  if (layout->Buttons == BUTTONS_STOP_SEARCH)
  {
    Search = new QPushButton(QStringLiteral("Stop search"), this);
    // Starts disabled to match LastSearchRunning, which starts false; UpdateFromStatus enables it
    // when a search begins.
    Search->setEnabled(false);
    buttons->addWidget(Search);
    connect(Search, &QPushButton::clicked, this, [this]() { OnStopSearch(); });
  }
  if (evolving)
  {
    Evolve = new QPushButton(QStringLiteral("Stop Evolving"), this);
    buttons->addWidget(Evolve);
    connect(Evolve, &QPushButton::clicked, this, [this]() { OnStopEvolving(); });
  }
  adjustSize();
  CenterOnFrame(this);
  HideOrMinimizeWindow(this);
}

// Climbs from the field through its parents to the nearest group box and returns its title. The
// result is empty when the layout lacks this kind or the field stands in the plain form, whose
// fields have the dialog itself as parent.
QString CModelProgress::GroupOf(ProgressFieldKind kind) const
{
  QLineEdit* field = Field(kind);
  for (QWidget* parent = field ? field->parentWidget() : nullptr; parent && parent != this;
       parent = parent->parentWidget())
    if (auto* box = qobject_cast<QGroupBox*>(parent))
      return box->title();
  return QString();
}

// Null when the layout has no row of this kind; UpdateFromStatus uses that to tell whether the
// model is a series of trees.
QLineEdit* CModelProgress::Field(ProgressFieldKind kind) const
{
  for (const FieldState& field : Fields)
    if (field.Row->Kind == kind)
      return field.Edit;
  return nullptr;
}

// These kinds have no single number to compare: the times follow the clock, the neuron field joins
// two counts, and the rest are text already. UpdateFromStatus therefore formats them on each
// refresh and compares the result with the last text.
bool CModelProgress::IsTextKind(ProgressFieldKind kind) const
{
  return kind == FIELD_ELAPSED || kind == FIELD_ELAPSED_DAYS || kind == FIELD_HIDDEN_NEURONS ||
         kind == FIELD_STAGE || kind == FIELD_STEP || kind == FIELD_ACTIVITY;
}

// Gives the raw number behind a row, before scaling. Several kinds read the same member, such as
// the three that show CurrentError, and differ only in how FieldText prints it. Text kinds end in
// the default and give 0. Status must not be null here, which UpdateFromStatus checks first.
double CModelProgress::FieldValue(const ProgressFieldRow& row) const
{
  const StatusClass& s = *Status;
  switch (row.Kind)
  {
  case FIELD_DEPTH: return s.MaxDepth;
  case FIELD_TERMINAL_NODES: return s.TerminalNodes;
  case FIELD_TREES: return s.TreeCount;
  case FIELD_VARIANCE_PERCENT: return s.VarianceExplained;
  case FIELD_MISCLASSIFICATION: return s.Misclassification;
  case FIELD_COST: return s.CurrentError;
  case FIELD_EVALUATIONS: return s.Evaluations;
  case FIELD_NETWORK_ERROR: return s.CurrentError;
  case FIELD_ERROR: return s.CurrentError;
  case FIELD_NEURONS: return s.HiddenNeurons1;
  case FIELD_LAYER: return s.Layer;
  case FIELD_LAYER_VARIANCE: return s.VarianceExplained;
  case FIELD_ITERATIONS: return s.Iterations;
  case FIELD_PARAMETER_DELTA: return s.ParameterDelta;
  case FIELD_GENERATIONS: return s.Generations;
  case FIELD_STALE_GENERATIONS: return s.StaleGenerations;
  case FIELD_BEST_FITNESS: return s.BestFitness;
  case FIELD_AVERAGE_FITNESS: return s.AverageFitness;
  // For a categorical target this is the share of wrong cases; FieldText turns it into the
  // accuracy that the label promises.
  case FIELD_GEP_SCORE: return s.CategoricalTarget ? s.Misclassification : s.VarianceExplained;
  default: return 0;
  }
}

// Turns a row's value into the text shown; an empty result leaves the field blank. Text kinds
// ignore value and read the status directly.
QString CModelProgress::FieldText(const ProgressFieldRow& row, double value) const
{
  const StatusClass& s = *Status;
  char text[64];
  switch (row.Kind)
  {
  case FIELD_ELAPSED:
  case FIELD_ELAPSED_DAYS:
  {
    // The time is worked out afresh from the clock at each refresh, so it moves on even while the
    // builder changes nothing in the status.
    char elapsed[64];
    FormatDateTime(elapsed, row.Kind == FIELD_ELAPSED ? "%r" : "%R",
                   GetLocalDateTime() - s.StartTime);
    return QString::fromLatin1(elapsed);
  }
  case FIELD_STAGE: return QString::fromUtf8(s.StageLine);
  case FIELD_STEP: return QString::fromUtf8(s.StepLine);
  case FIELD_ACTIVITY: return QString::fromUtf8(s.ActivityLine);
  case FIELD_HIDDEN_NEURONS:
    // Counts of 8 and 3 give "L1 = 8  /  L2 = 3"; with no second layer the first count stands
    // alone as "8".
    if (s.HiddenNeurons2 > 0)
    {
      snprintf(text, sizeof(text), "L1 = %d  /  L2 = %d", s.HiddenNeurons1, s.HiddenNeurons2);
      return QString::fromLatin1(text);
    }
    // Empty until a network of some size is at work.
    return s.HiddenNeurons1 <= 0 ? QString() : FormatInt(s.HiddenNeurons1);
  // The stored depth is shown one higher: a MaxDepth of 0 appears as 1, and 4 as 5.
  case FIELD_DEPTH: return FormatInt(static_cast<int>(value) + 1);
  case FIELD_TERMINAL_NODES:
  case FIELD_TREES:
  case FIELD_NEURONS:
  case FIELD_ITERATIONS: return FormatInt(static_cast<int>(value));
  // VarianceExplained is printed here as a percentage already, 87.3 as " 87.3%", whereas
  // FIELD_LAYER_VARIANCE and FIELD_GEP_SCORE take the same member as a fraction and multiply by
  // 100. A builder has to store it in the scale its own layout uses.
  case FIELD_VARIANCE_PERCENT: return Format("%5.1lf%%", value);
  // Misclassification is held as a fraction: 0.125 is shown as " 12.50%".
  case FIELD_MISCLASSIFICATION: return Format("%6.2lf%%", value * 100.0);
  case FIELD_COST: return Format("%.4lf", value);
  case FIELD_EVALUATIONS:
    // Empty until the first evaluation is counted (networks trained on
    // worker threads count none).
    if (value <= 0)
      return QString();
    FormatDoubleThousands(value, text);
    return QString::fromLatin1(text);
  case FIELD_NETWORK_ERROR:
    // No error before a network was evaluated.
    return value < 0 || s.Evaluations <= 0 ? QString() : Format("%6le", value);
  case FIELD_ERROR: return Format("%6le", value);
  // Layer and layer variance stay blank until they rise above 0.
  case FIELD_LAYER: return value > 0 ? FormatInt(static_cast<int>(value)) : QString();
  case FIELD_LAYER_VARIANCE: return value > 0 ? Format("%.3lf%%", value * 100.0) : QString();
  case FIELD_PARAMETER_DELTA: return Format("%11.3lE", value);
  case FIELD_GENERATIONS:
  case FIELD_STALE_GENERATIONS:
    FormatIntegerThousands(static_cast<int>(value), text, 1, 14);
    return QString::fromLatin1(text);
  case FIELD_BEST_FITNESS:
  case FIELD_AVERAGE_FITNESS: return Format("%.7lf", value);
  case FIELD_GEP_SCORE:
    // A misclassification of 0.08 becomes an accuracy of " 92.00%"; for other targets an explained
    // share of 0.873 becomes " 87.300%".
    return s.CategoricalTarget ? Format("%6.2lf%%", (1.0 - value) * 100.0)
                               : Format("%7.3lf%%", value * 100.0);
  }
  return QString();
}

// Field writes go through here so that LastText stays equal to what was last put into the field
// and Writes counts the real updates.
void CModelProgress::SetField(FieldState& field, const QString& text)
{
  field.Edit->setText(text);
  field.LastText = text;
  Writes++;
}

// Runs one refresh: the stop message first, so that the activity row shows it in this same pass,
// then the fields, then the search button. Without a status it does nothing.
void CModelProgress::UpdateFromStatus()
{
  if (!Status)
    return;
  HideOrMinimizeWindow(this);
  // The builder may not look at its status lines for a while: the window
  // says at once that the stop was seen. Written directly, as setting a
  // status line would pump messages from inside this refresh.
  if (Status->IsStopped())
    snprintf(Status->ActivityLine, sizeof(Status->ActivityLine), "%s", StoppingAnalysisText);

  // The figures of a series of trees stay empty until its first tree:
  // before it there is no error to show.
  const bool beforeFirstTree = Field(FIELD_TREES) && Status->TreeCount <= 0;
  for (FieldState& field : Fields)
  {
    // Skipped figures keep their LastValue of -1. Once TreeCount reaches 1, the current figure
    // differs from it and is written, even if it is 0.
    const ProgressFieldKind kind = field.Row->Kind;
    if (beforeFirstTree && (kind == FIELD_MISCLASSIFICATION || kind == FIELD_COST ||
                            kind == FIELD_VARIANCE_PERCENT))
      continue;
    if (IsTextKind(field.Row->Kind))
    {
      QString text = FieldText(*field.Row, 0);
      if (text != field.LastText)
        SetField(field, text);
      continue;
    }
    double value = FieldValue(*field.Row);
    // Two filters keep the window quiet. An unchanged number is not formatted at all, and a
    // changed one is written only if its text differs: 42.31 followed by 42.34 still reads "
    // 42.3%". A NaN never equals LastValue and is formatted every time, but the text comparison
    // keeps it from being rewritten.
    if (value != field.LastValue)
    {
      field.LastValue = value;
      QString text = FieldText(*field.Row, value);
      if (text != field.LastText || field.Edit->text() != text)
        SetField(field, text);
    }
  }

  if (Search)
  {
    bool running = Status->IsSearchRunning();
    // The button is touched only when a search starts or ends. After OnStopSearch has disabled it,
    // it therefore stays disabled while that search winds down, and the next search enables it
    // again unless the analysis was stopped.
    if (running != LastSearchRunning)
    {
      LastSearchRunning = running;
      Search->setEnabled(running && !Status->IsStopped());
    }
  }
}

// Only asks for the stop; the builder ends the work when it sees the request, and the window stays
// open until then. The disabled buttons show that the click was taken, and the next refresh puts
// the stop message into the activity line.
void CModelProgress::OnStopAnalysis()
{
  if (Status)
    Status->RequestStop();
  Stop->setEnabled(false);
  if (Search)
    Search->setEnabled(false);
}

// Ends the search but not the analysis, so the main stop button remains enabled.
void CModelProgress::OnStopSearch()
{
  if (Status)
    Status->SetStopSearch(true);
  if (Search)
    Search->setEnabled(false);
}

void CModelProgress::OnStopEvolving()
{
  // The flag ends the current evolution phase; the next phase clears it,
  // so the button stays available.
  if (Status)
    Status->SetStopEvolving(true);
}

CPcaValProg::CPcaValProg(QWidget* parent) : QDialog(parent)
{
  setModal(false);
  setWindowTitle(QStringLiteral("Computing PCA values..."));
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Computing PCA transform values:"), this));
  Percent = new QLineEdit(this);
  Percent->setReadOnly(true);
  // The field is held to twice the width of "100%", its longest usual text, so that it does not
  // stretch across the window.
  Percent->setMaximumWidth(Percent->fontMetrics().horizontalAdvance(QStringLiteral("100%")) * 2);
  layout->addWidget(Percent);
  adjustSize();
  CenterOnFrame(this);
  HideOrMinimizeWindow(this);
}

// Expects a percentage from 0 to 100, not a fraction, and shows it without decimals: 41.6 appears
// as "42%".
void CPcaValProg::Update(double percent)
{
  HideOrMinimizeWindow(this);
  char text[64];
  snprintf(text, sizeof(text), "%.0lf%%", percent);
  Percent->setText(QString::fromUtf8(text));
}
