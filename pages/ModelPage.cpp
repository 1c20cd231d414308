#include "pages/ModelPage.h"

#include <QLabel>
#include <QVBoxLayout>

#include "foundation/UiHooks.h"
#include "project/ProjectClass.h"

CModelPage::CModelPage(const char* caption, QWidget* parent)
    : QWidget(parent), CaptionText(caption), Initialised(false)
{
}

void CModelPage::EnsureInitialised()
{
  if (Initialised)
    return;
  Initialised = true;
  InitialisePage();
}

void CModelPage::OnSetActive()
{
  EnsureInitialised();
  if (Project())
    Refresh();
}

bool CModelPage::OnKillActive() { return true; }

ProjectClass* CModelPage::Project() const { return CurrentProject; }

void CModelPage::MarkModified() { SetDocumentModified(true); }

CUnavailablePage::CUnavailablePage(const char* caption) : CModelPage(caption) {}

void CUnavailablePage::InitialisePage()
{
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("This page is not available in this version."), this));
  layout->addStretch(1);
}
