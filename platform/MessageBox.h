// Message boxes of the engine.
//
// Engine code never opens a window. It calls ShowMessageBox, which hands the
// message to the hook the desktop application installs. With no hook (a
// headless run, a test) the message becomes one line on standard error and,
// when a log sink is installed (the batch log), one line there as well.
#pragma once

enum MessageBoxIcon
{
  MESSAGE_ICON_NONE = 0,
  MESSAGE_ICON_ERROR = 1,
  MESSAGE_ICON_WARNING = 2,
  MESSAGE_ICON_INFORMATION = 3,
  MESSAGE_ICON_QUESTION = 4
};

// Answers of a message box.
enum MessageBoxAnswer
{
  MESSAGE_ANSWER_OK = 1,
  MESSAGE_ANSWER_CANCEL = 2,
  MESSAGE_ANSWER_YES = 6,
  MESSAGE_ANSWER_NO = 7
};

// Shows text with caption and icon; returns the answer (MESSAGE_ANSWER_OK when
// nobody could be asked).
typedef int (*MessageBoxHook)(const char* text, const char* caption, int icon);

// Receives the one-line form of every headless message.
typedef void (*MessageLogSink)(const char* line);

void SetMessageBoxHook(MessageBoxHook hook);
void SetMessageLogSink(MessageLogSink sink);

int ShowMessageBox(const char* text, const char* caption = nullptr,
                   int icon = MESSAGE_ICON_NONE);

// The one-line form used headless: "caption: text" with line ends turned
// into blanks. Exposed for tests and for the batch log.
void FormatMessageLine(const char* text, const char* caption, char* out, int size);
