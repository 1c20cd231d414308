/*
 * Edits the project's correlation and factor analysis settings. InitialisePage builds the
 * controls, connects them and loads the method combos, number boxes, variable list and file names.
 * Check boxes, radios and combos write to the project as soon as they are used, and most then call
 * Refresh, which shows the stored flags and lets EnableControls work out what is usable. Typed
 * numbers, typed file names and the selected variable have no such handler; OnKillActive collects
 * them when the page is left. Arrays indexed by the FILE_ and BOX_ constants tie the controls to
 * their project fields.
 */
#include "pages/CorrelationPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <cstring>
#include <strings.h>

#include "app/shell/FrameServices.h"
#include "foundation/PathFunctions.h"
#include "foundation/TextFunctions.h"
#include "foundation/UiHooks.h"
#include "models/stat/decomposition/CorrelationAnalysis.h"
#include "pages/ModelOptionGroups.h"
#include "pages/PageFields.h"
#include "pages/PageServices.h"
#include "project/ModelTypes.h"
#include "project/PcaModel.h"
#include "project/ProjectClass.h"

namespace
{
// Pairs a combo text with the code stored in the project, so the order of the entries on screen is
// independent of the codes.
struct ComboEntry
{
  const char* Text;
  int Code;
};
const ComboEntry ContinuousMethods[] = {{"Pearson product-moment", 1}, {"Spearman rank-order", 2}};
const ComboEntry CategoricalMethods[] = {{"Cramer's V", 1}, {"Theil's Uncertainty Coefficient", 2}};
// Maximum likelihood (3) is kept when a project holds it but not offered.
const ComboEntry ExtractionMethods[] = {{"Principal Factor Analysis", 2}, {"Principal Components", 1}};
// The combo stores the code beside each text as item data, so these entries can be reordered, but
// changing a code changes what existing settings mean.
const ComboEntry CommunalityMethods[] = {
    {"Squared Multiple Correlation", 1}, {"Maximum Correlation", 2}, {"Average(SMC,MC)", 3}, {"1.00", 4}};
const ComboEntry RotationMethods[] = {{"None", 0}, {"Varimax", 1}, {"Promax", 2}};

// Selects the entry whose code matches, or the first entry if none does. The fallback changes only
// the display: with extraction code 3 the combo shows "Principal Factor Analysis" while the
// project keeps 3 until the user picks an entry.
template <int N> void FillCombo(QComboBox* combo, const ComboEntry (&entries)[N], int code)
{
  combo->clear();
  for (const ComboEntry& entry : entries)
    combo->addItem(QString::fromUtf8(entry.Text), entry.Code);
  const int found = combo->findData(code);
  combo->setCurrentIndex(found >= 0 ? found : 0);
}

const char* const FileSettings[CModelPCA::FILE_COUNT] = {"CorrMatrixFileName", "PcaFactorFileName",
                                                         "PcaProjectedDataFileName", "PcaTransformFileName"};
const char* const FileChecks[CModelPCA::FILE_COUNT] = {"Write correlation matrix to file:",
                                                       "Write factor matrix to file:", "PCA projected data:",
                                                       "PCA transform function:"};
// Indexed by the same FILE_ constants as FileChecks, WriteFileFlags and FileField; the order must
// agree in all of them.
const char* const BrowseTitles[CModelPCA::FILE_COUNT] = {
    "Select output file for correlation matrix", "Select output file for PCA matrix",
    "Select output file for transformation matrix",
    "Select output file for PCA transformation coefficients"};
// The size limit, in bytes, used whenever a file name is copied into a project field or into the
// buffer that OnKillActive compares with it.
const int FileNameSize = 300;
// The list shows a combined text such as Colour{Red}. The two parts are kept separately under
// these roles, so StoreVariableChoice need not take the text apart.
const int VariableNameRole = Qt::UserRole;
const int CategoryTextRole = Qt::UserRole + 1;

// Returns the project's own buffer for the file, so callers can both read and overwrite it. Any
// index other than the first three gives the transform file name.
char* FileField(ProjectClass* project, int file)
{
  switch (file)
  {
  case CModelPCA::FILE_CORRELATION_MATRIX:
    return project->CorrMatrixFileName;
  case CModelPCA::FILE_FACTOR_MATRIX:
    return project->PcaFactorFileName;
  case CModelPCA::FILE_PROJECTED_DATA:
    return project->PcaProjectedDataFileName;
  default:
    return project->PcaTransformFileName;
  }
}

// Pointers to members rather than addresses, so the handlers apply them to whichever project is
// current at the time of the click.
unsigned char ProjectClass::*const WriteFileFlags[CModelPCA::FILE_COUNT] = {
    &ProjectClass::CorrWriteMatrixFile, &ProjectClass::PcaWriteFactorFile,
    &ProjectClass::PcaWriteProjectedData, &ProjectClass::PcaWriteTransformFile};
} // namespace

// The null pointers matter until the page is built: OnKillActive tests VariableList to see whether
// there is anything to read.
CModelPCA::CModelPCA()
    : CModelPage("Factor Analysis"), ModelTypeList(nullptr), ContinuousMethod(nullptr),
      CategoricalMethod(nullptr), ExtractionMethod(nullptr), Communalities(nullptr), Rotation(nullptr),
      IncludeTarget(nullptr), Decompose(nullptr), PrintMatrix(nullptr), SortNames(nullptr),
      InputIsMatrix(nullptr), OneVariableMode(nullptr), VariableList(nullptr), SortByValue(nullptr),
      LimitTop(nullptr), CorrelationBasis(nullptr), CovarianceBasis(nullptr), PerformAnalysis(nullptr),
      LimitMaxFactors(nullptr), LimitExplainedVariance(nullptr), LimitMinEigenvalue(nullptr),
      PrintFactorMatrix(nullptr), PrintUnrotated(nullptr), PrintTopVariables(nullptr),
      PrintEigenvectors(nullptr), LoadingsTimes100(nullptr), FlagLoadings(nullptr),
      ComputeTransform(nullptr), Surrogates(nullptr), Boxes{}, WriteFiles{}, FileBoxes{},
      BrowseButtons{}
{
}

void CModelPCA::InitialisePage()
{
  // Three columns of groups, each laid out on its own, so that the page
  // fits the sheet on a 1366 x 768 screen: the correlation settings above
  // the one-variable list, the factor analysis, and the model-type combo
  // above the output files, each file's name and "Browse" in a row under
  // its check box so the name gets the column's width.
  auto* layout = new QGridLayout(this);
  QVBoxLayout* columns[3];
  for (int c = 0; c < 3; c++)
  {
    columns[c] = new QVBoxLayout();
    layout->addLayout(columns[c], 0, c);
  }
  ModelTypeList = new QComboBox(this);
  // Filled each time the page is shown: its width follows the names it holds.
  ModelTypeList->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  columns[2]->addWidget(ModelTypeList);
  // The number boxes are created first with the page as parent, because the labels made below need
  // them as buddies. Adding them to a group's layout moves them into that group.
  for (QLineEdit*& box : Boxes)
    box = new QLineEdit(this);
  AcceptDigitsOnly(Boxes[BOX_TOP_COUNT]);
  AcceptDigitsOnly(Boxes[BOX_MAX_ITERATIONS]);
  auto check = [](const char* text, QWidget* parent) {
    return new QCheckBox(QString::fromUtf8(text), parent);
  };

  auto* correlation = new QGroupBox(QStringLiteral("Correlation"), this);
  auto* correlationLayout = new QGridLayout(correlation);
  ContinuousMethod = new QComboBox(correlation);
  CategoricalMethod = new QComboBox(correlation);
  // Each method's label stands above its box, the two methods side by side.
  correlationLayout->addWidget(MakeBuddyLabel("Method for continous variables:", ContinuousMethod, correlation), 0, 0);
  correlationLayout->addWidget(ContinuousMethod, 1, 0);
  correlationLayout->addWidget(MakeBuddyLabel("Method for categorical variables:", CategoricalMethod, correlation), 0, 1);
  correlationLayout->addWidget(CategoricalMethod, 1, 1);
  IncludeTarget = check("Include target variable", correlation);
  Decompose = check("Decompose categorical variables into dichotomous variables", correlation);
  PrintMatrix = check("Print correlation matrix in analysis report", correlation);
  SortNames = check("Sort the variable names in the correlation matrix", correlation);
  InputIsMatrix = check("Input data file is a correlation matrix", correlation);
  // Rows 0 and 1 hold the method labels and combos, so the check boxes start at row 2 and the
  // basis group follows them.
  int row = 2;
  for (QCheckBox* box : std::initializer_list<QCheckBox*>{IncludeTarget, Decompose, PrintMatrix, SortNames, InputIsMatrix})
    correlationLayout->addWidget(box, row++, 0, 1, 2);
  auto* basis = new QGroupBox(QStringLiteral("Basis for calculations"), correlation);
  auto* basisLayout = new QHBoxLayout(basis);
  // These radios sit in a group box of their own; EnableControls reaches that group through
  // parentWidget() and has to enable it along with them.
  CorrelationBasis = MakePageRadio("Correlation matrix", basis);
  CovarianceBasis = MakePageRadio("Covariance matrix", basis);
  basisLayout->addWidget(CorrelationBasis);
  basisLayout->addWidget(CovarianceBasis);
  basisLayout->addStretch(1);
  correlationLayout->addWidget(basis, row++, 0, 1, 2);
  columns[0]->addWidget(correlation);

  auto* one = new QGroupBox(QStringLiteral("Correlate all variables or one variable against all others"), this);
  auto* oneLayout = new QGridLayout(one);
  OneVariableMode = check("Correlate one variable only with all other variables", one);
  VariableList = new QListWidget(one);
  SortByValue = check("Sort list by correlation value", one);
  LimitTop = check("Only display top #:", one);
  Boxes[BOX_TOP_COUNT]->setParent(one);
  oneLayout->addWidget(OneVariableMode, 0, 0, 1, 2);
  oneLayout->addWidget(VariableList, 1, 0, 1, 2);
  oneLayout->addWidget(SortByValue, 2, 0, 1, 2);
  oneLayout->addWidget(LimitTop, 3, 0);
  oneLayout->addWidget(Boxes[BOX_TOP_COUNT], 3, 1);
  // The list takes the column's height left over.
  oneLayout->setRowStretch(1, 1);
  columns[0]->addWidget(one, 1);

  auto* factor = new QGroupBox(QStringLiteral("Factor Analysis and Principal Components Analysis"), this);
  auto* factorLayout = new QGridLayout(factor);
  PerformAnalysis = check("Perform Factor or Principle Components Analysis", factor);
  factorLayout->addWidget(PerformAnalysis, 0, 0, 1, 2);
  ExtractionMethod = new QComboBox(factor);
  Communalities = new QComboBox(factor);
  Rotation = new QComboBox(factor);
  factorLayout->addWidget(MakeBuddyLabel("Factor extraction method:", ExtractionMethod, factor), 1, 0);
  factorLayout->addWidget(ExtractionMethod, 1, 1);
  factorLayout->addWidget(MakeBuddyLabel("Initial communalities:", Communalities, factor), 2, 0);
  factorLayout->addWidget(Communalities, 2, 1);
  factorLayout->addWidget(MakeBuddyLabel("Maximum iterations:", Boxes[BOX_MAX_ITERATIONS], factor), 3, 0);
  factorLayout->addWidget(Boxes[BOX_MAX_ITERATIONS], 3, 1);
  factorLayout->addWidget(MakeBuddyLabel("Matrix rotation method:", Rotation, factor), 4, 0);
  factorLayout->addWidget(Rotation, 4, 1);
  auto* limits = new QGroupBox(QStringLiteral("How to limit number of retained factors"), factor);
  auto* limitsLayout = new QGridLayout(limits);
  LimitMaxFactors = check("Maximum factors:", limits);
  LimitExplainedVariance = check("Explained variance %:", limits);
  LimitMinEigenvalue = check("Minimum eigenvalue:", limits);
  limitsLayout->addWidget(LimitMaxFactors, 0, 0);
  limitsLayout->addWidget(Boxes[BOX_MAX_FACTORS], 0, 1);
  limitsLayout->addWidget(LimitExplainedVariance, 1, 0);
  limitsLayout->addWidget(Boxes[BOX_EXPLAINED_VARIANCE], 1, 1);
  limitsLayout->addWidget(LimitMinEigenvalue, 2, 0);
  limitsLayout->addWidget(Boxes[BOX_MIN_EIGENVALUE], 2, 1);
  factorLayout->addWidget(limits, 5, 0, 1, 2);
  PrintFactorMatrix = check("Print factor matrix in analysis report", factor);
  PrintUnrotated = check("Print un-rotated factor matrix as well as rotated matrix", factor);
  PrintTopVariables = check("Print most important variables for each factor", factor);
  PrintEigenvectors = check("Print eigenvector matrix", factor);
  LoadingsTimes100 = check("Multiply factor loadings by 100 and display as integers", factor);
  FlagLoadings = check("Flag factors greater than or equal to:", factor);
  ComputeTransform = check("Compute PCA transformation function", factor);
  Surrogates = check("Compute surrogate variables for PCA transformation", factor);
  // Rows 0 to 5 are taken by the check box, the four labelled settings and the limits group.
  row = 6;
  for (QCheckBox* box : std::initializer_list<QCheckBox*>{PrintFactorMatrix, PrintUnrotated, PrintTopVariables, PrintEigenvectors, LoadingsTimes100})
    factorLayout->addWidget(box, row++, 0, 1, 2);
  // The flag and its box share a row of their own, so the long check box
  // does not widen the labels' column.
  auto* flagRow = new QHBoxLayout();
  flagRow->addWidget(FlagLoadings);
  flagRow->addWidget(Boxes[BOX_FLAG_THRESHOLD], 1);
  factorLayout->addLayout(flagRow, row++, 0, 1, 2);
  factorLayout->addWidget(ComputeTransform, row++, 0, 1, 2);
  factorLayout->addWidget(Surrogates, row++, 0, 1, 2);
  columns[1]->addWidget(factor);

  auto* files = new QGroupBox(QStringLiteral("Output files"), this);
  auto* filesLayout = new QGridLayout(files);
  for (int i = 0; i < FILE_COUNT; i++)
  {
    WriteFiles[i] = check(FileChecks[i], files);
    FileBoxes[i] = new QLineEdit(files);
    BrowseButtons[i] = new QPushButton(QStringLiteral("Browse"), files);
    // Each file takes two rows: file 2 has its check box in row 4, and its name box and button in
    // row 5.
    filesLayout->addWidget(WriteFiles[i], 2 * i, 0, 1, 2);
    filesLayout->addWidget(FileBoxes[i], 2 * i + 1, 0);
    filesLayout->addWidget(BrowseButtons[i], 2 * i + 1, 1);
    connect(BrowseButtons[i], &QPushButton::clicked, this, [this, i]() {
      char chosen[DIALOG_PATH_SIZE];
      // Cancelling the dialog leaves both the project and the name box as they were.
      if (!ChooseSaveFile(BrowseTitles[i], 0x200000, "Comma delimited (*.CSV)|*.csv", "", ".csv", "", chosen))
        return;
      AddDefaultExtension(chosen, "csv", sizeof(chosen));
      CopyStringBounded(FileField(Project(), i), chosen, FileNameSize);
      // The box is filled from the project field rather than from the chosen path, so it shows the
      // name as it was actually stored, including the added extension and any cut at the size
      // limit.
      FileBoxes[i]->setText(QString::fromUtf8(FileField(Project(), i)));
      MarkModified();
    });
  }
  columns[2]->addWidget(files);
  columns[1]->addStretch(1);
  columns[2]->addStretch(1);
  layout->setRowStretch(1, 1);

  // Check boxes that store a flag and show the page again.
  const std::pair<QCheckBox*, unsigned char ProjectClass::*> flags[] = {
      {Decompose, &ProjectClass::CorrDecomposeCategorical},
      {PrintMatrix, &ProjectClass::CorrPrintMatrix},
      {SortNames, &ProjectClass::CorrSortNames},
      {InputIsMatrix, &ProjectClass::CorrInputIsMatrix},
      {OneVariableMode, &ProjectClass::CorrOneVariableMode},
      {SortByValue, &ProjectClass::CorrSortByValue},
      {LimitTop, &ProjectClass::CorrLimitTop},
      {PerformAnalysis, &ProjectClass::PcaPerformAnalysis},
      {LimitMaxFactors, &ProjectClass::PcaLimitMaxFactors},
      {LimitExplainedVariance, &ProjectClass::PcaLimitExplainedVariance},
      {LimitMinEigenvalue, &ProjectClass::PcaLimitMinEigenvalue},
      {PrintFactorMatrix, &ProjectClass::PcaPrintFactorMatrix},
      {PrintUnrotated, &ProjectClass::PcaPrintUnrotated},
      {PrintTopVariables, &ProjectClass::PcaPrintTopVariables},
      {PrintEigenvectors, &ProjectClass::PcaPrintEigenvectors},
      {LoadingsTimes100, &ProjectClass::PcaLoadingsTimes100},
      {FlagLoadings, &ProjectClass::PcaFlagLoadings},
      {ComputeTransform, &ProjectClass::PcaComputeTransform},
      {WriteFiles[0], WriteFileFlags[0]},
      {WriteFiles[1], WriteFileFlags[1]},
      {WriteFiles[2], WriteFileFlags[2]},
      {WriteFiles[3], WriteFileFlags[3]}};
  // One handler serves every plain flag in the table. A new check box of this kind needs an entry
  // here and another in Refresh, or its stored state will not be shown.
  for (const auto& flag : flags)
  {
    QCheckBox* box = flag.first;
    unsigned char ProjectClass::*field = flag.second;
    // The clicked signal comes from the user only. Refresh calls setChecked, which does not emit
    // it, so showing the page neither marks the project modified nor calls this handler again.
    connect(box, &QCheckBox::clicked, this, [this, box, field](bool on) {
      Project()->*field = on ? 1 : 0;
      MarkModified();
      // Decomposing changes which columns can be correlated, from whole variables to single
      // categories, so the list must be rebuilt from the new flag.
      if (box == Decompose)
        FillVariableList();
      Refresh();
    });
  }
  // EnableControls does not depend on this flag, so the page need not be refreshed.
  connect(IncludeTarget, &QCheckBox::clicked, this, [this](bool on) {
    Project()->CorrIncludeTarget = on;
    MarkModified();
  });
  connect(Surrogates, &QCheckBox::clicked, this, [this](bool on) {
    // Stored as 2 for on and 1 for off, unlike the 0 and 1 of the other flags. Refresh therefore
    // tests for 2, since both values would count as true.
    Project()->PcaSurrogates = on ? 2 : 1;
    MarkModified();
    Refresh();
  });
  connect(CorrelationBasis, &QRadioButton::clicked, this, [this]() {
    Project()->CorrUseCovariance = 0;
    MarkModified();
    // Refresh sets both radios from the one stored flag, so they cannot disagree with it or with
    // each other.
    Refresh();
  });
  connect(CovarianceBasis, &QRadioButton::clicked, this, [this]() {
    Project()->CorrUseCovariance = 1;
    MarkModified();
    Refresh();
  });
  // Method combos store a new code only; extraction and rotation change
  // what the page enables.
  const std::tuple<QComboBox*, int ProjectClass::*, bool> methods[] = {
      {ContinuousMethod, &ProjectClass::CorrContinuousMethod, false},
      {CategoricalMethod, &ProjectClass::CorrCategoricalMethod, false},
      {ExtractionMethod, &ProjectClass::PcaExtractionMethod, true},
      {Communalities, &ProjectClass::PcaInitialCommunalities, false},
      {Rotation, &ProjectClass::PcaRotation, true}};
  for (const auto& method : methods)
  {
    QComboBox* combo = std::get<0>(method);
    int ProjectClass::*field = std::get<1>(method);
    const bool refresh = std::get<2>(method);
    // The activated signal also arrives when the user picks the entry already shown, and is not
    // sent when FillCombo sets the index.
    connect(combo, QOverload<int>::of(&QComboBox::activated), this, [this, combo, field, refresh](int) {
      bool valid = false;
      const int code = combo->currentData().toInt(&valid);
      // An entry without a usable code is ignored, and choosing the code already stored does not
      // mark the project modified.
      if (valid && code != Project()->*field)
      {
        Project()->*field = code;
        MarkModified();
      }
      if (refresh)
        Refresh();
    });
  }
  connect(ModelTypeList, QOverload<int>::of(&QComboBox::activated), this, [this](int) {
    // The project may have a new model type after this call, so the Refresh that follows works out
    // again which controls are usable.
    ApplyModelTypeChoice(Project(), ModelTypeList);
    Refresh();
  });

  ProjectClass* project = Project();
  // Without a project the controls exist and are connected, but stay empty.
  if (!project)
    return;
  // If either the data or the categories are not ready, they are set up now, before
  // FillVariableList asks for the columns and their categories. The page goes on loading whatever
  // the result.
  if (CheckVariablesOrShowError(project) && !(project->DataRead && project->CategoriesReady))
    SetupCategoriesOrShowError(project, false);
  FillCombo(ContinuousMethod, ContinuousMethods, project->CorrContinuousMethod);
  FillCombo(CategoricalMethod, CategoricalMethods, project->CorrCategoricalMethod);
  FillCombo(ExtractionMethod, ExtractionMethods, project->PcaExtractionMethod);
  FillCombo(Communalities, CommunalityMethods, project->PcaInitialCommunalities);
  FillCombo(Rotation, RotationMethods, project->PcaRotation);
  NumberField fields[BOX_COUNT];
  FieldTable(fields);
  ShowNumberFields(project, fields, BOX_COUNT);
  // Remembers the texts exactly as shown, so this must come after ShowNumberFields. OnKillActive
  // hands them to ReadEditedNumberFields together with the same field table.
  for (int i = 0; i < BOX_COUNT; i++)
    ShownTexts[i] = Boxes[i]->text();
  FillVariableList();
  for (int i = 0; i < FILE_COUNT; i++)
    FileBoxes[i]->setText(QString::fromUtf8(FileField(project, i)));
}

// Fills the caller's array, which must have room for BOX_COUNT entries. One table serves both
// showing and reading, so formats, bounds and scales match in the two directions; a stored
// fraction of 0.8, for example, is shown as 80. It needs the boxes to exist, because it copies
// their pointers.
void CModelPCA::FieldTable(NumberField* fields) const
{
  const NumberField table[BOX_COUNT] = {
      {Boxes[BOX_MAX_FACTORS], "PcaMaxFactors", 100, "%d", NoPageBound, NoPageBound, NoPageBound, 1, nullptr},
      // Percent shown, fraction stored.
      {Boxes[BOX_EXPLAINED_VARIANCE], "PcaExplainedVarianceFraction", 100, "%.0lf", NoPageBound,
       NoPageBound, NoPageBound, 100, nullptr},
      {Boxes[BOX_MIN_EIGENVALUE], "PcaMinEigenvalue", 100, "%.3lf", NoPageBound, NoPageBound, NoPageBound, 1, nullptr},
      {Boxes[BOX_MAX_ITERATIONS], "PcaMaxIterations", 100, "%d", NoPageBound, NoPageBound, NoPageBound, 1, nullptr},
      {Boxes[BOX_FLAG_THRESHOLD], "PcaFlagThreshold", 100, "%.2lf", 0, 1, 1, 1, nullptr},
      {Boxes[BOX_TOP_COUNT], "CorrTopCount", 100, "%d", NoPageBound, NoPageBound, NoPageBound, 1, nullptr}};
  for (int i = 0; i < BOX_COUNT; i++)
    fields[i] = table[i];
}

// Rebuilds the list and selects the stored variable again, then stores the selection that results.
// If the stored variable is no longer listed, the first row takes its place in the project; with
// fewer than two columns the list stays empty and the stored names are cleared.
void CModelPCA::FillVariableList()
{
  ProjectClass* project = Project();
  VariableList->clear();
  int count = 0;
  CorrelationColumn* columns = ListCorrelationColumns(project, &count, true, project->CorrDecomposeCategorical);
  if (columns && count >= 2)
  {
    // Holds the matching row plus one, with 0 for no match yet. For the columns Age, Colour{Red}
    // and Colour{Blue}, a stored Colour and Blue matches at i = 2, sets chosen to 3 and selects
    // row 2.
    int chosen = 0;
    for (int i = 0; i < count; i++)
    {
      const CorrelationColumn& column = columns[i];
      // An indicator category of 0 or more marks a column that stands for one category of a
      // variable; a negative value marks a whole variable.
      const bool category = column.IndicatorCategory >= 0;
      QString text = QString::fromUtf8(column.VariableName);
      if (category)
        text += QStringLiteral("{%1}").arg(QString::fromUtf8(column.CategoryText));
      auto* item = new QListWidgetItem(text, VariableList);
      // QByteArray makes its own copy of the text, so the items stay valid after the columns are
      // freed below.
      item->setData(VariableNameRole, QByteArray(column.VariableName));
      item->setData(CategoryTextRole, QByteArray(category ? column.CategoryText : ""));
      // Only the first match counts, and letter case is ignored. The category is compared only for
      // a category column, so a whole variable matches by name alone.
      if (chosen == 0 && strcasecmp(column.VariableName, project->CorrOneVariableName) == 0 &&
          (!category || strcasecmp(column.CategoryText, project->CorrOneVariableCategory) == 0))
        chosen = i + 1;
    }
    VariableList->setCurrentRow(chosen > 0 ? chosen - 1 : 0);
  }
  FreeCorrelationColumns(columns, count);
  // Needed even when the match succeeded: it takes over the list's spelling, and clears the stored
  // category when a whole variable is now selected.
  StoreVariableChoice();
}

// Writes the selected row's variable and category to the project. With no selection both are empty
// strings, since constData() of a null QByteArray points to an empty text and not to null.
void CModelPCA::StoreVariableChoice()
{
  ProjectClass* project = Project();
  QListWidgetItem* item = VariableList->currentItem();
  const QByteArray name = item ? item->data(VariableNameRole).toByteArray() : QByteArray();
  const QByteArray category = item ? item->data(CategoryTextRole).toByteArray() : QByteArray();
  // Leaves early when nothing changed, so refilling the list or leaving the page does not by
  // itself mark the project modified. Unlike the search in FillVariableList, this comparison
  // respects letter case.
  if (strcmp(name.constData(), project->CorrOneVariableName) == 0 &&
      strcmp(category.constData(), project->CorrOneVariableCategory) == 0)
    return;
  CopyStringBounded(project->CorrOneVariableName, name.constData(), sizeof(project->CorrOneVariableName));
  CopyStringBounded(project->CorrOneVariableCategory, category.constData(),
                    sizeof(project->CorrOneVariableCategory));
  MarkModified();
}

void CModelPCA::OnSetActive()
{
  EnsureInitialised();
  ProjectClass* project = Project();
  if (!project)
    return;
  // The list of model types is filled on every activation, and only after EnsureInitialised has
  // created the combo.
  FillModelTypeCombo(project, ModelTypeList, project->ModelType);
  Refresh();
}

// Shows the stored flags and then the enabled state that follows from them. It does not touch the
// number boxes, file names, method combos or variable list, so text typed but not yet stored
// survives a click on a check box. A project must be open.
void CModelPCA::Refresh()
{
  ProjectClass* project = Project();
  const std::pair<QCheckBox*, unsigned char> shown[] = {
      {IncludeTarget, project->CorrIncludeTarget},
      {Decompose, project->CorrDecomposeCategorical},
      {PrintMatrix, project->CorrPrintMatrix},
      {SortNames, project->CorrSortNames},
      {InputIsMatrix, project->CorrInputIsMatrix},
      {OneVariableMode, project->CorrOneVariableMode},
      {SortByValue, project->CorrSortByValue},
      {LimitTop, project->CorrLimitTop},
      {PerformAnalysis, project->PcaPerformAnalysis},
      {LimitMaxFactors, project->PcaLimitMaxFactors},
      {LimitExplainedVariance, project->PcaLimitExplainedVariance},
      {LimitMinEigenvalue, project->PcaLimitMinEigenvalue},
      {PrintFactorMatrix, project->PcaPrintFactorMatrix},
      {PrintUnrotated, project->PcaPrintUnrotated},
      {PrintTopVariables, project->PcaPrintTopVariables},
      {PrintEigenvectors, project->PcaPrintEigenvectors},
      {LoadingsTimes100, project->PcaLoadingsTimes100},
      {FlagLoadings, project->PcaFlagLoadings},
      {ComputeTransform, project->PcaComputeTransform},
      {Surrogates, project->PcaSurrogates == 2},
      {WriteFiles[0], project->CorrWriteMatrixFile},
      {WriteFiles[1], project->PcaWriteFactorFile},
      {WriteFiles[2], project->PcaWriteProjectedData},
      {WriteFiles[3], project->PcaWriteTransformFile}};
  for (const auto& box : shown)
    box.first->setChecked(box.second != 0);
  CorrelationBasis->setChecked(!project->CorrUseCovariance);
  CovarianceBasis->setChecked(project->CorrUseCovariance);
  EnableControls();
}

// Works out the enabled state from the project alone. Under the correlation model type it starts
// from everything disabled and switches on what the settings allow, so a new control stays
// disabled until it is added to one of the lists below.
void CModelPCA::EnableControls()
{
  ProjectClass* project = Project();
  FollowModelType(project->ModelType == MODEL_CORRELATION, ModelTypeList);
  if (project->ModelType == MODEL_CORRELATION)
  {
    // The four "Browse" buttons stay usable with their group.
    DisableAllBut(this, {ModelTypeList, BrowseButtons[0], BrowseButtons[1], BrowseButtons[2], BrowseButtons[3]});
    // Qt keeps a child disabled while its parent is, so each group box has to be enabled as well
    // as the controls inside it.
    BrowseButtons[0]->parentWidget()->setEnabled(true);
    const bool oneVariable = project->CorrOneVariableMode;
    // Correlating one variable against the others excludes factor analysis. The stored choice is
    // kept, so the factor settings come back when the one-variable mode is turned off.
    const bool factors = project->PcaPerformAnalysis && !oneVariable;
    for (QWidget* widget : std::initializer_list<QWidget*>{static_cast<QWidget*>(ContinuousMethod->parentWidget()), ContinuousMethod,
                            CategoricalMethod, InputIsMatrix, Decompose, PrintMatrix, SortNames,
                            CorrelationBasis->parentWidget(), CorrelationBasis, CovarianceBasis,
                            WriteFiles[FILE_CORRELATION_MATRIX], OneVariableMode->parentWidget(), OneVariableMode})
      widget->setEnabled(true);
    // Including the target makes sense only when the project has a target variable.
    IncludeTarget->setEnabled(project->TargetVariable != nullptr);
    PerformAnalysis->parentWidget()->setEnabled(!oneVariable);
    PerformAnalysis->setEnabled(!oneVariable);
    if (factors)
    {
      for (QWidget* widget : std::initializer_list<QWidget*>{static_cast<QWidget*>(ExtractionMethod), Rotation, WriteFiles[FILE_FACTOR_MATRIX],
                              PrintFactorMatrix, PrintEigenvectors, LoadingsTimes100,
                              LimitMaxFactors->parentWidget(), LimitMaxFactors, LimitExplainedVariance,
                              LimitMinEigenvalue, FlagLoadings, PrintTopVariables, ComputeTransform,
                              Surrogates, WriteFiles[FILE_PROJECTED_DATA], WriteFiles[FILE_TRANSFORM]})
        widget->setEnabled(true);
      // A file name box follows its own check box, while the check box itself is enabled by the
      // list above.
      FileBoxes[FILE_FACTOR_MATRIX]->setEnabled(project->PcaWriteFactorFile);
      // The unrotated matrix is offered only as an addition to the printed factor matrix.
      PrintUnrotated->setEnabled(project->PcaPrintFactorMatrix);
      Boxes[BOX_MAX_FACTORS]->setEnabled(project->PcaLimitMaxFactors);
      Boxes[BOX_EXPLAINED_VARIANCE]->setEnabled(project->PcaLimitExplainedVariance);
      Boxes[BOX_MIN_EIGENVALUE]->setEnabled(project->PcaLimitMinEigenvalue);
      const int extraction = project->PcaExtractionMethod;
      // With extraction code 1 neither the communalities nor the iteration limit can be set; code
      // 2 allows both, and code 3 only the communalities.
      Communalities->setEnabled(extraction == 2 || extraction == 3);
      Boxes[BOX_MAX_ITERATIONS]->setEnabled(extraction == 2);
      Boxes[BOX_FLAG_THRESHOLD]->setEnabled(project->PcaFlagLoadings);
      FileBoxes[FILE_PROJECTED_DATA]->setEnabled(project->PcaWriteProjectedData);
      FileBoxes[FILE_TRANSFORM]->setEnabled(project->PcaWriteTransformFile);
    }
    // Stands outside the factor block because the correlation matrix can be written in either
    // mode.
    FileBoxes[FILE_CORRELATION_MATRIX]->setEnabled(project->CorrWriteMatrixFile);
    if (oneVariable)
    {
      VariableList->setEnabled(true);
      SortByValue->setEnabled(true);
      // The top count depends on sorting, so the check box needs CorrSortByValue and its number
      // box needs both flags. With sorting off both are disabled, even if CorrLimitTop is still
      // set.
      LimitTop->setEnabled(project->CorrSortByValue);
      Boxes[BOX_TOP_COUNT]->setEnabled(project->CorrSortByValue && project->CorrLimitTop);
    }
  }
  // Must come last, so that the labels take the final state of their controls.
  FollowBuddyLabels(this);
}

// Stores what has no handler of its own: the selected variable, the file names and the numbers. It
// does nothing if the page was never built, and it always allows the page to be left.
bool CModelPCA::OnKillActive()
{
  ProjectClass* project = Project();
  if (!project || !VariableList)
    return true;
  StoreVariableChoice();
  for (int i = 0; i < FILE_COUNT; i++)
  {
    char name[FileNameSize];
    // The typed name is cut to the field's size before it is compared, and gets the csv extension
    // first as well, so the comparison is with the name as it would be stored.
    CopyStringBounded(name, ReadBoundedText(FileBoxes[i]->text(), FileNameSize).constData(), FileNameSize);
    AddDefaultExtension(name, "csv", FileNameSize);
    // Copies and marks the project modified only when the name really differs, so just visiting
    // the page leaves matching names alone.
    if (strcmp(name, FileField(project, i)) != 0)
    {
      CopyStringBounded(FileField(project, i), name, FileNameSize);
      MarkModified();
    }
  }
  NumberField fields[BOX_COUNT];
  // The table is rebuilt in the same box order as ShownTexts, so each remembered text lines up
  // with its field.
  FieldTable(fields);
  ReadEditedNumberFields(project, fields, BOX_COUNT, ShownTexts);
  return true;
}
