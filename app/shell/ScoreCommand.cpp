/*
 * Scores a data file from the desktop and shows the outcome in a modal dialog.
 * WriteScoreReportInteractive checks that scoring can start, lets the project's scoring call fill
 * a ScoreStatistics on its own stack, and passes the address to CScoreReport. The dialog's
 * constructor turns the statistics into text once, so they must be complete before it is built.
 * Copying later works from the text in the window and no longer needs the statistics.
 */
#include "app/shell/ScoreCommand.h"

#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>

#include "app/shell/FrameServices.h"
#include "app/shell/MainFrame.h"
#include "platform/MessageBox.h"
#include "project/ProjectClass.h"
#include "project/ResultCodes.h"
#include "project/ScoreStatistics.h"

CScoreReport::CScoreReport(QWidget* parent, ScoreStatistics* statistics) : QDialog(parent)
{
  setWindowTitle(QStringLiteral("Scoring report"));
  auto* layout = new QVBoxLayout(this);
  Report = new QPlainTextEdit(this);
  Report->setReadOnly(true);
  // Unwrapped lines in a fixed-pitch font keep the columns of the summary aligned; long lines
  // scroll sideways.
  Report->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setStyleHint(QFont::Monospace);
  font.setPointSize(12);
  Report->setFont(font);
  Report->setMinimumSize(700, 420);
  layout->addWidget(Report);
  auto* copy = new QPushButton(QStringLiteral("Copy report into clipboard"), this);
  auto* close = new QPushButton(QStringLiteral("Close"), this);
  close->setDefault(true);
  auto* buttons = new QVBoxLayout();
  buttons->addWidget(copy, 0, Qt::AlignHCenter);
  buttons->addWidget(close, 0, Qt::AlignHCenter);
  layout->addLayout(buttons);
  connect(copy, &QPushButton::clicked, this, [this]() { OnCopyReport(); });
  connect(close, &QPushButton::clicked, this, &QDialog::accept);

  // The summary is a heap string that this constructor must release with free. Without a project
  // or statistics it is null, and the dialog opens with an empty report.
  char* text = CurrentProject && statistics ? CurrentProject->WriteScoringSummary(statistics)
                                            : nullptr;
  if (text)
  {
    Report->setPlainText(QString::fromUtf8(text));
    free(text);
  }
  // The size is settled first, so that centering works with the dialog's final dimensions.
  adjustSize();
  CenterOnFrame(this);
}

void CScoreReport::OnCopyReport()
{
  QApplication::clipboard()->setText(Report->toPlainText());
  ShowMessageBox("The scoring report has been copied into the clipboard.",
                 "Report copied to clipboard", MESSAGE_ICON_INFORMATION);
}

bool WriteScoreReportInteractive(QWidget* parent)
{
  if (TheMainFrame && TheMainFrame->RefuseWhileRunning())
    return false;
  ProjectClass* project = CurrentProject;
  // A missing project or an empty file name ends the command without a message.
  if (!project || !project->ScoreInputFileName[0] || !project->ScoreOutputFileName[0])
    return false;
  if (!project->IsModelBuilt())
  {
    ShowMessageBox("You must run an analysis and generate a model before you can score data.",
                   "No model", MESSAGE_ICON_ERROR);
    return false;
  }
  ScoreStatistics statistics;
  statistics.ModelType = project->ModelType;
  int result = RESULT_SUCCESS;
  // Only a categorical target needs the per-category preparation. When it fails, scoring is
  // skipped and the result takes the same error path as a failed scoring.
  if (project->TargetIsCategorical &&
      !statistics.PrepareClassification(project->TargetCategoryCount, project->LiftGainCategory))
    result = RESULT_OUT_OF_MEMORY;
  int scoredRows = 0;
  if (result == RESULT_SUCCESS)
    result = project->ScoreDataFile(project->ScoreInputFileName, project->ScoreOutputFileName,
                                    &scoredRows, &statistics);
  if (result != RESULT_SUCCESS)
  {
    std::string text = StepFailureText(result, project->ScoreInputFileName);
    // The names come from the statistics, which are therefore still needed after a failure.
    if (result == RESULT_SCORE_NO_PREDICTORS && !statistics.AbsentPredictors.empty())
      text += "\nPredictor variables not in the file: " + statistics.AbsentPredictors;
    ShowMessageBox(text.c_str(), "Error scoring data", MESSAGE_ICON_ERROR);
    return false;
  }
  CScoreReport report(parent, &statistics);
  report.exec();
  return true;
}
