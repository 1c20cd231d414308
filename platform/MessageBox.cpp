/*
 * Passes a message to the installed hook, or else flattens it into one line for standard error and
 * the optional sink. Both function pointers are atomics read once into a local, so a concurrent
 * change cannot null a pointer between test and call. The headless path answers OK.
 */
#include "platform/MessageBox.h"

#include <atomic>
#include <cstdio>
#include <string>

namespace
{
std::atomic<MessageBoxHook> BoxHook{nullptr};
std::atomic<MessageLogSink> LogSink{nullptr};
}

void SetMessageBoxHook(MessageBoxHook hook) { BoxHook.store(hook); }

void SetMessageLogSink(MessageLogSink sink) { LogSink.store(sink); }

void FormatMessageLine(const char* text, const char* caption, char* out, int size)
{
  if (out == nullptr || size <= 0)
    return;
  std::string line;
  if (caption != nullptr && caption[0] != '\0')
  {
    line = caption;
    line += ": ";
  }
  for (const char* p = text ? text : ""; *p != '\0'; ++p)
  {
    if (*p == '\r')
      continue;
    line += (*p == '\n') ? ' ' : *p;
  }
  // Trim blanks left by trailing line ends.
  while (!line.empty() && line.back() == ' ')
    line.pop_back();
  std::snprintf(out, static_cast<size_t>(size), "%s", line.c_str());
}

int ShowMessageBox(const char* text, const char* caption, int icon)
{
  MessageBoxHook hook = BoxHook.load();
  if (hook != nullptr)
    return hook(text ? text : "", caption ? caption : "", icon);

  // Holds the whole line: a 10-character text with a 5-character caption gets 33 bytes, while the
  // line needs at most 5 + 2 + 10 + 1 = 18.
  std::string buffer(2 * (text ? std::char_traits<char>::length(text) : 0) +
                         (caption ? std::char_traits<char>::length(caption) : 0) + 8,
                     '\0');
  FormatMessageLine(text, caption, buffer.data(), static_cast<int>(buffer.size()));
  std::fprintf(stderr, "%s\n", buffer.c_str());
  std::fflush(stderr);
  MessageLogSink sink = LogSink.load();
  if (sink != nullptr)
    sink(buffer.c_str());
  return MESSAGE_ANSWER_OK;
}
