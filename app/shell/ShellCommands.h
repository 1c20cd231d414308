// The shell's private commands, posted so that they run after the step
// that sends them.
//
// A command carries the identifier of its receiver (the project tree or
// the main frame and report view), a code and one argument. Posting puts
// it at the end of the event queue: a command posted during an analysis
// is handled at the analysis's next message pump, after whatever the
// window is doing now.
#pragma once

#include <QEvent>
#include <cstdint>

class QObject;

// Identifiers of the receivers.
const int FrameCommandIdentifier = 3001;      // main frame and report view
const int ActionTreeCommandIdentifier = 2001; // project tree

// Codes of the main frame's commands.
enum FrameCommandCode
{
  FRAME_SHOW_SAVE_BOX = 1,    // the report view reads code 1 as "scroll to offset"
  FRAME_CLOSE_SAVE_BOX = 2,
  FRAME_SHOW_LOADING_BOX = 3, // argument: address of the percentage to watch
  FRAME_CLOSE_LOADING_BOX = 4,
  FRAME_BATCH_FINISH = 5,
  FRAME_BATCH_ABANDON = 6
};
const int ReportViewScrollCode = 1;

// Codes of the project tree's commands.
enum ActionTreeCommandCode
{
  TREE_EXPAND_MODEL = 100,
  TREE_EXPAND_RESULTS = 101,
  TREE_COLLAPSE_GROUPS = 102,
  TREE_COLLAPSE_MODEL = 103,
  TREE_COLLAPSE_RESULTS = 104,
  TREE_COLLAPSE_REPORT = 105,
  TREE_REBUILD_SECTIONS = 106,
  TREE_OPEN_SHEET = 107
};

// One posted command.
class ShellCommandEvent : public QEvent
{
public:
  ShellCommandEvent(int identifier, int code, intptr_t argument);
  static QEvent::Type EventType(); // the event type of every shell command

  int Identifier;    // FrameCommandIdentifier or ActionTreeCommandIdentifier
  int Code;          // the command code
  intptr_t Argument; // the command's argument (an offset or an address)
};

// Posts a command to a receiver; nothing when the receiver is null.
void PostShellCommand(QObject* receiver, int identifier, int code, intptr_t argument = 0);
// Posts a FrameCommand to the main frame, and an ActionTreeCommand to the
// project tree (each nothing while the window does not exist).
void PostFrameCommand(int code, intptr_t argument = 0);
void PostActionTreeCommand(int code, intptr_t argument = 0);
