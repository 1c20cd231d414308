// The system preferences dialog: the default model type, the number of
// worker threads and their priority. OK stores the changed settings and
// writes them only when something changed.
#pragma once

#include <QDialog>

class QComboBox;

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

private:
  QComboBox* ModelTypes;
  QComboBox* Threads;
  QComboBox* Priorities;
};
