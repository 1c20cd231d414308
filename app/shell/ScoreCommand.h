// Scoring from the desktop: the score command and the scoring report
// dialog that shows its summary.
#pragma once

#include <QDialog>

class QPlainTextEdit;
struct ScoreStatistics;

class CScoreReport : public QDialog
{
public:
  CScoreReport(QWidget* parent, ScoreStatistics* statistics);
  // Copies the report into the clipboard and says so.
  void OnCopyReport();
  QPlainTextEdit* ReportWindow() const { return Report; }

private:
  QPlainTextEdit* Report;
};

// Scores the project's score input file into its score output file with
// the built model. A missing model shows "No model", a failed scoring its
// result under "Error scoring data"; a scoring that succeeded shows the
// scoring report. True when the file was scored.
bool WriteScoreReportInteractive(QWidget* parent);
