/*
 * Turns a typed algebraic expression into simplified text and, apart from that, offers callers a
 * parse they can continue step by step. The button's path runs from Input through
 * SimplifyGepExpressionText to Output and touches neither Reader nor Variables. The parse methods
 * share one Reader, which ParseExpression creates; the others go on from where it stands, so they
 * return null until ParseExpression has been called.
 */
#include "pages/ExpressionSimplifierDialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdio>

#include "models/gep/GepParser.h"
#include "pages/PageFields.h"

namespace
{
// Bytes of the simplified text shown.
const int OutputSize = 8000;
} // namespace

CAlgebraTest::CAlgebraTest(QWidget* parent) : QDialog(parent)
{
  Variables.Init();
  setWindowTitle(QStringLiteral("Algebraic simplification"));
  auto* layout = new QVBoxLayout(this);
  auto* inputGroup = new QGroupBox(QStringLiteral("Expression to simplify"), this);
  auto* inputLayout = new QVBoxLayout(inputGroup);
  Input = new QPlainTextEdit(inputGroup);
  inputLayout->addWidget(Input);
  layout->addWidget(inputGroup);
  auto* outputGroup = new QGroupBox(QStringLiteral("Simplified expression"), this);
  auto* outputLayout = new QVBoxLayout(outputGroup);
  Output = new QPlainTextEdit(outputGroup);
  Output->setReadOnly(true);
  outputLayout->addWidget(Output);
  layout->addWidget(outputGroup);
  auto* buttons = new QHBoxLayout();
  Simplify = new QPushButton(QStringLiteral("Simplify"), this);
  Simplify->setDefault(true);
  auto* exitButton = new QPushButton(QStringLiteral("Exit"), this);
  buttons->addStretch(1);
  buttons->addWidget(Simplify);
  buttons->addWidget(exitButton);
  layout->addLayout(buttons);
  connect(Simplify, &QPushButton::clicked, this, &CAlgebraTest::OnSimplify);
  connect(exitButton, &QPushButton::clicked, this, &QDialog::reject);
  Input->setFocus();
}

void CAlgebraTest::OnSimplify()
{
  Output->clear();
  QByteArray input = ReadBoundedText(Input->toPlainText(), 2000);
  char output[OutputSize];
  SimplifyGepExpressionText(input.constData(), output, sizeof(output));
  Output->setPlainText(QString::fromUtf8(output));
  Input->setFocus();
}

CAlgebraTest::~CAlgebraTest()
{
  // The reader was given the address of Variables, so it goes before that list is emptied.
  Reader.reset();
  ClearVariables();
}

void CAlgebraTest::ClearVariables() { Variables.Clear(); }

GepNode* CAlgebraTest::ParseExpression(const char* text, char* message)
{
  // The reader gets a pointer into this member copy, so the caller's text need not outlive the
  // call although ParseList and the other methods go on later.
  ParsedText = QByteArray(text);
  Reader = std::make_unique<GepExpressionReader>(ParsedText.constData(), &Variables);
  GepNode* tree = Reader->ParseExpression();
  // A message too long for the buffer is cut, and snprintf still ends it with a zero.
  snprintf(message, GepParseMessageSize, "%s", Reader->Message());
  return tree;
}

GepNode* CAlgebraTest::ParseList() { return Reader ? Reader->ParseList() : nullptr; }

GepNode* CAlgebraTest::ParseListOrExpression(bool list)
{
  return Reader ? Reader->ParseListOrExpression(list) : nullptr;
}

GepNode* CAlgebraTest::ParseMore(bool list) { return Reader ? Reader->ParseMore(list) : nullptr; }
