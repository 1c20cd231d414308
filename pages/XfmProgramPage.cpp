/*
 * Lets the user edit, enable and compile the project's XFM program, and holds the page open while
 * an enabled program has errors. Activation copies the stored text into the editor; compiling or
 * leaving the page copies it back, and changed text discards the built model and the data.
 * CompileNeeded links the steps: enabling the program or a failed compilation sets it and a
 * successful one clears it, so leaving knows whether a compilation is outstanding. FirstErrorLine
 * carries the compiler's error position to the caret.
 */
#include "pages/XfmProgramPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QFont>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QTextBlock>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdlib>

#include "foundation/UiHooks.h"
#include "pages/PageFields.h"
#include "platform/MessageBox.h"
#include "project/ProjectClass.h"

CTabEdit::CTabEdit(QWidget* parent) : QPlainTextEdit(parent), Caret(0)
{
  setTabChangesFocus(false);
  setLineWrapMode(QPlainTextEdit::NoWrap);
}

void CTabEdit::keyPressEvent(QKeyEvent* event)
{
  QPlainTextEdit::keyPressEvent(event);
  // Every key is the editor's: nothing reaches the sheet's default button.
  event->accept();
}

void CTabEdit::MoveCaretToLine(int line)
{
  const QString text = toPlainText();
  int position = 0;
  for (int found = 1; found < line && position < text.size(); position++)
    if (text[position] == QLatin1Char('\n'))
      found++;
  while (position < text.size() && (text[position] == QLatin1Char(' ') || text[position] == QLatin1Char('\t')))
    position++;
  if (position >= text.size())
    position = 0;
  Caret = position;
  QTextCursor cursor = textCursor();
  cursor.setPosition(position);
  setTextCursor(cursor);
  ensureCursorVisible();
  setFocus();
}

namespace
{
// A changed program: the built model and the data read with the old one go.
void DiscardModelAndData(ProjectClass* project)
{
  QApplication::setOverrideCursor(Qt::WaitCursor);
  project->ClearModels();
  project->ResetData(true, true);
  QApplication::restoreOverrideCursor();
}
} // namespace

CModelXFM::CModelXFM()
    : CModelPage("XFM"), Enable(nullptr), SourceGroup(nullptr), Editor(nullptr), OutputGroup(nullptr),
      Output(nullptr), CompileButton(nullptr), CompileNeeded(false), FirstErrorLine(0)
{
}

void CModelXFM::InitialisePage()
{
  auto* layout = new QVBoxLayout(this);
  Enable = new QCheckBox(QStringLiteral("Enable the XFM program specified below"), this);
  layout->addWidget(Enable);
  QFont fixed(QStringLiteral("DejaVu Sans Mono"));
  fixed.setStyleHint(QFont::Monospace);
  SourceGroup = new QGroupBox(QStringLiteral("XFM program source"), this);
  auto* source = new QVBoxLayout(SourceGroup);
  Editor = new CTabEdit(SourceGroup);
  Editor->setFont(fixed);
  source->addWidget(Editor);
  layout->addWidget(SourceGroup, 3);
  OutputGroup = new QGroupBox(QStringLiteral("Compiler output"), this);
  auto* output = new QVBoxLayout(OutputGroup);
  Output = new QPlainTextEdit(OutputGroup);
  Output->setReadOnly(true);
  Output->setFont(fixed);
  output->addWidget(Output);
  layout->addWidget(OutputGroup, 1);
  CompileButton = new QPushButton(QStringLiteral("Compile the program"), this);
  layout->addWidget(CompileButton, 0, Qt::AlignLeft);
  // setChecked does not emit clicked, so Refresh can set the box without running OnEnableClicked
  // again.
  connect(Enable, &QCheckBox::clicked, this, [this](bool on) { OnEnableClicked(on); });
  connect(CompileButton, &QPushButton::clicked, this, [this]() {
    if (!CompileProgram())
      Editor->MoveCaretToLine(FirstErrorLine);
  });
  Editor->MoveCaretToLine(2);
}

void CModelXFM::OnSetActive()
{
  EnsureInitialised();
  ProjectClass* project = Project();
  if (!project)
    return;
  Editor->setTabStopDistance(8 * Editor->fontMetrics().horizontalAdvance(QLatin1Char(' ')));
  Editor->setPlainText(QString::fromUtf8(project->XfmProgramText ? project->XfmProgramText : ""));
  Output->clear();
  CompileNeeded = false;
  Refresh();
  if (project->XfmProgramEnabled)
  {
    // The repeat is queued with Editor as its context object, so it is dropped if the editor is
    // destroyed first.
    Editor->MoveCaretToLine(2);
    // Once more when the sheet has finished showing the page.
    QTimer::singleShot(0, Editor, [editor = Editor]() { editor->MoveCaretToLine(2); });
  }
  else
    Enable->setFocus();
}

void CModelXFM::Refresh()
{
  const bool on = Project()->XfmProgramEnabled;
  Enable->setChecked(on);
  for (QWidget* widget : {static_cast<QWidget*>(Editor), static_cast<QWidget*>(SourceGroup),
                          static_cast<QWidget*>(Output), static_cast<QWidget*>(OutputGroup),
                          static_cast<QWidget*>(CompileButton)})
    widget->setEnabled(on);
  if (on)
    Editor->setFocus();
  else
    Enable->setFocus();
}

void CModelXFM::OnEnableClicked(bool on)
{
  ProjectClass* project = Project();
  // Enabling forces a compilation on leaving even if the text was not touched. Disabling may leave
  // CompileNeeded set, but OnKillActive tests the enabled flag first.
  project->XfmProgramEnabled = on;
  if (on)
    CompileNeeded = true;
  // The program may add variables: the data must be read again.
  DiscardModelAndData(project);
  MarkModified();
  Refresh();
  Editor->MoveCaretToLine(2);
}

bool CModelXFM::StoreProgramText()
{
  // DiscardModelAndData goes along as the field's callback, so the clean-up is tied to the text
  // and not to each caller.
  const TextField program = {nullptr, Editor, "XfmProgramText", 0, DiscardModelAndData};
  return ReadTextFields(Project(), &program, 1) > 0;
}

bool CModelXFM::CompileProgram()
{
  ProjectClass* project = Project();
  Output->clear();
  // An unchanged program keeps the built model and the data.
  StoreProgramText();
  // The compiler hands over ownership of the message text, which is released with free below.
  // FirstErrorLine starts at 0 so that no line of an earlier run survives.
  char* messages = nullptr;
  FirstErrorLine = 0;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  bool compiled = project->CompileXfmProgram(&messages, &FirstErrorLine, nullptr);
  QApplication::restoreOverrideCursor();
  if (messages)
  {
    Output->setPlainText(QString::fromUtf8(messages));
    free(messages);
  }
  MarkModified();
  // A program that failed keeps the page until it compiles or is disabled.
  CompileNeeded = !compiled;
  return compiled;
}

bool CModelXFM::OnKillActive()
{
  ProjectClass* project = Project();
  if (!project || !Editor)
    return true;
  // Stored before the enabled test, so edits to a disabled program are kept too.
  const bool changed = StoreProgramText();
  // After an edit and a successful press of the compile button, both flags are false and the page
  // is left without a second compilation. After a failed one CompileNeeded is still true, so the
  // program is compiled again here.
  if (!project->XfmProgramEnabled || (!changed && !CompileNeeded))
    return true;
  if (CompileProgram())
    return true;
  ShowMessageBox("There are errors in your XFM program.  Please correct them.",
                 "XFM compilation error", MESSAGE_ICON_ERROR);
  Editor->MoveCaretToLine(FirstErrorLine);
  return false;
}
