/*
 * Wraps commands in one private Qt event type and queues them for a window. The frame and tree
 * functions differ only in receiver and identifier; both go through PostShellCommand.
 */
#include "app/shell/ShellCommands.h"

#include <QCoreApplication>

#include "app/shell/ActionTree.h"
#include "app/shell/MainFrame.h"

ShellCommandEvent::ShellCommandEvent(int identifier, int code, intptr_t argument)
    : QEvent(EventType()), Identifier(identifier), Code(code), Argument(argument)
{
}

QEvent::Type ShellCommandEvent::EventType()
{
  // Registered once, on the first call, so that all shell commands share one type number.
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

void PostShellCommand(QObject* receiver, int identifier, int code, intptr_t argument)
{
  // The event must be on the heap: postEvent takes ownership and Qt deletes it after delivery.
  if (receiver)
    QCoreApplication::postEvent(receiver, new ShellCommandEvent(identifier, code, argument));
}

void PostFrameCommand(int code, intptr_t argument)
{
  PostShellCommand(TheMainFrame, FrameCommandIdentifier, code, argument);
}

void PostActionTreeCommand(int code, intptr_t argument)
{
  PostShellCommand(TheActionTree, ActionTreeCommandIdentifier, code, argument);
}
