// "Algebraic simplification": the user types an algebraic expression and
// sees it simplified by the GEP simplifier and written back as GEP
// expression text. It needs no project data.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <memory>

#include "models/gep/GepParser.h"

class QPlainTextEdit;
class QPushButton;

class CAlgebraTest : public QDialog
{
public:
  explicit CAlgebraTest(QWidget* parent);
  ~CAlgebraTest() override;

  // The "Simplify" button.
  void OnSimplify();

  // Parses a whole expression of text; message (GepParseMessageSize bytes)
  // gets the last error's text, empty without error. Later parses go on in
  // the same text. The variables met are listed in Variables.
  GepNode* ParseExpression(const char* text, char* message);
  // Parses that no button runs, going on where the last parse stopped: a
  // comma list as right-nested comma nodes, a list or one expression, and
  // ParseMore, which first clears the last error and its ending token.
  GepNode* ParseList();
  GepNode* ParseListOrExpression(bool list);
  GepNode* ParseMore(bool list);
  // Deletes the variables met and empties the list.
  void ClearVariables();

  GepParsedVariables Variables;

  QPlainTextEdit* Input;
  QPlainTextEdit* Output;
  QPushButton* Simplify;

private:
  QByteArray ParsedText;                     // the text being parsed
  std::unique_ptr<GepExpressionReader> Reader; // its parse, or none
};
