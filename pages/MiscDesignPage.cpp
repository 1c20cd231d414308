/*
 * Shows the main settings of a decision tree on one page: split criterion, size limits,
 * validation, pruning, surrogate splitters and a category threshold. InitialisePage binds radio
 * groups and the check box to settings by name and builds the number boxes from one table, whose
 * order decides where each box is placed. Refresh shows the project's values and enables the boxes
 * that belong to the current choices. OnKillActive reads the numbers back, together with the texts
 * that Refresh last showed.
 */
#include "pages/MiscDesignPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "project/ProjectClass.h"
#include "project/ValidationMethods.h"

namespace
{
// The boxes: label, setting, format and the bounds the other pages apply.
struct MiscBox
{
  const char* Label;
  NumberField Field;
};
// Position matters here: rows 0 to 2 go to the size group, 3 to 5 beside radios and the last one
// to the group at the bottom. Refresh also finds the folds, percent and allowance boxes by the
// indexes 3, 4 and 5.
const MiscBox MiscBoxes[] = {
    {"Minimum rows in a node:",
     {nullptr, "TreeMinRowsInNode", 50, "%d", 1, NoPageBound, NoPageBound, 1, nullptr}},
    {"Minimum size node to split:",
     {nullptr, "TreeMinNodeToSplit", 50, "%d", NoPageBound, NoPageBound, NoPageBound, 1, nullptr}},
    {"Maximum tree levels:",
     {nullptr, "TreeMaxLevels", 50, "%d", NoPageBound, NoPageBound, NoPageBound, 1, nullptr}},
    {"V-fold cross-validation trees:",
     {nullptr, "TreeCvFolds", 50, "%d", NoPageBound, NoPageBound, NoPageBound, 1, nullptr}},
    {"Random percent of rows:",
     {nullptr, "TreeValidationPercent", 50, "%d", 5, 90, 90, 1, nullptr}},
    {"Allow this many S.E. from min.:",
     {nullptr, "TreePruneSeAllowance", 50, "%.3lf", 0, NoPageBound, NoPageBound, 1, nullptr}},
    {"Use cluster analysis rather than exhaustive search to group target categories if there "
     "are more than this number of predictor categories:",
     {nullptr, "ClusterCategoryThreshold", 200, "%d", 1, 30, 30, 1, nullptr}}};
const int MiscBoxCount = sizeof(MiscBoxes) / sizeof(MiscBoxes[0]);
} // namespace

CModelMisc::CModelMisc() : CModelPage("Design"), UseSurrogates(nullptr) {}

void CModelMisc::InitialisePage()
{
  auto* layout = new QGridLayout(this);
  auto refresh = [this]() { Refresh(); };
  auto* criterion = new QGroupBox(QStringLiteral("Decision tree fitting algorithm"), this);
  auto* criterionLayout = new QVBoxLayout(criterion);
  Criteria.Bind("SplitCriterion", STORE_WHEN_CHECKED, refresh);
  // The numbers are the codes stored in SplitCriterion, not display positions, so the entries can
  // be reordered but not renumbered.
  const std::pair<const char*, int> criteria[] = {
      {"Gini", 2}, {"Entropy", 3}, {"Misclassification cost", 5}, {"Variance (regression)", 1}};
  for (const auto& item : criteria)
    criterionLayout->addWidget(Criteria.Add(criterion, item.first, item.second));
  layout->addWidget(criterion, 0, 0);

  // Each box goes into the grid of its group, its label before it.
  auto* size = new QGroupBox(QStringLiteral("Tree size controls"), this);
  auto* sizeLayout = new QGridLayout(size);
  auto* validation =
      new QGroupBox(QStringLiteral("Method for validating and pruning the tree"), this);
  auto* validationLayout = new QGridLayout(validation);
  Validation.Bind("TreeValidationMethod", STORE_WHEN_CHECKED, refresh);
  validationLayout->addWidget(
      Validation.Add(validation, "No validation, use full tree", VALIDATION_NONE), 0, 0);
  validationLayout->addWidget(
      Validation.Add(validation, "V-fold cross-validation trees:", VALIDATION_CROSS_VALIDATION), 1, 0);
  validationLayout->addWidget(
      Validation.Add(validation, "Random percent of rows:", VALIDATION_RANDOM_PERCENT), 2, 0);
  Pruning.Bind("TreePruneMethod", STORE_WHEN_CHECKED, refresh);
  const char* pruneNames[4] = {"Prune to minimum cross-validated error",
                               "Allow 1 standard error from minimum",
                               "Allow this many S.E. from min.:", "Do not prune the tree"};
  // The stored code is the position plus 1, and the grid row is the position plus 3. The third
  // text thus has code 3 and sits in row 5.
  for (int i = 0; i < 4; i++)
    validationLayout->addWidget(Pruning.Add(validation, pruneNames[i], i + 1), 3 + i, 0);
  auto* other = new QGroupBox(this);
  auto* otherLayout = new QGridLayout(other);
  UseSurrogates = new QCheckBox(QStringLiteral("Use surrogate splitters"), other);
  otherLayout->addWidget(UseSurrogates, 0, 0, 1, 2);
  BindFlagBox(UseSurrogates, "UseSurrogateSplitters", refresh);

  Numbers.clear();
  for (int i = 0; i < MiscBoxCount; i++)
  {
    // Works on a copy, since the table is constant and holds no edit box.
    NumberField field = MiscBoxes[i].Field;
    // The box starts as a child of the page. Adding it to the layout of a group below makes that
    // group its parent.
    field.Edit = new QLineEdit(this);
    if (i < 3)
    {
      sizeLayout->addWidget(new QLabel(QString::fromUtf8(MiscBoxes[i].Label), size), i, 0);
      sizeLayout->addWidget(field.Edit, i, 1);
    }
    else if (i < 6)
    {
      // Beside the radio of the same text.
      static const int rows[3] = {1, 2, 5};
      // For i = 5, the S.E. allowance, rows[2] gives grid row 5, the row of the pruning radio with
      // code 3.
      validationLayout->addWidget(field.Edit, rows[i - 3], 1);
    }
    else
    {
      auto* text = new QLabel(QString::fromUtf8(MiscBoxes[i].Label), other);
      text->setWordWrap(true);
      otherLayout->addWidget(text, 1, 0);
      otherLayout->addWidget(field.Edit, 1, 1);
    }
    Numbers.push_back(field);
  }
  layout->addWidget(size, 0, 1);
  layout->addWidget(validation, 1, 0, 1, 2);
  layout->addWidget(other, 2, 0, 1, 2);
  layout->setRowStretch(3, 1);
}

// The number boxes must exist before this goes past the project check, because Numbers is indexed
// directly at the end.
void CModelMisc::Refresh()
{
  ProjectClass* project = Project();
  if (!project)
    return;
  Criteria.Show(project, -1);
  Validation.Show(project, -1);
  Pruning.Show(project, -1);
  ShowFlagBox(project, UseSurrogates, "UseSurrogateSplitters");
  // Fills Shown with the texts put in the boxes, which OnKillActive passes on when it reads them.
  ShowFieldTable(project, Numbers, &Shown);
  // Each box is usable with the choice it belongs to.
  Numbers[3].Edit->setEnabled(project->TreeValidationMethod == VALIDATION_CROSS_VALIDATION);
  Numbers[4].Edit->setEnabled(project->TreeValidationMethod == VALIDATION_RANDOM_PERCENT);
  Numbers[5].Edit->setEnabled(project->TreePruneMethod == 3);
}

bool CModelMisc::OnKillActive()
{
  ProjectClass* project = Project();
  // Numbers is empty until InitialisePage has run, so a page that was not built leaves the project
  // as it is.
  if (!project || Numbers.empty())
    return true;
  ReadFieldTable(project, Numbers, Shown);
  return true;
}
