#include "app/shell/BackgroundSave.h"

#include <QApplication>
#include <QEvent>
#include <QObject>

#include <chrono>
#include <thread>

#include "project/ProjectClass.h"
#include "projectfile/ProjectFile.h"

namespace
{
// Drops the user's input to every window while it is installed.
class InputDropper : public QObject
{
public:
  InputDropper() { qApp->installEventFilter(this); }
  ~InputDropper() override { qApp->removeEventFilter(this); }

protected:
  bool eventFilter(QObject*, QEvent* event) override
  {
    switch (event->type())
    {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::Close:
      event->ignore();
      return true;
    default:
      return false;
    }
  }
};
} // namespace

int SaveProjectKeepingWindowsAlive(ProjectClass* project, const char* path, char* message,
                                   int messageSize, const std::function<void(long long)>& shown)
{
  if (!qApp)
    return project->SaveProjectFile(path, message, messageSize);
  std::atomic<long long> written{0};
  std::atomic<bool> done{false};
  int result = 0;
  // The filter is in place before the first event is processed, so input
  // queued before the save is dropped too.
  InputDropper dropper;
  std::thread worker([&]() {
    result = SaveProjectFileCounting(project, path, message, messageSize, &written);
    done = true;
  });
  do
  {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    if (shown)
      shown(written.load());
    if (!done)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (!done);
  worker.join();
  // What arrived in the last moments goes the same way.
  QApplication::processEvents(QEventLoop::AllEvents, 50);
  if (shown)
    shown(written.load());
  return result;
}
