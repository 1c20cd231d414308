/*
 * Implements two pages that write the user's clicks directly to the project. The missing-data page
 * stores flags and then sets its buttons again from the project through Refresh. The initial-split
 * page lists the predictor variables and toggles two marks on each, keeping at most one variable
 * forced as the first split after a mark is set. Its list is rebuilt when the page is activated,
 * as the rows refer to the project's own variable objects.
 */
#include "pages/TreePages.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/shell/FrameServices.h"
#include "pages/CheckList.h"
#include "project/ProjectClass.h"
#include "project/VarClass.h"

CModelMissing::CModelMissing()
    : CModelPage("Missing data"), UseSurrogates(nullptr), MostProbable(nullptr),
      AlwaysCompute(nullptr), OnlyForMissing(nullptr), AllPredictors(nullptr),
      CompetitorsOnly(nullptr)
{
}

void CModelMissing::InitialisePage()
{
  auto* layout = new QVBoxLayout(this);
  auto* how = new QGroupBox(QStringLiteral("How to classify rows with missing predictor values"), this);
  auto* howLayout = new QVBoxLayout(how);
  UseSurrogates = new QCheckBox(QStringLiteral("Use surrogate splitters"), how);
  MostProbable = new QCheckBox(QStringLiteral("Put rows in the most probable group"), how);
  howLayout->addWidget(UseSurrogates);
  howLayout->addWidget(MostProbable);
  auto* when = new QGroupBox(QStringLiteral("When to compute surrogate splitters"), this);
  auto* whenLayout = new QVBoxLayout(when);
  // Qt makes radios with the same parent exclusive, so giving each pair its own group box keeps
  // the two choices independent.
  AlwaysCompute = new QRadioButton(QStringLiteral("Always compute surrogate splitters"), when);
  OnlyForMissing = new QRadioButton(QStringLiteral("Only compute surrogates for missing values"), when);
  whenLayout->addWidget(AlwaysCompute);
  whenLayout->addWidget(OnlyForMissing);
  auto* which = new QGroupBox(QStringLiteral("Which predictors to try as surrogates"), this);
  auto* whichLayout = new QVBoxLayout(which);
  AllPredictors = new QRadioButton(QStringLiteral("Check all predictor variables"), which);
  CompetitorsOnly = new QRadioButton(QStringLiteral("Check only competitor splitters"), which);
  whichLayout->addWidget(AllPredictors);
  whichLayout->addWidget(CompetitorsOnly);
  layout->addWidget(how);
  layout->addWidget(when);
  layout->addWidget(which);
  layout->addStretch(1);
  // Connects a button to a flag. A check box stores its new state and ignores the value argument;
  // a radio stores the fixed value. Clicking CompetitorsOnly therefore writes 1 and AllPredictors
  // writes 0 to the same field.
  auto store = [this](QAbstractButton* button, unsigned char ProjectClass::*field, bool value) {
    connect(button, &QAbstractButton::clicked, this, [this, button, field, value](bool checked) {
      Project()->*field = (qobject_cast<QCheckBox*>(button) ? checked : value) ? 1 : 0;
      MarkModified();
      Refresh();
    });
  };
  store(UseSurrogates, &ProjectClass::UseSurrogateSplitters, true);
  store(MostProbable, &ProjectClass::MissingToMostProbableGroup, true);
  store(AlwaysCompute, &ProjectClass::AlwaysComputeSurrogates, true);
  store(OnlyForMissing, &ProjectClass::AlwaysComputeSurrogates, false);
  store(AllPredictors, &ProjectClass::SurrogatesFromCompetitorsOnly, false);
  store(CompetitorsOnly, &ProjectClass::SurrogatesFromCompetitorsOnly, true);
  // Needed here because OnSetActive only makes sure the page is initialised and does not refresh
  // it.
  Refresh();
}

// The order within a pair does not matter. If AlwaysCompute is checked and the flag is now 0, Qt
// ignores the request to uncheck it, but checking OnlyForMissing then unchecks it. Since
// setChecked does not emit clicked, nothing is stored again.
void CModelMissing::Refresh()
{
  ProjectClass* project = Project();
  UseSurrogates->setChecked(project->UseSurrogateSplitters);
  MostProbable->setChecked(project->MissingToMostProbableGroup);
  AlwaysCompute->setChecked(project->AlwaysComputeSurrogates);
  OnlyForMissing->setChecked(!project->AlwaysComputeSurrogates);
  AllPredictors->setChecked(!project->SurrogatesFromCompetitorsOnly);
  CompetitorsOnly->setChecked(project->SurrogatesFromCompetitorsOnly);
}

void CModelMissing::OnSetActive()
{
  // The page shows what it showed when initialised or last clicked.
  EnsureInitialised();
}

CModelIsplit::CModelIsplit() : CModelPage("Initial split"), List(nullptr) {}

void CModelIsplit::InitialisePage()
{
  auto* layout = new QVBoxLayout(this);
  auto* first = new QLabel(QStringLiteral(
      "If you wish, you can force KAVEX to make the initial split on a particular predictor "
      "variable. To do that, place a checkmark next to the variable you want used for the "
      "initial split."), this);
  first->setWordWrap(true);
  layout->addWidget(first);
  List = new CCheckList(this);
  List->SetColumns({{"Variable", 120}, {"Initial split", 70}, {"Preferred", 70}});
  // The item is the VarClass pointer given to AddRow, so the image follows the variable's current
  // marks and a redraw is enough after a change.
  List->CellImage = [](void* item, int column) {
    auto* variable = static_cast<VarClass*>(item);
    bool on = column == 1 ? variable->ForcedInitialSplit : variable->PreferredSplitter;
    return on ? CHECK_IMAGE_SET : CHECK_IMAGE_EMPTY;
  };
  List->CellClicked = [this](int row, int column) { OnCellClicked(row, column); };
  layout->addWidget(List);
  auto* second = new QLabel(QStringLiteral(
      "If two variables generate equally good splits and one of them is marked as \"Preferred\", "
      "then the preferred variable will be used for the split.  You may mark more than one "
      "variable as preferred."), this);
  second->setWordWrap(true);
  layout->addWidget(second);
}

void CModelIsplit::OnSetActive()
{
  EnsureInitialised();
  ProjectClass* project = Project();
  if (!project || !CheckVariablesOrShowError(project) || !CheckVariablesOrShowError(project))
    return;
  // Reached only after the variable check succeeds; otherwise the earlier rows stay. Clearing
  // first prevents duplicates on a second visit.
  List->Clear();
  for (VarClass* variable = project->Variables; variable; variable = variable->Next)
    if (variable->Role == ROLE_PREDICTOR)
      List->AddRow(QString::fromUtf8(variable->Name), variable);
}

// Column 1 toggles the forced split, which is exclusive, and the preferred mark can be set on
// several variables. Clicks on the name column or on a row without an item change nothing.
void CModelIsplit::OnCellClicked(int row, int column)
{
  auto* variable = static_cast<VarClass*>(List->Item(row));
  if (!variable || column == 0)
    return;
  if (column == 1)
  {
    variable->ForcedInitialSplit = !variable->ForcedInitialSplit;
    // Only setting a mark clears the others. With A marked, a click on B leaves B alone; a second
    // click on B leaves none. The walk covers all project variables, so a mark left on one that is
    // no longer a predictor goes too.
    if (variable->ForcedInitialSplit)
      for (VarClass* other = Project()->Variables; other; other = other->Next)
        if (other != variable && other->ForcedInitialSplit)
        {
          other->ForcedInitialSplit = false;
          List->RedrawRow(List->FindRow(other));
        }
  }
  else
    variable->PreferredSplitter = !variable->PreferredSplitter;
  List->RedrawRow(row);
  MarkModified();
}
