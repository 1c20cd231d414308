/*
 * Checks both ways a message box is answered without a window: a hook, when set, supplies the
 * answer, and otherwise the text goes to the log sink as one line and the answer is OK. Hook and
 * sink are process-wide, so each test clears what it set.
 */
#include "platform/MessageBox.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
std::string LastLogged;
void RecordLine(const char* line) { LastLogged = line; }

std::string LastHookText;
int AnswerNo(const char* text, const char* caption, int icon)
{
  LastHookText = std::string(caption) + "|" + text;
  return MESSAGE_ANSWER_NO;
}
} // namespace

TEST(MessageBox, HeadlessGivesOneLineToTheLogSink)
{
  SetMessageBoxHook(nullptr);
  SetMessageLogSink(RecordLine);
  EXPECT_EQ(ShowMessageBox("Internal error:\nAttempt to start thread that is already running.",
                           "KAVEX", MESSAGE_ICON_ERROR),
            MESSAGE_ANSWER_OK);
  EXPECT_EQ(LastLogged,
            "KAVEX: Internal error: Attempt to start thread that is already running.");
  SetMessageLogSink(nullptr);
}

TEST(MessageBox, HookAnswers)
{
  SetMessageBoxHook(AnswerNo);
  EXPECT_EQ(ShowMessageBox("Replace?", "Save", MESSAGE_ICON_QUESTION), MESSAGE_ANSWER_NO);
  EXPECT_EQ(LastHookText, "Save|Replace?");
  SetMessageBoxHook(nullptr);
}

TEST(MessageBox, FormatCutsToTheArea)
{
  char small[8];
  // Eight bytes hold seven characters and the terminator; a null caption adds no prefix.
  FormatMessageLine("abcdefghij", nullptr, small, sizeof small);
  EXPECT_STREQ(small, "abcdefg");
}
