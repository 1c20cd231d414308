// The "XFM" page: the project's XFM program, its enable check box, the
// compiler's messages and "Compile the program". The page is not left while
// an enabled program that changed does not compile.
#pragma once

#include <QPlainTextEdit>

#include "pages/ModelPage.h"

class QCheckBox;
class QGroupBox;
class QPushButton;

// The program editor: Tab and Enter edit the text (they neither move the
// focus nor press a default button), and the caret can be put on a line.
class CTabEdit : public QPlainTextEdit
{
public:
  explicit CTabEdit(QWidget* parent = nullptr);
  // Puts an empty selection at the first character of the line (counted
  // from 1) that is no blank or tab; a line past the end stops at the end
  // of the text, and the end of the text means its start. Gives the editor
  // the focus.
  void MoveCaretToLine(int line);
  int CaretPosition() const { return Caret; }

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  int Caret; // the position MoveCaretToLine last set
};

class CModelXFM : public CModelPage
{
public:
  CModelXFM();
  void OnSetActive() override;
  bool OnKillActive() override;

  // The enable check box was clicked.
  void OnEnableClicked(bool on);
  // "Compile the program": true when it compiled.
  bool CompileProgram();

  QCheckBox* Enable;
  QGroupBox* SourceGroup;
  CTabEdit* Editor;
  QGroupBox* OutputGroup;
  QPlainTextEdit* Output;
  QPushButton* CompileButton;
  bool CompileNeeded; // enabled since the page became active, or the last compilation failed

protected:
  void InitialisePage() override;
  void Refresh() override;

private:
  bool StoreProgramText();
  int FirstErrorLine;
};
