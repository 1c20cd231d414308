/*
 * Changes the role of many predictors at once, by scanning the data or over a range the user
 * picks. Each scan button of the coverage dialog stores the limits from the boxes in the project,
 * makes sure the data is read, runs a scan function over the linked list of variables and reports
 * the counts. The scan functions take their limits from the project, not from the boxes, so that
 * order matters.
 */
#include "pages/PredictorDialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstdio>

#include "app/shell/FrameServices.h"
#include "foundation/NumberFormat.h"
#include "foundation/UiHooks.h"
#include "pages/PageFields.h"
#include "pages/PageServices.h"
#include "pages/VariableRange.h"
#include "platform/MessageBox.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

// Counts missing cells predictor by predictor and stops at the row that reaches the limit. With no
// rows the inner loop does not run and no predictor is removed.
PredictorScanCounts RemoveLowCoveragePredictors(ProjectClass* project)
{
  PredictorScanCounts counts = {0, 0};
  const int rows = project->RowCount;
  // The cast cuts the fraction: 250 rows at 1.5 percent give 3.75, so limit is 3 and the third
  // missing cell removes the predictor.
  const int limit = static_cast<int>(rows * project->CoveragePercent1 / 100.0);
  for (VarClass* variable = project->Variables; variable; variable = variable->Next)
  {
    if (variable->Role != ROLE_PREDICTOR)
      continue;
    int missing = 0;
    bool removed = false;
    for (int row = 0; row < rows && !removed; row++)
    {
      if (project->GetDataValue(row, variable->Column) == project->MissingValueCode)
        missing++;
      // The second test matters when limit is 0, as with 50 rows at 1 percent: a complete column
      // stays, but one missing cell removes the predictor.
      removed = missing >= limit && missing >= 1;
    }
    if (removed)
    {
      variable->Role = ROLE_UNUSED;
      counts.Removed++;
    }
    else
      counts.Remaining++;
  }
  return counts;
}

// Other variables are skipped before the counting, so Remaining holds just the categorical
// predictors that stay.
PredictorScanCounts RemoveImbalancedPredictors(ProjectClass* project)
{
  PredictorScanCounts counts = {0, 0};
  for (VarClass* variable = project->Variables; variable; variable = variable->Next)
  {
    if (variable->Role != ROLE_PREDICTOR || !variable->IsCategorical)
      continue;
    bool remove = variable->CategoryCount < 2;
    if (!remove)
    {
      int most = 0;
      // -1 stands for no count yet, so the first category sets least even when it has 0 rows.
      int least = -1;
      for (int i = 0; i < variable->CategoryCount; i++)
      {
        const CategoryEntry* entry = variable->GetCategoryEntry(i);
        // A null entry counts as 0 rows, which makes least 0 and removes the variable.
        int n = entry ? entry->RowCount : 0;
        most = n > most ? n : most;
        least = least < 0 || n < least ? n : least;
      }
      // Testing least first avoids a division by 0. The cast keeps the fraction: 25 rows against
      // 10 give 2.5, which exceeds a limit of 2, while whole-number division would give 2 and keep
      // the variable.
      remove = least <= 0 || static_cast<double>(most) / least > project->CoveragePercent2;
    }
    if (remove)
    {
      variable->Role = ROLE_UNUSED;
      counts.Removed++;
    }
    else
      counts.Remaining++;
  }
  return counts;
}

CPredictorCoverage::CPredictorCoverage(QWidget* parent) : QDialog(parent), Removed(false)
{
  setWindowTitle(QStringLiteral("Reset predictors with low coverage"));
  auto* layout = new QFormLayout(this);
  PercentBox = new QLineEdit(this);
  RatioBox = new QLineEdit(this);
  char text[40];
  FormatNumber(CurrentProject->CoveragePercent1, text, 3, 10, true);
  PercentBox->setText(QString::fromUtf8(text).trimmed());
  FormatNumber(CurrentProject->CoveragePercent2, text, 3, 10, true);
  RatioBox->setText(QString::fromUtf8(text).trimmed());
  layout->addRow(QStringLiteral("Remove predictors missing at least this percent of the rows:"),
                 PercentBox);
  auto* scan = new QPushButton(QStringLiteral("Scan rows and set predictors"), this);
  layout->addRow(scan);
  layout->addRow(new QLabel(QStringLiteral("The balance of a categorical predictor is the ratio of "
                                           "the rows of its most popular category to the rows of "
                                           "its least popular category."),
                            this));
  layout->addRow(QStringLiteral("Maximum balance ratio:"), RatioBox);
  auto* imbalance = new QPushButton(QStringLiteral("Remove variables with large imbalances"), this);
  layout->addRow(imbalance);
  auto* finished = new QPushButton(QStringLiteral("Finished"), this);
  layout->addRow(finished);
  connect(scan, &QPushButton::clicked, this, [this]() { ScanMissing(); });
  connect(imbalance, &QPushButton::clicked, this, [this]() { ScanImbalance(); });
  connect(finished, &QPushButton::clicked, this,
          [this]() { done(Removed ? QDialog::Accepted : QDialog::Rejected); });
}

void CPredictorCoverage::ReadLimits()
{
  ProjectClass* project = CurrentProject;
  double percent = ReadRealText(PercentBox->text(), 100);
  percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  if (percent != project->CoveragePercent1)
  {
    project->CoveragePercent1 = percent;
    SetDocumentModified(true);
  }
  double ratio = ReadRealText(RatioBox->text(), 100);
  ratio = ratio < 1 ? 1 : ratio;
  if (ratio != project->CoveragePercent2)
  {
    project->CoveragePercent2 = ratio;
    SetDocumentModified(true);
  }
}

bool CPredictorCoverage::EnsureDataRead()
{
  if (CurrentProject->DataRead || ReadDataOrShowError(CurrentProject, true))
    return true;
  ShowMessageBox("Unable to read data file", "Read error", MESSAGE_ICON_WARNING);
  return false;
}

// The format must take two ints, removed first and remaining second. Removed is set but not
// cleared here, so a later scan that finds nothing does not undo the dialog's Accepted result.
void CPredictorCoverage::AfterScan(const PredictorScanCounts& counts, const char* format)
{
  if (counts.Removed > 0)
  {
    MarkDataForRereading(CurrentProject);
    SetDocumentModified(true);
    Removed = true;
  }
  char text[300];
  snprintf(text, sizeof(text), format, counts.Removed, counts.Remaining);
  ShowMessageBox(text, "Finished", MESSAGE_ICON_INFORMATION);
}

void CPredictorCoverage::ScanMissing()
{
  ReadLimits();
  if (!EnsureDataRead())
    return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  PredictorScanCounts counts = RemoveLowCoveragePredictors(CurrentProject);
  QApplication::restoreOverrideCursor();
  AfterScan(counts, "Number of predictors removed because of missing values = %d\n\nNumber of "
                    "predictors remaining = %d");
}

void CPredictorCoverage::ScanImbalance()
{
  ReadLimits();
  if (!EnsureDataRead())
    return;
  EnsureCategoriesOrShowError(CurrentProject, false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  PredictorScanCounts counts = RemoveImbalancedPredictors(CurrentProject);
  QApplication::restoreOverrideCursor();
  AfterScan(counts, "Number of predictors removed because of category imbalance = %d\n\nNumber "
                    "of predictors remaining = %d");
}

CPredictorRange::CPredictorRange(QWidget* parent)
    : CVariableRangeDialog(parent, "Set range of variables to be predictors",
                           "Set variables in range to be predictors",
                           "Set variables in range not to be predictors")
{
}

bool CPredictorRange::ApplyToRange(const std::vector<VarClass*>& range)
{
  const int role = FirstChoice->isChecked() ? ROLE_PREDICTOR : ROLE_UNUSED;
  bool changed = false;
  for (VarClass* variable : range)
  {
    // The old role is compared before it is overwritten; the result tells whether at least one
    // variable really changed.
    changed |= variable->Role != role;
    variable->Role = role;
  }
  return changed;
}
