// The Variables page's dialogs that change many predictors at once: the
// coverage scan (missing values, category imbalance) and the range of
// variables made predictors or unused.
#pragma once

#include <QDialog>

#include "pages/VariableRange.h"

class ProjectClass;
class QComboBox;
class QLineEdit;
class QRadioButton;

// Counts of one scan.
struct PredictorScanCounts
{
  int Removed;
  int Remaining;
};

// Takes out every predictor with at least limit = rows x MaxMissingPercent
// / 100 (cut to a whole number, at least 1) missing rows. The data must be
// read.
PredictorScanCounts RemoveLowCoveragePredictors(ProjectClass* project);
// Takes out every categorical predictor with fewer than two categories or a
// balance ratio (rows of its most popular category over rows of its least
// popular) above MaxCategoryImbalance. The categories must be set up.
PredictorScanCounts RemoveImbalancedPredictors(ProjectClass* project);

// "Reset predictors with low coverage".
class CPredictorCoverage : public QDialog
{
public:
  explicit CPredictorCoverage(QWidget* parent);

  // The two buttons.
  void ScanMissing();
  void ScanImbalance();

  QLineEdit* PercentBox;
  QLineEdit* RatioBox;

private:
  void ReadLimits();
  bool EnsureDataRead();
  void AfterScan(const PredictorScanCounts& counts, const char* format);
  bool Removed; // a scan removed a predictor: the dialog ends with OK
};

// "Set range of variables to be predictors": every variable of the range
// becomes a predictor, or unused, whatever its role was.
class CPredictorRange : public CVariableRangeDialog
{
public:
  explicit CPredictorRange(QWidget* parent);

protected:
  bool ApplyToRange(const std::vector<VarClass*>& range) override;
};
