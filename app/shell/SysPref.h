// The system preferences dialog: the default model type, the number of
// worker threads and their priority. OK stores the changed settings and
// writes them only when something changed.
#pragma once

#include <QDialog>

class QComboBox;
class QGroupBox;
class QLineEdit;

// The program-wide default encryption password: empty at start, never
// stored. The dialog carries it in a hidden box; nothing else sets it.
extern char DefaultEncryptionPassword[100];

// The priorities offered, in display order.
struct PriorityRow
{
  const char* Name;
  int Value;
};
extern const PriorityRow PriorityTable[];
extern const int PriorityCount;

class CSysPref : public QDialog
{
public:
  explicit CSysPref(QWidget* parent);
  void accept() override;

  QComboBox* ModelTypeList() const { return ModelTypes; }
  QComboBox* ThreadList() const { return Threads; }
  QComboBox* PriorityList() const { return Priorities; }
  // "Default encryption password", kept hidden with its box and note.
  QGroupBox* PasswordGroup() const { return Password; }
  QLineEdit* PasswordBox() const { return PasswordText; }

private:
  QComboBox* ModelTypes;
  QComboBox* Threads;
  QComboBox* Priorities;
  QGroupBox* Password;
  QLineEdit* PasswordText;
};
