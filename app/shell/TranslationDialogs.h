// Translating the model from the desktop: the "Generating source code..."
// box while the translator writes, then the translation report with the
// generated files, or the translator's message.
#pragma once

#include <QDialog>

class QTreeWidget;
struct PathListNode;

class CTransProgress : public QDialog
{
public:
  explicit CTransProgress(QWidget* parent);
};

class CTransReport : public QDialog
{
public:
  CTransReport(const PathListNode* files, QWidget* parent);
  QTreeWidget* FileList() const { return Files; }

private:
  QTreeWidget* Files;
};

// The message of a failed translation whose translator gave no reason.
QString TranslationFailureText(const char* message, int language);

// Translates the project's model into its translation output file with
// its language; true when it succeeded (after the report dialog).
bool TranslateModelInteractive(QWidget* parent);
