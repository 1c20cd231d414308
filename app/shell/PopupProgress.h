// Small modeless windows that tell the user a long step is running: the
// popup progress window of the project's preparation steps (with Cancel),
// the loading box and the saving box. All are placed over the main frame
// and obey the hide and minimize options.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

// Flag bits of the popup progress window.
const int POPUP_FLAG_TEXT = 1;   // show the text line
const int POPUP_FLAG_BAR = 2;    // show the progress bar
const int POPUP_FLAG_CANCEL = 4; // show the Cancel button

class CPopupProgress : public QDialog
{
public:
  CPopupProgress(const char* title, int flags, QWidget* parent);

  void SetText(const char* text);
  void SetPosition(int percent);
  bool IsCancelled() const { return CancelPending; }
  // The Cancel button (or Escape).
  void OnCancel();

  QLineEdit* TextLine() const { return Text; }
  QProgressBar* Bar() const { return Progress; }
  QPushButton* CancelButton() const { return Cancel; }

protected:
  void reject() override { OnCancel(); }

private:
  char Title[100];
  int Flags;
  bool CancelPending;
  QLineEdit* Text;
  QProgressBar* Progress;
  QPushButton* Cancel;
};

class CLoadingProject : public QDialog
{
public:
  CLoadingProject(int* percent, QWidget* parent);
  ~CLoadingProject() override;
  // One tick of the 100 ms timer: shows the bar once the load passed 0%.
  void OnTimerTick();
  QProgressBar* Bar() const { return Progress; }

private:
  int* Percent;    // the load percentage being watched
  int LastShown;   // the percentage shown last, 0 at the start
  QProgressBar* Progress;
  QTimer* Timer;
};

// "Saving the project...", with the megabytes written so far.
class CSaveBox : public QDialog
{
public:
  explicit CSaveBox(QWidget* parent);
  void ShowWritten(long long bytes);
  QString Text() const;

private:
  QLabel* Label;
};

// The open popup progress window, or null.
extern CPopupProgress* ThePopupProgress;
