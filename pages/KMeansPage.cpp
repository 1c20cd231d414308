/*
 * Builds the K-Means settings sheet and moves its values between the controls and the current
 * project. InitialisePage creates the controls and their handlers, OnSetActive fills them from the
 * project, and OnKillActive reads the text boxes back. Choices take a shorter path: a click on a
 * radio or check box stores the setting at once, marks the project modified and calls Refresh,
 * which redraws the choices and, through EnableControls, what can be used. Typed numbers wait in
 * their boxes until the page is left. FieldTable ties the number boxes to project fields and
 * limits, and its row order matters to the showing and the reading code.
 */
#include "pages/KMeansPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstring>

#include "app/shell/FrameServices.h"
#include "foundation/PathFunctions.h"
#include "foundation/TextFunctions.h"
#include "foundation/UiHooks.h"
#include "pages/ModelOptionGroups.h"
#include "pages/PageFields.h"
#include "pages/PageServices.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/ValidationMethods.h"

namespace
{
// Entry i is the code stored when SearchValidationRadios[i] is clicked, so the order has to match
// the radio texts in InitialisePage. Refresh looks through the same array to find the radio for a
// stored code.
const int SearchValidationCodes[3] = {VALIDATION_CROSS_VALIDATION, VALIDATION_RANDOM_PERCENT,
                                      VALIDATION_TRAINING_DATA};
// Sizes the table in FieldTable and the arrays its callers pass in, so a row added there needs
// this count raised as well.
const int KMeansFieldCount = 10;
const int NumberBuffer = 1000;
// Row of MaxBox in FieldTable. OnKillActive replaces that row's lower bound, so moving rows
// without changing this index would put the bound on another box.
const int MaxClustersField = 4;
// The two percent boxes, the last fields of the table.
const int FirstPercentField = 8;
} // namespace

// The widget pointers start null because the controls are made later, in InitialisePage.
// OnKillActive tests ClusterCountBox to tell whether that has happened.
CModelKMeans::CModelKMeans()
    : CModelPage("K-Means Clustering"), ModelTypeList(nullptr), FixedGroup(nullptr),
      ClusterCountBox(nullptr), SearchClusters(nullptr), MinBox(nullptr), MaxBox(nullptr),
      StepBox(nullptr), MaxStepsBox(nullptr), SearchRowsBox(nullptr), SearchValidationRadios{},
      SearchFoldsBox(nullptr), HoldoutBox(nullptr), Standardize(nullptr), ComputeImportance(nullptr),
      ReportCenters(nullptr), WriteCenters(nullptr), CenterFileBox(nullptr), Browse(nullptr),
      Validation(nullptr), Missing(nullptr), ClassifyGroup(nullptr), ClosestCluster(nullptr),
      GaussianRbf(nullptr), SigmaRadios{}, OptimizeWeights(nullptr)
{
}

// The radio, check box and combo handlers are tied to clicked and activated, which Qt sends for
// user actions and not for setChecked. Refresh can therefore set the controls from inside a
// handler without starting it again. The project is written before Refresh is called, since
// Refresh takes what it shows from there.
void CModelKMeans::InitialisePage()
{
  auto* layout = new QGridLayout(this);
  ModelTypeList = new QComboBox(this);
  layout->addWidget(ModelTypeList, 0, 1);

  FixedGroup = new QGroupBox(QStringLiteral("Fixed number of clusters"), this);
  auto* fixedLayout = new QGridLayout(FixedGroup);
  ClusterCountBox = new QLineEdit(FixedGroup);
  fixedLayout->addWidget(MakeBuddyLabel("Number of clusters:", ClusterCountBox, FixedGroup), 0, 0);
  fixedLayout->addWidget(ClusterCountBox, 0, 1);
  layout->addWidget(FixedGroup, 1, 0);

  auto* search = new QGroupBox(QStringLiteral("Search for optimal number of clusters"), this);
  auto* searchLayout = new QGridLayout(search);
  SearchClusters = new QCheckBox(QStringLiteral("Search for optimal num. clusters"), search);
  searchLayout->addWidget(SearchClusters, 0, 0, 1, 4);
  MinBox = new QLineEdit(search);
  MaxBox = new QLineEdit(search);
  StepBox = new QLineEdit(search);
  MaxStepsBox = new QLineEdit(search);
  SearchRowsBox = new QLineEdit(search);
  searchLayout->addWidget(MakeBuddyLabel("Min.", MinBox, search), 1, 0);
  searchLayout->addWidget(MinBox, 1, 1);
  searchLayout->addWidget(MakeBuddyLabel("Max.", MaxBox, search), 1, 2);
  searchLayout->addWidget(MaxBox, 1, 3);
  searchLayout->addWidget(MakeBuddyLabel("Step:", StepBox, search), 2, 0);
  searchLayout->addWidget(StepBox, 2, 1);
  searchLayout->addWidget(MakeBuddyLabel("Max. steps without change:", MaxStepsBox, search), 3, 0, 1, 3);
  searchLayout->addWidget(MaxStepsBox, 3, 3);
  searchLayout->addWidget(MakeBuddyLabel("% rows to use for search:", SearchRowsBox, search), 4, 0, 1, 3);
  searchLayout->addWidget(SearchRowsBox, 4, 3);
  const char* searchTexts[3] = {"Cross validate; folds:", "Hold-out sample %:", "Use training data"};
  for (int i = 0; i < 3; i++)
  {
    SearchValidationRadios[i] = MakePageRadio(searchTexts[i], search);
    searchLayout->addWidget(SearchValidationRadios[i], 5 + i, 0, 1, 3);
    // The lambda captures these copies by value, because the loop variables are gone by the time a
    // click arrives.
    QRadioButton* radio = SearchValidationRadios[i];
    const int code = SearchValidationCodes[i];
    connect(radio, &QRadioButton::clicked, this, [this, radio, code]() {
      if (!radio->isChecked())
        return;
      Project()->KMeansSearchValidation = code;
      MarkModified();
      Refresh();
    });
  }
  // Rows 5 and 6 are those of the first two search radios (5 + i above), which puts each box
  // beside the choice it belongs to. The third radio takes no number.
  SearchFoldsBox = new QLineEdit(search);
  HoldoutBox = new QLineEdit(search);
  searchLayout->addWidget(SearchFoldsBox, 5, 3);
  searchLayout->addWidget(HoldoutBox, 6, 3);
  layout->addWidget(search, 1, 1, 2, 1);

  auto* options = new QGroupBox(QStringLiteral("Options"), this);
  auto* optionsLayout = new QVBoxLayout(options);
  Standardize = new QCheckBox(QStringLiteral("Standardize predictor values"), options);
  ComputeImportance = new QCheckBox(QStringLiteral("Compute importance of variables"), options);
  optionsLayout->addWidget(Standardize);
  optionsLayout->addWidget(ComputeImportance);
  layout->addWidget(options, 2, 0);

  auto* positions = new QGroupBox(QStringLiteral("Positions of cluster centers"), this);
  auto* positionsLayout = new QGridLayout(positions);
  ReportCenters = new QCheckBox(QStringLiteral("Include positions of cluster centers in analysis report"), positions);
  WriteCenters = new QCheckBox(QStringLiteral("Write positions of cluster centers to a disk file:"), positions);
  CenterFileBox = new QLineEdit(positions);
  Browse = new QPushButton(QStringLiteral("Browse"), positions);
  positionsLayout->addWidget(ReportCenters, 0, 0, 1, 2);
  positionsLayout->addWidget(WriteCenters, 1, 0, 1, 2);
  positionsLayout->addWidget(CenterFileBox, 2, 0);
  positionsLayout->addWidget(Browse, 2, 1);
  layout->addWidget(positions, 3, 0, 1, 2);

  // These boxes hold whole numbers. The two search percent boxes are left out because they show a
  // stored fraction times 100, so 0.125 stands there as 12.5.
  for (QLineEdit* box : std::initializer_list<QLineEdit*>{ClusterCountBox, MinBox, MaxBox, StepBox, MaxStepsBox, SearchFoldsBox})
    AcceptDigitsOnly(box);
  Validation = new CValidationGroup(this, "No validation, use all data rows");
  Missing = new CMissingValueGroup(this, "Replace missing predictors with medians");
  layout->addWidget(Validation, 4, 0);
  layout->addWidget(Missing, 4, 1);

  ClassifyGroup = new QGroupBox(QStringLiteral("How to classify"), this);
  auto* classifyLayout = new QVBoxLayout(ClassifyGroup);
  ClosestCluster = MakePageRadio("Closest cluster (fast)", ClassifyGroup);
  GaussianRbf = MakePageRadio("Gaussian RBF (slow but accurate)", ClassifyGroup);
  classifyLayout->addWidget(ClosestCluster);
  classifyLayout->addWidget(GaussianRbf);
  const char* sigmaTexts[3] = {"Single sigma", "Sigma for each variable",
                               "Sigma for each variable and class"};
  for (int i = 0; i < 3; i++)
  {
    SigmaRadios[i] = MakePageRadio(sigmaTexts[i], ClassifyGroup);
    classifyLayout->addWidget(SigmaRadios[i]);
    QRadioButton* radio = SigmaRadios[i];
    connect(radio, &QRadioButton::clicked, this, [this, radio, i]() {
      if (!radio->isChecked())
        return;
      // The codes count from 1: the second radio (i = 1) stores 2, and Refresh compares with i + 1
      // in the same way.
      Project()->KMeansSigmaType = i + 1;
      MarkModified();
      Refresh();
    });
  }
  OptimizeWeights = new QCheckBox(QStringLiteral("Optimize center weights"), ClassifyGroup);
  classifyLayout->addWidget(OptimizeWeights);
  layout->addWidget(ClassifyGroup, 5, 0, 1, 2);
  // Both radios write one flag, so a single handler body serves them with the value to store
  // captured for each.
  const std::pair<QRadioButton*, bool> classifiers[] = {{ClosestCluster, false}, {GaussianRbf, true}};
  for (const auto& classifier : classifiers)
  {
    const bool gaussian = classifier.second;
    connect(classifier.first, &QRadioButton::clicked, this, [this, gaussian]() {
      Project()->KMeansGaussianClassify = gaussian;
      MarkModified();
      Refresh();
    });
  }
  // Row 6 holds no widget; giving it the stretch lets it take the spare height, so the groups
  // above stay together at the top.
  layout->setRowStretch(6, 1);

  // A new model type changes which controls are usable, so the page is refreshed after the choice
  // has been applied.
  connect(ModelTypeList, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
    ApplyModelTypeChoice(Project(), ModelTypeList);
    Refresh();
  });
  Validation->MethodChosen = [this](int method) {
    Project()->KMeansValidationMethod = method;
    MarkModified();
    Refresh();
  };
  Missing->Chosen = [this](int choice) {
    Project()->KMeansMissingValues = choice;
    MarkModified();
    Refresh();
  };
  // Pairs each check box with its flag in the project through a pointer to member, so one handler
  // can serve them all. A new check box needs a row here and a line in Refresh.
  const std::pair<QCheckBox*, unsigned char ProjectClass::*> checks[] = {
      {SearchClusters, &ProjectClass::KMeansSearchClusters},
      {Standardize, &ProjectClass::KMeansStandardize},
      {ComputeImportance, &ProjectClass::KMeansComputeImportance},
      {ReportCenters, &ProjectClass::KMeansReportCenters},
      {WriteCenters, &ProjectClass::KMeansWriteCenters},
      {OptimizeWeights, &ProjectClass::KMeansOptimizeWeights}};
  for (const auto& check : checks)
  {
    unsigned char ProjectClass::*field = check.second;
    connect(check.first, &QCheckBox::clicked, this, [this, field](bool on) {
      Project()->*field = on ? 1 : 0;
      MarkModified();
      Refresh();
    });
  }
  // A cancelled dialog leaves both the project and the box as they were. A chosen path is stored
  // at once, without waiting for the page to be left.
  connect(Browse, &QPushButton::clicked, this, [this]() {
    char chosen[DIALOG_PATH_SIZE];
    if (!ChooseSaveFile("Select file where cluster centers will be written", 0x200000,
                        "Comma delimited (*.CSV)|*.csv", "", ".csv", "", chosen))
      return;
    AddDefaultExtension(chosen, "csv", sizeof(chosen));
    ProjectClass* project = Project();
    CopyStringBounded(project->KMeansCenterFileName, chosen, sizeof(project->KMeansCenterFileName));
    // The box is filled from the stored field and not from the chosen path, so a path cut to the
    // field's size is shown as it was kept.
    CenterFileBox->setText(QString::fromUtf8(project->KMeansCenterFileName));
    MarkModified();
  });
}

// Copies the table to the caller, whose array must have room for KMeansFieldCount rows. The rows
// carry live widget pointers, so the page has to be initialised first. The minimum must stay ahead
// of the maximum, whose bound depends on it, and the two fractions must stay last, from
// FirstPercentField on.
void CModelKMeans::FieldTable(NumberField* fields) const
{
  const NumberField table[KMeansFieldCount] = {
      {Validation->FoldsBox, "KMeansCvFolds", NumberBuffer, "%d", 2, NoPageBound, NoPageBound, 1, nullptr},
      {Validation->PercentBox, "KMeansValidationPercent", NumberBuffer, "%d", 1, 90, 90, 1, nullptr},
      {ClusterCountBox, "KMeansClusterCount", NumberBuffer, "%d", 1, NoPageBound, NoPageBound, 1, nullptr},
      {MinBox, "KMeansSearchMinClusters", NumberBuffer, "%d", 1, NoPageBound, NoPageBound, 1, nullptr},
      // Above the minimum just stored (its bound is set when read).
      {MaxBox, "KMeansSearchMaxClusters", NumberBuffer, "%d", 2, NoPageBound, NoPageBound, 1, nullptr},
      {StepBox, "KMeansSearchStep", NumberBuffer, "%d", 1, NoPageBound, NoPageBound, 1, nullptr},
      {SearchFoldsBox, "KMeansSearchCvFolds", NumberBuffer, "%d", 2, NoPageBound, NoPageBound, 1, nullptr},
      {MaxStepsBox, "KMeansSearchMaxStepsWithoutChange", NumberBuffer, "%d", 1, NoPageBound, NoPageBound, 1, nullptr},
      // Percents shown, fractions stored.
      {HoldoutBox, "KMeansSearchHoldoutFraction", NumberBuffer, "", 0.05, 0.95, 0.95, 100, nullptr},
      {SearchRowsBox, "KMeansSearchRowFraction", NumberBuffer, "", 0.001, 1.0, 1.0, 100, nullptr}};
  for (int i = 0; i < KMeansFieldCount; i++)
    fields[i] = table[i];
}

void CModelKMeans::OnSetActive()
{
  // The controls have to exist before anything below fills them.
  EnsureInitialised();
  ProjectClass* project = Project();
  if (!project)
    return;
  FillModelTypeCombo(project, ModelTypeList, project->ModelType);
  Refresh();
  EnsureCategoriesOrShowError(project, false);
  NumberField fields[KMeansFieldCount];
  FieldTable(fields);
  // Shows rows 0 to 7, the whole numbers. The two fractions that follow are written separately,
  // times 100: a stored 0.2 appears as 20.
  ShowNumberFields(project, fields, 8);
  ShowFormattedNumber(HoldoutBox, project->KMeansSearchHoldoutFraction * 100, 7, 12);
  ShowFormattedNumber(SearchRowsBox, project->KMeansSearchRowFraction * 100, 7, 12);
  // Taken from the boxes after formatting, so that OnKillActive compares with exactly the text the
  // user was given.
  ShownPercents[0] = HoldoutBox->text();
  ShownPercents[1] = SearchRowsBox->text();
  CenterFileBox->setText(QString::fromUtf8(project->KMeansCenterFileName));
}

// Sets the choices from the project. The text boxes are not rewritten here, so a number typed but
// not yet read back survives a click elsewhere on the page. Needs a project and built controls,
// neither of which it tests.
void CModelKMeans::Refresh()
{
  ProjectClass* project = Project();
  Validation->ShowMethod(project->KMeansValidationMethod);
  Standardize->setChecked(project->KMeansStandardize);
  ComputeImportance->setChecked(project->KMeansComputeImportance);
  Missing->ShowChoice(project->KMeansMissingValues);
  SearchClusters->setChecked(project->KMeansSearchClusters);
  // A code none of the three radios stands for leaves them as they are.
  for (int i = 0; i < 3; i++)
    if (project->KMeansSearchValidation == SearchValidationCodes[i])
      for (int j = 0; j < 3; j++)
        SearchValidationRadios[j]->setChecked(i == j);
  ReportCenters->setChecked(project->KMeansReportCenters);
  WriteCenters->setChecked(project->KMeansWriteCenters);
  ClosestCluster->setChecked(!project->KMeansGaussianClassify);
  GaussianRbf->setChecked(project->KMeansGaussianClassify);
  for (int i = 0; i < 3; i++)
    SigmaRadios[i]->setChecked(project->KMeansSigmaType == i + 1);
  OptimizeWeights->setChecked(project->KMeansOptimizeWeights);
  // Runs before the group is hidden; hiding is repeated at each refresh and does not depend on the
  // enabled states set here.
  EnableControls();
  // How rows are classified is not offered.
  for (QWidget* widget : std::initializer_list<QWidget*>{
           ClassifyGroup, ClosestCluster, GaussianRbf, SigmaRadios[0], SigmaRadios[1],
           SigmaRadios[2], OptimizeWeights})
    widget->hide();
}

// Starts from everything disabled except the model type list, then turns on what the settings
// allow. With another model type selected the page therefore stays readable but can't be changed,
// apart from the list.
void CModelKMeans::EnableControls()
{
  ProjectClass* project = Project();
  FollowModelType(project->ModelType == MODEL_KMEANS, ModelTypeList);
  DisableAllBut(this, {ModelTypeList});
  if (project->ModelType == MODEL_KMEANS)
  {
    // The group boxes are enabled along with their contents because in Qt a child stays disabled
    // while its parent is.
    for (QWidget* widget : std::initializer_list<QWidget*>{static_cast<QWidget*>(ReportCenters->parentWidget()), ReportCenters,
                            WriteCenters, Standardize->parentWidget(), Standardize, ComputeImportance,
                            SearchClusters->parentWidget(), SearchClusters})
      widget->setEnabled(true);
    // The file and its "Browse" are usable only while the centres are written.
    CenterFileBox->setEnabled(project->KMeansWriteCenters);
    Browse->setEnabled(project->KMeansWriteCenters);
    Validation->EnableFor(true, project->KMeansValidationMethod,
                          project->ValidationControlVariable != nullptr);
    Missing->EnableAll(true);
    const bool searching = project->KMeansSearchClusters;
    for (QWidget* widget : std::initializer_list<QWidget*>{static_cast<QWidget*>(MinBox), MaxBox, StepBox, MaxStepsBox, SearchRowsBox,
                            SearchValidationRadios[0], SearchValidationRadios[1], SearchValidationRadios[2]})
      widget->setEnabled(searching);
    // A box is usable when the search is on and its own radio is the stored choice. With cross
    // validation chosen the folds box is open and the hold-out box closed; with training data both
    // are closed.
    SearchFoldsBox->setEnabled(searching &&
                               project->KMeansSearchValidation == VALIDATION_CROSS_VALIDATION);
    HoldoutBox->setEnabled(searching &&
                           project->KMeansSearchValidation == VALIDATION_RANDOM_PERCENT);
    // A fixed count and a search exclude each other, so this side takes the opposite state of the
    // search boxes.
    FixedGroup->setEnabled(!searching);
    ClusterCountBox->setEnabled(!searching);
  }
  // Comes last, so the labels are matched to the final state of their boxes.
  FollowBuddyLabels(this);
}

// Stores what was typed and lets the page be left in each case: it returns true whether or not
// anything changed.
bool CModelKMeans::OnKillActive()
{
  ProjectClass* project = Project();
  if (!project || !ClusterCountBox)
    return true;
  NumberField fields[KMeansFieldCount];
  FieldTable(fields);
  for (int i = 0; i < KMeansFieldCount; i++)
  {
    // The minimum was read in the previous pass, so the bound uses its new value: a minimum of 3
    // makes 4 the lowest maximum.
    if (i == MaxClustersField)
      fields[i].Low = project->KMeansSearchMinClusters + 1.0;
    // Rows 8 and 9 map to ShownPercents[0] and [1].
    if (i >= FirstPercentField && fields[i].Edit->text() == ShownPercents[i - FirstPercentField])
      continue; // untouched: the stored fraction stays as it is
    // Read one row at a time, so the minimum is already in the project when the bound for the
    // maximum is worked out.
    ReadNumberFields(project, &fields[i], 1);
  }
  char name[300];
  // The extension is put on before the comparison, as the Browse handler does before storing, so
  // the names compared have gone through the same step.
  CopyStringBounded(name, ReadBoundedText(CenterFileBox->text(), sizeof(name)).constData(), sizeof(name));
  AddDefaultExtension(name, "csv", sizeof(name));
  if (strcmp(name, project->KMeansCenterFileName) != 0)
  {
    CopyStringBounded(project->KMeansCenterFileName, name, sizeof(project->KMeansCenterFileName));
    MarkModified();
  }
  return true;
}
