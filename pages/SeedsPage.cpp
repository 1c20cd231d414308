/*
 * Shows four seed settings in edit boxes and stores them when the page is left. Refresh fills the
 * boxes from the project, ShowDefaultSeeds fills them from the settings table, and OnKillActive
 * reads them back. A reset thus takes effect only once OnKillActive runs.
 */
#include "pages/SeedsPage.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "pages/PageFields.h"
#include "project/ModelSettings.h"

namespace
{
// SeedSettings, SeedLabels and SeedBoxes are matched by index, so their order must change
// together.
const char* const SeedSettings[4] = {"SeedModelBuild", "SeedSubsetRows", "SeedValidation",
                                     "SeedVariableImportance"};
const char* const SeedLabels[4] = {"Model build:", "Subset rows:", "Validation:",
                                   "Var. Importance:"};
} // namespace

CModelExtra::CModelExtra() : CModelPage("Misc."), SeedBoxes{} {}

void CModelExtra::InitialisePage()
{
  auto* layout = new QVBoxLayout(this);
  // Rows are added in index order, which puts each label beside the box of its own setting.
  auto* group = new QGroupBox(QStringLiteral("Random number seeds"), this);
  auto* form = new QFormLayout(group);
  for (int i = 0; i < 4; i++)
  {
    SeedBoxes[i] = new QLineEdit(group);
    form->addRow(QString::fromUtf8(SeedLabels[i]), SeedBoxes[i]);
  }
  auto* reset = new QPushButton(QStringLiteral("Reset to default"), group);
  form->addRow(reset);
  layout->addWidget(group);
  layout->addStretch(1);
  connect(reset, &QPushButton::clicked, this, [this]() { ShowDefaultSeeds(); });
}

// The table default is cast to int so that the box shows a plain whole number.
void CModelExtra::ShowDefaultSeeds()
{
  // The defaults of the settings table are the program's default seeds.
  for (int i = 0; i < 4; i++)
    SeedBoxes[i]->setText(QString::number(static_cast<int>(SettingOf(SeedSettings[i])->Default)));
}

void CModelExtra::Refresh()
{
  for (int i = 0; i < 4; i++)
  {
    const NumberField field = {SeedBoxes[i], SeedSettings[i], 100, "%d", NoPageBound,
                               NoPageBound, NoPageBound, 1, nullptr};
    ShowNumberFields(Project(), &field, 1);
  }
}

bool CModelExtra::OnKillActive()
{
  // A null first box means InitialisePage has not run, so there is nothing to read.
  if (!Project() || !SeedBoxes[0])
    return true;
  for (int i = 0; i < 4; i++)
  {
    // This must stay the same as the description in Refresh, so that a seed is read back by the
    // rules it was shown with.
    const NumberField field = {SeedBoxes[i], SeedSettings[i], 100, "%d", NoPageBound,
                               NoPageBound, NoPageBound, 1, nullptr};
    ReadNumberFields(Project(), &field, 1);
  }
  return true;
}
