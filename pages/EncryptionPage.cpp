/*
 * Edits two project settings, whether to encrypt and with which password. A click on the check box
 * goes to the project at once and the controls are then set again from the project, while the
 * password stays in its box until OnKillActive copies it. InitialisePage has to fill the box
 * first, or leaving the page would replace the stored password with empty text.
 */
#include "pages/EncryptionPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

#include "app/shell/SysPref.h"
#include "foundation/TextFunctions.h"
#include "project/ProjectClass.h"

CModelEncrypt::CModelEncrypt()
    : CModelPage("Encryption"), EncryptBox(nullptr), PasswordLabel(nullptr), PasswordBox(nullptr)
{
}

void CModelEncrypt::InitialisePage()
{
  auto* layout = new QGridLayout(this);
  EncryptBox = new QCheckBox(QStringLiteral("Encrypt the KAVEX project file"), this);
  layout->addWidget(EncryptBox, 0, 0, 1, 2);
  PasswordLabel = new QLabel(QStringLiteral("Encryption password:"), this);
  layout->addWidget(PasswordLabel, 1, 0);
  PasswordBox = new QLineEdit(this);
  // The project keeps at most 99 characters and its terminator.
  PasswordBox->setMaxLength(static_cast<int>(sizeof(ProjectClass::EncryptionPassword)) - 1);
  layout->addWidget(PasswordBox, 1, 1);
  layout->addWidget(new QLabel(QStringLiteral("(Passwords are case sensitive)"), this), 2, 1);
  layout->setRowStretch(3, 1);
  // The clicked signal reports user clicks and not setChecked, so the setChecked in Refresh does
  // not lead back into OnEncryptClicked.
  connect(EncryptBox, &QCheckBox::clicked, this, &CModelEncrypt::OnEncryptClicked);
  // The password is shown once, when the page is built; leaving the page
  // stores what the box then holds.
  PasswordBox->setText(QString::fromUtf8(Project()->EncryptionPassword));
  Refresh();
  EncryptBox->setFocus();
}

// Leaves the password text alone, because it also runs after a click, when the box may hold text
// not yet stored.
void CModelEncrypt::Refresh()
{
  ProjectClass* project = Project();
  EncryptBox->setChecked(project->EncryptProjectFile != 0);
  PasswordBox->setEnabled(project->EncryptProjectFile != 0);
  PasswordLabel->setEnabled(project->EncryptProjectFile != 0);
}

void CModelEncrypt::OnEncryptClicked(bool on)
{
  ProjectClass* project = Project();
  project->EncryptProjectFile = on ? 1 : 0;
  if (on)
  {
    // Just an empty box gets the default, so switching encryption off and on again keeps a typed
    // password.
    if (PasswordBox->text().isEmpty())
      PasswordBox->setText(QString::fromUtf8(DefaultEncryptionPassword));
    PasswordBox->setFocus();
  }
  Refresh();
  MarkModified();
}

bool CModelEncrypt::OnKillActive()
{
  ProjectClass* project = Project();
  if (!project || !PasswordBox)
    return true;
  const QByteArray text = PasswordBox->text().toUtf8();
  CopyStringBounded(project->EncryptionPassword, text.constData(),
                    static_cast<int>(sizeof(project->EncryptionPassword)));
  return CModelPage::OnKillActive();
}
