/*
 * Edits where the training data comes from and how it is read: file, separators, missing values,
 * row subset, balancing and hold-back file. Clicks on radios and check boxes reach the project at
 * once and are followed by Refresh or by direct enabling, while typed text waits in its box until
 * ReadDataFile or OnKillActive collects it. Settings that affect the data also clear DataRead or
 * LastRowCount, or call MarkDataForRereading, so that old rows are not taken as current. Text
 * boxes are filled once, in InitialisePage, and Refresh leaves their text alone.
 */
#include "pages/DataPage.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstring>

#include "app/shell/FrameServices.h"
#include "foundation/PathFunctions.h"
#include "foundation/TextFunctions.h"
#include "foundation/UiHooks.h"
#include "pages/DelimiterRadios.h"
#include "pages/PageFields.h"
#include "pages/PageServices.h"
#include "pages/PcaTransformDialog.h"
#include "platform/MessageBox.h"
#include "project/ProjectClass.h"

// The first number is the row count and the second the column count; ReadDataFile passes them in
// that order.
const char* const DataFileReadText = "The data file has been read: %d rows of %d variables.";

namespace
{
// Indexed by radio position and giving the value stored in TargetBalancing; Refresh does the
// reverse mapping and has to agree with it.
const int BalancingCodes[4] = {0, 1, 2, 3};

// Handed to the percent field in OnKillActive: a different percentage makes the remembered row
// count out of date as well as the data.
void ForgetRowCount(ProjectClass* project)
{
  project->LastRowCount = 0;
  MarkDataForRereading(project);
}

// The first character of a box as a char field; a change marks the data
// for re-reading.
void ReadCharacterBox(ProjectClass* project, QLineEdit* box, char* field)
{
  QByteArray text = ReadBoundedText(box->text(), 100);
  // An empty box gives 0, which stands for no character; InitialisePage shows a stored 0 as an
  // empty box in turn.
  char value = text.isEmpty() ? 0 : text[0];
  // Leaving early on an equal value keeps a mere visit to the page from marking the project
  // modified or the data for re-reading.
  if (value == *field)
    return;
  *field = value;
  SetDocumentModified(true);
  MarkDataForRereading(project);
}
} // namespace

// DataFileBox stays null until InitialisePage has run, and OnKillActive relies on that to skip a
// page that was never built.
CModelData::CModelData()
    : CModelPage("Data"), DataFileBox(nullptr), Delimiters(nullptr), UseMissingChar(nullptr),
      MissingCharBox(nullptr), MissingAsCategory(nullptr), MissingCategoryBox(nullptr),
      AllRows(nullptr), SubsetRows(nullptr), PercentBox(nullptr), Balancing{},
      WriteHoldback(nullptr), HoldbackBox(nullptr), HoldbackBrowse(nullptr), PcaBox(nullptr)
{
}

void CModelData::InitialisePage()
{
  ProjectClass* project = Project();
  auto* layout = new QGridLayout(this);
  int row = 0;
  layout->addWidget(
      new QLabel(QStringLiteral("Input training data file used to build the model"), this), row++, 0, 1, 3);
  DataFileBox = new QLineEdit(this);
  auto* browse = new QPushButton(QStringLiteral("Browse"), this);
  layout->addWidget(DataFileBox, row, 0, 1, 2);
  layout->addWidget(browse, row++, 2);
  Delimiters = new CDelimiterRadios(this);
  // The balancing group stands beside the separators, so the page fits
  // the sheet without scrolling.
  const int delimiterRow = row++;
  layout->addWidget(Delimiters, delimiterRow, 0, 1, 2);
  UseMissingChar = new QCheckBox(QStringLiteral("Custom missing value indicator:"), this);
  MissingCharBox = new QLineEdit(this);
  MissingCharBox->setMaxLength(1);
  layout->addWidget(UseMissingChar, row, 0, 1, 2);
  layout->addWidget(MissingCharBox, row++, 2);
  MissingAsCategory = new QCheckBox(QStringLiteral("Convert missing predictor values to category:"), this);
  MissingCategoryBox = new QLineEdit(this);
  layout->addWidget(MissingAsCategory, row, 0, 1, 2);
  layout->addWidget(MissingCategoryBox, row++, 2);
  AllRows = new QRadioButton(QStringLiteral("Use all rows in the data file"), this);
  SubsetRows = new QRadioButton(QStringLiteral("Randomly select this percent of the rows:"), this);
  // Without auto-exclusion Refresh can set both radios directly from RandomRowSubset; Qt would
  // otherwise refuse to uncheck the checked one.
  AllRows->setAutoExclusive(false);
  SubsetRows->setAutoExclusive(false);
  PercentBox = new QLineEdit(this);
  layout->addWidget(AllRows, row++, 0, 1, 2);
  layout->addWidget(SubsetRows, row, 0, 1, 2);
  layout->addWidget(PercentBox, row++, 2);
  auto* balancing = new QGroupBox(QStringLiteral("Balance target categories"), this);
  auto* balancingLayout = new QVBoxLayout(balancing);
  const char* texts[4] = {"No balancing, use all records in data file", "Subset popular categories",
                          "Replicate rows in minority categories",
                          "Weight rows to balance category weights"};
  for (int i = 0; i < 4; i++)
  {
    Balancing[i] = new QRadioButton(QString::fromUtf8(texts[i]), balancing);
    Balancing[i]->setAutoExclusive(false);
    balancingLayout->addWidget(Balancing[i]);
    // Balancing changes which rows are used or how they count, so the data already read is dropped
    // along with the choice being stored.
    connect(Balancing[i], &QRadioButton::clicked, this, [this, i]() {
      Project()->TargetBalancing = BalancingCodes[i];
      MarkModified();
      Project()->DataRead = false;
      Project()->LastRowCount = 0;
      Refresh();
    });
  }
  layout->addWidget(balancing, delimiterRow, 2);
  WriteHoldback = new QCheckBox(QStringLiteral("Write validation hold-back records to a file"), this);
  layout->addWidget(WriteHoldback, row++, 0, 1, 3);
  HoldbackBox = new QLineEdit(this);
  HoldbackBrowse = new QPushButton(QStringLiteral("Browse"), this);
  layout->addWidget(HoldbackBox, row, 0, 1, 2);
  layout->addWidget(HoldbackBrowse, row++, 2);
  layout->addWidget(
      new QLabel(QStringLiteral("Use PCA transformation to generate PCA variables"), this), row++,
      0, 1, 3);
  // The helper creates the row, returns its button and hands back the text box through PcaBox,
  // which therefore must not be used before this call.
  QPushButton* setPca = AddPcaTransformRow(layout, row++, this, &PcaBox);
  auto* read = new QPushButton(QStringLiteral("Read data file"), this);
  layout->addWidget(read, row++, 0);
  layout->setRowStretch(row, 1);

  // The boxes get their text here and not in Refresh, so text typed but not yet stored survives a
  // click on another control.
  DataFileBox->setText(QString::fromUtf8(project->DataFileName));
  HoldbackBox->setText(QString::fromUtf8(project->HoldbackFileName));
  char text[64];
  // The percentage is shown without decimals, in the format the percent fields also use: 33.4
  // appears as 33.
  snprintf(text, sizeof(text), "%.0lf", project->RowSubsetPercent);
  PercentBox->setText(QString::fromUtf8(text));
  MissingCharBox->setText(project->CustomMissingChar ? QString(QChar::fromLatin1(project->CustomMissingChar)) : QString());
  MissingCategoryBox->setText(QString::fromUtf8(project->MissingCategoryName));

  connect(browse, &QPushButton::clicked, this, [this]() {
    char chosen[DIALOG_PATH_SIZE];
    QByteArray box = ReadBoundedText(DataFileBox->text(), DIALOG_PATH_SIZE);
    // Cancelling leaves both the box and the project as they were.
    if (!ChooseOpenFile("Select data file", FILE_DIALOG_FILE_MUST_EXIST,
                        "Comma delimited (*.CSV)|*.csv", box.constData(), "csv", nullptr, chosen))
      return;
    DataFileBox->setText(QString::fromUtf8(chosen));
    // Setting the text does not store it, so the new name is applied straight away and the old
    // data is dropped.
    ApplyDataFileBox();
  });
  // ApplyChoice gets pointers to both characters because one choice can affect the decimal point
  // as well as the column separator.
  Delimiters->Chosen = [this](int id) {
    ProjectClass* project = Project();
    CDelimiterRadios::ApplyChoice(id, &project->DecimalPointChar, &project->ColumnDelimiter);
    Refresh();
    MarkModified();
    // The user still has to type the character; it is collected later by ReadDataFile or
    // OnKillActive.
    if (id == CDelimiterRadios::DelimiterOther)
      Delimiters->OtherBox()->setFocus();
  };
  connect(AllRows, &QRadioButton::clicked, this, [this]() {
    ChooseRowSubset(Project(), false);
    Refresh();
  });
  connect(SubsetRows, &QRadioButton::clicked, this, [this]() {
    ChooseRowSubset(Project(), true);
    Refresh();
  });
  connect(UseMissingChar, &QCheckBox::clicked, this, [this](bool on) {
    Project()->UseCustomMissingChar = on;
    MarkModified();
    Refresh();
  });
  connect(MissingAsCategory, &QCheckBox::clicked, this, [this](bool on) {
    Project()->MissingAsCategory = on;
    MarkModified();
    Refresh();
  });
  connect(WriteHoldback, &QCheckBox::clicked, this, [this](bool on) {
    Project()->WriteHoldbackFile = on;
    // The box is enabled before it is given the focus, since a disabled widget cannot take it.
    HoldbackBox->setEnabled(on);
    HoldbackBrowse->setEnabled(on);
    if (on)
      HoldbackBox->setFocus();
    MarkModified();
  });
  connect(HoldbackBrowse, &QPushButton::clicked, this, [this]() {
    char chosen[DIALOG_PATH_SIZE];
    QByteArray box = ReadBoundedText(HoldbackBox->text(), DIALOG_PATH_SIZE);
    if (!ChooseSaveFile("Select holdback information file", 0, "Comma delimited (*.csv)|*.csv",
                        box.constData(), "csv", nullptr, chosen))
      return;
    // The path is only put in the box; the project receives it in OnKillActive, which applies the
    // same default extension to typed names.
    AddDefaultExtension(chosen, "csv", sizeof(chosen));
    HoldbackBox->setText(QString::fromUtf8(chosen));
  });
  connect(read, &QPushButton::clicked, this, [this]() { ReadDataFile(); });
  connect(setPca, &QPushButton::clicked, this, [this]() { OnSetPcaTransform(); });
  PcaBox->setText(QString::fromUtf8(BoundPcaBoxText(project)));
  Refresh();
}

void CModelData::OnSetActive()
{
  // The controls show what they showed: the page refreshes when first
  // shown and after its own controls.
  EnsureInitialised();
}

// Sets check marks and enabled states from the project without marking anything modified. The
// handlers listen to clicked, which setChecked does not send, so nothing here runs them again.
void CModelData::Refresh()
{
  ProjectClass* project = Project();
  Delimiters->Show(project->DecimalPointChar, project->ColumnDelimiter);
  UseMissingChar->setChecked(project->UseCustomMissingChar);
  MissingCharBox->setEnabled(project->UseCustomMissingChar);
  MissingAsCategory->setChecked(project->MissingAsCategory);
  MissingCategoryBox->setEnabled(project->MissingAsCategory);
  // A time series project cannot switch between the two, but the radios still show the stored
  // choice.
  AllRows->setEnabled(!project->TimeSeriesMode);
  SubsetRows->setEnabled(!project->TimeSeriesMode);
  AllRows->setChecked(!project->RandomRowSubset);
  SubsetRows->setChecked(project->RandomRowSubset);
  PercentBox->setEnabled(project->RandomRowSubset);
  for (QRadioButton* radio : Balancing)
    radio->setChecked(false);
  int balancing = project->TargetBalancing;
  // Values 0, 1 and 3 pick the radio of the same number, and anything else picks radio 2, so an
  // unexpected value such as 7 still gives a valid index.
  Balancing[balancing == 0 ? 0 : balancing == 1 ? 1 : balancing == 3 ? 3 : 2]->setChecked(true);
  WriteHoldback->setChecked(project->WriteHoldbackFile);
  HoldbackBox->setEnabled(project->WriteHoldbackFile);
  HoldbackBrowse->setEnabled(project->WriteHoldbackFile);
}

// Shared by the Browse button, ReadDataFile and OnKillActive. The text is cut to the size of the
// project's field before it is compared, so the comparison sees what would be stored.
void CModelData::ApplyDataFileBox()
{
  ProjectClass* project = Project();
  QByteArray box = ReadBoundedText(DataFileBox->text(), sizeof(project->DataFileName));
  // An unchanged name must return here, or each departure from the page would throw away data
  // already read. The comparison is exact: a difference in letter case alone counts as a new file.
  if (strcmp(box.constData(), project->DataFileName) == 0)
    return;
  CopyStringBounded(project->DataFileName, box.constData(), sizeof(project->DataFileName));
  project->DataRead = false;
  // Another file may have other columns, so the variables are out of date as well as the rows.
  project->VariablesRead = false;
  project->DataFileChanged = true;
  project->LastRowCount = 0;
  MarkDataForRereading(project);
  MarkModified();
}

void CModelData::OnSetPcaTransform()
{
  RunPcaTransformDialog(this);
  // The text is fetched again however the dialog ended, so the box shows the project's current
  // state.
  PcaBox->setText(QString::fromUtf8(BoundPcaBoxText(Project())));
}

void CModelData::ReadDataFile()
{
  ProjectClass* project = Project();
  // The typed name is stored before the test for an empty one, so a name entered just before the
  // click is used.
  ApplyDataFileBox();
  if (!project->DataFileName[0])
  {
    ShowMessageBox("You must specify a file name", "No file name", MESSAGE_ICON_ERROR);
    return;
  }
  // The box counts only while its radio is checked; otherwise the separator stored by the Chosen
  // handler stands.
  if (Delimiters->OtherChecked() && Delimiters->OtherCharacter() != project->ColumnDelimiter)
  {
    project->ColumnDelimiter = Delimiters->OtherCharacter();
    MarkModified();
  }
  NumberField percent = {PercentBox, "RowSubsetPercent", 100, "%.0lf", 1, 100, 100, 1, nullptr};
  // A new percentage typed just before the click must reset the read state first, or rows chosen
  // under the old percentage could still count as current.
  if (ReadNumberFields(project, &percent, 1))
  {
    project->DataRead = false;
    project->LastRowCount = 0;
  }
  // The helper reports its own failure, so no second message is shown here.
  if (!ReadDataOrShowError(project, true))
    return;
  // The read is done: say what it found.
  char text[200];
  // The counts are taken after the read has succeeded, when they describe the file just read.
  snprintf(text, sizeof(text), DataFileReadText, project->RowCount, project->ColumnCount);
  ShowMessageBox(text, "Read data file", MESSAGE_ICON_INFORMATION);
}

// Collects the boxes that have no handler of their own. It returns true on each path, so this page
// does not hold the user back.
bool CModelData::OnKillActive()
{
  ProjectClass* project = Project();
  if (!project || !DataFileBox)
    return true;
  if (Delimiters->OtherChecked())
    ReadCharacterBox(project, Delimiters->OtherBox(), &project->ColumnDelimiter);
  // The character is kept even while its check box is off, so turning the option on again finds it
  // in place.
  ReadCharacterBox(project, MissingCharBox, &project->CustomMissingChar);
  // The last member names the function that goes with a changed category name, because the
  // replacement is made in the data and needs a new read.
  const TextField category = {MissingCategoryBox, nullptr, "MissingCategoryName", 100,
                              MarkDataForRereading};
  ReadTextFields(project, &category, 1);
  ApplyDataFileBox();
  const NumberField percent = {PercentBox, "RowSubsetPercent", 100, "%.0lf", 1, 100, 100, 1,
                               ForgetRowCount};
  ReadNumberFields(project, &percent, 1);
  char holdback[DIALOG_PATH_SIZE];
  CopyStringBounded(holdback, ReadBoundedText(HoldbackBox->text(), DIALOG_PATH_SIZE).constData(),
                    sizeof(holdback));
  // An empty name stays empty and does not become a bare extension. The extension is added before
  // the comparison, so "hold" typed in the box matches a stored "hold.csv" and changes nothing.
  if (holdback[0])
    AddDefaultExtension(holdback, "csv", sizeof(holdback));
  if (strcmp(holdback, project->HoldbackFileName) != 0)
  {
    CopyStringBounded(project->HoldbackFileName, holdback, sizeof(project->HoldbackFileName));
    MarkModified();
    // A new hold-back name also asks for a new read of the data, whether or not writing the file
    // is switched on.
    project->DataRead = false;
  }
  return true;
}
