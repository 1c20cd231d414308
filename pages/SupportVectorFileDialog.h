// "Write SVM support vectors to a file": writes the support vectors of the
// project's built SVM model to a comma-separated file, one line per vector
// with its target and every predictor in the units of the data.
#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

class CSvmWriteVec : public QDialog
{
public:
  explicit CSvmWriteVec(QWidget* parent);

  // "Write file": writes the file named in the box; the dialog closes when
  // the file was written and stays open after a refusal or a failure.
  void OnWriteFile();

  QLineEdit* FileBox;
  QLineEdit* CountBox;
  QPushButton* WriteButton;
};
