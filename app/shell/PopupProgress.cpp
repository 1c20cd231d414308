/*
 * Shows the progress of long steps in three modeless boxes, which are sized and then centered on
 * the frame. The popup is driven by its caller through SetText and SetPosition and records a
 * cancel request as a flag. The loading box instead polls a percentage through a pointer on a
 * timer, and the saving box shows a byte count passed to it.
 */
#include "app/shell/PopupProgress.h"

#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

#include "app/shell/FrameServices.h"

CPopupProgress* ThePopupProgress = nullptr;

CPopupProgress::CPopupProgress(const char* title, int flags, QWidget* parent)
    : QDialog(parent), Flags(flags), CancelPending(false)
{
  snprintf(Title, sizeof(Title), "%s", title ? title : "");
  setModal(false);
  setWindowTitle(QString::fromUtf8(Title));
  auto* layout = new QVBoxLayout(this);
  Text = new QLineEdit(this);
  Text->setReadOnly(true);
  Text->setMinimumWidth(320);
  Progress = new QProgressBar(this);
  Progress->setRange(0, 100);
  Cancel = new QPushButton(QStringLiteral("Cancel"), this);
  layout->addWidget(Text);
  layout->addWidget(Progress);
  layout->addWidget(Cancel, 0, Qt::AlignHCenter);
  connect(Cancel, &QPushButton::clicked, this, [this]() { OnCancel(); });

  Text->setVisible(Flags & POPUP_FLAG_TEXT);
  if (Flags & POPUP_FLAG_TEXT)
    Text->setText(QString::fromUtf8(Title));
  Progress->setVisible(Flags & POPUP_FLAG_BAR);
  Cancel->setVisible(Flags & POPUP_FLAG_CANCEL);
  // Parts left out by the flags are hidden before this call, so they take no room, and centering
  // needs the final size. Flags of 5, for example, give the text line and Cancel without a bar.
  adjustSize();
  CenterOnFrame(this);
}

void CPopupProgress::SetText(const char* text)
{
  HideOrMinimizeWindow(this);
  // After a cancel request the text is frozen, so later step messages don't overwrite "Cancel
  // pending...".
  if (!CancelPending)
    Text->setText(QString::fromUtf8(text ? text : ""));
}

void CPopupProgress::SetPosition(int percent)
{
  HideOrMinimizeWindow(this);
  Progress->setValue(percent);
}

// Stops nothing by itself: the running step has to ask IsCancelled() and end. The window stays
// open meanwhile, since reject() leads here instead of closing it.
void CPopupProgress::OnCancel()
{
  CancelPending = true;
  Cancel->setEnabled(false);
  if (Flags & POPUP_FLAG_TEXT)
    Text->setText(QStringLiteral("Cancel pending..."));
}

CLoadingProject::CLoadingProject(int* percent, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), Percent(percent), LastShown(0)
{
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Loading the project..."), this));
  Progress = new QProgressBar(this);
  Progress->setRange(0, 100);
  Progress->setValue(0);
  Progress->hide();
  layout->addWidget(Progress);
  adjustSize();
  CenterOnFrame(this);
  HideOrMinimizeWindow(this);
  Timer = new QTimer(this);
  connect(Timer, &QTimer::timeout, this, [this]() { OnTimerTick(); });
  Timer->start(100);
}

CLoadingProject::~CLoadingProject()
{
  Timer->stop();
}

void CLoadingProject::OnTimerTick()
{
  HideOrMinimizeWindow(this);
  // The watched integer must outlive the timer. The bar stays hidden while the value is 0, and
  // LastShown makes show() run just at the first positive value.
  if (Percent && *Percent > 0)
  {
    if (LastShown == 0)
      Progress->show();
    Progress->setValue(*Percent);
    LastShown = *Percent;
  }
}

CSaveBox::CSaveBox(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
  setModal(false);
  auto* layout = new QVBoxLayout(this);
  Label = new QLabel(QStringLiteral("Saving the project..."), this);
  // Room for the figures, so the box keeps its size as they grow.
  Label->setMinimumWidth(Label->fontMetrics().horizontalAdvance(
      QStringLiteral("Saving the project... 99999.9 MB written")));
  layout->addWidget(Label);
  adjustSize();
  CenterOnFrame(this);
}

void CSaveBox::ShowWritten(long long bytes)
{
  // A megabyte is 1024 x 1024 bytes here, so 1572864 bytes read as "1.5 MB".
  Label->setText(QStringLiteral("Saving the project... %1 MB written")
                     .arg(static_cast<double>(bytes) / (1024.0 * 1024.0), 0, 'f', 1));
}

QString CSaveBox::Text() const { return Label->text(); }
