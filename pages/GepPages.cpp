/*
 * Edits the gene expression programming settings of the project on five nested pages: general
 * options, usable functions, evolution rates, gene linking and constants. Flags, radios and
 * function lists change the project at once, while number boxes, combos and the fixed constants
 * text are stored when a page is left or destroyed. Each Refresh derives marks and enabling from
 * the project, so it can run after any change without losing typed text. Both function lists draw
 * from the table GepFunctions and a project array of flag bytes indexed by function id.
 * CModelGepProperties hosts the five pages as tabs, and CModelGEP is a sheet with the general page
 * alone.
 */
#include "pages/GepPages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstring>

#include "app/shell/FrameServices.h"
#include "foundation/UiHooks.h"
#include "models/gep/GepFunctionTable.h"
#include "models/gep/GepTrainer.h"
#include "pages/CheckList.h"
#include "pages/ExpressionSimplifierDialog.h"
#include "pages/PageServices.h"
#include "pages/PropertySheet.h"
#include "project/AnalysisRun.h"
#include "project/ModelSettings.h"
#include "project/ModelTypes.h"
#include "project/ProjectClass.h"
#include "project/ValidationMethods.h"

namespace
{
// The row items are the table entries that FillFunctionList added with their const cast away; this
// puts the const back, so nothing is written through them.
const GepFunction* RowFunction(void* item) { return static_cast<const GepFunction*>(item); }

// The three columns of the function lists; the Enable cell shows the byte
// of the row's id in `selected`.
void SetUpFunctionList(CCheckList* list, unsigned char* ProjectClass::*selected)
{
  list->SetColumns({{"Enable", 60}, {"Function", 100}, {"Description", 220}});
  // The callback supplies the text of the two text columns, 1 for the name and otherwise the
  // description. Column 0 is drawn from CellImage.
  list->SetCheckColumnFirst([](void* item, int column) {
    return QString::fromUtf8(column == 1 ? RowFunction(item)->Name : RowFunction(item)->Description);
  });
  list->FitColumnsToWidth();
  // Captures which array to use and not its address, so each draw looks it up in the current
  // project. Without a project or an array the cell shows as not set.
  list->CellImage = [selected](void* item, int) {
    ProjectClass* project = CurrentProject;
    const unsigned char* bytes = project ? project->*selected : nullptr;
    return bytes && bytes[RowFunction(item)->Id] ? CHECK_IMAGE_SET : CHECK_IMAGE_EMPTY;
  };
}

// Clears first, so filling again on each activation does not double the rows. The table ends at an
// entry with a null or empty name.
void FillFunctionList(CCheckList* list)
{
  list->Clear();
  for (const GepFunction* function = GepFunctions; function->Name && function->Name[0]; function++)
    list->AddRow(QString::fromUtf8(function->Name), const_cast<GepFunction*>(function));
}

// A click on a row of a function list: column 0 toggles the row's byte;
// any click on a row marks the project modified.
void ClickFunctionList(CCheckList* list, unsigned char* selected, int row, int column)
{
  // A row without an item is ignored and does not mark the project modified.
  const GepFunction* function = RowFunction(list->Item(row));
  if (!function)
    return;
  if (column == 0 && selected)
  {
    // The byte is found by function id and not by row number. Any nonzero byte becomes 0, and 0
    // becomes 1.
    selected[function->Id] = !selected[function->Id];
    list->RedrawRow(row);
  }
  SetDocumentModified(true);
}

bool IsGep(const ProjectClass* project) { return project->ModelType == MODEL_GEP; }

// The search goes down through all levels of children but does not include the widget passed in,
// so callers enable that one themselves.
void EnableAll(QWidget* page, bool on)
{
  for (QWidget* child : page->findChildren<QWidget*>())
    child->setEnabled(on);
}
} // namespace

// ---- General

CModelGepGeneral::CModelGepGeneral()
    : CModelTypePage("General", MODEL_GEP), Validation(nullptr), Missing(nullptr),
      ImportanceGroup(nullptr), ComputeImportance(nullptr), PopulationBox(nullptr),
      InitialTriesBox(nullptr), GenesBox(nullptr), HeadLengthBox(nullptr),
      GenerationsBox(nullptr), StallGenerationsBox(nullptr), TrainingMinutesBox(nullptr),
      Fitness(nullptr), HitPrecisionBox(nullptr), SelectionRangeBox(nullptr),
      StopFitnessBox(nullptr), AlgebraicSimplification(nullptr), UseParsimony(nullptr),
      ParsimonyBox(nullptr), SimplifyAfterTraining(nullptr), SimplifyGenerationsBox(nullptr),
      SimplifyStallBox(nullptr), SimplifyMinutesBox(nullptr), Simplifier(nullptr)
{
}

// Stores what the boxes hold if the page goes without being left first. The child widgets still
// exist here, because the QWidget base class deletes them after this body has run.
CModelGepGeneral::~CModelGepGeneral()
{
  if (IsInitialised())
    Store();
}

void CModelGepGeneral::InitialisePage()
{
  // Handed to the radio groups and flag boxes, so that a change in one of them brings the
  // dependent controls up to date.
  auto refresh = [this]() { Refresh(); };
  auto* layout = new QGridLayout(this);
  layout->addWidget(AddModelTypeCombo(), 0, 0);
  // Without a builder for this model type there is no button, and Simplifier stays null.
  if (GetModelBuilder(MODEL_GEP))
  {
    Simplifier = new QPushButton(QStringLiteral("Expression simplifier"), this);
    layout->addWidget(Simplifier, 0, 1);
    connect(Simplifier, &QPushButton::clicked, this, []() {
      // The dialog lives on the stack, and exec does not return until it is closed.
      CAlgebraTest dialog(nullptr);
      CenterOnFrame(&dialog);
      dialog.exec();
    });
  }
  // Three columns of groups, so the page fits the sheet without scrolling.
  QVBoxLayout* columns[3];
  for (int c = 0; c < 3; c++)
  {
    columns[c] = new QVBoxLayout();
    layout->addLayout(columns[c], 1, c);
  }
  // Has to exist before Fields is set up below, since two rows there take the folds and percent
  // boxes from it.
  Validation = new CValidationRadios(this, StandardValidationTexts, "GepValidationMethod", refresh);
  columns[0]->addWidget(Validation);
  Missing = new CMissingRadios(this, "GepMissingValues", true, refresh);
  columns[0]->addWidget(Missing);
  ImportanceGroup = new QGroupBox(QStringLiteral("Options"), this);
  auto* importance = new QVBoxLayout(ImportanceGroup);
  ComputeImportance = new QCheckBox(QStringLiteral("Compute importance of variables"), ImportanceGroup);
  importance->addWidget(ComputeImportance);
  columns[0]->addWidget(ImportanceGroup);

  auto* building = new QGroupBox(QStringLiteral("Model building parameters"), this);
  auto* buildingGrid = new QGridLayout(building);
  PopulationBox = AddLabelledBox(buildingGrid, 0, 0, "Population size:", false);
  InitialTriesBox = AddLabelledBox(buildingGrid, 1, 0, "Max. tries for initial pop.:", false);
  GenesBox = AddLabelledBox(buildingGrid, 2, 0, "Genes per chromosome:", false);
  HeadLengthBox = AddLabelledBox(buildingGrid, 3, 0, "Gene head length:", false);
  GenerationsBox = AddLabelledBox(buildingGrid, 4, 0, "Maximum generations:", false);
  StallGenerationsBox = AddLabelledBox(buildingGrid, 5, 0, "Gen. without improvement:", false);
  TrainingMinutesBox = AddLabelledBox(buildingGrid, 6, 0, "Max. minutes for training:", false);
  columns[1]->addWidget(building);

  auto* fitness = new QGroupBox(QStringLiteral("Fitness function"), this);
  auto* fitnessGrid = new QGridLayout(fitness);
  Fitness = new QComboBox(fitness);
  fitnessGrid->addWidget(Fitness, 0, 0, 1, 2);
  HitPrecisionBox = AddLabelledBox(fitnessGrid, 1, 0, "Precision (hit tolerance):", false);
  SelectionRangeBox = AddLabelledBox(fitnessGrid, 2, 0, "Selection range:", false);
  StopFitnessBox = AddLabelledBox(fitnessGrid, 3, 0, "Stop if fitness reaches:", false);
  columns[2]->addWidget(fitness);

  auto* simplification = new QGroupBox(QStringLiteral("Expression simplification"), this);
  auto* simplificationGrid = new QGridLayout(simplification);
  AlgebraicSimplification =
      new QCheckBox(QStringLiteral("Do algebraic simplification"), simplification);
  simplificationGrid->addWidget(AlgebraicSimplification, 0, 0, 1, 2);
  UseParsimony = new QCheckBox(QStringLiteral("Parsimony pressure:"), simplification);
  simplificationGrid->addWidget(UseParsimony, 1, 0);
  // Made without AddLabelledBox because the check box beside it serves as its label.
  ParsimonyBox = new QLineEdit(simplification);
  simplificationGrid->addWidget(ParsimonyBox, 1, 1);
  SimplifyAfterTraining =
      new QCheckBox(QStringLiteral("Try to simplify after training"), simplification);
  simplificationGrid->addWidget(SimplifyAfterTraining, 2, 0, 1, 2);
  SimplifyGenerationsBox =
      AddLabelledBox(simplificationGrid, 3, 0, "Simplification generations:", false);
  SimplifyStallBox = AddLabelledBox(simplificationGrid, 4, 0, "Gen. without improvement:", false);
  SimplifyMinutesBox = AddLabelledBox(simplificationGrid, 5, 0, "Max. minutes simplifying:", false);
  columns[2]->addWidget(simplification);
  for (QVBoxLayout* column : columns)
    column->addStretch(1);
  layout->setRowStretch(2, 1);

  const double none = NoPageBound;
  // Ties each number box to a setting by name. It is set up last because it copies the box
  // pointers, which would still be null earlier.
  Fields = {
      {Validation->FoldsBox, "GepCvFolds", 60, "%d", 2, none, none, 1, nullptr},
      {Validation->PercentBox, "GepValidationPercent", 60, "%d", 0, 99, 99, 1, nullptr},
      {PopulationBox, "GepPopulationSize", 60, "%d", 3, none, none, 1, nullptr},
      {InitialTriesBox, "GepMaxInitialTries", 60, "%d", 10, none, none, 1, nullptr},
      {GenesBox, "GepGenesPerChromosome", 60, "%d", 1, none, none, 1, nullptr},
      {HeadLengthBox, "GepHeadLength", 60, "%d", 1, none, none, 1, nullptr},
      {GenerationsBox, "GepMaxGenerations", 60, "%d", 1, none, none, 1, nullptr},
      {StallGenerationsBox, "GepGenerationsWithoutImprovement", 60, "%d", 1, none, none, 1, nullptr},
      {TrainingMinutesBox, "GepMaxTrainingMinutes", 60, "@6,20,drop", 0, none, none, 1, nullptr},
      {SimplifyMinutesBox, "GepMaxSimplifyMinutes", 60, "@6,20,drop", 0, none, none, 1, nullptr},
      {HitPrecisionBox, "GepHitPrecision", 60, "@8,10,keep", 0, none, none, 1, nullptr},
      {SelectionRangeBox, "GepSelectionRange", 60, "@8,10,drop", 0, none, none, 1, nullptr},
      {StopFitnessBox, "GepStopFitness", 60, "%.3lf", 0.001, 1.0, 1.0, 1, nullptr},
      {ParsimonyBox, "GepParsimonyPressure", 60, "@7,10,keep", 0, none, none, 1, nullptr},
      {SimplifyGenerationsBox, "GepSimplifyGenerations", 60, "%d", 1, none, none, 1, nullptr},
      {SimplifyStallBox, "GepSimplifyGenerationsWithoutImprovement", 60, "%d", 1, none, none, 1, nullptr}};

  // The four setting names must match those in Refresh, which shows the same boxes from the
  // project.
  BindFlagBox(ComputeImportance, "GepComputeImportance", refresh);
  BindFlagBox(AlgebraicSimplification, "GepAlgebraicSimplification", refresh);
  BindFlagBox(UseParsimony, "GepUseParsimony", refresh);
  BindFlagBox(SimplifyAfterTraining, "GepSimplifyAfterTraining", refresh);
}

// Fills in what the field table cannot express: a time limit of 0 shown as empty, and a list of
// fitness functions that depends on the kind of target.
void CModelGepGeneral::ShowOtherControls()
{
  ProjectClass* project = Project();
  // No time limit shows as an empty box.
  if (project->GepMaxTrainingMinutes == 0)
    TrainingMinutesBox->clear();
  if (project->GepMaxSimplifyMinutes == 0)
    SimplifyMinutesBox->clear();
  // The fitness function must suit the target.
  bool categorical = TargetKindOf(project) == PAGE_TARGET_CATEGORICAL;
  // A stored code that does not suit the target is replaced in the project too, so showing the
  // page can mark the project modified, for example after the target changed from continuous to
  // categorical.
  int fitness = ResolveGepFitnessCode(project->GepFitnessFunction, categorical);
  if (fitness != project->GepFitnessFunction)
  {
    project->GepFitnessFunction = fitness;
    MarkModified();
  }
  // Rebuilt on each showing, because the rows that apply depend on the target.
  Fitness->clear();
  // AppliesTo is a set of bits: 1 for a categorical target, 2 for any other. A row with 3 is
  // listed for both.
  for (const GepFitnessRow* row = GepFitnessTable; row->Name; row++)
    if (row->AppliesTo & (categorical ? 1 : 2))
      Fitness->addItem(QString::fromUtf8(row->Name), row->Code);
  // findData gives -1 when the code is not listed, and the first row is chosen then.
  int index = Fitness->findData(fitness);
  Fitness->setCurrentIndex(index >= 0 ? index : 0);
}

// Goes from broad to narrow: marks first, then the whole page by model type, then the boxes that
// hang on a flag. Reversing the last two would let EnableControls override the narrower rules.
void CModelGepGeneral::Refresh()
{
  ProjectClass* project = Project();
  Validation->Show(project, VALIDATION_LEAVE_ONE_OUT);
  Missing->Show(project);
  ShowFlagBox(project, ComputeImportance, "GepComputeImportance");
  ShowFlagBox(project, AlgebraicSimplification, "GepAlgebraicSimplification");
  ShowFlagBox(project, UseParsimony, "GepUseParsimony");
  ShowFlagBox(project, SimplifyAfterTraining, "GepSimplifyAfterTraining");
  bool on = IsPageType();
  EnableControls(on);
  Validation->Enable(project, on);
  // For another model type the dependent boxes keep the state EnableControls gave them.
  if (!on)
    return;
  ParsimonyBox->setEnabled(project->GepUseParsimony);
  // These three limits matter just for the simplifying run after training, so they follow its
  // flag.
  for (QLineEdit* box : {SimplifyGenerationsBox, SimplifyStallBox, SimplifyMinutesBox})
    EnableBox(box, project->GepSimplifyAfterTraining);
}

bool CModelGepGeneral::OnKillActive()
{
  Store();
  return true;
}

// Shared by OnKillActive and the destructor. The fitness code is compared before it is written, so
// an unchanged choice does not mark the project modified here.
void CModelGepGeneral::Store()
{
  ProjectClass* project = Project();
  // ModelTypeList is null until InitialisePage has run, which makes it the test for a built page.
  if (!project || !ModelTypeList)
    return;
  ReadFields();
  // An empty combo has index -1 and no data, which toInt would turn into 0. The index test keeps
  // that 0 from being stored as a code.
  if (Fitness->currentIndex() >= 0 && Fitness->currentData().toInt() != project->GepFitnessFunction)
  {
    project->GepFitnessFunction = Fitness->currentData().toInt();
    MarkModified();
  }
}

// ---- Functions

CModelGepFunctions::CModelGepFunctions()
    : CModelPage("Functions"), ListGroup(nullptr), List(nullptr), ClearAll(nullptr)
{
}

// Clicks in the list write straight to the flag bytes, so this page needs no step that stores on
// leaving.
void CModelGepFunctions::InitialisePage()
{
  auto* layout = new QVBoxLayout(this);
  ListGroup = new QGroupBox(QStringLiteral("Functions to use in expressions"), this);
  auto* groupLayout = new QVBoxLayout(ListGroup);
  List = new CCheckList(ListGroup);
  SetUpFunctionList(List, &ProjectClass::GepFunctionSelected);
  List->CellClicked = [this](int row, int column) { OnCellClicked(row, column); };
  groupLayout->addWidget(List);
  layout->addWidget(ListGroup, 1);
  ClearAll = new QPushButton(QStringLiteral("Clear all selections"), this);
  layout->addWidget(ClearAll, 0, Qt::AlignLeft);
  connect(ClearAll, &QPushButton::clicked, this, [this]() { ClearAllSelections(); });
}

// Building comes first because List is null until then. The rows are filled again on each
// activation.
void CModelGepFunctions::OnSetActive()
{
  EnsureInitialised();
  ProjectClass* project = Project();
  if (!project)
    return;
  FillFunctionList(List);
  FollowModelType(IsGep(project), nullptr);
}

void CModelGepFunctions::OnCellClicked(int row, int column)
{
  ClickFunctionList(List, Project()->GepFunctionSelected, row, column);
}

// Clears GepFunctionFlagCount bytes, so the project's array must be at least that long. The list
// is redrawn because its marks are read from those bytes when drawn.
void CModelGepFunctions::ClearAllSelections()
{
  if (Project()->GepFunctionSelected)
    memset(Project()->GepFunctionSelected, 0, GepFunctionFlagCount);
  MarkModified();
  List->RedrawAll();
}

// ---- Evolution

CModelGepEvolution::CModelGepEvolution() : CModelPage("Evolution") {}

// OnKillActive is virtual, but inside this destructor the call reaches this class's own version,
// which stores the rates.
CModelGepEvolution::~CModelGepEvolution()
{
  if (IsInitialised())
    OnKillActive();
}

// Builds all groups from one table, so a new rate takes a new entry there. The setting names are
// string literals and outlive the local table.
void CModelGepEvolution::InitialisePage()
{
  struct Rate
  {
    const char* Label;
    const char* Setting;
  };
  const Rate groups[3][3] = {
      {{"Mutation rate:", "GepMutationRate"}, {"Inversion rate:", "GepInversionRate"}, {}},
      {{"IS transposition rate:", "GepIsTranspositionRate"},
       {"RIS transposition rate:", "GepRisTranspositionRate"},
       {"Gene transposition rate:", "GepGeneTranspositionRate"}},
      {{"One-point rate:", "GepOnePointRecombinationRate"},
       {"Two-point rate:", "GepTwoPointRecombinationRate"},
       {"Gene rate:", "GepGeneRecombinationRate"}}};
  const char* titles[3] = {"Mutation and inversion rates", "Transposition rates",
                           "Recombination rates"};
  auto* layout = new QVBoxLayout(this);
  for (int g = 0; g < 3; g++)
  {
    auto* group = new QGroupBox(QString::fromUtf8(titles[g]), this);
    auto* grid = new QGridLayout(group);
    // The first group has two rates; its empty third entry has a null label, which ends the loop.
    // The result is 2 + 3 + 3 = 8 fields.
    for (int r = 0; r < 3 && groups[g][r].Label; r++)
      Fields.push_back({AddLabelledBox(grid, r, 0, groups[g][r].Label, false), groups[g][r].Setting,
                        60, "@8,20,keep", 0, NoPageBound, NoPageBound, 1, nullptr});
    layout->addWidget(group);
  }
  layout->addStretch(1);
}

void CModelGepEvolution::OnSetActive()
{
  EnsureInitialised();
  ProjectClass* project = Project();
  if (!project)
    return;
  // Shown receives what was displayed for each field, and OnKillActive hands it back with the same
  // table, so the two must stay in step.
  ShowFieldTable(project, Fields, &Shown);
  FollowModelType(IsGep(project), nullptr);
}

bool CModelGepEvolution::OnKillActive()
{
  // Fields is empty until InitialisePage has run, and there is then nothing to read.
  if (Project() && !Fields.empty())
    ReadFieldTable(Project(), Fields, Shown);
  return true;
}

// ---- Linking

CModelGepLinking::CModelGepLinking()
    : CModelPage("Linking"), HowGroup(nullptr), LinkGroup(nullptr), LinkFunction(nullptr),
      EvolvingGroup(nullptr), HeadLengthBox(nullptr), ListGroup(nullptr), List(nullptr)
{
}

CModelGepLinking::~CModelGepLinking()
{
  if (IsInitialised())
    Store();
}

// Two ways of linking share the page: one fixed function for all genes, chosen in the combo, or
// linking genes that evolve with their own rates and function list. Refresh enables the half that
// matches the radio.
void CModelGepLinking::InitialisePage()
{
  auto* layout = new QGridLayout(this);
  HowGroup = new QGroupBox(QStringLiteral("How to link subexpression genes"), this);
  auto* how = new QVBoxLayout(HowGroup);
  HowToLink.Bind("GepEvolveLinking", STORE_WHEN_CHECKED, [this]() { Refresh(); });
  how->addWidget(HowToLink.Add(HowGroup, "Use the same linking function for all genes", 0));
  how->addWidget(HowToLink.Add(HowGroup, "Evolve the linking functions", 1));
  layout->addWidget(HowGroup, 0, 0);
  LinkGroup = new QGroupBox(QStringLiteral("Link function"), this);
  auto* link = new QVBoxLayout(LinkGroup);
  LinkFunction = new QComboBox(LinkGroup);
  link->addWidget(LinkFunction);
  layout->addWidget(LinkGroup, 1, 0);
  EvolvingGroup = new QGroupBox(QStringLiteral("Evolving linking (homeotic) genes"), this);
  auto* evolving = new QGridLayout(EvolvingGroup);
  HeadLengthBox = AddLabelledBox(evolving, 0, 0, "Linking gene head length:", true);
  // Field 0 is the head length; the loop below appends the six rates, which makes seven fields.
  Fields.push_back({HeadLengthBox, "GepLinkingHeadLength", 50, "%d", 1, NoPageBound, NoPageBound, 1,
                    nullptr});
  const char* labels[6] = {"Mutation rate:", "Inversion rate:", "IS transposition rate:",
                           "RIS transposition rate:", "One-point crossover rate:",
                           "Two-point crossover rate:"};
  const char* settings[6] = {"GepLinkingMutationRate", "GepLinkingInversionRate",
                             "GepLinkingIsTranspositionRate", "GepLinkingRisTranspositionRate",
                             "GepLinkingOnePointRate", "GepLinkingTwoPointRate"};
  for (int i = 0; i < 6; i++)
  {
    RateBoxes.push_back(AddLabelledBox(evolving, i + 1, 0, labels[i], false));
    Fields.push_back({RateBoxes.back(), settings[i], 50, "@8,20,keep", 0, NoPageBound, NoPageBound,
                      1, nullptr});
  }
  layout->addWidget(EvolvingGroup, 0, 1, 2, 1);
  ListGroup = new QGroupBox(QStringLiteral("Linking functions to use with evolution"), this);
  auto* listLayout = new QVBoxLayout(ListGroup);
  List = new CCheckList(ListGroup);
  // Builds the same kind of list as the functions page, but on the project's separate array of
  // linking flags.
  SetUpFunctionList(List, &ProjectClass::GepLinkingSelected);
  List->CellClicked = [this](int row, int column) { OnCellClicked(row, column); };
  listLayout->addWidget(List);
  layout->addWidget(ListGroup, 2, 0, 1, 2);
  layout->setRowStretch(2, 1);
}

// The fields, the combo and the list are filled before Refresh, which then just sets the marks,
// the visibility and the enabling.
void CModelGepLinking::OnSetActive()
{
  EnsureInitialised();
  ProjectClass* project = Project();
  if (!project)
    return;
  ShowFieldTable(project, Fields, &Shown);
  LinkFunction->clear();
  // Linkable functions alone are offered. The id goes in as item data, since skipped functions
  // make the combo index differ from the table position.
  for (const GepFunction* function = GepFunctions; function->Name && function->Name[0]; function++)
    if (function->Linkable)
      LinkFunction->addItem(QString::fromUtf8(function->Name), function->Id);
  // A stored function that is not in the list shows as the first entry, and Store then takes that
  // entry as the choice.
  int index = LinkFunction->findData(project->GepLinkFunction);
  LinkFunction->setCurrentIndex(index >= 0 ? index : 0);
  FillFunctionList(List);
  Refresh();
}

void CModelGepLinking::Refresh()
{
  ProjectClass* project = Project();
  HowToLink.Show(project, 0);
  // Starts from the state for another model type, whatever the project's own type is; the lines
  // below then enable the parts that apply.
  FollowModelType(false, nullptr);
  // A single gene has nothing to link to, so with GepGenesPerChromosome at 1 the page stays off
  // even for this model type.
  bool on = IsGep(project) && project->GepGenesPerChromosome > 1;
  bool evolve = project->GepEvolveLinking;
  // Comes before the early return, so that the list is hidden when the page is off as well.
  ListGroup->setVisible(on && evolve);
  if (!on)
    return;
  HowGroup->setEnabled(true);
  HowToLink.SetEnabled(true);
  if (evolve)
  {
    // The group itself is not among the widgets EnableAll reaches, hence the separate call after
    // it.
    EnableAll(EvolvingGroup, true);
    EvolvingGroup->setEnabled(true);
    EnableAll(ListGroup, true);
    ListGroup->setEnabled(true);
  }
  else
  {
    // With one function for all genes, the combo is enabled and the evolving group stays as
    // FollowModelType left it.
    LinkGroup->setEnabled(true);
    LinkFunction->setEnabled(true);
  }
}

void CModelGepLinking::OnCellClicked(int row, int column)
{
  ClickFunctionList(List, Project()->GepLinkingSelected, row, column);
}

bool CModelGepLinking::OnKillActive()
{
  Store();
  return true;
}

// Runs on leaving and again from the destructor. The combo is compared with the project first, so
// a second run finds no difference there.
void CModelGepLinking::Store()
{
  ProjectClass* project = Project();
  if (!project || Fields.empty())
    return;
  ReadFieldTable(project, Fields, Shown);
  // Guards against an empty combo, whose missing data would read as function id 0.
  if (LinkFunction->currentIndex() >= 0 &&
      LinkFunction->currentData().toInt() != project->GepLinkFunction)
  {
    project->GepLinkFunction = LinkFunction->currentData().toInt();
    MarkModified();
  }
}

// ---- Constants

CModelGepConstants::CModelGepConstants()
    : CModelPage("Constants"), RandomGroup(nullptr), UseRandom(nullptr), PerGeneBox(nullptr),
      MinBox(nullptr), MaxBox(nullptr), MutationGroup(nullptr), Mutate(nullptr),
      MutationRateBox(nullptr), RefineGroup(nullptr), Refine(nullptr),
      RefineIterationsBox(nullptr), RefineToleranceBox(nullptr), FixedGroup(nullptr),
      UseFixed(nullptr), FixedBox(nullptr)
{
}

CModelGepConstants::~CModelGepConstants()
{
  if (IsInitialised())
    Store();
}

// The mutation and refinement groups are children of the random constants group, so disabling that
// group disables them too.
void CModelGepConstants::InitialisePage()
{
  auto refresh = [this]() { Refresh(); };
  auto* layout = new QVBoxLayout(this);
  RandomGroup = new QGroupBox(QStringLiteral("Random constants"), this);
  auto* random = new QGridLayout(RandomGroup);
  UseRandom = new QCheckBox(QStringLiteral("Use random numeric values"), RandomGroup);
  random->addWidget(UseRandom, 0, 0, 1, 2);
  PerGeneBox = AddLabelledBox(random, 1, 0, "Constants per gene:", true);
  MinBox = AddLabelledBox(random, 2, 0, "Minimum value:", false);
  MaxBox = AddLabelledBox(random, 3, 0, "Maximum value:", false);
  ConstantType.Bind("GepConstantType", STORE_WHEN_CHECKED, refresh);
  random->addWidget(ConstantType.Add(RandomGroup, "Integer constants", 2), 4, 0, 1, 2);
  random->addWidget(ConstantType.Add(RandomGroup, "Real (floating point) constants", 1), 5, 0, 1, 2);
  MutationGroup = new QGroupBox(QStringLiteral("Evolution of random constants"), RandomGroup);
  auto* mutation = new QGridLayout(MutationGroup);
  Mutate = new QCheckBox(QStringLiteral("Mutate random constants"), MutationGroup);
  mutation->addWidget(Mutate, 0, 0, 1, 2);
  MutationRateBox = AddLabelledBox(mutation, 1, 0, "Mutation rate:", false);
  // The two groups on evolving and refining the constants stand to the
  // right of the values, so the page fits the sheet without scrolling.
  random->addWidget(MutationGroup, 0, 2, 3, 1);
  RefineGroup = new QGroupBox(
      QStringLiteral("Use Levenberg-Marquardt algorithm to refine random constant values"), RandomGroup);
  auto* refine = new QGridLayout(RefineGroup);
  Refine = new QCheckBox(
      QStringLiteral("Use nonlinear regression to refine the values of random constants"), RefineGroup);
  refine->addWidget(Refine, 0, 0, 1, 2);
  RefineIterationsBox = AddLabelledBox(refine, 1, 0, "Maximum iterations:", false);
  RefineToleranceBox = AddLabelledBox(refine, 2, 0, "Convergence tolerance:", false);
  random->addWidget(RefineGroup, 3, 2, 3, 1);
  layout->addWidget(RandomGroup);
  FixedGroup =
      new QGroupBox(QStringLiteral("Fixed constants.  Separate with spaces and/or commas"), this);
  auto* fixed = new QVBoxLayout(FixedGroup);
  UseFixed = new QCheckBox(QStringLiteral("Use fixed constants"), FixedGroup);
  FixedBox = new QPlainTextEdit(FixedGroup);
  fixed->addWidget(UseFixed);
  fixed->addWidget(FixedBox);
  layout->addWidget(FixedGroup, 1);

  // Shown in this order; the store routine reads them in the same order,
  // with the maximum's rule of its own between the minimum and the rate.
  const double none = NoPageBound;
  // Store addresses these rows by position, 0 to 5, so a row inserted or moved here needs the same
  // change there.
  Fields = {
      {PerGeneBox, "GepConstantsPerGene", 60, "%d", 1, none, none, 1, nullptr},
      {MinBox, "GepConstantMin", 60, "@8,20,drop", none, none, none, 1, nullptr},
      {MaxBox, "GepConstantMax", 60, "@8,20,drop", none, none, none, 1, nullptr},
      {MutationRateBox, "GepConstantMutationRate", 60, "@8,20,keep", 0, none, none, 1, nullptr},
      {RefineIterationsBox, "GepRefineMaxIterations", 60, "%d", 10, none, none, 1, nullptr},
      {RefineToleranceBox, "GepRefineTolerance", 60, "%.1le", none, none, none, 1, nullptr}};
  BindFlagBox(UseRandom, "GepUseRandomConstants", refresh);
  BindFlagBox(Mutate, "GepMutateConstants", refresh);
  BindFlagBox(Refine, "GepRefineConstants", refresh);
  BindFlagBox(UseFixed, "GepUseFixedConstants", refresh);
}

void CModelGepConstants::OnSetActive()
{
  EnsureInitialised();
  ProjectClass* project = Project();
  if (!project)
    return;
  ShowFieldTable(project, Fields, &Shown);
  // The project may hold no text at all, which shows as an empty box.
  FixedBox->setPlainText(QString::fromUtf8(project->GepFixedConstants ? project->GepFixedConstants : ""));
  // Leaving the page without touching the text never rewrites it.
  FixedBox->document()->setModified(false);
  Refresh();
}

// Enables in tiers: the groups and their two main flags, then the fixed constants box, then
// everything under the random flag, and last the boxes under the mutation and refinement flags.
void CModelGepConstants::Refresh()
{
  ProjectClass* project = Project();
  ShowFlagBox(project, UseRandom, "GepUseRandomConstants");
  ShowFlagBox(project, Mutate, "GepMutateConstants");
  ShowFlagBox(project, Refine, "GepRefineConstants");
  ShowFlagBox(project, UseFixed, "GepUseFixedConstants");
  // An odd code shows real constants, an even one integers.
  ConstantType.Show(project, project->GepConstantType % 2 ? 1 : 2);
  FollowModelType(false, nullptr);
  if (!IsGep(project))
    return;
  RandomGroup->setEnabled(true);
  FixedGroup->setEnabled(true);
  UseRandom->setEnabled(true);
  UseFixed->setEnabled(true);
  // Set before the return below, because fixed constants do not depend on the random ones.
  FixedBox->setEnabled(project->GepUseFixedConstants);
  // Without random constants the remaining controls stay as FollowModelType left them.
  if (!project->GepUseRandomConstants)
    return;
  for (QLineEdit* box : {PerGeneBox, MinBox, MaxBox})
    EnableBox(box, true);
  ConstantType.SetEnabled(true);
  MutationGroup->setEnabled(true);
  Mutate->setEnabled(true);
  // Enabled when both the random and the mutation flags are set, since the return above has dealt
  // with the first.
  EnableBox(MutationRateBox, project->GepMutateConstants);
  RefineGroup->setEnabled(true);
  Refine->setEnabled(true);
  EnableBox(RefineIterationsBox, project->GepRefineConstants);
  EnableBox(RefineToleranceBox, project->GepRefineConstants);
}

bool CModelGepConstants::OnKillActive()
{
  Store();
  return true;
}

void CModelGepConstants::Store()
{
  ProjectClass* project = Project();
  // Shown is filled by OnSetActive and not by InitialisePage. A page that was built but not shown
  // has no entries in it, and the fixed indexes below would run past its end.
  if (!project || Fields.size() != Shown.size() || Fields.empty())
    return;
  // Boxes 0 and 1: constants per gene and the minimum.
  ReadFieldTable(project, {Fields[0], Fields[1]}, {Shown[0], Shown[1]});
  // A maximum below the minimum lies one above it.
  double maximum =
      MaxBox->text() == Shown[2] ? project->GepConstantMax : ReadRealText(MaxBox->text(), 60);
  // The minimum must be stored before this test. With a minimum of 5, a typed 3 becomes 6, while 5
  // is kept because equal is not below. Untouched text takes the stored maximum and not the
  // displayed digits, yet it is tested as well: a stored 10 becomes 21 when the minimum is raised
  // to 20.
  if (maximum < project->GepConstantMin)
    maximum = project->GepConstantMin + 1;
  if (maximum != project->GepConstantMax)
  {
    project->GepConstantMax = maximum;
    MarkModified();
  }
  // Reads the mutation rate alone, because row 2, the maximum, has been handled above by its own
  // rule.
  ReadFieldTable(project, {Fields[3]}, {Shown[3]});
  // The document's own flag tells whether the user edited the text since it was shown. OnSetActive
  // clears that flag after filling the box.
  if (FixedBox->document()->isModified())
  {
    const SettingRow* row = SettingOf("GepFixedConstants");
    QByteArray text = ReadBoundedText(FixedBox->toPlainText(), 10000);
    if (SetSettingText(project, row, text.constData()))
      MarkModified();
    // Cleared once stored, so that the destructor's call to Store does not write the same text
    // again.
    FixedBox->document()->setModified(false);
  }
  ReadFieldTable(project, {Fields[4], Fields[5]}, {Shown[4], Shown[5]});
}

// ---- The hosting page

CModelGepProperties::CModelGepProperties()
    : CModelPage("GEP"), Nested(nullptr), General(new CModelGepGeneral()),
      Functions(new CModelGepFunctions()), Evolution(new CModelGepEvolution()),
      Linking(new CModelGepLinking()), Constants(new CModelGepConstants())
{
  // The tabs are made first, then the pages are added in the order in which they appear. The casts
  // give the list one element type, without which the loop would not compile.
  Nested = new CPageTabs(this);
  for (CModelPage* page : {static_cast<CModelPage*>(General), static_cast<CModelPage*>(Functions),
                           static_cast<CModelPage*>(Evolution), static_cast<CModelPage*>(Linking),
                           static_cast<CModelPage*>(Constants)})
    Nested->AddPage(page);
}

// The tabs already exist from the constructor; this just lets them fill the page without a margin.
void CModelGepProperties::InitialisePage()
{
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Nested);
}

// Passes activation on to the current tab, whose page then fills itself from the project.
void CModelGepProperties::OnSetActive()
{
  EnsureInitialised();
  Nested->ActivateCurrent();
}

// The answer comes from the tabs, so the host adds no condition of its own to leaving.
bool CModelGepProperties::OnKillActive() { return Nested->LeaveCurrent(); }

// Start takes the index of a page, so the page has to be added before it.
CModelGEP::CModelGEP(QWidget* parent) : CPropertySheet("GEP", parent), General(new CModelGepGeneral())
{
  AddPage(General);
  Start(0);
}
