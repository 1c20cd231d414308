/*
 * Shows the global settings for model type, thread count and priority in a dialog and writes them
 * back on OK. The constructor fills each list from GlobalConfig and keeps the real value as item
 * data, so accept reads values instead of labels or positions. Cancel goes to reject and leaves
 * GlobalConfig untouched.
 */
#include "app/shell/SysPref.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <cstdio>

#include "app/shell/FrameServices.h"
#include "foundation/Config.h"
#include "foundation/TextFunctions.h"
#include "project/ProjectClass.h"

char DefaultEncryptionPassword[100] = "";

// The first row doubles as the fallback selection for a stored priority that matches no row.
const PriorityRow PriorityTable[] = {{"Normal", 0}, {"Below normal", -1}, {"Low", -2}};
const int PriorityCount = sizeof(PriorityTable) / sizeof(PriorityTable[0]);

namespace
{
const int MostThreads = 16;

// Qt's parent chain owns the group, its form and the returned list, so the caller keeps a plain
// pointer and deletes nothing.
QComboBox* AddGroup(QVBoxLayout* layout, QWidget* parent, const char* title, const char* label)
{
  auto* group = new QGroupBox(QString::fromUtf8(title), parent);
  auto* form = new QFormLayout(group);
  auto* combo = new QComboBox(group);
  form->addRow(QString::fromUtf8(label), combo);
  layout->addWidget(group);
  return combo;
}
} // namespace

CSysPref::CSysPref(QWidget* parent) : QDialog(parent)
{
  setWindowTitle(QStringLiteral("System preferences"));
  auto* layout = new QVBoxLayout(this);
  ModelTypes = AddGroup(layout, this, "Default type of model to build", "");
  Threads = AddGroup(layout, this, "Multi-core CPU execution control", "Max. execution threads:");
  Priorities = AddGroup(layout, this, "Execution priority", "");
  // The password is not offered: group, box and note stay hidden.
  Password = new QGroupBox(QStringLiteral("Default encryption password"), this);
  auto* passwordLayout = new QVBoxLayout(Password);
  PasswordText = new QLineEdit(Password);
  auto* note = new QLabel(QStringLiteral("(Passwords are case sensitive)"), Password);
  passwordLayout->addWidget(PasswordText);
  passwordLayout->addWidget(note);
  layout->addWidget(Password);
  PasswordText->hide();
  note->hide();
  Password->hide();
  PasswordText->setText(QString::fromUtf8(DefaultEncryptionPassword));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);

  FillModelTypeCombo(CurrentProject, ModelTypes, GlobalConfig.DefModelType);
  // A stored priority of -1 matches the second row and selects index 1.
  int selected = 0;
  for (int i = 0; i < PriorityCount; i++)
  {
    Priorities->addItem(QString::fromUtf8(PriorityTable[i].Name), PriorityTable[i].Value);
    if (PriorityTable[i].Value == GlobalConfig.ExecutionPriority)
      selected = i;
  }
  Priorities->setCurrentIndex(selected);
  selected = 0;
  // Entry n sits at index n - 1, so a setting of 4 selects index 3. A setting outside 1 to 16
  // matches nothing and leaves the first entry selected.
  for (int n = 1; n <= MostThreads; n++)
  {
    char text[16]; // room for any int: the compiler checks that at -O1
    snprintf(text, sizeof(text), "%2d", n);
    Threads->addItem(QString::fromLatin1(text), n);
    if (n == GlobalConfig.MaxThreads)
      selected = n - 1;
  }
  Threads->setCurrentIndex(selected);
}

void CSysPref::accept()
{
  bool changed = false;
  // With nothing selected the index is -1 and the item data would read as 0, so the stored model
  // type is kept instead.
  if (ModelTypes->currentIndex() >= 0)
  {
    int type = ModelTypes->currentData().toInt();
    changed |= type != GlobalConfig.DefModelType;
    GlobalConfig.DefModelType = type;
  }
  int threads = Threads->currentData().toInt();
  changed |= threads != GlobalConfig.MaxThreads;
  GlobalConfig.MaxThreads = threads;
  int priority = Priorities->currentData().toInt();
  changed |= priority != GlobalConfig.ExecutionPriority;
  GlobalConfig.ExecutionPriority = priority;
  // The text is cut to 99 bytes, leaving room for the terminator, before it is compared; the
  // comparison thus sees exactly what would be stored.
  const QByteArray password = PasswordText->text().toUtf8().left(sizeof(DefaultEncryptionPassword) - 1);
  if (password != QByteArray(DefaultEncryptionPassword))
  {
    CopyStringBounded(DefaultEncryptionPassword, password.constData(),
                      sizeof(DefaultEncryptionPassword));
    changed = true;
  }
  if (changed)
    GlobalConfig.modified = true;
  // The flag may already be set by an earlier change elsewhere; then OK saves the configuration
  // even if nothing changed in this dialog.
  if (GlobalConfig.modified)
    GlobalConfig.Save();
  QDialog::accept();
}
