// The focus category report: how well each model size isolates the focus
// category of a categorical target, and the impurity and loss of the focus
// category broken down by the other categories.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "models/trees/core/TreeReport.h"
#include "project/ModelSizeTable.h"
#include "project/ProjectClass.h"
#include "project/ReportWriter.h"
#include "project/ResultTables.h"
#include "project/ValidationMethods.h"

namespace
{

// Used rows printed in full; longer tables print every tenth row.
const int FullTableRows = 15;

// A figure of the table as a percentage; a figure never measured counts 0.
double Figure(const ProjectClass* project, double value)
{
  return value == project->MissingValueCode ? 0.0 : value;
}

// The smoothing window of the size choice: the single tree's or TreeBoost's
// spike smoothing when it is on and the rows are validated, else 1.
int SmoothingWindow(ProjectClass* project)
{
  // The project keeps separate validation and smoothing settings for TreeBoost and for the single
  // tree, so each setting below is picked by the model type.
  bool boost = project->ModelType == MODEL_TREEBOOST;
  int method = project->ResolveValidationMethod(boost ? project->BoostValidationMethod
                                                      : project->TreeValidationMethod);
  bool smooth = boost ? project->BoostSmoothSpikes : project->TreeSmoothSpikes;
  int points = boost ? project->BoostSmoothSpikesPoints : project->TreeSmoothSpikesPoints;
  // Three conditions must hold together: smoothing is on, the resolved method really sets rows
  // aside, and the window spans more than one point. With smoothing set to 5 points but no
  // validation the result is 1, and each figure is then judged on its own.
  if (smooth && (method == VALIDATION_CROSS_VALIDATION || ValidationHoldsOutRows(method)) && points > 1)
    return points;
  return 1;
}

// The used row with the smallest (smoothed) figure.
int MinimumRow(ProjectClass* project, const std::vector<double>& values, int window)
{
  int minimum = 0;
  // The search runs over the plain array from entry 0, so the result is an index into `values` and
  // not a model size. Callers must use it on a row array with the same starting offset.
  project->ChooseOptimalModelSize(values.data(), nullptr, 1.0, static_cast<int>(values.size()), 0,
                                  window, &minimum, nullptr, false);
  return minimum;
}

// A confusion matrix ready for the table: normalised, or null when it
// holds no tally.
ConfusionMatrix* UsableMatrix(ConfusionMatrix* matrix)
{
  // Callers need no null check of their own: an absent matrix and one without a tally both come
  // back as null, and the table or its validation columns are then left out.
  if (!matrix || matrix->tallyCount < 1 || matrix->size <= 0)
    return nullptr;
  // This works on the project's own matrix and not on a copy, so whatever reads the matrix after
  // the report sees the normalised cells.
  matrix->Normalize();
  return matrix;
}

} // namespace

// The chart's category wins when it is a valid index, otherwise the project's focus category is
// used. With 3 target categories a chart setting of 3 or -1 falls through to FocusCategory. That
// fallback is returned without a range check, so callers must test the result themselves before
// they index with it.
int FocusReportCategory(const ProjectClass* project)
{
  if (!project->TargetIsCategorical)
    return -1;
  if (project->ChartFocusCategory >= 0 && project->ChartFocusCategory < project->TargetCategoryCount)
    return project->ChartFocusCategory;
  return project->FocusCategory;
}

// Cells are addressed as (actual, predicted). The impurity of category i is its share of the
// weight predicted as the focus, and its loss is the share of the focus weight predicted as i.
// With focus 0 and two categories, cells (0,0)=40, (1,0)=10 and (0,1)=5 give category 1 an
// impurity of 100*10/50 = 20.00 and a loss of 100*5/45 = 11.11.
void WriteFocusImpurityLossTable(ProjectClass* project)
{
  const int focus = FocusReportCategory(project);
  ConfusionMatrix* training = UsableMatrix(project->TrainingConfusion);
  if (!training || focus < 0 || focus >= training->size)
    return;
  ConfusionMatrix* validation = UsableMatrix(project->ValidationConfusion);
  // The loops below index both matrices with the training size, so a validation matrix of another
  // size is dropped together with its columns.
  if (validation && (validation->size != training->size))
    validation = nullptr;
  const int n = training->size;
  std::vector<std::string> texts(n);
  // The minimum of 8 is the length of the heading "Category", so the column never gets narrower
  // than its title.
  int width = 8;
  for (int i = 0; i < n; i++)
  {
    char text[CategoryTextLength * 2 + 8];
    project->GetTargetCategoryValueAndLabel(i, text, sizeof(text));
    texts[i] = text;
    // The focus category gets no row of its own, so a long name there must not widen the column.
    if (i != focus)
      width = std::max(width, static_cast<int>(texts[i].size()));
  }
  ReportPrintf(project, "\n\n");
  ReportPrintf(project, "   ------  Focus Impurity and Loss Table  ------\n\n");
  if (validation)
    ReportPrintf(project, "%s\n",
                 (std::string(width + 2, ' ') + "--- Training ---   -- Validation --").c_str());
  // Centres the heading over the names and pads it to the full width so that the next columns line
  // up. With a width of 20 there are 6 spaces in front and 6 behind; with 8 there are none.
  std::string header(std::max(0, (width - 7) / 2), ' ');
  header += "Category";
  if (static_cast<int>(header.size()) < width)
    header.append(width - header.size(), ' ');
  header += "  Impurity %  Loss %";
  std::string underline = std::string(width, '-') + "  ----------  ------";
  if (validation)
  {
    header += "   Impurity %  Loss %";
    underline += "   ----------  ------";
  }
  ReportPrintf(project, "%s\n", header.c_str());
  ReportPrintf(project, "%s\n", underline.c_str());
  // Weight predicted as the focus category, and weight actually in it.
  auto totals = [&](const ConfusionMatrix* m, double* predicted, double* actual) {
    *predicted = *actual = 0;
    // The diagonal cell is part of both totals, so the percentages listed in a column add up to
    // 100 less the share of correctly placed focus weight.
    for (int i = 0; i < n; i++)
    {
      *predicted += m->Cell(i, focus);
      *actual += m->Cell(focus, i);
    }
    // When nothing was predicted as the focus, or nothing belongs to it, a total is zero. Dividing
    // by 1 instead prints 0.00 for its cells rather than a NaN.
    if (*predicted == 0)
      *predicted = 1;
    if (*actual == 0)
      *actual = 1;
  };
  double trainingPredicted, trainingActual, validationPredicted = 1, validationActual = 1;
  totals(training, &trainingPredicted, &trainingActual);
  if (validation)
    totals(validation, &validationPredicted, &validationActual);
  char line[CategoryTextLength * 2 + 128];
  for (int i = 0; i < n; i++)
  {
    if (i == focus)
      continue;
    int used = snprintf(line, sizeof(line), "%*s    %6.2lf    %6.2lf", width, texts[i].c_str(),
                        100 * training->Cell(i, focus) / trainingPredicted,
                        100 * training->Cell(focus, i) / trainingActual);
    // snprintf returns the length it wanted to write, which can exceed the buffer. Without this
    // test the remaining size would wrap to a huge unsigned number.
    if (validation && used > 0 && used < static_cast<int>(sizeof(line)))
      snprintf(line + used, sizeof(line) - used, "     %6.2lf    %6.2lf",
               100 * validation->Cell(i, focus) / validationPredicted,
               100 * validation->Cell(focus, i) / validationActual);
    ReportPrintf(project, "%s\n", line);
  }
}

// Works on the model-size table, which must have been filled before. It picks the usable rows,
// finds the sizes with the least impurity and the least loss independently of each other, prints
// the rows with those two marked, and ends with the breakdown by category.
void ProjectClass::WriteFocusCategoryReport()
{
  const int focusCategory = FocusReportCategory(this);
  if (focusCategory < 0 || !TargetIsCategorical || !ModelSizeRows || ModelSizeRowCount <= 0)
    return;
  const bool singleTree = ModelType == MODEL_SINGLE_TREE;
  const bool boost = ModelType == MODEL_TREEBOOST;
  // The single tree leaves out the full tree and the root alone.
  const int first = singleTree ? 1 : 0;
  // With 5 rows in the table a single tree uses rows 1 to 3. With 2 rows, last is 0 and lies below
  // first, so no report is written.
  const int last = singleTree ? ModelSizeRowCount - 2 : ModelSizeRowCount - 1;
  if (last < first)
    return;
  // From here on indexes count from the first usable row. The full tree's size must therefore be
  // read from ModelSizeRows[0] and not from rows[0].
  const ModelSizeRow* rows = ModelSizeRows + first;
  const int used = last - first + 1;
  // One non-zero validation figure in the used rows is enough. If they are all zero or missing,
  // the minima are taken from the training figures and the validation columns are not printed.
  bool withValidation = false;
  for (int i = 0; i < used; i++)
    if (Figure(this, rows[i].validationFocusImpurity) != 0 ||
        Figure(this, rows[i].validationFocusMisclassified) != 0)
      withValidation = true;
  std::vector<double> impurity(used), loss(used);
  for (int i = 0; i < used; i++)
  {
    impurity[i] = Figure(this, withValidation ? rows[i].validationFocusImpurity
                                              : rows[i].trainingFocusImpurity);
    loss[i] = Figure(this, withValidation ? rows[i].validationFocusMisclassified
                                          : rows[i].trainingFocusMisclassified);
  }
  const int window = SmoothingWindow(this);
  const int minimumImpurity = MinimumRow(this, impurity, window);
  const int minimumLoss = MinimumRow(this, loss, window);

  ReportPrintf(this, "\n\n");
  ReportPrintf(this, "  %s\n\n", "============  Focus Category Report  ============");
  ReportPrintf(this, "The target variable is %s\n", TargetVariable ? TargetVariable->Name : "");
  char focus[CategoryTextLength * 2 + 8];
  GetTargetCategoryValueAndLabel(focusCategory, focus, sizeof(focus));
  ReportPrintf(this, "Focus Category = %s\n", focus);
  if (singleTree)
  {
    ReportPrintf(this, "The full tree has %d nodes.\n", ModelSizeRows[0].size);
    ReportPrintf(this, "The minimum impurity occurs with %d nodes.\n",
                 rows[minimumImpurity].size);
    ReportPrintf(this, "The minimum loss occurs with %d nodes.\n", rows[minimumLoss].size);
  }
  else if (boost)
  {
    ReportPrintf(this, "The full model has %d trees.\n", ModelSizeRowCount);
    ReportPrintf(this, "The minimum impurity occurs with %d trees.\n",
                 rows[minimumImpurity].size);
    ReportPrintf(this, "The minimum loss occurs with %d trees.\n", rows[minimumLoss].size);
  }
  ReportPrintf(this, "\n");
  ReportPrintf(this, "   ------  Focus Category Vs. Model Size  ------\n\n");
  // Both titles are five characters long, as are the dashes and the %5d of the rows, so one layout
  // serves both models.
  const char* sizeTitle = singleTree ? "Nodes" : "Trees";
  if (withValidation)
  {
    ReportPrintf(this, "       ---- Training ----   --- Validation ---\n");
    ReportPrintf(this, "%s  Impurity %%  Loss %%   Impurity %%  Loss %%\n", sizeTitle);
    ReportPrintf(this, "-----  ----------  ------   ----------  ------\n");
  }
  else
  {
    ReportPrintf(this, "%s  Impurity %%  Loss %%\n", sizeTitle);
    ReportPrintf(this, "-----  ----------  ------\n");
  }
  for (int i = 0; i < used; i++)
  {
    bool isImpurity = i == minimumImpurity;
    bool isLoss = i == minimumLoss;
    // The two minimum rows are printed whatever their position. With 40 used rows these are rows
    // 0, 10, 20 and 30 plus the minima, while up to 15 rows are printed in full.
    if (!isImpurity && !isLoss && i % 10 != 0 && used > FullTableRows)
      continue;
    ReportPrintf(this, "%5d    %6.2lf    %6.2lf", rows[i].size,
                 Figure(this, rows[i].trainingFocusImpurity),
                 Figure(this, rows[i].trainingFocusMisclassified));
    if (withValidation)
      ReportPrintf(this, "     %6.2lf    %6.2lf", Figure(this, rows[i].validationFocusImpurity),
                   Figure(this, rows[i].validationFocusMisclassified));
    if (isImpurity && isLoss)
      ReportPrintf(this, " <-- Minimum impurity and loss");
    else if (isImpurity)
      ReportPrintf(this, " <-- Minimum impurity");
    else if (isLoss)
      ReportPrintf(this, " <-- Minimum loss");
    ReportPrintf(this, "\n");
  }
  WriteFocusImpurityLossTable(this);
}
