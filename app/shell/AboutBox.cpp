/*
 * Shows a modal dialog with the version line and an OK button. exec() returns once it closes, and
 * the box on the stack then deletes its child widgets.
 */
#include "app/shell/AboutBox.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

void ShowAboutBox(QWidget* parent)
{
  QDialog box(parent);
  box.setWindowTitle(QStringLiteral("About KAVEX"));
  auto* layout = new QVBoxLayout(&box);
  layout->addWidget(new QLabel(QStringLiteral("KAVEX version 10.10.0"), &box));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &box);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
  layout->addWidget(buttons);
  box.exec();
}
