#include "pages/ModelPage.h"

#include <QComboBox>
#include <QEvent>
#include <QHash>
#include <QLabel>
#include <QMultiHash>
#include <QVBoxLayout>

#include "foundation/UiHooks.h"
#include "pages/PageServices.h"
#include "project/ProjectClass.h"

CModelPage::CModelPage(const char* caption, QWidget* parent)
    : QWidget(parent), CaptionText(caption), Initialised(false)
{
}

namespace
{
// Keeps each label of the page as enabled as the field it names (its
// buddy), whichever of the two a page's enable rule touched last: a label
// never looks usable beside a greyed field.
class LabelFollower : public QObject
{
public:
  explicit LabelFollower(QWidget* page) : QObject(page)
  {
    for (QLabel* label : page->findChildren<QLabel*>())
      if (QWidget* field = label->buddy())
      {
        Labels.insert(field, label);
        Fields.insert(label, field);
        field->installEventFilter(this);
        label->installEventFilter(this);
        Follow(label, field);
      }
  }

  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (event->type() == QEvent::EnabledChange)
    {
      for (QLabel* label : Labels.values(watched))
        Follow(label, static_cast<QWidget*>(watched));
      if (QWidget* field = Fields.value(watched))
        Follow(static_cast<QLabel*>(watched), field);
    }
    return false;
  }

private:
  static void Follow(QLabel* label, QWidget* field)
  {
    if (label->isEnabled() != field->isEnabled())
      label->setEnabled(field->isEnabled());
  }

  QMultiHash<QObject*, QLabel*> Labels; // the labels of each field
  QHash<QObject*, QWidget*> Fields;     // the field of each label
};
} // namespace

void CModelPage::EnsureInitialised()
{
  if (Initialised)
    return;
  Initialised = true;
  InitialisePage();
  new LabelFollower(this);
}

void CModelPage::OnSetActive()
{
  EnsureInitialised();
  if (Project())
    Refresh();
}

bool CModelPage::OnKillActive() { return true; }

void CModelPage::FollowModelType(bool own, QComboBox* modelTypeCombo)
{
  // A combo's list lives in a popup window of its own and follows its
  // combo: disabling it, or what it holds, would keep it greyed once the
  // combo is usable again.
  for (QWidget* widget : findChildren<QWidget*>())
    if (widget->window() == window() && !IsPartOf(modelTypeCombo, widget))
      widget->setEnabled(own);
  if (own || !modelTypeCombo)
    return;
  // The combo stays usable inside whatever holds it.
  for (QWidget* holder = modelTypeCombo; holder && holder != this; holder = holder->parentWidget())
    holder->setEnabled(true);
}

ProjectClass* CModelPage::Project() const { return CurrentProject; }

void CModelPage::MarkModified() { SetDocumentModified(true); }

CUnavailablePage::CUnavailablePage(const char* caption) : CModelPage(caption) {}

void CUnavailablePage::InitialisePage()
{
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("This page is not available in this version."), this));
  layout->addStretch(1);
}
