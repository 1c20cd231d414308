/*
 * Runs the common part of a page for one model type. Activation fills the type combo, shows the
 * number boxes and ends with Refresh, so that the page's rules see the values just shown. Shown
 * holds the displayed texts that ReadFields later compares with the boxes.
 */
#include "pages/ModelTypePage.h"

#include <QComboBox>

#include "app/shell/FrameServices.h"
#include "pages/ModelPageControls.h"
#include "pages/PageServices.h"
#include "project/ProjectClass.h"

CModelTypePage::CModelTypePage(const char* caption, int modelType)
    : CModelPage(caption), ModelTypeList(nullptr), PageType(modelType)
{
}

void CModelTypePage::OnSetActive()
{
  EnsureInitialised();
  if (!Project())
    return;
  ShowTypeAndFields();
  ShowOtherControls();
  Refresh();
}

// ModelTypeList stays null until this runs, so it must come before the first ShowTypeAndFields.
// The activated signal fires on a user's choice only, so selecting an entry from code stores
// nothing.
QComboBox* CModelTypePage::AddModelTypeCombo()
{
  ModelTypeList = new QComboBox(this);
  connect(ModelTypeList, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
    ApplyModelTypeChoice(Project(), ModelTypeList);
    Refresh();
  });
  return ModelTypeList;
}

bool CModelTypePage::IsPageType() const { return Project() && Project()->ModelType == PageType; }

void CModelTypePage::ShowTypeAndFields()
{
  ProjectClass* project = Project();
  FillModelTypeCombo(project, ModelTypeList, project->ModelType);
  EnsureCategoriesOrShowError(project, false);
  ShowFieldTable(project, Fields, &Shown);
}

void CModelTypePage::EnableControls(bool on) { FollowModelType(on, ModelTypeList); }

void CModelTypePage::ReadFields(const std::function<void(NumberField& field)>& adjust)
{
  ReadFieldTable(Project(), Fields, Shown, adjust);
}
