// "Algebraic simplification": the user types an algebraic expression and
// sees it simplified by the GEP simplifier and written back as GEP
// expression text. It needs no project data.
#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

class CAlgebraTest : public QDialog
{
public:
  explicit CAlgebraTest(QWidget* parent);

  // The "Simplify" button.
  void OnSimplify();

  QPlainTextEdit* Input;
  QPlainTextEdit* Output;
  QPushButton* Simplify;
};
