// Shared set-up of the shell tests: one offscreen application for the
// whole run, settings in a private folder, message boxes recorded instead
// of shown, and the iris example as a project file.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

class CMainFrame;

// One message box that the shell asked for.
struct RecordedMessage
{
  std::string Text;
  std::string Caption;
  int Icon;
};

// The application, the settings folder, the engine's model types and the
// message recorder; safe to call more than once.
void EnsureShellApplication();

// Records message boxes instead of showing them (again, after a test that
// showed the desktop's own boxes).
void RecordMessageBoxes();

// Messages shown since the last ClearMessages, and the answer given to
// the next ones (MESSAGE_ANSWER_OK unless set).
const std::vector<RecordedMessage>& Messages();
void ClearMessages();
void SetMessageAnswer(int answer);
// Messages shown under the caption.
int CountMessages(const char* caption);

// A private folder, removed with its files at the end.
struct ShellFolder
{
  ShellFolder();
  ~ShellFolder();
  std::string Path(const std::string& name) const;
  std::string Root;
};

std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& text);

// A command's standard output.
std::string RunCommand(const std::string& command);
// True when poppler's pdfinfo and pdftotext can be run.
bool HavePoppler();
// The page count pdfinfo gives for a PDF file, or -1.
int PdfPages(const std::string& path);

// Writes the iris example's data and a single-tree project of it (target
// species, categorical; every other column a predictor) into the folder;
// returns the project file's path.
std::string MakeIrisProject(const ShellFolder& folder, const std::string& name = "iris.kvx");

// The text with the rest of every line that starts with a time label
// replaced by "<time>".
std::string MaskTimes(const std::string& text);

// Runs the project file's analysis as a command file's BUILDMODEL does
// (batch mode, a project of its own); the report text.
std::string RunAsCommandFile(const std::string& path);

// Lets queued events run for a moment.
void ProcessPendingEvents();

// A fresh main frame for each test, with the start-up values of an
// interactive start; the frame and its project go at the end.
struct ShellTest : ::testing::Test
{
  void SetUp() override;
  void TearDown() override;
  CMainFrame* Frame = nullptr;
};
